#pragma once

#include "platform/DateTime.h"

#include <QString>
#include <vector>

class Dataset;
class Station;

// The system logbook (table Logbook) and the member event log (table Events) of one station.
// Both are written only through this class, through the data module's LogBookTable and
// EventTable. Neither routine ever raises into its caller: a row that cannot be written is lost
// and the next entry is written as usual.
//
// The logbook writes nothing before the main window's first activation and nothing while mail is
// being received; while its table is closed (the connections are closed for exclusive use) the
// entries wait in a queue and are written, with the times they were made, before the next entry
// that finds the table open.
class Logbook {
public:
    static constexpr int kDescriptionSize = 200;   // Logbook "Description"
    static constexpr int kMaxRowsPerEntry = 5;
    static constexpr int kEventNameSize = 20;      // Events "Name"
    static constexpr int kEventDescriptionSize = 100; // Events "Description"
    static constexpr int kTraceLevel = 90;         // event levels above it are progress traces

    // One entry waiting while the table is closed.
    struct TLogBook {
        QString Text;   // the finished line, prefix included
        DateTime When;  // when the entry was made
    };

    explicit Logbook(Station &station);

    // Plugs this logbook into the station, so every subsystem's Station::AddLogbookEntry writes
    // here.
    void attach();

    // Appends "[" + category + "][" + station name + "] " + text, cut into rows of at most 200
    // characters, at most 5 rows. Category 98 appends " | " + text to the newest row instead;
    // categories 98 and 99 are written only with "Log Progress".
    void AddLogbookEntry(const QString &text, int category);

    // Appends an Events row: the member number, the name ("Unknown" when empty) and
    // "[" + station name + "] " + text. Levels above 90 are written only with "Log Progress".
    void MemberEventLog(int memberNo, const QString &name, const QString &text, int level);

    // Entries waiting for the table to open again.
    const std::vector<TLogBook> &LogbookQueue() const { return m_queue; }

    // A typed PIN or keypad digits as the logs show them: one "*" per character.
    static QString MaskDigits(const QString &digits);

private:
    QString prefixed(const QString &text, int category) const;
    Dataset *logbookTable() const;
    void writeQueue(Dataset &table);
    // Writes the text as rows of at most 200 characters, at most five rows.
    void writeRows(Dataset &table, QString text, DateTime when);
    void appendToNewestRow(Dataset &table, const QString &text);
    static void giveUpRow(Dataset &table);

    Station &m_station;
    std::vector<TLogBook> m_queue;
    bool m_writing = false;
};
