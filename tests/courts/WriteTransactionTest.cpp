#include "courts/WriteTransaction.h"
#include "database/DatabaseError.h"
#include "support/TestClub.h"

#include <QSqlQuery>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A write whose statement failed and was passed over is over before its commit (SQLite rolls the
// whole of it back by itself on a failing disk; on PostgreSQL the write commits nothing): the
// commit says so, instead of passing for one, and nothing of the write is kept.
TEST(WriteTransactionTest, AWriteTheEngineEndedBeforeItsCommitIsNotTakenForCommitted)
{
    TestDatabaseFolder folder;
    ASSERT_TRUE(folder.made());
    RawConnection own(folder.courtsFile());
    RawConnection other(folder.courtsFile());
    own.exec(QStringLiteral("CREATE TABLE \"Items\" (\"Id\" INTEGER PRIMARY KEY, \"Value\" INTEGER)"));
    other.refuseWrites(QStringLiteral("failing"), QStringLiteral("INSERT"), QStringLiteral("Items"),
                       RawConnection::Fault::DiskFailing, QStringLiteral("NEW.\"Id\" = 2"));

    WriteTransaction write(own.db());
    QSqlQuery q(own.db());
    WriteTransaction::exec(q, QStringLiteral("INSERT INTO \"Items\" (\"Id\", \"Value\") VALUES (1, 10)"));
    try {
        WriteTransaction::exec(q, QStringLiteral("INSERT INTO \"Items\" (\"Id\", \"Value\") VALUES (2, 20)"));
        ADD_FAILURE() << "the second row was written";
    } catch (const DatabaseError &e) {
        EXPECT_TRUE(e.databaseUnavailable()) << e.detail().toStdString();
    }
    try {
        write.commit();
        ADD_FAILURE() << "the commit passed";
    } catch (const DatabaseError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("The write cannot be committed"));
        EXPECT_TRUE(e.databaseUnavailable()) << e.detail().toStdString();
    }
    EXPECT_EQ(other.value(QStringLiteral("SELECT COUNT(*) FROM \"Items\"")).toInt(), 0);
    EXPECT_FALSE(WriteTransaction::active(own.db()));
}

} // namespace
