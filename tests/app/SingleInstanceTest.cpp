#include "app/SingleInstance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

QString uniqueTitle()
{
    return "Tessoran Test " + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

TEST(SingleInstance, TheSecondCopyIsRefusedAndRaisesTheFirst)
{
    const QString title = uniqueTitle();
    SingleInstance first(title);
    ASSERT_TRUE(first.claim());
    int raises = 0;
    QObject::connect(&first, &SingleInstance::raiseRequested, [&] { ++raises; });

    SingleInstance second(title);
    EXPECT_FALSE(second.claim());
    EXPECT_FALSE(second.isFirst());

    // The request reaches the first copy through its event loop.
    const QDeadlineTimer deadline(10000);
    while (raises == 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(raises, 1);
}

TEST(SingleInstance, OtherUsersAndReleasedLocksDoNotBlock)
{
    const QString title = uniqueTitle();
    SingleInstance first(title, "alice");
    ASSERT_TRUE(first.claim());
    SingleInstance otherUser(title, "bob");
    EXPECT_TRUE(otherUser.claim());
    EXPECT_NE(first.key(), otherUser.key());

    first.release();
    SingleInstance again(title, "alice");
    EXPECT_TRUE(again.claim());
}

TEST(SingleInstance, TheKeyNamesTitleAndUserSafely)
{
    SingleInstance guard("Tessoran System", "j.doe/x");
    EXPECT_EQ(guard.key(), "Tessoran_System-j_doe_x");
    EXPECT_FALSE(SingleInstance::currentUserName().isEmpty());
}

} // namespace
