/*
 * Edits the three tables behind user-defined reports: the reports, their columns and their
 * criteria. Each has a DataGrid and a DataNavigator on its own tab. The grids bind directly to
 * SData's ReportTable, ReportFieldTable and ReportCriteriaTable, and the constructor opens any of
 * them that is not active. The bottom buttons lead to printing through a hook, Excel export,
 * composite export and duplication. Each button and side-panel action runs inside guarded(), which
 * swallows Abort and shows any other std::exception, so a failed action leaves the form open.
 * Showing the form removes the exception handler once and refreshes the report detail; done() puts
 * the handler back.
 */
#include "reports/ui/UserReportsForm.h"

#include "database/DatabaseError.h"
#include "database/Dataset.h"
#include "database/SData.h"
#include "database/ui/DataGrid.h"
#include "database/ui/DataNavigator.h"
#include "platform/Dialogs.h"
#include "reports/ExcelExport.h"
#include "reports/ReportRules.h"
#include "reports/UserReports.h"
#include "platform/GuardedConnect.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSqlQuery>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

// Holds one text per tab, indexed by tab position. ReportsPage and the order of the addTab calls
// must match these entries.
const QStringList UserReportsForm::kInformation = {
    QStringLiteral("Each row is one report or export. Table Name: the data the report lists. Columns per Page: "
                   "records side by side on a page. Column Spacing: the gap between two columns. Composite Export?: "
                   "the report is part of the composite export. Orientation: Portrait or Landscape. Include "
                   "Deleted?: deleted members are offered. Row Counter?: the rows are numbered. Row Height: the "
                   "height of a printed row. Row Lines?: a line under each row. Comments: remarks, never printed."),
    QStringLiteral("Each row is one column of the report, from left to right. Field for Column: the field shown. "
                   "Left: where the first column starts (Adjust Spacing places the others). Width: the column's "
                   "width. Alignment: Left, Centre or Right. Precision: decimals of the total. Total?: the column "
                   "is totalled. Sorted?: the report is sorted on this column."),
    QStringLiteral("Each row is one condition on the records listed. Field for Criteria: the field compared. "
                   "Operand: the comparison, or ( and ) to group conditions. Value: what the field is compared "
                   "with. Logic: and / or joins the condition to the next one, end marks the last.\n"
                   "For example: Date >= 01/01/2006 and Date <= 31/12/2006 end - will only list those items that "
                   "occur within this time frame")};

namespace {

// The dictionary rows of the current report's source, as a column's or criterion's pick list.
DataGrid::LookupEntries fieldsOfReportSource(SData &data)
{
    // Each pick-list entry pairs the field description shown with its Id as the stored value.
    DataGrid::LookupEntries out;
    QSqlQuery q(data.ADOConnection());
    q.prepare(QStringLiteral("SELECT \"Field Description\", \"Id\" FROM \"Database Fields\" WHERE \"Database\" = ? "
                             "ORDER BY \"Id\""));
    // The Database value is read from the current report row at each call, so the list follows
    // whichever report is selected.
    q.addBindValue(data.ReportTable().fieldByName(QStringLiteral("Database")).asInt());
    // A failed query gives an empty pick list, and no error is shown.
    if (q.exec())
        while (q.next())
            out.append({q.value(0).toString(), q.value(1)});
    return out;
}

}  // namespace

