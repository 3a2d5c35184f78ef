/*
 * Checks the schema built for the program's two databases, courts and station status, on SQLite
 * or, when testOnPostgres() says so, on PostgreSQL. Each test makes new databases through
 * Connection and SchemaManager::upgrade in the fixture's temporary directory. It reads them back
 * through helpers (tableInfo, names, masterRows, indexColumns, indexTable) that run
 * engine-specific catalogue queries but give answers of the same shape on both engines. Results
 * are compared with SchemaCatalogue and with hand-written cases. Further tests cover step-by-step
 * upgrades against fresh databases, folding of duplicate message digests, rollback of failing
 * steps, refusal of unknown versions and splitting scripts into statements.
 */
#include "database/SchemaCatalogue.h"
#include "database/SchemaManager.h"
#include "database/SchemaStep.h"
#include "database/SqlDialect.h"

#include "support/TestEngine.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

using Db = SchemaManager::Database;

// One connection of its own to a new database of one kind, closed and unregistered when it goes:
// an SQLite file, or on PostgreSQL a database of its own on the test server with the club's two
// schemas made and the connection's search path on the one of its kind.
class Connection {
public:
    // Each connection is registered under a fresh UUID name, so one test can hold a courts and a
    // status connection at once without Qt's named connections clashing.
    Connection(const QString &path, Db which) : m_name(QUuid::createUuid().toString())
    {
        // On PostgreSQL a new test database is made for each connection. Its server and the
        // directory of `path` (the file name itself is not passed) go to DatabaseLocation, which
        // opens m_db for the given kind. An exception from opening is recorded as a failure
        // without ending the test, so the schema creation below still runs and fails visibly.
        if (testOnPostgres()) {
            m_postgres = std::make_unique<TestPostgresDatabase>();
            m_db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_name);
            try {
                DatabaseLocation::postgres(QFileInfo(path).absolutePath(), m_postgres->server())
                    .openConnection(m_db, which, true);
            } catch (const std::exception &e) {
                ADD_FAILURE() << e.what();
            }
            // Both schemas are made on every PostgreSQL connection, whatever `which` is; a new
            // database has neither beforehand.
            QSqlQuery q(m_db);
            EXPECT_TRUE(q.exec(QStringLiteral("CREATE SCHEMA \"courts\"; CREATE SCHEMA \"status\"")))
                << q.lastError().text().toStdString();
            return;
        }
        // On SQLite the file at `path` is made by opening it; each test uses its own temporary
        // directory and distinct names, so the file does not exist beforehand in these tests.
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        m_db.setDatabaseName(path);
        m_db.open();
    }
    ~Connection()
    {
        // Qt's removeDatabase warns and keeps the connection registered while any QSqlDatabase
        // still refers to it, so the handle is closed and replaced by an empty one first. Members
        // are destroyed after this body in reverse order, m_postgres last, so the server-side test
        // database outlives the connection.
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    QSqlDatabase &db() { return m_db; }

private:
    // Null on SQLite; on PostgreSQL it owns the database made on the test server for this
    // connection.
    std::unique_ptr<TestPostgresDatabase> m_postgres;
    // The Qt connection name, needed again in the destructor to unregister it.
    QString m_name;
    QSqlDatabase m_db;
};

// One column as both engines report it; operator== lets whole column lists be compared with
// EXPECT_EQ, as the upgrade test does.
struct Column {
    QString name;
    QString type;
    bool primaryKey = false;
    bool operator==(const Column &o) const { return name == o.name && type == o.type && primaryKey == o.primaryKey; }
};

QString quoted(const QString &name)
{
    return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

// Runs `sql` with `values` bound to its ? placeholders in order and returns the first column of
// every row as text. A failed prepare or exec yields no rows, so an error shows only as an empty
// list.
QStringList strings(QSqlDatabase &db, const QString &sql, const QVariantList &values = {})
{
    QStringList result;
    QSqlQuery q(db);
    q.prepare(sql);
    for (const QVariant &v : values)
        q.addBindValue(v);
    q.exec();
    while (q.next())
        result << q.value(0).toString();
    return result;
}

// The table's columns in their order as the engine keeps them (on PostgreSQL without the hidden
// row id that stands for SQLite's).
std::vector<Column> tableInfo(QSqlDatabase &db, const QString &table)
{
    std::vector<Column> result;
    QSqlQuery q(db);
    if (testOnPostgres()) {
        // format_type is upper-cased so PostgreSQL's integer and text equal SQLite's INTEGER and
        // TEXT, and double precision becomes the DOUBLE PRECISION that engineType expects. attnum
        // > 0 skips system columns, dropped columns are left out, and a column is a key when it
        // appears in the table's primary-key constraint.
        q.prepare(QStringLiteral(
            "SELECT a.attname, upper(format_type(a.atttypid, NULL)), "
            "  EXISTS (SELECT 1 FROM pg_constraint k WHERE k.conrelid = c.oid AND k.contype = 'p' "
            "          AND a.attnum = ANY (k.conkey)) "
            "FROM pg_class c JOIN pg_attribute a ON a.attrelid = c.oid "
            "WHERE c.relnamespace = current_schema()::regnamespace AND c.relname = ? AND c.relkind = 'r' "
            "  AND a.attnum > 0 AND NOT a.attisdropped AND a.attname <> 'rowid' "
            "ORDER BY a.attnum"));
        q.addBindValue(table);
        if (!q.exec())
            return result;
        while (q.next())
            result.push_back({q.value(0).toString(), q.value(1).toString(), q.value(2).toBool()});
        return result;
    }
    if (!q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(quoted(table))))
        return result;
    while (q.next())
        result.push_back({q.value(QStringLiteral("name")).toString(), q.value(QStringLiteral("type")).toString(),
                          q.value(QStringLiteral("pk")).toInt() != 0});
    return result;
}

// The tables ("table") or the named indexes ("index") of the database, by name. On PostgreSQL the
// version table (SQLite keeps the version in the file's header) and the indexes of keys are left
// out, as SQLite's own are.
QStringList names(QSqlDatabase &db, const QString &type)
{
    // Any type other than "table" is read as indexes ('i'). Indexes that implement a constraint
    // are skipped through pg_constraint.conindid. COLLATE "C" orders by bytes, like SQLite's
    // default ordering and QStringList::sort, so for example BOOKFILE comes before Categories on
    // both engines.
    if (testOnPostgres()) {
        return strings(db,
                       QStringLiteral("SELECT c.relname FROM pg_class c "
                                      "WHERE c.relnamespace = current_schema()::regnamespace AND c.relkind = ? "
                                      "  AND c.relname <> 'SchemaVersion' "
                                      "  AND NOT EXISTS (SELECT 1 FROM pg_constraint k WHERE k.conindid = c.oid) "
                                      "ORDER BY c.relname COLLATE \"C\""),
                       {type == QLatin1String("table") ? QStringLiteral("r") : QStringLiteral("i")});
    }
    // The sqlite_% filter leaves out SQLite's internal objects, such as the sqlite_sequence table
    // that AUTOINCREMENT creates and automatic indexes.
    return strings(db,
                   QStringLiteral("SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%' "
                                  "ORDER BY name"),
                   {type});
}

