/*
 * Tests WriteBatch, which gathers items, each with its own WriteTransaction, into one transaction
 * that is committed only by commit() or by commitIfDue() once its hold time has passed. Callbacks
 * queued with afterCommit run only after that commit, and a batch destroyed without it keeps no
 * rows and runs no callbacks. A second connection to the same file stands in for another station,
 * so its row count shows only committed rows. The last two tests check that StatementCache never
 * hands out a prepared statement whose rows are still being read, and that a nested cache on the
 * same driver leaves the outer one serving.
 */
#include "courts/WriteBatch.h"
#include "courts/WriteTransaction.h"
#include "database/DatabaseError.h"
#include "database/StatementCache.h"
#include "support/TestClub.h"

#include <QSqlQuery>

#include <gtest/gtest.h>

#include <memory>

namespace {

// One table on the club's connection and a second station's connection that sees only what was
// committed.
class WriteBatchTest : public ::testing::Test {
protected:
    // Both connections open the same courts file. The table is created before any batch exists, so
    // it is there for both.
    void SetUp() override
    {
        ASSERT_TRUE(folder.made());
        own = std::make_unique<RawConnection>(folder.courtsFile());
        own->exec(QStringLiteral("CREATE TABLE \"Items\" (\"Id\" INTEGER PRIMARY KEY, \"Value\" INTEGER)"));
        other = std::make_unique<RawConnection>(folder.courtsFile());
    }
    // Binds the id and value through WriteTransaction::exec; a duplicate id fails, because Id is
    // the primary key.
    void insert(int id, int value)
    {
        QSqlQuery q(own->db());
        WriteTransaction::exec(q, QStringLiteral("INSERT INTO \"Items\" (\"Id\", \"Value\") VALUES (?, ?)"), {id, value});
    }
    // One item of a batch: its rows whole or not at all.
    void item(WriteBatch &batch, std::initializer_list<int> ids, bool keep, const QString &done = {})
    {
        // The batch is begun before the item's WriteTransaction, so the item nests inside the
        // batch's transaction.
        batch.begin();
        WriteTransaction write(own->db());
        for (int id : ids)
            insert(id, id * 10);
        // Returning without commit lets the WriteTransaction's destructor drop this item's rows
        // alone; the rest of the batch survives, as the count of 3 (rows 1, 2, 5) shows.
        if (!keep)
            return;
        write.commit();
        // A callback is queued only after its item commits, so a dropped item never queues one.
        if (!done.isEmpty())
            batch.afterCommit([this, done] { this->done << done; });
    }
    // Counts through the other connection, so rows held in an open batch are not counted.
    int committed() { return other->value(QStringLiteral("SELECT COUNT(*) FROM \"Items\"")).toInt(); }

