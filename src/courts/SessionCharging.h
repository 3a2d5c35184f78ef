#pragma once

#include "platform/DateTime.h"
#include "platform/Hook.h"

#include <QString>
#include <array>
#include <functional>
#include <utility>
#include <vector>

struct ClubMember;
class Logbook;
class SData;
class Station;

// The price of court time and the lights account it is paid from. CalculateCosts prices a
// session and divides it between the member, the unfilled opponent places and the opponents who
// share; PostCharges is the only routine that changes a member's lights balance ("S_Credit") and
// it appends the matching LightsAccount row; CheckForDownTime measures how much of a period the
// master was not running, so that down time is not charged.
//
// Balance and ledger row are written in one short write: the balance by one guarded update that
// starts from the value just read under the write lock, the ledger row with the balance after it.
// Either both are there or neither is. Called inside a running write (the end of a session) the
// charge becomes part of it and goes or stays with it.
//
// Member rows are read and written without moving the data module's register cursor and without
// its entry checks (which are for people typing): a charge never fails because a member's row
// would not pass the member form's checks.
class SessionCharging {
public:
    static constexpr int kPartCount = 5;
    // The five parts of a session's price: the member's share, the unfilled opponent places at
    // the visitor rate, the shares of opponents 1 to 3. Each rounded to 2 decimals.
    using TCosts = std::array<double, kPartCount>;

    // Pay types of the session charges (LightsAccount "Type").
    static constexpr int kMemberShare = 1;
    static constexpr int kVisitorPlaces = 2;
    static constexpr int kOpponentShare = 3;

    static constexpr int kClublistStampId = 18;
    static constexpr int kLightsAccountStampId = 24;

    struct Hooks {
        // The terminal's error panel (text, seconds); the office's charging has none.
        Hook<void(const QString &text, int seconds)> ShowErrorPanel{"ShowErrorPanel", HookUse::Optional};
        // The change stamp of a table (TableStamps::SetModifiedDate), so the other stations read
        // the register and the ledger again.
        Hook<void(int tableId)> SetModifiedDate{"SetModifiedDate"};
        auto all() { return listHooks(*this, ShowErrorPanel, SetModifiedDate); }
    };

    SessionCharging(Station &station, SData &data, Logbook &logbook);

    Hooks &hooks() { return m_hooks; }

    // Prices `Minutes` on `Court` at tariff period `Period` (a period of 0 or less at period 1; an
    // undefined period is refused: throws UndefinedTariffPeriod, and nothing is priced). Opponent
    // numbers 0 mean no opponent; an opponent without a CLUBLIST row counts as an unfilled place.
    // An opponent shares when his share, as it would be charged, fits his balance less his minimum
    // credit; with `ShowMessages` (the terminal) one who cannot is named on the error panel and in
    // the member event log. `ShareCosts` is the terminal's sharing choice: given, it is switched
    // off when no opponent can share; the session check passes none. An unknown member gives all
    // parts 0. The terminal's quote and the session's charge both
    // come from here: computed in doubles from the tariffs' decimal values, each part rounded to
    // the cent with halves away from zero. Discounts count within 0..100 %, negative tariffs as
    // 0: no part is ever below 0. A court above the number of courts is priced from its COURTS
    // row (none: nothing to pay).
    TCosts CalculateCosts(int MemberNo, int Court, double Minutes, int Period, int Visitor1, bool Split,
                          bool ShowMessages, int Visitor2, int Visitor3, bool *ShareCosts = nullptr);

    // Adds `Amount` (rounded to 2 decimals; negative for a charge) to the member's lights balance
    // and appends the LightsAccount row with the new balance, pay type, court, period, `User`
    // ("Unknown" when empty) and `When`. For the session charges (pay types 1 to 3) the member's
    // "AcceptDate" becomes today. `Locate`: find the member by number; false: the member is the
    // current row of ClublistTable. A zero amount is posted like any other. Returns false, having
    // written nothing, when the member has no row. Throws DatabaseError when the write fails;
    // nothing of it is then kept. `postedRowId`, when given, receives the new LightsAccount Id.
    bool PostCharges(int MemberNo, int Court, double Amount, int PayType, int Period, const QString &User, bool Locate,
                     DateTime When, qint64 *postedRowId = nullptr);
    // The same charge to a member the caller has just read inside its own running write, which
    // keeps or drops the charge with the rest of it (no write of its own). Throws DatabaseError
    // when no write is running or the write fails.
    void PostChargeTo(const ClubMember &member, int Court, double Amount, int PayType, int Period, const QString &User,
                      DateTime When);

    // The minutes of down time within [Start, Finish]; 0 when less than one minute.
    float CheckForDownTime(DateTime Start, DateTime Finish);

    // The down time recorded within a span, for a routine that measures many periods of a span
    // that is past (no down time is added to it meanwhile).
    struct DownTimes {
        std::vector<std::pair<double, double>> periods;  // start and end, as stored
        // As CheckForDownTime, for a period within the span that was read.
        float minutesWithin(DateTime Start, DateTime Finish) const;
    };
    DownTimes ReadDownTimes(DateTime From, DateTime To);

    // Shows the register and the ledgers as they now stand (after a write that charged has been
    // committed). Components being edited are left alone. Never throws: the write stands, and a
    // view that cannot be read now is left to the next change check (RefreshAfterCommit).
    // Returns why the display lags behind; empty when it does not.
    QString RefreshMemberViews();
    // Why the display lagged behind after the last PostCharges that brought the views up to
    // date itself (empty when it did not lag, or left them to its caller's write).
    const QString &lastDisplayLag() const { return m_lastDisplayLag; }

private:
    QString m_lastDisplayLag;

    struct Tariff {
        double rate = 0;     // per minute
        double visitor = 0;  // per minute and unfilled opponent place
        int places = 1;      // opponent places of the court
    };
    Tariff tariffOf(int Court, int Period) const;
    // The guarded balance update, the ledger row and their stamps, inside the running write.
    void writeCharge(const ClubMember &member, int Court, double Amount, int PayType, int Period, const QString &User,
                     DateTime When, qint64 *postedRowId);

    Station &m_station;
    SData &m_data;
    Logbook &m_logbook;
    Hooks m_hooks;
};
