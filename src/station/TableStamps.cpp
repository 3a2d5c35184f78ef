#include "station/TableStamps.h"

#include "database/ChangeNotices.h"
#include "database/DatasetEvents.h"

#include "station/ConfigurationLoader.h"
#include "database/Dataset.h"
#include "database/DeferredStamps.h"
#include "database/SData.h"
#include "database/OpenWrites.h"
#include "database/StatementCache.h"
#include "database/Station.h"
#include "database/WriteTransaction.h"
#include "station/StationStatus.h"

#include <QSqlQuery>
#include <QVariant>

#include <map>
#include <optional>

namespace {

using C = SData::Component;

const QString kId = QStringLiteral("Id");
const QString kDescription = QStringLiteral("Description");
const QString kLastModified = QStringLiteral("Last Modified");

}  // namespace

TableStamps::TableStamps(Station &station, SData &data, ConfigurationLoader &loader, StationStatus &status)
    : m_station(station), m_data(data), m_loader(loader), m_status(status)
{
    attach();
}

std::function<void()> TableStamps::loaderFor(int tableId)
{
    ConfigurationLoader &l = m_loader;
    switch (tableId) {
    case 10:
        return [&l] { l.hooks().SetupCardFormats(); };
    case 12:
        return [&l] { l.SetupCourts(); };
    case 13:
    case 15:
        return [&l] { l.hooks().SetupDigitalIO(); };
    case 14:
        return [&l] { l.hooks().SetupKeyPads(); };
    case 16:
        return [&l] { l.SetupPeriods(); };
    case 17:
        return [&l] { l.SetupParameters(); };
    default:
        return {};
    }
}

Dataset *TableStamps::componentFor(int tableId) const
{
    return m_data.componentByTag(tableId);
}

void TableStamps::reloadKeepingRow(Dataset &dataSet, const std::function<void()> &loader)
{
    if (!loader)
        return;
    const Dataset::Bookmark row = dataSet.bookmark();
    loader();
    if (row.valid && dataSet.isActive())
        dataSet.gotoBookmark(row);
}

void TableStamps::attach()
{
    const auto stamp = [this](Dataset &ds) { SetModifiedDate(ds.tag()); };
    const auto reloadAndStamp = [this](Dataset &ds) {
        reloadKeepingRow(ds, loaderFor(ds.tag()));
        SetModifiedDate(ds.tag());
    };

    // Configuration tables: this station reloads its records first, the others at their check.
    for (C c : {C::CardSetTable, C::CourtsTable, C::InputsTable, C::KeyPadsTable, C::OutputsTable, C::PeriodsTable})
        ChainEvent(m_data.component(c).afterPost, reloadAndStamp);
    for (C c : {C::InputsTable, C::OutputsTable})
        ChainEvent(m_data.component(c).afterDelete, reloadAndStamp);
    for (C c : {C::CardSetTable, C::CategoryTable, C::KeyPadsTable, C::OperatorTable})
        ChainEvent(m_data.component(c).afterDelete, stamp);

    // Tables whose cursors the other stations read again.
    for (C c : {C::CategoryTable, C::ClublistTable, C::BookFileTable, C::SubsAccountTable, C::OperatorTable,
                C::EventTable, C::LightsAccountTable})
        ChainEvent(m_data.component(c).afterPost, stamp);

    // Setup and Shutdown only from the configuration page: the heartbeat, the end-of-day date and
    // the remote-shutdown flag written by the routines reload nothing anywhere.
    for (C c : {C::SetupTable, C::ShutdownTable})
        ChainEvent(m_data.component(c).afterPost, [this](Dataset &ds) {
            if (!m_station.configurationMode)
                return;
            reloadKeepingRow(ds, loaderFor(17));
            SetModifiedDate(ds.tag());
        });

    ChainEvent(m_data.UsageTable().afterPost, [this](Dataset &ds) {
        SetModifiedDate(ds.tag());
        ResetUsageQuery();
    });

    // Serial ports and time switches belong to the station that posts them: no stamp.
    ChainEvent(m_data.RS232Table().afterPost,
               [this](Dataset &ds) { reloadKeepingRow(ds, [this] { m_loader.hooks().SetupComPorts(); }); });
    ChainEvent(m_data.TimersTable().afterPost,
               [this](Dataset &ds) { reloadKeepingRow(ds, [this] { m_loader.hooks().SetupTimers(); }); });
}

// --- the stamps ---

void TableStamps::SetUpTables()
{
    Dataset &tables = m_data.TablesTable();
    if (!tables.isActive())
        return;
    tables.requery();

    if (!tables.locate(kId, kFirstStampId)) {
        static const char *const names[] = {"CardSetTable", "CategoryTable", "CourtsTable",  "InputsTable",
                                            "KeypadsTable", "OutputsTable",  "PeriodsTable", "SetupTable"};
        const DateTime now = m_station.clock().now();
        int id = kFirstStampId;
        for (const char *name : names) {
            tables.append();
            tables.fieldByName(kId).setAsInt(id++);
            tables.fieldByName(kDescription).setAsString(QString::fromLatin1(name));
            tables.fieldByName(kLastModified).setAsDateTime(now);
            tables.post();
        }
    }
    if (!tables.locate(kId, 6)) {
        const auto rename = [&tables](int id, const QString &description) {
            if (!tables.locate(kId, id))
                return;
            tables.edit();
            tables.fieldByName(kDescription).setAsString(description);
            tables.post();
        };
        rename(4, QStringLiteral("Member Activity"));
        rename(5, QStringLiteral("System Activity"));
        tables.append();
        tables.fieldByName(kId).setAsInt(6);
        tables.fieldByName(kDescription).setAsString(QStringLiteral("Internet Activity"));
        tables.post();
    }

    // Keyed by "Id": a row missing in between moves no other table's stamp.
    std::map<int, DateTime> &stamps = m_station.TableStamps;
    stamps.clear();
    tables.requery();
    for (tables.first(); !tables.eof(); tables.next()) {
        const int id = tables.fieldByName(kId).asInt();
        if (id >= kFirstStampId)
            stamps.emplace(id, tables.fieldByName(kLastModified).asDateTime());
    }
}

