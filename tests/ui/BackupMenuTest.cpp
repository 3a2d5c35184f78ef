/*
 * Checks the backup menu built over a backup service: its title, its three items with their
 * captions and the number each carries, and what triggering two of them does when the folder
 * chooser is cancelled. The service's lock hook records each lock request in order, so the test
 * can see the interface locked and then released around each attempt.
 */
#include "backup/BackupService.h"
#include "database/SData.h"
#include "database/Station.h"
#include "backup/ui/BackupMenu.h"
#include "platform/Clock.h"
#include "platform/FolderChooser.h"
#include "support/ScriptedDialogs.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Folder chooser that records the name it was offered and returns an empty path, as a cancelled
// dialog would.
class CancellingChooser final : public FolderChooser {
public:
    QString chooseFolder(const QString &, const QString &proposedName) override
    {
        proposed = proposedName;
        return QString();
    }
    QString proposed;
};

TEST(BackupMenuTest, ThreeItemsTaggedWithTheirKindRunAManualBackup)
{
    ManualClock clock(DateTime::fromDateAndTime(QDate(2026, 3, 10), QTime(9, 0)));
    ScriptedDialogs dialogs;
    Station station(clock, dialogs);
    SData data(station);
    CancellingChooser chooser;
    // The service gets the chooser by pointer, so the chooser must outlive every trigger in the
    // test.
    BackupService service(data, &chooser);
    std::vector<bool> locks;
    service.hooks().lockUserInterface = [&](bool lock) { locks.push_back(lock); };
    QWidget window;
    BackupMenu menu(service, &window);

    EXPECT_EQ(menu.menu()->title(), QStringLiteral("Backup Data"));
    const QList<QAction *> items = menu.menu()->actions();
    ASSERT_EQ(items.size(), 3);
    const QStringList captions = {QStringLiteral("Remote Server Backup"), QStringLiteral("Local Disk Backup"),
                                  QStringLiteral("User Selected Folder")};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(items[i]->text(), captions[i]);
        EXPECT_EQ(items[i]->data().toInt(), i + 1);
    }

    menu.userSelectedFolder()->trigger();
    // The proposed name joins the manual clock's date with the item's kind, here 2026-03-10 and
    // User.
    EXPECT_EQ(chooser.proposed, QStringLiteral("Backup 2026-03-10 User"));
    // An empty chosen folder ends the attempt with exactly one failure message.
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Unable to backup the data !!!!")});
    // One lock and one unlock, in that order, even though the backup failed.
    EXPECT_EQ(locks, (std::vector<bool>{true, false}));

    // The remote item without a server path set warns first.
    dialogs.shown.clear();
    menu.remoteServerBackup()->trigger();
    EXPECT_EQ(dialogs.texts(), (QStringList{QStringLiteral("Backup server and backup data path undefined !!"),
                                            QStringLiteral("Unable to backup the data !!!!")}));
}

}  // namespace
