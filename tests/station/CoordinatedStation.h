#pragma once

// One running station on a shared club folder with its coordination parts (station rows, change
// stamps, the time from the master), and a lockstep runner that lets several such stations run
// on their own threads one at a time on one simulated clock, so that one station can sit in a
// blocking wait while another goes on.

#include "database/Dataset.h"
#include "station/StationStatusView.h"
#include "support/ClubStation.h"

#include <QStringList>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// What the station would show on the main window.
class RecordingStatusView final : public StationStatusView {
public:
    void showComputerPanel(const QString &text, bool alarm) override { panels.push_back({text, alarm}); }
    void hideSessionWindows() override { ++windowsHidden; }
    void showBusyPanel(const QString &text, int progressMaximum) override
    {
        busyTexts << text;
        busyMaximum = progressMaximum;
        busyVisible = true;
    }
    void setBusyProgress(int position) override { progress.push_back(position); }
    void hideBusyPanel() override { busyVisible = false; }
    void showWriteFailure(const QString &text) override { writeFailures << text; }

    struct Panel {
        QString text;
        bool alarm = false;
    };
    std::vector<Panel> panels;
    int windowsHidden = 0;
    QStringList busyTexts;
    int busyMaximum = -1;
    bool busyVisible = false;
    std::vector<int> progress;
    QStringList writeFailures;
};

// A station on the club folder: its state, data module, loaders, rows and stamps. Its waits move
// the clock (or go through `waiter`, set by the lockstep runner) and then call betweenWaits; its
// logbook lines are kept here with the time they were written.
struct CoordinatedStation : ClubStation {
    struct LogLine {
        QString text;
        int category = 0;
        std::int64_t atMs = 0;  // the monotonic clock when written
    };

    CoordinatedStation(ManualClock &clock, const QString &folder, bool master, const QString &name)
        : ClubStation(clock, folder, master, name), clock(clock)
    {
        station.logbookSink = [this](const QString &text, int category) {
            log.push_back({text, category, this->clock.monotonicMs()});
        };
        station.waitMilliSec = [this](int ms) {
            if (waiter)
                waiter(ms);
            else if (ms > 0)
                this->clock.advanceMs(ms);
            if (ms > 0)
                waits.push_back(ms);
            if (betweenWaits)
                betweenWaits(ms);
        };
        remoteTime.setClockSetter([this](const QDateTime &local, QString *reason) {
            clockSets.push_back(local);
            if (refuseClock && reason)
                *reason = QStringLiteral("Operation not permitted");
            return !refuseClock;
        });
        status->setView(&view);
        status->hooks().closeMainWindow = [this] { ++closeRequests; };

        data->hooks().updateDownTime = [this] { status->UpdateDownTime(); };
        ConfigurationLoader::Hooks &h = loader->hooks();
        h.SetupDigitalIO = [this] {
            ++digitalIOLoads;
            status->SetupStatus();
        };
        h.SetupTimers = [this] { ++timerLoads; };
        h.SetupComPorts = [this] { ++comPortLoads; };
        h.SetupKeyPads = [this] { ++keyPadLoads; };
        h.SetupCardFormats = [this] { ++cardFormatLoads; };
        QObject::connect(loader.get(), &ConfigurationLoader::periodsLoaded, [this] { ++periodLoads; });
        QObject::connect(loader.get(), &ConfigurationLoader::courtsLoaded, [this] { ++courtLoads; });
        QObject::connect(loader.get(), &ConfigurationLoader::parametersLoaded, [this] { ++parameterLoads; });
    }

    ~CoordinatedStation()
    {
        station.logbookSink = nullptr;
        // The handlers reach the parts below and this station's records; they go first.
        stamps.reset();
        status.reset();
        loader.reset();
        data.reset();
    }

    // The start: the data module's creation and the configuration load. Counters start afresh.
    bool start()
    {
        if (!ClubStation::start())
            return false;
        resetCounters();
        return true;
    }

