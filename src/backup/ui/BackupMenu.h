#pragma once

#include <QObject>

class BackupService;
class QAction;
class QMenu;
class QWidget;

// The "Backup Data" sub-menu of the Utilities menu: "Remote Server Backup", "Local Disk Backup"
// and "User Selected Folder". Each item's Tag (its data()) is the backup kind; choosing one runs
// a manual backup of that kind. The main window adds menu() to its Utilities menu.
class BackupMenu : public QObject {
    Q_OBJECT
public:
    explicit BackupMenu(BackupService &service, QWidget *parent = nullptr);
    ~BackupMenu() override;

    QMenu *menu() const { return m_menu; }
    QAction *remoteServerBackup() const { return m_remote; }
    QAction *localDiskBackup() const { return m_local; }
    QAction *userSelectedFolder() const { return m_user; }

private Q_SLOTS:
    void BackupData1Click();

private:
    QAction *addItem(const QString &caption, int kind);

    BackupService &m_service;
    QMenu *m_menu;
    QAction *m_remote;
    QAction *m_local;
    QAction *m_user;
};