// Every object of the database with its full definition, in a stable order.
QStringList masterRows(QSqlDatabase &db)
{
    // On PostgreSQL three lists are joined. First comes every column with its position, type,
    // nullability, default and identity flag. Then come every index with its definition and every
    // constraint with its table and definition. Each list is in byte order, so two databases built
    // alike give equal lists.
    if (testOnPostgres()) {
        QStringList result = strings(
            db,
            QStringLiteral(
                "SELECT 'column|' || table_name || '|' || column_name || '|' || ordinal_position || '|' || data_type "
                "  || '|' || is_nullable || '|' || coalesce(column_default, '') || '|' || is_identity "
                "FROM information_schema.columns WHERE table_schema = current_schema() "
                "ORDER BY table_name COLLATE \"C\", ordinal_position"));
        result << strings(
            db,
            QStringLiteral(
                "SELECT 'index|' || indexname || '|' || indexdef FROM pg_indexes WHERE schemaname = current_schema() "
                "ORDER BY indexname COLLATE \"C\""));
        result << strings(
            db,
            QStringLiteral(
                "SELECT 'constraint|' || conrelid::regclass::text || '|' || pg_get_constraintdef(oid) FROM pg_constraint "
                "WHERE connamespace = current_schema()::regnamespace ORDER BY 1 COLLATE \"C\""));
        return result;
    }
    QStringList result;
    QSqlQuery q(db);
    // On SQLite each row of sqlite_master becomes type|name|table|sql, so two databases compare
    // equal only if every stored CREATE text matches as well.
    q.exec(QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name"));
    while (q.next())
        result << QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                              q.value(3).toString()}
                      .join(u'|');
    return result;
}

QStringList indexColumns(QSqlDatabase &db, const QString &index)
{
    if (testOnPostgres()) {
        return strings(db,
                       QStringLiteral(
                           "SELECT a.attname FROM pg_class c JOIN pg_index i ON i.indexrelid = c.oid "
                           "  CROSS JOIN LATERAL unnest(i.indkey::int2[]) WITH ORDINALITY AS k(attnum, n) "
                           "  JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = k.attnum "
                           "WHERE c.relnamespace = current_schema()::regnamespace AND c.relname = ? ORDER BY k.n"),
                       {index});
    }
    QStringList result;
    QSqlQuery q(db);
    q.exec(QStringLiteral("PRAGMA index_info(%1)").arg(quoted(index)));
    while (q.next())
        result << q.value(QStringLiteral("name")).toString();
    return result;
}

// The table an index belongs to. An unknown index gives no row, and value(0) then yields an empty
// string.
QString indexTable(QSqlDatabase &db, const QString &index)
{
    if (testOnPostgres()) {
        return strings(db,
                       QStringLiteral("SELECT t.relname FROM pg_class c JOIN pg_index i ON i.indexrelid = c.oid "
                                      "  JOIN pg_class t ON t.oid = i.indrelid "
                                      "WHERE c.relnamespace = current_schema()::regnamespace AND c.relname = ?"),
                       {index})
            .value(0);
    }
    return strings(db, QStringLiteral("SELECT tbl_name FROM sqlite_master WHERE type = 'index' AND name = ?"), {index})
        .value(0);
}

// Runs one statement and reports only whether it succeeded; the error text is dropped.
bool exec(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    return q.exec(sql);
}

// A column type as the engine names it: the schema's REAL is PostgreSQL's DOUBLE PRECISION.
QString engineType(const QString &type)
{
    // Every other name passes unchanged, and on SQLite every name does, so REAL stays REAL there.
    return testOnPostgres() && type == QLatin1String("REAL") ? QStringLiteral("DOUBLE PRECISION") : type;
}

// The column type each kind of field gets in the database.
QString sqlType(FieldKind kind)
{
    // Bool, Short, Long and AutoInc all map to INTEGER, and Double and DateTime share the floating
    // type, so these kinds are checked against the catalogue separately in the spot checks.
    switch (kind) {
    case FieldKind::AutoInc:
    case FieldKind::Long:
    case FieldKind::Short:
    case FieldKind::Bool:
        return QStringLiteral("INTEGER");
    case FieldKind::Double:
    case FieldKind::DateTime:
        return engineType(QStringLiteral("REAL"));
    case FieldKind::Text:
    case FieldKind::Memo:
        return QStringLiteral("TEXT");
    }
    // Reached only for a FieldKind value not listed above.
    return {};
}

// A database made by a newer program: its stored version is set directly.
void storeVersion(QSqlDatabase &db, int version)
{
    // On PostgreSQL the version lives in a one-row SchemaVersion table. names() leaves it out, so
    // a database holding only a stored version still lists no tables. A failing ASSERT here
    // returns from this helper alone, not from the calling test.
    if (testOnPostgres()) {
        ASSERT_TRUE(exec(db, QStringLiteral("CREATE TABLE \"SchemaVersion\" (\"Version\" INTEGER NOT NULL)")));
        ASSERT_TRUE(exec(db, QStringLiteral("INSERT INTO \"SchemaVersion\" VALUES (%1)").arg(version)));
        return;
    }
    ASSERT_TRUE(exec(db, QStringLiteral("PRAGMA user_version = %1").arg(version)));
}

// Fixture giving each test a new temporary directory for its database files, removed together with
// the fixture after the test's connections have closed.
class SchemaTest : public ::testing::Test {
protected:
    // Without a usable directory no file path in the test would be valid, so the test stops here.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // A new database of the given kind at the newest version (or at `target`).
    std::unique_ptr<Connection> create(const QString &name, Db which, int target = -1)
    {
        auto connection = std::make_unique<Connection>(path(name), which);
        QString error;
        // A target of -1 asks for the newest version. EXPECT rather than ASSERT lets the
        // connection be returned even when the upgrade fails, so the caller's checks report what
        // is missing.
        EXPECT_TRUE(SchemaManager::upgrade(connection->db(), which, &error, target)) << error.toStdString();
        return connection;
    }

