#include "app/ui/StatusBarPanels.h"

#include "app/ui/ClockPanel.h"
#include "app/ui/PanelColours.h"
#include "courts/CourtPanelsModel.h"
#include "platform/GuardedConnect.h"

#include <QEvent>
#include <QResizeEvent>
#include <QLabel>
#include <QStatusBar>

#include <algorithm>

namespace {

// A panel whose text takes the room the status bar gives it on one line: a text longer than that
// ends in an ellipsis, and is read whole in the panel's tool tip (and in the logbook, which holds
// every warning shown).
class OneLinePanel : public QLabel {
public:
    explicit OneLinePanel(QWidget *parent) : QLabel(parent) {}
    void setWholeText(const QString &text)
    {
        m_whole = text;
        setToolTip(text);
        fit();
    }
    QString wholeText() const { return m_whole; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        fit();
    }

private:
    void fit()
    {
        const int room = contentsRect().width() - 2 * margin();
        const QString shown = fontMetrics().horizontalAdvance(m_whole) <= room
                                  ? m_whole
                                  : fontMetrics().elidedText(m_whole, Qt::ElideRight, std::max(room, 0));
        if (shown != text())
            setText(shown);
    }

    QString m_whole;
};

QLabel *statusPanel(QStatusBar *bar, const QString &name, const QString &text = {}, QLabel *label = nullptr)
{
    if (!label)
        label = new QLabel(text, bar);
    label->setObjectName(name);
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    label->setAutoFillBackground(true);
    label->setAlignment(Qt::AlignCenter);
    label->setContentsMargins(4, 0, 4, 0);
    return label;
}

void setColours(QLabel *label, const QColor &face, const QColor &text)
{
    QPalette p = label->palette();
    p.setColor(QPalette::Window, face);
    p.setColor(QPalette::WindowText, text);
    label->setPalette(p);
}

}  // namespace

StatusBarPanels::StatusBarPanels(QStatusBar *bar) : QObject(bar)
{
    m_dateTime = statusPanel(bar, QStringLiteral("DateTimePanel"), {}, new ClockPanel(bar));
    // A size of its own: the clock's text changes every second, and a panel whose size may follow
    // its text has the status bar laid out again each time.
    m_dateTime->setFixedSize(m_dateTime->fontMetrics().horizontalAdvance(QStringLiteral("00 Mmm 0000 00:00:00 MMMM"))
                                 + 12,
                             m_dateTime->sizeHint().height());
    m_usb = statusPanel(bar, QStringLiteral("StatusPanel"));
    m_usb->setMinimumWidth(220);
    m_heartbeat = statusPanel(bar, QStringLiteral("StatusTimeOutPanel"));
    m_heartbeat->setMinimumWidth(24);
    m_heartbeat->setToolTip(QStringLiteral(
        "When flashing, indicates that the program is running correctly. If not flashing, the program has stopped."));
    m_computer = statusPanel(bar, QStringLiteral("ComputerPanel"));
    for (int door = 1; door <= 3; ++door) {
        QLabel *panel = statusPanel(bar, QStringLiteral("Access%1Panel").arg(door), QStringLiteral("A%1").arg(door));
        panel->setMinimumWidth(28);
        panel->setVisible(false);
        m_access[std::size_t(door - 1)] = panel;
    }
    m_dayNight = statusPanel(bar, QStringLiteral("DayNightPanel"));
    m_dayNight->setMinimumWidth(50);
    m_dayNight->setVisible(false);

    // The warnings take the room the other panels leave, on one line: a text that wrapped would
    // make the status bar taller while it shows, and the pages above it would lose rows, and one
    // that widened the bar would push the window out of a small screen. The station's alert takes
    // the computer panel's place while it shows, so that it is read whole in a window of 1024
    // pixels; the panels before it stay where they are.
    m_shareWarning = statusPanel(bar, QStringLiteral("ShareWarningPanel"), {}, new OneLinePanel(bar));
    m_alert = statusPanel(bar, QStringLiteral("StationAlertPanel"), {}, new OneLinePanel(bar));
    m_standingWarning = statusPanel(bar, QStringLiteral("StandingWarningPanel"), {}, new OneLinePanel(bar));
    for (QLabel *warning : {m_shareWarning, m_alert, m_standingWarning}) {
        warning->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        warning->setVisible(false);
        setColours(warning, QColor(0xFF, 0, 0), Qt::white);
    }
    m_standingWarning->setCursor(Qt::PointingHandCursor);
    m_standingWarning->installEventFilter(this);

    bar->addWidget(m_dateTime);
    bar->addWidget(m_usb);
    bar->addWidget(m_heartbeat);
    bar->addWidget(m_computer);
    bar->addWidget(m_alert, 1);
    bar->addWidget(m_shareWarning, 1);
    bar->addWidget(m_standingWarning, 1);
    for (QLabel *panel : m_access)
        bar->addPermanentWidget(panel);
    bar->addPermanentWidget(m_dayNight);
    setColours(m_heartbeat, m_heartbeat->palette().color(QPalette::Button), Qt::black);
    m_heartbeatFace = m_heartbeat->palette();
    m_heartbeatLit = m_heartbeatFace;
    m_heartbeatLit.setColor(QPalette::Window, Qt::green);
    setColours(m_computer, m_computer->palette().color(QPalette::Button), Qt::black);
}

