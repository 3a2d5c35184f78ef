/*
 * Builds the configuration page with three tabs: courts with their tariffs, tariff periods with
 * their colours, and each weekday's booking times. The constructor builds the three grids, sets
 * their titles and widths, and connects the controls. Switching tabs drives the rest: the periods
 * tab sets the colour button from the current period, and the sessions tab applies the loader's
 * column visibility and resets the weekday filter to Sunday through the rules. A colour goes
 * through the replaceable `chooseColour` and is stored by the loader. `periodsLoaded` renames the
 * tariff columns after the station's period names and can be called again whenever those names
 * change.
 */
#include "app/ui/CourtsConfigPage.h"

#include "app/ui/GridPage.h"
#include "database/CourtNumbers.h"
#include "station/ConfigurationLoader.h"
#include "station/ConfigurationRules.h"
#include "database/Dataset.h"
#include "database/SData.h"
#include "database/Station.h"
#include "database/TariffPeriods.h"
#include "database/ui/DataGrid.h"
#include "platform/ColorRef.h"
#include "platform/Dialogs.h"
#include "platform/GuardedConnect.h"

#include <QColorDialog>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Index 0 is Sunday, and both weekday combos are filled in this order, so a combo index plus one
// gives the day number with 1 = Sunday.
const char *const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// The tariff columns of a court, each with its title before the period.
const std::pair<const char *, const char *> kTariffs[] = {
    {"RATEPMIN", "Rate/Min"},         {"BOOKING", "Booking Fee"},    {"CANCEL", "Cancel Fee"},
    {"PENALTY", "Penalty"},           {"MINCHARGE", "Min Charge"},   {"VISITOR", "Visitor Rate"},
    {"IBOOKING", "Internet Booking"}, {"ICANCEL", "Internet Cancel"}};

// Gives Id and COURTDESC, then each tariff field once per period, numbered from 1 (RATEPMIN1,
// RATEPMIN2, … then BOOKING1, …), then five trailing columns. The titles are skipped here because
// `periodsLoaded` sets them.
QStringList courtColumns()
{
    QStringList columns{QStringLiteral("Id"), QStringLiteral("COURTDESC")};
    for (const auto &[field, title] : kTariffs) {
        (void)title;
        for (int p = 1; p <= kTariffPeriods; ++p)
            columns << QString::fromLatin1(field) + QString::number(p);
    }
    columns << QStringLiteral("Relay Output") << QStringLiteral("Override Input") << QStringLiteral("Computer Name")
            << QStringLiteral("Default Duration") << QStringLiteral("No Of Opponents");
    return columns;
}

// The columns are grouped by kind rather than by court: the day, then every
// StartTime1..kMaxCourts, then every CourtCode1..kMaxCourts.
QStringList bookingColumns()
{
    QStringList columns{QStringLiteral("DOW Description")};
    for (int n = 1; n <= kMaxCourts; ++n)
        columns << QStringLiteral("StartTime%1").arg(n);
    for (int n = 1; n <= kMaxCourts; ++n)
        columns << QStringLiteral("CourtCode%1").arg(n);
    return columns;
}

// An invalid colour clears the style sheet, so the button goes back to its default look and loses
// the 80-pixel minimum width.
void setButtonColour(QPushButton *button, const QColor &colour)
{
    button->setStyleSheet(
        colour.isValid() ? QStringLiteral("QPushButton { background-color: %1; min-width: 80px; }").arg(colour.name())
                         : QString());
}

}  // namespace

