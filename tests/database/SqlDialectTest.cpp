#include "database/PostgresDialect.h"
#include "database/SqliteDialect.h"

#include <gtest/gtest.h>

namespace {

struct KindCase {
    const char *declaredType;
    bool primaryKey;
    FieldKind sqlite;
    int sqliteSize;
    FieldKind postgres;
    int postgresSize;
};

// The kind each engine gives a column that has no field definition: the rules both share, and the
// type names only one of them knows.
TEST(SqlDialect, KindOfColumnKeepsEachEnginesTypeNames)
{
    const KindCase cases[] = {
        {"INTEGER", true, FieldKind::AutoInc, 0, FieldKind::AutoInc, 0},
        {"integer", false, FieldKind::Long, 0, FieldKind::Long, 0},
        {"SMALLINT", false, FieldKind::Short, 0, FieldKind::Short, 0},
        {"boolean", false, FieldKind::Bool, 0, FieldKind::Bool, 0},
        {"TIMESTAMP", false, FieldKind::DateTime, 0, FieldKind::DateTime, 0},
        {"double precision", false, FieldKind::Double, 0, FieldKind::Double, 0},
        {" VARCHAR( 30 ) ", false, FieldKind::Text, 30, FieldKind::Text, 30},
        {"VARCHAR", false, FieldKind::Text, 0, FieldKind::Text, 0},
        {"TEXT", false, FieldKind::Memo, 0, FieldKind::Memo, 0},
        // SQLite's own names.
        {"SHORT", false, FieldKind::Short, 0, FieldKind::Memo, 0},
        {"YESNO", false, FieldKind::Bool, 0, FieldKind::Memo, 0},
        {"BIT", false, FieldKind::Bool, 0, FieldKind::Memo, 0},
        {"LONG", false, FieldKind::Long, 0, FieldKind::Memo, 0},
        {"NVARCHAR(12)", false, FieldKind::Text, 12, FieldKind::Text, 0},
        {"TEXT(5)", false, FieldKind::Text, 5, FieldKind::Memo, 0},
        // PostgreSQL's own spelling.
        {"character varying(40)", false, FieldKind::Text, 0, FieldKind::Text, 40},
    };
    const SqliteDialect sqlite;
    const PostgresDialect postgres;
    for (const KindCase &c : cases) {
        SCOPED_TRACE(c.declaredType);
        const SqlDialect::Column column{QStringLiteral("C"), QString::fromLatin1(c.declaredType), c.primaryKey};
        int size = -1;
        EXPECT_EQ(sqlite.kindOfColumn(column, &size), c.sqlite);
        EXPECT_EQ(size, c.sqliteSize);
        size = -1;
        EXPECT_EQ(postgres.kindOfColumn(column, &size), c.postgres);
        EXPECT_EQ(size, c.postgresSize);
    }
}

TEST(SqlDialect, RowKeyIsASingleIntegerPrimaryKeyOrTheRowId)
{
    using Column = SqlDialect::Column;
    const Column id{QStringLiteral("Id"), QStringLiteral("INTEGER"), true};
    const Column code{QStringLiteral("Code"), QStringLiteral("VARCHAR(4)"), true};
    const Column day{QStringLiteral("Day"), QStringLiteral("INTEGER"), true};
    const Column name{QStringLiteral("Name"), QStringLiteral("TEXT"), false};
    const SqliteDialect sqlite;
    const PostgresDialect postgres;
    for (const SqlDialect *dialect :
         {static_cast<const SqlDialect *>(&sqlite), static_cast<const SqlDialect *>(&postgres)}) {
        EXPECT_EQ(dialect->rowKeyColumn({name, id}), QStringLiteral("Id"));
        EXPECT_EQ(dialect->rowKeyColumn({code, name}), QStringLiteral("rowid"));
        EXPECT_EQ(dialect->rowKeyColumn({id, day}), QStringLiteral("rowid"));
        EXPECT_EQ(dialect->rowKeyColumn({name}), QStringLiteral("rowid"));
    }
}

// What each engine offers a connection, as the callers ask it by the connection's driver: the
// routines that pick one way or the other (change notices or data versions, kept transaction
// statements, the planner's figures read again after another connection took them) take it
// from here.
TEST(SqlDialect, EachDriverAnswersItsEnginesCapabilities)
{
    struct Case {
        const char *driver;
        bool changeNotifications;
        bool dataVersion;
        bool preparedTransactions;
        bool sharedStatistics;
    };
    const Case cases[] = {
        {"QSQLITE", false, true, true, false},
        {"QPSQL", true, false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.driver);
        const std::unique_ptr<SqlDialect> dialect = SqlDialect::forDriver(QString::fromLatin1(c.driver));
        ASSERT_TRUE(dialect);
        EXPECT_EQ(dialect->hasChangeNotifications(), c.changeNotifications);
        EXPECT_EQ(!dialect->dataVersionStatement().isEmpty(), c.dataVersion);
        EXPECT_EQ(dialect->preparesTransactionStatements(), c.preparedTransactions);
        EXPECT_EQ(dialect->reloadStatistics().isEmpty(), c.sharedStatistics);
        EXPECT_FALSE(dialect->statisticsTargets().isEmpty());
    }
    EXPECT_FALSE(SqlDialect::forDriver(QStringLiteral("QODBC")));
    EXPECT_FALSE(SqlDialect::forDriver(QString()));
}

// An index of a schema step hands its rows in the program's order on the server too: nulls
// first going up, texts compared without regard to case in the collation that compares so.
TEST(SqlDialect, AServersIndexKeepsTheProgramsOrder)
{
    struct Case {
        const char *step;
        const char *server;
    };
    const Case cases[] = {
        {R"(CREATE INDEX "CourtUsage.Date Order" ON "CourtUsage" ("Date"))",
         R"(CREATE INDEX "CourtUsage.Date Order" ON "CourtUsage" ("Date" NULLS FIRST))"},
        {R"(CREATE INDEX "D.N" ON "D" ("Surname" COLLATE NOCASE, "First" COLLATE NOCASE, "Id" ASC))",
         R"(CREATE INDEX "D.N" ON "D" ("Surname" COLLATE "courts"."nocase" NULLS FIRST, )"
         R"("First" COLLATE "courts"."nocase" NULLS FIRST, "Id" ASC))"},
        {"CREATE INDEX \"X.A, B (C)\" ON \"T\" (\"Day, Of (Week)\",\"Start\") WHERE \"Active\" = 0 OR (\"Active\" = 1)",
         "CREATE INDEX \"X.A, B (C)\" ON \"T\" (\"Day, Of (Week)\" NULLS FIRST, \"Start\" NULLS FIRST) WHERE "
         "\"Active\" = 0 OR (\"Active\" = 1)"},
        {R"(CREATE TABLE "T" ("A" TEXT COLLATE NOCASE))", R"(CREATE TABLE "T" ("A" TEXT COLLATE NOCASE,)"},
    };
    const PostgresDialect server;
    const SqliteDialect file;
    for (const Case &c : cases) {
        const QString step = QString::fromUtf8(c.step);
        EXPECT_TRUE(server.schemaStatement(step).startsWith(QString::fromUtf8(c.server)))
            << server.schemaStatement(step).toStdString();
        EXPECT_EQ(file.schemaStatement(step), step);
    }
}

}  // namespace
