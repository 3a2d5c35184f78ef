// The program's wiring built as the program builds it, on a demo club: the station, its jobs, the
// main window, the data module, then the wiring of every other window. Every hook the program
// needs is wired, nothing calls a hook the program left empty, and the wiring takes back what it
// set when it goes.

#include "app/ProgramJobs.h"
#include "app/StationApp.h"
#include "app/ui/CategoriesConfigPage.h"
#include "app/ui/ClubConfigPage.h"
#include "app/ui/ConfigurationPage.h"
#include "app/ui/ConnectionPanel.h"
#include "app/ui/CourtsConfigPage.h"
#include "app/ui/DataFilesPage.h"
#include "app/ui/FieldSettingsPage.h"
#include "app/ui/HardwareConfigPage.h"
#include "app/ui/MainForm.h"
#include "app/ui/MembersPage.h"
#include "app/ui/ProgramWiring.h"
#include "backup/BackupService.h"
#include "courts/MonitoringLoop.h"
#include "database/Station.h"
#include "platform/Clock.h"
#include "reports/ExcelExport.h"
#include "reports/ui/ExportMenu.h"
#include "reports/ui/UserReportsForm.h"
#include "station/AppException.h"
#include "station/ConfigurationLoader.h"
#include "station/ConfigurationRules.h"
#include "station/StandingWarnings.h"
#include "station/UserLevels.h"
#include "support/ProgramOnClock.h"
#include "support/ScriptedDialogs.h"
#include "support/TestClub.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <tuple>
#include <vector>

