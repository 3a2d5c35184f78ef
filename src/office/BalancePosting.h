#pragma once

#include "courts/SessionCharging.h"
#include "platform/DateTime.h"
#include "platform/Hook.h"

#include <QHash>
#include <QString>
#include <functional>

class Logbook;
class ProgressDisplay;
class SData;
class Station;
class SubsAudit;
struct OfficeState;

// The balance markers: for every member who is not deleted, one zero-amount LightsAccount row that
// carries his lights balance ("Balance") and one SubsAccount row ("POST BALANCE") that carries his
// subscription balance ("NettAmount"). Their pay type says why they were written (40 + mode).
//
// A member's two markers are written in one transaction that reads his balances under the
// database's write lock, so a payment posted meanwhile by another station is never overwritten
// and a marker never shows a balance that was not there. Each member gets at most one pair per
// mode and day: a run that is repeated (after a failure, or a second click) writes only the pairs
// still missing. Members are read through a query of their own; the register's cursor does not
// move. The work is done in short transactions of a few members, and the window is served only
// between them, so nothing else written on this station ever joins one of them.
class BalancePosting {
public:
    // TBalancePostMode
    enum Mode { Monthly = 0, Weekly = 1, Daily = 2, Manual = 3 };
    static constexpr int kFirstPayType = 40;  // + mode
    static const QString kQuestion;           // the menu item's question
    static const QString kPosted;             // %1: the members who got their markers
    static const QString kAllPostedBefore;    // a run of the same day found nothing missing
    static const QString kFieldName;          // "POST BALANCE"
    static constexpr int kMembersPerWrite = 50;

    struct Hooks {
        // Disables (true) and enables (false) the main window's menus around the menu's run
        // (UserLevels::LockUserInterface). Empty: only Station::UserInterfaceLocked follows.
        Hook<void(bool lock)> LockUserInterface{"LockUserInterface"};
        // The change stamp of a table, once after a run that wrote markers.
        Hook<void(int tableId)> SetModifiedDate{"SetModifiedDate"};
        auto all() { return listHooks(*this, LockUserInterface, SetModifiedDate); }
    };

    // `progress` is the progress window (not owned; null: shows nothing).
    BalancePosting(Station &station, SData &data, OfficeState &state, SubsAudit &audit, Logbook &logbook,
                   ProgressDisplay *progress = nullptr);

    Hooks &hooks() { return m_hooks; }
    void setProgress(ProgressDisplay *progress) { m_progress = progress; }

    // Posts the markers of `mode` for every member not deleted; `day` names the run in the
    // logbook. Returns the members who got a marker pair now. Throws DatabaseError when a write
    // fails (the pairs written before it stay; a second run adds the rest).
    int PostBalances(int mode, DateTime day);

    // The Maintenance menu's "Post Balances": on the master, at levels 0 and 1, while Setup
    // "End of Month Day" is above 0 and no other long routine holds the menus, asks and posts the
    // manual markers (for yesterday) with the menus locked, then says how many members got them.
    // A failure is shown and logged.
    void PostBalances1Click();

    // Setup "End of Month Day" as it stands in the database (0 when Setup cannot be read).
    static int EndOfMonthDay(SData &data);

private:
    struct Member;
    int postBatch(const std::vector<Member> &members, int payType, DateTime when, QHash<int, int> &earlier,
                  int *position);
    void processMessages() const;

    Station &m_station;
    SData &m_data;
    OfficeState &m_state;
    SubsAudit &m_audit;
    SessionCharging m_charging;  // without stamps: the run stamps once at its end
    ProgressDisplay *m_progress;
    Hooks m_hooks;
};