    QTemporaryDir m_dir;
};

TEST_F(SchemaTest, StepsAreNumberedWithoutGapsAndTheCatalogueDescribesTheNewest)
{
    // Both databases must have steps to run, and the versions known to SchemaManager and to the
    // catalogue must agree.
    EXPECT_GE(SchemaManager::latestVersion(Db::Courts), 3);
    EXPECT_GE(SchemaManager::latestVersion(Db::Status), 1);
    EXPECT_EQ(SchemaCatalogue::version(Db::Courts), SchemaManager::latestVersion(Db::Courts));
    EXPECT_EQ(SchemaCatalogue::version(Db::Status), SchemaManager::latestVersion(Db::Status));

    auto courts = create(QStringLiteral("Courts.db"), Db::Courts);
    auto status = create(QStringLiteral("Status.db"), Db::Status);
    EXPECT_EQ(SchemaManager::currentVersion(courts->db()), SchemaManager::latestVersion(Db::Courts));
    EXPECT_EQ(SchemaManager::currentVersion(status->db()), SchemaManager::latestVersion(Db::Status));
    // PostgreSQL keeps the version in a table of one row in each schema.
    if (testOnPostgres()) {
        const QString read = QStringLiteral("SELECT \"Version\" FROM \"SchemaVersion\"");
        // Exactly one row is expected, holding the newest version as text.
        EXPECT_EQ(strings(courts->db(), read), QStringList{QString::number(SchemaManager::latestVersion(Db::Courts))});
        EXPECT_EQ(strings(status->db(), read), QStringList{QString::number(SchemaManager::latestVersion(Db::Status))});
    }
}

// The catalogue and the SQL steps are written independently; every table, column, type, order
// and index must agree between them.
TEST_F(SchemaTest, NewDatabasesHoldEveryCatalogueTableWithItsColumnsInOrder)
{
    auto courts = create(QStringLiteral("Courts.db"), Db::Courts);
    auto status = create(QStringLiteral("Status.db"), Db::Status);

    std::map<Db, QStringList> expectedTables;
    // Tables are grouped by the database the catalogue assigns them to, and each is read from that
    // database's connection.
    for (const TableDef &table : SchemaCatalogue::tables()) {
        SCOPED_TRACE(table.name.toStdString());
        expectedTables[table.database] << table.name;
        QSqlDatabase &db = table.database == Db::Courts ? courts->db() : status->db();

        std::vector<Column> expected;
        // Every entry of table.columns() must be a data field. Only the AutoInc field is expected
        // as key, and the type follows sqlType: a DateTime field expects REAL on SQLite and DOUBLE
        // PRECISION on PostgreSQL.
        for (const FieldDef *def : table.columns()) {
            EXPECT_EQ(def->role, FieldRole::Data) << def->name.toStdString();
            expected.push_back({def->name, sqlType(def->kind), def->kind == FieldKind::AutoInc});
        }
        const std::vector<Column> actual = tableInfo(db, table.name);
        // A count mismatch ends the whole test here, since the position-by-position comparison
        // below would otherwise read past the shorter list.
        ASSERT_EQ(actual.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(actual[i].name, expected[i].name) << "column " << i;
            EXPECT_EQ(actual[i].type, expected[i].type) << expected[i].name.toStdString();
            EXPECT_EQ(actual[i].primaryKey, expected[i].primaryKey) << expected[i].name.toStdString();
        }
        // Every data field is a column exactly once; no calculated or lookup field is one.
        std::size_t dataFields = 0;
        for (const FieldDef &def : table.fields)
            dataFields += def.role == FieldRole::Data ? 1 : 0;
        EXPECT_EQ(dataFields, expected.size());
        // Text fields have a size; other kinds have none.
        for (const FieldDef &def : table.fields) {
            if (def.kind == FieldKind::Text) {
                EXPECT_GT(def.size, 0) << def.name.toStdString();
            }
            // A lookup field must name a catalogue table that has its key and result fields, and a
            // source field that exists in its own table.
            if (def.role == FieldRole::Lookup) {
                const TableDef *target = SchemaCatalogue::table(def.lookup.table);
                ASSERT_NE(target, nullptr) << def.name.toStdString();
                EXPECT_NE(target->field(def.lookup.keyField), nullptr) << def.name.toStdString();
                EXPECT_NE(target->field(def.lookup.resultField), nullptr) << def.name.toStdString();
                EXPECT_NE(table.field(def.lookup.sourceField), nullptr) << def.name.toStdString();
            }
        }
    }

    // No table more in either file than the catalogue knows.
    for (auto [which, connection] : {std::pair{Db::Courts, courts.get()}, std::pair{Db::Status, status.get()}}) {
        // The catalogue's names are sorted with QStringList::sort to match the byte order names()
        // returns.
        QStringList expected = expectedTables[which];
        expected.sort();
        EXPECT_EQ(names(connection->db(), QStringLiteral("table")), expected);
    }

    // The auto-increment keys are numbered by the database and never reused.
    if (testOnPostgres()) {
        // On PostgreSQL the Logbook key must be an identity column.
        EXPECT_EQ(strings(courts->db(), QStringLiteral("SELECT is_identity FROM information_schema.columns "
                                                       "WHERE table_schema = current_schema() "
                                                       "AND table_name = 'Logbook' AND column_name = 'Id'")),
                  QStringList{QStringLiteral("YES")});
    } else {
        QSqlQuery q(courts->db());
        // On SQLite the stored CREATE text must carry AUTOINCREMENT, which keeps the numbers of
        // deleted rows from being handed out again.
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'Logbook'")) && q.next());
        EXPECT_TRUE(q.value(0).toString().contains(QStringLiteral("\"Id\" INTEGER PRIMARY KEY AUTOINCREMENT")));
    }
}