CourtsConfigPage::CourtsConfigPage(Station &station, SData &data, ConfigurationLoader &loader,
                                   ConfigurationRules &rules, Dialogs &dialogs, QWidget *parent)
    : QWidget(parent), m_station(station), m_data(data), m_loader(loader), m_rules(rules), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("CourtsTabSheet"));
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("CourtsPageControl"));

    m_courts = new GridPage(data.CourtsTable(), dialogs, QStringLiteral("CourtsDBGrid"), courtColumns(), m_pages);
    DataGrid *courts = m_courts->grid();
    courts->setTitle(QStringLiteral("Id"), QStringLiteral("Court"));
    courts->setTitle(QStringLiteral("COURTDESC"), QStringLiteral("Court Name"));
    courts->setFieldWidth(QStringLiteral("Id"), 50);
    m_courts->navigator()->setVisibleButtons({DataNavigator::First, DataNavigator::Prior, DataNavigator::Next,
                                              DataNavigator::Last, DataNavigator::Post, DataNavigator::Cancel,
                                              DataNavigator::Refresh});
    // Called once the courts grid exists, so the tariff titles carry the period names from
    // `m_station.periods` from the start. It only touches `m_courts`, so it can run before the
    // periods page is built.
    periodsLoaded();

    m_periods = new GridPage(data.PeriodsTable(), dialogs, QStringLiteral("PeriodsDBGrid"),
                             {QStringLiteral("Id"), QStringLiteral("DESCRIPT"), QStringLiteral("Color")}, m_pages);
    DataGrid *periods = m_periods->grid();
    periods->setTitle(QStringLiteral("Id"), QStringLiteral("Period"));
    periods->setTitle(QStringLiteral("DESCRIPT"), QStringLiteral("Description"));
    periods->setTitle(QStringLiteral("Color"), QStringLiteral("Colour"));
    periods->setFieldWidth(QStringLiteral("DESCRIPT"), 160);
    // Returning false for any other column, or when the Color field is missing, leaves those cells
    // to the grid's default drawing. The text colour is set to the background, so the stored
    // number is hidden behind its swatch, and `selected` is ignored so the swatch keeps its colour
    // on the selected row.
    periods->cellColours = [periods](int row, int column, bool selected, QColor &text, QColor &background) {
        if (periods->fieldAt(column).compare(QLatin1String("Color"), Qt::CaseInsensitive) != 0)
            return false;
        const Field *f = periods->dataset().findField(QStringLiteral("Color"));
        if (!f)
            return false;
        // The cell is a swatch of the colour; the colour is chosen with the colour button.
        background = ColorFromRef(periods->dataset().valueAt(row, f->index()).toLongLong(), QColor(Qt::white));
        text = background;
        (void)selected;
        return true;
    };
    // The colour cannot be typed into the grid; it changes only through the colour button and
    // `PeriodColorButtonChange`.
    periods->setFieldReadOnly(QStringLiteral("Color"));
    periods->setFieldWidth(QStringLiteral("Color"), 90);
    m_periods->navigator()->setVisibleButtons({DataNavigator::First, DataNavigator::Prior, DataNavigator::Next,
                                               DataNavigator::Last, DataNavigator::Post, DataNavigator::Cancel,
                                               DataNavigator::Refresh});
    m_colourButton = new QPushButton(QStringLiteral("Colour ..."), m_periods);
    m_colourButton->setObjectName(QStringLiteral("PeriodColorButton"));
    m_colourButton->setToolTip(QStringLiteral("The colour of the period in the booking grids"));
    m_periods->addToButtonRow(new QLabel(QStringLiteral("   Period colour:"), m_periods));
    m_periods->addToButtonRow(m_colourButton);
    // This is the default chooser. Cancelling the dialog returns an invalid colour, which becomes
    // nullopt, so a cancel leaves the period unchanged.
    chooseColour = [this](const QColor &current) -> std::optional<QColor> {
        const QColor colour = QColorDialog::getColor(current, this, QStringLiteral("Period Colour"));
        return colour.isValid() ? std::optional<QColor>(colour) : std::nullopt;
    };
    // The dialog opens on the button's current palette colour. If `chooseColour` has been emptied,
    // clicking does nothing.
    connectGuarded(m_colourButton, &QPushButton::clicked, this, [this] {
        const QColor current = m_colourButton->palette().color(QPalette::Button);
        if (const std::optional<QColor> colour = chooseColour ? chooseColour(current) : std::nullopt)
            PeriodColorButtonChange(*colour);
    });
    // The button follows both moves to another period row and edits to the current row.
    connectGuarded(&data.PeriodsTable(), &Dataset::currentRowChanged, this, [this](int) { UpdatePeriodColor(); });
    connectGuarded(&data.PeriodsTable(), &Dataset::rowChanged, this, [this](int) { UpdatePeriodColor(); });

    m_sessions =
        new GridPage(data.BookTimeTable(), dialogs, QStringLiteral("BookingsDBGrid"), bookingColumns(), m_pages);
    DataGrid *sessions = m_sessions->grid();
    sessions->setTitle(QStringLiteral("DOW Description"), QStringLiteral("Day"));
    // Court 1's start column is titled "Start Time" with no number; the others get "Start Time 2"
    // and so on.
    for (int n = 1; n <= kMaxCourts; ++n) {
        sessions->setTitle(QStringLiteral("StartTime%1").arg(n),
                           n == 1 ? QStringLiteral("Start Time") : QStringLiteral("Start Time %1").arg(n));
        sessions->setTitle(QStringLiteral("CourtCode%1").arg(n), QStringLiteral("Court %1").arg(n));
        sessions->setFieldWidth(QStringLiteral("StartTime%1").arg(n), 80);
        sessions->setFieldWidth(QStringLiteral("CourtCode%1").arg(n), 60);
    }
    m_dow = new QComboBox(m_sessions);
    m_dow->setObjectName(QStringLiteral("BookingsDOWComboBox"));
    m_copyDow = new QComboBox(m_sessions);
    m_copyDow->setObjectName(QStringLiteral("BookingsCopyDOWComboBox"));
    for (const char *day : kDays) {
        m_dow->addItem(QLatin1String(day));
        m_copyDow->addItem(QLatin1String(day));
    }
    auto *copy = new QPushButton(QStringLiteral("Copy"), m_sessions);
    copy->setObjectName(QStringLiteral("CopyBookingsBtn"));
    copy->setToolTip(QStringLiteral("Copy the booking times of the day shown to the day chosen"));
    // The day shown is the source and the copy combo is the target, both as 1 = Sunday. The
    // copying itself happens in whatever handler is attached to the hook.
    connectGuarded(copy, &QPushButton::clicked, this,
                   [this] { m_hooks.CopyBookingsBtnClick(m_dow->currentIndex() + 1, m_copyDow->currentIndex() + 1); });
    // Only the shown day (`m_dow`) feeds the filter, so choosing a copy target just reapplies the
    // same filter. `activated` fires on the user's choice only, not on the `setCurrentIndex` call
    // in `ConfigPageControlChange`.
    connectGuarded(m_dow, &QComboBox::activated, this, [this](int) { BookingsDOWComboBoxChange(); });
    connectGuarded(m_copyDow, &QComboBox::activated, this, [this](int) { BookingsDOWComboBoxChange(); });
    auto *dayRow = new QHBoxLayout;
    dayRow->addWidget(new QLabel(QStringLiteral("Booking times for:"), m_sessions));
    dayRow->addWidget(m_dow);
    dayRow->addSpacing(24);
    dayRow->addWidget(new QLabel(QStringLiteral("Copy to:"), m_sessions));
    dayRow->addWidget(m_copyDow);
    dayRow->addWidget(copy);
    dayRow->addStretch();
    // Inserting at 0 puts the weekday row above the grid.
    m_sessions->pageLayout()->insertLayout(0, dayRow);

    // The order of these three calls sets the tab indexes that the `Tab` enum (CourtsTab,
    // PeriodsTab, SessionsTab) is compared against.
    m_pages->addTab(m_courts, QStringLiteral("Courts"));
    m_pages->addTab(m_periods, QStringLiteral("Periods"));
    m_pages->addTab(m_sessions, QStringLiteral("Sessions"));
    connectGuarded(m_pages, &QTabWidget::currentChanged, this, [this](int) { ConfigPageControlChange(); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pages);
}