UserReportsForm::UserReportsForm(SData &data, Dialogs &dialogs, ExcelExport &exporter, QWidget *parent)
    : QDialog(parent), m_data(data), m_dialogs(dialogs), m_exporter(exporter),
      m_reports(std::make_unique<UserReports>(data, dialogs))
{
    setObjectName(QStringLiteral("UserReportsForm"));
    setWindowTitle(QStringLiteral("User Defined Reports and Exports"));
    setModal(true);
    setFixedSize(752, 533);

    // Reports.
    m_reportsGrid = new DataGrid(data.ReportTable(), dialogs, this);
    m_reportsGrid->setObjectName(QStringLiteral("ReportsGrid"));
    // Columns are shown in this order. Database and Id are listed but made read-only below.
    m_reportsGrid->setColumns({QStringLiteral("Description"), QStringLiteral("Database Description"),
                               QStringLiteral("Columns"), QStringLiteral("Column Spacing"),
                               QStringLiteral("Composite Export"), QStringLiteral("Orientation"),
                               QStringLiteral("Include Deleted"), QStringLiteral("Include Counter"),
                               QStringLiteral("Row Height"), QStringLiteral("Row Seperator"),
                               QStringLiteral("Comments"), QStringLiteral("Database"), QStringLiteral("Id")});
    m_reportsGrid->setTitle(QStringLiteral("Database Description"), QStringLiteral("Table Name"));
    m_reportsGrid->setTitle(QStringLiteral("Columns"), QStringLiteral("Columns per Page"));
    m_reportsGrid->setTitle(QStringLiteral("Composite Export"), QStringLiteral("Composite Export?"));
    m_reportsGrid->setTitle(QStringLiteral("Include Deleted"), QStringLiteral("Include Deleted?"));
    m_reportsGrid->setTitle(QStringLiteral("Include Counter"), QStringLiteral("Row Counter?"));
    m_reportsGrid->setTitle(QStringLiteral("Row Seperator"), QStringLiteral("Row Lines?"));
    m_reportsGrid->setPickList(QStringLiteral("Orientation"),
                               {QStringLiteral("Portrait"), QStringLiteral("Landscape")});
    m_reportsGrid->setLookupPickList(QStringLiteral("Database Description"), [&data] {
        // The report sources only: Tables rows below 10.
        DataGrid::LookupEntries out;
        QSqlQuery q(data.ADOConnection());
        // As with the field lists, a failed query leaves this pick list empty.
        if (q.exec(QStringLiteral("SELECT \"Description\", \"Id\" FROM \"Tables\" WHERE \"Id\" < 10 ORDER BY \"Id\"")))
            while (q.next())
                out.append({q.value(0).toString(), q.value(1)});
        return out;
    });
    for (const QString &f : {QStringLiteral("Database"), QStringLiteral("Id")})
        m_reportsGrid->setFieldReadOnly(f);
    m_reportsGrid->setFieldWidth(QStringLiteral("Description"), 200);
    m_reportsGrid->setFieldWidth(QStringLiteral("Database Description"), 130);
    auto *reportsNav = new DataNavigator(data.ReportTable(), dialogs, this);
    // The navigator's hints name the record type, e.g. "First report" or "Insert report".
    describeNavigator(reportsNav, QStringLiteral("report"));

    // Columns, with the side panel.
    m_columnsGrid = new DataGrid(data.ReportFieldTable(), dialogs, this);
    m_columnsGrid->setObjectName(QStringLiteral("ColumnsGrid"));
    m_columnsGrid->setColumns({QStringLiteral("Id"), QStringLiteral("Field Name"), QStringLiteral("Field Description"),
                               QStringLiteral("Left"), QStringLiteral("Width"), QStringLiteral("Alignment"),
                               QStringLiteral("Precision"), QStringLiteral("Total"), QStringLiteral("Sorted"),
                               QStringLiteral("Field Id"), QStringLiteral("Report Id")});
    m_columnsGrid->setTitle(QStringLiteral("Field Description"), QStringLiteral("Field for Column"));
    m_columnsGrid->setTitle(QStringLiteral("Total"), QStringLiteral("Total?"));
    m_columnsGrid->setTitle(QStringLiteral("Sorted"), QStringLiteral("Sorted?"));
    m_columnsGrid->setTitle(QStringLiteral("Field Id"), QStringLiteral("FId"));
    m_columnsGrid->setTitle(QStringLiteral("Report Id"), QStringLiteral("RId"));
    m_columnsGrid->setPickList(QStringLiteral("Alignment"),
                               {QStringLiteral("Left"), QStringLiteral("Centre"), QStringLiteral("Right")});
    // The columns and criteria grids share fieldsOfReportSource, so both pick from the fields of
    // the current report's source.
    m_columnsGrid->setLookupPickList(QStringLiteral("Field Description"),
                                     [&data] { return fieldsOfReportSource(data); });
    // Among the field columns, only Field Description stays editable; the rest are read-only.
    for (const QString &f :
         {QStringLiteral("Id"), QStringLiteral("Field Name"), QStringLiteral("Field Id"), QStringLiteral("Report Id")})
        m_columnsGrid->setFieldReadOnly(f);
    m_columnsGrid->setFieldWidth(QStringLiteral("Field Description"), 160);
    auto *columnsNav = new DataNavigator(data.ReportFieldTable(), dialogs, this);
    describeNavigator(columnsNav, QStringLiteral("column"));

    auto *side = new QWidget(this);
    auto *sideLayout = new QVBoxLayout(side);
    auto *addAll = new QPushButton(QStringLiteral("Add All Columns"), side);
    auto *spacing = new QPushButton(QStringLiteral("Adjust Spacing"), side);
    auto *adjust = new QGroupBox(QStringLiteral(" Adjust  Field "), side);
    auto *adjustLayout = new QVBoxLayout(adjust);
    auto *up = new QPushButton(QStringLiteral("Move UP"), adjust);
    auto *down = new QPushButton(QStringLiteral("Move Down"), adjust);
    adjustLayout->addWidget(up);
    adjustLayout->addWidget(down);
    sideLayout->addWidget(addAll);
    sideLayout->addWidget(spacing);
    sideLayout->addWidget(adjust);
    sideLayout->addStretch();
    // The inner guarded() catches what UserReports throws, so a failure is shown as a message
    // instead of leaving the slot.
    connectGuarded(addAll, &QPushButton::clicked, this,
                   [this] { guarded([this] { m_reports->AddAllFieldsButtonClick(); }); });
    connectGuarded(spacing, &QPushButton::clicked, this, [this] { guarded([this] { m_reports->ReportSpacing(); }); });
    // The move handlers run their own guarded() call.
    connectGuarded(up, &QPushButton::clicked, this, &UserReportsForm::MoveUpBitBtnClick);
    connectGuarded(down, &QPushButton::clicked, this, &UserReportsForm::MoveDownBitBtnClick);

    // Criteria.
    m_criteriaGrid = new DataGrid(data.ReportCriteriaTable(), dialogs, this);
    m_criteriaGrid->setObjectName(QStringLiteral("CriteriaGrid"));
    m_criteriaGrid->setColumns({QStringLiteral("Id"), QStringLiteral("Field Name"), QStringLiteral("Field Description"),
                                QStringLiteral("Operator"), QStringLiteral("Value"), QStringLiteral("Logic"),
                                QStringLiteral("Field Id"), QStringLiteral("Report Id")});
    m_criteriaGrid->setTitle(QStringLiteral("Field Description"), QStringLiteral("Field for Criteria"));
    m_criteriaGrid->setTitle(QStringLiteral("Operator"), QStringLiteral("Operand"));
    m_criteriaGrid->setTitle(QStringLiteral("Field Id"), QStringLiteral("FId"));
    m_criteriaGrid->setTitle(QStringLiteral("Report Id"), QStringLiteral("RId"));
    m_criteriaGrid->setPickList(QStringLiteral("Operator"),
                                {QStringLiteral("<"), QStringLiteral("<="), QStringLiteral("="), QStringLiteral(">="),
                                 QStringLiteral(">"), QStringLiteral("<>"), QStringLiteral("("), QStringLiteral(")")});
    m_criteriaGrid->setPickList(QStringLiteral("Logic"),
                                {QStringLiteral("and"), QStringLiteral("or"), QStringLiteral("end")});
    m_criteriaGrid->setLookupPickList(QStringLiteral("Field Description"),
                                      [&data] { return fieldsOfReportSource(data); });
    for (const QString &f :
         {QStringLiteral("Id"), QStringLiteral("Field Name"), QStringLiteral("Field Id"), QStringLiteral("Report Id")})
        m_criteriaGrid->setFieldReadOnly(f);
    m_criteriaGrid->setFieldWidth(QStringLiteral("Field Description"), 160);
    auto *criteriaNav = new DataNavigator(data.ReportCriteriaTable(), dialogs, this);
    describeNavigator(criteriaNav, QStringLiteral("criteria"));

    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("PageControl1"));
    m_pages->addTab(gridPage(m_reportsGrid, reportsNav, nullptr), QStringLiteral("Reports/Exports"));
    m_pages->addTab(gridPage(m_columnsGrid, columnsNav, side), QStringLiteral("Columns"));
    m_pages->addTab(gridPage(m_criteriaGrid, criteriaNav, nullptr), QStringLiteral("Criteria"));
    // The index the signal passes is ignored; PageControl1Change reads currentIndex itself.
    connectGuarded(m_pages, &QTabWidget::currentChanged, this, [this](int) { PageControl1Change(); });

    // The bottom panel: the page's information and the four buttons.
    m_information = new QLabel(kInformation.at(ReportsPage), this);
    m_information->setObjectName(QStringLiteral("InformationPanel"));
    m_information->setWordWrap(true);
    m_information->setFrameShape(QFrame::StyledPanel);
    m_information->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_information, 1);
    auto *buttons = new QVBoxLayout;
    // A button's caption is also the key that button() looks it up by in the connections below.
    // Changing a caption here without changing it there leaves button() returning null for that
    // connection.
    const std::pair<const char *, const char *> captions[] = {
        {"Print Report", "Print the currently select report"},
        {"Excel Export", "Export the currently selected report to Excel spreadsheet"},
        {"Composite Export", "Export all the reports marked as a 'Composite Export' to one Excel spreadsheet"},
        {"Duplicate Report", "Select the report above that you want to duplicate and then click on this button"}};
    for (const auto &[caption, hint] : captions) {
        auto *b = new QPushButton(QString::fromLatin1(caption), this);
        b->setToolTip(QString::fromLatin1(hint));
        buttons->addWidget(b);
    }
    bottom->addLayout(buttons);
    // Printing goes through the printReport hook held in m_hooks, not through a member of this
    // form.
    connectGuarded(button(QStringLiteral("Print Report")), &QPushButton::clicked, this,
                   [this] { guarded([this] { m_hooks.printReport(); }); });
    connectGuarded(button(QStringLiteral("Excel Export")), &QPushButton::clicked, this,
                   [this] { guarded([this] { m_exporter.ExcelExportBtnClick(); }); });
    connectGuarded(button(QStringLiteral("Composite Export")), &QPushButton::clicked, this,
                   [this] { guarded([this] { m_exporter.CompositeExportBtnClick(); }); });
    connectGuarded(button(QStringLiteral("Duplicate Report")), &QPushButton::clicked, this,
                   [this] { guarded([this] { m_reports->DuplicateReport(); }); });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_pages, 1);
    layout->addLayout(bottom);
    m_information->setFixedHeight(110);

    // Only inactive datasets are opened, so a dataset that is already open is not reopened.
    for (Dataset *ds : {&data.ReportTable(), &data.ReportFieldTable(), &data.ReportCriteriaTable()})
        if (!ds->isActive())
            ds->open();
}

