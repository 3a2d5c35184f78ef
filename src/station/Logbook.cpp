#include "station/Logbook.h"

#include "database/Dataset.h"
#include "database/SData.h"
#include "database/Station.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSqlQuery>

#include <unistd.h>

namespace {

QString unknownIfEmpty(const QString &s)
{
    return s.isEmpty() ? QStringLiteral("Unknown") : s;
}

// One waiting entry as a line of the waiting file.
QByteArray fileLine(const Logbook::TLogBook &entry)
{
    const QJsonObject line{{QStringLiteral("when"), entry.When.days()},
                           {QStringLiteral("rows"), entry.RowsWritten},
                           {QStringLiteral("text"), entry.Text}};
    return QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
}

}  // namespace

Logbook::Logbook(Station &station) : m_station(station) {}

void Logbook::attach()
{
    m_station.logbookSink = [this](const QString &text, int category) { AddLogbookEntry(text, category); };
    m_station.logbookSinkNow = [this](const QString &text, int category) { AddLogbookEntryNow(text, category); };
    // The table's post-error rule gives the row up silently; the logbook keeps the reason, to
    // tell a database that cannot be written now from a row it refuses.
    if (Dataset *table = logbookTable()) {
        table->onPostError = [this](Dataset &ds, const DatabaseError &error) {
            m_unavailable = error.databaseUnavailable();
            m_engineRefused = !error.code().isEmpty();
            return SData::TablePostError(ds, error);
        };
    }
}

QString Logbook::MaskDigits(const QString &digits)
{
    return QString(digits.size(), QChar(u'*'));
}

QString Logbook::prefixed(const QString &text, int category) const
{
    return QStringLiteral("[%1][%2] ").arg(category).arg(m_station.stationName) + text;
}

Dataset *Logbook::logbookTable() const
{
    if (!m_station.hasData())
        return nullptr;
    return &m_station.data().LogBookTable();
}

void Logbook::giveUpRow(Dataset &table)
{
    try {
        if (table.state() == Dataset::State::Insert || table.state() == Dataset::State::Edit)
            table.cancel();
    } catch (...) {
    }
}

bool Logbook::writeRows(Dataset &table, QString text, DateTime when, int rows)
{
    do {
        const QString part = text.left(kDescriptionSize);
        m_unavailable = false;
        m_engineRefused = false;
        bool unavailable = false;
        bool engineRefused = false;
        bool written = false;
        try {
            table.append();
            table.fieldByName(QStringLiteral("Date")).setAsDateTime(when);
            table.fieldByName(QStringLiteral("Description")).setAsString(unknownIfEmpty(part), TextFit::Cut);
            table.post();
            written = true;
        } catch (const DatabaseError &e) {
            unavailable = e.databaseUnavailable();
            engineRefused = !e.code().isEmpty();
        } catch (...) {
            unavailable = m_unavailable;
            engineRefused = m_engineRefused;
        }
        if (!written) {
            giveUpRow(table);
            if (unavailable) {
                // The database cannot be written now (locked, read-only, full): what is left of
                // the entry waits in the queue with its own time, after the rows already written.
                // A database that said so itself is asked again only after a while: a lock is
                // waited out for a second at each try, and the lines of one pass would each
                // wait it out. (A write held back by another routine's open write goes at once.)
                queue({text, when, rows});
                if (engineRefused)
                    m_retryAtMs = m_station.clock().monotonicMs() + kRetryMs;
                return false;
            }
            // A row the database refuses for itself is lost; the rest of the entry goes on.
        }
        text.remove(0, part.size());
        ++rows;
    } while (!text.isEmpty() && rows < kMaxRowsPerEntry);
    // Whatever is left after five rows is dropped.
    return true;
}

void Logbook::queue(TLogBook entry)
{
    if (m_queue.size() >= kMaxQueued) {
        m_queue.erase(m_queue.begin());  // the oldest goes first when writes fail for a long time
        m_queue.push_back(std::move(entry));
        rewriteWaitingFile();
        return;
    }
    m_queue.push_back(std::move(entry));
    appendToWaitingFile(m_queue.back());
}

bool Logbook::alreadyWritten(Dataset &table, const QString &part, DateTime when)
{
    QSqlQuery q(table.database());
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM \"Logbook\" WHERE \"Date\" = ? AND \"Description\" = ?"));
    q.addBindValue(when.days());
    q.addBindValue(unknownIfEmpty(part));
    return q.exec() && q.next() && q.value(0).toInt() > 0;
}

bool Logbook::writeQueue(Dataset &table)
{
    if (m_queue.empty())
        return true;
    // Oldest first; at the first entry that cannot be written the rest stays queued behind it,
    // in order, and none is written twice.
    std::vector<TLogBook> queued;
    queued.swap(m_queue);
    bool written = true;
    for (std::size_t i = 0; i < queued.size(); ++i) {
        TLogBook &entry = queued[i];
        // An earlier run may have written rows of it and stopped before its file said so.
        if (entry.FromFile) {
            while (!entry.Text.isEmpty() && entry.RowsWritten < kMaxRowsPerEntry
                   && alreadyWritten(table, entry.Text.left(kDescriptionSize), entry.When)) {
                entry.Text.remove(0, kDescriptionSize);
                ++entry.RowsWritten;
            }
            if (entry.Text.isEmpty() || entry.RowsWritten >= kMaxRowsPerEntry)
                continue;
        }
        // (A row that fails queues what is left of its entry, which stays an entry of the file.)
        const bool fromFile = entry.FromFile;
        if (!writeRows(table, entry.Text, entry.When, entry.RowsWritten)) {
            if (!m_queue.empty())
                m_queue.back().FromFile = fromFile;
            m_queue.insert(m_queue.end(), std::make_move_iterator(queued.begin() + std::ptrdiff_t(i) + 1),
                           std::make_move_iterator(queued.end()));
            written = false;
            break;
        }
    }
    // The file holds what still waits, and nothing once everything is written.
    rewriteWaitingFile();
    return written;
}