DataGrid *CourtsConfigPage::CourtsGrid() const
{
    return m_courts->grid();
}
DataGrid *CourtsConfigPage::PeriodsGrid() const
{
    return m_periods->grid();
}
DataGrid *CourtsConfigPage::BookingsDBGrid() const
{
    return m_sessions->grid();
}

// The courts tab needs nothing. Every visit to the sessions tab starts again at Sunday, and the
// filter is reapplied explicitly because setting the index does not emit `activated`.
void CourtsConfigPage::ConfigPageControlChange()
{
    switch (m_pages->currentIndex()) {
    case PeriodsTab:
        UpdatePeriodColor();
        break;
    case SessionsTab:
        showBookingColumns();
        m_dow->setCurrentIndex(0);
        BookingsDOWComboBoxChange();
        break;
    default:
        break;
    }
}

// Each StartTime and CourtCode column is shown or hidden according to the loader's answer for that
// field name.
void CourtsConfigPage::showBookingColumns()
{
    DataGrid *grid = m_sessions->grid();
    for (int n = 1; n <= kMaxCourts; ++n) {
        for (const QString &field : {QStringLiteral("StartTime%1").arg(n), QStringLiteral("CourtCode%1").arg(n)})
            grid->setFieldVisible(field, m_loader.BookingColumnVisible(field));
    }
}

// An error from the filter is shown in a dialog instead of escaping the slot. The index plus one
// gives the day number, with 1 = Sunday.
void CourtsConfigPage::BookingsDOWComboBoxChange()
{
    try {
        m_rules.UpdateBookingFilter(m_dow->currentIndex() + 1);
    } catch (const std::exception &e) {
        m_dialogs.error(QString::fromUtf8(e.what()));
    }
}

// Does nothing until the station's data is initialised, or while the periods table is closed or
// empty. `fieldByName` reads the current row, and white is passed as the second argument to
// `ColorFromRef`.
void CourtsConfigPage::UpdatePeriodColor()
{
    if (!m_station.dataInitialised)
        return;
    Dataset &periods = m_data.PeriodsTable();
    if (!periods.isActive() || periods.isEmpty())
        return;
    setButtonColour(m_colourButton,
                    ColorFromRef(periods.fieldByName(QStringLiteral("Color")).value().toLongLong(), QColor(Qt::white)));
}

// The button and the swatch column are repainted with the chosen colour whether or not the loader
// raised an error. The viewport update redraws the swatches through `cellColours`.
void CourtsConfigPage::PeriodColorButtonChange(const QColor &colour)
{
    try {
        m_loader.PeriodColorChange(ColorToRef(colour));
    } catch (const std::exception &e) {
        m_dialogs.error(QString::fromUtf8(e.what()));
    }
    setButtonColour(m_colourButton, colour);
    m_periods->grid()->viewport()->update();
}

// Each tariff column is titled with its tariff title and the period's trimmed description, indexed
// 1..kTariffPeriods. A blank description falls back to the number, so period 3 with no name gives
// "Rate/Min 3".
void CourtsConfigPage::periodsLoaded()
{
    DataGrid *courts = m_courts->grid();
    for (const auto &[field, title] : kTariffs) {
        for (int p = 1; p <= kTariffPeriods; ++p) {
            const QString period = m_station.periods[p].Descript.trimmed();
            courts->setTitle(QString::fromLatin1(field) + QString::number(p),
                             QLatin1String(title) + u' ' + (period.isEmpty() ? QString::number(p) : period));
        }
    }
}
