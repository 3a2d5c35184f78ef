#pragma once

// A real club folder made by ClubFolderCreator in a temporary folder (empty, or with the demo
// members and courts), and a plain connection to one of its files that stands for another
// station or an outside tool.

#include "database/ClubFolderCreator.h"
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
        ClubFolderCreator creator(clock);
        QString message;
        ClubFolderCreator::Request request;
        request.folder = m_dir.path();
        request.operatorName = QStringLiteral("ADMIN");
        request.operatorPassword = QStringLiteral("secret");
        request.demo = demo;
        if (testOnPostgres()) {
            m_postgres = std::make_unique<TestPostgresDatabase>();
            request.postgres = m_postgres->server();
        }
        m_made = creator.create(request, &message) == ClubFolderCreator::Outcome::Created;
        EXPECT_TRUE(m_made) << message.toStdString();
    }
    bool made() const { return m_made; }
    QString path() const { return m_dir.path(); }
    QString courtsFile() const { return m_dir.path() + QStringLiteral("/Courts.db"); }
    QString statusFile() const { return m_dir.path() + QStringLiteral("/Status.db"); }

private:
    // Declared before the folder: the database goes after the folder's connections are gone.
    std::unique_ptr<TestPostgresDatabase> m_postgres;
    QTemporaryDir m_dir;
    bool m_made = false;
};

class RawConnection {
public:
    explicit RawConnection(const QString &file)
        : m_name(QStringLiteral("raw-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        // Under PostgreSQL the club's file stands for its schema on the server the folder's
        // settings name.
        const QFileInfo info(file);
        if (testOnPostgres() && !info.exists()
            && QFileInfo::exists(info.absolutePath() + QStringLiteral("/") + DatabaseLocation::kSettingsFileName)) {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_name);
            try {
                const DatabaseLocation location = DatabaseLocation::forFolder(info.absolutePath());
                const bool status = info.fileName().compare(ClubFolderCreator::kStatusFileName, Qt::CaseInsensitive) == 0;
                location.openConnection(db, status ? DatabaseLocation::Which::Status : DatabaseLocation::Which::Courts);
                QSqlQuery(db).exec(QStringLiteral("SET lock_timeout = 5000"));
            } catch (const std::exception &e) {
                ADD_FAILURE() << e.what();
            }
            return;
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
        // Without values the statement runs as it is: PostgreSQL's driver prepares through the
        // PREPARE statement, which takes no BEGIN, LOCK or CREATE.
        if (values.isEmpty()) {
            ASSERT_TRUE(q.exec(sql)) << q.lastError().text().toStdString() << " in " << sql.toStdString();
            return;
        }
        ASSERT_TRUE(q.prepare(sql)) << q.lastError().text().toStdString() << " in " << sql.toStdString();
        for (const QVariant &v : values)
            q.addBindValue(v);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString() << " in " << sql.toStdString();
    }
    // Makes the database refuse a change of `table` with an error whose text holds `message` (a
    // trigger, on either engine). `event` is "INSERT", "UPDATE", "DELETE" or "UPDATE OF \"col\"";
    // `condition` (empty: every row) tests OLD."col" or NEW."col" and is written the same for both
    // engines. The message chooses how the program reads the error ("database is locked", "disk
    // I/O error" ...). `timing` is "BEFORE" or "AFTER".
    void refuseChanges(const QString &name, const QString &event, const QString &table, const QString &condition,
                       const QString &message, const QString &timing = QStringLiteral("BEFORE"))
    {
        QString text = message;
        text.replace(u'\'', QStringLiteral("''"));
        const QString on = QStringLiteral("%1 %2 ON \"%3\"").arg(timing, event, table);
        if (db().driverName() == QLatin1String("QPSQL")) {
            exec(QStringLiteral("CREATE FUNCTION \"%1_refuses\"() RETURNS trigger LANGUAGE plpgsql AS "
                                "$$BEGIN RAISE EXCEPTION '%2'; END$$")
                     .arg(name, QString(text).replace(u'%', QStringLiteral("%%"))));
            exec(QStringLiteral("CREATE TRIGGER \"%1\" %2 FOR EACH ROW %3 EXECUTE FUNCTION \"%1_refuses\"()")
                     .arg(name, on, condition.isEmpty() ? QString() : QStringLiteral("WHEN (%1)").arg(condition)));
            return;
        }
        exec(QStringLiteral("CREATE TRIGGER \"%1\" %2 %3 BEGIN SELECT RAISE(ABORT, '%4'); END")
                 .arg(name, on, condition.isEmpty() ? QString() : QStringLiteral("WHEN ") + condition, text));
    }
    // Takes a refusal of refuseChanges() away again.
    void allowChanges(const QString &name, const QString &table)
    {
        if (db().driverName() == QLatin1String("QPSQL")) {
            exec(QStringLiteral("DROP TRIGGER \"%1\" ON \"%2\"").arg(name, table));
            exec(QStringLiteral("DROP FUNCTION \"%1_refuses\"()").arg(name));
            return;
        }
        exec(QStringLiteral("DROP TRIGGER \"%1\"").arg(name));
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

    QVariant value(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery q(db());
        q.prepare(sql);
        for (const QVariant &v : values)
            q.addBindValue(v);
        if (!q.exec() || !q.next())
            return {};
        return q.value(0);
    }
    // The first column of every row the statement selects.
    QVariantList column(const QString &sql, const QVariantList &values = {})
    {
        QVariantList out;
        QSqlQuery q(db());
        q.prepare(sql);
        for (const QVariant &v : values)
            q.addBindValue(v);
        if (q.exec()) {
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
    QString m_name;
};
