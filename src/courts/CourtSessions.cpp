#include "courts/CourtSessions.h"

#include "courts/WriteTransaction.h"
#include "database/Abort.h"
#include "station/ConfigurationRules.h"
#include "database/Dataset.h"
#include "station/Logbook.h"
#include "database/SData.h"
#include "database/Station.h"
#include "platform/BusyIndicator.h"

#include <QSqlQuery>
#include <vector>

namespace {

constexpr int kCategoryLoop = 1;
constexpr int kCategorySessions = 11;
constexpr int kSlotsExamined = 10;
// Bits of a booking slot's AutoCode word.
constexpr int kTakenByTerminalBit = 2;
constexpr int kConfirmedAtTerminalBit = 8;
// Slot times are whole minutes; a hair of tolerance keeps a start computed another way on its slot.
constexpr double kTimeTolerance = 1e-8;

// Sets bit n (from 1) of a flag word; the word keeps its low byte.
int setBit(int value, int bit)
{
    return (value | (1 << (bit - 1))) & 0xFF;
}

QString n(int value)
{
    return QString::number(value);
}

bool browsing(const Dataset &ds)
{
    return ds.isActive() && ds.state() == Dataset::State::Browse;
}

} // namespace

CourtSessions::CourtSessions(Station &station, SData &data, Logbook &logbook)
    : m_station(station), m_data(data), m_logbook(logbook)
{
}

void CourtSessions::ResyncAfterRollback(std::initializer_list<Dataset *> touched)
{
    for (Dataset *ds : touched) {
        if (ds->isActive() && ds->state() != Dataset::State::Browse) {
            try {
                ds->cancel();
            } catch (...) {
            }
        }
    }
    for (TCourts &court : m_station.courts)
        court.UsageBookmark.reset();
    for (Dataset *ds : {&m_data.UsageTable(), &m_data.BookFileTable()}) {
        if (browsing(*ds)) {
            try {
                ds->refreshTable();
            } catch (...) {
            }
        }
    }
    Dataset &query = m_data.UsageQuery();
    if (browsing(query)) {
        try {
            query.requery();
        } catch (...) {
        }
    }
}

bool CourtSessions::AddLogRecord(TLogRecord Rec, const TConfirmedSlot *confirming)
{
    if (Rec.Period <= 0) {
        m_station.AddLogbookEntry(QStringLiteral("Undefined period [") + n(Rec.Period) + QStringLiteral("] for court No ")
                                      + n(Rec.Court) + QStringLiteral(" starting at ") + DateTimeText(Rec.Date),
                                  kCategoryLoop);
        Rec.Period = 1;
    }
    const QString name = Rec.Name.isEmpty() ? QStringLiteral("Unknown") : Rec.Name;

    Dataset &usage = m_data.UsageTable();
    try {
        WriteTransaction write(m_data.ADOConnection());
        try {
            usage.append();
            usage.fieldByName(QStringLiteral("Court")).setAsInt(Rec.Court);
            usage.fieldByName(QStringLiteral("Date")).setAsDateTime(Rec.Date);
            usage.fieldByName(QStringLiteral("End Date")).setAsDateTime(Rec.EndDate);
            usage.fieldByName(QStringLiteral("Minutes")).setAsDouble(double(Rec.Minutes));
            usage.fieldByName(QStringLiteral("Mem_No")).setAsInt(Rec.MemNo);
            usage.fieldByName(QStringLiteral("Name")).setAsString(name, TextFit::Cut);
            usage.fieldByName(QStringLiteral("Period")).setAsInt(Rec.Period);
            usage.fieldByName(QStringLiteral("Split")).setAsBool(Rec.Split);
            usage.fieldByName(QStringLiteral("Visitor")).setAsInt(Rec.Visitor1);
            usage.fieldByName(QStringLiteral("Visitor2")).setAsInt(Rec.Visitor2);
            usage.fieldByName(QStringLiteral("Visitor3")).setAsInt(Rec.Visitor3);
            usage.fieldByName(QStringLiteral("Auto")).setAsBool(Rec.Auto);
            usage.fieldByName(QStringLiteral("Active")).setAsInt(Rec.Active);
            usage.post();
        } catch (const Abort &) {
            // The table's post-error rule has dropped the row.
            if (usage.state() != Dataset::State::Browse)
                usage.cancel();
            write.rollback();
            return false;
        } catch (...) {
            if (usage.isActive() && usage.state() != Dataset::State::Browse)
                usage.cancel();
            throw;
        }

        m_logbook.MemberEventLog(Rec.MemNo, name,
                                 QStringLiteral("Add session: Court ") + n(Rec.Court) + u' ' + DateTimeText(Rec.Date)
                                     + QStringLiteral(" -> ") + DateTimeText(Rec.EndDate) + u' '
                                     + SessionStatusTag(Rec.Active),
                                 0);

        if (confirming) {
            Dataset &slots = m_data.BookFileTable();
            if (slots.isActive() && slots.gotoBookmark({confirming->BookFileRow, true})) {
                Field &code = slots.fieldByName(QStringLiteral("AutoCode") + n(confirming->Court));
                slots.edit();
                code.setAsInt(setBit(code.asInt(), kConfirmedAtTerminalBit));
                slots.post();
            }
        }
        write.commit();
    } catch (...) {
        if (confirming)
            ResyncAfterRollback({&usage, &m_data.BookFileTable()});
        else
            ResyncAfterRollback({&usage});
        throw;
    }
    return true;
}

