/*
 * Hooks the configuration rules into the data module's tables at construction: refusals on insert
 * and post, field validators, one change handler and the fillers of calculated fields. A refusal
 * is thrown as Abort, after a warning or question only where the user needs one. The BOOKTIME
 * rules share m_bookingsDayOfWeek: UpdateBookingFilter sets it, filters the table to it and each
 * saved row takes it. Station::copyingBookings turns the BOOKTIME checks off. Every calculated
 * field is written through setOrClear.
 */
#include "station/ConfigurationRules.h"

#include "database/CourtNumbers.h"
#include "database/Dataset.h"
#include "station/DayNames.h"
#include "database/SData.h"
#include "database/Station.h"
#include "station/ValidTime.h"

#include <algorithm>

const QString ConfigurationRules::kInvalidTimeMessage =
    QStringLiteral("Not a valid time - reenter or press Esc to exit edit.");
const QString ConfigurationRules::kAddRecordQuestion = QStringLiteral("Are you sure you wish to add a new record?");
const QString ConfigurationRules::kAllCourtsStartTimeMessage =
    QStringLiteral("The record must contain valid starting times for all courts - click on Cancel button if you "
                   "do not wish to keep this record otherwise enter valid starting times.");
const QString ConfigurationRules::kCourtOneStartTimeMessage =
    QStringLiteral("The record must contain valid starting time for Court 1 - click on Cancel button if you do "
                   "not wish to keep this record otherwise enter a valid starting time.");

namespace {

// The time fields of TIMERS: the four time switches, the access, bell and night windows.
const char *const kTimerTimeFields[] = {
    "TIME_1_ON",  "TIME_1_OFF", "TIME_2_ON",  "TIME_2_OFF", "TIME_3_ON", "TIME_3_OFF", "TIME_4_ON",
    "TIME_4_OFF", "ACCESS_ON",  "ACCESS_OFF", "BELL_ON",    "BELL_OFF",  "NIGHT_ON",   "NIGHT_OFF",
};

// The output type of the automatic-mode indicator: on while the club is not in manual mode.
constexpr int kAutomaticModeOutput = 20;

// An empty text clears the field to null instead of storing an empty string, so a missing day
// name, status or member name reads as no value.
void setOrClear(Field &field, const QString &text)
{
    if (text.isEmpty())
        field.clear();
    else
        field.setAsString(text);
}

}  // namespace

ConfigurationRules::ConfigurationRules(Station &station, SData &data) : m_station(station), m_data(data)
{
    // The handlers are attached in the constructor, so they apply from the moment the object
    // exists; each lambda captures this, so the object must outlive the tables that call them.
    attach();
}

void ConfigurationRules::attach()
{
    // The same refusal goes on all three tables; TimersTable also gets its time validators and
    // calculated field below, which are separate properties.
    for (Dataset *table : {&m_data.CourtsTable(), &m_data.PeriodsTable(), &m_data.TimersTable()})
        table->beforeInsert = [this](Dataset &ds) { SystemTableBeforeInsert(ds); };

    Dataset &bookTime = m_data.BookTimeTable();
    bookTime.beforeInsert = [this](Dataset &ds) { BookTimeTableBeforeInsert(ds); };
    bookTime.beforePost = [this](Dataset &ds) { BookTimeTableBeforePost(ds); };
    bookTime.onCalcFields = [this](Dataset &ds) { BookTimeTableCalcFields(ds); };

    Dataset &timers = m_data.TimersTable();
    // Each of the fourteen time fields gets the same validator, so a bad time is refused in
    // whichever switch or window it is typed.
    for (const char *name : kTimerTimeFields)
        timers.fieldByName(QString::fromLatin1(name)).onValidate = [this](Field &f) { TimersTableTimeValidate(f); };
    timers.onCalcFields = [this](Dataset &ds) { TimersTableCalcFields(ds); };

    m_data.CourtsTable().fieldByName(QStringLiteral("No Of Opponents")).onValidate = [this](Field &f) {
        CourtsTableOpponentsValidate(f);
    };

    m_data.SetupTable().fieldByName(QStringLiteral("MANUAL")).onChange = [this](Field &f) {
        SetupTableMANUALChange(f);
    };

    m_data.UsageTable().onCalcFields = [this](Dataset &ds) { UsageTableCalcFields(ds); };
    m_data.PlayerUsageTable().onCalcFields = [this](Dataset &ds) { PlayerUsageTableCalcFields(ds); };
    m_data.BookFileTable().onCalcFields = [this](Dataset &ds) { BookFileTableCalcFields(ds); };
    m_data.InternetLogTable().onCalcFields = [this](Dataset &ds) { InternetLogTableCalcFields(ds); };
}

void ConfigurationRules::UpdateBookingFilter(int dayOfWeek)
{
    m_bookingsDayOfWeek = dayOfWeek;
    Dataset &table = m_data.BookTimeTable();
    // The filter is switched off, given its new text and switched on again; for example, dayOfWeek
    // 3 gives "[Day Of Week] = 3".
    table.setFiltered(false);
    table.setFilterText(QStringLiteral("[Day Of Week] = ") + QString::number(dayOfWeek));
    table.setFiltered(true);
}

void ConfigurationRules::SystemTableBeforeInsert(Dataset &)
{
    // COURTS, PERIODS and TIMERS have their fixed rows; nothing is added to them.
    throw Abort();
}

void ConfigurationRules::BookTimeTableBeforeInsert(Dataset &)
{
    // A copy routine inserts its rows without the question.
    if (m_station.copyingBookings)
        return;
    if (!m_station.dialogs().confirm(kAddRecordQuestion))
        throw Abort();
}