// What the datasets read of a table as they open: every column in order, the key as the key.
TEST_F(SchemaTest, TheDialectReadsEveryTablesColumnsInOrderWithItsKey)
{
    auto courts = create(QStringLiteral("Courts.db"), Db::Courts);
    auto status = create(QStringLiteral("Status.db"), Db::Status);
    for (const TableDef &table : SchemaCatalogue::tables()) {
        SCOPED_TRACE(table.name.toStdString());
        QSqlDatabase &db = table.database == Db::Courts ? courts->db() : status->db();
        // The dialect is chosen from the connection itself, so the same test covers whichever
        // engine the run uses.
        const std::unique_ptr<SqlDialect> dialect = SqlDialect::forDatabase(db);
        const QList<SqlDialect::Column> columns = dialect->columns(db, table.name);
        const std::vector<const FieldDef *> expected = table.columns();
        ASSERT_EQ(std::size_t(columns.size()), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const SqlDialect::Column &c = columns[qsizetype(i)];
            EXPECT_EQ(c.name, expected[i]->name) << "column " << i;
            // Only AutoInc fields count as the key, and a key column must be declared INTEGER.
            EXPECT_EQ(c.primaryKey, expected[i]->kind == FieldKind::AutoInc) << c.name.toStdString();
            if (c.primaryKey) {
                EXPECT_EQ(c.declaredType, QStringLiteral("INTEGER"));
            }
        }
    }
    // A table that does not exist gives an empty column list rather than a failure.
    EXPECT_TRUE(SqlDialect::forDatabase(courts->db())->columns(courts->db(), QStringLiteral("NoSuchTable")).isEmpty());
}

TEST_F(SchemaTest, NamedIndexesExistWithTheirFields)
{
    auto courts = create(QStringLiteral("Courts.db"), Db::Courts);
    auto status = create(QStringLiteral("Status.db"), Db::Status);

    QStringList expectedCourts;
    for (const TableDef &table : SchemaCatalogue::tables()) {
        QSqlDatabase &db = table.database == Db::Courts ? courts->db() : status->db();
        for (const IndexDef &index : table.indexes) {
            // sqlIndexName gives the index's name in the database. The hand cases below build it
            // as table, dot and index name, for example CourtUsage.Member Date.
            const QString sqlName = table.sqlIndexName(index);
            SCOPED_TRACE(sqlName.toStdString());
            EXPECT_EQ(indexTable(db, sqlName), table.name);
            EXPECT_EQ(indexColumns(db, sqlName), index.fields);
            for (const QString &field : index.fields)
                EXPECT_NE(table.field(field), nullptr);
            // Only courts indexes are collected; the station database must have no named index at
            // all.
            if (table.database == Db::Courts)
                expectedCourts << sqlName;
        }
    }
    // Sorted to match the byte order of names().
    expectedCourts.sort();
    EXPECT_EQ(names(courts->db(), QStringLiteral("index")), expectedCourts);
    EXPECT_TRUE(names(status->db(), QStringLiteral("index")).isEmpty());

    // The indexes the program reads through, written out by hand.
    const struct {
        const char *table;
        const char *index;
        QStringList fields;
    } cases[] = {
        {"CLUBLIST", "Member Number", {"Mem_No"}},
        {"Deleted", "Surname First", {"Surname", "First", "Id"}},
        {"LightsAccount", "Id", {"Id"}},
        {"LightsAccount", "Date Order", {"Date"}},
        {"SubsAccount", "Date Order", {"Date"}},
        {"PayType", "Id", {"Code"}},
        {"CourtUsage", "Id", {"Id"}},
        {"CourtUsage", "Date Order", {"Date"}},
        {"CourtUsage", "Running and Waiting", {"Active", "Date"}},  // those rows alone
        {"CourtUsage", "Member Date", {"Mem_No", "Date"}},          // a member's history, in date order
        {"BOOKFILE", "StartTime Order", {"StartTime1"}},
        {"BOOKFILE", "Date Order", {"Date"}},  // the archive needs it on the date alone
        {"BOOKTIME", "DayOfWeek", {"Day Of Week", "StartTime1"}},
        {"Events", "Id", {"Id"}},
        {"Events", "Date Order", {"Date"}},
        {"Logbook", "Id", {"Id"}},
        {"Logbook", "Date Order", {"Date"}},
        {"InternetLog", "Date Order", {"Date"}},
        {"InternetType", "Id", {"Code"}},
        {"EMails", "Id", {"Id"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.table) + " " + c.index);
        const TableDef *table = SchemaCatalogue::table(QLatin1String(c.table));
        ASSERT_NE(table, nullptr);
        // The catalogue is searched by the lower-cased index name, which must still find it, for
        // example "date order" for Date Order.
        const IndexDef *index = table->index(QString::fromLatin1(c.index).toLower());
        ASSERT_NE(index, nullptr);
        EXPECT_EQ(index->fields, c.fields);
        // The database name is built here independently of sqlIndexName. Every listed table is a
        // courts table, so only the courts connection is read.
        const QString sqlName = QLatin1String(c.table) + u'.' + QLatin1String(c.index);
        EXPECT_EQ(indexColumns(courts->db(), sqlName), c.fields);
    }
}

