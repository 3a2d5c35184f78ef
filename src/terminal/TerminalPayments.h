#pragma once

#include "platform/DateTime.h"
#include "platform/Hook.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

class LogonController;
class MemberOptions;
class SData;
class SessionCharging;
class Station;

// The three money and security entries of the member option menu: a member flagged "Operator"
// captures a payment into his lights account, a member flagged "Monitor" ends a running session,
// blocks its player and charges him the penalty, and a member changes his own PIN.
//
// Each change is one write: the payment with its ledger row, the penalty's session end, block and
// charge, the new PIN with the check that no member holds it. What the member is told comes after
// the write succeeded; a refused write says so.
class TerminalPayments {
public:
    // One entry of the penalty list: the running session it names.
    struct PenaltyTarget {
        int Court = 0;
        qint64 UsageId = 0;  // the session's CourtUsage "Id"
        int MemberNo = 0;    // its player
    };

    struct Hooks {
        // Prints a payment receipt for a member; returns an empty text when it printed, else what
        // went wrong. Empty: no receipt can be printed.
        Hook<QString(int memberNo, const QString &what, const QString &operatorName, double amount,
                     const QString &receiptId, DateTime receiptDate)>
            PrintReceipt{"PrintReceipt"};
        auto all() { return listHooks(*this, PrintReceipt); }
    };

    static const QString kPinExists;    // "Entered PIN code already exists - try another PIN code"
    static const QString kPinChanged;   // "Your PIN code has been changed - please do not forget this code!"
    static const QString kPinMismatch;  // "The entered PIN codes do not match"
    static const QString kPinPrompt;    // "Enter NEW PIN Code:"
    static const QString kPinConfirm;   // "Re-enter to confirm PIN:"
    static constexpr int kMonitorPenalty = 4;
    static constexpr int kTerminalPayment = 5;
    static constexpr int kLargestPayment = 999999;

    TerminalPayments(LogonController &logon, MemberOptions &options, Station &station, SData &data,
                     SessionCharging &charging);

    // Installs the three routines into the log-on's and the option menu's hooks.
    void attach();
    Hooks &hooks() { return m_hooks; }

    // The running sessions with a player, in court order, read from the database (so a slave
    // lists what the master runs).
    std::vector<PenaltyTarget> PenaltyTargets() const;

    void ValidatePayment();
    void ImposePenalty(int index);
    void BeginNewPINCode();
    void ValidateNewPINCode();

private:
    void message(const QString &text);
    void finishPIN();

    LogonController &m_logon;
    MemberOptions &m_options;
    Station &m_station;
    SData &m_data;
    SessionCharging &m_charging;
    Hooks m_hooks;
    int m_pinStep = 0;
    std::vector<PenaltyTarget> m_penaltyList;  // the entries of the penalty list showing
};
