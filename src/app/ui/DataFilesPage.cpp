/*
 * Shows eleven of the club database's tables, one tab each, built in constructor order by
 * `makeGrid` and kept by `Page`. Every grid is read-only except the e-mails. One navigator and one
 * refresh button at the bottom serve whichever page is current: `DataPageControlChange` attaches
 * that page's grid, reads its table again and points the navigator at it. Per-page extras are the
 * usage row colours, the booking columns shown for the number of courts (`pageShown`), sorting by
 * a column title only while monitoring is suspended, and the deleted members' search. In that
 * search, `m_detached` stops one field's programmatic change from starting the other field's
 * search.
 */
#include "app/ui/DataFilesPage.h"

#include "courts/UsageColours.h"
#include "database/CourtNumbers.h"
#include "database/Dataset.h"
#include "database/SData.h"
#include "database/Station.h"
#include "database/ui/DataGrid.h"
#include "database/ui/DataNavigator.h"
#include "platform/Dialogs.h"
#include "platform/GuardedConnect.h"

#include <algorithm>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The per-court column kinds of the Bookings grid, with their widths.
const std::pair<const char *, int> kBookingKinds[] = {
    {"PlayerNo_", 40}, {"BookCode", 30}, {"StartTime", 30}, {"AutoCode", 30}, {"PlayName_", 60}};

// Gives Date, StartTime1 and Day of Week, then each kind across all courts
// (PlayerNo_1..PlayerNo_n, then BookCode1..), then Id.
QStringList bookingColumns()
{
    QStringList columns{QStringLiteral("Date"), QStringLiteral("StartTime1"), QStringLiteral("Day of Week")};
    for (const auto &[kind, width] : kBookingKinds) {
        (void)width;
        for (int n = 1; n <= kMaxCourts; ++n)
            columns << QString::fromLatin1(kind) + QString::number(n);
    }
    columns << QStringLiteral("Id");
    return columns;
}

}  // namespace