// Written out by hand, apart from the catalogue: the names where blanks, case, a size or a
// position are easy to get wrong.
TEST_F(SchemaTest, SpotChecksOfTrickyTablesAndFields)
{
    auto courts = create(QStringLiteral("Courts.db"), Db::Courts);
    auto status = create(QStringLiteral("Status.db"), Db::Status);

    // Each case gives a table and field, the column's expected position, its SQL type as SQLite
    // names it, and the catalogue's kind and text size.
    const struct {
        const char *table;
        const char *field;
        int position;  // in the file, counted from 0
        const char *type;
        FieldKind kind;
        int size;  // text size, 0 for other kinds
    } cases[] = {
        {"Report Fields", "Field Id", 2, "INTEGER", FieldKind::Long, 0},
        {"Report Criteria", "Field Id", 2, "INTEGER", FieldKind::Short, 0},
        {"Report Fields", "Left", 3, "INTEGER", FieldKind::Long, 0},
        {"Reports", "Row Seperator", 10, "INTEGER", FieldKind::Bool, 0},
        {"Database Fields", "Default Alignment", 4, "TEXT", FieldKind::Text, 10},
        {"Shutdown", "Remote Shutdown", 1, "INTEGER", FieldKind::Bool, 0},
        {"Setup", "NOOFCOURT", 1, "INTEGER", FieldKind::Short, 0},
        {"Setup", "BACKPATH", 35, "TEXT", FieldKind::Text, 15},
        {"Setup", "Max eMails per Batch", 107, "INTEGER", FieldKind::Long, 0},
        {"Setup", "Player Information", 110, "TEXT", FieldKind::Memo, 0},
        {"Setup", "Main Loop Period", 131, "INTEGER", FieldKind::Short, 0},
        {"Setup", "Auto Share Costs", 135, "INTEGER", FieldKind::Bool, 0},
        {"CLUBLIST", "E_Mail_Adr", 14, "TEXT", FieldKind::Text, 200},
        {"CLUBLIST", "S_Code", 48, "REAL", FieldKind::Double, 0},
        {"CLUBLIST", "Access Number", 87, "INTEGER", FieldKind::Long, 0},
        {"CLUBLIST", "ApplyVisitors5", 92, "INTEGER", FieldKind::Bool, 0},
        {"Deleted", "E_Mail_Adr", 14, "TEXT", FieldKind::Text, 200},
        {"Deleted", "Access Number", 87, "INTEGER", FieldKind::Long, 0},
        {"Deleted", "ApplyVisitors5", 92, "INTEGER", FieldKind::Bool, 0},
        {"Categories", "ApplyVisitors1", 42, "INTEGER", FieldKind::Bool, 0},
        {"CourtUsage", "Name", 7, "TEXT", FieldKind::Text, 30},
        {"CourtUsage", "End Date", 11, "REAL", FieldKind::DateTime, 0},
        {"CourtUsage", "Visitor3", 14, "REAL", FieldKind::Double, 0},
        {"BOOKFILE", "PlayName_10", 32, "TEXT", FieldKind::Text, 20},
        {"BOOKTIME", "Day Of Week", 1, "INTEGER", FieldKind::Short, 0},
        {"InternetLog", "Mem_No", 3, "INTEGER", FieldKind::Long, 0},
        {"InternetLog", "Process_Id", 9, "INTEGER", FieldKind::Long, 0},
        {"DownTime", "Start Time", 1, "REAL", FieldKind::DateTime, 0},
        {"RS232", "COMM NUMBER", 5, "INTEGER", FieldKind::Short, 0},
        {"KEYPADS", "CODE_C", 16, "INTEGER", FieldKind::Short, 0},
        {"OPERATOR", "PASSWORD", 1, "TEXT", FieldKind::Text, 200},
        {"OPERATOR", "WinLocked", 5, "INTEGER", FieldKind::Bool, 0},
        {"Output Types", "Id", 0, "INTEGER", FieldKind::Short, 0},
        {"Keypad Types", "Description", 1, "TEXT", FieldKind::Text, 50},
        {"Tables", "Last Modified", 2, "REAL", FieldKind::DateTime, 0},
        {"PayType", "Code", 0, "INTEGER", FieldKind::Long, 0},
        {"EMails", "Subject", 10, "TEXT", FieldKind::Memo, 0},
        {"CLUBLIST", "Code", 8, "TEXT", FieldKind::Text, 10},
        {"Deleted", "Code", 8, "TEXT", FieldKind::Text, 10},
        {"GeneralEMails", "Send Criteria", 4, "TEXT", FieldKind::Memo, 0},
        {"Status", "Digital In 0", 4, "INTEGER", FieldKind::Short, 0},
        {"Status", "Court Lights", 10, "TEXT", FieldKind::Text, 20},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.table) + "." + c.field);
        const QString tableName = QLatin1String(c.table);
        // Only the Status table lies in the station database; every other case is read from
        // courts.
        QSqlDatabase &db = tableName == QLatin1String("Status") ? status->db() : courts->db();
        const std::vector<Column> columns = tableInfo(db, tableName);
        ASSERT_GT(columns.size(), std::size_t(c.position));
        EXPECT_EQ(columns[c.position].name, QLatin1String(c.field));
        // engineType turns the REAL cases into DOUBLE PRECISION on PostgreSQL.
        EXPECT_EQ(columns[c.position].type, engineType(QLatin1String(c.type)));

        // The table is looked up by its upper-cased name and the field by its lower-cased one.
        // These checks therefore require the catalogue to find both regardless of case, while
        // field->name must keep the spelling given in the case.
        const TableDef *table = SchemaCatalogue::table(tableName.toUpper());
        ASSERT_NE(table, nullptr);
        const FieldDef *field = table->field(QString::fromLatin1(c.field).toLower());
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->name, QLatin1String(c.field));
        EXPECT_EQ(field->kind, c.kind);
        EXPECT_EQ(field->size, c.size);
    }

    // Column counts: the member register, its removed copy (every field of it), Setup.
    EXPECT_EQ(tableInfo(courts->db(), QStringLiteral("CLUBLIST")).size(), 93u);
    EXPECT_EQ(tableInfo(courts->db(), QStringLiteral("Deleted")).size(), 93u);
    EXPECT_EQ(tableInfo(courts->db(), QStringLiteral("Setup")).size(), 141u);

    // The station table lives only in the station database; PayType has no "Id" column.
    EXPECT_TRUE(tableInfo(courts->db(), QStringLiteral("Status")).empty());
    // The lower-cased name must find the catalogue's Status table, which belongs to the station
    // database.
    EXPECT_EQ(SchemaCatalogue::table(QStringLiteral("status"))->database, Db::Status);
    EXPECT_EQ(SchemaCatalogue::table(QStringLiteral("PayType"))->field(QStringLiteral("Id")), nullptr);

    // Display-only fields: in the catalogue, not in the file. BOOKFILE's "Day of Week" is
    // calculated, BOOKTIME's "Day Of Week" is a column.
    const struct {
        const char *table;
        const char *field;
        FieldRole role;
        int size;
    } displayOnly[] = {
        {"BOOKFILE", "Day of Week", FieldRole::Calculated, 10},
        {"BOOKTIME", "DOW Description", FieldRole::Calculated, 20},
        {"TIMERS", "Day of Week", FieldRole::Calculated, 20},
        {"CourtUsage", "Status", FieldRole::Calculated, 20},
        {"InternetLog", "Name", FieldRole::Calculated, 30},
        {"EMails", "OutGoing Description", FieldRole::Calculated, 20},
        {"LightsAccount", "PayTypeDescription", FieldRole::Lookup, 100},
        {"SubsAccount", "Type Description", FieldRole::Lookup, 80},
        {"INPUTS", "Assigned Description", FieldRole::Lookup, 50},
        {"Report Fields", "Table Field Id", FieldRole::Lookup, 0},
    };
    // Each display-only field must exist in the catalogue with its role and size, while no column
    // of that name may exist in the table in the courts database.
    for (const auto &c : displayOnly) {
        SCOPED_TRACE(std::string(c.table) + "." + c.field);
        const FieldDef *field = SchemaCatalogue::table(QLatin1String(c.table))->field(QLatin1String(c.field));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->role, c.role);
        EXPECT_EQ(field->size, c.size);
        for (const Column &column : tableInfo(courts->db(), QLatin1String(c.table)))
            EXPECT_NE(column.name, QLatin1String(c.field));
    }
    // The link of LightsAccount's pay-type text: table PayType, key field Code, result field
    // Description, and this table's Type as the source.
    const FieldDef *payTypeText =
        SchemaCatalogue::table(QStringLiteral("LightsAccount"))->field(QStringLiteral("PayTypeDescription"));
    EXPECT_EQ(payTypeText->lookup.table, QStringLiteral("PayType"));
    EXPECT_EQ(payTypeText->lookup.keyField, QStringLiteral("Code"));
    EXPECT_EQ(payTypeText->lookup.resultField, QStringLiteral("Description"));
    EXPECT_EQ(payTypeText->lookup.sourceField, QStringLiteral("Type"));
    EXPECT_EQ(SchemaCatalogue::table(QStringLiteral("Report Fields"))->field(QStringLiteral("Field Type"))->kind,
              FieldKind::Long);
}

