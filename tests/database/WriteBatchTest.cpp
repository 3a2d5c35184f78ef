#include "database/DatabaseError.h"
#include "database/StatementCache.h"
#include "database/WriteBatch.h"
#include "database/WriteTransaction.h"
#include "support/ClubStation.h"
#include "support/TestClub.h"

#include <QSqlQuery>

#include <gtest/gtest.h>

#include <memory>

namespace {

// One table on the club's connection and a second station's connection that sees only what was
// committed.
class WriteBatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.made());
        own = std::make_unique<RawConnection>(folder.courtsFile());
        own->exec(QStringLiteral("CREATE TABLE \"Items\" (\"Id\" INTEGER PRIMARY KEY, \"Value\" INTEGER)"));
        other = std::make_unique<RawConnection>(folder.courtsFile());
    }
    void insert(int id, int value)
    {
        QSqlQuery q(own->db());
        WriteTransaction::exec(q, QStringLiteral("INSERT INTO \"Items\" (\"Id\", \"Value\") VALUES (?, ?)"),
                               {id, value});
    }
    // One item of a batch: its rows whole or not at all; a kept item adds row `addition` as the
    // batch commits.
    void item(WriteBatch &batch, std::initializer_list<int> ids, bool keep, int addition = 0)
    {
        batch.begin();
        WriteTransaction write(own->db());
        for (int id : ids)
            insert(id, id * 10);
        if (!keep)
            return;
        write.commit();
        if (addition)
            batch.beforeCommit([this, addition] { insert(addition, 0); });
    }
    int committed() { return other->value(QStringLiteral("SELECT COUNT(*) FROM \"Items\"")).toInt(); }

    TestDatabaseFolder folder;
    std::unique_ptr<RawConnection> own;
    std::unique_ptr<RawConnection> other;
};

TEST_F(WriteBatchTest, ItemsKeepOrDropThemselvesWholeAndTheirAdditionsGoWithTheBatch)
{
    {
        WriteBatch batch(own->db(), 60000);
        item(batch, {1, 2}, true, 100);
        item(batch, {3, 4}, false, 300);
        item(batch, {5}, true, 500);
        EXPECT_FALSE(batch.commitIfDue());  // held for less than its time
        EXPECT_EQ(committed(), 0);
        batch.commit();
        EXPECT_EQ(other->strings(QStringLiteral("SELECT \"Id\" FROM \"Items\" ORDER BY \"Id\"")),
                  (QStringList{"1", "2", "5", "100", "500"}));
        EXPECT_FALSE(batch.waitingLost());

        // A batch left without its commit keeps nothing, its additions neither.
        item(batch, {6}, true, 600);
    }
    EXPECT_EQ(committed(), 5);
    EXPECT_FALSE(WriteTransaction::active(own->db()));
}

// An addition that fails loses the batch's additions alone: the items are committed.
TEST_F(WriteBatchTest, AFailedAdditionLosesTheAdditionsAndKeepsTheBatch)
{
    WriteBatch batch(own->db(), 60000);
    item(batch, {1}, true, 100);
    item(batch, {2}, true, 1);  // its addition collides with item 1
    batch.commit();
    EXPECT_TRUE(batch.waitingLost());
    EXPECT_EQ(other->strings(QStringLiteral("SELECT \"Id\" FROM \"Items\" ORDER BY \"Id\"")), (QStringList{"1", "2"}));
}

TEST_F(WriteBatchTest, ABatchHeldLongEnoughCommitsAndTheNextItemBeginsAnother)
{
    WriteBatch batch(own->db(), 0);
    item(batch, {1}, true);
    EXPECT_TRUE(batch.commitIfDue());
    EXPECT_EQ(committed(), 1);
    EXPECT_FALSE(batch.running());
    EXPECT_TRUE(batch.begin());
    EXPECT_FALSE(batch.begin());
    batch.commit();
}

