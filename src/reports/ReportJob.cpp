#include "reports/ReportJob.h"

#include "database/Dataset.h"
#include "database/DatabaseError.h"
#include "database/DatabaseLocation.h"
#include "database/SData.h"
#include "database/Station.h"
#include "database/StationRoutines.h"
#include "database/SchemaNames.h"
#include "reports/ReportCursor.h"
#include "platform/EventWait.h"
#include "platform/OffThread.h"
#include "platform/GuardedConnect.h"
#include "station/ConfigurationRules.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kDeliverMs = 50;          // how often the window thread shows the worker's progress
constexpr std::size_t kFreedHere = 20;  // pages of a report freed on the window thread
const QString kPreparing = QStringLiteral("Preparing the report ...");

// What the worker asked of the progress window, in order; positions in a row are one.
struct DisplayCommand {
    enum class Kind { Open, Text, Maximum, Position, Close };
    Kind kind;
    QString caption, text;
    int value = 0, width = 0;
};

}  // namespace

struct ReportJob::Worker::State {
    DatabaseLocation location;
    QHash<QString, std::function<void(Dataset &)>> calcFields;  // by lower-case table name
    QSqlDatabase db;
    std::atomic<bool> cancel{false};
    QObject *windowThread = nullptr;  // lives on the window thread while the run lasts

    // The worker's view of the progress window.
    class Progress final : public ProgressDisplay {
    public:
        explicit Progress(State &state) : m_state(state) {}
        void open(const QString &caption, const QString &text, int maximum, int width) override
        {
            push({DisplayCommand::Kind::Open, caption, text, maximum, width});
        }
        void setText(const QString &text) override { push({DisplayCommand::Kind::Text, {}, text}); }
        void setMaximum(int maximum) override { push({DisplayCommand::Kind::Maximum, {}, {}, maximum}); }
        void setPosition(int position) override
        {
            std::lock_guard lock(mutex);
            if (!commands.empty() && commands.back().kind == DisplayCommand::Kind::Position)
                commands.back().value = position;
            else
                commands.push_back({DisplayCommand::Kind::Position, {}, {}, position});
        }
        void close() override { push({DisplayCommand::Kind::Close, {}, {}, 0, 0}); }
        bool cancelRequested() const override { return m_state.cancel; }

        std::vector<DisplayCommand> take()
        {
            std::lock_guard lock(mutex);
            return std::exchange(commands, {});
        }

    private:
        void push(DisplayCommand command)
        {
            std::lock_guard lock(mutex);
            commands.push_back(std::move(command));
        }
        State &m_state;
        std::mutex mutex;
        std::vector<DisplayCommand> commands;
    } progress{*this};
};

struct ReportJob::Impl {
    Worker::State state;
    Station *station = nullptr;
    ProgressDisplay *shown = nullptr;
    bool cancelled = false;
    bool muted = false;  // the report shows: what the worker shows of its progress goes nowhere

    // On the window thread: what the worker showed, and its "Cancel".
    void deliver()
    {
        if (!shown)
            return;
        const std::vector<DisplayCommand> commands = state.progress.take();
        if (muted)
            return;
        for (const DisplayCommand &c : commands) {
            switch (c.kind) {
            case DisplayCommand::Kind::Open:
                shown->open(c.caption, c.text, c.value, c.width);
                break;
            case DisplayCommand::Kind::Text:
                shown->setText(c.text);
                break;
            case DisplayCommand::Kind::Maximum:
                shown->setMaximum(c.value);
                break;
            case DisplayCommand::Kind::Position:
                shown->setPosition(c.value);
                break;
            case DisplayCommand::Kind::Close:
                shown->close();
                break;
            }
        }
        if (shown->cancelRequested())
            state.cancel = true;
    }
};

// --- Worker ---

QSqlDatabase ReportJob::Worker::connection() const
{
    return m_state.db;
}

std::unique_ptr<Dataset> ReportJob::Worker::cursor(const QString &table) const
{
    if (table.compare(Tbl::InternetLog, Qt::CaseInsensitive) == 0) {
        // The data module's handler reads its own member cursor; the worker reads one of its own.
        std::shared_ptr<Dataset> members(cursor(Tbl::CLUBLIST));
        return OwnReportCursor(m_state.db, table, [members](Dataset &row) {
            if (!members->isActive())
                members->open();
            ConfigurationRules::InternetLogMemberName(row, *members);
        });
    }
    return OwnReportCursor(m_state.db, table, m_state.calcFields.value(table.toLower()));
}

ProgressDisplay &ReportJob::Worker::progress()
{
    return m_state.progress;
}

bool ReportJob::Worker::cancelled() const
{
    return m_state.cancel;
}

void ReportJob::Worker::onWindowThread(const std::function<void()> &call)
{
    QMetaObject::invokeMethod(m_state.windowThread, call, Qt::BlockingQueuedConnection);
}

// --- Borrowed ---

ReportJob::Borrowed::Borrowed(Worker &worker, Dataset &cursor) : m_cursor(cursor), m_home(cursor.database())
{
    m_cursor.moveToConnection(worker.connection());
}

ReportJob::Borrowed::~Borrowed()
{
    m_cursor.moveToConnection(m_home);
}

// --- ReportJob ---

ReportJob::ReportJob(SData &data, ProgressDisplay *progress) : d(std::make_unique<Impl>())
{
    d->state.location = data.location();
    d->station = &data.station();
    d->shown = progress;
    for (int c = 0; c < SData::kComponentCount; ++c) {
        const Dataset &component = data.component(SData::Component(c));
        const QString table = component.tableName().toLower();
        if (component.onCalcFields && !d->state.calcFields.contains(table))
            d->state.calcFields.insert(table, component.onCalcFields);
    }
}