void TableStamps::SetModifiedDate(int tableId)
{
    if (tableId == kLogbookId)
        return;
    // Written by statements of its own: the stamp costs two short statements inside the write
    // that changed the table, and no cursor of the stamps moves. A batch of writes gathers its
    // stamps and writes each once before it commits.
    try {
        const QSqlDatabase db = m_data.ADOConnection();
        if (DeferredStamps::gather(db, tableId, [this](int id) { SetModifiedDate(id); }))
            return;
        // Inside a write the stamp goes in a step of its own: a stamp the database refuses
        // (another station's lock on its row held past the wait) is undone alone, and the
        // write that changed the table goes on as if it had not been tried.
        std::optional<WriteTransaction> step;
        if (OpenWrites::active(db))
            step.emplace(db);
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!StatementCache::prepareQuery(q, QStringLiteral("SELECT rowid, \"Last Modified\" FROM \"Tables\" "
                                                            "WHERE \"Id\" = ? ORDER BY rowid LIMIT 1")))
            return;
        q.addBindValue(tableId);
        if (!q.exec() || !q.next())
            return;
        const qint64 row = q.value(0).toLongLong();
        const DateTime before(q.value(1).toDouble());
        q.finish();
        const DateTime stamp = m_station.clock().now();
        if (!StatementCache::prepareQuery(q, QStringLiteral(
                                                 "UPDATE \"Tables\" SET \"Last Modified\" = ? WHERE rowid = ?")))
            return;
        q.addBindValue(stamp.days());
        q.addBindValue(row);
        if (!q.exec() || q.numRowsAffected() != 1)
            return;
        q.finish();
        // Inside the write that changed the table: the others hear of it with its commit.
        ChangeNotices::announce(db, ChangeNotices::Topic::Stamps);
        if (step)
            step->commit();
        // The copy follows only when this station had seen the stamp it replaces.
        const auto entry = m_station.TableStamps.find(tableId);
        if (entry != m_station.TableStamps.end() && entry->second == before)
            entry->second = stamp;
    } catch (...) {
        // Stamping never stands in the way of the data that was posted.
    }
}

void TableStamps::CheckForModifiedTables()
{
    // A member form left open does not hold the check: only a row being edited waits (below).
    if (m_station.configurationMode || m_station.terminating || m_station.logonFormShowing)
        return;
    Dataset &tables = m_data.TablesTable();
    if (!tables.isActive())
        return;
    // A configuration the start could not read (the club database away for longer than it
    // waited) is read whole, with the station's rows and the stamps, once the database is back.
    if (!m_station.dataInitialised) {
        m_loader.DataInit();
        return;
    }
    // On a server the stamps are read when a station announced one (or once a minute); the
    // shutdown flag, which another program may set, at every check.
    if (!m_data.notices().due(m_stampsRead, ChangeNotices::Topic::Stamps)) {
        RefreshTable(m_data.ShutdownTable());
        m_status.CheckRemoteShutdown();
        return;
    }
    tables.requery();

    // The stamps as they stand, the first row of each Id.
    std::map<int, DateTime> current;
    for (tables.first(); !tables.eof(); tables.next()) {
        const int id = tables.fieldByName(kId).asInt();
        if (id >= kFirstStampId && id <= kLastStampId)
            current.emplace(id, tables.fieldByName(kLastModified).asDateTime());
    }

    for (int id = kFirstStampId; id <= kLastStampId; ++id) {
        const auto seen = m_station.TableStamps.find(id);
        const auto now = current.find(id);
        if (seen == m_station.TableStamps.end() || now == current.end() || now->second == seen->second)
            continue;
        Dataset *component = componentFor(id);
        if (component && (component->state() == Dataset::State::Edit || component->state() == Dataset::State::Insert)) {
            // Changes being typed are not read over; the stamp stays unseen till then, and the
            // next check reads the stamps again.
            m_stampsRead = ChangeNotices::Reader();
            continue;
        }
        if (component)
            RefreshTable(*component);
        if (const std::function<void()> loader = loaderFor(id))
            loader();
        m_station.TableStamps[id] = now->second;
        if (id == kUsageId)
            ResetUsageQuery();
    }

    RefreshTable(m_data.ShutdownTable());
    m_status.CheckRemoteShutdown();
}

void TableStamps::ResetUsageQuery()
{
    for (TCourts &court : m_station.courts)
        court.UsageBookmark.reset();
    Dataset &query = m_data.UsageQuery();
    if (query.isActive())
        query.requery();
}

void TableStamps::RefreshTable(Dataset &dataSet)
{
    dataSet.refreshTable();
}
