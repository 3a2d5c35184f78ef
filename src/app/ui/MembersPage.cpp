/*
 * Builds the Members page over a members dataset: search fields, a read-only grid, a navigator and
 * a refresh button. Typing in a search field reorders the dataset by the matching index and
 * locates by partial key. A click on a column title reorders the dataset and returns to the member
 * that was current. Keys and clicks on the grid reach the member form or the log-on through the
 * page's hooks. `m_sortFields` holds the current index fields in upper case for shading; it is
 * refreshed by `SetIndexFieldNames` and whenever the dataset resets its rows. `m_detached` mutes
 * the search handlers while one search field clears another.
 */
#include "app/ui/MembersPage.h"

#include "database/Dataset.h"
#include "database/DeletedMember.h"
#include "database/ui/DataGrid.h"
#include "database/ui/DataNavigator.h"
#include "platform/Dialogs.h"
#include "platform/GuardedConnect.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

const QString MembersPage::kGridHint = QStringLiteral(
    "Double click or right click on member to display details F2=Details F3=Courts&Bookings F4=Payments");

MembersPage::MembersPage(Dataset &members, Dialogs &dialogs, QWidget *parent)
    : QWidget(parent), m_members(members), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("TabMembers"));
    m_findNumber = new QLineEdit(this);
    m_findNumber->setObjectName(QStringLiteral("FindNumberEdit"));
    // The validator admits only whole numbers from 0 to 999999999, so the text that
    // `FindNumberEditChange` converts with `toLongLong` always fits.
    m_findNumber->setValidator(new QIntValidator(0, 999999999, m_findNumber));
    m_findNumber->setMaximumWidth(90);
    m_findSurname = new QLineEdit(this);
    m_findSurname->setObjectName(QStringLiteral("FindSurnameEdit"));
    m_findFirst = new QLineEdit(this);
    m_findFirst->setObjectName(QStringLiteral("FindFirstEdit"));
    m_details = new QPushButton(QStringLiteral("Details"), this);
    m_details->setObjectName(QStringLiteral("DetailsButton"));
    m_details->setToolTip(QStringLiteral("Go to member details screen"));
    m_courts = new QPushButton(QStringLiteral("Courts"), this);
    m_courts->setObjectName(QStringLiteral("CourtsButton"));
    m_courts->setToolTip(QStringLiteral("Go to member courts and bookings screen"));
    m_payments = new QPushButton(QStringLiteral("Payments"), this);
    m_payments->setObjectName(QStringLiteral("SpeedButton1"));
    m_payments->setToolTip(QStringLiteral("Go to member payments screen"));

    auto *search = new QHBoxLayout;
    search->addWidget(new QLabel(QStringLiteral("Member No:"), this));
    search->addWidget(m_findNumber);
    search->addSpacing(12);
    search->addWidget(new QLabel(QStringLiteral("Surname:"), this));
    search->addWidget(m_findSurname, 1);
    search->addWidget(new QLabel(QStringLiteral("First Name:"), this));
    search->addWidget(m_findFirst, 1);
    search->addSpacing(12);
    search->addWidget(m_details);
    search->addWidget(m_courts);
    search->addWidget(m_payments);

    m_grid = new DataGrid(members, dialogs, this);
    m_grid->setObjectName(QStringLiteral("MembersGrid"));
    m_grid->setColumns(gridColumns());
    m_grid->setReadOnly(true);
    m_grid->setToolTip(kGridHint);
    m_grid->setTitle(QStringLiteral("Amount"), QStringLiteral("Subs Balance"));
    m_grid->setTitle(QStringLiteral("S_Credit"), QStringLiteral("Light Balance"));
    m_grid->setTitle(QStringLiteral("E_Mail_Adr"), QStringLiteral("E Mail Address"));
    m_grid->setTitle(QStringLiteral("Tel_Home"), QStringLiteral("Home Phone"));
    m_grid->setTitle(QStringLiteral("Tel_Work"), QStringLiteral("Work Phone"));
    m_grid->setFieldWidth(QStringLiteral("E_Mail_Adr"), 220);
    m_grid->setFieldWidth(QStringLiteral("Surname"), 150);
    m_grid->setFieldWidth(QStringLiteral("First"), 110);
    // Key events arrive at the grid and mouse events at its viewport, so the page filters both to
    // drive `eventFilter`.
    m_grid->installEventFilter(this);
    m_grid->viewport()->installEventFilter(this);
    // Every branch returns true, so these colours always replace the grid's own. Deleted rows show
    // red on white, swapped to white on red when selected. Other selected rows show white on navy.
    // Every remaining row shows blue text, with the button colour behind sort columns and white
    // elsewhere.
    m_grid->cellColours = [this](int row, int column, bool selected, QColor &text, QColor &background) {
        if (isDeleted(row)) {
            text = selected ? QColor(Qt::white) : QColor(0xFF, 0, 0);
            background = selected ? QColor(0xFF, 0, 0) : QColor(Qt::white);
            return true;
        }
        if (selected) {
            text = Qt::white;
            background = QColor(0, 0, 0x80);
            return true;
        }
        text = QColor(0, 0, 0xFF);
        // Upper case, to match `m_sortFields`, which is stored in upper case.
        const QString field = m_grid->fieldAt(column).toUpper();
        background = m_sortFields.contains(field) ? palette().color(QPalette::Button) : QColor(Qt::white);
        return true;
    };

    m_navigator = new DataNavigator(members, dialogs, this);
    m_navigator->setObjectName(QStringLiteral("MembersNavigator"));
    m_navigator->setVisibleButtons(
        {DataNavigator::First, DataNavigator::Prior, DataNavigator::Next, DataNavigator::Last});
    m_refresh = new QToolButton(this);
    m_refresh->setObjectName(QStringLiteral("RefreshMemberBtn"));
    m_refresh->setText(QStringLiteral("Refresh"));
    m_refresh->setToolTip(QStringLiteral("Refresh the member list"));
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_navigator);
    bottom->addWidget(m_refresh);
    bottom->addStretch();

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(search);
    layout->addWidget(m_grid, 1);
    layout->addLayout(bottom);

    connectGuarded(m_grid, &DataGrid::titleClicked, this, &MembersPage::MembersGridTitleClick);
    // A double click opens the form in mode 0, the same as Enter and a right click.
    connectGuarded(m_grid, &DataGrid::rowDoubleClicked, this, [this](int) { openForm(0); });
    connectGuarded(m_findNumber, &QLineEdit::textChanged, this, [this] {
        if (!m_detached)
            FindNumberEditChange();
    });
    connectGuarded(m_findSurname, &QLineEdit::textChanged, this, [this] {
        if (!m_detached)
            FindSurnameEditChange();
    });
    // The first-name field shares the surname handler, so typing in it also switches to the
    // Surname;First order and clears the number field.
    connectGuarded(m_findFirst, &QLineEdit::textChanged, this, [this] {
        if (!m_detached)
            FindSurnameEditChange();
    });
    connectGuarded(m_details, &QPushButton::clicked, this, [this] { openForm(1); });
    // Unlike the form buttons, Courts calls the hook directly, without `openForm`'s check that the
    // dataset is active and not empty.
    connectGuarded(m_courts, &QPushButton::clicked, this, [this] { m_hooks.LogonFromOffice(); });
    connectGuarded(m_payments, &QPushButton::clicked, this, [this] { openForm(2); });
    connectGuarded(m_refresh, &QToolButton::clicked, this, &MembersPage::RefreshMemberBtnClick);
    // After a reset, the shading follows whatever index the dataset itself reports, not only
    // orders set through this page.
    connectGuarded(&members, &Dataset::rowsReset, this,
                   [this] { m_sortFields = StringToFields(m_members.indexFieldNames().toUpper()); });
}

