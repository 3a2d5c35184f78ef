#pragma once

// A station on a real club folder with the office rules attached as the program attaches them:
// data module, configuration, change stamps, logbook and event log, then the office (audit
// trail, categories, register). Questions are answered from the script; time moves only when the
// test moves it.

#include "database/Dataset.h"
#include "database/SqlDialect.h"
#include "database/SData.h"
#include "database/Station.h"
#include "office/Office.h"
#include "platform/Clock.h"
#include "platform/RemoteTime.h"
#include "station/ConfigurationLoader.h"
#include "station/Logbook.h"
#include "station/StationStatus.h"
#include "station/TableStamps.h"
#include "support/ClubStation.h"
#include "support/PrintQString.h"
#include "support/ScriptedDialogs.h"
#include "support/TestClub.h"

#include <gtest/gtest.h>

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <memory>

struct OfficeStation : ClubStation {
    OfficeStation(ManualClock &clock, const QString &folder, bool master, const QString &name)
        : ClubStation(clock, folder, master, name)
    {
        office = std::make_unique<Office>(station, *data, *logbook);
        office->setModifiedDate([this](int id) { stamps->SetModifiedDate(id); });
        office->categories().hooks().LockUserInterface = [this](bool lock) {
            lockCalls.push_back(lock);
            station.UserInterfaceLocked = lock;
        };
        office->categories().hooks().ShowBusyPanel = [this](const QString &text, int) { busy << text; };
        office->categories().hooks().HideBusyPanel = [this] { busy << QStringLiteral("hidden"); };
    }
    ~OfficeStation()
    {
        station.logbookSink = nullptr;
        office.reset();
    }

    // The station's start, with a clerk logged on.
    bool start()
    {
        if (!ClubStation::start())
            return false;
        station.CurrentUser.Name = QStringLiteral("CLERK");
        station.CurrentUser.Level = 1;
        return true;
    }

    Dataset &members() const { return data->ClublistTable(); }
    MemberRegister &reg() const { return office->memberRegister(); }
    CategoryRules &categories() const { return office->categories(); }
    SubsAudit &audit() const { return office->audit(); }
    OfficeState &state() const { return office->state(); }

    std::unique_ptr<Office> office;
    std::vector<bool> lockCalls;
    QStringList busy;
};

// A plain statement (a trigger, a function) run unprepared on a raw connection: PostgreSQL
// prepares no schema statements.
inline void rawStatement(RawConnection &raw, const QString &sql)
{
    QSqlQuery q(raw.db());
    EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString() << " in " << sql.toStdString();
}

// The rows a query selects, each as its values' texts; a double is written as SQLite writes a
// REAL ("0.0", "-12.5"), whichever engine read it.
inline QList<QStringList> rowTexts(RawConnection &raw, const QString &sql, const QVariantList &values = {})
{
    QList<QStringList> rows;
    QSqlQuery q(raw.db());
    EXPECT_TRUE(q.prepare(sql)) << q.lastError().text().toStdString();
    for (const QVariant &v : values)
        q.addBindValue(v);
    EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
    while (q.next()) {
        QStringList row;
        for (int i = 0; i < q.record().count(); ++i) {
            const QVariant v = q.value(i);
            QString text = v.toString();
            if (v.typeId() == QMetaType::Double) {
                text = QString::number(v.toDouble(), 'g', 15);
                if (!text.contains(u'.') && !text.contains(u'e'))
                    text += QStringLiteral(".0");
            }
            row << text;
        }
        rows << row;
    }
    return rows;
}

// The lights account as "amount/n/n..." per row (the amount with two decimals, then the whole
// numbers of `columns`), rows in their order and parted by blanks.
inline QString lightsLedger(RawConnection &raw, const QStringList &columns)
{
    QString sql = QStringLiteral("SELECT \"Amount\"");
    for (const QString &c : columns)
        sql += QStringLiteral(", \"%1\"").arg(c);
    sql += QStringLiteral(" FROM \"LightsAccount\" ORDER BY \"Id\"");
    QStringList rows;
    QSqlQuery q(raw.db());
    EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
    while (q.next()) {
        QString row = QString::number(q.value(0).toDouble(), 'f', 2);
        for (int i = 1; i <= columns.size(); ++i)
            row += u'/' + QString::number(q.value(i).toLongLong());
        rows << row;
    }
    return rows.join(u' ');
}

// Another program holds the club's write lock on the raw connection until `releaseWriteLock`.
inline void holdWriteLock(RawConnection &raw)
{
    for (const QString &sql : SqlDialect::forDatabase(raw.db())->beginWrite())
        rawStatement(raw, sql);
}

inline void releaseWriteLock(RawConnection &raw)
{
    rawStatement(raw, QStringLiteral("ROLLBACK"));
}

class OfficeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        club = std::make_unique<TestClub>(clock);
        ASSERT_TRUE(club->made());
        raw = std::make_unique<RawConnection>(club->courtsFile());
        raw->exec(QStringLiteral("DELETE FROM \"CLUBLIST\""));
        raw->exec(QStringLiteral("DELETE FROM \"Categories\""));
        raw->exec(QStringLiteral("DELETE FROM \"SubsAccount\""));
        a = std::make_unique<OfficeStation>(clock, club->path(), true, QStringLiteral("OFFICE1"));
        ASSERT_TRUE(a->start());
        TParameters &p = a->station.parameters;
        p.AutoNumber = true;
        p.AutoPIN = false;
        p.CodeLength = 4;
        p.MinimumSubsAmount = 0;
        p.EndMonth = 0;
        for (int n = 1; n <= 6; ++n)
            p.LevyNew[n] = p.LevyAnnual[n] = p.LevyProrata[n] = false;
    }
    // The long routines' hooks as the main window binds them: the lock on station a, the backups
    // recorded in `backups` (failing while backupWorks is off).
    void bindRoutineHooks(OfficeRoutineHooks &hooks)
    {
        hooks.LockUserInterface = [this](bool lock) {
            a->lockCalls.push_back(lock);
            a->station.UserInterfaceLocked = lock;
        };
        hooks.BackupDataBase = [this](int kind, const QString &reason, bool) {
            backups << QStringLiteral("%1 %2").arg(kind).arg(reason);
            return backupWorks;
        };
        hooks.ShowBusyPanel = [this](const QString &text, int) { a->busy << text; };
        hooks.HideBusyPanel = [this] { a->busy << QStringLiteral("hidden"); };
    }
    void TearDown() override
    {
        b.reset();
        a.reset();
        raw.reset();
        club.reset();
    }

    // A member row written straight into the file (PIN: his number unless given); returns its "Id".
    qint64 addMember(int memNo, const QString &surname, const QString &sex = QStringLiteral("M"),
                     const QString &type = QStringLiteral("A"), double pin = -1)
    {
        raw->exec(QStringLiteral("INSERT INTO \"CLUBLIST\" (\"Mem_No\", \"Surname\", \"First\", \"Sex\", \"Type\", "
                                 "\"S_Code\") VALUES (?, ?, 'John', ?, ?, ?)"),
                  {memNo, surname, sex, type, pin < 0 ? double(memNo) : pin});  // own PIN by default
        return raw->value(QStringLiteral("SELECT MAX(\"Id\") FROM \"CLUBLIST\"")).toLongLong();
    }
    void addCategory(const QString &code, const QString &sex, std::vector<double> levies = {},
                     const QString &description = QStringLiteral("Adult"))
    {
        levies.resize(6, 0.0);
        raw->exec(QStringLiteral(
                      "INSERT INTO \"Categories\" (\"TypeCode\", \"SexCode\", \"CodeDesc\", \"GenLevy1\", "
                      "\"GenLevy2\", \"GenLevy3\", \"GenLevy4\", \"GenLevy5\", \"GenLevy6\", \"Min_Credit\", "
                      "\"Discount\", \"Crt_Access\", \"Access_1\", \"Rep_Inc\") "
                      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, -20, 10, '1234', 1, 1)"),
                  {code, sex, description, levies[0], levies[1], levies[2], levies[3], levies[4], levies[5]});
    }
    // Reads the register and the categories again on a station.
    static void reread(OfficeStation &s)
    {
        for (Dataset *ds : {&s.members(), &s.data->TempClubListTable(), &s.data->CategoryTable(),
                            &s.data->TempCategoryTable(), &s.data->SubsAccountTable()})
            ds->requery();
    }
    void goToMember(OfficeStation &s, int memNo)
    {
        reread(s);
        ASSERT_TRUE(s.members().locate(QStringLiteral("Mem_No"), memNo));
    }
    QVariant memberValue(int memNo, const QString &field)
    {
        return raw->value(QStringLiteral("SELECT \"%1\" FROM \"CLUBLIST\" WHERE \"Mem_No\" = ?").arg(field), {memNo});
    }
    int ledgerRows() { return raw->value(QStringLiteral("SELECT COUNT(*) FROM \"SubsAccount\"")).toInt(); }

    ManualClock clock{DateTime::fromDateAndTime(QDate(2024, 7, 10), QTime(10, 0))};
    QStringList backups;
    bool backupWorks = true;
    std::unique_ptr<TestClub> club;
    std::unique_ptr<RawConnection> raw;
    std::unique_ptr<OfficeStation> a;
    std::unique_ptr<OfficeStation> b;
};