TEST_F(SchemaTest, LabelsFormatsMasksRangesAndTheComponentOrder)
{
    // An empty label, format or mask in a case means the field must have none.
    const struct {
        const char *table;
        const char *field;
        const char *label;
        const char *format;
        const char *mask;
    } cases[] = {
        {"CLUBLIST", "First", "First Name", "", ""},
        {"CLUBLIST", "Surname", "", "", ""},
        {"CLUBLIST", "BirthDate", "Birthdate", "", "!99/99/0000;1;_"},
        {"CLUBLIST", "PayMisc4", "Subs - CR Amount 4", "#0.00", ""},
        {"CLUBLIST", "InvMisc6", "Subs - DT Amount 6", "#0.00", ""},
        {"CLUBLIST", "Max_Subs", "Subs - Exclude Limit", "", ""},
        {"CLUBLIST", "Crt_Access", "Access to Courts", "", "!9:9:9:9:9:9:9:9:9:99:;1;_"},
        {"CLUBLIST", "Access_3", "Access - Period Type 3?", "", ""},
        {"CLUBLIST", "Week_5", "Bookings per week - Period Type 5", "", ""},
        {"CLUBLIST", "DaysBook1", "Days of bookings - Sun", "", ""},
        {"CLUBLIST", "DaysBook7", "Days of bookings - Sat", "", ""},
        {"CLUBLIST", "ApplyVisitors2", "Restrict Visitors - Period Type 2?", "", ""},
        {"Deleted", "BirthDate", "", "", ""},
        {"Deleted", "S_Credit", "", "#0.00", ""},
        {"Categories", "GenLevy6", "", "#0.00", ""},
        {"CourtUsage", "Minutes", "Minutes Used", "#0.0", ""},
        {"CourtUsage", "Visitor2", "Opponent No 2", "", ""},
        {"COURTS", "RATEPMIN3", "", "#0.0000", ""},
        {"COURTS", "VISITOR2", "", "#0.0000", ""},
        {"COURTS", "ICANCEL5", "", "#0.00", ""},
        {"BOOKFILE", "StartTime10", "", "t", ""},
        {"BOOKTIME", "StartTime1", "", "t", "!99:99;1;_"},
        {"BOOKTIME", "StartTime2", "", "t", "!90:00;1;_"},
        {"TIMERS", "NIGHT_OFF", "", "", "!90:00;1;_"},
        {"Setup", "Discount Date 2", "", "", "!99/99/0000;1;_"},
        {"Setup", "BACKPATH", "", "", "!90:00;1;_"},
        {"InternetLog", "Process_Id", "Charge Id", "", ""},
        {"SubsAccount", "NettAmount", "Transaction Amount", "#0.00", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.table) + "." + c.field);
        const FieldDef *field = SchemaCatalogue::table(QLatin1String(c.table))->field(QLatin1String(c.field));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->label, QLatin1String(c.label));
        EXPECT_EQ(field->format, QLatin1String(c.format));
        EXPECT_EQ(field->mask, QLatin1String(c.mask));
    }

    // Integer bounds the catalogue gives a field, including negative minimums such as -16 for
    // OUTPUTS' BIT.
    const struct {
        const char *table;
        const char *field;
        int minValue;
        int maxValue;
    } ranges[] = {
        {"Setup", "NOOFCOURT", 1, 10},      {"INPUTS", "BIT", -8, 8},    {"OUTPUTS", "BIT", -16, 16},
        {"BOOKTIME", "CourtCode10", -1, 5}, {"RS232", "Assigned", 0, 4},
    };
    for (const auto &c : ranges) {
        SCOPED_TRACE(std::string(c.table) + "." + c.field);
        const FieldRange *range = SchemaCatalogue::table(QLatin1String(c.table))->range(QLatin1String(c.field));
        ASSERT_NE(range, nullptr);
        EXPECT_EQ(range->minValue, c.minValue);
        EXPECT_EQ(range->maxValue, c.maxValue);
    }
    // A field without a range yields a null pointer, even though RS232 has a range on a field of
    // the same name.
    EXPECT_EQ(SchemaCatalogue::table(QStringLiteral("KEYPADS"))->range(QStringLiteral("Assigned")), nullptr);
    // The display width is asked with the lower-cased backpath, so it must match Setup's BACKPATH
    // regardless of case.
    EXPECT_EQ(SchemaCatalogue::table(QStringLiteral("Setup"))->displayWidth(QStringLiteral("backpath")), 5);

    // The session grid shows its fields in another order than the file keeps its columns;
    // display-only fields sit among the data fields.
    QStringList shown;
    // table.fields keeps the grid's order, with the calculated Status among the data fields. The
    // earlier tests showed that table.columns() follows the file's column order instead.
    for (const FieldDef &def : SchemaCatalogue::table(QStringLiteral("CourtUsage"))->fields)
        shown << def.name;
    EXPECT_EQ(shown,
              (QStringList{"Id", "Date", "End Date", "Mem_No", "Name", "Court", "Charge", "Minutes", "Active", "Status",
                           "Auto", "Split", "Period", "PeriodDescription", "Visitor", "Visitor2", "Visitor3"}));
    QStringList ledger;
    for (const FieldDef &def : SchemaCatalogue::table(QStringLiteral("LightsAccount"))->fields)
        ledger << def.name;
    // PayTypeDescription, a lookup field, sits right after the Type field it takes as its source.
    EXPECT_EQ(ledger, (QStringList{"Id", "Date", "Mem_No", "Name", "Amount", "Balance", "Type", "PayTypeDescription",
                                   "User", "Court", "Period", "PeriodDescription", "Reversed"}));
}

