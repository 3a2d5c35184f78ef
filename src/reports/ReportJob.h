#pragma once

#include "platform/ProgressDisplay.h"
#include "reports/ReportLayout.h"

#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <memory>

class Dataset;
class Report;
class SData;

// A report laid out off the window thread. The work runs on a thread of its own with a
// connection of its own to the club database, while the window thread's events go on (the
// court loop, the devices, the timers, the windows). The progress window shows the work's
// progress and offers "Cancel", which stops a report after the row in hand.
//
// The work reads only its own cursors and what it was handed: the station's parameters, the
// data module's components and the windows belong to the window thread (the job hands a call
// over to it when the work must ask or tell the person something).
class ReportJob {
public:
    // What the work has on its thread.
    class Worker {
    public:
        // The worker's own connection to the club database, open.
        QSqlDatabase connection() const;
        // A read-only cursor of its own on a table of the club database (closed), as
        // OwnReportCursor makes them; the internet log finds its members' names on a member
        // cursor of the worker.
        std::unique_ptr<Dataset> cursor(const QString &table) const;
        // The progress window as the work sees it: what it shows reaches the window thread's
        // display, and its cancelRequested() is that display's "Cancel".
        ProgressDisplay &progress();
        bool cancelled() const;
        // Runs `call` on the window thread and returns when it has run (a question, a message).
        void onWindowThread(const std::function<void()> &call);

    private:
        friend class ReportJob;
        struct State;
        explicit Worker(State &state) : m_state(state) {}
        State &m_state;
    };

    // An open cursor of the window thread (a member walk placed at its start member) read
    // through the worker's connection while this lives, then handed back. Made on the worker.
    class Borrowed {
    public:
        Borrowed(Worker &worker, Dataset &cursor);
        ~Borrowed();
        Borrowed(const Borrowed &) = delete;
        Borrowed &operator=(const Borrowed &) = delete;

    private:
        Dataset &m_cursor;
        QSqlDatabase m_home;
    };

    // `progress`: the window thread's display (not owned; null: none).
    ReportJob(SData &data, ProgressDisplay *progress);
    ~ReportJob();
    ReportJob(const ReportJob &) = delete;
    ReportJob &operator=(const ReportJob &) = delete;

    // Runs `work` on the worker and returns when it has ended. `caption` (not empty) opens the
    // progress window at once with "Preparing the report ...", before the work shows its own
    // progress. What the work throws is thrown again here.
    void run(const QString &caption, const std::function<void(Worker &)> &work);

    // Runs `work`, which lays out into `report` (ReportLayout::run into it), and shows the report
    // with `show` on the window thread. With `showWhileLaidOut` that is as soon as its first page
    // is laid out: the progress window closes, `show` runs while the worker lays out the rest
    // (the report's pages grow and say when they are whole), and when `show` returns before the
    // end the rest is not laid out. Otherwise, and for a report laid out before its first page
    // was noticed, `show` runs once the report is whole. A report cancelled before it showed is
    // not shown. True when `show` ran. What the work throws is thrown again here.
    bool layOutAndShow(const QString &caption, LaidOutReport &report, const std::function<void(Worker &)> &work,
                       const std::function<void()> &show, bool showWhileLaidOut);
    // Whether "Cancel" was pressed (or the program began to close) during the last run.
    bool cancelled() const;

    // Lays out whatever `build` makes on the worker and returns it; a cancelled run comes back
    // with `cancelled` set (the report is then not shown).
    template <typename Result>
    Result layout(const QString &caption, const std::function<Result(Worker &)> &build)
    {
        Result out;
        run(caption, [&](Worker &worker) { out = build(worker); });
        return out;
    }

    // Lays out a report built on the window thread over `rows`, a cursor of the window thread that
    // the worker reads through its own connection meanwhile (a closed one is opened there, in its
    // order and filter, and closed again). The band handlers must read only the report, the rows
    // and what the office leaves alone while the job runs. `prepare` runs on the worker first.
    static LaidOutReport LayOutOver(SData &data, ProgressDisplay *progress, Report &report, Dataset &rows,
                                    const std::function<void(Worker &)> &prepare = {});
    // The same, shown as layOutAndShow shows it; the report is freed afterwards. False when it
    // was cancelled before it showed.
    static bool ShowOver(SData &data, ProgressDisplay *progress, Report &report, Dataset &rows,
                         const std::function<void(const LaidOutReport &)> &show, bool showWhileLaidOut,
                         const std::function<void(Worker &)> &prepare = {});

    // Frees a laid-out report that was shown. A report of many pages takes a while to free: that
    // happens off the window thread.
    static void Discard(LaidOutReport &&report);

private:
    // Runs `work`; `meanwhile` (when given) runs on the window thread once `ready` holds while the
    // work goes on (what it shows of its progress goes nowhere from then on). `meanwhile` stops
    // the work itself when it must.
    void run(const QString &caption, const std::function<void(Worker &)> &work, const std::function<bool()> &ready,
             const std::function<void()> &meanwhile);
    struct Impl;
    std::unique_ptr<Impl> d;
};
