#pragma once

#include "platform/Hook.h"
#include "terminal/MemberStatus.h"
#include "terminal/Opponents.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class CourtSessions;
class Dataset;
class LogonController;
class SData;
class Station;
class WriteTransaction;

// The member option menu of the court terminal: a small state machine in the log-on window's
// option list. The main menu lists the courts, today's bookings to confirm and the general
// options; a court leads to the menu of the member's session on it or to the entry of a new
// session; the other entries open the booking and account windows, the future bookings, the
// opponent log-on, payments, penalties and the PIN change. attach() plugs it into the log-on.
//
// Moving a session never puts it onto a court where another session is running, and a move or a
// cancel carries the booking slots the session holds with it: a walk-in's slot marks are freed or
// moved, a confirmed booking moves with its slot, and a booking confirmed at the terminal is
// cancelled under the booking window's rules (time limit and fee). Only a session that has not
// started is cancelled, retimed or moved as pending, and only a running one is moved, ended or
// extended as running: each write checks the row's status as the database holds it.
class MemberOptions {
public:
    // Option modes besides the main menu (0).
    static constexpr int kActiveSession = 1;
    static constexpr int kPendingSession = 2;
    static constexpr int kSwapActive = 3;
    static constexpr int kSharing = 4;
    static constexpr int kPenalty = 5;
    static constexpr int kJoin = 6;
    static constexpr int kChangeTime = 90;
    static constexpr int kSwapPending = 91;

    static const QString kBackToMainMenu;  // "Back to main menu"
    static const QString kNotAvailable;    // "Option NOT Available"
    static const QString kCourtBusy;       // a swap onto a court with a running session
    static const QString kSlotTaken;       // a confirmed booking whose slot on the new court is taken

    // What the menu opens in other windows. Each may be left empty.
    struct Hooks {
        // The booking window (its date list already filled): oneDay hides the date panel and gives
        // the slot grid the focus, otherwise the date list gets it.
        Hook<void(bool oneDay)> ShowCourtBookingForm{"ShowCourtBookingForm"};
        // The account window, its lights-account view already filtered to the member and on its
        // last row.
        Hook<void()> ShowPlayerAccountForm{"ShowPlayerAccountForm"};
        // The penalty on the court of entry `index` of the penalty list.
        Hook<void(int index)> ImposePenalty{"ImposePenalty"};
        // The courts of the penalty list, in order, as the penalty routine will know its entries.
        // Empty: the courts whose running session has a player.
        Hook<std::vector<int>()> PenaltyCourts{"PenaltyCourts"};
        // The new-PIN input's first step (its Tag 0).
        Hook<void()> BeginNewPINCode{"BeginNewPINCode"};
        auto all()
        {
            return listHooks(*this, ShowCourtBookingForm, ShowPlayerAccountForm, ImposePenalty, PenaltyCourts,
                             BeginNewPINCode);
        }
    };

    MemberOptions(LogonController &logon, Station &station, SData &data, CourtSessions &sessions);

    // Installs the menu, the choice and the opponent PIN into the log-on's hooks.
    void attach();

    Hooks &hooks() { return m_hooks; }
    MemberStatus &status() { return m_status; }
    Opponents &opponents() { return m_opponents; }

    // Builds and shows the menu of a mode (0 to 6; the pending-session swap is mode 3's list).
    void SetupMemberOptions(int mode);
    // Serves the selected entry of the option list.
    void ServiceMemberOption();

    // The entries of the menu showing now.
    const QStringList &entries() const { return m_entries; }

private:
    enum class Entry {
        Court,
        Confirm,
        Booking,
        Account,
        Future,
        OpponentLogon,
        Payment,
        Penalty,
        PINChange,
        Terminate
    };

    void serveMainMenu(int index, const QString &text);
    void serveActiveSession(int index);
    void servePendingSession(int index);
    void serveSwap(int court, bool pending);
    // The member's running session (the usage table's current row) moved to the court: its row
    // ends now and a new one runs on with the minutes left; `until` gets its end. The pending or
    // confirmed session moved to the court with the booking slots it holds; `from` and `until`
    // get its time. False when refused (the member has been told and is back in the main menu).
    // Throws when the database refuses the write (nothing of it is kept).
    bool moveRunning(int court, DateTime now, DateTime &until);
    bool moveWaiting(int court, DateTime &from, DateTime &until);
    // Inside the move's write: the row still waits for its start (pending) or still runs, and is
    // edited as stored now; false when refused (the member has been told).
    bool editForMove(WriteTransaction &write, qint64 rowId, bool pending);
    bool refuseMove(const QString &text, Dataset &usage, WriteTransaction &write);
    // The row still waits for its start (pending) or still runs: otherwise the member is told,
    // the main menu comes back and false.
    bool stillStatus(qint64 rowId, bool pending);
    bool statusHolds(qint64 rowId, bool pending);
    void refuseChanged(bool pending);
    // Cancels the pending or confirmed session at the usage table's current row; false when it
    // was refused (the member has been told and is back in the main menu).
    bool cancelPending(Dataset &usage);
    void serveSharing(int index);
    int selectedIndex() const;
    void keepMenu();
    void message(const QString &text, int seconds, bool logEvent);
    QString courtDescription(int court) const;
    bool courtAccess(int court, int seconds);
    // Another session (not `ownRow`) running on the court within [from, to).
    bool courtBusy(int court, qint64 ownRow, DateTime from, DateTime to);

    LogonController &m_logon;
    Station &m_station;
    SData &m_data;
    CourtSessions &m_sessions;
    Hooks m_hooks;
    MemberStatus m_status;
    Opponents m_opponents;
    QStringList m_entries;
    std::vector<Entry> m_kinds;  // main menu: what each entry is
};
