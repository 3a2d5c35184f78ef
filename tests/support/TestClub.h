#pragma once

// A real club folder made by ClubFolderCreator in a temporary folder (empty, or with the demo
// members and courts), and a plain connection to one of its databases that stands for another
// station or an outside tool.
//
// On the PostgreSQL run (support/TestEngine.h) the club lives in a fresh database of the test
// cluster, dropped when the club goes, and the folder holds the settings file that points at it;
// courtsFile() and statusFile() still name the two databases for RawConnection, so a test written
// against them runs unchanged on both engines.

#include "database/ClubFolderCreator.h"
#include "database/DatabaseError.h"
#include "database/DatabaseLocation.h"
#include "database/SqlDialect.h"
#include "platform/Clock.h"
#include "support/TestEngine.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <QUuid>
#include <QVariant>

#include <gtest/gtest.h>

#include <memory>

class TestClub {
public:
    explicit TestClub(const Clock &clock, bool demo = false)
    {
        EXPECT_TRUE(m_dir.isValid());
        ClubFolderCreator::Request request;
        request.folder = m_dir.path();
        request.operatorName = QStringLiteral("ADMIN");
        request.operatorPassword = QStringLiteral("secret");
        request.demo = demo;
        if (testOnPostgres()) {
            m_database = std::make_unique<TestPostgresDatabase>();
            if (!m_database->made())
                return;
            request.postgres = m_database->server();
        }
        ClubFolderCreator creator(clock);
        QString message;
        m_made = creator.create(request, &message) == ClubFolderCreator::Outcome::Created;
        EXPECT_TRUE(m_made) << message.toStdString();
        if (m_made && testOnPostgres()) {
            // The PostgreSQL run must not quietly test SQLite files.
            EXPECT_TRUE(location().isPostgres()) << "the club folder names no PostgreSQL database";
            EXPECT_FALSE(QFileInfo::exists(courtsFile())) << "the club was made as SQLite files";
        }
    }
    bool made() const { return m_made; }
    QString path() const { return m_dir.path(); }
    // The two databases: the files on SQLite; on PostgreSQL names RawConnection turns into the
    // club database's schemas "courts" and "status".
    QString courtsFile() const { return m_dir.path() + QStringLiteral("/Courts.db"); }
    QString statusFile() const { return m_dir.path() + QStringLiteral("/Status.db"); }
    // Where a station finds the club (the folder's settings file, read as the program reads it).
    DatabaseLocation location() const { return DatabaseLocation::forFolder(m_dir.path()); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<TestPostgresDatabase> m_database;  // the PostgreSQL run's club database
    bool m_made = false;
};

// A folder for a club's two databases, left empty, for tests below the club (the dataset layer,
// the schema steps) that make their own tables. On SQLite the files appear at the first
// connection; on the PostgreSQL run the folder's settings file points at a fresh database with
// the empty schemas "courts" and "status", dropped when this goes. courtsFile() and statusFile()
// are what RawConnection takes.
class TestDatabaseFolder {
public:
    TestDatabaseFolder()
    {
        EXPECT_TRUE(m_dir.isValid());
        if (!testOnPostgres()) {
            m_made = m_dir.isValid();
            return;
        }
        m_database = std::make_unique<TestPostgresDatabase>();
        if (!m_database->made())
            return;
        QString error;
        m_made = DatabaseLocation::postgres(m_dir.path(), m_database->server()).write(&error)
                 && runOnTestCluster(QStringLiteral("CREATE SCHEMA \"courts\"; CREATE SCHEMA \"status\""), &error,
                                     m_database->name());
        EXPECT_TRUE(m_made) << error.toStdString();
    }
    bool made() const { return m_made; }
    QString path() const { return m_dir.path(); }
    QString courtsFile() const { return m_dir.path() + QStringLiteral("/Courts.db"); }
    QString statusFile() const { return m_dir.path() + QStringLiteral("/Status.db"); }
    QString file(SchemaManager::Database which) const
    {
        return which == SchemaManager::Database::Courts ? courtsFile() : statusFile();
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<TestPostgresDatabase> m_database;
    bool m_made = false;
};

class RawConnection {
public:
    // `file` is a database file, or Courts.db / Status.db of a club folder whose settings file
    // names a PostgreSQL server: then the connection goes to that club database, its search path
    // the schema "courts" or "status".
    explicit RawConnection(const QString &file)
        : m_name(QStringLiteral("raw-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        const QFileInfo info(file);
        const QString base = info.fileName();
        if (base == DatabaseLocation::kCourtsFileName || base == DatabaseLocation::kStatusFileName) {
            try {
                const DatabaseLocation location = DatabaseLocation::forFolder(info.absolutePath());
                if (location.isPostgres()) {
                    QSqlDatabase db = QSqlDatabase::addDatabase(location.driverName(), m_name);
                    location.openConnection(db, base == DatabaseLocation::kCourtsFileName
                                                    ? DatabaseLocation::Which::Courts
                                                    : DatabaseLocation::Which::Status);
                    return;
                }
            } catch (const DatabaseError &e) {
                ADD_FAILURE() << e.message().toStdString() << " (" << e.detail().toStdString() << ")";
                return;
            }
        }
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
    }
    ~RawConnection()
    {
        QSqlDatabase::database(m_name).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name); }

