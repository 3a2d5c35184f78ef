#pragma once

// Makes a table refuse writes, as a full disk, a damaged file or a lock held elsewhere would: a
// trigger that fails the statement with a message of the test's choosing, on either engine.
// `when`, if given, is a condition on the new row in portable SQL (NEW."Column" = 5); only rows
// that meet it are refused.

#include "support/TestClub.h"
#include "support/TestEngine.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

// `event` is "INSERT" or "UPDATE".
inline void refuseWrites(RawConnection &db, const QString &name, const QString &table, const QString &event,
                         const QString &message, const QString &when = {})
{
    if (testOnPostgres()) {
        db.exec(QStringLiteral("CREATE FUNCTION \"%1\"() RETURNS trigger LANGUAGE plpgsql AS "
                               "$body$ BEGIN RAISE EXCEPTION '%2'; END $body$")
                    .arg(name, message));
        db.exec(QStringLiteral("CREATE TRIGGER \"%1\" BEFORE %2 ON \"%3\" FOR EACH ROW %4 EXECUTE FUNCTION \"%1\"()")
                    .arg(name, event, table, when.isEmpty() ? QString() : QStringLiteral("WHEN (%1)").arg(when)));
        return;
    }
    db.exec(QStringLiteral("CREATE TRIGGER \"%1\" BEFORE %2 ON \"%3\" %4 BEGIN SELECT RAISE(ABORT, '%5'); END")
                .arg(name, event, table, when.isEmpty() ? QString() : QStringLiteral("WHEN %1").arg(when), message));
}

// Removes what refuseWrites made.
inline void allowWrites(RawConnection &db, const QString &name, const QString &table)
{
    if (testOnPostgres()) {
        db.exec(QStringLiteral("DROP TRIGGER \"%1\" ON \"%2\"").arg(name, table));
        db.exec(QStringLiteral("DROP FUNCTION \"%1\"()").arg(name));
        return;
    }
    db.exec(QStringLiteral("DROP TRIGGER \"%1\"").arg(name));
}

// Makes one connection (a station's own) take no writes at all, or take them again, as a
// database on a read-only disk would.
inline bool setConnectionReadOnly(const QSqlDatabase &db, bool readOnly)
{
    QSqlQuery q(db);
    if (testOnPostgres())
        return q.exec(readOnly ? QStringLiteral("SET default_transaction_read_only = on")
                               : QStringLiteral("SET default_transaction_read_only = off"));
    return q.exec(readOnly ? QStringLiteral("PRAGMA query_only = 1") : QStringLiteral("PRAGMA query_only = 0"));
}
