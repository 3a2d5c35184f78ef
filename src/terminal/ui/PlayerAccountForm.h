#pragma once

#include "platform/Hook.h"

#include <QDialog>
#include <functional>

class DatasetModel;
class PlayerAccount;
class QLabel;
class QTableView;
class WindowKeyboard;

// The terminal's account window: a read-only statement of the member's lights account, scrolled
// with the player keypad's arrows and closed with CLR (or Esc), which takes the member back to the
// option menu's main level. The window closes when the key is released, so no part of the key
// reaches the log-on window below it. It shows PlayerAccount's statement, which holds only the
// logged-on member's rows.
// Created hidden at start-up, after the main window and the data module.
class PlayerAccountForm : public QDialog {
    Q_OBJECT
public:
    static const QString kCaption;  // "Member Lights Account"
    static const QString kHelpText;

    // What the terminal does around the window; each may be left empty.
    struct Hooks {
        // The log-on window stops (false) or goes back to (true) staying on top.
        Hook<void(bool stayOnTop)> LogonStaysOnTop{"LogonStaysOnTop"};
        // The member option menu is built again (with 0: its main level) when the window closes.
        Hook<void(int mode)> SetupMemberOptions{"SetupMemberOptions"};
        auto all() { return listHooks(*this, LogonStaysOnTop, SetupMemberOptions); }
    };

    explicit PlayerAccountForm(QWidget *parent = nullptr);
    ~PlayerAccountForm() override;

    void bind(PlayerAccount &account);
    Hooks &hooks() { return m_hooks; }

    // Opens the window on a member's statement, on its newest row.
    void showForMember(int memberNo, const QString &memberName);
    // The terminal's idle time-out (only when the window is the active form) or the end of day.
    void hideForTimeout();

    QTableView *accountGrid() const { return m_grid; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void followNewestRow();

    PlayerAccount *m_account = nullptr;
    DatasetModel *m_model = nullptr;
    Hooks m_hooks;
    QTableView *m_grid = nullptr;
    QLabel *m_help = nullptr;
    WindowKeyboard *m_keyboard = nullptr;
};