QStringList MembersPage::gridColumns()
{
    return {"Surname",   "First",      "Mem_No",   "Access Number", "Amount",    "S_Credit", "Sex", "Type",
            "CellPhone", "E_Mail_Adr", "Tel_Home", "Tel_Work",      "Facsimile", "S_Code",   "Id"};
}

void MembersPage::setPinVisible(bool visible)
{
    m_grid->setFieldVisible(QStringLiteral("S_Code"), visible);
}

void MembersPage::setSearchEnabled(bool enabled)
{
    for (QLineEdit *edit : {m_findNumber, m_findSurname, m_findFirst})
        edit->setEnabled(enabled);
}

bool MembersPage::isDeleted(int row) const
{
    // Gives false when the dataset has no DelDate field or is not active. Otherwise the row's
    // DelDate value decides.
    const Field *f = m_members.findField(QStringLiteral("DelDate"));
    if (!f || !m_members.isActive())
        return false;
    return DeletedMember(m_members.valueAt(row, f->index()));
}

QStringList MembersPage::StringToFields(const QString &s)
{
    // For example, "SURNAME;FIRST" gives {"SURNAME", "FIRST"}. An empty string gives one empty
    // entry.
    return s.split(u';');
}

void MembersPage::SetIndexFieldNames(const QString &fields)
{
    // An order that differs only in case counts as the same, so no reorder and no repaint take
    // place.
    if (m_members.indexFieldNames().compare(fields, Qt::CaseInsensitive) == 0)
        return;
    m_members.setIndexFieldNames(fields);
    m_sortFields = StringToFields(fields.toUpper());
    // Repaints so that the column shading follows the new sort fields.
    m_grid->viewport()->update();
}