void StatusBarPanels::bindPanels(CourtPanelsModel *panels)
{
    if (m_panels)
        disconnect(m_panels, nullptr, this, nullptr);
    m_panels = panels;
    if (panels)
        connectGuarded(panels, &CourtPanelsModel::changed, this, &StatusBarPanels::applyPanels);
    applyPanels();
}

void StatusBarPanels::applyPanels()
{
    if (!m_panels)
        return;
    const CourtPanelsModel::State &s = m_panels->state();
    const QPalette &palette = m_usb->palette();
    for (int door = 1; door <= 3; ++door) {
        QLabel *panel = m_access[std::size_t(door - 1)];
        const CourtPanelsModel::Panel &p = s.AccessPanels[door];
        panel->setVisible(p.visible);
        setColours(panel, panelColour(p.colour, palette), Qt::black);
    }
    m_dayNight->setVisible(s.DayNightPanel.visible);
    m_dayNight->setText(s.DayNightPanel.text);
    setColours(m_dayNight, panelColour(s.DayNightPanel.colour, palette), Qt::black);
    m_usb->setText(s.StatusPanel.text);
    const bool alarm = s.StatusPanel.colour == CourtPanelsModel::Colour::Red;
    setColours(m_usb, alarm ? QColor(0xFF, 0, 0) : palette.color(QPalette::Button),
               alarm ? QColor(Qt::white)
                     : panelColour(s.StatusPanel.colour == CourtPanelsModel::Colour::ButtonFace
                                       ? CourtPanelsModel::Colour::Green
                                       : s.StatusPanel.colour,
                                   palette));
}

void StatusBarPanels::clear()
{
    m_dateTime->clear();
    m_heartbeat->clear();
    m_computer->clear();
}

void StatusBarPanels::showComputer(const QString &text, bool alarm)
{
    m_computer->setText(text);
    setColours(m_computer, alarm ? QColor(0xFF, 0, 0) : m_computer->palette().color(QPalette::Button),
               alarm ? QColor(Qt::white) : QColor(Qt::black));
}

void StatusBarPanels::showShareWarning(const QString &text)
{
    static_cast<OneLinePanel *>(m_shareWarning)->setWholeText(text);
    m_shareWarning->setVisible(!text.isEmpty());
}

void StatusBarPanels::showStandingWarnings(const QStringList &warnings)
{
    QString text = warnings.isEmpty() ? QString() : warnings.last();
    if (warnings.size() > 1)
        text += QStringLiteral(" (and %1 more)").arg(warnings.size() - 1);
    static_cast<OneLinePanel *>(m_standingWarning)->setWholeText(text);
    m_standingWarning->setToolTip(warnings.join(u'\n')
                                  + QStringLiteral("\n\nAn operator who has dealt with it clicks here."));
    m_standingWarning->setVisible(!warnings.isEmpty());
}

bool StatusBarPanels::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_standingWarning && event->type() == QEvent::MouseButtonRelease) {
        Q_EMIT standingWarningClicked();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void StatusBarPanels::showAlert(const QString &text)
{
    static_cast<OneLinePanel *>(m_alert)->setWholeText(text);
    m_alert->setVisible(!text.isEmpty());
    m_computer->setVisible(text.isEmpty());
}

QString StatusBarPanels::alertText() const
{
    return static_cast<const OneLinePanel *>(m_alert)->wholeText();
}

void StatusBarPanels::toggleHeartbeat()
{
    // The looks are made once: reading the panel's palette every second cost more than painting.
    m_heartbeatOn = !m_heartbeatOn;
    m_heartbeat->setPalette(m_heartbeatOn ? m_heartbeatLit : m_heartbeatFace);
}

void StatusBarPanels::clearHeartbeat()
{
    m_heartbeat->clear();
}
