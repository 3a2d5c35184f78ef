#include "database/DatabaseError.h"
#include "database/DatabaseLocation.h"
#include "database/SqlDialect.h"
#include "support/TestClub.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

#include <gtest/gtest.h>

#include <optional>

namespace {

using Fault = DatabaseError::Fault;

const char *name(Fault fault)
{
    switch (fault) {
    case Fault::Own:
        return "own";
    case Fault::Locked:
        return "locked";
    case Fault::Unavailable:
        return "unavailable";
    case Fault::Unreachable:
        return "unreachable";
    }
    return "?";
}

// The engines' codes, not their texts, tell a fault that passes from one of the statement itself.
TEST(DatabaseErrorTest, TheEnginesCodesTellAPassingFaultFromTheStatementsOwn)
{
    const struct {
        const char *code;
        Fault fault;
    } postgres[] = {
        {"08006", Fault::Unreachable},  // the connection broke
        {"08001", Fault::Unreachable},
        {"57P01", Fault::Unreachable},  // the server shuts down
        {"57P03", Fault::Unreachable},  // the server is starting
        {"55P03", Fault::Locked},       // a lock not had within the lock time-out
        {"40P01", Fault::Locked},       // a deadlock
        {"40001", Fault::Locked},       // a serialisation failure
        {"57014", Fault::Unavailable},  // the statement time-out
        {"53100", Fault::Unavailable},  // a full disk
        {"53300", Fault::Unavailable},  // too many connections
        {"40003", Fault::Unavailable},
        {"25006", Fault::Unavailable},  // a server that only reads
        {"58030", Fault::Unavailable},  // a failing disk
        {"23505", Fault::Own},          // a key taken
        {"23502", Fault::Own},          // a value missing
        {"22003", Fault::Own},          // a number out of range
        {"42P01", Fault::Own},          // no such table
        {"P0001", Fault::Own},          // a rule of a trigger
        {"25P02", Fault::Own},          // after a failed statement of the same write
        {"", Fault::Own},
    };
    for (const auto &c : postgres)
        EXPECT_EQ(DatabaseError::postgresFault(QLatin1String(c.code)), c.fault) << "SQLSTATE " << c.code;

    const struct {
        const char *code;
        Fault fault;
    } sqlite[] = {
        {"5", Fault::Locked},          // busy
        {"517", Fault::Locked},        // busy, extended
        {"6", Fault::Locked},          // locked
        {"8", Fault::Unavailable},     // read-only
        {"1032", Fault::Unavailable},  // read-only: the file was moved
        {"10", Fault::Unavailable},    // I/O error
        {"3338", Fault::Unavailable},  // I/O error, extended
        {"13", Fault::Unavailable},    // full
        {"14", Fault::Unavailable},    // cannot open
        {"19", Fault::Own},            // constraint
        {"2067", Fault::Own},          // a unique key taken
        {"1811", Fault::Own},          // a trigger's rule
        {"1", Fault::Own},
        {"11", Fault::Own},  // a damaged file does not mend by waiting
        {"", Fault::Own},
        {"x", Fault::Own},
    };
    for (const auto &c : sqlite)
        EXPECT_EQ(DatabaseError::sqliteFault(QLatin1String(c.code)), c.fault) << "result code " << c.code;

    // The program's own errors are the statement's.
    EXPECT_FALSE(DatabaseError(QStringLiteral("Field 'X' not found")).databaseUnavailable());
}

// Real errors of the engine this run is on, on a connection opened as a station opens its own:
// each carries the engine's code, and the code its kind.
class EngineErrorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.made());
        other = std::make_unique<RawConnection>(folder.courtsFile());
        other->exec(QStringLiteral("CREATE TABLE \"Items\" (\"Id\" INTEGER PRIMARY KEY, \"Value\" INTEGER NOT NULL)"));
        other->exec(QStringLiteral("INSERT INTO \"Items\" (\"Id\", \"Value\") VALUES (1, 10)"));
        const DatabaseLocation location = DatabaseLocation::forFolder(folder.path());
        db = QSqlDatabase::addDatabase(location.driverName(), connection);
        location.openConnection(db, DatabaseLocation::Which::Courts);
    }
    void TearDown() override
    {
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connection);
    }
    // The error of one statement on the station's connection.
    std::optional<DatabaseError> failure(const QString &sql)
    {
        QSqlQuery q(db);
        if (q.exec(sql))
            return std::nullopt;
        return DatabaseError(QStringLiteral("The statement failed"), q);
    }
    void expect(const std::optional<DatabaseError> &error, Fault fault)
    {
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->fault(), fault) << name(error->fault()) << ": " << error->detail().toStdString();
        EXPECT_FALSE(error->code().isEmpty() && fault != Fault::Unreachable) << error->detail().toStdString();
    }

    TestDatabaseFolder folder;
    std::unique_ptr<RawConnection> other;
    const QString connection = QStringLiteral("station-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QSqlDatabase db;
};