void CourtSessions::markSlot(int court, const TSessionRequest &request)
{
    Dataset &slots = m_data.BookFileTable();
    const QString c = n(court);
    slots.edit();
    slots.fieldByName(QStringLiteral("PlayName_") + c).setAsString(request.MemberName, TextFit::Cut);
    slots.fieldByName(QStringLiteral("PlayerNo_") + c).setAsInt(request.MemberNo);
    Field &code = slots.fieldByName(QStringLiteral("AutoCode") + c);
    code.setAsInt(setBit(code.asInt(), kTakenByTerminalBit));
    slots.post();
}

bool CourtSessions::markSlots(int court, DateTime startTime, TSessionRequest &request, int *period)
{
    Dataset &slots = m_data.BookFileTable();
    if (!slots.isActive())
        return false;
    const TCourts &record = m_station.courts[std::size_t(court - 1)];
    const QString c = n(court);
    const QString startColumn = m_station.parameters.MultiSOT ? QStringLiteral("StartTime") + c
                                                              : QStringLiteral("StartTime1");
    const double slotLength = record.DefaultDuration * DateTime::kMinute;
    const DateTime key = startTime.addMinutes(-3.0 * record.DefaultDuration);

    // The slot whose time covers the start, among the rows from just before the key on.
    if (!slots.seek({key.days()}, Dataset::SeekMode::LastBefore))
        return false;
    bool found = false;
    for (int i = 0; i < kSlotsExamined; ++i) {
        const double s = slots.fieldByName(startColumn).asDouble();
        if (s <= startTime.days() + kTimeTolerance && startTime.days() < s + slotLength - kTimeTolerance) {
            found = true;
            break;
        }
        slots.next();
        if (slots.eof())
            break;
    }
    if (!found)
        return false;
    if (slots.fieldByName(QStringLiteral("Date")).asDateTime().dayNumber() != m_station.clock().now().dayNumber())
        return false;

    if (slots.fieldByName(QStringLiteral("PlayerNo_") + c).asInt() == 0) {
        markSlot(court, request);
        *period = slots.fieldByName(QStringLiteral("BookCode") + c).asInt();
    }

    // The next slot, when the session runs more than the dead time into it.
    slots.next();
    if (!slots.eof() && slots.fieldByName(QStringLiteral("PlayerNo_") + c).asInt() == 0) {
        const DateTime end = request.StartTime.addMinutes(double(request.Duration));
        const DateTime next = slots.fieldByName(startColumn).asDateTime();
        if (end.days() > next.addMinutes(m_station.parameters.DeadTime).days() + kTimeTolerance)
            markSlot(court, request);
    }
    return true;
}

bool CourtSessions::AddSession(int Court, DateTime StartTime, float Duration, TSessionRequest &request)
{
    if (Court < 1 || Court > int(m_station.courts.size()))
        throw DatabaseError(QStringLiteral("Court %1 is not configured").arg(Court));

    bool written = false;
    try {
        WriteTransaction write(m_data.ADOConnection());
        if (request.BookingIndex < 0) {
            int period = 1;
            markSlots(Court, StartTime, request, &period);
            request.Period = period;
        }
        // A slot without a tariff period (restricted, or no slot on this court) gives period 1.
        if (request.Period <= 0)
            request.Period = 1;

        TLogRecord rec;
        rec.Court = Court;
        rec.Date = StartTime;
        rec.Minutes = Duration;
        rec.EndDate = StartTime.addMinutes(double(Duration));
        rec.Active = int(request.BookingIndex >= 0 ? TSessionStatus::ConfirmedBooking : TSessionStatus::Pending);
        rec.MemNo = request.MemberNo;
        rec.Name = request.MemberName;
        rec.Visitor1 = request.Opponents[0];
        rec.Visitor2 = request.Opponents[1];
        rec.Visitor3 = request.Opponents[2];
        rec.Split = request.ShareCosts;
        rec.Auto = false;
        rec.Period = request.Period;
        const TConfirmedSlot *confirming =
            request.BookingIndex >= 0 && request.Booking ? &*request.Booking : nullptr;
        written = AddLogRecord(rec, confirming);
        if (written)
            write.commit();
        else
            write.rollback();  // the slot marks go with the row that was not written
    } catch (...) {
        ResyncAfterRollback({&m_data.UsageTable(), &m_data.BookFileTable()});
        throw;
    }
    if (!written)
        ResyncAfterRollback({&m_data.UsageTable(), &m_data.BookFileTable()});

    if (m_hooks.LogonReset)
        m_hooks.LogonReset(false);
    return written;
}

