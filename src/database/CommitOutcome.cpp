#include "database/CommitOutcome.h"

#include "database/SqlDialect.h"
#include "platform/GuardedConnect.h"
#include "platform/OffThread.h"
#include "platform/ProgressDisplay.h"

#include <QDeadlineTimer>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <memory>

const QString CommitOutcome::kWaitCaption = QStringLiteral("Saving");
const QString CommitOutcome::kWaitText =
    QStringLiteral("The database server did not confirm the write - finding out whether it was saved ...");

namespace {

constexpr const char *kAwaitedProperty = "tessoranCommitAwaited";
// How often a transaction still at its commit is asked about again.
constexpr int kAskAgainMs = 100;
// The waits between two attempts to reach the server: the first, doubled after each, up to the longest.
constexpr int kFirstRetryMs = 250;
constexpr int kLongestRetryMs = 2000;

// The settings a connection of its own needs to reach the same database.
struct Settings {
    QString driver, host, database, user, password, options;
    int port = -1;
};

Settings settingsOf(const QSqlDatabase &db)
{
    return {db.driverName(), db.hostName(),       db.databaseName(), db.userName(),
            db.password(),   db.connectOptions(), db.port()};
}

// Sleeps up to `ms`, in short steps, until the look is over.
void pause(int ms, const QDeadlineTimer &until, const std::atomic<bool> &cancel)
{
    QDeadlineTimer slept(ms);
    while (!slept.hasExpired() && !until.hasExpired() && !cancel.load())
        QThread::msleep(ulong(std::clamp<qint64>(slept.remainingTime(), 1, 50)));
}

CommitOutcome::Verdict ask(const Settings &settings, const QString &token, int lookForMs,
                           const std::atomic<bool> &cancel)
{
    const std::unique_ptr<SqlDialect> dialect = SqlDialect::forDriver(settings.driver);
    const QString statement = dialect ? dialect->commitStatus() : QString();
    if (statement.isEmpty())
        return CommitOutcome::Verdict::NotKnown;
    const QDeadlineTimer until(lookForMs);
    const QString name = QStringLiteral("outcome-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    CommitOutcome::Verdict verdict = CommitOutcome::Verdict::NotKnown;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(settings.driver, name);
        db.setHostName(settings.host);
        db.setPort(settings.port);
        db.setDatabaseName(settings.database);
        db.setUserName(settings.user);
        db.setPassword(settings.password);
        db.setConnectOptions(settings.options);
        int retryMs = kFirstRetryMs;
        while (!cancel.load() && !until.hasExpired()) {
            if (!db.isOpen() && !db.open()) {
                pause(retryMs, until, cancel);
                retryMs = std::min(2 * retryMs, kLongestRetryMs);
                continue;
            }
            QSqlQuery q(db);
            q.prepare(statement);
            q.addBindValue(token);
            if (!q.exec() || !q.next()) {
                // The server went again: a connection made afresh asks once it is back.
                q.finish();
                db.close();
                pause(retryMs, until, cancel);
                retryMs = std::min(2 * retryMs, kLongestRetryMs);
                continue;
            }
            const QString status = q.value(0).toString();
            if (status == QLatin1String("committed")) {
                verdict = CommitOutcome::Verdict::Committed;
                break;
            }
            if (status == QLatin1String("aborted")) {
                verdict = CommitOutcome::Verdict::RolledBack;
                break;
            }
            if (status != QLatin1String("in progress"))
                break;  // a transaction the server no longer knows of: it cannot say
            // Still at its commit (a disk that stalls): asked again once it may be done.
            q.finish();
            pause(kAskAgainMs, until, cancel);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return verdict;
}

}  // namespace

CommitOutcome::Verdict CommitOutcome::findOut(const QSqlDatabase &like, const QString &token, ProgressDisplay *display,
                                              int lookForMs)
{
    const Settings settings = settingsOf(like);
    std::atomic<bool> cancel{false};
    Verdict verdict = Verdict::NotKnown;
    QTimer cancelled;
    if (display) {
        display->allowCancel(true);
        display->open(kWaitCaption, kWaitText);
        // The person's "Cancel" ends the wait: the outcome is then not known.
        connectGuarded(&cancelled, &QTimer::timeout, [display, &cancel] {
            if (display->cancelRequested())
                cancel = true;
        });
        cancelled.start(kAskAgainMs);
    }
    try {
        runOffThread([&] { verdict = ask(settings, token, lookForMs, cancel); }, &cancel);
    } catch (...) {
        verdict = Verdict::NotKnown;
    }
    cancelled.stop();
    if (display) {
        display->close();
        display->allowCancel(false);
    }
    return verdict;
}

CommitOutcome::Awaited::Awaited(QSqlDatabase db, ProgressDisplay *display, int lookForMs)
    : m_scope(std::move(db), kAwaitedProperty, this), m_display(display), m_lookForMs(lookForMs),
      m_loopLevel(QThread::currentThread()->loopLevel())
{
}

const CommitOutcome::Awaited *CommitOutcome::Awaited::of(const QSqlDatabase &db)
{
    const Awaited *awaited = ConnectionScope<Awaited>::of(db.driver(), kAwaitedProperty);
    if (!awaited || awaited->m_loopLevel != QThread::currentThread()->loopLevel())
        return nullptr;
    return awaited;
}
