#pragma once

// A commit the server answers only when the test says so, on PostgreSQL: a deferred trigger makes
// the commit of a write to a table wait for a lock the test holds (as a server whose disk stalls
// at the commit's flush keeps a station waiting), and the gate lets it go once the station's
// deadline has cut its wait, or when the test opens it. Nothing here waits for a length of time.

#include "database/DatabaseLocation.h"
#include "database/OwnConnection.h"
#include "database/ServerDeadline.h"
#include "support/HangBound.h"
#include "support/TestClub.h"

#include <QDeadlineTimer>
#include <QSqlQuery>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

constexpr int kCommitGateKey = 610061;

// The commits of writes to `table` wait for the gate from now on; `refuse`: once it opens, the
// server refuses them (SQLSTATE 58030, a disk that failed).
inline void holdCommitsOf(RawConnection &raw, const QString &table, bool refuse = false)
{
    raw.exec(QStringLiteral("CREATE OR REPLACE FUNCTION held_commit() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                            "PERFORM set_config('lock_timeout', '0', true); PERFORM pg_advisory_xact_lock_shared(%1); "
                            "IF TG_ARGV[0] = 'refuse' THEN RAISE EXCEPTION 'the disk failed' USING ERRCODE = '58030'; "
                            "END IF; RETURN NULL; END $$")
                 .arg(kCommitGateKey));
    raw.exec(QStringLiteral("CREATE CONSTRAINT TRIGGER held_commit AFTER INSERT OR UPDATE ON \"%1\" DEFERRABLE "
                            "INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION held_commit('%2')")
                 .arg(table, refuse ? QStringLiteral("refuse") : QStringLiteral("keep")));
}

inline void letCommitsOf(RawConnection &raw, const QString &table)
{
    raw.exec(QStringLiteral("DROP TRIGGER held_commit ON \"%1\"").arg(table));
}

// A lock the planted trigger waits for at the commit, held by a connection of its own on a thread
// of its own, and let go when the station's deadline has cut its wait (or when the test says so).
class CommitGate {
public:
    CommitGate(const DatabaseLocation &location, const ServerDeadline *deadline, bool openOnCut)
        : m_deadline(deadline), m_openOnCut(openOnCut), m_cutsBefore(deadline ? deadline->cuts() : 0)
    {
        m_thread = std::thread([this, location] { hold(location); });
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_held || m_failed; });
    }
    ~CommitGate()
    {
        open();
        m_thread.join();
    }
    bool held() const { return m_held; }
    void open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    // Whether the station cut a wait while the gate was closed.
    bool cut() const { return m_deadline && m_deadline->cuts() > m_cutsBefore; }

private:
    void hold(const DatabaseLocation &location)
    {
        try {
            const OwnConnection own(location, DatabaseLocation::Which::Courts);
            QSqlQuery q(own.db());
            if (!q.exec(QStringLiteral("SELECT pg_advisory_lock(%1)").arg(kCommitGateKey)))
                throw std::runtime_error("the gate's lock");
            {
                std::lock_guard lock(m_mutex);
                m_held = true;
            }
            m_changed.notify_all();
            {
                std::unique_lock lock(m_mutex);
                const QDeadlineTimer bound(kHangMs);
                while (!m_open && !bound.hasExpired()) {
                    if (m_openOnCut && cut())
                        break;
                    m_changed.wait_for(lock, std::chrono::milliseconds(10));
                }
            }
            q.exec(QStringLiteral("SELECT pg_advisory_unlock(%1)").arg(kCommitGateKey));
            q.finish();
        } catch (const std::exception &) {
            std::lock_guard lock(m_mutex);
            m_failed = true;
        }
        m_changed.notify_all();
    }

    const ServerDeadline *m_deadline;
    bool m_openOnCut;
    int m_cutsBefore;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
    bool m_failed = false;
    bool m_open = false;
    std::thread m_thread;
};
