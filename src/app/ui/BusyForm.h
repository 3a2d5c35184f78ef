#pragma once

#include "app/ui/ProgressDlg.h"
#include "platform/BusyIndicator.h"

#include <QPointer>

class QWidget;

// The data module's busy window while the databases open and close: the progress window made
// when first needed, 300 x 54 pixels, its text panel 288 wide without outer bevel, the gauge
// hidden, centred on the screen, caption "Tessoran"; its text tells the current step.
class BusyForm final : public BusyIndicator {
public:
    static const QString kCaption;  // "Tessoran"

    explicit BusyForm(QWidget *parent = nullptr);
    ~BusyForm() override;

    void show(const QString &text) override;
    void setText(const QString &text) override;
    void hide() override;

    // The window (null until first shown).
    ProgressDlg *window() const { return m_window; }

private:
    void ensureWindow();

    QWidget *m_parent;
    QPointer<ProgressDlg> m_window;
};