UserReportsForm::~UserReportsForm() = default;

// Lays out one tab: the grid stretches, the optional side panel sits to its right, and the
// navigator goes underneath.
QWidget *UserReportsForm::gridPage(DataGrid *grid, DataNavigator *navigator, QWidget *side)
{
    auto *page = new QWidget(this);
    auto *layout = new QVBoxLayout(page);
    auto *row = new QHBoxLayout;
    row->addWidget(grid, 1);
    if (side)
        row->addWidget(side);
    layout->addLayout(row, 1);
    layout->addWidget(navigator);
    return page;
}

// Shows eight navigator buttons with hints built from `what`. For "column", First gets "First
// column" and Delete gets "Delete column", while Post and Cancel always say "Post edit" and
// "Cancel edit".
void UserReportsForm::describeNavigator(DataNavigator *navigator, const QString &what)
{
    const QString &plural = what;
    const std::pair<DataNavigator::Button, QString> hints[] = {
        {DataNavigator::First, QStringLiteral("First ") + plural},
        {DataNavigator::Prior, QStringLiteral("Prior ") + plural},
        {DataNavigator::Next, QStringLiteral("Next ") + plural},
        {DataNavigator::Last, QStringLiteral("Last ") + plural},
        {DataNavigator::Insert, QStringLiteral("Insert ") + plural},
        {DataNavigator::Delete, QStringLiteral("Delete ") + plural},
        {DataNavigator::Post, QStringLiteral("Post edit")},
        {DataNavigator::Cancel, QStringLiteral("Cancel edit")}};
    navigator->setVisibleButtons({DataNavigator::First, DataNavigator::Prior, DataNavigator::Next, DataNavigator::Last,
                                  DataNavigator::Insert, DataNavigator::Delete, DataNavigator::Post,
                                  DataNavigator::Cancel});
    for (const auto &[b, hint] : hints)
        navigator->button(b)->setToolTip(hint);
}

