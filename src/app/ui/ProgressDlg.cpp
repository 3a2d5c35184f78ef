/*
 * Builds a small fixed-size dialog with a sunken, centred text label stacked above a text-less
 * gauge, with no margins or spacing between them, and places it at the centre of the primary
 * screen.
 */
#include "app/ui/ProgressDlg.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

const QString ProgressDlg::kCaption = QStringLiteral("Progress");

// CustomizeWindowHint switches off the default frame hints, so with only WindowTitleHint added the
// title bar shows no close, minimise or maximise buttons.
ProgressDlg::ProgressDlg(QWidget *parent) : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("ProgressDlg"));
    setWindowTitle(kCaption);
    m_panel = new QLabel(this);
    m_panel->setObjectName(QStringLiteral("MPan"));
    m_panel->setFrameShape(QFrame::Panel);
    m_panel->setFrameShadow(QFrame::Sunken);
    m_panel->setFixedHeight(kPanelHeight);
    m_panel->setAlignment(Qt::AlignCenter);
    m_gauge = new QProgressBar(this);
    m_gauge->setObjectName(QStringLiteral("MProg"));
    m_gauge->setFixedHeight(kGaugeHeight);
    m_gauge->setTextVisible(false);
    QPalette palette = m_gauge->palette();
    palette.setColor(QPalette::Base, QColor(0xFF, 0xFF, 0xE1));  // pale yellow
    palette.setColor(QPalette::Window, QColor(0xFF, 0xFF, 0xE1));
    m_gauge->setPalette(palette);
    // Without auto-fill the gauge's pale Window colour would not be painted behind the bar.
    m_gauge->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    // With no margins or spacing, the panel (21) and the gauge (24) fill the 45-pixel client
    // height exactly.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_panel);
    layout->addWidget(m_gauge);
    setClientSize(kClientWidth, kClientHeight);
}

void ProgressDlg::setClientSize(int width, int height)
{
    // The size must be fixed first, because centre() reads width() and height(). With a 1920x1040
    // available area at the origin, 368x45 lands at (959 - 184, 519 - 22) = (775, 497).
    setFixedSize(width, height);
    centre();
}

void ProgressDlg::centre()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // Without a primary screen the window keeps its current position.
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
}
