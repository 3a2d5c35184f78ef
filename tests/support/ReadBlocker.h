#pragma once

// Another station that holds the club database so that this station's reads wait and then fail
// as locked (SQLite: the file's exclusive lock; PostgreSQL: the tables locked against reading),
// as a long write elsewhere does in the moment after this station committed; or, with
// holdWrites(), another program that lets this station read but refuses its writes at their
// commit.

#include "database/Dataset.h"
#include "database/Station.h"
#include "support/TestClub.h"
#include "support/TestEngine.h"

#include <functional>
#include <initializer_list>
#include <memory>

class ReadBlocker {
public:
    explicit ReadBlocker(const QString &courtsFile) : m_raw(courtsFile), m_self(std::make_shared<ReadBlocker *>(this))
    {
    }
    ~ReadBlocker()
    {
        *m_self = nullptr;  // the data sets may outlive it
        if (m_station) {
            m_station->logbookSink = m_sink;
            m_station->logbookSinkNow = m_sinkNow;
        }
        release();
    }

    void hold()
    {
        if (m_held)
            return;
        if (testOnPostgres()) {
            m_raw.exec(QStringLiteral("BEGIN"));
            m_raw.exec(
                QStringLiteral("LOCK TABLE \"CLUBLIST\", \"LightsAccount\", \"SubsAccount\" IN ACCESS EXCLUSIVE MODE"));
        } else {
            m_raw.exec(QStringLiteral("BEGIN EXCLUSIVE"));
        }
        m_held = true;
    }
    // Holds the tables the terminal's actions write (sessions, booking slots, members and their
    // ledger) so that this station's writes are refused while its reads go on
    // (RawConnection::holdCommitsRefused), until release().
    void holdWrites()
    {
        if (m_held)
            return;
        m_raw.holdCommitsRefused({QStringLiteral("CourtUsage"), QStringLiteral("BOOKFILE"), QStringLiteral("CLUBLIST"),
                                  QStringLiteral("LightsAccount")});
        m_held = true;
    }
    void release()
    {
        if (m_held)
            m_raw.exec(QStringLiteral("ROLLBACK"));
        m_held = false;
    }
    // Holds the database from the next time one of these data sets has been read (a view read
    // again after a write), until release().
    void holdAfterNextRead(std::initializer_list<Dataset *> sets)
    {
        m_armed = true;
        // After the handlers the program attached: the read they make still succeeds.
        for (Dataset *set : sets)
            set->afterScroll = [self = m_self, previous = std::move(set->afterScroll)](Dataset &ds) {
                if (previous)
                    previous(ds);
                if (ReadBlocker *blocker = *self; blocker && blocker->m_armed) {
                    blocker->m_armed = false;
                    blocker->hold();
                }
            };
    }
    // Lets go as soon as the station logs a line that starts with `text` (the program has met
    // the lock and said so); noticed() tells whether it did.
    void releaseOnLogbookLine(Station &station, const QString &text)
    {
        m_station = &station;
        m_sink = station.logbookSink;
        m_sinkNow = station.logbookSinkNow;
        station.logbookSink = [this, text](const QString &line, int category) {
            noticeLine(line, text);
            if (m_sink)
                m_sink(line, category);
        };
        // The line of a refused write goes to disk at once, on a way of its own.
        station.logbookSinkNow = [this, text](const QString &line, int category) {
            noticeLine(line, text);
            if (m_sinkNow)
                m_sinkNow(line, category);
            else if (m_sink)
                m_sink(line, category);
        };
    }
    bool held() const { return m_held; }
    bool noticed() const { return m_noticed; }

private:
    void noticeLine(const QString &line, const QString &text)
    {
        if (line.startsWith(text)) {
            m_noticed = true;
            release();
        }
    }

    RawConnection m_raw;
    std::shared_ptr<ReadBlocker *> m_self;
    bool m_held = false;
    bool m_armed = false;
    bool m_noticed = false;
    Station *m_station = nullptr;
    std::function<void(const QString &, int)> m_sink;
    std::function<void(const QString &, int)> m_sinkNow;
};