TEST_F(EngineErrorTest, EachErrorOfTheEngineIsOfTheKindItsCodeSays)
{
    // The row's own: a key taken, a value missing.
    expect(failure(QStringLiteral("INSERT INTO \"Items\" (\"Id\", \"Value\") VALUES (1, 11)")), Fault::Own);
    expect(failure(QStringLiteral("INSERT INTO \"Items\" (\"Id\") VALUES (2)")), Fault::Own);

    // Another station holds the write lock past the lock wait.
    other->holdWriteLock();
    std::optional<DatabaseError> locked;
    for (const QString &statement : SqlDialect::forDatabase(db)->beginWrite())
        if ((locked = failure(statement)))
            break;
    QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
    other->exec(QStringLiteral("ROLLBACK"));
    expect(locked, Fault::Locked);

    // A failing disk; a full one.
    other->refuseWrites(QStringLiteral("failing"), QStringLiteral("INSERT"), QStringLiteral("Items"),
                        RawConnection::Fault::DiskFailing, QStringLiteral("NEW.\"Id\" = 3"));
    other->refuseWrites(QStringLiteral("full"), QStringLiteral("INSERT"), QStringLiteral("Items"),
                        RawConnection::Fault::DiskFull, QStringLiteral("NEW.\"Id\" = 4"));
    expect(failure(QStringLiteral("INSERT INTO \"Items\" (\"Id\", \"Value\") VALUES (3, 30)")), Fault::Unavailable);
    expect(failure(QStringLiteral("INSERT INTO \"Items\" (\"Id\", \"Value\") VALUES (4, 40)")), Fault::Unavailable);

    if (db.driverName() != QLatin1String("QPSQL"))
        return;
    // The server's statement time-out.
    ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral("SET statement_timeout = 50")));
    expect(failure(QStringLiteral("SELECT pg_sleep(5)")), Fault::Unavailable);
    ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral("SET statement_timeout = 60000")));
    // The server ends the connection.
    QSqlQuery pid(db);
    ASSERT_TRUE(pid.exec(QStringLiteral("SELECT pg_backend_pid()")) && pid.next());
    other->exec(QStringLiteral("SELECT pg_terminate_backend(?)"), {pid.value(0)});
    pid.finish();
    const std::optional<DatabaseError> gone = failure(QStringLiteral("SELECT 1"));
    expect(gone, Fault::Unreachable);
    EXPECT_TRUE(gone->serverUnreachable());
}

// A write refused as read-only passes on a connection that can still write (here one told to take
// no writes for a while); a connection that holds its file read-only (opened while it could not be
// written) or whose file was replaced under it writes no more: only a new connection will.
TEST_F(EngineErrorTest, AConnectionThatCanWriteNoMoreIsToldFromARefusalThatPasses)
{
    const std::unique_ptr<SqlDialect> dialect = SqlDialect::forDatabase(db);
    const QString write = QStringLiteral("UPDATE \"Items\" SET \"Value\" = 11");
    ASSERT_TRUE(RawConnection::setReadOnly(db, true));
    const std::optional<DatabaseError> passing = failure(write);
    ASSERT_TRUE(RawConnection::setReadOnly(db, false));
    ASSERT_TRUE(passing.has_value());
    EXPECT_FALSE(dialect->connectionCannotWrite(db, passing->code())) << passing->detail().toStdString();
    if (db.driverName() == QLatin1String("QPSQL"))
        return;  // a server's connection that only reads is told by the write the station tries

    const QString name = QStringLiteral("read-only-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        QSqlDatabase readOnly = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        readOnly.setDatabaseName(folder.courtsFile());
        readOnly.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        ASSERT_TRUE(readOnly.open());
        QSqlQuery q(readOnly);
        ASSERT_FALSE(q.exec(write));
        const DatabaseError error(QStringLiteral("The statement failed"), q);
        EXPECT_TRUE(dialect->connectionCannotWrite(readOnly, error.code())) << error.detail().toStdString();
        EXPECT_FALSE(dialect->connectionCannotWrite(db, error.code()));           // this one still writes
        EXPECT_TRUE(dialect->connectionCannotWrite(db, QStringLiteral("1032")));  // the file replaced
        EXPECT_FALSE(dialect->connectionCannotWrite(db, QStringLiteral("14")));
    }
    QSqlDatabase::removeDatabase(name);
}

}  // namespace