void ConfigurationRules::BookTimeTableBeforePost(Dataset &dataSet)
{
    // While bookings are copied, the start-time checks are skipped and each row keeps its own "Day
    // Of Week" instead of the page's weekday.
    if (m_station.copyingBookings)
        return;
    const TParameters &p = m_station.parameters;
    if (p.MultiSOT) {
        // The count is capped at kMaxCourts, so a larger NoOfCourts never names a StartTime field
        // beyond it; with NoOfCourts 4, StartTime1 to StartTime4 must all be filled.
        const int courts = std::min(p.NoOfCourts, kMaxCourts);
        for (int court = 1; court <= courts; ++court) {
            if (dataSet.fieldByName(QStringLiteral("StartTime") + QString::number(court)).isNull()) {
                m_station.dialogs().warning(kAllCourtsStartTimeMessage);
                throw Abort();
            }
        }
    } else if (dataSet.fieldByName(QStringLiteral("StartTime1")).isNull()) {
        m_station.dialogs().warning(kCourtOneStartTimeMessage);
        throw Abort();
    }
    // This is set only after the checks pass, so a refused post leaves the day as it was; the row
    // takes the weekday last chosen, which is 1 (Sunday) before any choice.
    dataSet.fieldByName(QStringLiteral("Day Of Week")).setAsInt(m_bookingsDayOfWeek);
}

void ConfigurationRules::TimersTableTimeValidate(Field &field)
{
    if (ValidTime(field.asString()))
        return;
    // The field stays in its edit so that the user may type the time again or press Esc.
    m_station.dialogs().warning(kInvalidTimeMessage);
    // The Abort refuses the value.
    throw Abort();
}

void ConfigurationRules::CourtsTableOpponentsValidate(Field &field)
{
    // A session has three opponent places.
    const int opponents = field.asInt();
    // The range is 0 to kMaxOpponents inclusive; -1 or 4 is refused with no warning shown.
    if (opponents < 0 || opponents > kMaxOpponents)
        throw Abort();
}

// The output follows the opposite of the tick: ticking MANUAL switches output type 20 off, and
// clearing it switches the output on. This happens at each change of the field, before the row is
// posted.
void ConfigurationRules::SetupTableMANUALChange(Field &field)
{
    // The automatic-mode indicator follows the tick at once, before the row is saved.
    m_hooks.SetOutput(kAutomaticModeOutput, !field.asBool());
}

QString ConfigurationRules::SessionStatusText(int active)
{
    // Codes 5 to 8, and any other code not listed, give an empty text, which setOrClear turns into
    // a null "Status".
    switch (active) {
    case 0:
        return QStringLiteral("Pending");
    case 1:
        return QStringLiteral("Active");
    case 2:
        return QStringLiteral("Complete");
    case 3:
        return QStringLiteral("Automatic");
    case 4:
        return QStringLiteral("Confirmed Booking");
    case 9:
        return QStringLiteral("Cancelled");
    default:
        return {};
    }
}

void ConfigurationRules::GetLogStatus(Dataset &dataSet)
{
    const Field &active = dataSet.fieldByName(QStringLiteral("Active"));
    // A null "Active" clears "Status" instead of being read as 0 ("Pending").
    setOrClear(dataSet.fieldByName(QStringLiteral("Status")),
               active.isNull() ? QString() : SessionStatusText(active.asInt()));
}

void ConfigurationRules::TimersTableCalcFields(Dataset &dataSet)
{
    // "Id" is the weekday number itself; an Id outside 1 to 7 gives no name and a null "Day of
    // Week".
    setOrClear(dataSet.fieldByName(QStringLiteral("Day of Week")),
               DayNames(dataSet.fieldByName(QStringLiteral("Id")).asInt()));
}

void ConfigurationRules::BookTimeTableCalcFields(Dataset &dataSet)
{
    const Field &day = dataSet.fieldByName(QStringLiteral("Day Of Week"));
    setOrClear(dataSet.fieldByName(QStringLiteral("DOW Description")),
               day.isNull() ? QString() : DayNames(day.asInt()));
}

void ConfigurationRules::BookFileTableCalcFields(Dataset &dataSet)
{
    const Field &date = dataSet.fieldByName(QStringLiteral("Date"));
    // Only the first three letters are kept, so "Wednesday" becomes "Wed"; a null date clears the
    // field.
    setOrClear(dataSet.fieldByName(QStringLiteral("Day of Week")),
               date.isNull() ? QString() : DayNames(date.asDateTime().dayOfWeek()).left(3));
}

void ConfigurationRules::InternetLogTableCalcFields(Dataset &dataSet)
{
    // The second member cursor, so that the member form's cursor never moves.
    InternetLogMemberName(dataSet, m_data.TempClubListTable());
}

void ConfigurationRules::InternetLogMemberName(Dataset &dataSet, Dataset &members)
{
    const Field &memberNo = dataSet.fieldByName(QStringLiteral("Mem_No"));
    QString name;
    // The member is looked up only when there is a number and the member table is open; locate
    // moves that table's cursor. The name is the first initial, a space and the surname; with an
    // empty first name, trim drops the leading space and leaves the surname alone.
    if (!memberNo.isNull() && members.isActive() && members.locate(QStringLiteral("Mem_No"), memberNo.asDouble())) {
        name = (members.fieldByName(QStringLiteral("First")).asString().left(1) + QLatin1Char(' ')
                + members.fieldByName(QStringLiteral("Surname")).asString())
                   .trimmed();
    }
    // When no member is found, the name stays empty and "Name" is cleared.
    setOrClear(dataSet.fieldByName(QStringLiteral("Name")), name);
}
