#include "database/WriteTransaction.h"
#include "database/DatabaseError.h"
#include "support/TestClub.h"

#include <QSqlQuery>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace {

// A club database with a table whose row 2 meets a failing disk (SQLite rolls the whole write
// back by itself; on PostgreSQL the write takes no statement more).
struct FailingItems {
    TestDatabaseFolder folder;
    RawConnection own{folder.courtsFile()};
    RawConnection other{folder.courtsFile()};

    FailingItems()
    {
        own.exec(QStringLiteral("CREATE TABLE \"Items\" (\"Id\" INTEGER PRIMARY KEY, \"Value\" INTEGER)"));
        other.refuseWrites(QStringLiteral("failing"), QStringLiteral("INSERT"), QStringLiteral("Items"),
                           RawConnection::Fault::DiskFailing, QStringLiteral("NEW.\"Id\" = 2"));
    }
    static void insert(const QSqlDatabase &db, int id)
    {
        QSqlQuery q(db);
        WriteTransaction::exec(q, QStringLiteral("INSERT INTO \"Items\" (\"Id\", \"Value\") VALUES (?, ?)"),
                               {id, id * 10});
    }
    // Rows 1 and 2 in the running write: the failure of row 2 (none: it was written).
    std::optional<DatabaseError> insertOneAndTwo()
    {
        insert(own.db(), 1);
        try {
            insert(own.db(), 2);
        } catch (const DatabaseError &e) {
            return e;
        }
        return std::nullopt;
    }
    int rows() { return other.value(QStringLiteral("SELECT COUNT(*) FROM \"Items\"")).toInt(); }
};

// A write whose statement failed and was passed over is over before its commit: the commit says
// so, instead of passing for one, and nothing of the write is kept.
TEST(WriteTransactionTest, AWriteTheEngineEndedBeforeItsCommitIsNotTakenForCommitted)
{
    FailingItems items;
    ASSERT_TRUE(items.folder.made());

    WriteTransaction write(items.own.db());
    const std::optional<DatabaseError> failed = items.insertOneAndTwo();
    ASSERT_TRUE(failed) << "the second row was written";
    EXPECT_TRUE(failed->databaseUnavailable()) << failed->detail().toStdString();
    try {
        write.commit();
        ADD_FAILURE() << "the commit passed";
    } catch (const DatabaseError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("The write cannot be committed"));
        EXPECT_TRUE(e.databaseUnavailable()) << e.detail().toStdString();
    }
    EXPECT_EQ(items.rows(), 0);
    EXPECT_FALSE(WriteTransaction::active(items.own.db()));
}

// After such a failure the write goes no further: a statement that followed would be committed
// on its own on SQLite, out of any transaction (a balance kept without its ledger row). What
// follows is refused, whether a statement or a part of its own, and nothing after the failure is
// kept either.
TEST(WriteTransactionTest, NothingFollowsAFailureThatEndedTheWrite)
{
    struct Case {
        const char *what;
        std::function<void(const QSqlDatabase &)> next;
    };
    const Case cases[] = {
        {"a statement", [](const QSqlDatabase &db) { FailingItems::insert(db, 3); }},
        {"a part of its own",
         [](const QSqlDatabase &db) {
             WriteTransaction part(db);
             FailingItems::insert(db, 3);
             part.commit();
         }},
    };
    for (const Case &c : cases) {
        FailingItems items;
        ASSERT_TRUE(items.folder.made());
        {
            WriteTransaction write(items.own.db());
            ASSERT_TRUE(items.insertOneAndTwo()) << c.what;  // passed over, as an event line's failure is
            try {
                c.next(items.own.db());
                ADD_FAILURE() << c.what << " went on";
            } catch (const DatabaseError &e) {
                EXPECT_TRUE(e.databaseUnavailable()) << c.what << ": " << e.detail().toStdString();
            }
        }
        EXPECT_EQ(items.rows(), 0) << c.what;
        EXPECT_FALSE(WriteTransaction::active(items.own.db())) << c.what;
    }
}

}  // namespace
