/*
 * Assembles the configuration tab widget from the club, categories, courts, parameters, info
 * screen, hardware, users and field settings pages, plus a static exception reporting page, all
 * built on the data module's tables and the station. The constructor fills the pages' hooks with
 * calls into the kiosk, the external application and the report dictionary. It also forwards the
 * configuration loader's signals to the pages that caption themselves from loaded parameters and
 * periods. Tab changes are passed on to the courts or hardware page, and the two query methods
 * report which hardware sub-page is showing.
 */
#include "app/ui/ConfigurationPage.h"

#include "app/StationApp.h"
#include "app/ui/CategoriesConfigPage.h"
#include "app/ui/ClubConfigPage.h"
#include "app/ui/CourtsConfigPage.h"
#include "app/ui/FieldSettingsPage.h"
#include "reports/ReportDictionary.h"
#include "app/ui/HardwareConfigPage.h"
#include "app/ui/InfoScreenPage.h"
#include "app/ui/ParametersConfigPage.h"
#include "app/ui/UsersPage.h"
#include "station/ConfigurationLoader.h"
#include "database/EditMask.h"
#include "backup/ExternalApp.h"
#include "database/SData.h"
#include "database/Station.h"
#include "terminal/Kiosk.h"
#include "platform/GuardedConnect.h"

#include <QLabel>
#include <QLocale>
#include <QTabWidget>
#include <QVBoxLayout>

ConfigurationPage::ConfigurationPage(StationApp &app, Dialogs &dialogs, QWidget *parent) : QWidget(parent), m_app(app)
{
    setObjectName(QStringLiteral("TabConfiguration"));
    Station &station = app.station();
    SData &data = app.data();
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("ConfigPageControl"));
    m_pages->setUsesScrollButtons(true);

    // The club, parameters and info screen pages all edit the same Setup table.
    m_club = new ClubConfigPage(data.SetupTable(), dialogs, m_pages);
    m_categories = new CategoriesConfigPage(station, data.CategoryTable(), dialogs, m_pages);
    m_courts = new CourtsConfigPage(station, data, app.loader(), app.configurationRules(), dialogs, m_pages);
    m_parameters = new ParametersConfigPage(station, data.SetupTable(), dialogs, m_pages);
    m_info = new InfoScreenPage(data.SetupTable(), dialogs, m_pages);
    m_hardware = new HardwareConfigPage(station, data, dialogs, m_pages);
    m_users = new UsersPage(data.OperatorTable(), dialogs, m_pages);
    m_users->setObjectName(QStringLiteral("UsersTabSheet"));
    m_fieldSettings = new FieldSettingsPage(data.DatabaseFieldTable(), dialogs, m_pages);
    // Each call builds a fresh ReportDictionary; the lambda holds data and dialogs by reference,
    // so both must outlive the field settings page.
    m_fieldSettings->hooks().GetFieldNames = [&data, &dialogs] {
        ReportDictionary(data, dialogs, data.BusyForm()).GetFieldNames();
    };
    // A plain page with a fixed note; it starts hidden and only showExceptionReporting(true)
    // reveals it.
    m_exceptionReporting = new QWidget(m_pages);
    m_exceptionReporting->setObjectName(QStringLiteral("ExceptionReportingTabSheet"));
    auto *exceptionLayout = new QVBoxLayout(m_exceptionReporting);
    exceptionLayout->addWidget(
        new QLabel(QStringLiteral("Crash reporting is switched off on this station."), m_exceptionReporting));
    exceptionLayout->addStretch();

    m_pages->addTab(m_club, QStringLiteral("Club"));
    m_pages->addTab(m_categories, QStringLiteral("Categories"));
    m_pages->addTab(m_courts, QStringLiteral("Courts"));
    m_pages->addTab(m_parameters, QStringLiteral("Parameters"));
    m_pages->addTab(m_info, QStringLiteral("Info Screen"));
    m_pages->addTab(m_hardware, QStringLiteral("Hardware"));
    m_pages->addTab(m_users, QStringLiteral("Users"));
    m_pages->addTab(m_fieldSettings, QStringLiteral("Field Settings"));
    m_pages->addTab(m_exceptionReporting, QStringLiteral("Exception Reporting"));
    // The page is hidden by its tab index, so this call must come after addTab.
    showExceptionReporting(false);

    // The kiosk's buttons and the external application's test.
    m_club->hooks().InstallWinLockBtnClick = [&app] { app.kiosk().InstallWinLockBtnClick(); };
    // The hooks capture app by reference and reach the kiosk only when clicked, so the kiosk need
    // not exist while the page is built.
    m_hardware->hooks().ScreenSaveBtnClick = [&app] { app.kiosk().ScreenSaveBtnClick(); };
    m_hardware->hooks().Button6Click = [&app] {
        // Each click makes a new ExternalApp and runs the file name read from the configured data
        // at that moment.
        ExternalApp external(app.station());
        external.RunExternalApp(ExternalApp::configuredFileName(app.data()));
    };

    // The loaded configuration captions the pages.
    ConfigurationLoader &loader = app.loader();
    // Each loader signal fans out to the pages that depend on it; the lambdas run with this page
    // as their context object.
    connectGuarded(&loader, &ConfigurationLoader::parametersLoaded, this, [this] {
        m_categories->parametersLoaded();
        m_hardware->parametersLoaded();
    });
    connectGuarded(&loader, &ConfigurationLoader::periodsLoaded, this, [this] {
        m_categories->periodsLoaded();
        m_parameters->periodsLoaded();
        m_courts->periodsLoaded();
    });
    connectGuarded(&loader, &ConfigurationLoader::dataInitialised, this, [this] { m_courts->UpdatePeriodColor(); });
    // The hook is set only when nothing else has claimed it, so an existing handler is kept.
    if (!loader.hooks().SelectReportDatabase)
        loader.hooks().SelectReportDatabase = [this] { m_fieldSettings->SelectDatabaseComboBoxChange(); };

    // The new index is ignored; ConfigPageControlChange reads the current widget itself.
    connectGuarded(m_pages, &QTabWidget::currentChanged, this, [this](int) { ConfigPageControlChange(); });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(m_pages);
}