// --- the file of waiting entries ---

QString Logbook::waitingFile() const
{
    if (m_station.appPath.isEmpty() || m_station.stationName.isEmpty())
        return {};
    return QDir(m_station.appPath).filePath(QStringLiteral("Logbook %1.waiting").arg(m_station.stationName));
}

void Logbook::readWaitingFile()
{
    const QString path = waitingFile();
    if (path.isEmpty() || path == m_fileRead)
        return;
    m_fileRead = path;
    std::vector<TLogBook> earlier;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            const QString text = o.value(QStringLiteral("text")).toString();
            if (o.isEmpty() || text.isEmpty())
                continue;  // a line cut short when the station stopped
            earlier.push_back({text, DateTime(o.value(QStringLiteral("when")).toDouble()),
                               o.value(QStringLiteral("rows")).toInt(), true});
        }
    }
    if (earlier.empty() && m_queue.empty())
        return;
    // The earlier run's entries are older than this run's; the file holds them all from now on.
    m_queue.insert(m_queue.begin(), std::make_move_iterator(earlier.begin()), std::make_move_iterator(earlier.end()));
    if (m_queue.size() > kMaxQueued)
        m_queue.erase(m_queue.begin(), m_queue.begin() + std::ptrdiff_t(m_queue.size() - kMaxQueued));
    rewriteWaitingFile();
}

void Logbook::appendToWaitingFile(const TLogBook &entry)
{
    const QString path = waitingFile();
    if (path.isEmpty() || path != m_fileRead)
        return;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;  // a folder that cannot be written: the entry waits in memory alone
    const QByteArray line = fileLine(entry);
    if (file.write(line) == line.size() && file.flush() && m_syncing)
        ::fsync(file.handle());
}

void Logbook::rewriteWaitingFile()
{
    const QString path = waitingFile();
    if (path.isEmpty() || path != m_fileRead)
        return;
    if (m_queue.empty()) {
        QFile::remove(path);
        return;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    for (const TLogBook &entry : m_queue)
        file.write(fileLine(entry));
    file.commit();  // synced, then put in place of the old file whole
}

void Logbook::appendToNewestRow(Dataset &table, const QString &text)
{
    try {
        table.last();
        table.edit();
        Field &description = table.fieldByName(QStringLiteral("Description"));
        description.setAsString(description.asString() + QStringLiteral(" | ") + text, TextFit::Cut);
        table.post();
    } catch (...) {
        giveUpRow(table);
    }
}

void Logbook::AddLogbookEntry(const QString &text, int category)
{
    add(text, category, false);
}

void Logbook::AddLogbookEntryNow(const QString &text, int category)
{
    add(text, category, true);
}

void Logbook::add(const QString &text, int category, bool onDisk)
{
    if (!m_station.mainFormActivated || m_station.monitoringSuspended)
        return;
    if ((category == 98 || category == 99) && !m_station.parameters.LogProgress)
        return;

    const bool syncing = m_syncing;
    m_syncing = syncing || onDisk;
    const auto restore = qScopeGuard([this, syncing] { m_syncing = syncing; });
    try {
        // What an earlier run left waiting comes first.
        readWaitingFile();
        const DateTime now = m_station.clock().now();
        Dataset *table = logbookTable();
        // A database resting after a refusal is tried all the same for an entry that must be on
        // disk now: it goes to the file only when the table cannot take it.
        const bool resting = !onDisk && m_retryAtMs && m_station.clock().monotonicMs() < *m_retryAtMs;
        if (!table || !table->isActive() || m_writing || m_station.connectionLost || resting) {
            // Category 98 becomes a row of its own when it is written later.
            queue({prefixed(text, category), now});
            return;
        }

        m_writing = true;
        m_retryAtMs.reset();
        if (!writeQueue(*table))
            queue({prefixed(text, category), now});  // behind the entries still waiting
        else if (category == 98)
            appendToNewestRow(*table, text);
        else
            writeRows(*table, prefixed(text, category), now);
        try {
            table->last();  // the data browser shows the newest row
        } catch (...) {
        }
        m_writing = false;
    } catch (...) {
        m_writing = false;
    }
}

void Logbook::MemberEventLog(int memberNo, const QString &name, const QString &text, int level)
{
    if (level > kTraceLevel && !m_station.parameters.LogProgress)
        return;
    if (!m_station.hasData())
        return;
    Dataset &table = m_station.data().EventTable();
    try {
        table.append();
        table.fieldByName(QStringLiteral("Date")).setAsDateTime(m_station.clock().now());
        table.fieldByName(QStringLiteral("Mem_No")).setAsInt(memberNo);
        table.fieldByName(QStringLiteral("Name")).setAsString(unknownIfEmpty(name), TextFit::Cut);
        table.fieldByName(QStringLiteral("Description"))
            .setAsString(QStringLiteral("[%1] ").arg(m_station.stationName) + text, TextFit::Cut);
        table.post();
    } catch (...) {
        giveUpRow(table);
    }
}
