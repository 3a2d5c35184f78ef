#include "station/StandingWarnings.h"

#include "database/SData.h"
#include "database/Station.h"

#include <QRegularExpression>
#include <QSqlQuery>

#include <map>

const QString StandingWarnings::kSeenLine = QStringLiteral("Warnings seen by ");
const QString StandingWarnings::kSeenQuestion =
    QStringLiteral("%1\n\nHas the club dealt with this? Yes takes the warning off the status bar of every station.");

namespace {

constexpr int kOperatorCategory = 0;

// "[2][MASTER] text" as the logbook holds it, shown as "[MASTER] text".
QString withoutCategory(const QString &line)
{
    static const QRegularExpression category(QStringLiteral("^\\[[0-9]+\\]"));
    return QString(line).remove(category);
}

}  // namespace

StandingWarnings::StandingWarnings(Station &station) : m_station(station) {}

void StandingWarnings::watch(const QStringList &beginnings)
{
    for (const QString &text : beginnings)
        if (!m_watched.contains(text))
            m_watched << text;
}

void StandingWarnings::announce()
{
    if (!m_station.hasData())
        return;
    try {
        ChangeNotices::announce(m_station.data().ADOConnection(), ChangeNotices::Topic::Warnings);
    } catch (const std::exception &) {
        // The others read it at their next minute.
    }
}

void StandingWarnings::Add(const QString &text)
{
    const QString shown = u'[' + m_station.stationName + QStringLiteral("] ") + text;
    if (!m_added.contains(shown))
        m_added << shown;
    QStringList pending = m_pending;
    pending << shown;
    setPending(pending);
    announce();
}

void StandingWarnings::Refresh()
{
    if (m_watched.isEmpty() || !m_station.hasData())
        return;
    if (m_station.data().notices().due(m_read, ChangeNotices::Topic::Warnings))
        Read();
}

void StandingWarnings::Read()
{
    if (m_watched.isEmpty() || !m_station.hasData())
        return;
    QStringList written;  // the watched lines of the last days
    QStringList pending;  // those after the last line saying they were seen
    try {
        QSqlQuery q(m_station.data().ADOConnection());
        q.setForwardOnly(true);
        // Found through the lines' dates (an index the logbook's growth does not slow), then put
        // in the order they were written.
        QString sql = QStringLiteral(
            "SELECT \"Id\", \"Description\" FROM \"Logbook\" WHERE \"Date\" >= ? AND (\"Description\" LIKE ?");
        QVariantList values{m_station.clock().now().date().addDays(-kDays).days(),
                            QStringLiteral("%] ") + kSeenLine + u'%'};
        for (const QString &text : m_watched) {
            sql += QStringLiteral(" OR \"Description\" LIKE ?");
            values << QStringLiteral("%] ") + text + u'%';
        }
        // Ordered by their dates, as the date index holds them, so they are read through that index
        // alone whatever the planner's figures.
        sql += QStringLiteral(") ORDER BY \"Date\"");
        q.prepare(sql);
        for (const QVariant &value : values)
            q.addBindValue(value);
        if (!q.exec())
            return;  // read again at the next log-on; what is shown stays
        std::map<qint64, QString> lines;
        while (q.next())
            lines.emplace(q.value(0).toLongLong(), q.value(1).toString());
        for (const auto &[id, description] : lines) {
            const QString line = withoutCategory(description);
            if (line.contains(QStringLiteral("] ") + kSeenLine)) {
                pending.clear();
                continue;
            }
            written << line;
            pending << line;
        }
    } catch (const std::exception &) {
        return;  // read again at the next log-on; what is shown stays
    }
    QStringList stillAdded;
    for (const QString &text : m_added)
        if (!written.contains(text))
            stillAdded << text;
    m_added = stillAdded;
    setPending(pending + m_added);
}

void StandingWarnings::Seen(const QString &operatorName)
{
    m_station.AddLogbookEntry(kSeenLine + operatorName, kOperatorCategory);
    m_added.clear();
    setPending({});
    announce();
}

void StandingWarnings::setPending(QStringList pending)
{
    pending.removeDuplicates();
    if (pending == m_pending)
        return;
    m_pending = pending;
    m_hooks.Changed(m_pending);
}