DataFilesPage::DataFilesPage(Station &station, SData &data, Dialogs &dialogs, QWidget *parent)
    : QWidget(parent), m_station(station), m_data(data), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("TabDataFiles"));
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("DataPageControl"));
    // Eleven pages: narrower tabs keep them all in one row at the window's starting width.
    m_pages->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 4px 7px; }"));
    // If the tabs still do not fit, scroll buttons appear instead of a second row.
    m_pages->setDocumentMode(false);
    m_pages->setUsesScrollButtons(true);

    makeGrid(SystemActivity, data.LogBookTable(), QStringLiteral("LogBookGrid"), QStringLiteral("System Activity"));
    makeGrid(MemberActivity, data.EventTable(), QStringLiteral("EventsGrid"), QStringLiteral("Member Activity"));
    DataGrid *usage =
        makeGrid(CourtUsage, data.UsageTable(), QStringLiteral("UsageGrid"), QStringLiteral("Court Usage"));
    DataGrid *account = makeGrid(LightsAccount, data.LightsAccountTable(), QStringLiteral("AccountGrid"),
                                 QStringLiteral("Lights Account"));
    makeGrid(SubsAccount, data.SubsAccountTable(), QStringLiteral("SubsAccountGrid"), QStringLiteral("Subs Account"));
    makeGrid(EMails, data.EMailTable(), QStringLiteral("EMailGrid"), QStringLiteral("EMails"));
    makeGrid(Bookings, data.BookFileTable(), QStringLiteral("BookingGrid"), QStringLiteral("Bookings"));
    makeGrid(InternetActivity, data.InternetLogTable(), QStringLiteral("InternetGrid"),
             QStringLiteral("Internet Activity"));
    makeGrid(Deleted, data.DeletedTable(), QStringLiteral("DeletedGrid"), QStringLiteral("Deleted"));
    makeGrid(PaymentTypes, data.PayTypeTable(), QStringLiteral("PayTypeGrid"), QStringLiteral("Payment Types"));
    makeGrid(Status, data.StatusTable(), QStringLiteral("StatusGrid"), QStringLiteral("Status"));

    // Every grid shows its table as it stands; only the e-mails are edited here.
    for (int p = 0; p < PageCount; ++p)
        m_grids[p]->setReadOnly(p != EMails);

    // Colours a whole row (the column is ignored) from its Active value through `DrawUsageGrid`,
    // starting from the palette's tooltip base colour. A missing field, a null value or no colours
    // from `DrawUsageGrid` leaves the row to the default drawing.
    usage->cellColours = [this, usage](int row, int, bool selected, QColor &text, QColor &background) {
        Dataset &table = usage->dataset();
        const Field *active = table.findField(QStringLiteral("Active"));
        if (!active)
            return false;
        const QVariant value = table.valueAt(row, active->index());
        if (value.isNull())
            return false;
        const std::optional<UsageColours> colours =
            UsageColours::DrawUsageGrid(value.toInt(), selected, palette().color(QPalette::ToolTipBase));
        if (!colours)
            return false;
        text = colours->text;
        background = colours->background;
        return true;
    };
    // The row index is dropped; the hook is called with no arguments.
    connectGuarded(usage, &DataGrid::rowDoubleClicked, this, [this](int) { m_hooks.ManualSessionCancel(); });

    account->setSelectionMode(QAbstractItemView::ExtendedSelection);

    // Double clicks read the table again, except on the pages with an action of their own.
    for (Page p : {SystemActivity, MemberActivity, LightsAccount, SubsAccount, Bookings}) {
        connectGuarded(m_grids[p], &DataGrid::rowDoubleClicked, this, [this, p](int) { refresh(p); });
    }
    // The Bookings grid is left out here because its title click jumps to today instead of
    // sorting.
    for (Page p : {MemberActivity, CourtUsage, LightsAccount, SubsAccount, EMails}) {
        connectGuarded(m_grids[p], &DataGrid::titleClicked, this,
                       [this, p](const QString &field) { GridTitleClick(p, field); });
    }
    connectGuarded(m_grids[Bookings], &DataGrid::titleClicked, this,
                   [this](const QString &) { BookingGridTitleClick(); });
    m_grids[Bookings]->setColumns(bookingColumns());
    // The widths are those of the original grid's 8-point type, widened for the font in use and
    // at least as wide as the column's title (the field's name).
    const double scale = std::max(1.0, fontMetrics().averageCharWidth() / 4.0);
    for (const auto &[kind, width] : kBookingKinds)
        for (int n = 1; n <= kMaxCourts; ++n) {
            const QString field = QString::fromLatin1(kind) + QString::number(n);
            m_grids[Bookings]->setFieldWidth(field,
                                             std::max(int(width * scale), fontMetrics().horizontalAdvance(field) + 12));
        }
    m_grids[SystemActivity]->setFieldWidth(QStringLiteral("Description"), 700);

    // The e-mails page: the grid with the mail details panel beside it.
    {
        // `makeGrid` did not add the e-mail grid to its page, so it can go into this splitter with
        // the details panel, which starts hidden. The buttons panel sits above the splitter, and
        // both panels start with empty layouts.
        QWidget *page = m_pageWidgets[EMails];
        auto *split = new QSplitter(Qt::Vertical, page);
        m_mailDetails = new QWidget(split);
        m_mailDetails->setObjectName(QStringLiteral("EMailDetailsPanel"));
        auto *detailsLayout = new QVBoxLayout(m_mailDetails);
        detailsLayout->setContentsMargins(0, 0, 0, 0);
        m_mailDetails->hide();
        split->addWidget(m_grids[EMails]);
        split->addWidget(m_mailDetails);
        m_mailButtons = new QWidget(page);
        m_mailButtons->setObjectName(QStringLiteral("EMailButtonsPanel"));
        auto *buttonsLayout = new QHBoxLayout(m_mailButtons);
        buttonsLayout->setContentsMargins(0, 0, 0, 0);
        page->layout()->addWidget(m_mailButtons);
        page->layout()->addWidget(split);
    }

    // The deleted members' page: its own search above the grid.
    {
        QWidget *page = m_pageWidgets[Deleted];
        m_delNumber = new QLineEdit(page);
        m_delNumber->setObjectName(QStringLiteral("DelFindNumberEdit"));
        // Only whole numbers from 0 to 999999999 can be typed as a member number.
        m_delNumber->setValidator(new QIntValidator(0, 999999999, m_delNumber));
        m_delNumber->setMaximumWidth(90);
        m_delSurname = new QLineEdit(page);
        m_delSurname->setObjectName(QStringLiteral("DelFindSurnameEdit"));
        m_delFirst = new QLineEdit(page);
        m_delFirst->setObjectName(QStringLiteral("DelFindFirstEdit"));
        auto *search = new QHBoxLayout;
        search->addWidget(new QLabel(QStringLiteral("Member No:"), page));
        search->addWidget(m_delNumber);
        search->addSpacing(12);
        search->addWidget(new QLabel(QStringLiteral("Surname:"), page));
        search->addWidget(m_delSurname, 1);
        search->addWidget(new QLabel(QStringLiteral("First Name:"), page));
        search->addWidget(m_delFirst, 1);
        auto *box = static_cast<QVBoxLayout *>(page->layout());
        box->insertLayout(0, search);
        // The guard lets `DelFindNumberEditChange` and `DelFindSurnameEditChange` clear or set
        // each other's fields without starting a second search.
        connectGuarded(m_delNumber, &QLineEdit::textChanged, this, [this] {
            if (!m_detached)
                DelFindNumberEditChange();
        });
        for (QLineEdit *edit : {m_delSurname, m_delFirst})
            connectGuarded(edit, &QLineEdit::textChanged, this, [this] {
                if (!m_detached)
                    DelFindSurnameEditChange();
            });
    }

    m_navigator = new DataNavigator(dialogs, this);
    m_navigator->setObjectName(QStringLiteral("DataNavigator"));
    m_refresh = new QToolButton(this);
    m_refresh->setObjectName(QStringLiteral("DataRefreshBtn"));
    m_refresh->setText(QStringLiteral("Refresh"));
    m_refresh->setToolTip(QStringLiteral("Read the table again"));
    // The shared refresh button acts on the current page; see `DataRefreshBtnClick` for the pages
    // where it does nothing.
    connectGuarded(m_refresh, &QToolButton::clicked, this, &DataFilesPage::DataRefreshBtnClick);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_navigator);
    bottom->addWidget(m_refresh);
    bottom->addStretch();

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_pages, 1);
    layout->addLayout(bottom);

    // Shown only when its table opened.
    setPageVisible(InternetActivity, false);
    // Connected last, so building and hiding tabs above does not start a page change.
    connectGuarded(m_pages, &QTabWidget::currentChanged, this, [this](int) { DataPageControlChange(); });
}

