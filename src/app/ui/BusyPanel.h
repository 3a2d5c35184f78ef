#pragma once

#include "platform/BusyIndicator.h"

#include <QFrame>

class QLabel;
class QProgressBar;

// The main window's busy panel: a label and a progress bar in a panel centred over the window,
// hidden while idle. Long routines show it (their own text, the bar only with a maximum), as do
// the slave's wait for the master's exclusive use and the remote shutdown (yellow).
class BusyPanel : public QFrame, public BusyIndicator {
    Q_OBJECT
public:
    static constexpr int kWidth = 330;
    static constexpr int kHeight = 80;

    explicit BusyPanel(QWidget *parent);

    // ResetBusyPanel: 330 x 80, centred in the parent, the button-face colour, the label blue in
    // 8-point type; hidden.
    void reset();
    // Shown in yellow with the text; with a maximum above 0 the bar from 0 and the label blue at
    // size 12, otherwise no bar.
    void showYellow(const QString &text, int progressMaximum);
    void setProgress(int position);
    // Shown in its current colours with the text and the bar from 0 to the maximum (the booking
    // rebuilds' progress).
    void showProgress(const QString &text, int progressMaximum);

    // BusyIndicator: shown with the text and no bar, in its current colours.
    void show(const QString &text) override;
    void setText(const QString &text) override;
    void hide() override;

    QLabel *label() const { return m_label; }
    QProgressBar *progressBar() const { return m_bar; }

    // Centres the panel in its parent (after the window was resized).
    void centre();

private:
    void setFace(const QColor &face);

    QLabel *m_label;
    QProgressBar *m_bar;
};
