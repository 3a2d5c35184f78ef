/*
 * Shared steps of the office's long routines. Two gates come first: one checks the operator may
 * run the routine, and one makes a local backup. Each gate shows a warning and returns false on
 * refusal, so a caller can stop before it changes anything. Two readers then fetch member ids and
 * categories on a connection the caller gives.
 */
#include "office/OfficeRoutine.h"

#include "database/BackupKind.h"
#include "database/Levies.h"
#include "database/Station.h"
#include "database/WriteTransaction.h"
#include "platform/RoundDecimal.h"
#include "station/LevelVisibility.h"

#include <QSqlQuery>

const QString kOfficeRoutineNotPermitted =
    QStringLiteral("Only an operator of level 0 or 1 on the master station may run this routine.");
const QString kOfficeRoutineNoBackup =
    QStringLiteral("The backup of the database could not be made - nothing was changed (see the logbook).");

bool OfficeRoutinePermitted(Station &station)
{
    // Both are needed: a superuser on another station, or a lower level on the master, is refused.
    if (station.isMaster && LevelVisibility::isSuperuser(station.CurrentUser.Level))
        return true;
    station.dialogs().warning(kOfficeRoutineNotPermitted);
    return false;
}

bool OfficeRoutineBackup(Station &station, const OfficeRoutineHooks &hooks, const QString &reason)
{
    if (hooks.BackupDataBase(BackupKind::LocalDisk, reason, true))
        return true;
    station.dialogs().warning(kOfficeRoutineNoBackup);
    return false;
}

std::vector<qint64> MemberIds(const QSqlDatabase &db)
{
    std::vector<qint64> ids;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // Ordered by Id, so a routine walks the members in a stable order.
    WriteTransaction::exec(q, QStringLiteral("SELECT \"Id\" FROM \"CLUBLIST\" ORDER BY \"Id\""));
    while (q.next())
        ids.push_back(q.value(0).toLongLong());
    return ids;
}

std::vector<CategoryRow> ReadCategories(const QSqlDatabase &db)
{
    std::vector<CategoryRow> rows;
    QString sql = QStringLiteral("SELECT \"TypeCode\", \"SexCode\", \"CodeDesc\"");
    // One column per levy follows the three fixed ones, so levy n is read from result column 2 +
    // n.
    for (int n = 1; n <= kLevies; ++n)
        sql += QStringLiteral(", \"GenLevy%1\"").arg(n);
    sql += QStringLiteral(" FROM \"Categories\" ORDER BY \"Id\"");
    QSqlQuery q(db);
    q.setForwardOnly(true);
    WriteTransaction::exec(q, sql);
    while (q.next()) {
        CategoryRow row;
        row.TypeCode = q.value(0).toString();
        row.SexCode = q.value(1).toString();
        row.CodeDesc = q.value(2).toString();
        for (int n = 1; n <= kLevies; ++n)
            row.GenLevy[n] = RoundDecimal(q.value(2 + n).toDouble(), 2);
        rows.push_back(row);
    }
    return rows;
}

const CategoryRow *FindCategoryRow(const std::vector<CategoryRow> &categories, const QString &type, const QString &sex)
{
    // The type is compared trimmed on both sides and the gender untrimmed, both ignoring case. The
    // first match in Id order wins. The pointer points into the vector, so it stays valid only
    // while that vector is unchanged.
    for (const CategoryRow &row : categories)
        if (row.TypeCode.trimmed().compare(type.trimmed(), Qt::CaseInsensitive) == 0
            && row.SexCode.compare(sex, Qt::CaseInsensitive) == 0)
            return &row;
    return nullptr;
}
