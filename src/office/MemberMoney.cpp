/*
 * Reads the money fields of one CLUBLIST row into a MemberMoney, by member number or by Id, on a
 * forward-only query of its own, and sums them into a balance. byNumber and byId share one column
 * list and one row reader, while balanceById reads only the fields the balance carry-over needs.
 * Each amount is rounded to two decimals as it is read, and a missing row gives an empty optional.
 */
#include "office/MemberMoney.h"

#include "database/Levies.h"
#include "database/SchemaNames.h"
#include "database/WriteTransaction.h"
#include "platform/RoundDecimal.h"

#include <QSqlQuery>
#include <cmath>

namespace {

// The ledger's short name: "J" and "Smith" give "J Smith", an empty first name gives "Smith" after
// trimming, and two empty names give "?".
QString nameOf(const QVariant &first, const QVariant &surname)
{
    const QString name = (first.toString().left(1) + QLatin1Char(' ') + surname.toString()).trimmed();
    return name.isEmpty() ? QStringLiteral("?") : name;
}

double amountOf(const QVariant &value)
{
    return RoundDecimal(value.toDouble(), 2);
}

std::optional<MemberMoney> readMoney(const QSqlDatabase &db, const QString &keyField, const QVariant &key)
{
    // The statement up to the key field is built once: the fixed columns at indexes 0 to 11, then
    // one InvMisc/PayMisc pair for each levy.
    static const QString columns = [] {
        QString text = QStringLiteral("SELECT \"Id\", \"Mem_No\", \"First\", \"Surname\", \"Type\", \"Sex\", "
                                      "\"DelDate\", \"SubsOut\", \"PayOut\", \"Interest\", \"Amount\", \"Labelbit\"");
        for (int n = 1; n <= kLevies; ++n)
            text += QStringLiteral(", \"InvMisc%1\", \"PayMisc%1\"").arg(n);
        return text + QStringLiteral(" FROM \"CLUBLIST\" WHERE \"");
    }();
    // Ordering by Id with LIMIT 1 takes the lowest Id when two rows share a member number.
    const QString sql = columns + keyField + QStringLiteral("\" = ? ORDER BY \"Id\" LIMIT 1");
    QSqlQuery q(db);
    q.setForwardOnly(true);
    WriteTransaction::exec(q, sql, {key});
    if (!q.next()) {
        q.finish();
        return std::nullopt;
    }
    auto amount = [&q](int i) { return amountOf(q.value(i)); };
    MemberMoney row;
    row.Id = q.value(0).toLongLong();
    row.MemNo = int(std::llround(q.value(1).toDouble()));
    row.Name = nameOf(q.value(2), q.value(3));
    row.Type = q.value(4).toString();
    row.Sex = q.value(5).toString();
    row.DelDate = q.value(6);
    row.SubsOut = amount(7);
    row.PayOut = amount(8);
    row.Interest = amount(9);
    row.Amount = amount(10);
    row.Labelbit = q.value(11).toInt();
    for (int n = 1; n <= kLevies; ++n) {
        // Levy n sits at index 12 + 2(n-1) with its payment right after it: levy 1 at 12 and 13,
        // levy 2 at 14 and 15.
        row.InvMisc[n] = amount(12 + 2 * (n - 1));
        row.PayMisc[n] = amount(13 + 2 * (n - 1));
    }
    q.finish();
    return row;
}

}  // namespace

double MemberMoney::balance() const
{
    // SubsOut 100, PayOut 20, Interest 5 and one levy with PayMisc 10 and InvMisc 30 give 100 + 20
    // - 5 + 10 - 30 = 95.00.
    double b = SubsOut + PayOut - Interest;
    for (int n = 1; n <= kLevies; ++n)
        b += PayMisc[n] - InvMisc[n];
    return RoundDecimal(b, 2);
}

std::optional<MemberMoney> MemberMoney::byNumber(const QSqlDatabase &db, int memberNo)
{
    return readMoney(db, Fld::Mem_No, memberNo);
}

std::optional<MemberMoney> MemberMoney::byId(const QSqlDatabase &db, qint64 id)
{
    return readMoney(db, QStringLiteral("Id"), id);
}

// Unlike byId, this reads only six columns, so Type, Sex, DelDate and every amount but Amount keep
// their defaults.
std::optional<MemberMoney> MemberMoney::balanceById(const QSqlDatabase &db, qint64 id)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    WriteTransaction::exec(q,
                           QStringLiteral("SELECT \"Id\", \"Mem_No\", \"First\", \"Surname\", \"Amount\", "
                                          "\"Labelbit\" FROM \"CLUBLIST\" WHERE \"Id\" = ?"),
                           {id});
    if (!q.next()) {
        q.finish();
        return std::nullopt;
    }
    MemberMoney row;
    row.Id = q.value(0).toLongLong();
    row.MemNo = int(std::llround(q.value(1).toDouble()));
    row.Name = nameOf(q.value(2), q.value(3));
    row.Amount = amountOf(q.value(4));
    row.Labelbit = q.value(5).toInt();
    q.finish();
    return row;
}
