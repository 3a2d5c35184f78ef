#include "database/DatabaseLocation.h"
#include "platform/Clock.h"
#include "support/TestClub.h"
#include "support/TestEngine.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Whether the test cluster holds a database of this name.
bool clusterHasDatabase(const QString &name)
{
    const QString connection = QStringLiteral("engine-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool found = false;
    {
        const PostgresServer server = testPostgresServer();
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
        db.setHostName(server.host);
        db.setPort(server.port);
        db.setUserName(server.user);
        db.setDatabaseName(QStringLiteral("postgres"));
        EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = ?"));
        q.addBindValue(name);
        found = q.exec() && q.next();
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return found;
}

}  // namespace

// The test club and the plain connections stand on the engine of the run: a test that passes on
// the PostgreSQL run has run on PostgreSQL.
TEST(TestEngine, TheClubAndItsPlainConnectionsUseTheRunsEngine)
{
    ManualClock clock{DateTime(46000.5)};
    auto club = std::make_unique<TestClub>(clock);
    ASSERT_TRUE(club->made());
    const DatabaseLocation location = club->location();
    EXPECT_EQ(location.isPostgres(), testOnPostgres());

    RawConnection courts(club->courtsFile());
    RawConnection status(club->statusFile());
    EXPECT_EQ(courts.db().driverName(), testOnPostgres() ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"));
    // Each connection sees its own database's tables, named as on SQLite.
    EXPECT_EQ(courts.value(QStringLiteral("SELECT COUNT(*) FROM \"Setup\"")).toInt(), 1);
    EXPECT_FALSE(status.value(QStringLiteral("SELECT COUNT(*) FROM \"Status\"")).isNull());
    EXPECT_TRUE(status.value(QStringLiteral("SELECT COUNT(*) FROM \"Setup\"")).isNull());
    if (!testOnPostgres())
        return;

    EXPECT_EQ(courts.value(QStringLiteral("SELECT current_setting('search_path')")).toString(),
              QStringLiteral("courts"));
    EXPECT_EQ(status.value(QStringLiteral("SELECT current_setting('search_path')")).toString(),
              QStringLiteral("status"));
    EXPECT_FALSE(QFileInfo::exists(club->courtsFile()));
    EXPECT_FALSE(QFileInfo::exists(club->statusFile()));
    const QString database = location.server().name;
    EXPECT_TRUE(clusterHasDatabase(database));

    // Dropped with the club, though the connections on it are still open.
    club.reset();
    EXPECT_FALSE(clusterHasDatabase(database));
}
