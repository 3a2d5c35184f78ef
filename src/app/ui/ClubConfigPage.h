#pragma once

#include "platform/Hook.h"

#include <QList>
#include <QWidget>

class DataNavigator;
class Dataset;
class Dialogs;
class FieldBinder;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

// The configuration's "Club" page: the Setup row's club details ("Details"), dates, backups,
// archive, end-of-day and desktop-lock settings ("General"), label printing ("Labels"), invoice
// remarks, levies and discounts ("Invoices") and the mail settings ("E Mail"), with a navigator
// that posts or cancels the row. The mailbox password is typed and shown only as "*".
class ClubConfigPage : public QWidget {
    Q_OBJECT
public:
    // The Setup date fields whose edit mask and format label follow the system's date format.
    static const QStringList kDateFields;

    ClubConfigPage(Dataset &setup, Dialogs &dialogs, QWidget *parent = nullptr);

    struct Hooks {
        // The "Install WinLock" button (the kiosk's InstallWinLockBtnClick).
        Hook<void()> InstallWinLockBtnClick{"InstallWinLockBtnClick"};
        auto all() { return listHooks(*this, InstallWinLockBtnClick); }
    };
    Hooks &hooks() { return m_hooks; }

    // The club's name editable only at level 0.
    void setClubNameReadOnly(bool readOnly);
    // The date fields' labels show the system's short date format; the fields take the mask.
    void showDateFormat(const QString &shortDateFormat, const QString &dateEditMask);

    FieldBinder *binder() const { return m_binder; }
    DataNavigator *navigator() const { return m_navigator; }
    QTabWidget *pages() const { return m_pages; }
    QLineEdit *ClubNameEdit() const { return m_clubName; }
    QLineEdit *MailPasswordEdit() const { return m_mailPassword; }
    QPushButton *InstallWinLockBtn() const { return m_installWinLock; }
    const QList<QLabel *> &dateFormatLabels() const { return m_dateLabels; }

private:
    QWidget *detailsPage();
    QWidget *generalPage();
    QWidget *labelsPage();
    QWidget *invoicesPage();
    QWidget *mailPage();

    FieldBinder *m_binder;
    DataNavigator *m_navigator;
    QTabWidget *m_pages;
    QLineEdit *m_clubName = nullptr;
    QLineEdit *m_mailPassword = nullptr;
    QPushButton *m_installWinLock = nullptr;
    Hooks m_hooks;
    QList<QLabel *> m_dateLabels;
};
