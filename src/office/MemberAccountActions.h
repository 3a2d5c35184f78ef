#pragma once

#include "platform/DateTime.h"
#include "platform/Hook.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

class AccountPayments;
class Logbook;
class ProgressDisplay;
class SData;
class SessionCharging;
class Station;

// What the member form does with a member's money and bookings, apart from its windows: the
// payments into the lights and subscription accounts with their questions and receipts, the
// receipts printed again from the ledgers, the reversal of lights-account rows and the
// cancellation of the member's bookings over a range of days.
//
// Money goes through the same routines as everywhere else (PostCharges, PostSubsPayment, the
// reversal), each one write with its ledger and audit rows; a receipt carries the number and date
// of the ledger row the payment wrote. A payment goes to the member row at hand by its "Id"; rows
// are read through queries of their own: no cursor a person looks at is moved.
//
// The clerk is told what the database holds: a payment or reversal whose commit got no answer is
// found out before anything is said (CommitOutcome), and one whose outcome cannot be found out
// is told as not known, never as not written.
class MemberAccountActions {
public:
    static const QString kLightsPaymentQuestion;  // %1: the amount
    static const QString kSubsPaymentQuestion;    // %1: the amount
    static const QString kReceiptQuestion;
    static const QString kAmountRefused;  // %1: the text typed
    static const QString kPaymentFailed;  // %1: the reason
    // The payment's commit was cut and whether the server kept it cannot be found out; %1: why.
    static const QString kPaymentNotKnown;
    static const QString kDisplayLags;    // %1: why the saved payment is not shown yet
    static const QString kReceiptFailed;  // %1: the reason
    static const QString kLightsOperator, kLightsRemote, kLightsInternet, kSubsOperator;
    static const QString kAlreadyReversed;
    static const QString kNothingToReverse;  // a row of 0.00
    static const QString kReverseQuestion;
    static const QString kReverseLevel;
    static const QString kReverseFailed;    // %1: the reason
    static const QString kReverseNotKnown;  // %1: why (as kPaymentNotKnown)
    static const QString kStartAfterEnd, kStartBeforeToday, kCancelQuestion, kNoSlotsOnStart, kNoneCancelled,
        kSomeCancelled, kCheckingFirst, kCancelFailed;

    struct Hooks {
        // Prints a receipt; returns an empty text, or what went wrong.
        Hook<QString(int memberNo, const QString &what, const QString &operatorName, double amount,
                     const QString &receiptId, DateTime receiptDate)>
            PrintReceipt{"PrintReceipt"};
        // Locks (true) and unlocks the menus around the booking cancellation.
        Hook<void(bool lock)> LockUserInterface{"LockUserInterface"};
        // Lets pending window messages run between the slots of the cancellation.
        Hook<void()> ProcessEvents{"ProcessEvents"};
        // Stamps a table for the other stations.
        Hook<void(int tableId)> SetModifiedDate{"SetModifiedDate"};
        // The progress window of the cancellation, and of the wait for the outcome of a payment
        // whose commit was cut (not owned); null: none.
        Hook<ProgressDisplay *> Progress{"Progress"};
        auto all()
        {
            return listHooks(*this, PrintReceipt, LockUserInterface, ProcessEvents, SetModifiedDate, Progress);
        }
    };

    MemberAccountActions(Station &station, SData &data, Logbook &logbook, SessionCharging &charging,
                         AccountPayments &payments);

    Hooks &hooks() { return m_hooks; }

    // An amount typed: empty or zero gives 0 silently; a negative or unreadable amount is refused
    // with a message (nullopt); otherwise the amount rounded to whole cents.
    std::optional<double> ReadAmount(const QString &text);

    // Pays `amountText` into the lights account of the register's current row (number
    // `memberNo`), or into the subscription account of the member row with this "Id", after the
    // question, and offers the receipt when the club prints receipts. True when the payment was
    // written.
    bool LightsPayment(int memberNo, const QString &amountText);
    bool SubsPayment(qint64 memberId, const QString &amountText);

    // The receipt of a ledger row again (a right click on the member's ledgers): lights rows of
    // the pay types 5, 7 and 13, subscription rows of type 120; other rows: nothing.
    void LightsReceipt(qint64 rowId);
    void SubsReceipt(qint64 rowId);

    // Reverses the selected lights rows (by Id) after `question`; only at levels 0 and 1. A row
    // reversed before and a row of 0.00 are not offered: the person is told why, and without a
    // row left to reverse nothing is asked. Reversals and balance markers are passed over. With
    // no row selected nothing is reversed; the grid's current row (`currentId`) is told when it
    // was reversed before. Returns the rows reversed, or kDeclined when the person answered No
    // (nothing changed: the grid keeps the rows selected).
    static constexpr int kDeclined = -1;
    int ReverseRows(const std::vector<qint64> &ids, qint64 currentId, const QString &question = kReverseQuestion);

    // Cancels the member's bookings from `start` to `end` (whole days) after the checks and the
    // question; returns the number of court slots cleared (-1: refused or not confirmed).
    int CancelBookings(int memberNo, const QString &memberName, DateTime start, DateTime end);

private:
    QString printReceipt(int memberNo, const QString &what, const QString &operatorName, double amount,
                         const QString &receiptId, DateTime date);
    void offerReceipt(int memberNo, const QString &what, const QString &operatorName, double amount,
                      const QString &receiptId, DateTime date);

    Station &m_station;
    SData &m_data;
    Logbook &m_logbook;
    SessionCharging &m_charging;
    AccountPayments &m_payments;
    Hooks m_hooks;
};
