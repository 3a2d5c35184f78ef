#pragma once

// A real club folder (made by ClubFolderCreator in a temporary folder) opened by one station's
// data module, plus a plain connection to the club file that stands for another station or the
// operator's database tool. Shared by the configuration loader and rules tests.

#include "database/ClubFolderCreator.h"
#include "database/Dataset.h"
#include "database/SData.h"
#include "database/Station.h"
#include "platform/Clock.h"
#include "support/ScriptedDialogs.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

class ClubFileConnection {
public:
    explicit ClubFileConnection(const QString &file)
        : m_name(QStringLiteral("config-raw-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(file);
        EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
    }
    ~ClubFileConnection()
    {
        QSqlDatabase::database(m_name).close();
        QSqlDatabase::removeDatabase(m_name);
    }

    void exec(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery q(QSqlDatabase::database(m_name));
        ASSERT_TRUE(q.prepare(sql)) << q.lastError().text().toStdString() << " in " << sql.toStdString();
        for (const QVariant &v : values)
            q.addBindValue(v);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString() << " in " << sql.toStdString();
    }
    QVariant value(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery q(QSqlDatabase::database(m_name));
        q.prepare(sql);
        for (const QVariant &v : values)
            q.addBindValue(v);
        if (!q.exec() || !q.next())
            return {};
        return q.value(0);
    }
    // Sets one column of the single Setup row.
    void setSetup(const QString &column, const QVariant &value)
    {
        exec(QStringLiteral("UPDATE \"Setup\" SET \"%1\" = ?").arg(column), {value});
    }

private:
    QString m_name;
};

class ConfigTestBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ClubFolderCreator creator(clock);
        QString message;
        ASSERT_EQ(creator.create({dir.path(), QStringLiteral("ADMIN"), QStringLiteral("secret"), false},
                                 &message),
                  ClubFolderCreator::Outcome::Created)
            << message.toStdString();
        club = std::make_unique<ClubFileConnection>(dir.path() + QStringLiteral("/Courts.db"));
    }
    void TearDown() override
    {
        data.reset();
        club.reset();
    }

    // Opens the club folder as a station (master or slave) named `name`.
    void openStation(bool master = true, const QString &name = QStringLiteral("OFFICE1"))
    {
        station.stationName = name;
        station.parameters.StationName = name;
        station.exitHook = [](int) {};
        station.waitMilliSec = [this](int ms) { clock.advanceMs(ms); };
        station.logbookSink = [this](const QString &text, int) { logbook << text; };
        SData::Options options;
        options.dataFolder = dir.path();
        options.isLocalFolder = [master](const QString &) { return master; };
        data = std::make_unique<SData>(station, nullptr, options);
        data->FormCreate();
        ASSERT_TRUE(data->SetupTable().isActive());
    }
    // Reads a table's rows again after the test changed them behind the data module's back.
    static void reread(Dataset &table) { table.requery(); }

    ManualClock clock{DateTime(46000.5)};  // 2025-12-09 12:00 (a Tuesday)
    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    Station station{clock, dialogs};
    std::unique_ptr<ClubFileConnection> club;
    std::unique_ptr<SData> data;
    QStringList logbook;
};
