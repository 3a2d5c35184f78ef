/*
 * Opens a club folder as a windowless master station and records every message its routines show.
 * SetupDialogs answers every question Yes and keeps errors in their own list. Both the
 * constructor's opened state and fillReportDictionary's result depend on whether new errors
 * appeared.
 */
#include "app/NewClubSetup.h"

#include "app/StationApp.h"
#include "database/SData.h"
#include "database/Station.h"
#include "platform/BusyIndicator.h"
#include "platform/Dialogs.h"
#include "reports/ReportDictionary.h"
#include "station/ConfigurationLoader.h"

class NewClubSetup::SetupDialogs final : public Dialogs {
public:
    void message(Kind kind, const QString &text) override
    {
        shown << text;
        if (kind == Kind::Error)
            errors << text;
    }
    Answer ask(const QString &) override { return Answer::Yes; }

    QStringList shown;
    QStringList errors;
};

NewClubSetup::NewClubSetup(const QString &folder, Clock &clock, const QString &operatorName)
    : m_dialogs(std::make_unique<SetupDialogs>())
{
    StationApp::Options options;
    options.data.dataFolder = folder;
    // The setup writes as the club's master, wherever its database lies.
    options.data.isLocalFolder = [](const QString &) { return true; };
    options.loopTimer = false;
    m_app = std::make_unique<StationApp>(clock, *m_dialogs, options);
    Station &station = m_app->station();
    // A routine asking to exit does not end the setup process; the constructor checks
    // station.terminating instead.
    station.exitHook = [](int) {};
    m_app->FormCreate();
    if (!m_app->createDataModule() || station.terminating)
        return;
    m_app->loader().DataInit();
    station.mainFormActivated = true;
    station.CurrentUser.Level = 0;
    station.CurrentUser.Name = operatorName;
    station.CurrentUser.Timeout = 0;
    // The club counts as opened only if creation and DataInit showed no error.
    m_opened = m_dialogs->errors.isEmpty();
}

// The station registered no status row and ran no loop: its connections close with it, and a
// plain club's logbook starts with the program's own first start.
NewClubSetup::~NewClubSetup() = default;

bool NewClubSetup::opened(QString *error) const
{
    // A failure that showed no error still gets a reason.
    if (!m_opened && error)
        *error = m_dialogs->errors.isEmpty() ? QStringLiteral("The club's databases could not be opened.")
                                             : m_dialogs->errors.join(u' ');
    return m_opened;
}

bool NewClubSetup::fillReportDictionary(QString *error)
{
    NullBusyIndicator busy;
    // Only errors added by this call count: with two earlier errors and one new, mid(2) reports
    // just the new one.
    const qsizetype before = m_dialogs->errors.size();
    ReportDictionary dictionary(m_app->data(), *m_dialogs, busy);
    if (dictionary.GetFieldNames() && m_dialogs->errors.size() == before)
        return true;
    if (error)
        *error = m_dialogs->errors.mid(before).join(u' ');
    return false;
}

QStringList NewClubSetup::messages() const
{
    return m_dialogs->shown;
}

QStringList NewClubSetup::errors() const
{
    return m_dialogs->errors;
}
