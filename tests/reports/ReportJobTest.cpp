/*
 * Tests ReportJob, which runs report work on a worker thread with a database connection of its own
 * while the window thread keeps handling events. The job carries progress and cancel requests
 * between the worker and a ProgressDisplay on the window thread, and rethrows the work's
 * exceptions to its caller. RecordingDisplay logs what the job shows and can ask for a cancel, and
 * CountedRows feeds numbered rows without a database. layOutAndShow shows a report once its first
 * page is laid out and stops the rest when the preview closes; the last test checks this both for
 * a preview that waits for the whole report and for one that closes early.
 */
#include "reports/ReportJob.h"

#include "database/DatabaseError.h"
#include "reports/ReportRig.h"
#include "support/HangBound.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <atomic>

namespace {

// The window thread's display of a job: what reached it, and a "Cancel" pressed once a row
// has shown (or at once).
class RecordingDisplay final : public ProgressDisplay {
public:
    // Logs the caption, text and maximum, and notes any call made off the window thread;
    // onWindowThread can only go from true to false.
    void open(const QString &caption, const QString &text, int maximum, int) override
    {
        log << QStringLiteral("open %1|%2|%3").arg(caption, text).arg(maximum);
        onWindowThread = onWindowThread && QThread::currentThread() == qApp->thread();
    }
    void setText(const QString &) override {}
    void setMaximum(int) override {}
    void setPosition(int position) override
    {
        last = position;
        onWindowThread = onWindowThread && QThread::currentThread() == qApp->thread();
    }
    void close() override { log << QStringLiteral("close"); }
    void allowCancel(bool allow) override
    {
        log << (allow ? QStringLiteral("cancel offered") : QStringLiteral("cancel taken"));
    }
    // Asks to cancel at once, or once a position above 0 has reached the display.
    bool cancelRequested() const override { return cancelAtOnce || (cancelAfterARow && last > 0); }

    QStringList log;
    int last = 0;
    bool cancelAfterARow = false;
    bool cancelAtOnce = false;
    bool onWindowThread = true;
};

// Waits on the worker until `done` holds (until the hang bound).
bool waitFor(const std::function<bool()> &done)
{
    // Keeps the worker tests to passing only the condition.
    return waitUntil(done, false, 0);
}

}  // namespace

class ReportJobTest : public ReportRig {};

TEST_F(ReportJobTest, TheWorkRunsOffTheWindowThreadOnAConnectionOfItsOwnWhileTheWindowThreadTurns)
{
    addMember(1001, QStringLiteral("Smith"), QStringLiteral("Anna"), QStringLiteral("F"), QStringLiteral("SEN"));
    std::atomic<int> turns{0};
    QTimer timer;
    // A 1 ms timer counts turns of the window thread; seeing three of them from inside the work
    // shows the window thread was not blocked.
    QObject::connect(&timer, &QTimer::timeout, [&turns] { ++turns; });
    timer.start(1);
    bool offThread = false, ownConnection = false, turned = false;
    int members = 0;
    QThread *handedTo = nullptr;
    ReportJob job(*data, nullptr);
    job.run({}, [&](ReportJob::Worker &worker) {
        offThread = QThread::currentThread() != qApp->thread();
        // The worker's connection must be open and must not be the window thread's connection.
        ownConnection = worker.connection().isOpen()
                        && worker.connection().connectionName() != data->ADOConnection().connectionName();
        std::unique_ptr<Dataset> cursor = worker.cursor(QStringLiteral("CLUBLIST"));
        cursor->open();
        members = cursor->recordCount();
        // The window thread's timer goes on while the work runs.
        turned = waitFor([&] { return turns >= 3; });
        // handedTo records the thread that the handed-over call ran on, which must be the
        // application's main thread.
        worker.onWindowThread([&handedTo] { handedTo = QThread::currentThread(); });
    });
    EXPECT_TRUE(offThread);
    EXPECT_TRUE(ownConnection);
    EXPECT_TRUE(turned);
    EXPECT_EQ(members, 1);
    EXPECT_EQ(handedTo, qApp->thread());
    EXPECT_FALSE(job.cancelled());

    // What the work throws comes back to the caller.
    EXPECT_THROW(job.run({}, [](ReportJob::Worker &) { throw DatabaseError(QStringLiteral("gone")); }), DatabaseError);
}

