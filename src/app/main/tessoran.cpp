#include "app/ProgramJobs.h"
#include "app/SingleInstance.h"
#include "app/StationApp.h"
#include "app/TerminationSignal.h"
#include "app/ui/BusyPanel.h"
#include "app/ui/CourtDisplay.h"
#include "app/ui/MainForm.h"
#include "app/ui/MessageBoxDialogs.h"
#include "app/ui/TessoranApplication.h"
#include "database/Station.h"
#include "mail/ui/EmailDetailsForm.h"
#include "office/ui/MemberDetailsForm.h"
#include "platform/Clock.h"
#include "reports/ui/MemberSelectionForm.h"
#include "reports/ui/SelectMemberDlg.h"
#include "terminal/ui/CourtBookingForm.h"
#include "terminal/ui/CourtLogonForm.h"
#include "terminal/ui/PlayerAccountForm.h"

// The window state a restarted copy takes over from the copy it replaces.
static QString requestedWindowState(const QStringList &arguments)
{
    const qsizetype i = arguments.indexOf(StationApp::kWindowStateArgument);
    return i >= 0 && i + 1 < arguments.size() ? arguments.at(i + 1) : QString();
}

int main(int argc, char **argv)
{
    TessoranApplication app(argc, argv);
    QApplication::setApplicationName(StationApp::kTitle);
    QApplication::setApplicationDisplayName(StationApp::kTitle);
    QApplication::setApplicationVersion(StationApp::version());

    // A second copy asks the first to come to the front and ends before it opens anything.
    SingleInstance single(StationApp::kTitle);
    if (!single.claim())
        return 0;

    SystemClock clock;
    MessageBoxDialogs dialogs;
    StationApp station(clock, dialogs);
    station.setSingleInstance(&single);
    ProgramJobs jobs(station);
    station.setJobs(jobs);
    app.exceptionHandler = [&station](std::exception_ptr error, const QString &sender) {
        station.handleException(error, sender);
    };

    // The windows in their fixed order: the main window, the data module, then the others.
    MainForm mainForm(station);
    mainForm.onQuit = [] { QCoreApplication::quit(); };
    if (!station.createDataModule())
        return station.station().exitCode;
    MemberSelectionForm memberSelectionForm(&mainForm);
    SelectMemberDlg selectMemberDlg(&mainForm);
    CourtBookingForm courtBookingForm(&mainForm);
    CourtLogonForm courtLogonForm(&mainForm);
    PlayerAccountForm playerAccountForm(&mainForm);
    EmailDetailsForm emailDetailsForm(&mainForm);
    MemberDetailsForm memberDetailsForm(&mainForm);
    mainForm.setTerminalForms(&courtLogonForm, &courtBookingForm, &playerAccountForm);
    mainForm.setMemberForm(&memberDetailsForm);
    jobs.status().setView(&mainForm);
    mainForm.bindCourtPanels(&jobs.courtIO().panels());
    mainForm.bindCourtCaptions(&jobs.courtCaptions());
    mainForm.bindDevicePages(&jobs.usb().pages());
    jobs.bookingRecord().hooks().CourtGridRows = [&mainForm] { return mainForm.courtDisplay()->bookingRows(); };
    mainForm.bindCourtCaptions(&jobs.courtCaptions());
    jobs.sessions().hooks().BusyPanel = mainForm.busyPanel();

    QObject::connect(&single, &SingleInstance::raiseRequested, &mainForm, &MainForm::raiseWindow);
    TerminationSignal termination;
    QObject::connect(&termination, &TerminationSignal::terminationRequested, &station,
                     [&station] { station.closeWithoutQuestions(); });

    const QString state = requestedWindowState(QCoreApplication::arguments());
    if (state == QLatin1String("maximized"))
        mainForm.showMaximized();
    else if (state == QLatin1String("minimized"))
        mainForm.showMinimized();
    else
        mainForm.show();
    return app.exec();
}