void MembersPage::MembersGridTitleClick(const QString &fieldName)
{
    if (!m_members.isActive())
        return;
    // The member number is read before reordering, so that `locate` can return to the same member
    // afterwards. An empty dataset gives an invalid QVariant, and no locate follows.
    const QVariant number = m_members.isEmpty() ? QVariant() : m_members.fieldByName(QStringLiteral("Mem_No")).value();
    const QString field = fieldName.toUpper();
    QString order;
    // Both name columns sort by Surname;First. Titles not listed here, such as Amount, leave
    // `order` empty and the click does nothing.
    if (field == QLatin1String("SURNAME") || field == QLatin1String("FIRST"))
        order = QStringLiteral("Surname;First");
    else if (field == QLatin1String("MEM_NO"))
        order = QStringLiteral("Mem_No");
    else if (field == QLatin1String("ACCESS NUMBER"))
        order = QStringLiteral("Access Number");
    else if (field == QLatin1String("TYPE"))
        order = QStringLiteral("Type");
    else if (field == QLatin1String("S_CODE"))
        order = QStringLiteral("S_Code");
    if (order.isEmpty())
        return;
    // Dataset failures thrown as std::exception are shown as an error dialog instead of leaving
    // the handler.
    try {
        SetIndexFieldNames(order);
        if (number.isValid())
            m_members.locate(QStringLiteral("Mem_No"), number);
    } catch (const std::exception &e) {
        m_dialogs.error(QString::fromUtf8(e.what()));
    }
}

void MembersPage::FindNumberEditChange()
{
    const QString text = m_findNumber->text();
    // Empty text, such as after the name search clears this field, leaves the position alone.
    if (text.isEmpty() || !m_members.isActive())
        return;
    try {
        if (m_members.indexFieldNames().compare(QLatin1String("Mem_No"), Qt::CaseInsensitive) != 0)
            SetIndexFieldNames(QStringLiteral("Mem_No"));
        // A text that converts to zero, such as "0" or "00", keeps the name fields. Any other
        // number clears them.
        if (text.toLongLong() != 0) {
            // Set while clearing, so the name fields' textChanged does not run the surname search
            // and switch the order back.
            m_detached = true;
            m_findSurname->clear();
            m_findFirst->clear();
            m_detached = false;
        }
        // A number typed in part goes to the first member whose number begins with it.
        m_members.locate(QStringLiteral("Mem_No"), text, Dataset::LocateMode::PartialKey);
    } catch (const std::exception &e) {
        m_dialogs.error(QString::fromUtf8(e.what()));
    }
}

void MembersPage::FindSurnameEditChange()
{
    if (!m_members.isActive())
        return;
    try {
        if (m_members.indexFieldNames().compare(QLatin1String("Surname;First"), Qt::CaseInsensitive) != 0)
            SetIndexFieldNames(QStringLiteral("Surname;First"));
        // A search by name empties the number field (a number typed there searches by number).
        if (!m_findSurname->text().isEmpty()) {
            m_detached = true;
            m_findNumber->clear();
            m_detached = false;
        }
        // Locates on the trimmed surname only. An empty surname is passed as an empty partial key.
        m_members.locate(QStringLiteral("Surname"), m_findSurname->text().trimmed(), Dataset::LocateMode::PartialKey);
    } catch (const std::exception &e) {
        m_dialogs.error(QString::fromUtf8(e.what()));
    }
}

void MembersPage::RefreshMemberBtnClick()
{
    try {
        m_members.refreshTable();
    } catch (const std::exception &e) {
        m_dialogs.error(QString::fromUtf8(e.what()));
    }
}

void MembersPage::openForm(int mode)
{
    // The mode is passed on only when there is a current member, that is, the dataset is active
    // and not empty.
    if (m_members.isActive() && !m_members.isEmpty())
        m_hooks.SetupMemberForm(mode);
}

bool MembersPage::eventFilter(QObject *watched, QEvent *event)
{
    // Handles key releases on the grid: Return and Enter give mode 0, F2 mode 1, F4 mode 2, and F3
    // the log-on. Returning true consumes the key.
    if (watched == m_grid && event->type() == QEvent::KeyRelease) {
        auto *key = static_cast<QKeyEvent *>(event);
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            openForm(0);
            return true;
        case Qt::Key_F2:
            openForm(1);
            return true;
        case Qt::Key_F3:
            m_hooks.LogonFromOffice();
            return true;
        case Qt::Key_F4:
            openForm(2);
            return true;
        default:
            break;
        }
    }
    // A right-button release on the viewport opens the form in mode 0.
    if (watched == m_grid->viewport() && event->type() == QEvent::MouseButtonRelease) {
        if (static_cast<QMouseEvent *>(event)->button() == Qt::RightButton) {
            openForm(0);
            return true;
        }
    }
    // Every other event goes on to the base filter.
    return QWidget::eventFilter(watched, event);
}
