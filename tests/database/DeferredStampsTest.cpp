#include "database/DeferredStamps.h"
#include "support/TestClub.h"

#include <gtest/gtest.h>

#include <vector>

// The outermost gathering on a connection takes each table's stamp once, in the order first
// asked; while it writes them, and when none lives, the callers write their own.
TEST(DeferredStamps, TheOutermostGathersEachTableOnceAndWritesInTheOrderAsked)
{
    TestDatabaseFolder folder;
    ASSERT_TRUE(folder.made());
    RawConnection raw(folder.courtsFile());
    const QSqlDatabase db = raw.db();
    std::vector<int> written;
    const DeferredStamps::Writer writer = [&](int id) {
        // A writer that stamps again while the gathered ones are written writes at once.
        EXPECT_FALSE(DeferredStamps::gather(db, id, [&](int) { written.push_back(-id); }));
        written.push_back(id);
    };

    EXPECT_FALSE(DeferredStamps::gather(db, 18, writer));
    {
        DeferredStamps outer(db);
        for (int id : {24, 18, 24, 22, 18})
            EXPECT_TRUE(DeferredStamps::gather(db, id, writer));
        {
            DeferredStamps inner(db);
            EXPECT_TRUE(DeferredStamps::gather(db, 30, writer));
            inner.writeGathered();  // stands aside: nothing of its own
        }
        EXPECT_TRUE(written.empty());
        outer.writeGathered();
        EXPECT_EQ(written, (std::vector<int>{24, 18, 22, 30}));

        // It gathers afresh; ended without writing, it drops what it gathered.
        written.clear();
        EXPECT_TRUE(DeferredStamps::gather(db, 18, writer));
    }
    EXPECT_TRUE(written.empty());
    EXPECT_FALSE(DeferredStamps::gather(db, 18, writer));
}
