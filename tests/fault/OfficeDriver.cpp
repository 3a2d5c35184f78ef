// tessoran-office-driver ROUTINE [FILE]
//
// Runs one of the office's money routines on the club of the working directory, as the master
// station runs it (the same data module, configuration and routines, joined as the program joins
// them), without windows, devices or the monitoring loop, and ends. It is the fault tests' way
// (scripts/fault-tests) into the routines a person starts from the office windows: they kill it
// while it writes and start it again, and then look at what the club's money says. Every question
// is answered Yes (a receipt's: No); every message goes to standard error.
//
//   internet-log     the internet log, until no row is left open
//   payments FILE    the desk payments listed in FILE, one a line, "lights MEMBER AMOUNT" or
//                    "subs MEMBER AMOUNT", each as the member form makes it; the payments an earlier
//                    run made (the driver's own ledger rows, in the file's order) are not made again
//   year-end         the carry-over of every member's balance, then the new year's levies; a part
//                    an earlier run finished (its logbook end line) is not run again. The backup
//                    the routines make first is left out: the driver is about their writes.
//   mail-receive [STEP]  the receive run of the EMails page (the club's POP3 mailbox)
//   mail-send [STEP]     the send run of the EMails page (the club's SMTP server); mails that may
//                    have been sent already are not sent again (the operator's answer is No)
//   With STEP the driver kills itself (SIGKILL, as kill -9) when the run first reaches that step
//   ("retrieved", "set aside", "written", "stored", "filed", "deleted" of a receive; "claimed",
//   "accepted", "stamped" of a send).
//
// Exit codes: 0 done, 1 failed (the message says why), 2 wrong arguments.

#include "app/ProgramJobs.h"
#include "app/StationApp.h"
#include "database/SData.h"
#include "database/Station.h"
#include "mail/MailJobs.h"
#include "office/MemberAccountActions.h"
#include "office/YearEnd.h"
#include "platform/Clock.h"
#include "platform/Connectivity.h"
#include "platform/Dialogs.h"
#include "platform/PrivateFiles.h"
#include "platform/ProgressDisplay.h"
#include "station/ConfigurationLoader.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>
#include <QThread>

#include <csignal>
#include <memory>

namespace {

enum ExitCode { kDone = 0, kFailed = 1, kBadArguments = 2 };

// The operator the driver's rows name.
const QString kOperator = QStringLiteral("FaultTest");

class DriverDialogs final : public Dialogs {
public:
    void message(Kind kind, const QString &text) override
    {
        QTextStream(stderr) << "tessoran-office-driver: " << text << Qt::endl;
        if (kind == Kind::Error || kind == Kind::Warning)
            failed = true;
    }
    Answer ask(const QString &text) override
    {
        if (text == MemberAccountActions::kReceiptQuestion)
            return Answer::No;
        // A mail that may be out already is the operator's to send again, never the driver's.
        if (text.contains(QStringLiteral("may have been sent already")))
            return Answer::No;
        return Answer::Yes;
    }
    bool failed = false;
};

int complain(const QString &text, int code)
{
    QTextStream(stderr) << "tessoran-office-driver: " << text << Qt::endl;
    return code;
}

qint64 count(const QSqlDatabase &db, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery q(db);
    q.prepare(sql);
    for (const QVariant &value : values)
        q.addBindValue(value);
    if (!q.exec() || !q.next())
        throw DatabaseError(QStringLiteral("The club database cannot be read"), q.lastError().text());
    return q.value(0).toLongLong();
}

int internetLog(ProgramJobs &jobs, SData &data, DriverDialogs &dialogs)
{
    // A run leaves rows open only while the database cannot be written: the next run takes them.
    const QString open = QStringLiteral("SELECT COUNT(*) FROM \"InternetLog\" WHERE \"Process_Date\" IS NULL");
    for (int run = 0; run < 100 && count(data.ADOConnection(), open) > 0; ++run)
        jobs.internetLog().CheckInternetLog();
    if (count(data.ADOConnection(), open) > 0)
        return complain(QStringLiteral("internet-log rows are still open"), kFailed);
    return dialogs.failed ? kFailed : kDone;
}

int payments(ProgramJobs &jobs, SData &data, DriverDialogs &dialogs, const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return complain(QStringLiteral("%1 cannot be read").arg(fileName), kBadArguments);
    struct Payment {
        bool lights;
        int memberNo;
        QString amount;
    };
    std::vector<Payment> list;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QStringList parts = QString::fromUtf8(line).simplified().split(u' ', Qt::SkipEmptyParts);
        if (parts.isEmpty())
            continue;
        if (parts.size() != 3 || (parts[0] != QLatin1String("lights") && parts[0] != QLatin1String("subs")))
            return complain(QStringLiteral("%1: not a payment: %2").arg(fileName, QString::fromUtf8(line)),
                            kBadArguments);
        list.push_back({parts[0] == QLatin1String("lights"), parts[1].toInt(), parts[2]});
    }
    // The payments made so far, in the file's order: the driver's own ledger rows.
    const QSqlDatabase db = data.ADOConnection();
    qint64 lights = count(db,
                          QStringLiteral("SELECT COUNT(*) FROM \"LightsAccount\" WHERE \"User\" = ? AND \"Type\" = 7"),
                          {kOperator});
    qint64 subs =
        count(db, QStringLiteral("SELECT COUNT(*) FROM \"SubsAccount\" WHERE \"Operator\" = ? AND \"Type\" = 120"),
              {kOperator});
    MemberAccountActions &actions = jobs.office().accountActions();
    Dataset &members = data.ClublistTable();
    for (const Payment &payment : list) {
        qint64 &made = payment.lights ? lights : subs;
        if (made > 0) {
            --made;
            continue;
        }
        // As the member form pays: the register on the member, then the payment of the row at hand.
        if (!members.locate(QStringLiteral("Mem_No"), payment.memberNo))
            return complain(QStringLiteral("member %1 is not in the register").arg(payment.memberNo), kFailed);
        const bool paid = payment.lights
                              ? actions.LightsPayment(payment.memberNo, payment.amount)
                              : actions.SubsPayment(members.fieldByName(QStringLiteral("Id")).asLong(), payment.amount);
        if (!paid)
            return complain(
                QStringLiteral("the payment of %1 by member %2 was not made").arg(payment.amount).arg(payment.memberNo),
                kFailed);
    }
    return dialogs.failed ? kFailed : kDone;
}

