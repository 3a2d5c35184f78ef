#pragma once

#include <QSqlDatabase>
#include <QString>

// A member's new number carried through the club's history: his ledger rows, sessions (also where
// he played as an opponent), events, internet rows, mails and booking slots follow the register
// row, inside the write that posts it. A number another member holds, or one a removed member
// held, is refused, so a number never names two people in the history.
class MemberRenumber {
public:
    static const QString kNumberInUse;      // %1: the number
    static const QString kNumberRemoved;    // %1: the number

    // Why member row `memberId` may not take `newNo` (a message), or an empty text.
    static QString Refusal(const QSqlDatabase &db, double newNo, qint64 memberId);
    // Rewrites `oldNo` as `newNo` in every history table and booking slot. Runs inside the
    // caller's write; throws DatabaseError when a statement fails.
    static void CarryNumber(const QSqlDatabase &db, double oldNo, double newNo);
};
