#include "station/Logbook.h"

#include "database/Dataset.h"
#include "database/SData.h"
#include "database/Station.h"

namespace {

QString unknownIfEmpty(const QString &s)
{
    return s.isEmpty() ? QStringLiteral("Unknown") : s;
}

} // namespace

Logbook::Logbook(Station &station) : m_station(station) {}

void Logbook::attach()
{
    m_station.logbookSink = [this](const QString &text, int category) { AddLogbookEntry(text, category); };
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

void Logbook::writeRows(Dataset &table, QString text, DateTime when)
{
    int rows = 0;
    do {
        const QString part = text.left(kDescriptionSize);
        text.remove(0, part.size());
        try {
            table.append();
            table.fieldByName(QStringLiteral("Date")).setAsDateTime(when);
            table.fieldByName(QStringLiteral("Description")).setAsString(unknownIfEmpty(part), TextFit::Cut);
            table.post();
        } catch (...) {
            giveUpRow(table);
        }
        ++rows;
    } while (!text.isEmpty() && rows < kMaxRowsPerEntry);
    // Whatever is left after five rows is dropped.
}

void Logbook::writeQueue(Dataset &table)
{
    // Taken off the queue before writing: an entry that cannot be written is lost rather than
    // holding up the entries behind it, and none is written twice.
    std::vector<TLogBook> queued;
    queued.swap(m_queue);
    for (const TLogBook &entry : queued)
        writeRows(table, entry.Text, entry.When);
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
        if (!table || !table->isActive() || m_writing) {
            // Category 98 becomes a row of its own when it is written later.
            m_queue.push_back({prefixed(text, category), now});
            return;
        }

        m_writing = true;
        writeQueue(*table);
        if (category == 98)
            appendToNewestRow(*table, text);
        else
            writeRows(*table, prefixed(text, category), now);
        try {
            table->last(); // the data browser shows the newest row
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
