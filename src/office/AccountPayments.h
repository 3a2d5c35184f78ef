#pragma once

#include "platform/DateTime.h"
#include "platform/Hook.h"

#include <QString>
#include <optional>
#include <vector>

class Logbook;
class SData;
class SessionCharging;
class Station;
class SubsAudit;
struct OfficeState;

// The pay type of a ledger row (LightsAccount "Type", SubsAccount "Type", PayType "Code"). Codes
// without a fixed text take theirs from the club's PayType rows.
enum TPayTypeCode : int {
    ptSessionCharge = 1,
    ptVisitorPlaces = 2,
    ptOpponentShare = 3,
    ptMonitorPenalty = 4,
    ptTerminalPayment = 5,
    ptMinimumLightCharge = 6,
    ptOfficeLightsPayment = 7,
    ptUnusedBookingPenalty = 8,
    ptBookingFee = 9,
    ptCancellationFee = 10,
    ptInternetBookingFee = 11,
    ptInternetCancellationFee = 12,
    ptInternetLightsPayment = 13,
    ptReversalOffset = 20,  // a reversal carries the reversed row's code + 20 (21 to 33)
    ptMonthlyBalance = 40,
    ptWeeklyBalance = 41,
    ptDailyBalance = 42,
    ptManualBalance = 43,
    ptLastYearBalance = 100,
    ptFirstLevyCredit = 101,  // 101 to 106
    ptFirstLevyDebit = 107,   // 107 to 112
    ptFurtherDebit = 113,
    ptYearEnd = 115,
    ptFurtherCredit = 118,
    ptSubsPayment = 120,
    ptInternetSubsPayment = 121,
};

// The money routines of the office on the two ledgers: the reversal of lights-account rows and
// the subscription payment with its allocation over the member's debts.
//
// Both work on members and ledger rows given by "Id" (or, where only a number is known, by
// number), through queries of their own; they never move the register's cursor nor post an edit
// pending on it. Each is one write transaction with all its ledger and audit rows.
class AccountPayments {
public:
    // A ledger row written: its "Id" and "Date" (for the receipt "L"/"S" + Id).
    struct LedgerRow {
        qint64 Id = 0;
        DateTime Date;
        int MemNo = 0;  // the member's number as the row carries it
        // Why the register and ledger could not be read again after the write (it stands all
        // the same); empty when they were.
        QString DisplayLag;
    };
    // The outcome of a reversal.
    struct ReversalResult {
        int Reversed = 0;       // reversal rows posted
        int Skipped = 0;        // rows gone, of "Type" 20 or more, of 0.00, or already reversed
        int MemberMissing = 0;  // flagged, but the member has no row: no reversal posted
        bool Refused = false;   // the operator's level is not 0 or 1: nothing done
    };

    AccountPayments(Station &station, SData &data, OfficeState &state, SubsAudit &audit, Logbook &logbook,
                    SessionCharging &charging);

    // Books a subscription payment for the member row with this "Id" (the row at hand: two old
    // members may share a number): the "PAYMENT" ledger row, then the money to last year's
    // balance ("PayOut"), to levies 1 to 6 in order, the rest as negative "Interest"; each changed
    // field with its audit row; the balance recalculated from the fields as stored under the write
    // lock. Returns the "PAYMENT" row, or nothing (having written nothing) when the member has no
    // row. Throws std::invalid_argument for an amount of 0 or below (after rounding to cents) and
    // DatabaseError when the write fails (nothing of it is then kept); never once it is committed.
    std::optional<LedgerRow> PostSubsPayment(qint64 memberId, int payType, const QString &user, double amount);
    // The same for the first member row with this number, for a payment that names its member by
    // number only (the internet log).
    std::optional<LedgerRow> PostSubsPaymentByNumber(int memberNo, int payType, const QString &user, double amount);

    // Reverses the LightsAccount rows with these "Id"s, in the given order: each row of "Type"
    // below 20 that is not yet reversed and moves money (not 0.00) is flagged "Reversed" and gets its reversal (amount
    // negated, "Type" + 20) through PostCharges with `user`, all in one write; the member event log
    // then says "Reversal: <type text> dated <date>" for each. The flag is read again inside the
    // write, so a row is never reversed twice. Refused for an operator of
    // a level other than 0 or 1. Throws DatabaseError when the write fails.
    ReversalResult ReverseLightsRows(const std::vector<qint64> &ids, const QString &user);

    // The text of a pay type code from the club's PayType rows (empty when it has none).
    QString PayTypeText(int code) const;

    struct Hooks {
        // Stamps a table for the other stations (TableStamps::SetModifiedDate).
        Hook<void(int tableId)> SetModifiedDate{"SetModifiedDate"};
        auto all() { return listHooks(*this, SetModifiedDate); }
    };
    Hooks &hooks() { return m_hooks; }

private:
    std::optional<LedgerRow> postSubsPayment(bool byId, qint64 key, int payType, const QString &user, double amount);

    Hooks m_hooks;
    Station &m_station;
    SData &m_data;
    OfficeState &m_state;
    SubsAudit &m_audit;
    Logbook &m_logbook;
    SessionCharging &m_charging;
};