// Tabs are added in call order, so the constructor's order of `makeGrid` calls sets the tab order.
// The grid and page widget are stored under `page`, and every other method looks them up from
// there. The e-mail grid is left out of the layout for the constructor to place.
DataGrid *DataFilesPage::makeGrid(Page page, Dataset &table, const QString &name, const QString &caption)
{
    auto *widget = new QWidget(m_pages);
    widget->setObjectName(name + QStringLiteral("Page"));
    auto *box = new QVBoxLayout(widget);
    box->setContentsMargins(2, 2, 2, 2);
    auto *grid = new DataGrid(table, m_dialogs, widget, false);
    grid->setObjectName(name);
    if (page != EMails)
        box->addWidget(grid);
    m_pages->addTab(widget, caption);
    m_grids[page] = grid;
    m_pageWidgets[page] = widget;
    return grid;
}

Dataset &DataFilesPage::dataset(Page page) const
{
    return m_grids[page]->dataset();
}

// Hides the tab without removing it, so `m_pageWidgets` and `indexOf` keep working for a hidden
// page.
void DataFilesPage::setPageVisible(Page page, bool visible)
{
    m_pages->setTabVisible(m_pages->indexOf(m_pageWidgets[page]), visible);
}

bool DataFilesPage::pageVisible(Page page) const
{
    return m_pages->isTabVisible(m_pages->indexOf(m_pageWidgets[page]));
}

void DataFilesPage::showPage(Page page)
{
    m_pages->setCurrentWidget(m_pageWidgets[page]);
}

// Falls back to SystemActivity when no stored page widget is current.
DataFilesPage::Page DataFilesPage::currentPage() const
{
    for (int p = 0; p < PageCount; ++p)
        if (m_pages->currentWidget() == m_pageWidgets[p])
            return Page(p);
    return SystemActivity;
}

void DataFilesPage::setPinVisible(bool visible)
{
    // Shows or hides the S_Code column of the deleted members' grid.
    m_grids[Deleted]->setFieldVisible(QStringLiteral("S_Code"), visible);
}

void DataFilesPage::pageShown()
{
    // The booking columns are set for the current number of courts before the page-change handling
    // runs.
    showBookingColumns(m_station.parameters.NoOfCourts);
    DataPageControlChange();
}