// Searches every QPushButton descendant, side-panel buttons included, for an exact caption. It
// returns the first match in findChildren order, or null when there is none.
QPushButton *UserReportsForm::button(const QString &caption) const
{
    for (QPushButton *b : findChildren<QPushButton *>())
        if (b->text() == caption)
            return b;
    return nullptr;
}

// Abort is swallowed without a word, and any other std::exception is shown through Dialogs.
// Exceptions of other types still propagate.
void UserReportsForm::guarded(const std::function<void()> &action)
{
    try {
        action();
    } catch (const Abort &) {
    } catch (const std::exception &e) {
        m_dialogs.error(QString::fromUtf8(e.what()));
    }
}

void UserReportsForm::FormActivate()
{
    // The flag makes the removal happen once per opening even if the form is shown again. Both
    // handlers are std::function-style members that are checked before they are called.
    if (!m_handlerRemoved && removeExceptionHandler) {
        removeExceptionHandler();
        m_handlerRemoved = true;
    }
    guarded([this] { ReportRules::ReportDetailRefresh(m_data); });
}

void UserReportsForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The activation work runs after the base class has handled the show.
    FormActivate();
}

void UserReportsForm::PageControl1Change()
{
    const int page = m_pages->currentIndex();
    // value() gives an empty text for an index with no entry in kInformation.
    m_information->setText(kInformation.value(page));
    guarded([this] {
        // Every open table goes through checkBrowseMode on each tab change. This runs inside
        // guarded(), so a failure is shown and the tab still changes.
        for (Dataset *ds : {&m_data.ReportTable(), &m_data.ReportFieldTable(), &m_data.ReportCriteriaTable()})
            if (ds->isActive())
                ds->checkBrowseMode();
    });
}

void UserReportsForm::MoveUpBitBtnClick()
{
    // ChangeSequence is given 1 for up and -1 for down. Focus then returns to the columns grid,
    // and processEvents lets pending events run before the click returns.
    guarded([this] { ReportRules::ChangeSequence(m_data, 1); });
    m_columnsGrid->setFocus();
    QCoreApplication::processEvents();
}

void UserReportsForm::MoveDownBitBtnClick()
{
    guarded([this] { ReportRules::ChangeSequence(m_data, -1); });
    m_columnsGrid->setFocus();
    QCoreApplication::processEvents();
}

void UserReportsForm::done(int result)
{
    // The handler is put back only if this form removed it. Clearing the flag lets the next
    // showing remove it again.
    if (m_handlerRemoved && installExceptionHandler) {
        installExceptionHandler();
        m_handlerRemoved = false;
    }
    QDialog::done(result);
}