    void exec(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery q(db());
        ASSERT_TRUE(run(q, sql, values)) << q.lastError().text().toStdString() << " in " << sql.toStdString();
    }
    // Makes the database refuse `event` on `table` with an error whose text holds `message`, as a
    // write of a row the database refuses for itself (a trigger, on either engine). `event` is
    // "INSERT", "UPDATE", "DELETE" or "UPDATE OF \"col\""; `when` (empty: every row) tests
    // OLD."col" or NEW."col" and is written the same for both engines; `timing` is "BEFORE" or
    // "AFTER". allowWrites(name, table) ends it.
    void refuseWrites(const QString &name, const QString &event, const QString &table, const QString &message,
                      const QString &when = {}, const QString &timing = QStringLiteral("BEFORE"))
    {
        refuse(name, event, table, message, {}, when, timing);
    }
    // The faults that pass, each with the engine's own code and text: another station's lock held
    // past the lock wait, a failing disk, a full disk.
    enum class Fault { Locked, DiskFailing, DiskFull };
    // Makes the database refuse `event` on `table` as one of those faults would (see above).
    void refuseWrites(const QString &name, const QString &event, const QString &table, Fault fault,
                      const QString &when = {}, const QString &timing = QStringLiteral("BEFORE"))
    {
        const bool postgres = db().driverName() == QLatin1String("QPSQL");
        switch (fault) {
        case Fault::Locked:
            return postgres ? refuse(name, event, table, QStringLiteral("canceling statement due to lock timeout"),
                                     QStringLiteral("55P03"), when, timing)
                            : refuse(name, event, table, QStringLiteral("database is locked"), QStringLiteral("5"),
                                     when, timing);
        case Fault::DiskFailing:
            return postgres ? refuse(name, event, table, QStringLiteral("could not write block 7: Input/output error"),
                                     QStringLiteral("58030"), when, timing)
                            : refuse(name, event, table, QStringLiteral("disk I/O error"), QStringLiteral("10"), when,
                                     timing);
        case Fault::DiskFull:
            return postgres
                       ? refuse(name, event, table, QStringLiteral("could not extend file: No space left on device"),
                                QStringLiteral("53100"), when, timing)
                       : refuse(name, event, table, QStringLiteral("database or disk is full"), QStringLiteral("13"),
                                when, timing);
        }
    }
    // Takes a refusal of refuseWrites() away again.
    void allowWrites(const QString &name, const QString &table)
    {
        if (db().driverName() == QLatin1String("QPSQL")) {
            exec(QStringLiteral("DROP TRIGGER \"%1\" ON \"%2\"").arg(name, table));
            exec(QStringLiteral("DROP FUNCTION \"%1\"()").arg(name));
            return;
        }
        exec(QStringLiteral("DROP TRIGGER \"%1\"").arg(name));
    }
    // Makes one connection (a station's own) take no writes at all, or take them again, as a
    // database on a read-only disk would. False when the engine did not take the setting.
    static bool setReadOnly(const QSqlDatabase &connection, bool readOnly)
    {
        QSqlQuery q(connection);
        if (connection.driverName() == QLatin1String("QPSQL"))
            return q.exec(readOnly ? QStringLiteral("SET default_transaction_read_only = on")
                                   : QStringLiteral("SET default_transaction_read_only = off"));
        return q.exec(readOnly ? QStringLiteral("PRAGMA query_only = 1") : QStringLiteral("PRAGMA query_only = 0"));
    }
    // Sets one column of the single Setup row, or of a member's CLUBLIST row.
    void setSetup(const QString &column, const QVariant &value)
    {
        exec(QStringLiteral("UPDATE \"Setup\" SET \"%1\" = ?").arg(column), {value});
    }
    void setMember(const QVariant &memberNo, const QString &column, const QVariant &value)
    {
        exec(QStringLiteral("UPDATE \"CLUBLIST\" SET \"%1\" = ? WHERE \"Mem_No\" = ?").arg(column), {value, memberNo});
    }
    // Holds the club's write lock as another station's write transaction does (SQLite: the
    // file's lock; PostgreSQL: the schema's write lock) until "ROLLBACK" or "COMMIT".
    void holdWriteLock()
    {
        for (const QString &statement : SqlDialect::forDatabase(db())->beginWrite())
            exec(statement);
    }

