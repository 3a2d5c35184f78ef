#pragma once

#include "mail/MailConnection.h"
#include "platform/Hook.h"

#include <QFrame>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

// The main window's mail connection panel: the title "EMail Internet Connection", a memo whose
// newest line is on top, a progress bar and "Cancel"; hidden while no mail run is active. It is the
// view of the mail runs.
class ConnectionPanel : public QFrame, public MailRunView {
    Q_OBJECT
public:
    static const QString kTitle;  // "EMail Internet Connection"

    explicit ConnectionPanel(QWidget *parent);

    // Sized and centred in the parent.
    void reset();
    // A line on top of the memo.
    void addLine(const QString &text) override;

    // MailRunView.
    void clearMemo() override;
    void showPanel(bool visible) override;
    void setProgress(int position, int maximum) override;
    struct Hooks {
        // "Cancel": asks the run in progress to stop.
        Hook<void()> CancelBtnClick{"CancelBtnClick"};
        auto all() { return listHooks(*this, CancelBtnClick); }
    };
    Hooks &hooks() { return m_hooks; }
    QPushButton *cancelButton() const { return m_cancel; }

    QPlainTextEdit *memo() const { return m_memo; }
    QProgressBar *progressBar() const { return m_bar; }

private:
    Hooks m_hooks;
    QPlainTextEdit *m_memo;
    QProgressBar *m_bar;
    QPushButton *m_cancel;
};
