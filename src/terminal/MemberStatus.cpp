/*
 * Builds the logged-on member's three lists in the log-on flags (today's sessions from the usage
 * table, today's slots he can still confirm, and his bookings from now on) and turns them into the
 * text lines of the status and future-bookings lists. GetMemberStatus walks the usage table under
 * a temporary member filter and gives back its filter, row and display state afterwards. Both slot
 * lists come from slot rows read fresh from the connection rather than from the open slot table.
 * Court numbers run from 1 and index the station's court list at court - 1.
 */
#include "terminal/MemberStatus.h"

#include "courts/AutoCodeBit.h"
#include "courts/BookFileRow.h"
#include "station/ConfigurationRules.h"
#include "database/ConfigRecords.h"
#include "database/Dataset.h"
#include "station/DayNames.h"
#include "database/SData.h"
#include "database/Station.h"
#include "terminal/LogonController.h"

namespace {

// Only the time of day is kept: the date part is dropped before formatting.
QString hhmm(DateTime t)
{
    return ShortTimeToStr(t.timeOfDay().days());
}

// Remembers a data set's row and display state and gives them back when it goes.
class KeepPosition {
public:
    // Controls are disabled first so that stepping through rows does not update bound views, then
    // the current row is bookmarked.
    explicit KeepPosition(Dataset &set) : m_set(set)
    {
        m_set.disableControls();
        m_position = m_set.bookmark();
    }
    ~KeepPosition()
    {
        // The row is restored only when the bookmark is valid and the set is still open, but
        // controls are re-enabled in every case.
        if (m_position.valid && m_set.isActive())
            m_set.gotoBookmark(m_position);
        m_set.enableControls();
    }
    KeepPosition(const KeepPosition &) = delete;
    KeepPosition &operator=(const KeepPosition &) = delete;

private:
    Dataset &m_set;
    Dataset::Bookmark m_position;
};

}  // namespace

MemberStatus::MemberStatus(LogonController &logon, Station &station, SData &data)
    : m_logon(logon), m_station(station), m_data(data)
{
}

QString MemberStatus::ShortDateTimeToStr(DateTime value)
{
    return value.toShortDate() + QLatin1Char(' ') + hhmm(value);
}

QString MemberStatus::RuleLine()
{
    return QStringLiteral("  ") + QString(86, QLatin1Char('-'));
}

QString MemberStatus::courtDescription(int court) const
{
    // A court outside 1 to the number of court records gives an empty text instead of indexing
    // past the list.
    if (court < 1 || court > int(m_station.courts.size()))
        return QString();
    return m_station.courts[std::size_t(court - 1)].CourtDesc;
}

QString MemberStatus::periodDescription(int period) const
{
    return PeriodName(m_station.periods, period, QStringLiteral("Unknown"));
}

void MemberStatus::GetMemberStatus()
{
    TLogonFlags &f = m_logon.LogonFlags();
    const DateTime now = m_station.clock().now();
    const DateTime today = now.date();
    // Only courts that both the parameters and the court list have are walked, so courtDescription
    // always finds a record for them.
    const int courts = std::min(m_station.parameters.NoOfCourts, int(m_station.courts.size()));

    // Today's sessions, from the latest start back to the first one of today.
    f.MemberSessions.clear();
    Dataset &usage = m_data.PlayerUsageTable();
    if (usage.isActive()) {
        KeepPosition keep(usage);
        const FilterExpr savedFilter = usage.filter();
        const bool savedFiltered = usage.filtered();
        // The table is refreshed before filtering so that rows written since the last read are
        // counted.
        usage.refreshTable();
        usage.setFilter(FilterExpr::eq(QStringLiteral("Mem_No"), f.MemberNo));
        usage.setFiltered(true);
        // The walk runs backwards from the last filtered row and ends at the first row that starts
        // before today, so any later row of today lying before it is never reached.
        usage.last();
        while (!usage.isEmpty()) {
            const DateTime start = usage.fieldByName(QStringLiteral("Date")).asDateTime();
            if (start < today)
                break;
            const int active = usage.fieldByName(QStringLiteral("Active")).asInt();
            // A running session whose end has come (swapped to another court, terminated) is
            // ending: the session check completes it at its next pass.
            const bool ending = active == 1 && usage.fieldByName(QStringLiteral("End Date")).asDateTime() <= now;
            // Starts up to midnight at the end of today are kept, and statuses 2 and 9 are left
            // out.
            if (start <= today.addDays(1) && active != 2 && active != 9 && !ending) {
                TCourtStatus s;
                s.Active = active;
                s.Status = usage.fieldByName(QStringLiteral("Status")).asString();
                // An empty status text falls back to the configured text for the session's active
                // code.
                if (s.Status.isEmpty())
                    s.Status = ConfigurationRules::SessionStatusText(active);
                s.Court = usage.fieldByName(QStringLiteral("Court")).asInt();
                s.Date = start;
                s.EndDate = usage.fieldByName(QStringLiteral("End Date")).asDateTime();
                s.Minutes = float(usage.fieldByName(QStringLiteral("Minutes")).asDouble());
                f.MemberSessions.push_back(s);
            }
            // moveBy gives 0 on the first row, where the walk must end.
            if (usage.moveBy(-1) == 0)
                break;
        }
        // The filter is restored here, before the scope ends, so KeepPosition's destructor returns
        // to the bookmark within the original filter.
        usage.setFilter(savedFilter);
        usage.setFiltered(savedFiltered);
    }

    // Today's booked slots that may still be confirmed: the day's rows alone, read fresh (never
    // every slot the club keeps); each is named by its "Id" in the slot table.
    f.BookingsToConfirm.clear();
    // With the slot table closed, BookingsToConfirm is left empty.
    if (!m_data.BookFileTable().isActive())
        return;
    // DeadTime is in minutes. With DeadTime 10, a slot that started 5 minutes ago gives -300000 +
    // 600000 > 0 and is listed, while one that started 15 minutes ago gives -900000 + 600000 and
    // is not.
    const std::int64_t deadTimeMs = std::int64_t(m_station.parameters.DeadTime) * 60000;
    for (const BookFileRow &slot : BookFileRow::ReadDay(m_data.ADOConnection(), today)) {
        for (int c = 1; c <= courts; ++c) {
            const DateTime start = slot.StartOn(c, m_station.parameters.MultiSOT);
            const int word = slot.AutoCode[c];
            // A member number of 0 or less matches no slot, so unassigned slots are never offered.
            if (DateTime::msBetween(now, start) + deadTimeMs > 0 && slot.PlayerNo[c] == f.MemberNo && f.MemberNo > 0
                && !HasAutoCodeBit(word, TAutoCodeBit::AutoLightsWanted)
                && !HasAutoCodeBit(word, TAutoCodeBit::TerminalSession)
                && !HasAutoCodeBit(word, TAutoCodeBit::ConfirmedAtTerminal))
                f.BookingsToConfirm.push_back(TBookingToConfirm{c, start, Dataset::Bookmark{slot.Id, true}});
        }
    }
}