namespace {

// One hook of one Hooks struct as it stands.
struct HookState {
    QString where;  // "LogonController::ResetComputerPanel"
    QString type;   // the class that holds the Hooks struct
    // Taken from the hook's own optional(); an optional hook left empty does not count as unwired
    // in the first test.
    bool optional = false;
    // The hook's bool conversion at the moment add ran, so a snapshot: a later change to the hook
    // does not update this value.
    bool wired = false;
};

// Collects one HookState per hook, in the order the add calls are made. The take-back test
// compares two collections index by index, so both must come from the same sequence of add calls,
// which stationHooks gives each time.
class HookStates {
public:
    // `type`: the class the struct belongs to (the struct itself for a free one); `instance`
    // tells two of one class apart.
    template <typename Hooks>
    void add(const QString &type, Hooks &hooks, const QString &instance = {})
    {
        // For example, type "SessionCharging" with instance "the office's" gives the owner
        // "SessionCharging (the office's)", so a where reads "SessionCharging (the
        // office's)::name". The type stays the bare class name.
        const QString owner = instance.isEmpty() ? type : type + QStringLiteral(" (") + instance + u')';
        // Holds each hook name of this struct once, so two hooks with one name bring its size
        // below the tuple's.
        QSet<QString> names;
        // hooks.all() yields a tuple of the struct's hooks. std::apply unpacks it, and the two
        // comma folds push one state per hook in tuple order, then record the names.
        std::apply(
            [&](auto &...hook) {
                (m_states.push_back({owner + QStringLiteral("::") + QString::fromLatin1(hook.name()), type,
                                     hook.optional(), static_cast<bool>(hook)}),
                 ...);
                (names.insert(QString::fromLatin1(hook.name())), ...);
            },
            hooks.all());
        // A hook named after another (a copied declaration) would hide the one it stands for.
        EXPECT_EQ(names.size(), qsizetype(std::tuple_size_v<decltype(hooks.all())>)) << owner.toStdString();
    }
    const std::vector<HookState> &states() const { return m_states; }

private:
    std::vector<HookState> m_states;
};

// Filled by recordUnwiredCall while a test runs. SetUp clears it, and the first test requires it
// to stay empty through the start and a minute of the loop.
QStringList g_unwiredCalls;

// Given to setUnwiredHookReport in SetUp. Each report appends the hook's name, so a hook called
// twice while empty appears twice.
void recordUnwiredCall(const char *hookName)
{
    g_unwiredCalls << QString::fromLatin1(hookName);
}

// Builds the station, its jobs, the main window, the data module and then the wiring, in that
// order. The snapshot beforeWiring is taken between the data module and the wiring, so it holds
// only what was set without the wiring.
class ProgramWiringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // As the program reports them.
        g_unwiredCalls.clear();
        // Installed before any part is built, so calls made during construction and FormActivate
        // are caught too.
        setUnwiredHookReport(recordUnwiredCall);
        ASSERT_TRUE(club.made());
        app = std::make_unique<StationApp>(clock, dialogs, officeStationOptions(club.path()));
        jobs = std::make_unique<ProgramJobs>(*app);
        app->setJobs(*jobs);
        // Exiting does nothing, and waits and sleeps advance the manual clock instead of blocking,
        // so time moves only as the test moves it.
        app->station().exitHook = [](int) {};
        app->station().waitMilliSec = [this](int ms) { clock.advanceMs(ms); };
        app->appException().sleep = [this](int ms) { clock.advanceMs(ms); };
        mainForm = std::make_unique<MainForm>(*app);
        mainForm->hooks().onQuit = [] {};  // as main() joins it, without ending the test
        ASSERT_TRUE(app->createDataModule());
        // The take-back test compares against this to find the hooks that the wiring itself set.
        beforeWiring = stationHooks();
        wiring = std::make_unique<ProgramWiring>(ProgramWiring::Parts{*app, *jobs, *mainForm, clock, dialogs});
        app->FormActivate();
    }
    void TearDown() override
    {
        // Parts go in the reverse of the order they were built, so the wiring is destroyed while
        // the station, jobs and main window it was built on still exist.
        wiring.reset();
        mainForm.reset();
        jobs.reset();
        app.reset();
        // The report stays installed until every part is destroyed.
        setUnwiredHookReport(nullptr);
    }

    // The hooks of the parts that outlive the wiring: the station, its jobs, the main window.
    HookStates stationHooks()
    {
        // The order of these calls must stay fixed, because both tests pair states by index across
        // separate calls of this method.
        HookStates s;
        s.add(QStringLiteral("SData"), app->data().hooks());
        s.add(QStringLiteral("MonitoringLoop"), app->loop().hooks());
        s.add(QStringLiteral("AppException"), app->appException().hooks());
        s.add(QStringLiteral("StandingWarnings"), app->standingWarnings().hooks());
        s.add(QStringLiteral("UserLevels"), app->userLevels().hooks());
        s.add(QStringLiteral("ConfigurationLoader"), app->loader().hooks());
        s.add(QStringLiteral("ConfigurationRules"), app->configurationRules().hooks());
        s.add(QStringLiteral("StationStatus"), jobs->status().hooks());
        s.add(QStringLiteral("MasterHeartbeatTime"), jobs->masterTime().hooks());
        s.add(QStringLiteral("ConnectionKeeper"), jobs->connection().hooks());
        s.add(QStringLiteral("CourtOutputs"), jobs->courtIO().outputs().hooks());
        s.add(QStringLiteral("BookingRecord"), jobs->bookingRecord().hooks());
        s.add(QStringLiteral("BookingSlots"), jobs->bookingSlots().hooks());
        s.add(QStringLiteral("CourtSessions"), jobs->sessions().hooks());
        s.add(QStringLiteral("SessionCharging"), jobs->charging().hooks(), QStringLiteral("the sessions'"));
        s.add(QStringLiteral("SessionCheck"), jobs->sessionCheck().hooks());
        s.add(QStringLiteral("StationKeyPads"), jobs->usb().keyPads().hooks());
        s.add(QStringLiteral("KeyRouter"), jobs->usb().router().hooks());
        s.add(QStringLiteral("UsbBoard"), jobs->usb().board().hooks());
        s.add(QStringLiteral("SerialCardReaders"), jobs->serialReaders().hooks());
        s.add(QStringLiteral("DoorCardReaders"), jobs->doorCards().hooks());
        s.add(QStringLiteral("LogonController"), jobs->logon().hooks());
        s.add(QStringLiteral("MemberOptions"), jobs->memberOptions().hooks());
        s.add(QStringLiteral("TerminalPayments"), jobs->terminalPayments().hooks());
        s.add(QStringLiteral("CourtBooking"), jobs->courtBooking().hooks());
        Office &office = jobs->office();
        s.add(QStringLiteral("SessionCharging"), office.charging().hooks(), QStringLiteral("the office's"));
        s.add(QStringLiteral("CategoryRules"), office.categories().hooks());
        s.add(QStringLiteral("MemberRegister"), office.memberRegister().hooks());
        s.add(QStringLiteral("SubsAudit"), office.audit().hooks());
        s.add(QStringLiteral("AccountPayments"), office.payments().hooks());
        s.add(QStringLiteral("MemberCardAssign"), office.cardAssign().hooks());
        s.add(QStringLiteral("MemberAccountActions"), office.accountActions().hooks());
        s.add(QStringLiteral("PenaltyCheck"), office.penalties().hooks());
        s.add(QStringLiteral("BalancePosting"), office.balancePosting().hooks());
        s.add(QStringLiteral("OfficeRoutineHooks"), office.yearEnd().hooks(), QStringLiteral("YearEnd"));
        s.add(QStringLiteral("OfficeRoutineHooks"), office.maintenance().hooks(), QStringLiteral("MemberMaintenance"));
        s.add(QStringLiteral("MaintenanceHooks"), office.maintenance().maintenanceHooks());
        s.add(QStringLiteral("InternetLog"), jobs->internetLog().hooks());
        s.add(QStringLiteral("EndOfDay"), jobs->endOfDay().hooks());
        s.add(QStringLiteral("MainForm"), mainForm->hooks());
        s.add(QStringLiteral("MembersPage"), mainForm->membersPage()->hooks());
        s.add(QStringLiteral("DataFilesPage"), mainForm->dataFilesPage()->hooks());
        s.add(QStringLiteral("ConnectionPanel"), mainForm->connectionPanel()->hooks());
        s.add(QStringLiteral("BackupService"), mainForm->backupService().hooks());
        s.add(QStringLiteral("CourtsConfigPage"), mainForm->configurationPage()->courts()->hooks());
        s.add(QStringLiteral("CategoriesConfigPage"), mainForm->configurationPage()->categories()->hooks());
        s.add(QStringLiteral("HardwareConfigPage"), mainForm->configurationPage()->hardware()->hooks());
        s.add(QStringLiteral("ExcelExport"), mainForm->exportMenu()->exportHooks());
        s.add(QStringLiteral("ExportMenu"), mainForm->exportMenu()->hooks());
        s.add(QStringLiteral("ClubConfigPage"), mainForm->configurationPage()->club()->hooks());
        s.add(QStringLiteral("FieldSettingsPage"), mainForm->configurationPage()->fieldSettings()->hooks());
        return s;
    }
    // The hooks of the windows and services the wiring owns.
    void addWiringHooks(HookStates &s)
    {
        // These belong to the wiring and exist only while it does, so they are left out of
        // stationHooks and of the take-back comparison.
        s.add(QStringLiteral("MemberDetailsForm"), wiring->memberForm().hooks());
        s.add(QStringLiteral("CourtBookingForm"), wiring->bookingForm().hooks());
        s.add(QStringLiteral("PlayerAccountForm"), wiring->accountForm().hooks());
        s.add(QStringLiteral("MemberReports"), wiring->memberReports().hooks());
        s.add(QStringLiteral("PeriodReports"), wiring->periodReports().hooks());
        s.add(QStringLiteral("MembershipAnalysis"), wiring->membershipAnalysis().hooks());
        s.add(QStringLiteral("UserReportPrinter"), wiring->userReportPrinter().hooks());
        s.add(QStringLiteral("InvoiceReport"), wiring->invoices().hooks());
        s.add(QStringLiteral("ArchiveService"), wiring->archive().hooks());
        s.add(QStringLiteral("MailQueue"), wiring->mail().queue().hooks());
        s.add(QStringLiteral("MailReceiver"), wiring->mail().receiver().hooks());
        s.add(QStringLiteral("MailSender"), wiring->mail().sender().hooks());
        s.add(QStringLiteral("GeneralMail"), wiring->mail().general().hooks());
        // The report window of "User Defined Reports or Export", made as the main window makes it
        // each time it opens.
        const std::unique_ptr<ExcelExport> exporter = mainForm->exportMenu()->makeExporter();
        // The window lives only in this method. That is enough, because add copies each hook's
        // state at once rather than keeping the window.
        UserReportsForm reportsWindow(app->data(), dialogs, *exporter, mainForm.get());
        // Calling the main window's hook as it does on opening lets the wiring wire this window.
        // Without the call, every required hook of UserReportsForm would be counted as unwired.
        mainForm->hooks().userReportsWindowOpened(reportsWindow);
        s.add(QStringLiteral("UserReportsForm"), reportsWindow.hooks());
    }

    ManualClock clock{DateTime(46000.5)};  // Tuesday 2025-12-09 12:00
    ScriptedDialogs dialogs;
    TestClub club{clock, true};
    std::unique_ptr<StationApp> app;
    std::unique_ptr<ProgramJobs> jobs;
    std::unique_ptr<MainForm> mainForm;
    std::unique_ptr<ProgramWiring> wiring;
    HookStates beforeWiring;
};