TEST_F(ReportJobTest, ProgressReachesTheWindowThreadAndItsCancelStopsTheWork)
{
    RecordingDisplay display;
    display.cancelAfterARow = true;
    ReportJob job(*data, &display);
    bool stopped = false;
    job.run(QStringLiteral("Riverside - Listing"), [&](ReportJob::Worker &worker) {
        worker.progress().open(QStringLiteral("Listing"), QStringLiteral("rows"), 100, 0);
        int row = 0;
        // Keeps moving the position forward until the display, reached on the window thread,
        // reports the cancel.
        stopped = waitFor([&] {
            worker.progress().setPosition(++row);
            return worker.progress().cancelRequested();
        });
    });
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(job.cancelled());
    EXPECT_GT(display.last, 0);
    EXPECT_TRUE(display.onWindowThread);
    ASSERT_GE(display.log.size(), 4);
    // The job offers cancel, then opens its own window with maximum 0; the work's own open
    // follows, and at the end the window closes and the cancel is withdrawn.
    EXPECT_EQ(display.log.first(), QStringLiteral("cancel offered"));
    EXPECT_EQ(display.log.at(1), QStringLiteral("open Riverside - Listing|Preparing the report ...|0"));
    EXPECT_TRUE(display.log.contains(QStringLiteral("open Listing|rows|100")));
    EXPECT_EQ(display.log.mid(display.log.size() - 2), (QStringList{"close", "cancel taken"}));
}

TEST_F(ReportJobTest, ACancelledReportShowsNoPreviewAndABorrowedCursorGoesHome)
{
    // Five logbook lines dated yesterday, inside the range set below.
    for (int i = 0; i < 5; ++i)
        raw->exec(QStringLiteral("INSERT INTO \"Logbook\" (\"Date\", \"Description\") VALUES (?, 'line')"),
                  {clock.now().days() - 1});
    RecordingDisplay display;
    display.cancelAtOnce = true;
    periodReports().hooks().progress = &display;
    views.range = {{DateTime(clock.now().days() - 2), clock.now()}};
    periodReports().TransactionsReportsClick(int(PeriodReports::Kind::SystemLogbook));
    // With a cancel asked at once, the logbook report never reaches a preview.
    EXPECT_TRUE(views.previews.empty());

    // A member walk of the window thread is read on the worker and handed back where it stood.
    addMember(1001, QStringLiteral("Smith"), QStringLiteral("Anna"), QStringLiteral("F"), QStringLiteral("SEN"));
    addMember(1002, QStringLiteral("Jones"), QStringLiteral("Ben"), QStringLiteral("M"), QStringLiteral("SEN"));
    std::unique_ptr<Dataset> walk = MemberSelection::openWalk(*data);
    walk->next();
    // A bookmark on the second member, used below to check that the walk still finds it.
    const Dataset::Bookmark at = walk->bookmark();
    ReportJob job(*data, nullptr);
    QString seen;
    job.run({}, [&](ReportJob::Worker &worker) {
        // While borrowed, the walk uses the worker's connection; once the work ends it is back on
        // the window thread's connection.
        ReportJob::Borrowed borrowed(worker, *walk);
        EXPECT_EQ(walk->database().connectionName(), worker.connection().connectionName());
        seen = walk->fieldByName(QStringLiteral("Surname")).asString();
        // The walk is moved inside the work, so returning to the bookmark afterwards must still
        // find the row read here.
        walk->first();
    });
    EXPECT_EQ(walk->database().connectionName(), data->ADOConnection().connectionName());
    EXPECT_FALSE(seen.isEmpty());
    walk->gotoBookmark(at);
    EXPECT_EQ(walk->fieldByName(QStringLiteral("Surname")).asString(), seen);
}

namespace {

// Numbered rows, none from the database.
class CountedRows : public ReportSource {
public:
    explicit CountedRows(int rows) : m_rows(rows) {}
    void first() override { m_at = 0; }
    void next() override { ++m_at; }
    bool eof() const override { return m_at >= m_rows; }
    QString displayText(const QString &, const QString &) const override
    {
        // Each row's text is its number counted from 1, so the last of 5000 rows reads Row 5000.
        return QStringLiteral("Row %1").arg(m_at + 1);
    }
    QVariant numericValue(const QString &) const override { return {}; }
    int rowCount() const override { return m_rows; }
    int at() const { return m_at; }

private:
    int m_rows;
    // Atomic so the position can be read from another thread than the one moving it.
    std::atomic<int> m_at{0};
};

}  // namespace

