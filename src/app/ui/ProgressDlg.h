#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;

// The small progress window (caption "Progress"): a text panel across its top and a gauge
// below. It has no behaviour of its own: its users set the text, the gauge's maximum and
// position (or hide the gauge), show it and hide or free it. Centred on the screen, without
// border icons.
class ProgressDlg : public QDialog {
    Q_OBJECT
public:
    static const QString kCaption;  // "Progress"
    static constexpr int kClientWidth = 368;
    static constexpr int kClientHeight = 45;
    static constexpr int kPanelHeight = 21;
    static constexpr int kGaugeHeight = 24;

    explicit ProgressDlg(QWidget *parent = nullptr);

    QLabel *MPan() const { return m_panel; }
    QProgressBar *MProg() const { return m_gauge; }

    // Sizes the window (client area) and centres it on the screen.
    void setClientSize(int width, int height);
    void centre();

private:
    QLabel *m_panel;
    QProgressBar *m_gauge;
};