// The classes that declare a Hooks struct in src/ (a free "...Hooks" struct by its own name).
QSet<QString> hooksStructsInSource()
{
    // For each header under src, a struct named exactly Hooks is credited to the last class line
    // above it in that file. Any other struct ending in Hooks is credited to its own name. For
    // example, "class MailQueue {" followed later by "struct Hooks {" gives MailQueue.
    QSet<QString> owners;
    const QRegularExpression structLine(QStringLiteral(R"(^\s*struct (\w*Hooks) \{)"));
    // A line must start with class and contain no semicolon, so a forward declaration such as
    // "class X;" is not taken as the enclosing class.
    const QRegularExpression classLine(QStringLiteral(R"(^class (\w+)\b[^;]*$)"));
    QDirIterator it(QStringLiteral(TESSORAN_TEST_SOURCE "/../src"), {QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        // A header that cannot be opened is passed over without a failure.
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        // Reset for each file, so a class from one header is never credited with another header's
        // struct.
        QString enclosing;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
            if (const auto c = classLine.match(line); c.hasMatch())
                enclosing = c.captured(1);
            if (const auto s = structLine.match(line); s.hasMatch())
                owners.insert(s.captured(1) == QStringLiteral("Hooks") ? enclosing : s.captured(1));
        }
    }
    return owners;
}