    void resetCounters()
    {
        periodLoads = courtLoads = parameterLoads = digitalIOLoads = timerLoads = comPortLoads = keyPadLoads =
            cardFormatLoads = 0;
    }

    QStringList logTexts() const
    {
        QStringList out;
        for (const LogLine &l : log)
            out << l.text;
        return out;
    }
    std::optional<std::int64_t> loggedAt(const QString &text) const
    {
        for (const LogLine &l : log)
            if (l.text == text)
                return l.atMs;
        return std::nullopt;
    }

    ManualClock &clock;
    RecordingStatusView view;

    std::vector<LogLine> log;
    std::vector<int> waits;
    std::function<void(int ms)> waiter;
    std::function<void(int ms)> betweenWaits;
    std::vector<QDateTime> clockSets;
    bool refuseClock = false;
    int closeRequests = 0;
    int periodLoads = 0;
    int courtLoads = 0;
    int parameterLoads = 0;
    int digitalIOLoads = 0;
    int timerLoads = 0;
    int comPortLoads = 0;
    int keyPadLoads = 0;
    int cardFormatLoads = 0;
};

// Runs actors on their own threads, exactly one at a time, on one simulated clock. An actor runs
// until it waits; the clock then moves to the earliest wake-up among the actors and that actor
// goes on (ties: the lower index). Past the time limit every wait throws TimeUp, so an actor
// stuck in a wait without end unwinds instead of hanging the test.
class Lockstep {
public:
    struct TimeUp {};

    Lockstep(ManualClock &clock, std::int64_t limitMs) : m_clock(clock), m_limitMs(limitMs) {}

    // Runs every body on its own thread and returns when all have ended. Returns false when the
    // time limit was reached.
    bool run(const std::vector<std::function<void(int actor)>> &bodies)
    {
        const std::size_t n = bodies.size();
        m_start = m_clock.monotonicMs();
        m_wakeAt.assign(n, m_start);
        m_ended.assign(n, false);
        m_current = -1;
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < n; ++i) {
            threads.emplace_back([this, i, &bodies] {
                {
                    std::unique_lock<std::mutex> lock(m_mutex);
                    m_cv.wait(lock, [&] { return m_current == int(i); });
                    m_wakeAt[i].reset();
                }
                try {
                    bodies[i](int(i));
                } catch (const TimeUp &) {
                }
                std::unique_lock<std::mutex> lock(m_mutex);
                m_ended[i] = true;
                m_current = -1;
                scheduleLocked();
            });
        }
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            scheduleLocked();
        }
        for (std::thread &t : threads)
            t.join();
        return !m_timeUp;
    }

    // From an actor's thread: lets `ms` of simulated time pass for it.
    void wait(int actor, int ms)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wakeAt[std::size_t(actor)] = m_clock.monotonicMs() + (ms > 0 ? ms : 0);
        m_current = -1;
        scheduleLocked();
        m_cv.wait(lock, [&] { return m_current == actor; });
        m_wakeAt[std::size_t(actor)].reset();
        if (m_clock.monotonicMs() - m_start > m_limitMs) {
            m_timeUp = true;
            throw TimeUp();
        }
    }

    std::int64_t elapsedMs() const { return m_clock.monotonicMs() - m_start; }

private:
    void scheduleLocked()
    {
        int best = -1;
        for (std::size_t i = 0; i < m_wakeAt.size(); ++i) {
            if (m_ended[i] || !m_wakeAt[i])
                continue;
            if (best < 0 || *m_wakeAt[i] < *m_wakeAt[std::size_t(best)])
                best = int(i);
        }
        if (best < 0)
            return;
        const std::int64_t wake = *m_wakeAt[std::size_t(best)];
        if (wake > m_clock.monotonicMs())
            m_clock.advanceMs(wake - m_clock.monotonicMs());
        m_current = best;
        m_cv.notify_all();
    }

    ManualClock &m_clock;
    std::int64_t m_limitMs;
    std::int64_t m_start = 0;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::optional<std::int64_t>> m_wakeAt;
    std::vector<bool> m_ended;
    int m_current = -1;
    bool m_timeUp = false;
};