void MemberStatus::GetFutureStatus()
{
    TLogonFlags &f = m_logon.LogonFlags();
    const DateTime now = m_station.clock().now();
    const DateTime today = now.date();
    const int courts = std::min(m_station.parameters.NoOfCourts, int(m_station.courts.size()));

    // The member's bookings from today's slots on, up to the days the terminal looks ahead: the
    // rows from today on alone, read fresh. A club with no slots today lists none.
    f.FutureBookings.clear();
    if (m_data.BookFileTable().isActive()) {
        const std::vector<BookFileRow> slots = BookFileRow::ReadFrom(m_data.ADOConnection(), today);
        if (!slots.empty() && slots.front().Date.dayNumber() == today.dayNumber()) {
            for (const BookFileRow &slot : slots) {
                // The break ends the walk at the first row past the look-ahead. With DaysAhead 7
                // on day N, days N to N+7 are listed.
                if (slot.Date.dayNumber() > today.dayNumber() + f.DaysAhead)
                    break;
                for (int c = 1; c <= courts; ++c) {
                    const DateTime start = slot.StartOn(c, m_station.parameters.MultiSOT);
                    // Slots whose start has already passed are skipped, as are slots of other
                    // players.
                    if (DateTime::msBetween(now, start) < 0 || slot.PlayerNo[c] != f.MemberNo || f.MemberNo <= 0)
                        continue;
                    const int word = slot.AutoCode[c];
                    QString flags;
                    if (HasAutoCodeBit(word, TAutoCodeBit::AutoLightsWanted))
                        flags += QStringLiteral("[Auto lights]");
                    if (HasAutoCodeBit(word, TAutoCodeBit::ConfirmedAtTerminal))
                        flags += QStringLiteral("[Confirmed]");
                    // Both marks may appear together, as "[Auto lights][Confirmed]".
                    f.FutureBookings.push_back(TFutureStatus{c, start, periodDescription(slot.BookCode[c]), flags});
                }
            }
        }
    }

    // The future list takes the place of the rich-text panel.
    m_logon.setVisible(LogonItem::RichEdit, false);
    m_logon.setVisible(LogonItem::FutureStatusListBox, true);
    // Without a view the flags are still filled, and only the display is skipped.
    if (LogonView *view = m_logon.view())
        view->setLines(LogonItem::FutureStatusListBox, FutureLines());
}

QStringList MemberStatus::FutureLines() const
{
    const TLogonFlags &f = m_logon.LogonFlags();
    QStringList lines{QStringLiteral("  List of bookings for next ") + QString::number(f.DaysAhead)
                          + QStringLiteral(" days"),
                      RuleLine()};
    if (f.FutureBookings.empty())
        lines << QStringLiteral("  No bookings found");
    for (const TFutureStatus &b : f.FutureBookings)
        lines << QStringLiteral("  ") + ShortDateTimeToStr(b.Start) + QStringLiteral("  ")
                     + DayNames(b.Start.dayOfWeek()).left(3) + QStringLiteral("   ") + courtDescription(b.Court)
                     + QStringLiteral("  [") + b.PeriodDescription + QLatin1Char(']') + b.Flags;
    return lines;
}

QStringList MemberStatus::StatusLines() const
{
    const TLogonFlags &f = m_logon.LogonFlags();
    QStringList lines{QStringLiteral("  Current status of member on courts"), RuleLine()};
    if (f.MemberSessions.empty())
        lines << QStringLiteral("  None");
    // MemberSessions was filled latest first, so walking it in reverse lists the earliest first.
    for (auto it = f.MemberSessions.rbegin(); it != f.MemberSessions.rend(); ++it)
        lines << QStringLiteral("  ") + it->Status + QStringLiteral(" - ") + courtDescription(it->Court)
                     + QStringLiteral(": ") + hhmm(it->Date) + QStringLiteral(" to ")
                     + hhmm(it->Date.addMinutes(it->Minutes));
    return lines;
}