TEST_F(ProgramWiringTest, WiresEveryHookTheProgramNeedsAndCallsNoneItLeftEmpty)
{
    HookStates all = stationHooks();
    addWiringHooks(all);
    QStringList unwired;
    QSet<QString> checked;
    // The set collects types rather than owners, so the names are comparable with what
    // hooksStructsInSource returns.
    for (const HookState &hook : all.states()) {
        checked.insert(hook.type);
        if (!hook.optional && !hook.wired)
            unwired << hook.where;
    }
    EXPECT_TRUE(unwired.isEmpty()) << "not wired: " << unwired.join(QStringLiteral(", ")).toStdString();
    // Every Hooks struct of the program is in this check.
    QSet<QString> declared = hooksStructsInSource();
    ASSERT_FALSE(declared.isEmpty());
    // What remains are structs declared in the source that were never passed to add.
    const QStringList unchecked = declared.subtract(checked).values();
    EXPECT_TRUE(unchecked.isEmpty()) << "Hooks structs not looked at: "
                                     << unchecked.join(QStringLiteral(", ")).toStdString();

    // The start and a minute of the master's loop, in which it closes the two days left open with
    // their balance markers, call no hook the program left empty.
    const double today = std::floor(clock.now().days());
    // With the end-of-day date two days back, both in the file and in the loaded parameters, the
    // loop has two open days to close during the 60 passes.
    RawConnection(club.courtsFile())
        .exec(QStringLiteral("UPDATE \"Setup\" SET \"End of Month Day\" = -8, \"End of Day Date\" = ?"), {today - 2});
    app->station().parameters.EndOfDayDate = DateTime(today - 2);
    for (int i = 0; i < 60; ++i) {
        clock.advanceMs(1000);
        app->loop().pass();
    }
    // Each of the 60 passes comes after one simulated second. The end-of-day date must reach
    // today's day number by the end.
    EXPECT_EQ(app->station().parameters.EndOfDayDate.dayNumber(), int(today));
    EXPECT_TRUE(g_unwiredCalls.isEmpty())
        << "called while empty: " << g_unwiredCalls.join(QStringLiteral(", ")).toStdString();
}

TEST_F(ProgramWiringTest, TakesBackEveryHookItSetWhenItGoes)
{
    const HookStates wired = stationHooks();
    wiring.reset();
    const HookStates after = stationHooks();

    // This pairing holds because each stationHooks call adds the same structs in the same order,
    // so index i names the same hook in all three snapshots.
    ASSERT_EQ(after.states().size(), beforeWiring.states().size());
    QStringList setByTheWiring;
    QStringList leftSet;
    for (std::size_t i = 0; i < after.states().size(); ++i) {
        // Only hooks that were empty before the wiring and set while it existed count as set by
        // it. A hook already set before the wiring is skipped, even if the wiring replaced it.
        if (beforeWiring.states()[i].wired || !wired.states()[i].wired)
            continue;
        setByTheWiring << after.states()[i].where;
        if (after.states()[i].wired)
            leftSet << after.states()[i].where;
    }
    // Keeps the test from passing when the wiring set nothing at all.
    EXPECT_FALSE(setByTheWiring.isEmpty());
    EXPECT_TRUE(leftSet.isEmpty()) << "still set: " << leftSet.join(QStringLiteral(", ")).toStdString();
}

}  // namespace
