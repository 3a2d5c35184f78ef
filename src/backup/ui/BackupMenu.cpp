/*
 * Builds the "Backup Data" sub-menu with three actions that each carry their backup kind as data,
 * and sends every trigger through one slot that passes that kind to the backup service.
 */
#include "backup/ui/BackupMenu.h"

#include "backup/BackupService.h"
#include "platform/GuardedConnect.h"

#include <QAction>
#include <QMenu>

BackupMenu::BackupMenu(BackupService &service, QWidget *parent)
    : QObject(parent), m_service(service), m_menu(new QMenu(QStringLiteral("Backup Data"), parent))
{
    m_remote = addItem(QStringLiteral("Remote Server Backup"), BackupKind::RemoteServer);
    m_local = addItem(QStringLiteral("Local Disk Backup"), BackupKind::LocalDisk);
    m_user = addItem(QStringLiteral("User Selected Folder"), BackupKind::UserSelected);
}

BackupMenu::~BackupMenu()
{
    // The menu is created with the given widget as its parent, so only a menu without a parent is
    // deleted here.
    if (!m_menu->parent())
        delete m_menu;
}

QAction *BackupMenu::addItem(const QString &caption, int kind)
{
    QAction *action = m_menu->addAction(caption);
    action->setData(kind);
    connectGuarded(action, &QAction::triggered, this, &BackupMenu::BackupData1Click);
    return action;
}

// The three items share this handler; the item's Tag says which kind of backup to make.
void BackupMenu::BackupData1Click()
{
    const auto *action = qobject_cast<QAction *>(sender());
    // sender() is null when the slot is called directly rather than by a signal; nothing is backed
    // up then.
    if (!action)
        return;
    m_service.BackupData1Click(action->data().toInt());
}
