#pragma once

#include "platform/DateTime.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

class Dataset;
class Station;

// The system logbook (table Logbook) and the member event log (table Events) of one station.
// Both are written only through this class, through the data module's LogBookTable and
// EventTable. Neither routine ever raises into its caller.
//
// The logbook writes nothing before the main window's first activation and nothing while mail is
// being received; while its table is closed (the connections are closed for exclusive use) or
// cannot be written (the database locked, read-only or full) the entries wait in a queue and are
// written, in order and with the times they were made, before the next entry that can be
// written. A database whose engine refused an entry so is tried again for the first entry made
// kRetryMs after, not for every one. A member event that cannot be written is lost.
//
// The waiting entries are kept on disk as well, in the station's own file in the data folder
// ("Logbook " + station name + ".waiting"), so a station stopped while they wait writes them at
// its next start. An entry made with AddLogbookEntryNow (a write a person is told was refused)
// is on disk when the call returns: written to the table, even while the database rests after a
// refusal, or else synced into that file.
class Logbook {
public:
    static constexpr int kDescriptionSize = 200;  // Logbook "Description"
    static constexpr int kMaxRowsPerEntry = 5;
    static constexpr int kEventNameSize = 20;          // Events "Name"
    static constexpr int kEventDescriptionSize = 100;  // Events "Description"
    static constexpr int kTraceLevel = 90;             // event levels above it are progress traces
    static constexpr int kRetryMs = 5000;              // a database that could not be written rests

    // One entry waiting while the table is closed or cannot be written.
    struct TLogBook {
        QString Text;         // the finished line, prefix included (what is still to be written)
        DateTime When;        // when the entry was made
        int RowsWritten = 0;  // rows of a long entry already written before a write failed
        // Read from the file of an earlier run: its next row may have been written just before
        // that run stopped.
        bool FromFile = false;
    };
    // Entries kept at most while the logbook cannot be written; the oldest go first.
    static constexpr std::size_t kMaxQueued = 10000;

    explicit Logbook(Station &station);

    // Plugs this logbook into the station, so every subsystem's Station::AddLogbookEntry writes
    // here.
    void attach();

    // Appends "[" + category + "][" + station name + "] " + text, cut into rows of at most 200
    // characters, at most 5 rows. Category 98 appends " | " + text to the newest row instead;
    // categories 98 and 99 are written only with "Log Progress".
    void AddLogbookEntry(const QString &text, int category);
    // The same, on disk when it returns: in the table, or synced into the file of waiting lines.
    void AddLogbookEntryNow(const QString &text, int category);

    // Appends an Events row: the member number, the name ("Unknown" when empty) and
    // "[" + station name + "] " + text. Levels above 90 are written only with "Log Progress".
    void MemberEventLog(int memberNo, const QString &name, const QString &text, int level);

    // Entries waiting for the table to open again.
    const std::vector<TLogBook> &LogbookQueue() const { return m_queue; }
    // The file that keeps them on disk (empty while the station has no data folder or name).
    QString waitingFile() const;

    // A typed PIN or keypad digits as the logs show them: one "*" per character.
    static QString MaskDigits(const QString &digits);

private:
    void add(const QString &text, int category, bool now);
    QString prefixed(const QString &text, int category) const;
    Dataset *logbookTable() const;
    // False when an entry could not be written: it and those behind it stay queued.
    bool writeQueue(Dataset &table);
    // Writes the text as rows of at most 200 characters, at most five rows in all (`rows`
    // written earlier count). A row that cannot be written queues the rest; false then.
    bool writeRows(Dataset &table, QString text, DateTime when, int rows = 0);
    void queue(TLogBook entry);
    void appendToNewestRow(Dataset &table, const QString &text);
    static void giveUpRow(Dataset &table);
    // Whether the table holds the row an entry from the file would write next.
    static bool alreadyWritten(Dataset &table, const QString &part, DateTime when);

    // --- the file of waiting entries ---
    // Reads the entries an earlier run left in the file, ahead of those queued since.
    void readWaitingFile();
    // Appends one entry; synced to disk while an entry must be on disk.
    void appendToWaitingFile(const TLogBook &entry);
    // Writes the file anew from the queue (removes it when the queue is empty).
    void rewriteWaitingFile();

    Station &m_station;
    std::vector<TLogBook> m_queue;
    bool m_writing = false;
    bool m_syncing = false;                   // an entry being made must be on disk when the call returns
    QString m_fileRead;                       // the waiting file whose earlier entries are in the queue
    bool m_unavailable = false;               // the last post failed because the database cannot be written
    bool m_engineRefused = false;             // ... and the engine said so (with its code)
    std::optional<std::int64_t> m_retryAtMs;  // then: when it is tried again (monotonic)
};