// Example: with 4 courts, columns 1 to 4 of each kind are shown and 5 up to kMaxCourts are hidden.
// Court 1's columns stay shown even when the number of courts is 0.
void DataFilesPage::showBookingColumns(int noOfCourts)
{
    DataGrid *grid = m_grids[Bookings];
    for (const auto &[kind, width] : kBookingKinds) {
        (void)width;
        for (int n = 1; n <= kMaxCourts; ++n)
            grid->setFieldVisible(QString::fromLatin1(kind) + QString::number(n), n <= noOfCourts || n == 1);
    }
    // The day's first start stays whatever the number of courts.
    grid->setFieldVisible(QStringLiteral("StartTime1"), true);
}

// The grid is attached before its table is read again, and only then handed to the navigator.
// Insert, delete, post and cancel appear only on the e-mails page. The navigator's own refresh is
// hidden because the separate refresh button does that job.
void DataFilesPage::DataPageControlChange()
{
    const Page page = currentPage();
    m_grids[page]->attach();
    RequeryData();
    m_navigator->setDataset(&dataset(page));
    const bool mail = page == EMails;
    for (DataNavigator::Button b :
         {DataNavigator::Insert, DataNavigator::Delete, DataNavigator::Post, DataNavigator::Cancel})
        m_navigator->setButtonVisible(b, mail);
    m_navigator->setButtonVisible(DataNavigator::Refresh, false);
}

// A closed table is skipped, and errors from reading it again are shown in a dialog.
void DataFilesPage::refresh(Page page)
{
    Dataset &table = dataset(page);
    if (!table.isActive())
        return;
    try {
        table.refreshTable();
    } catch (const std::exception &e) {
        m_dialogs.error(QString::fromUtf8(e.what()));
    }
}

// The internet activity table is not read again on a page change.
void DataFilesPage::RequeryData()
{
    const Page page = currentPage();
    if (page == InternetActivity)
        return;
    refresh(page);
}

// Does nothing on the e-mails and payment types pages.
void DataFilesPage::DataRefreshBtnClick()
{
    const Page page = currentPage();
    if (page == EMails || page == PaymentTypes)
        return;
    refresh(page);
}

// Title clicks are ignored unless monitoring is suspended.
void DataFilesPage::GridTitleClick(Page page, const QString &fieldName)
{
    // Sorting reads the whole table in a new order; it is offered only while the monitoring is
    // suspended (mail being received), when nothing else reads these tables.
    if (!m_station.monitoringSuspended)
        return;
    try {
        dataset(page).setIndexFieldNames(fieldName);
    } catch (const std::exception &) {
        // A field the table cannot be sorted by is ignored.
    }
}

// Moves to the row whose Date equals today's day number from the station clock. A closed table or
// a failed locate leaves the position as it was.
void DataFilesPage::BookingGridTitleClick()
{
    Dataset &table = dataset(Bookings);
    if (!table.isActive())
        return;
    try {
        table.locate(QStringLiteral("Date"), m_station.clock().now().date().days());
    } catch (const std::exception &) {
    }
}

// An empty number or a closed table does nothing. A non-zero number clears the name fields under
// the guard, so typing 125 clears them. The "0" written by the surname search parses to 0 and
// leaves the names alone.
void DataFilesPage::DelFindNumberEditChange()
{
    Dataset &table = dataset(Deleted);
    const QString text = m_delNumber->text();
    if (text.isEmpty() || !table.isActive())
        return;
    if (text.toLongLong() != 0) {
        m_detached = true;
        m_delSurname->clear();
        m_delFirst->clear();
        m_detached = false;
    }
    try {
        table.locate(QStringLiteral("Mem_No"), text);
    } catch (const std::exception &) {
    }
}

// A non-empty surname sets the number to "0" under the guard, so the number search is not run. The
// locate then uses both trimmed names.
void DataFilesPage::DelFindSurnameEditChange()
{
    Dataset &table = dataset(Deleted);
    if (!table.isActive())
        return;
    if (!m_delSurname->text().isEmpty()) {
        m_detached = true;
        m_delNumber->setText(QStringLiteral("0"));
        m_detached = false;
    }
    try {
        table.locate({QStringLiteral("Surname"), QStringLiteral("First")},
                     {m_delSurname->text().trimmed(), m_delFirst->text().trimmed()});
    } catch (const std::exception &) {
    }
}