    // Holds a table locked against writes, as another station's long write does, until
    // "ROLLBACK" or "COMMIT": a write of the program then fails as locked once its wait is over
    // (SQLite: the file's write lock; PostgreSQL: the table's lock, past the lock timeout).
    void holdTableLocked(const QString &table)
    {
        if (db().driverName() == QLatin1String("QPSQL")) {
            exec(QStringLiteral("BEGIN"));
            exec(QStringLiteral("LOCK TABLE \"%1\" IN EXCLUSIVE MODE").arg(table));
            return;
        }
        exec(QStringLiteral("BEGIN IMMEDIATE"));
    }

    // Holds the tables so that a station's writes to them are refused while its reads go on, as
    // another program reading through the station's commit does, until "ROLLBACK": SQLite: a read
    // kept open on the file (its shared lock), so a write begins and then cannot commit within the
    // busy time-out; PostgreSQL: the tables locked against writing, so the write's first
    // statement on one of them waits out the lock timeout.
    void holdCommitsRefused(const QStringList &tables)
    {
        exec(QStringLiteral("BEGIN"));
        if (db().driverName() == QLatin1String("QPSQL")) {
            QStringList quoted;
            for (const QString &table : tables)
                quoted << QLatin1Char('"') + table + QLatin1Char('"');
            exec(QStringLiteral("LOCK TABLE %1 IN EXCLUSIVE MODE").arg(quoted.join(QStringLiteral(", "))));
            return;
        }
        value(QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(tables.value(0, QStringLiteral("Setup"))));
    }

    QVariant value(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery q(db());
        if (!run(q, sql, values) || !q.next())
            return {};
        return q.value(0);
    }
    // The first column of every row the statement selects.
    QVariantList column(const QString &sql, const QVariantList &values = {})
    {
        QVariantList out;
        QSqlQuery q(db());
        if (run(q, sql, values)) {
            while (q.next())
                out << q.value(0);
        }
        return out;
    }
    QStringList strings(const QString &sql, const QVariantList &values = {})
    {
        QStringList out;
        for (const QVariant &v : column(sql, values))
            out << v.toString();
        return out;
    }

private:
    // A trigger that fails the write with `message`, and with the engine's `code` when one is
    // given (PostgreSQL: an SQLSTATE; SQLite: a result code, through the test programs' function
    // tessoran_test_fault, support/EngineFaults.h).
    void refuse(const QString &name, const QString &event, const QString &table, const QString &message,
                const QString &code, const QString &when, const QString &timing)
    {
        const QString text = QString(message).replace(u'\'', QStringLiteral("''"));
        const QString on = QStringLiteral("%1 %2 ON \"%3\"").arg(timing, event, table);
        const QString condition = when.isEmpty() ? QString() : QStringLiteral(" WHEN (%1)").arg(when);
        if (db().driverName() == QLatin1String("QPSQL")) {
            const QString errcode = code.isEmpty() ? QString() : QStringLiteral(" USING ERRCODE = '%1'").arg(code);
            exec(QStringLiteral("CREATE FUNCTION \"%1\"() RETURNS trigger LANGUAGE plpgsql AS "
                                "$$ BEGIN RAISE EXCEPTION '%2'%3; END $$")
                     .arg(name, QString(text).replace(u'%', QStringLiteral("%%")), errcode));
            exec(QStringLiteral("CREATE TRIGGER \"%1\" %2 FOR EACH ROW%3 EXECUTE FUNCTION \"%1\"()")
                     .arg(name, on, condition));
            return;
        }
        const QString failure = code.isEmpty() ? QStringLiteral("RAISE(ABORT, '%1')").arg(text)
                                               : QStringLiteral("tessoran_test_fault(%1, '%2')").arg(code, text);
        exec(QStringLiteral("CREATE TRIGGER \"%1\" %2%3 BEGIN SELECT %4; END").arg(name, on, condition, failure));
    }

    // A statement with values is prepared and bound; one without runs as it is, since PostgreSQL
    // prepares no DDL, transaction or SET statements.
    static bool run(QSqlQuery &q, const QString &sql, const QVariantList &values)
    {
        if (values.isEmpty())
            return q.exec(sql);
        if (!q.prepare(sql))
            return false;
        for (const QVariant &v : values)
            q.addBindValue(v);
        return q.exec();
    }

    QString m_name;
};
