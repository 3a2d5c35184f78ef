#include "database/WriteTransaction.h"
#include "database/CommitOutcome.h"
#include "database/DatabaseError.h"
#include "database/EngineConnection.h"
#include "database/ServerDeadline.h"
#include "support/HeldCommit.h"
#include "support/TestClub.h"
#include "support/TestEngine.h"

#include <QEventLoop>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>

#include <libpq-fe.h>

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

namespace {

// A connection of the window thread's, watched by the deadline as the station watches its own,
// on a table whose commits wait at the server until the gate lets them go.
struct HeldCommits {
    TestDatabaseFolder folder;
    RawConnection own{folder.courtsFile()};
    RawConnection other{folder.courtsFile()};
    ServerDeadline deadline{500};

    HeldCommits()
    {
        own.exec(QStringLiteral("CREATE TABLE \"Items\" (\"Id\" INTEGER PRIMARY KEY, \"Value\" INTEGER)"));
        holdCommitsOf(other, QStringLiteral("Items"));
        deadline.watch(PQsocket(postgresConnection(own.db().driver())));
    }
    void write(int id)
    {
        WriteTransaction write(own.db());
        QSqlQuery q(own.db());
        WriteTransaction::exec(q, QStringLiteral("INSERT INTO \"Items\" (\"Id\", \"Value\") VALUES (?, 1)"), {id});
        q.finish();
        write.commit();
    }
    int rows(int id)
    {
        return other.value(QStringLiteral("SELECT COUNT(*) FROM \"Items\" WHERE \"Id\" = ?"), {id}).toInt();
    }
};

}  // namespace

// A write whose COMMIT the server answers only after the deadline: the commit is found out for a
// person who waits on it at this level of the event loops, and only then; a write committed
// inside a nested event loop (the loop's pass inside a question) is left to its routine.
TEST(WriteTransactionTest, ACutCommitIsFoundOutOnlyForTheWriteAPersonWaitsOn)
{
    if (!testOnPostgres())
        GTEST_SKIP() << "an SQLite file's commit is never left without an answer";
    struct Case {
        const char *what;
        bool awaited;
        bool nested;
        bool foundOut;
    };
    const Case cases[] = {
        {"nobody waits", false, false, false},
        {"a person waits", true, false, true},
        {"committed inside a nested event loop", true, true, false},
    };
    int id = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HeldCommits held;
        ASSERT_TRUE(held.folder.made());
        ++id;
        bool returned = false;
        bool notKnown = false;
        {
            CommitGate gate(DatabaseLocation::forFolder(held.folder.path()), &held.deadline, true);
            std::optional<CommitOutcome::Awaited> awaited;
            if (c.awaited)
                awaited.emplace(held.own.db());
            const auto commit = [&] {
                try {
                    held.write(id);
                    returned = true;
                } catch (const WriteOutcomeUnknown &) {
                    notKnown = true;
                }
            };
            if (c.nested) {
                QEventLoop loop;
                QTimer::singleShot(0, &loop, [&] {
                    commit();
                    loop.quit();
                });
                loop.exec();
            } else {
                commit();
            }
            EXPECT_TRUE(gate.cut());
        }
        EXPECT_EQ(returned, c.foundOut);
        EXPECT_EQ(notKnown, !c.foundOut);
        // Kept by the server either way, once it could go on.
        const QDeadlineTimer bound(kHangMs);
        while (held.rows(id) == 0 && !bound.hasExpired())
            QThread::msleep(10);
        EXPECT_EQ(held.rows(id), 1);
    }
}
