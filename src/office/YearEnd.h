#pragma once

#include "office/MemberMoney.h"
#include "office/OfficeRoutine.h"
#include "platform/DateTime.h"

#include <QString>
#include <QStringList>
#include <functional>

class SData;
class Station;
class SubsAudit;
struct OfficeState;
class WriteTransaction;

// The two year-end routines of the Utilities menu: the carry-over of every member's balance into
// last year's balance (the year's levies, payments and interest cleared), and the raising of the
// new year's annual levies from each member's category.
//
// Each member is one write transaction: his ledger rows and his member row are written together
// or not at all. The members are walked on a query of their own; the register's cursor is read
// again at the end. A member that cannot be written stops the routine with a message naming him;
// the members before him keep their new values. The raising of the levies is in order only after
// a carry-over that is newer than the last raising (the same year end); out of order it runs only
// when it would drop no unpaid annual levy, or when the operator, shown the levies it would drop,
// agrees. Deleted members get no new levies.
class YearEnd {
public:
    static const QString kBalanceQuestion;
    static const QString kBalanceConfirm;
    static const QString kBalanceStart;
    static const QString kBalanceEnd;
    static const QString kBalanceComplete;
    static const QString kBalanceBusy;
    static const QString kSubsQuestion;
    static const QString kSubsConfirm;
    static const QString kSubsStart;
    static const QString kSubsEnd;
    static const QString kSubsComplete;
    static const QString kSubsBusy;
    static const QString kSubsBusyMember;  // + "[" number "] " name
    static const QString kSubsNoCategory;  // + "[" number "] " name
    // The raising asked out of order: %1 the levies it would drop, one a line.
    static const QString kSubsOutOfOrder;
    // A member that could not be written: %1 the member, %2 the reason.
    static const QString kStopped;
    static const QString kStoppedLog;
    static const QString kRoutineName;  // "Year End Routine", the routine at work (StationRoutines)
    static const QString kFinishMemberEdit;

    YearEnd(Station &station, SData &data, OfficeState &state, SubsAudit &audit);

    OfficeRoutineHooks &hooks() { return m_hooks; }

    // The menu items: "Transfer Current Balance to &Previous Year's Balance" and "Transfer
    // Category &Subs Amounts to Members". True when the routine ran to its end.
    bool CalculateOutstandingSubs1Click();
    bool TransferSubsAmounts1Click();

    // The walks themselves (the menu items call them after the questions and the backup). True
    // when every member was written; otherwise *error names the member and the reason.
    bool CalcOutstandingSubs(QString *error);
    bool CalcNewYearSubs(QString *error);

    // Whether a carry-over ran after the last raising of the levies.
    bool BalanceTransferredSinceLastSubs() const;
    // The unpaid annual levies a raising would replace, one text per levy:
    // "[number] name: Levy n amount".
    QStringList DroppedLevies() const;

private:
    bool beginRoutine() const;
    // Locked: the backup, the start line, the walk, then its end line and message, or the stop.
    bool runWalk(const QString &backupReason, const QString &startLine, const QString &endLine, const QString &complete,
                 const std::function<bool(QString *error)> &walk);
    // Every member in turn, read by `read` inside a write of his own (a savepoint of a batched
    // write) that `member` commits or leaves to be rolled back; a database failure stops the walk
    // at the first member not written. Then the ledger and the register read again.
    using MemberReader = std::optional<MemberMoney> (*)(const QSqlDatabase &, qint64);
    bool walkMembers(const QString &busyText, const QString &memberText,
                     const std::function<void(WriteTransaction &, MemberMoney &)> &member, QString *error,
                     MemberReader read = &MemberMoney::byId);

    Station &m_station;
    SData &m_data;
    OfficeState &m_state;
    SubsAudit &m_audit;
    OfficeRoutineHooks m_hooks;
};
