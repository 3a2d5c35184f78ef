#pragma once

#include <QSqlDatabase>
#include <QString>

// A member's new number carried through the club's history: his ledger rows, sessions (also where
// he played as an opponent), events, internet rows, mails and booking slots follow the register
// row, inside the write that posts it. The register refuses a number another member holds or a
// removed member held, so a number never names two people in the history.
class MemberRenumber {
public:
    // Rewrites `oldNo` as `newNo` in every history table and booking slot. Runs inside the
    // caller's write; throws DatabaseError when a statement fails.
    static void CarryNumber(const QSqlDatabase &db, double oldNo, double newNo);
};