ReportJob::~ReportJob() = default;

bool ReportJob::cancelled() const
{
    return d->cancelled;
}

void ReportJob::run(const QString &caption, const std::function<void(Worker &)> &work)
{
    run(caption, work, {}, {});
}

void ReportJob::run(const QString &caption, const std::function<void(Worker &)> &work,
                    const std::function<bool()> &ready, const std::function<void()> &meanwhile)
{
    Impl &job = *d;
    Worker::State &state = job.state;
    state.cancel = false;
    job.muted = false;
    // The job is a routine at work until its report shows (a preview a person may leave open is
    // none); the program's close stops it after the row in hand. Begun from an event inside
    // another routine's wait, it is refused and counts as cancelled.
    const RoutineAtWork atWork(*job.station, caption.isEmpty() ? QStringLiteral("Report") : caption,
                               [&state] { state.cancel = true; });
    if (!atWork.begun()) {
        job.cancelled = true;
        return;
    }
    if (job.shown) {
        job.shown->allowCancel(true);
        if (!caption.isEmpty())
            job.shown->open(caption, kPreparing, 0, 0);
    }
    job.deliver();  // a display that was cancelled already stops the work at its first row
    QObject windowThread;
    state.windowThread = &windowThread;
    QEventLoop loop;
    QTimer deliver;
    deliver.setInterval(kDeliverMs);
    std::atomic<bool> done{false};
    bool met = false;
    connectGuarded(&deliver, &QTimer::timeout, &loop, [&] {
        job.deliver();
        if (met || !meanwhile || done || state.cancel || !ready())
            return;
        // The work goes on while `meanwhile` runs (this timer's later turns only deliver).
        met = true;
        job.muted = true;
        if (job.shown) {
            job.shown->close();
            job.shown->allowCancel(false);
        }
        // The report shows: the job waits for a person.
        const PersonWait shown(atWork);
        meanwhile();
    });
    deliver.start();

    static std::atomic<int> jobs{0};
    const QString name = QStringLiteral("report-job-%1").arg(++jobs);
    const EventWait serving;
    std::exception_ptr error;
    std::thread worker([&] {
        try {
            {
                state.db = QSqlDatabase::addDatabase(state.location.driverName(), name);
                state.location.openConnection(state.db, DatabaseLocation::Which::Courts);
                Worker w(state);
                work(w);
            }
        } catch (...) {
            error = std::current_exception();
        }
        state.db.close();
        state.db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        done = true;
        QMetaObject::invokeMethod(
            &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec();
    if (!done) {
        // The loop ended early: the program is closing. The work stops after the row in hand; a
        // call it hands over meanwhile still runs here.
        state.cancel = true;
        while (!done) {
            QCoreApplication::sendPostedEvents(&windowThread, QEvent::MetaCall);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    worker.join();
    deliver.stop();
    job.deliver();
    job.cancelled = state.cancel;
    state.windowThread = nullptr;
    if (job.shown && !job.muted) {
        job.shown->close();
        job.shown->allowCancel(false);
    }
    if (error)
        std::rethrow_exception(error);
}

bool ReportJob::layOutAndShow(const QString &caption, LaidOutReport &report, const std::function<void(Worker &)> &work,
                              const std::function<void()> &show, bool showWhileLaidOut)
{
    bool shown = false;
    const auto showNow = [&] {
        shown = true;
        show();
    };
    if (showWhileLaidOut) {
        // The report stops after the row in hand once its preview has closed (when it is not
        // whole by then).
        run(
            caption, work, [&report] { return !report.pages.empty(); },
            [&] {
                showNow();
                report.pages.stopLayout();
            });
    } else {
        run(caption, work);
    }
    if (!shown && !report.cancelled && !cancelled())
        showNow();
    return shown;
}

namespace {

// Lays `report` out into `into` on the worker over `rows`, a cursor of the window thread that the
// worker reads through its own connection meanwhile (a closed one is opened and closed again).
void layOutOverRows(ReportJob::Worker &worker, Report &report, Dataset &rows,
                    const std::function<void(ReportJob::Worker &)> &prepare, LaidOutReport &into)
{
    if (prepare)
        prepare(worker);
    ReportJob::Borrowed borrowed(worker, rows);
    const bool opened = !rows.isActive();
    if (opened)
        rows.open();
    ReportLayout::run(report, worker.progress(), into);
    if (opened)
        rows.close();
}

}  // namespace

LaidOutReport ReportJob::LayOutOver(SData &data, ProgressDisplay *progress, Report &report, Dataset &rows,
                                    const std::function<void(Worker &)> &prepare)
{
    ReportJob job(data, progress);
    return job.layout<LaidOutReport>(report.title, [&](Worker &worker) {
        LaidOutReport out;
        layOutOverRows(worker, report, rows, prepare, out);
        return out;
    });
}

bool ReportJob::ShowOver(SData &data, ProgressDisplay *progress, Report &report, Dataset &rows,
                         const std::function<void(const LaidOutReport &)> &show, bool showWhileLaidOut,
                         const std::function<void(Worker &)> &prepare)
{
    ReportJob job(data, progress);
    LaidOutReport laidOut;
    const bool shown = job.layOutAndShow(
        report.title, laidOut, [&](Worker &worker) { layOutOverRows(worker, report, rows, prepare, laidOut); },
        [&] { show(laidOut); }, showWhileLaidOut);
    Discard(std::move(laidOut));
    return shown;
}

void ReportJob::Discard(LaidOutReport &&report)
{
    LaidOutReport freed = std::move(report);
    if (freed.pages.size() > kFreedHere)
        runOffThread([&freed] { LaidOutReport gone = std::move(freed); });
}