void CourtSessions::CheckExpiredUsage()
{
    m_station.AddLogbookEntry(QStringLiteral("Check for expired sessions"), kCategorySessions);
    if (m_hooks.BusyPanel)
        m_hooks.BusyPanel->show(QStringLiteral("Busy checking for expired sessions ....."));
    if (m_station.waitMilliSec)
        m_station.waitMilliSec(0);

    struct HidePanel {
        BusyIndicator *panel;
        ~HidePanel()
        {
            if (panel)
                panel->hide();
        }
    } hide{m_hooks.BusyPanel};

    Dataset &usage = m_data.UsageTable();
    if (!usage.isActive())
        return;
    const int today = m_station.clock().now().dayNumber();
    // Pending, automatic and confirmed sessions that never started. A running session (1) is
    // not cancelled here: the session check ends it and charges it. The rows of a state, in "Id"
    // order, are read through the index of the state (few rows of a long history); the first
    // that is not before today ends the search for that state, and each before it is changed
    // through the table.
    for (TSessionStatus status : {TSessionStatus::Pending, TSessionStatus::Automatic, TSessionStatus::ConfirmedBooking}) {
        std::vector<qint64> expired;
        {
            QSqlQuery q(m_data.ADOConnection());
            q.setForwardOnly(true);
            // The state is written into the statement (one of three of the program's own): a
            // server's plan for a bound state would be made for the common ones and read the
            // whole history.
            WriteTransaction::exec(q, QStringLiteral("SELECT \"Id\", \"Date\" FROM \"CourtUsage\" WHERE \"Active\" = %1 "
                                                     "ORDER BY \"Id\"")
                                          .arg(int(status)));
            while (q.next() && q.value(1).toDouble() < double(today))
                expired.push_back(q.value(0).toLongLong());
            q.finish();
        }
        for (const qint64 id : expired) {
            // Another station may have started or cancelled it meanwhile.
            if (!usage.locate(QStringLiteral("Id"), id)
                || usage.fieldByName(QStringLiteral("Active")).asInt() != int(status))
                continue;
            m_station.AddLogbookEntry(QStringLiteral("Cancel Expired Session: [")
                                          + ConfigurationRules::SessionStatusText(int(status))
                                          + QStringLiteral("] Start Date: ")
                                          + usage.fieldByName(QStringLiteral("Date")).asString()
                                          + QStringLiteral(" Court: ")
                                          + usage.fieldByName(QStringLiteral("Court")).asString(),
                                      kCategorySessions);
            usage.edit();
            usage.fieldByName(QStringLiteral("Active")).setAsInt(int(TSessionStatus::Cancelled));
            usage.post();
        }
    }
}

void CourtSessions::DBGrid14DblClick()
{
    Dataset &usage = m_data.UsageTable();
    if (!usage.isActive() || usage.isEmpty())
        return;
    const int active = usage.fieldByName(QStringLiteral("Active")).asInt();
    QString question;
    switch (active) {
    case 0: question = QStringLiteral("cancel this pending session?"); break;
    case 1: question = QStringLiteral("terminate this session?"); break;
    case 3: question = QStringLiteral("cancel this automatic lights session?"); break;
    case 4: question = QStringLiteral("cancel this confirmed booking?"); break;
    default: return;
    }
    if (!m_station.dialogs().confirm(QStringLiteral("Are you sure you wish to ") + question))
        return;

    usage.edit();
    usage.fieldByName(QStringLiteral("End Date")).setAsDateTime(m_station.clock().now());
    // A running session keeps its status: the session check ends and charges it with the new end.
    if (active != int(TSessionStatus::Active))
        usage.fieldByName(QStringLiteral("Active")).setAsInt(int(TSessionStatus::Cancelled));
    usage.post();

    const int court = usage.fieldByName(QStringLiteral("Court")).asInt();
    const int period = usage.fieldByName(QStringLiteral("Period")).asInt();
    const QString courtText = court >= 1 && court <= int(m_station.courts.size())
        ? m_station.courts[std::size_t(court - 1)].CourtDesc
        : QString();
    const QString periodText = period >= 1 && period <= int(m_station.periods.size())
        ? m_station.periods[std::size_t(period - 1)].Descript
        : QString();
    m_logbook.MemberEventLog(usage.fieldByName(QStringLiteral("Mem_No")).asInt(),
                             usage.fieldByName(QStringLiteral("Name")).asString(),
                             QStringLiteral("Session manually cancelled: Court ") + courtText + QStringLiteral(" Period ")
                                 + periodText + QStringLiteral(" Time ")
                                 + usage.fieldByName(QStringLiteral("Date")).asString(),
                             0);
}
