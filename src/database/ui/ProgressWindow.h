#pragma once

#include "platform/ProgressDisplay.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

// The progress window of the long database routines: a small window with a caption, one line
// of text and a gauge. It never processes events by itself (the routines do that where it is
// safe), so showing progress cannot start other work in the middle of a database transaction.
// For a run that stops when asked (a report being laid out off the window thread) it offers
// "Cancel" and holds the other windows of the office while it shows.
class ProgressWindow final : public ProgressDisplay {
public:
    explicit ProgressWindow(QWidget *parent = nullptr);
    ~ProgressWindow() override;

    void open(const QString &caption, const QString &text, int maximum, int width) override;
    void setText(const QString &text) override;
    void setMaximum(int maximum) override;
    void setPosition(int position) override;
    void close() override;
    void allowCancel(bool allow) override;
    bool cancelRequested() const override { return m_cancelRequested; }

    // The window while it exists (tests).
    QDialog *window() const { return m_window; }

private:
    void ensureWindow();

    QWidget *m_parent;
    QPointer<QDialog> m_window;
    QLabel *m_text = nullptr;
    QProgressBar *m_gauge = nullptr;
    QPushButton *m_cancel = nullptr;
    bool m_cancellable = false;
    bool m_cancelRequested = false;
};