TEST_F(ReportJobTest, AReportShowsOnceItsFirstPageIsLaidOutAndClosingItStopsTheRest)
{
    // The worker holds on the row after its first page until the report has shown, so the
    // report is never whole before it shows, however the threads run.
    for (const bool waitsForTheWhole : {true, false}) {
        RecordingDisplay display;
        ReportJob job(*data, &display);
        LaidOutReport laidOut;
        std::atomic<bool> shown{false};
        std::size_t pagesShown = 0;
        ReportPages::Layout stateShown = ReportPages::Layout::Whole;
        QStringList displayWhenShown;
        const bool showed = job.layOutAndShow(
            QStringLiteral("Rows"), laidOut,
            [&](ReportJob::Worker &worker) {
                // Enough rows that the first page is done long before the last row.
                CountedRows rows(5000);
                Report report;
                report.title = QStringLiteral("Rows");
                report.source = &rows;
                ReportBand &detail = report.band(BandType::Detail);
                detail.addField(QStringLiteral("Row"), 0, 0, 200);
                // Runs before each detail row: once a page exists and it has not yet been shown,
                // the worker waits, so the show always sees exactly one page with the layout still
                // running.
                detail.beforePrint = [&] {
                    if (!laidOut.pages.empty() && !shown) {
                        EXPECT_TRUE(waitUntil([&] { return bool(shown); }));
                    }
                    // Still going once the preview has closed: held until the stop is asked.
                    if (!waitsForTheWhole && rows.at() == 3000) {
                        EXPECT_TRUE(waitUntil([&] { return laidOut.pages.stopAsked(); }));
                    }
                    return true;
                };
                ReportLayout::run(report, worker.progress(), laidOut);
            },
            [&] {
                // Records the state at the moment of showing, then releases the waiting worker
                // through shown.
                pagesShown = laidOut.pages.size();
                stateShown = laidOut.pages.layout();
                displayWhenShown = display.log;
                shown = true;
                // The preview open: the window thread turns while the rest is laid out.
                if (waitsForTheWhole) {
                    EXPECT_TRUE(
                        waitUntil([&] { return laidOut.pages.layout() != ReportPages::Layout::Running; }, true));
                }
            },
            true);
        EXPECT_TRUE(showed);
        EXPECT_EQ(pagesShown, 1u);
        EXPECT_EQ(stateShown, ReportPages::Layout::Running);
        // The progress window gave way to the preview.
        EXPECT_EQ(displayWhenShown.mid(displayWhenShown.size() - 2), (QStringList{"close", "cancel taken"}));
        // Nothing was logged after the show, so the progress window did not come back.
        EXPECT_EQ(display.log, displayWhenShown);
        if (waitsForTheWhole) {
            EXPECT_EQ(laidOut.pages.layout(), ReportPages::Layout::Whole);
            EXPECT_FALSE(laidOut.cancelled);
            EXPECT_FALSE(job.cancelled());
            EXPECT_EQ(detailRows(laidOut).size(), 5000);
            EXPECT_EQ(detailRows(laidOut).last(), QStringLiteral("Row 5000"));
        } else {
            EXPECT_EQ(laidOut.pages.layout(), ReportPages::Layout::Stopped);
            EXPECT_TRUE(laidOut.cancelled);
            // Stopped after the row in hand, at the latest the row held until the stop came.
            EXPECT_GE(detailRows(laidOut).size(), 1);
            EXPECT_LE(detailRows(laidOut).size(), 3001);
        }
    }

    // A report laid out whole before it was looked at shows whole; one cancelled does not show.
    LaidOutReport small;
    ReportJob job(*data, nullptr);
    int shows = 0;
    // The same three-row report, laid out into the shared small report for both jobs below.
    const auto smallReport = [&small](ReportJob::Worker &worker) {
        CountedRows rows(3);
        Report report;
        report.source = &rows;
        report.band(BandType::Detail).addField(QStringLiteral("Row"), 0, 0, 200);
        ReportLayout::run(report, worker.progress(), small);
    };
    EXPECT_TRUE(job.layOutAndShow(
        {}, small, smallReport,
        [&] {
            EXPECT_TRUE(small.pages.whole());
            ++shows;
        },
        false));
    EXPECT_EQ(shows, 1);
    RecordingDisplay cancelling;
    cancelling.cancelAtOnce = true;
    ReportJob cancelled(*data, &cancelling);
    // A job cancelled at once returns false and never calls the show, so shows stays at 1.
    EXPECT_FALSE(cancelled.layOutAndShow(
        {}, small, smallReport, [&] { ++shows; }, true));
    EXPECT_EQ(shows, 1);
}
