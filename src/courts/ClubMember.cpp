/*
 * Reads one CLUBLIST row into a ClubMember and builds the member's display name. The two finders
 * only supply the WHERE condition and its single bound value for the shared select. Each lookup
 * runs its own forward-only query on the given connection and finishes it before returning.
 */
#include "courts/ClubMember.h"

#include "database/WriteTransaction.h"

#include <QSqlQuery>
#include <QVariant>

namespace {

const QString kSelect =
    QStringLiteral("SELECT \"Id\", \"Mem_No\", \"First\", \"Surname\", \"S_Credit\", \"Min_Credit\", \"S_Discount\" "
                   "FROM \"CLUBLIST\" WHERE ");

std::optional<ClubMember> readOne(const QSqlDatabase &db, const QString &condition, const QVariant &value)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // Ordering by "Id" makes the first row the one with the lowest Id when several rows share a
    // member number.
    WriteTransaction::exec(q, kSelect + condition + QStringLiteral(" ORDER BY \"Id\""), {value});
    if (!q.next()) {
        q.finish();
        return std::nullopt;
    }
    ClubMember m;
    m.Id = q.value(0).toLongLong();
    // "Mem_No" is read as a double and rounded, so a stored 11.9999 still gives member 12.
    m.MemNo = int(qRound64(q.value(1).toDouble()));
    m.First = q.value(2).toString();
    m.Surname = q.value(3).toString();
    m.Credit = q.value(4).toDouble();
    m.MinCredit = q.value(5).toDouble();
    m.Discount = q.value(6).toDouble();
    q.finish();
    return m;
}

}  // namespace

std::optional<ClubMember> ClubMember::Find(const QSqlDatabase &db, int memberNo)
{
    return readOne(db, QStringLiteral("\"Mem_No\" = ?"), memberNo);
}

std::optional<ClubMember> ClubMember::FindById(const QSqlDatabase &db, qint64 id)
{
    return readOne(db, QStringLiteral("\"Id\" = ?"), id);
}

QString ClubMember::Initials() const
{
    // Example: First "Ann" and Surname "Lee" give "A Lee"; both empty give a single blank, which
    // trims to empty.
    return (First.left(1) + QLatin1Char(' ') + Surname).trimmed();
}

QString ClubMember::MemberName() const
{
    const QString name = Initials();
    return name.isEmpty() ? QStringLiteral("?") : name;
}
