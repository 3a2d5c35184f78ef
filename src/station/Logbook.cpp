#include "station/Logbook.h"

#include "database/Dataset.h"
#include "database/SData.h"
#include "database/Station.h"

namespace {

QString unknownIfEmpty(const QString &s)
{
    return s.isEmpty() ? QStringLiteral("Unknown") : s;
}

}  // namespace

Logbook::Logbook(Station &station) : m_station(station) {}

void Logbook::attach()
{
    m_station.logbookSink = [this](const QString &text, int category) { AddLogbookEntry(text, category); };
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
    if (m_queue.size() >= kMaxQueued)
        m_queue.erase(m_queue.begin());  // the oldest goes first when writes fail for a long time
    m_queue.push_back(std::move(entry));
}

bool Logbook::writeQueue(Dataset &table)
{
    // Oldest first; at the first entry that cannot be written the rest stays queued behind it,
    // in order, and none is written twice.
    std::vector<TLogBook> queued;
    queued.swap(m_queue);
    for (std::size_t i = 0; i < queued.size(); ++i) {
        if (!writeRows(table, queued[i].Text, queued[i].When, queued[i].RowsWritten)) {
            m_queue.insert(m_queue.end(), std::make_move_iterator(queued.begin() + std::ptrdiff_t(i) + 1),
                           std::make_move_iterator(queued.end()));
            return false;
        }
    }
    return true;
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
    if (!m_station.mainFormActivated || m_station.monitoringSuspended)
        return;
    if ((category == 98 || category == 99) && !m_station.parameters.LogProgress)
        return;

    try {
        const DateTime now = m_station.clock().now();
        Dataset *table = logbookTable();
        if (!table || !table->isActive() || m_writing || m_station.connectionLost
            || (m_retryAtMs && m_station.clock().monotonicMs() < *m_retryAtMs)) {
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
