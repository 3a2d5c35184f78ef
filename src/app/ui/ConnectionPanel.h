#pragma once

#include <QFrame>

class QLabel;
class QPlainTextEdit;
class QProgressBar;

// The main window's mail connection panel: the title "EMail Internet Connection", a memo whose
// newest line is on top, and a progress bar; hidden while no mail run is active.
class ConnectionPanel : public QFrame {
    Q_OBJECT
public:
    static const QString kTitle;   // "EMail Internet Connection"

    explicit ConnectionPanel(QWidget *parent);

    // Sized and centred in the parent.
    void reset();
    // A line on top of the memo.
    void addLine(const QString &text);

    QPlainTextEdit *memo() const { return m_memo; }
    QProgressBar *progressBar() const { return m_bar; }

private:
    QPlainTextEdit *m_memo;
    QProgressBar *m_bar;
};