TEST_F(SchemaTest, UpgradingStepByStepGivesTheSameDatabaseAsANewOne)
{
    // fresh is built straight to the newest version. stepped stops at version 1 and is then
    // upgraded with no target, so every later step runs on an existing database.
    auto fresh = create(QStringLiteral("fresh.db"), Db::Courts);
    auto stepped = create(QStringLiteral("stepped.db"), Db::Courts, 1);
    EXPECT_EQ(SchemaManager::currentVersion(stepped->db()), 1);
    QString error;
    ASSERT_TRUE(SchemaManager::upgrade(stepped->db(), Db::Courts, &error)) << error.toStdString();
    EXPECT_EQ(SchemaManager::currentVersion(stepped->db()), SchemaManager::currentVersion(fresh->db()));

    // Both the full definition lists and each table's columns must match. A later step that put a
    // column in another place, type or key would show up here.
    EXPECT_EQ(masterRows(stepped->db()), masterRows(fresh->db()));
    for (const QString &table : names(fresh->db(), QStringLiteral("table")))
        EXPECT_EQ(tableInfo(stepped->db(), table), tableInfo(fresh->db(), table)) << table.toStdString();

    // An up-to-date database is left as it is.
    const QStringList before = masterRows(fresh->db());
    // Upgrading a database already at the newest version must change no definition and keep the
    // version.
    ASSERT_TRUE(SchemaManager::upgrade(fresh->db(), Db::Courts, &error)) << error.toStdString();
    EXPECT_EQ(masterRows(fresh->db()), before);
    EXPECT_EQ(SchemaManager::currentVersion(fresh->db()), SchemaManager::latestVersion(Db::Courts));
}

// Two stations receiving from one mailbox could store a message twice: the step that makes the
// digest unique first folds what is stored twice (the first row keeps the digest, the others keep
// their rows and say which row holds the message); from then on a second copy is refused, told
// by the engine's code.
TEST_F(SchemaTest, TheReceivedMessageDigestBecomesUniqueWithCopiesStoredTwiceFolded)
{
    // The database stops at version 11, so duplicate digests can still be stored before the step
    // to 12 runs.
    auto connection = create(QStringLiteral("Courts.db"), Db::Courts, 11);
    QSqlDatabase &db = connection->db();
    // Stores an incoming row with the given progress text and digest; an empty QVariant binds
    // NULL, as outgoing mails have.
    const auto insert = [&db](const QVariant &digest, const QString &progress) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT INTO \"EMails\" (\"Outgoing\", \"Subject\", \"Progress\", \"Message Digest\") "
                                 "VALUES (0, 's', ?, ?)"));
        q.addBindValue(progress);
        q.addBindValue(digest);
        return q.exec();
    };
    const QString a = QStringLiteral("aaaa");
    ASSERT_TRUE(insert(a, QStringLiteral("received\n")));         // Id 1
    ASSERT_TRUE(insert(QStringLiteral("bbbb"), {}));              // Id 2
    ASSERT_TRUE(insert(a, QStringLiteral("received\n")));         // Id 3: the same message again
    ASSERT_TRUE(insert(QVariant(), QStringLiteral("queued\n")));  // Id 4: outgoing mails have none
    ASSERT_TRUE(insert(QVariant(), QStringLiteral("queued\n")));  // Id 5
    ASSERT_TRUE(insert(a, {}));                                   // Id 6: and a third time

    QString error;
    // Upgrading to exactly 12 runs only the digest step, on these six rows.
    ASSERT_TRUE(SchemaManager::upgrade(db, Db::Courts, &error, 12)) << error.toStdString();
    // Each row is read as Id|digest|progress, with - for a NULL digest and an empty text for NULL
    // progress.
    const QStringList rows =
        strings(db,
                QStringLiteral(
                    "SELECT \"Id\" || '|' || COALESCE(\"Message Digest\", '-') || '|' || COALESCE(\"Progress\", '') "
                    "FROM \"EMails\" ORDER BY \"Id\""));
    // Traced: Ids 1, 3 and 6 share aaaa. Id 1, the first, keeps it, while 3 and 6 lose their
    // digest and get the note naming Id 1 appended, so 6, which had no progress, holds only the
    // note. Ids 4 and 5 keep NULL, which a unique constraint does not count as equal, and 2 is
    // untouched.
    EXPECT_EQ(rows, (QStringList{"1|aaaa|received\n", "2|bbbb|",
                                 "3|-|received\nReceived twice: the same message as email [Id: 1]\n", "4|-|queued\n",
                                 "5|-|queued\n", "6|-|Received twice: the same message as email [Id: 1]\n"}));

    const std::unique_ptr<SqlDialect> dialect = SqlDialect::forDatabase(db);
    QSqlQuery q(db);
    // bbbb is already stored by Id 2, so this insert must be refused, and the dialect must
    // recognise the engine's error code as a unique violation.
    q.prepare(QStringLiteral("INSERT INTO \"EMails\" (\"Outgoing\", \"Message Digest\") VALUES (0, ?)"));
    q.addBindValue(QStringLiteral("bbbb"));
    EXPECT_FALSE(q.exec());
    EXPECT_TRUE(dialect->uniqueViolation(q.lastError())) << q.lastError().nativeErrorCode().toStdString();
    // Another refusal is no unique violation.
    ASSERT_TRUE(exec(db, QStringLiteral("CREATE TABLE \"Probe\" (\"Name\" TEXT NOT NULL)")));
    // A NOT NULL violation on a scratch table is a refusal of another kind, which uniqueViolation
    // must not report.
    EXPECT_FALSE(q.exec(QStringLiteral("INSERT INTO \"Probe\" (\"Name\") VALUES (NULL)")));
    EXPECT_FALSE(dialect->uniqueViolation(q.lastError())) << q.lastError().nativeErrorCode().toStdString();
}