TEST_F(WriteBatchTest, AnInnerBatchWritesIntoTheOuterOneWhichCommitsIt)
{
    {
        WriteBatch outer(own->db(), 60000);
        item(outer, {1}, true);
        {
            WriteBatch inner(own->db(), 0);
            EXPECT_TRUE(inner.inner());
            EXPECT_TRUE(inner.running());
            EXPECT_FALSE(inner.begin());
            item(inner, {2}, true, 200);
            item(inner, {3}, false);
            inner.commit();  // the outer one's hold is not due: nothing committed
            EXPECT_EQ(committed(), 0);
            inner.rollback();  // and nothing of the outer one's dropped
            EXPECT_TRUE(outer.running());
        }
        EXPECT_EQ(committed(), 0);
        outer.commit();
        EXPECT_EQ(other->strings(QStringLiteral("SELECT \"Id\" FROM \"Items\" ORDER BY \"Id\"")),
                  (QStringList{"1", "2", "200"}));
    }
    // An outer batch held long enough commits at the inner one's commit; after it, a batch of its
    // own serves the connection again.
    {
        WriteBatch outer(own->db(), 0);
        WriteBatch inner(own->db(), 60000);
        item(inner, {4}, true);
        inner.commit();
        EXPECT_EQ(committed(), 4);
        EXPECT_FALSE(outer.running());
    }
    WriteBatch alone(own->db(), 60000);
    EXPECT_FALSE(alone.inner());
    item(alone, {5}, true);
    EXPECT_EQ(committed(), 4);
    alone.commit();
    EXPECT_EQ(committed(), 5);
}

// The cache hands a prepared statement out again only when nobody still reads its rows.
TEST_F(WriteBatchTest, ACachedStatementIsNeverTakenFromAReaderAndServesEveryBinding)
{
    for (int id = 1; id <= 3; ++id)
        insert(id, id * 10);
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
    for (int id : {2, 3, 1}) {
        QSqlQuery q(own->db());
        WriteTransaction::exec(q, one, {id});
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toInt(), id * 10);
        q.finish();
        if (!first)
            first = q.result();
        EXPECT_EQ(q.result(), first);
    }

    QSqlQuery broken(own->db());
    EXPECT_THROW(WriteTransaction::exec(broken, QStringLiteral("SELECT * FROM \"NoSuchTable\"")), DatabaseError);
}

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

// A station's change stamps asked for inside a batch: gathered, and written once each just before
// the batch commits, with the time of the commit; a batch rolled back stamps nothing.
TEST(WriteBatchStamps, EachTableIsStampedOnceWhenTheBatchCommits)
{
    ManualClock clock{DateTime(46000.5)};
    TestClub club{clock};
    ASSERT_TRUE(club.made());
    ClubStation master(clock, club.path(), true, QStringLiteral("MASTER"));
    ASSERT_TRUE(master.start());
    RawConnection other(club.courtsFile());
    const QSqlDatabase db = master.data->ADOConnection();
    const auto stampOf = [&](int id) {
        return other.value(QStringLiteral("SELECT \"Last Modified\" FROM \"Tables\" WHERE \"Id\" = ?"), {id})
            .toDouble();
    };
    const double members = stampOf(18), ledger = stampOf(24), events = stampOf(22);
    {
        WriteBatch batch(db, 60000);
        for (int i = 0; i < 3; ++i) {
            batch.begin();
            WriteTransaction item(db);
            master.stamps->SetModifiedDate(18);
            master.stamps->SetModifiedDate(24);
            master.stamps->SetModifiedDate(22);
            item.commit();
            clock.advanceSeconds(1);
        }
        // Nothing stamped yet, on this connection either.
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT \"Last Modified\" FROM \"Tables\" WHERE \"Id\" = 18")) && q.next());
        EXPECT_EQ(q.value(0).toDouble(), members);
        q.finish();
        batch.commit();
    }
    EXPECT_DOUBLE_EQ(stampOf(18), clock.now().days());
    EXPECT_DOUBLE_EQ(stampOf(24), clock.now().days());
    EXPECT_DOUBLE_EQ(stampOf(22), clock.now().days());
    EXPECT_DOUBLE_EQ(master.station.TableStamps.at(18).days(), clock.now().days());
    EXPECT_GT(stampOf(18), members);
    EXPECT_GT(stampOf(22), events);
    EXPECT_GT(stampOf(24), ledger);

    // Rolled back: no stamp; outside a batch: stamped at once.
    const double kept = stampOf(18);
    clock.advanceSeconds(5);
    {
        WriteBatch batch(db, 60000);
        batch.begin();
        master.stamps->SetModifiedDate(18);
        batch.rollback();
    }
    EXPECT_EQ(stampOf(18), kept);
    master.stamps->SetModifiedDate(18);
    EXPECT_DOUBLE_EQ(stampOf(18), clock.now().days());
}

}  // namespace
