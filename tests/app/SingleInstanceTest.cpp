#include "app/SingleInstance.h"
#include "support/HangBound.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kTitle = QStringLiteral("Tessoran System");

TEST(SingleInstance, TheSecondCopyForTheSameFolderIsRefusedAndRaisesTheFirst)
{
    QTemporaryDir club;
    ASSERT_TRUE(club.isValid());
    SingleInstance first(kTitle, club.path());
    ASSERT_TRUE(first.claim());
    int raises = 0;
    QObject::connect(&first, &SingleInstance::raiseRequested, [&] { ++raises; });

    SingleInstance second(kTitle, club.path());
    // Another program (the move to a server) asks whether a copy runs, and leaves it running.
    EXPECT_TRUE(second.heldElsewhere());
    EXPECT_FALSE(second.claim());
    EXPECT_FALSE(second.isFirst());

    // The request reaches the first copy through its event loop.
    waitUntil([&] { return raises > 0; }, true, 50);
    EXPECT_EQ(raises, 1);
}

TEST(SingleInstance, TheKeyIsTheFoldersCanonicalPathNotTheUserOrTheTemporaryFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString club = dir.filePath("club");
    const QString other = dir.filePath("other");
    ASSERT_TRUE(QDir().mkpath(club));
    ASSERT_TRUE(QDir().mkpath(other));
    ASSERT_TRUE(QFile::link(club, dir.filePath("link")));

    SingleInstance first(kTitle, club);
    ASSERT_TRUE(first.claim());
    // The lock and the socket are in the folder every user of the computer shares.
    EXPECT_TRUE(first.lockFile().startsWith("/tmp/Tessoran_System-"));
    EXPECT_TRUE(first.socketName().startsWith("/tmp/Tessoran_System-"));
    EXPECT_EQ(QFile::permissions(first.lockFile()) & QFileDevice::ReadOther, QFileDevice::ReadOther);

    // The same folder by another path, or written with a trailing slash, is the same club.
    qputenv("TMPDIR", dir.path().toLocal8Bit());
    SingleInstance throughLink(kTitle, dir.filePath("link"));
    SingleInstance withSlash(kTitle, club + "/");
    qunsetenv("TMPDIR");
    EXPECT_EQ(throughLink.key(), first.key());
    EXPECT_FALSE(throughLink.claim(100));
    EXPECT_FALSE(withSlash.claim(100));

    // Another club folder runs beside it.
    SingleInstance otherClub(kTitle, other);
    EXPECT_NE(otherClub.key(), first.key());
    EXPECT_TRUE(otherClub.claim());

    // A released lock (the restart, or a copy that ended) lets the next copy in.
    first.release();
    SingleInstance again(kTitle, club);
    EXPECT_FALSE(again.heldElsewhere());
    EXPECT_TRUE(again.claim());
}

}  // namespace