int yearEnd(ProgramJobs &jobs, SData &data, DriverDialogs &dialogs)
{
    YearEnd &routines = jobs.office().yearEnd();
    routines.hooks().BackupDataBase = [](int, const QString &, bool) { return true; };
    const auto finished = [&data](const QString &endLine) {
        return count(data.ADOConnection(),
                     QStringLiteral("SELECT COUNT(*) FROM \"Logbook\" WHERE \"Description\" LIKE ?"),
                     {QStringLiteral("%] ") + endLine})
               > 0;
    };
    if (finished(YearEnd::kSubsEnd))
        return kDone;
    if (!finished(YearEnd::kBalanceEnd) && !routines.CalculateOutstandingSubs1Click())
        return complain(QStringLiteral("the carry-over did not run to its end"), kFailed);
    if (!routines.TransferSubsAmounts1Click())
        return complain(QStringLiteral("the new year's levies did not run to their end"), kFailed);
    return dialogs.failed ? kFailed : kDone;
}

int mail(StationApp &app, DriverDialogs &dialogs, const QString &run, const QString &killAt)
{
    NullMailRunView view;
    NullProgressDisplay busy;
    MailJobs jobs(app.station(), app.data(), view, busy, std::make_unique<AlwaysConnected>());
    const auto stop = [killAt](const QString &step) {
        if (step == killAt) {
            QTextStream(stderr) << "tessoran-office-driver: killed at " << step << Qt::endl;
            ::raise(SIGKILL);
        }
    };
    jobs.receiver().hooks().ReachedStep = [stop](const QString &step, int) { stop(step); };
    jobs.sender().hooks().ReachedStep = [stop](const QString &step, qint64) { stop(step); };
    if (run == QLatin1String("mail-receive"))
        jobs.receiver().ReceiveEMailButtonClick();
    else
        jobs.sender().SendBtnClick();
    return dialogs.failed ? kFailed : kDone;
}

}  // namespace

int main(int argc, char **argv)
{
    PrivateFiles::restrictNewFiles();
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    const QString routine = arguments.value(0);
    const bool mailRun = routine == QLatin1String("mail-receive") || routine == QLatin1String("mail-send");
    if (!(routine == QLatin1String("internet-log") && arguments.size() == 1)
        && !(routine == QLatin1String("payments") && arguments.size() == 2)
        && !(routine == QLatin1String("year-end") && arguments.size() == 1) && !(mailRun && arguments.size() <= 2))
        return complain(QStringLiteral("usage: tessoran-office-driver internet-log | payments FILE | year-end | "
                                       "mail-receive [STEP] | mail-send [STEP]"),
                        kBadArguments);

    SystemClock clock;
    DriverDialogs dialogs;
    StationApp::Options options;
    options.loopTimer = false;
    StationApp app(clock, dialogs, options);
    ProgramJobs jobs(app);
    app.setJobs(jobs);
    Station &station = app.station();
    station.exitHook = [](int) {};
    station.waitMilliSec = [](int ms) {
        QCoreApplication::processEvents();
        if (ms > 0)
            QThread::msleep(ulong(ms));
    };
    app.FormCreate();
    if (!app.createDataModule())
        return complain(QStringLiteral("the club could not be opened"), kFailed);
    if (!station.isMaster)
        return complain(QStringLiteral(
                            "the club's databases are not on this computer: the office routines are the master's"),
                        kFailed);
    app.loader().DataInit();
    station.mainFormActivated = true;  // the logbook writes from here on
    station.CurrentUser.Level = 0;
    station.CurrentUser.Name = kOperator;
    station.CurrentUser.Timeout = 0;

    try {
        if (routine == QLatin1String("internet-log"))
            return internetLog(jobs, app.data(), dialogs);
        if (routine == QLatin1String("payments"))
            return payments(jobs, app.data(), dialogs, arguments.at(1));
        if (mailRun)
            return mail(app, dialogs, routine, arguments.value(1));
        return yearEnd(jobs, app.data(), dialogs);
    } catch (const std::exception &e) {
        return complain(SData::errorText(e), kFailed);
    }
}
