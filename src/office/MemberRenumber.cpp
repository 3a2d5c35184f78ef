#include "office/MemberRenumber.h"

#include "courts/WriteTransaction.h"

#include <QSqlQuery>

const QString MemberRenumber::kNumberInUse =
    QStringLiteral("The member number %1 is already in use - the member number was not changed.");
const QString MemberRenumber::kNumberRemoved = QStringLiteral(
    "The member number %1 belonged to a member who has been removed and cannot be given again - the member "
    "number was not changed.");

namespace {

bool exists(const QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
    QSqlQuery q(db);
    WriteTransaction::exec(q, sql, values);
    return q.next() && q.value(0).toLongLong() > 0;
}

} // namespace

QString MemberRenumber::Refusal(const QSqlDatabase &db, double newNo, qint64 memberId)
{
    const QString number = QString::number(qint64(newNo));
    if (exists(db, QStringLiteral("SELECT COUNT(*) FROM \"CLUBLIST\" WHERE \"Mem_No\" = ? AND \"Id\" <> ?"),
               {newNo, memberId}))
        return kNumberInUse.arg(number);
    if (exists(db, QStringLiteral("SELECT COUNT(*) FROM \"Deleted\" WHERE \"Mem_No\" = ?"), {newNo}))
        return kNumberRemoved.arg(number);
    return {};
}

void MemberRenumber::CarryNumber(const QSqlDatabase &db, double oldNo, double newNo)
{
    if (oldNo == newNo)
        return;
    // Fixed names only; the numbers are bound.
    static const char *const columns[][2] = {
        {"LightsAccount", "Mem_No"}, {"SubsAccount", "Mem_No"}, {"CourtUsage", "Mem_No"},
        {"CourtUsage", "Visitor"},   {"CourtUsage", "Visitor2"}, {"CourtUsage", "Visitor3"},
        {"Events", "Mem_No"},        {"InternetLog", "Mem_No"}, {"EMails", "Mem_No"},
    };
    QSqlQuery q(db);
    for (const auto &c : columns)
        WriteTransaction::exec(q, QStringLiteral("UPDATE \"%1\" SET \"%2\" = ? WHERE \"%2\" = ?")
                                      .arg(QLatin1String(c[0]), QLatin1String(c[1])),
                               {newNo, oldNo});
    for (int court = 1; court <= 10; ++court)
        WriteTransaction::exec(q, QStringLiteral("UPDATE \"BOOKFILE\" SET \"PlayerNo_%1\" = ? WHERE \"PlayerNo_%1\" = ?")
                                      .arg(court),
                               {newNo, oldNo});
}
