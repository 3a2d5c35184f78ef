#include "app/ui/MainForm.h"

#include "app/StationApp.h"
#include "courts/MonitoringLoop.h"
#include "database/Station.h"

#include <QAction>
#include <QCloseEvent>
#include <QDateTime>
#include <QEvent>
#include <QLabel>
#include <QLocale>
#include <QMenuBar>
#include <QPalette>
#include <QStatusBar>

namespace {

const QColor kHeartbeatOn = QColor(Qt::green);

QLabel *statusPanel(QWidget *parent, const QString &name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    label->setAutoFillBackground(true);
    return label;
}

} // namespace

MainForm::MainForm(StationApp &app, QWidget *parent) : QMainWindow(parent), m_app(app)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(StationApp::kTitle);
    auto *placeholder = new QLabel(tr("Courts"), this);
    placeholder->setAlignment(Qt::AlignCenter);
    setCentralWidget(placeholder);
    resize(1024, 700);

    // Menus: shown by the user level (nobody is logged in at the start).
    m_maintenanceMenu = menuBar()->addMenu(QStringLiteral("&Maintenance"));
    m_maintenanceMenu->menuAction()->setVisible(false);
    m_restartAction = m_maintenanceMenu->addAction(QStringLiteral("Restart Application"));
    m_restartAction->setObjectName(QStringLiteral("Restart1"));
    connect(m_restartAction, &QAction::triggered, this, [this] { m_app.RestartClick(); });
    m_exitAction = menuBar()->addAction(QStringLiteral("E&xit"));
    m_exitAction->setObjectName(QStringLiteral("ExitMenu"));
    m_exitAction->setVisible(false);
    connect(m_exitAction, &QAction::triggered, this, [this] { close(); });  // ExitMenuClick

    // Status bar: clock, loop heartbeat, computer, exception test panel.
    m_dateTimePanel = statusPanel(this, QStringLiteral("DateTimePanel"));
    m_statusTimeOutPanel = statusPanel(this, QStringLiteral("StatusTimeOutPanel"));
    m_statusTimeOutPanel->setMinimumWidth(24);
    {
        QPalette palette = m_statusTimeOutPanel->palette();
        palette.setColor(QPalette::Window, palette.color(QPalette::Button));
        m_statusTimeOutPanel->setPalette(palette);
    }
    m_statusTimeOutPanel->setToolTip(QStringLiteral(
        "When flashing, indicates that the program is running correctly. If not flashing, the program has stopped."));
    m_computerPanel = statusPanel(this, QStringLiteral("ComputerPanel"));
    m_testExceptPanel = statusPanel(this, QStringLiteral("TestExceptPanel"));
    m_testExceptPanel->setText(QStringLiteral(".."));
    m_testExceptPanel->setVisible(false);
    m_testExceptPanel->installEventFilter(this);
    m_busyPanel = new QLabel(this);
    m_busyPanel->setObjectName(QStringLiteral("BusyPanel"));
    m_busyPanel->setVisible(false);
    statusBar()->addWidget(m_dateTimePanel);
    statusBar()->addWidget(m_statusTimeOutPanel);
    statusBar()->addWidget(m_computerPanel, 1);
    statusBar()->addPermanentWidget(m_testExceptPanel);

    m_dateTimer.setInterval(500);
    connect(&m_dateTimer, &QTimer::timeout, this, &MainForm::DateTimerTimer);
    m_dateTimer.start();
    connect(&m_app.loop(), &MonitoringLoop::sessionLoopRan, this, &MainForm::toggleHeartbeat);

    m_app.setView(this);
    m_app.FormCreate();
}

MainForm::~MainForm()
{
    m_app.setView(nullptr);
}

void MainForm::prepareOnCreate()
{
    m_dateTimePanel->clear();
    m_statusTimeOutPanel->clear();
    m_computerPanel->clear();
}

void MainForm::ResetBusyPanel()
{
    m_busyPanel->resize(330, 80);
    m_busyPanel->move((width() - 330) / 2, (height() - 80) / 2);
    m_busyPanel->setVisible(false);
}

void MainForm::setMainTitle(const QString &title)
{
    setWindowTitle(title);
}

void MainForm::setComputerPanel(const QString &text)
{
    m_computerPanel->setText(text);
}

void MainForm::requestClose()
{
    close();
}

MainView::WindowState MainForm::windowState() const
{
    if (isMinimized())
        return WindowState::Minimized;
    if (isMaximized())
        return WindowState::Maximized;
    return WindowState::Normal;
}

void MainForm::quitApplication()
{
    if (onQuit)
        onQuit();
}

void MainForm::raiseWindow()
{
    if (isMinimized())
        showNormal();
    else if (!isVisible())
        show();
    raise();
    activateWindow();
}

void MainForm::DateTimerTimer()
{
    const QLocale locale = QLocale::system();
    const QDateTime now = m_app.station().clock().now().toQDateTime();
    m_dateTimePanel->setText(locale.toString(now.date(), QLocale::ShortFormat) + u' '
                             + locale.toString(now.time(), QLocale::LongFormat));
}

void MainForm::toggleHeartbeat()
{
    QPalette palette = m_statusTimeOutPanel->palette();
    const QColor buttonFace = palette.color(QPalette::Button);
    const bool isButtonFace = palette.color(QPalette::Window) == buttonFace;
    palette.setColor(QPalette::Window, isButtonFace ? kHeartbeatOn : buttonFace);
    m_statusTimeOutPanel->setPalette(palette);
}

void MainForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // The start-up runs once, after the window has been shown; it ends in the monitoring loop.
    if (!m_activationQueued) {
        m_activationQueued = true;
        QTimer::singleShot(0, this, [this] { m_app.FormActivate(); });
    }
}

void MainForm::closeEvent(QCloseEvent *event)
{
    if (!m_app.FormClose()) {
        event->ignore();
        return;
    }
    event->accept();
    quitApplication();
}

bool MainForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_testExceptPanel && event->type() == QEvent::MouseButtonDblClick) {
        m_app.Panel8DblClick();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}