void ConfigurationPage::entered()
{
    // The labels get the system short date format converted by EditMask, while the fields get the
    // station's own DateEditMask.
    const QString shortFormat = QLocale::system().dateFormat(QLocale::ShortFormat);
    m_club->showDateFormat(EditMask::dateFormat(shortFormat), m_app.station().DateEditMask);
    m_parameters->showOpponentLogon();
}

void ConfigurationPage::setLevelZeroFields(bool clubNameReadOnly, bool noOfCourtsReadOnly)
{
    m_club->setClubNameReadOnly(clubNameReadOnly);
    m_parameters->setNoOfCourtsReadOnly(noOfCourtsReadOnly);
}

void ConfigurationPage::showExceptionReporting(bool show)
{
    m_pages->setTabVisible(m_pages->indexOf(m_exceptionReporting), show);
}

void ConfigurationPage::showStartPages()
{
    // Selects the Club tab, which also fires ConfigPageControlChange; that call does nothing for
    // the club page.
    m_pages->setCurrentWidget(m_club);
    m_fieldSettings->selectFirstDatabase();
}

void ConfigurationPage::ConfigPageControlChange()
{
    QWidget *shown = m_pages->currentWidget();
    // Only the courts and hardware pages react to being shown; all other tabs need nothing.
    if (shown == m_courts)
        m_courts->ConfigPageControlChange();
    else if (shown == m_hardware)
        m_hardware->HardwarePageControlChange();
}

bool ConfigurationPage::keySetupPageShowing() const
{
    // True only when the hardware tab is the current tab and its keypad sub-page is the one
    // showing.
    return m_pages->currentWidget() == m_hardware && m_hardware->showing(HardwareConfigPage::KeyPads);
}

bool ConfigurationPage::usbPageShowing() const
{
    return m_pages->currentWidget() == m_hardware && m_hardware->showing(HardwareConfigPage::USBInterface);
}
