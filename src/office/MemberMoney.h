#pragma once

#include "database/Levies.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <optional>

// The money fields of one member row, read on a query of their own (the register's cursor stays
// where it is), as amounts in whole cents.
struct MemberMoney {
    qint64 Id = 0;
    int MemNo = 0;
    QString Name;  // as the ledger names him: first initial, a blank, the surname
    QString Type;
    QString Sex;
    QVariant DelDate;
    double SubsOut = 0;
    double PayOut = 0;
    LevyArray<double> InvMisc;
    LevyArray<double> PayMisc;
    double Interest = 0;
    double Amount = 0;
    int Labelbit = 0;

    // The balance the money fields make (CalculateSubsBalance), in whole cents.
    double balance() const;

    // The member with this "Mem_No" (the first by "Id" should there be two), or with this "Id".
    static std::optional<MemberMoney> byNumber(const QSqlDatabase &db, int memberNo);
    static std::optional<MemberMoney> byId(const QSqlDatabase &db, qint64 id);
    // The member with this "Id" as far as the balance carry-over reads him: "Id", "Mem_No", his
    // name, "Amount" and "Labelbit"; the other fields stay empty.
    static std::optional<MemberMoney> balanceById(const QSqlDatabase &db, qint64 id);
};
