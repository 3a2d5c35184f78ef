/*
 * Builds the page that edits the report field dictionary: a combo box of sources, an "Update
 * Fields" button, and a grid and navigator that both work on the same fields dataset. Choosing a
 * source filters that dataset to the rows whose Database column equals the source's position in
 * the combo box, and the grid and navigator follow the filtered dataset. The update button asks
 * for confirmation and then calls the GetFieldNames hook, which does the actual build. If applying
 * the filter throws, the error is shown in a dialog and not passed on.
 */
#include "app/ui/FieldSettingsPage.h"

#include "database/Dataset.h"
#include "database/ui/DataGrid.h"
#include "database/ui/DataNavigator.h"
#include "platform/Dialogs.h"
#include "platform/GuardedConnect.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// The order is part of the data: the combo box position is written into the filter as the Database
// code, so "Members" at position 0 matches rows with [Database] = 0 and "Internet Log" at position
// 6 matches 6.
const QStringList FieldSettingsPage::kSources = {QStringLiteral("Members"),        QStringLiteral("Subs Account"),
                                                 QStringLiteral("Lights Account"), QStringLiteral("Court Usage"),
                                                 QStringLiteral("Member Events"),  QStringLiteral("System Logbook"),
                                                 QStringLiteral("Internet Log")};
const QString FieldSettingsPage::kUpdateQuestion =
    QStringLiteral("Are you sure you wish to update the list of fields from the selected database structures?");

FieldSettingsPage::FieldSettingsPage(Dataset &fields, Dialogs &dialogs, QWidget *parent)
    : QWidget(parent), m_fields(fields), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("FieldSettingsTabSheet"));
    m_sources = new QComboBox(this);
    m_sources->setObjectName(QStringLiteral("SelectDatabaseComboBox"));
    m_sources->addItems(kSources);
    auto *update = new QPushButton(QStringLiteral("Update Fields"), this);
    update->setObjectName(QStringLiteral("UpdateFieldsBtn"));
    // QComboBox::activated fires only when the user picks an entry, not when setCurrentIndex is
    // called, so only a user choice refilters through this connection.
    connectGuarded(m_sources, &QComboBox::activated, this, [this](int) { SelectDatabaseComboBoxChange(); });
    connectGuarded(update, &QPushButton::clicked, this, &FieldSettingsPage::UpdateFieldsBtnClick);

    m_grid = new DataGrid(fields, dialogs, this);
    m_grid->setObjectName(QStringLiteral("DatabaseFieldsGrid"));
    m_grid->setColumns({QStringLiteral("Id"), QStringLiteral("Field Name"), QStringLiteral("Field Description"),
                        QStringLiteral("Default Width"), QStringLiteral("Default Alignment"), QStringLiteral("Export"),
                        QStringLiteral("Default Precision"), QStringLiteral("Database"), QStringLiteral("Field Id")});
    m_grid->setTitle(QStringLiteral("Export"), QStringLiteral("Export Field?"));
    m_grid->setTitle(QStringLiteral("Default Precision"), QStringLiteral("Precision"));
    // The identity columns stay read-only, so only the description, width, alignment, export flag
    // and precision can be edited in the grid.
    for (const QString &f :
         {QStringLiteral("Id"), QStringLiteral("Field Name"), QStringLiteral("Database"), QStringLiteral("Field Id")})
        m_grid->setFieldReadOnly(f);
    // Alignment is limited to these three words and is not typed freely.
    m_grid->setPickList(QStringLiteral("Default Alignment"),
                        {QStringLiteral("Left"), QStringLiteral("Center"), QStringLiteral("Right")});
    m_grid->setFieldWidth(QStringLiteral("Field Name"), 160);
    m_grid->setFieldWidth(QStringLiteral("Field Description"), 240);

    m_navigator = new DataNavigator(fields, dialogs, this);
    m_navigator->setObjectName(QStringLiteral("FieldSettingsNavigator"));
    // Insert and Delete are left out of the navigator, so rows only come from the GetFieldNames
    // build; editing is done through Post and Cancel.
    m_navigator->setVisibleButtons({DataNavigator::First, DataNavigator::Prior, DataNavigator::Next,
                                    DataNavigator::Last, DataNavigator::Post, DataNavigator::Cancel});

    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Select Database:"), this));
    top->addWidget(m_sources);
    top->addSpacing(16);
    top->addWidget(update);
    top->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_grid, 1);
    layout->addWidget(m_navigator);
}

void FieldSettingsPage::SelectDatabaseComboBoxChange()
{
    try {
        // For example, picking "Court Usage" at index 3 gives the filter "[Database] = 3". The
        // filter text is set before filtering is switched on, so the new condition takes effect
        // immediately.
        m_fields.setFilterText(QStringLiteral("[Database] = ") + QString::number(m_sources->currentIndex()));
        m_fields.setFiltered(true);
    } catch (const std::exception &e) {
        // A failure to set the filter is reported to the user, and the previous filter state stays
        // as the dataset left it.
        m_dialogs.error(QString::fromUtf8(e.what()));
    }
}

void FieldSettingsPage::selectFirstDatabase()
{
    // Because this does not emit activated, the dataset filter stays unchanged until
    // SelectDatabaseComboBoxChange runs.
    m_sources->setCurrentIndex(0);
}

void FieldSettingsPage::UpdateFieldsBtnClick()
{
    // If the user answers No, the method returns here and the dictionary is not touched.
    if (!m_dialogs.confirm(kUpdateQuestion))
        return;
    m_hooks.GetFieldNames();
}
