#pragma once

#include "courts/PresentSessions.h"
#include "courts/SessionRecord.h"
#include "platform/DateTime.h"
#include "platform/Hook.h"

#include <cstdint>
#include <QtGlobal>
#include <functional>
#include <map>
#include <optional>

class CourtCaptions;
class CourtSessions;
class DatabaseError;
class QString;
class Dataset;
class Logbook;
class SData;
class SessionCharging;
class Station;
struct TCourts;

// The master's session engine, called by the monitoring loop on every session pass and working at
// most once a second. For every court it finds the session that should be running (one already
// active, else a due pending session, confirmed booking or automatic session, in that order) and
// starts it with the court's lights; shows it on the court's caption; ends it when a confirmed
// booking of the court falls due; splits it where the tariff period of the booking slots changes;
// and ends and charges it at its end time. It clears captions left behind and, once a minute,
// cancels active rows whose end passed long ago.
//
// A court's running session is known by its CourtUsage row's "Id" (TCourts::UsageBookmark); a
// position that is forgotten (every post through UsageTable reads the session query again) is
// found again by locating the court's active row. The running and waiting sessions are read once
// a pass (PresentSessions) and answer the look-ups of a pass that writes nothing; whatever is
// written is written through the session query, on the row as it is then. The session query also holds the rows still
// active from earlier days, so a session running at midnight or through a restart of the master
// keeps its court and its lights, and is ended and charged like any other.
//
// The end of a session, with its charges to every account and their ledger rows, is one write:
// it happens whole or not at all, and a session that could not be ended is found and ended at a
// later pass. A split writes the old row's end, the continuing row and the old row's charges in
// one write as well. A court whose work fails (a write refused, a damaged row) loses nothing and
// stops no other court: its leftover edit is cancelled, the sessions are read again, the failure
// is logged (once a minute) and the court is tried again at the next pass; a session whose end
// has come has its lights switched off all the same. Sessions on a court above the number of
// courts are ended and charged at their planned end by the once-a-minute check.
class SessionCheck {
public:
    static constexpr int kCheckIntervalMs = 1000;
    static constexpr int kExpiredCheckIntervalMs = 60000;
    static constexpr std::int64_t kExpiryMs = 2 * 3600 * 1000;  // a due session not started by then expires
    static constexpr std::int64_t kCaptionTimeoutMs = 60000;
    static constexpr std::int64_t kActiveOverrunMs = 60000;
    static constexpr int kFailureLogIntervalMs = 60000;  // a court's failure is logged once a minute

    struct Hooks {
        // The court lights rules: a court's lights on, a delayed off, or a flash.
        Hook<void(int court, bool state, bool flash)> SwitchLights{"SwitchLights"};
        auto all() { return listHooks(*this, SwitchLights); }
    };

    SessionCheck(Station &station, SData &data, Logbook &logbook, CourtSessions &sessions, SessionCharging &charging,
                 CourtCaptions &captions);

    Hooks &hooks() { return m_hooks; }

    void CheckSessions();

    // Forgets every court's running-session position (the day roll-over).
    void ClearUsageBookmarks();

    // The last run and the last run of the once-a-minute check, on the monotonic clock.
    std::optional<std::int64_t> LastSessionCheck;
    std::optional<std::int64_t> LastExpiredCheck;

private:
    void findSession(int c, TCourts &court, DateTime now);
    void runSession(int c, TCourts &court, DateTime now);
    void endSession(int c, DateTime now);
    void dueBooking(int c, TCourts &court, DateTime now);
    void captionsLeftBehind(DateTime now);
    void cancelExpiredActive(DateTime now);
    void endBeyondCourts(DateTime now);
    void courtFailed(int c, DateTime now, const QString &what, const DatabaseError *error);
    void logFailure(int c, const QString &text);
    void switchLights(int court, bool state, bool flash);
    void showCaption(int c, const TCourts &court, const Dataset &row);
    // A court and state that had no session at the pass's start need no look-up (the pass itself
    // makes no new row of a state it looks for). Unknown (the read failed): every look-up is made.
    bool mayHave(int c, TSessionStatus status) const { return m_present.mayHave(c, status); }
    // Where the court's look-ups read: the pass's copy while the pass wrote nothing on the court,
    // else the session query.
    Dataset &lookUp(int c);

    Station &m_station;
    SData &m_data;
    Logbook &m_logbook;
    CourtSessions &m_sessions;
    SessionCharging &m_charging;
    CourtCaptions &m_captions;
    Hooks m_hooks;
    // Per court: when its last failure was logged (monotonic ms), and the row whose end failed
    // and whose lights were asked off.
    std::map<int, std::int64_t> m_failureLogged;
    std::map<int, qint64> m_endFailed;
    PresentSessions m_present;
};