    TestDatabaseFolder folder;
    std::unique_ptr<RawConnection> own;
    std::unique_ptr<RawConnection> other;
    QStringList done;
};

TEST_F(WriteBatchTest, ItemsKeepOrDropThemselvesWholeAndWhatWaitedRunsAfterTheCommit)
{
    {
        // A hold of 60000 keeps commitIfDue from committing during the test, so only the explicit
        // commit writes.
        WriteBatch batch(own->db(), 60000);
        item(batch, {1, 2}, true, QStringLiteral("first"));
        item(batch, {3, 4}, false, QStringLiteral("dropped"));
        item(batch, {5}, true, QStringLiteral("third"));
        EXPECT_FALSE(batch.commitIfDue());  // held for less than its time
        EXPECT_EQ(committed(), 0);
        EXPECT_TRUE(done.isEmpty());
        batch.commit();
        EXPECT_EQ(committed(), 3);
        // Callbacks run in the order their items were added, and the dropped item's is absent.
        EXPECT_EQ(done, (QStringList{QStringLiteral("first"), QStringLiteral("third")}));

        // A batch left without its commit keeps nothing and runs nothing of what waited.
        item(batch, {6}, true, QStringLiteral("never"));
    }
    EXPECT_EQ(committed(), 3);
    EXPECT_EQ(done.size(), 2);
    // Leaving the scope rolled back the open batch with item 6, so no transaction stays open on
    // the connection.
    EXPECT_FALSE(WriteTransaction::active(own->db()));
}

TEST_F(WriteBatchTest, ABatchHeldLongEnoughCommitsAndTheNextItemBeginsAnother)
{
    // A hold of 0 makes the batch due as soon as it has an item.
    WriteBatch batch(own->db(), 0);
    item(batch, {1}, true, QStringLiteral("one"));
    EXPECT_TRUE(batch.commitIfDue());
    EXPECT_EQ(committed(), 1);
    EXPECT_EQ(done, QStringList{QStringLiteral("one")});
    EXPECT_FALSE(batch.running());
    // begin() returns true only when it starts a new transaction; the second call finds it running
    // and returns false.
    EXPECT_TRUE(batch.begin());
    EXPECT_FALSE(batch.begin());
    batch.commit();
}

// The cache hands a prepared statement out again only when nobody still reads its rows.
TEST_F(WriteBatchTest, ACachedStatementIsNeverTakenFromAReaderAndServesEveryBinding)
{
    for (int id = 1; id <= 3; ++id)
        insert(id, id * 10);
    // The cache is attached to own's database for the whole test; the queries below use it through
    // WriteTransaction::exec.
    const StatementCache cache(own->db());
    const QString all = QStringLiteral("SELECT \"Value\" FROM \"Items\" ORDER BY \"Id\"");
    QSqlQuery outer(own->db());
    WriteTransaction::exec(outer, all);
    ASSERT_TRUE(outer.next());
    EXPECT_EQ(outer.value(0).toInt(), 10);
    {
        QSqlQuery inner(own->db());  // the same statement while the outer one is being read
        WriteTransaction::exec(inner, all);
        int rows = 0;
        while (inner.next())
            ++rows;
        EXPECT_EQ(rows, 3);
        // Outer still has rows to read, so the same SQL text must get its own statement instead of
        // resetting outer's.
        EXPECT_NE(inner.result(), outer.result());
    }
    ASSERT_TRUE(outer.next());
    EXPECT_EQ(outer.value(0).toInt(), 20);
    ASSERT_TRUE(outer.next());
    EXPECT_EQ(outer.value(0).toInt(), 30);
    outer.finish();

    // Finished: the one statement serves each new binding.
    const QString one = QStringLiteral("SELECT \"Value\" FROM \"Items\" WHERE \"Id\" = ?");
    const QSqlResult *first = nullptr;
    // The ids are taken out of order so that a stale result from the previous binding would show
    // up as a wrong value.
    for (int id : {2, 3, 1}) {
        QSqlQuery q(own->db());
        WriteTransaction::exec(q, one, {id});
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toInt(), id * 10);
        q.finish();
        if (!first)
            first = q.result();
        // Once finished, the one statement is reused for each binding: every query shares the
        // first query's result object.
        EXPECT_EQ(q.result(), first);
    }

    QSqlQuery broken(own->db());
    // A statement that cannot be prepared throws DatabaseError instead of returning false.
    EXPECT_THROW(WriteTransaction::exec(broken, QStringLiteral("SELECT * FROM \"NoSuchTable\"")), DatabaseError);
}

// StatementCache::of returns the outer cache while an inner one exists and after it ends, and
// returns null once the outer one is destroyed too.
TEST_F(WriteBatchTest, AnInnerCacheStandsAsideAndTheOuterOneEndsServing)
{
    {
        const StatementCache outer(own->db());
        {
            const StatementCache inner(own->db());
            EXPECT_EQ(StatementCache::of(own->db().driver()), &outer);
        }
        EXPECT_EQ(StatementCache::of(own->db().driver()), &outer);
    }
    EXPECT_EQ(StatementCache::of(own->db().driver()), nullptr);
}

} // namespace
