#pragma once

#include "database/ChangeNotices.h"
#include "platform/Hook.h"

#include <QString>
#include <QStringList>

class Station;

// The warnings the club must act on (the night's remote backup could not be made, the end of day
// could not close a day): logged as every other line, and shown on the status bar until an
// operator has seen them and said so.
//
// They are kept where every station and a restarted program find them, in the logbook itself:
// the lines of the last kDays days that begin with one of the watched texts and were written
// after the last line that says an operator saw them. Nothing is kept anywhere else, so a station
// that reads the logbook shows the warnings another station raised, and a warning seen on one
// station is gone from every other one at its next read. A station reads at its start, when an
// operator logs on, and within seconds of another station raising a warning or seeing them (it
// announces its line; the others look for that every few seconds).
class StandingWarnings {
public:
    static constexpr int kDays = 14;
    static const QString kSeenLine;      // "Warnings seen by " + the operator's name
    static const QString kSeenQuestion;  // %1: the warnings, one a line

    explicit StandingWarnings(Station &station);

    // The beginnings of the logbook texts that stand until seen (without the line's prefix).
    void watch(const QStringList &beginnings);
    // A watched warning this station has just written to the logbook: shown at once (also while
    // the logbook cannot be read, its line waiting in the logbook's queue).
    void Add(const QString &text);
    // Reads the standing warnings from the logbook. A logbook that cannot be read leaves the
    // warnings shown as they are.
    void Read();
    // Reads them again when a station has raised or seen warnings since the last look (on SQLite:
    // when the club file changed), and at least once a minute.
    void Refresh();
    // Each as "[station] text", oldest first, every text once.
    const QStringList &Pending() const { return m_pending; }
    // An operator saw them: the logbook says so, and they go.
    void Seen(const QString &operatorName);

    struct Hooks {
        // Called whenever the pending warnings change (the status bar).
        Hook<void(const QStringList &pending)> Changed{"Changed"};
        auto all() { return listHooks(*this, Changed); }
    };
    Hooks &hooks() { return m_hooks; }

private:
    void setPending(QStringList pending);
    // Tells the other stations that a warning line was written.
    void announce();

    Hooks m_hooks;
    Station &m_station;
    QStringList m_watched;
    QStringList m_pending;
    QStringList m_added;  // added here since the last read, shown even before their line is written
    ChangeNotices::Reader m_read;
};