TEST_F(SchemaTest, AFailingFirstStepLeavesNothingBehind)
{
    // A table of the step already exists (with other columns): the step stops part-way through.
    Connection connection(path(QStringLiteral("Courts.db")), Db::Courts);
    ASSERT_TRUE(exec(connection.db(), QStringLiteral("CREATE TABLE \"GeneralEMails\" (\"Other\" TEXT)")));

    QString error;
    // The failing step is the first one; the error must name its script and the clashing table.
    EXPECT_FALSE(SchemaManager::upgrade(connection.db(), Db::Courts, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("courts/001-initial.sql"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("GeneralEMails"))) << error.toStdString();
    // Version 0, only the pre-existing table with its single column, and no indexes: everything
    // the first step did before failing must be undone.
    EXPECT_EQ(SchemaManager::currentVersion(connection.db()), 0);
    EXPECT_EQ(names(connection.db(), QStringLiteral("table")), QStringList{QStringLiteral("GeneralEMails")});
    EXPECT_TRUE(names(connection.db(), QStringLiteral("index")).isEmpty());
    EXPECT_EQ(tableInfo(connection.db(), QStringLiteral("GeneralEMails")).size(), 1u);
}

TEST_F(SchemaTest, AFailingLaterStepKeepsThePreviousVersion)
{
    auto connection = create(QStringLiteral("Courts.db"), Db::Courts, 1);
    // A row stored at version 1 lets the test see whether the broken step's UPDATE is undone.
    ASSERT_TRUE(exec(connection->db(), QStringLiteral("INSERT INTO \"OPERATOR\" (\"NAME\") VALUES ('ANNA')")));
    const QStringList before = masterRows(connection->db());

    // The script makes a table and changes the row before its last statement fails on a missing
    // table. A step that kept its earlier statements would leave Extra or BERT behind.
    const QString broken = QStringLiteral("-- adds a table and a row, then fails\n"
                                          "CREATE TABLE \"Extra\" (\"Id\" INTEGER);\n"
                                          "UPDATE \"OPERATOR\" SET \"NAME\" = 'BERT';\n"
                                          "INSERT INTO \"NoSuchTable\" VALUES (1);\n");
    QString error;
    // The script is applied as the step to version 2 under the given name, which must appear in
    // the error.
    EXPECT_FALSE(SchemaStep::apply(connection->db(), QStringLiteral("courts/002-test.sql"), broken, 2, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("courts/002-test.sql"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("NoSuchTable"))) << error.toStdString();

    // The stored version, every definition and the row's ANNA must all be as before the step.
    EXPECT_EQ(SchemaManager::currentVersion(connection->db()), 1);
    EXPECT_EQ(masterRows(connection->db()), before);
    QSqlQuery q(connection->db());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT \"NAME\" FROM \"OPERATOR\"")) && q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("ANNA"));
    // Ends the SELECT's result set so the query holds nothing open on the connection while the
    // upgrade below runs.
    q.finish();

    // The database is still usable and the real step goes in afterwards.
    ASSERT_TRUE(SchemaManager::upgrade(connection->db(), Db::Courts, &error)) << error.toStdString();
    EXPECT_EQ(SchemaManager::currentVersion(connection->db()), SchemaManager::latestVersion(Db::Courts));
}

TEST_F(SchemaTest, RefusesVersionsItDoesNotKnow)
{
    {
        // A database made by a newer program is not touched.
        Connection connection(path(QStringLiteral("newer.db")), Db::Courts);
        // One beyond the newest step, a version this program cannot know.
        const int newer = SchemaManager::latestVersion(Db::Courts) + 1;
        storeVersion(connection.db(), newer);
        QString error;
        EXPECT_FALSE(SchemaManager::upgrade(connection.db(), Db::Courts, &error));
        EXPECT_TRUE(error.contains(QStringLiteral("newer"))) << error.toStdString();
        EXPECT_EQ(SchemaManager::currentVersion(connection.db()), newer);
        // Nothing may be made. names() skips PostgreSQL's SchemaVersion, so the table storeVersion
        // wrote does not count.
        EXPECT_TRUE(names(connection.db(), QStringLiteral("table")).isEmpty());
    }
    {
        // A target beyond the newest step.
        Connection connection(path(QStringLiteral("target.db")), Db::Status);
        QString error;
        // Asking for 2 on the station database must fail before any step runs, so the version
        // stays 0 and no table appears.
        EXPECT_FALSE(SchemaManager::upgrade(connection.db(), Db::Status, &error, 2));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(SchemaManager::currentVersion(connection.db()), 0);
        EXPECT_TRUE(names(connection.db(), QStringLiteral("table")).isEmpty());
    }
    {
        // A closed connection has no version and cannot be upgraded.
        QSqlDatabase closed;
        QString error;
        // A default QSqlDatabase is invalid and never opened. currentVersion reports -1 for it,
        // and upgrade fails with an error text.
        EXPECT_EQ(SchemaManager::currentVersion(closed), -1);
        EXPECT_FALSE(SchemaManager::upgrade(closed, Db::Courts, &error));
        EXPECT_FALSE(error.isEmpty());
    }
}

// Tests SchemaStep::statements alone, without a database, so it needs no fixture.
TEST(SchemaStepTest, SplitsScriptsIntoStatements)
{
    // Each case gives a label for the failure message, a script, and the statements it must split
    // into.
    const struct {
        const char *name;
        const char *script;
        QStringList statements;
    } cases[] = {
        {"plain", "CREATE TABLE a (x);\nCREATE TABLE b (y);\n", {"CREATE TABLE a (x)", "CREATE TABLE b (y)"}},
        {"comments dropped", "-- heading; with a semicolon\nSELECT 1; -- trailing\n-- last\n", {"SELECT 1"}},
        {"semicolon in text", "INSERT INTO t VALUES ('a;b');\n", {"INSERT INTO t VALUES ('a;b')"}},
        {"dashes in text", "INSERT INTO t VALUES ('--x');", {"INSERT INTO t VALUES ('--x')"}},
        {"doubled quote in text", "INSERT INTO t VALUES ('it''s; ok');", {"INSERT INTO t VALUES ('it''s; ok')"}},
        {"semicolon in a name", "CREATE TABLE \"a;b\" (\"c--d\" TEXT);", {"CREATE TABLE \"a;b\" (\"c--d\" TEXT)"}},
        {"statement over lines", "CREATE TABLE a (\n  x, -- first\n  y\n);", {"CREATE TABLE a (\n  x, \n  y\n)"}},
        {"block comment", "/* a; b */ SELECT 2;", {"SELECT 2"}},
        {"no final semicolon", "SELECT 1;\nSELECT 2", {"SELECT 1", "SELECT 2"}},
        {"only comments", "-- nothing here\n\n", {}},
        {"empty statements", ";;\n;", {}},
    };
    // The cases fix the rules. A semicolon ends a statement only outside quotes and comments, and
    // both comment styles are removed. Blanks and line breaks around a comment removed inside a
    // statement stay, but each statement's outer whitespace is trimmed. A last statement needs no
    // semicolon, and empty or comment-only statements give nothing.
    for (const auto &c : cases)
        EXPECT_EQ(SchemaStep::statements(QString::fromUtf8(c.script)), c.statements) << c.name;
}

}  // namespace
