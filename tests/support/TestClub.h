#pragma once

// A real club folder made by ClubFolderCreator in a temporary folder (empty, or with the demo
// members and courts), and a plain connection to one of its files that stands for another
// station or an outside tool.

#include "database/ClubFolderCreator.h"
#include "platform/Clock.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <QUuid>
#include <QVariant>

#include <gtest/gtest.h>

class TestClub {
public:
    explicit TestClub(const Clock &clock, bool demo = false)
    {
        EXPECT_TRUE(m_dir.isValid());
        ClubFolderCreator creator(clock);
        QString message;
        m_made = creator.create({m_dir.path(), QStringLiteral("ADMIN"), QStringLiteral("secret"), demo}, &message)
                 == ClubFolderCreator::Outcome::Created;
        EXPECT_TRUE(m_made) << message.toStdString();
    }
    bool made() const { return m_made; }
    QString path() const { return m_dir.path(); }
    QString courtsFile() const { return m_dir.path() + QStringLiteral("/Courts.db"); }
    QString statusFile() const { return m_dir.path() + QStringLiteral("/Status.db"); }

private:
    QTemporaryDir m_dir;
    bool m_made = false;
};

class RawConnection {
public:
    explicit RawConnection(const QString &file)
        : m_name(QStringLiteral("raw-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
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
        ASSERT_TRUE(q.prepare(sql)) << q.lastError().text().toStdString() << " in " << sql.toStdString();
        for (const QVariant &v : values)
            q.addBindValue(v);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString() << " in " << sql.toStdString();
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
