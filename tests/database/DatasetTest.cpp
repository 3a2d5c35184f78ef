/*
 * Runs Dataset, a cursor over one table of a QSqlDatabase connection, against real tables on
 * whichever engine the run uses, and checks DatasetModel, DisplayFormat and the schema catalogue
 * along the way. A fixture opens two connections on the same courts file. "other" builds and seeds
 * the tables, stands in for another station's writes and reads back what is really stored.
 * "station" carries the datasets under test. Datasets made by members() live in the fixture's
 * vector and are destroyed in TearDown before either connection, and every write through "other"
 * becomes visible to a dataset only when it reads again: requery, refresh, edit or post.
 */
#include "database/DatabaseLocation.h"
#include "database/Dataset.h"
#include "database/DatasetModel.h"
#include "database/DisplayFormat.h"
#include "database/SqlDialect.h"
#include "support/StatementTrace.h"
#include "support/TestClub.h"

#include <QDate>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Names sort without regard to case on both engines. SQLite's NOCASE folds only the letters A to Z,
// so "Ärni" sorts after "Zulu" there; PostgreSQL's caseless collation sorts it with the A's.

// One connection to the test file: a station of its own.
using Connection = RawConnection;

// Five seeded members have Ids 1 to 5 and Mem_No 1001 to 1005 in the same order. Many checks lean
// on that pairing: a query on "Id" = 2 reads the row a dataset shows as Mem_No 1002.
class DatasetTest : public ::testing::Test {
protected:
    // Every test starts from the same state: five MEMBERS rows, three PERIODS rows, an empty
    // Logbook and an empty "Tables". Tests that delete or change rows change it only for
    // themselves.
    void SetUp() override
    {
        // A fatal assertion in SetUp ends the test before its body runs, so no test runs against a
        // folder that was not made.
        ASSERT_TRUE(m_folder.made());
        const QString file = m_folder.courtsFile();
        // Both connections name the same file, so each can see the other's committed rows. The
        // dataset under test reads only through "station".
        station = std::make_unique<Connection>(file);
        other = std::make_unique<Connection>(file);
        // The dialect's preamble runs before any CREATE, so the tables below are made on a
        // connection already set up as the schema steps would set it up.
        for (const QString &sql : SqlDialect::forDatabase(other->db())->schemaPreamble())
            other->exec(sql);
        // Mem_No and S_Code are REAL columns that hold whole numbers, so reading them as int or as
        // text must not leave a fractional part. "Day Of Week" has spaces, so every statement must
        // quote column names. DelDate holds a DateTime as a count of days.
        other->exec(
            ddl("CREATE TABLE \"MEMBERS\" (\"Id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"Surname\" TEXT, \"First\" TEXT, "
                "\"Mem_No\" REAL, \"S_Code\" REAL, \"Blocked\" INTEGER, \"Type\" TEXT, \"Period\" INTEGER, "
                "\"Amount\" REAL, \"DelDate\" REAL, \"Day Of Week\" INTEGER)"));
        // The lookup table for PeriodDescription. Its rows are matched on "Id" and show
        // "DESCRIPT".
        other->exec(ddl("CREATE TABLE \"PERIODS\" (\"Id\" INTEGER PRIMARY KEY, \"DESCRIPT\" TEXT)"));
        // "Text" is NOT NULL, and PostErrorsGoToTheHandler relies on this: a Logbook row posted
        // without a text is refused by the engine itself.
        other->exec(ddl(
            "CREATE TABLE \"Logbook\" (\"Id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"Date\" REAL, \"Text\" TEXT NOT NULL)"));
        // A table whose "Id" is a plain column (rows are told apart by the engine's row id).
        other->exec(ddl("CREATE TABLE \"Tables\" (\"Id\" INTEGER, \"Description\" TEXT)"));
        // Only periods 1 to 3 exist. A member with period 9 has no PERIODS row, so its lookup
        // field reads as null.
        for (const auto &[id, text] : {std::pair{1, "Peak"}, {2, "Off Peak"}, {3, "Weekend"}})
            other->exec(QStringLiteral("INSERT INTO \"PERIODS\" VALUES (?, ?)"), {id, QString::fromUtf8(text)});
        // Id, Surname, First, Mem_No, S_Code, Blocked, Type, Period, Amount
        addMember(QStringLiteral("Smith"), QStringLiteral("John"), 1001, 4321, false, 1, 10.5);
        // A blocked member with a negative amount. FieldsByNameAndTypedValues reads its fields
        // through every typed accessor.
        addMember(QStringLiteral("Brown"), QStringLiteral("Anna"), 1002, 1234, true, 2, -3.25);
        // The lowercase "de" checks caseless ordering and partial-key locate, and period 9 gives a
        // lookup with no match.
        addMember(QStringLiteral("de Villiers"), QStringLiteral("Piet"), 1003, 5555, false, 9, 0);
        // A surname starting with a letter outside A to Z. Its place in text orders differs
        // between the engines, so expectations that involve it branch on testOnPostgres().
        addMember(QStringLiteral("Ärni"), QStringLiteral("Ola"), 1004, 7777, false, 3, 100);
        // A lowercase duplicate of an earlier surname. It shows that comparisons ignore case and
        // that sorting falls back to the first name: Jane sorts before John.
        addMember(QStringLiteral("smith"), QStringLiteral("Jane"), 1005, 8888, true, 1, 2);
    }

    // The datasets go first, so none of them outlives the connection it reads through. The
    // connections are then closed in turn.
    void TearDown() override
    {
        datasets.clear();
        station.reset();
        other.reset();
    }

    // Every member gets Type 'A' and "Day Of Week" 3, and DelDate stays null. The autoincrement Id
    // goes up by one per call, so the sixth member added gets Id 6.
    void addMember(const QString &surname, const QString &first, double memNo, double pin, bool blocked, int period,
                   double amount)
    {
        // Values are bound as parameters, so surnames with quotes or non-ASCII letters go in as
        // they are. The bool becomes 1 or 0 to match the INTEGER column.
        other->exec(
            QStringLiteral(
                "INSERT INTO \"MEMBERS\" (\"Surname\", \"First\", \"Mem_No\", \"S_Code\", \"Blocked\", \"Type\", \"Period\", "
                "\"Amount\", \"Day Of Week\") VALUES (?, ?, ?, ?, ?, 'A', ?, ?, 3)"),
            {surname, first, memNo, pin, blocked ? 1 : 0, period, amount});
    }

    // These definitions sit over the columns. They give text sizes (Surname 30, Type 2), display
    // labels, Amount's "#0.00" format and DelDate's edit mask. They also add two fields with no
    // column of their own: FullName, which onCalcFields fills in, and PeriodDescription, a lookup
    // from Period into PERIODS.Id that shows DESCRIPT.
    static QList<FieldDef> memberFields()
    {
        return {
            FieldDef::data(QStringLiteral("Id"), FieldKind::AutoInc),
            FieldDef::data(QStringLiteral("Surname"), FieldKind::Text, 30),
            FieldDef::data(QStringLiteral("First"), FieldKind::Text, 30).withLabel(QStringLiteral("First Name")),
            FieldDef::data(QStringLiteral("Mem_No"), FieldKind::Double).withLabel(QStringLiteral("Mem No")),
            FieldDef::data(QStringLiteral("S_Code"), FieldKind::Double).withLabel(QStringLiteral("PIN Code")),
            FieldDef::data(QStringLiteral("Blocked"), FieldKind::Bool).withLabel(QStringLiteral("Blocked?")),
            FieldDef::data(QStringLiteral("Type"), FieldKind::Text, 2).withLabel(QStringLiteral("Category")),
            FieldDef::data(QStringLiteral("Period"), FieldKind::Long),
            FieldDef::data(QStringLiteral("Amount"), FieldKind::Double).withFormat(QStringLiteral("#0.00")),
            FieldDef::data(QStringLiteral("DelDate"), FieldKind::DateTime).withMask(QStringLiteral("!99/99/0000;1;_")),
            FieldDef::data(QStringLiteral("Day Of Week"), FieldKind::Short),
            FieldDef::calculated(QStringLiteral("FullName"), FieldKind::Text, 62),
            FieldDef::lookupOf(QStringLiteral("PeriodDescription"), QStringLiteral("Period"), QStringLiteral("PERIODS"),
                               QStringLiteral("Id"), QStringLiteral("DESCRIPT")),
        };
    }

    // The member table on a connection, with its fields and indexes; opened unless told not to.
    Dataset &members(const Connection &on, bool open = true)
    {
        // A new Dataset for MEMBERS on the given connection. Which connection it is decides whose
        // statements run; ALentCursorReadsOnlyThroughTheConnectionItIsLentTo traces exactly this.
        auto ds = std::make_unique<Dataset>(on.db(), QStringLiteral("MEMBERS"));
        ds->setFieldDefs(memberFields());
        // Two named orders. "Member Number" sorts by Mem_No, and "Surname First" sorts by surname,
        // then first name. Orders are picked by these names, and FilterAndOrderSelectTheRows shows
        // the name matches without regard to case.
        ds->setIndexDefs(
            QList<IndexDef>{{QStringLiteral("Member Number"), {QStringLiteral("Mem_No")}},
                            {QStringLiteral("Surname First"), {QStringLiteral("Surname"), QStringLiteral("First")}}});
        // FullName is First, a space, then Surname: 1001 gives "John Smith".
        // CalculatedAndLookupFields shows this runs again as fields change during an edit, not
        // only when a row is read.
        ds->onCalcFields = [](Dataset &d) {
            d.fieldByName(QStringLiteral("FullName"))
                .setValue(d.fieldByName(QStringLiteral("First")).asString() + u' '
                          + d.fieldByName(QStringLiteral("Surname")).asString());
        };
        // Callers that pass false can set options such as visitsEveryRow or staticCopy, which must
        // be set before the dataset opens.
        if (open)
            ds->open();
        // The fixture owns the dataset from here on. The reference returned stays valid even when
        // the vector grows, because unique_ptr keeps the Dataset at the same address.
        datasets.push_back(std::move(ds));
        return *datasets.back();
    }

    // Walks from first() while eof() is false. next() from the last row sets eof without giving a
    // new row, so every row is collected once, and the cursor is left at the end. Example: five
    // rows give 1001 to 1005, and the loop stops after the fifth next().
    static QList<int> memNos(Dataset &ds)
    {
        QList<int> out;
        for (ds.first(); !ds.eof(); ds.next())
            out << ds.fieldByName(QStringLiteral("Mem_No")).asInt();
        return out;
    }

    // Counts through "other", so the result is what is stored, not what any dataset holds. The
    // where text is spliced in as raw SQL, so it must come only from fixed test strings.
    int memberCount(const QString &where = QStringLiteral("1 = 1")) const
    {
        // COUNT(*) comes back as a variant, and toInt() turns it into the row count the tests
        // compare.
        return other->value(QStringLiteral("SELECT COUNT(*) FROM \"MEMBERS\" WHERE ") + where).toInt();
    }

    // A table as the schema steps write it, in the engine's form.
    QString ddl(const char *sql) const
    {
        // The same CREATE text is turned into each engine's form, so one literal serves SQLite and
        // PostgreSQL alike.
        return SqlDialect::forDatabase(other->db())->schemaStatement(QString::fromUtf8(sql));
    }

    // Removed with the fixture, after the connections are reset in TearDown.
    TestDatabaseFolder m_folder;
    std::unique_ptr<Connection> station;
    std::unique_ptr<Connection> other;
    // Keeps every dataset made by members() alive for the rest of the test. TearDown empties it
    // first.
    std::vector<std::unique_ptr<Dataset>> datasets;
};

// --- reading ---------------------------------------------------------------------------------

struct SelectCase {
    const char *filter;
    const char *indexName;
    const char *indexFields;
    QList<int> expected;
};

// Each case runs twice: once on an ordinary cursor and once on one that visits every row. Both
// must give the same rows in the same order.
TEST_F(DatasetTest, FilterAndOrderSelectTheRows)
{
    // The cases trace as follows. "[Mem_No] >= '1004'" compares a quoted text with a numeric
    // column and still gives 1004 and 1005, so the text is taken as a number. "[DelDate] = Null"
    // matches the null column, and with Id above 4 only 1005 is left. "Period;Mem_No" gives period
    // 1 (1001, 1005), then 2 (1002), 3 (1004) and 9 (1003).
    const SelectCase cases[] = {
        {"", "", "", {1001, 1002, 1003, 1004, 1005}},
        {"[Id] <= 2", "", "", {1001, 1002}},
        {"[Mem_No] = 1003 and [Blocked] = 0", "", "", {1003}},
        {"[surname] = 'SMITH'", "", "", {1001, 1005}},  // text compares without regard to case
        {"[Blocked] = True or [Period] = 9", "", "", {1002, 1003, 1005}},
        {"([Period] = 1 or [Period] = 2) and [Amount] > 0", "", "", {1001, 1005}},
        {"[Day Of Week] = 3 and [Mem_No] >= '1004'", "", "", {1004, 1005}},
        {"[DelDate] = Null and [Id] > 4", "", "", {1005}},
        {"", "Member Number", "", {1001, 1002, 1003, 1004, 1005}},
        // Texts sort without regard to case; ties fall back to the key.
        {"[Id] <> 4", "", "Surname;First", {1002, 1003, 1005, 1001}},
        {"[Id] <> 4", "surname first", "", {1002, 1003, 1005, 1001}},
        {"", "", "Period;Mem_No", {1001, 1005, 1002, 1004, 1003}},
    };
    // A cursor that visits every row (a report's) reads the keys first: the same rows in the same
    // order.
    for (const bool visitsEveryRow : {false, true}) {
        // The dataset is opened only after setVisitsEveryRow, because that option has to be known
        // when the cursor first reads.
        Dataset &ds = members(*station, false);
        ds.setVisitsEveryRow(visitsEveryRow);
        ds.open();
        for (const SelectCase &c : cases) {
            // Labels any failure with its case and the cursor kind, because all the cases share
            // one dataset.
            SCOPED_TRACE(std::string(c.filter) + " / " + c.indexName + " / " + c.indexFields
                         + (visitsEveryRow ? " / every row" : ""));
            // The order fields are cleared before the index name is set, so an order left from the
            // previous case cannot stay active when a case names only an index.
            ds.setIndexFieldNames(QString());
            ds.setIndexName(QString::fromUtf8(c.indexName));
            ds.setIndexFieldNames(QString::fromUtf8(c.indexFields));
            // A new filter text takes effect only through setFiltered(true), which follows it.
            ds.setFilterText(QString::fromUtf8(c.filter));
            ds.setFiltered(true);
            EXPECT_EQ(memNos(ds), c.expected);
            // recordCount must agree with the filtered walk, not with the table's five rows.
            EXPECT_EQ(ds.recordCount(), c.expected.size());
            // Filtering is switched off after each case, so the next case starts from the whole
            // table.
            ds.setFiltered(false);
        }
    }
}

// A report's cursor never reads its first row on its own: an engine may find that row only by
// sorting every selected row with all its columns (SQLite does when the filter's index does not
// give the order), where the keys alone come from the index.
TEST_F(DatasetTest, ACursorThatVisitsEveryRowOpensOnTheKeysOfItsSelection)
{
    // Left unopened so the option below is in place before the first read.
    Dataset &ds = members(*station, false);
    ds.setVisitsEveryRow(true);
    // This filter leaves four rows, 1002 to 1005, so the first row is 1002.
    ds.setFilterText(QStringLiteral("[Mem_No] >= 1002"));
    ds.setFiltered(true);
    // On PostgreSQL attached() is false and only the results are checked.
    StatementTrace trace(station->db());  // SQLite's statements; PostgreSQL's are not traced
    const bool traced = trace.attached();
    // Opening must stand on the first selected row without running a row query with LIMIT on
    // MEMBERS.
    ds.open();
    EXPECT_EQ(ds.fieldByName(QStringLiteral("Mem_No")).asInt(), 1002);
    EXPECT_EQ(ds.recordCount(), 4);
    trace.stop();
    if (traced) {
        // No statement reads MEMBERS with LIMIT, so the first row was not fetched on its own with
        // a sort over every column.
        EXPECT_TRUE(
            trace.statements().filter(QStringLiteral("FROM \"MEMBERS\"")).filter(QStringLiteral("LIMIT")).isEmpty())
            << trace.statements().join(u'\n').toStdString();
        // The keys of the selection are read exactly once, by a single SELECT "Id".
        EXPECT_EQ(trace.statements().filter(QStringLiteral("SELECT \"Id\" FROM")).size(), 1)
            << trace.statements().join(u'\n').toStdString();
    }
    // All rows are removed behind the dataset's back, so the requery must return an empty
    // selection, not the four keys it held.
    other->exec(QStringLiteral("DELETE FROM \"MEMBERS\""));
    ds.requery();
    // After a requery that finds nothing, the cursor is at eof and recordCount is 0.
    EXPECT_TRUE(ds.eof());
    EXPECT_EQ(ds.recordCount(), 0);
}

// The four texts are refused for different reasons: a second statement after a semicolon, a
// condition that names no field, a field the table lacks, and a text that is not a number for a
// numeric field. Each throws FilterError while the previous filter and all five rows stay as they
// were.
TEST_F(DatasetTest, RefusedFilterKeepsThePreviousOneAndTouchesNothing)
{
    Dataset &ds = members(*station);
    ds.setFilterText(QStringLiteral("[Id] <= 2"));
    ds.setFiltered(true);
    // The throw comes from setFilterText itself, so a refused text never reaches setFiltered and
    // never runs.
    for (const char *text : {"[Id] = 1; DROP TABLE MEMBERS", "[Id] = 1 or 1 = 1", "[Nope] = 1", "[Mem_No] = 'x'"})
        EXPECT_THROW(ds.setFilterText(QString::fromUtf8(text)), FilterError) << text;
    // The refused texts left the filter text as it was before them.
    EXPECT_EQ(ds.filterText(), QStringLiteral("[Id] <= 2"));
    // The old filter still selects 1001 and 1002 after the refusals.
    EXPECT_EQ(memNos(ds), (QList<int>{1001, 1002}));
    EXPECT_EQ(memberCount(), 5);

    // Conditions built in code have their field names checked too.
    EXPECT_THROW(ds.setFilter(FilterExpr::eq(QStringLiteral("Id; DROP TABLE MEMBERS"), 1)), FilterError);
    // FullName is a calculated field with no column, so a filter on it is refused like an unknown
    // name.
    EXPECT_THROW(ds.setFilter(FilterExpr::eq(QStringLiteral("FullName"), QStringLiteral("x"))), FilterError);
    // A value is a value, whatever it holds.
    ds.setFilter(FilterExpr::eq(QStringLiteral("Surname"), QStringLiteral("x' OR '1'='1")));
    // The quoted text is bound as a plain surname value, so it matches no row and changes no
    // condition.
    EXPECT_TRUE(ds.isEmpty());
    // The field name matches without regard to case, the text "1004" is converted to a number like
    // an int, and || joins the two conditions into one OR.
    ds.setFilter(FilterExpr::eq(QStringLiteral("mem_no"), 1002)
                 || FilterExpr::eq(QStringLiteral("Mem_No"), QStringLiteral("1004")));
    EXPECT_EQ(memNos(ds), (QList<int>{1002, 1004}));
    // The table still holds all five rows after every filter, accepted or refused.
    EXPECT_EQ(memberCount(), 5);
}

TEST_F(DatasetTest, NavigationCountsAndEnds)
{
    // Opening stands on the first row, where bof() is already true.
    Dataset &ds = members(*station);
    // Open stands on the first row.
    EXPECT_TRUE(ds.bof());
    EXPECT_FALSE(ds.eof());
    // The field name is found without regard to case.
    EXPECT_EQ(ds.fieldByName(QStringLiteral("mem_no")).asInt(), 1001);
    EXPECT_EQ(ds.recordCount(), 5);

    // last() sets eof() even though the cursor stands on a row and its fields can be read.
    // Navigation loops must test eof() before they read.
    ds.last();
    EXPECT_TRUE(ds.eof());
    EXPECT_EQ(ds.fieldByName(QStringLiteral("Mem_No")).asInt(), 1005);
    // Record numbers start at 1, so the last of five rows is 5.
    EXPECT_EQ(ds.recNo(), 5);
    QList<int> backwards;
    // The mirror of memNos: prior() from the first row sets bof(), so the backward walk also
    // visits each row once.
    for (ds.last(); !ds.bof(); ds.prior())
        backwards << ds.fieldByName(QStringLiteral("Mem_No")).asInt();
    EXPECT_EQ(backwards, (QList<int>{1005, 1004, 1003, 1002, 1001}));

    ds.first();
    // moveBy returns the number of rows actually moved. From row 1, a move of 3 reaches row 4.
    // From row 4, a move of 10 can go only 1 row and ends at eof. From row 5, a move of -10 goes
    // back 4 and ends at bof on row 1.
    EXPECT_EQ(ds.moveBy(3), 3);
    EXPECT_EQ(ds.recNo(), 4);
    EXPECT_EQ(ds.moveBy(10), 1);
    EXPECT_TRUE(ds.eof());
    EXPECT_EQ(ds.recNo(), 5);
    EXPECT_EQ(ds.moveBy(-10), -4);
    EXPECT_TRUE(ds.bof());
    EXPECT_EQ(ds.recNo(), 1);
    // setRecNo answers whether the row exists. Row 3 is 1003, and 6 is past the five rows, so it
    // fails.
    EXPECT_TRUE(ds.setRecNo(3));
    EXPECT_EQ(ds.fieldByName(QStringLiteral("Mem_No")).asInt(), 1003);
    EXPECT_FALSE(ds.setRecNo(6));

    // No member has an Id above 100, so the filtered selection is empty.
    ds.setFilterText(QStringLiteral("[Id] > 100"));
    ds.setFiltered(true);
    // On an empty selection bof and eof are both true, moves go nowhere, and fields read as null
    // or an empty string instead of failing.
    EXPECT_TRUE(ds.isEmpty());
    EXPECT_TRUE(ds.eof());
    EXPECT_TRUE(ds.bof());
    EXPECT_EQ(ds.recordCount(), 0);
    EXPECT_EQ(ds.moveBy(1), 0);
    EXPECT_TRUE(ds.fieldByName(QStringLiteral("Surname")).isNull());
    EXPECT_EQ(ds.fieldByName(QStringLiteral("Surname")).asString(), QString());
    // With no row to stand on, deleteRecord throws a DatabaseError.
    EXPECT_THROW(ds.deleteRecord(), DatabaseError);
}

TEST_F(DatasetTest, FieldsByNameAndTypedValues)
{
    Dataset &ds = members(*station);
    // Moves to 1002, whose S_Code, Amount and Blocked give the values checked below.
    ds.locate(QStringLiteral("Mem_No"), 1002);
    // Both spellings return the same Field object, so a handler set through one name is the
    // handler seen through the other.
    EXPECT_EQ(&ds.fieldByName(QStringLiteral("s_code")), &ds.fieldByName(QStringLiteral("S_CODE")));
    EXPECT_EQ(ds.fieldByName(QStringLiteral("s_code")).asInt(), 1234);
    // The REAL column reads as text without a fractional part: 1234, not 1234.0.
    EXPECT_EQ(ds.fieldByName(QStringLiteral("s_code")).asString(), QStringLiteral("1234"));
    EXPECT_DOUBLE_EQ(ds.fieldByName(QStringLiteral("Amount")).asDouble(), -3.25);
    // displayText applies the "#0.00" format, and asString does not. -3.25 shows as "-3.25".
    EXPECT_EQ(ds.fieldByName(QStringLiteral("Amount")).displayText(), QStringLiteral("-3.25"));
    EXPECT_TRUE(ds.fieldByName(QStringLiteral("Blocked")).asBool());
    // A bool reads as "True" as text.
    EXPECT_EQ(ds.fieldByName(QStringLiteral("Blocked")).asString(), QStringLiteral("True"));
    EXPECT_EQ(ds.fieldByName(QStringLiteral("First")).displayLabel(), QStringLiteral("First Name"));
    // Without a label of its own, a field shows its name.
    EXPECT_EQ(ds.fieldByName(QStringLiteral("Surname")).displayLabel(), QStringLiteral("Surname"));
    EXPECT_EQ(ds.fieldByName(QStringLiteral("DelDate")).editMask(), QStringLiteral("!99/99/0000;1;_"));
    EXPECT_EQ(ds.fieldByName(QStringLiteral("Surname")).size(), 30);
    // findField gives nullptr for an unknown name, and fieldByName throws instead, with the
    // message checked below.
    EXPECT_EQ(ds.findField(QStringLiteral("nope")), nullptr);
    try {
        ds.fieldByName(QStringLiteral("Nope"));
        FAIL() << "no error";
    } catch (const DatabaseError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Field 'Nope' not found"));
    }

    // A date and time to write into DelDate, then to read back both as a number of days and as
    // text.
    const DateTime when = DateTime::fromDateAndTime(QDate(2024, 3, 5), QTime(14, 30));
    ds.edit();
    ds.fieldByName(QStringLiteral("DelDate")).setAsDateTime(when);
    // The text is checked as a number and stored in the REAL column as a real, as the typeof check
    // below shows on SQLite.
    ds.fieldByName(QStringLiteral("Mem_No")).setAsString(QStringLiteral("2002"));  // typed as text, stored as a number
    ds.post();
    // A DateTime is stored as its days() value, a real number of days.
    EXPECT_DOUBLE_EQ(other->value(QStringLiteral("SELECT \"DelDate\" FROM \"MEMBERS\" WHERE \"Id\" = 2")).toDouble(),
                     when.days());
    if (testOnPostgres())
        EXPECT_EQ(other->value(QStringLiteral("SELECT \"Mem_No\" FROM \"MEMBERS\" WHERE \"Id\" = 2")).toDouble(),
                  2002.0);
    else
        EXPECT_EQ(
            other->value(QStringLiteral("SELECT typeof(\"Mem_No\") FROM \"MEMBERS\" WHERE \"Id\" = 2")).toString(),
            QStringLiteral("real"));
    EXPECT_EQ(ds.fieldByName(QStringLiteral("DelDate")).asDateTime(), when);
    // As text, a DateTime is day/month/year with seconds: "05/03/2024 14:30:00".
    EXPECT_EQ(ds.fieldByName(QStringLiteral("DelDate")).asString(), QStringLiteral("05/03/2024 14:30:00"));

    ds.edit();
    // Each of these throws: "12a" is not a number, an autoincrement key cannot be set, and a
    // calculated field takes no assignment.
    EXPECT_THROW(ds.fieldByName(QStringLiteral("Mem_No")).setAsString(QStringLiteral("12a")), DatabaseError);
    EXPECT_THROW(ds.fieldByName(QStringLiteral("Id")).setAsInt(99), DatabaseError);
    EXPECT_THROW(ds.fieldByName(QStringLiteral("FullName")).setAsString(QStringLiteral("x")), DatabaseError);
    // cancel() returns the dataset to Browse, so the assignment that follows is made outside Edit
    // and Insert.
    ds.cancel();
    // Outside Edit and Insert nothing can be assigned.
    EXPECT_THROW(ds.fieldByName(QStringLiteral("Surname")).setAsString(QStringLiteral("x")), DatabaseError);
}

// A locate on one or more fields with values in the same order, and the Mem_No it should land on,
// or 0 where it should fail.
struct LocateCase {
    QStringList fields;
    QVariantList values;
    Dataset::LocateMode mode;
    // 0 also means the cursor must still be on 1001.
    int expectedMemNo;  // 0: not found
};

// The same dataset serves every case. Each case starts on 1001, so a failed locate can be seen to
// leave the cursor there.
TEST_F(DatasetTest, LocateIgnoresCaseOfNamesAndTexts)
{
    // A null QVariant as a search value matches a null column: 1002's DelDate is null.
    const QVariant null;
    // Partial-key "de v" finds "de Villiers", but the same letters in Exact mode find nothing,
    // because Exact compares the whole text, without regard to case. Two fields, "smith" with
    // "JANE", pick 1005 over 1001. The quoted text is one value and matches no surname.
    const LocateCase cases[] = {
        {{QStringLiteral("Mem_No")}, {1003}, Dataset::LocateMode::Exact, 1003},
        {{QStringLiteral("MEM_NO")}, {QStringLiteral("1004")}, Dataset::LocateMode::Exact, 1004},
        {{QStringLiteral("s_code")}, {1234.0}, Dataset::LocateMode::Exact, 1002},
        {{QStringLiteral("Surname")}, {QStringLiteral("BROWN")}, Dataset::LocateMode::Exact, 1002},
        {{QStringLiteral("surname")}, {QStringLiteral("SMITH")}, Dataset::LocateMode::Exact, 1001},
        {{QStringLiteral("Surname"), QStringLiteral("first")},
         {QStringLiteral("smith"), QStringLiteral("JANE")},
         Dataset::LocateMode::Exact,
         1005},
        {{QStringLiteral("Surname")}, {QStringLiteral("de v")}, Dataset::LocateMode::PartialKey, 1003},
        {{QStringLiteral("Surname")}, {QStringLiteral("De V")}, Dataset::LocateMode::Exact, 0},
        {{QStringLiteral("Surname")}, {QStringLiteral("ärni")}, Dataset::LocateMode::Exact, 1004},
        {{QStringLiteral("Surname")}, {QStringLiteral("ÄR")}, Dataset::LocateMode::PartialKey, 1004},
        {{QStringLiteral("Blocked"), QStringLiteral("Period")}, {true, 1}, Dataset::LocateMode::Exact, 1005},
        {{QStringLiteral("DelDate"), QStringLiteral("Mem_No")}, {null, 1002}, Dataset::LocateMode::Exact, 1002},
        {{QStringLiteral("Mem_No")}, {1006}, Dataset::LocateMode::Exact, 0},
        {{QStringLiteral("Surname")}, {QStringLiteral("Smith' OR '1'='1")}, Dataset::LocateMode::Exact, 0},
    };
    Dataset &ds = members(*station);
    for (const LocateCase &c : cases) {
        // Labels the case by its fields and first value, since the cases share one dataset.
        SCOPED_TRACE(c.fields.join(u',').toStdString() + " = " + c.values.value(0).toString().toStdString());
        // A fatal assertion, because every check after it needs the cursor to start on 1001.
        ASSERT_TRUE(ds.locate(QStringLiteral("Mem_No"), 1001));
        // locate answers true only where a row was expected.
        EXPECT_EQ(ds.locate(c.fields, c.values, c.mode), c.expectedMemNo != 0);
        // Not found: the cursor stays where it was.
        EXPECT_EQ(ds.fieldByName(QStringLiteral("Mem_No")).asInt(), c.expectedMemNo ? c.expectedMemNo : 1001);
    }
    // Unknown and calculated fields are refused by locate as well, just as filters refuse them.
    EXPECT_THROW(ds.locate(QStringLiteral("Nope"), 1), DatabaseError);
    EXPECT_THROW(ds.locate(QStringLiteral("FullName"), QStringLiteral("John Smith")), DatabaseError);

    // Locate searches within the filter, in the current order.
    ds.setIndexFieldNames(QStringLiteral("Mem_No"));
    ds.setFilterText(QStringLiteral("[Id] >= 2"));
    ds.setFiltered(true);
    EXPECT_TRUE(ds.locate(QStringLiteral("Surname"), QStringLiteral("smith")));
    EXPECT_EQ(ds.fieldByName(QStringLiteral("Mem_No")).asInt(), 1005);
    // The record number counts within the filter and the current order, not within the table.
    EXPECT_EQ(ds.recNo(), 4);
}

// The seek modes find the last row before a key, at or before it, at or after it, or after it, in
// the order of the active index.
TEST_F(DatasetTest, SeekFindsRowsAroundAKeyOfTheOrder)
{
    // Opened on the five seeded members, with no filter.
    Dataset &ds = members(*station);
    // Seek needs an order, and this one is by Mem_No.
    ds.setIndexName(QStringLiteral("Member Number"));
    struct Case {
        double key;
        Dataset::SeekMode mode;
        int expected;
    } cases[] = {
        {1003, Dataset::SeekMode::LastBefore, 1002},     {1003, Dataset::SeekMode::LastAtOrBefore, 1003},
        {1003, Dataset::SeekMode::FirstAtOrAfter, 1003}, {1003, Dataset::SeekMode::FirstAfter, 1004},
        {1003.5, Dataset::SeekMode::LastBefore, 1003},   {1001, Dataset::SeekMode::LastBefore, 0},
        {1005, Dataset::SeekMode::FirstAfter, 0},
    };
    for (const Case &c : cases) {
        // Each case starts from the first row, so a failed seek can be checked against 1001.
        ds.first();
        EXPECT_EQ(ds.seek({c.key}, c.mode), c.expected != 0) << c.key;
        EXPECT_EQ(ds.fieldByName(QStringLiteral("Mem_No")).asInt(), c.expected ? c.expected : 1001) << c.key;
    }
    // After a seek, next() continues in index order: from 1002 it reaches 1003. This shows the
    // seek sets the cursor's place, not only its field values.
    ds.seek({1003}, Dataset::SeekMode::LastBefore);
    ds.next();
    EXPECT_EQ(ds.fieldByName(QStringLiteral("Mem_No")).asInt(), 1003);

    // A row without a number comes before every number: found only when no number lies before.
    other->exec(QStringLiteral("INSERT INTO \"MEMBERS\" (\"Surname\") VALUES ('Nobody')"));
    ds.requery();
    // Nothing else lies before 1001, so the null row is found.
    ASSERT_TRUE(ds.seek({1001}, Dataset::SeekMode::LastBefore));
    EXPECT_EQ(ds.fieldByName(QStringLiteral("Surname")).asString(), QStringLiteral("Nobody"));
    // Before 1002 the last row is 1001, not the null row.
    ASSERT_TRUE(ds.seek({1002}, Dataset::SeekMode::LastBefore));
    EXPECT_EQ(ds.fieldByName(QStringLiteral("Mem_No")).asInt(), 1001);
    // FirstAtOrAfter 0 passes over the null row: a null is not at or after any number.
    ASSERT_TRUE(ds.seek({0}, Dataset::SeekMode::FirstAtOrAfter));
    EXPECT_EQ(ds.fieldByName(QStringLiteral("Mem_No")).asInt(), 1001);
}

// A seek on the order's first field reads through the index on it, however long the table.
TEST_F(DatasetTest, SeekOnOneFieldReadsThroughItsIndex)
{
    // Only SQLite's query plans are checked, so the test does not run on other engines.
    skipUnlessSqlite() << "the plans are SQLite's";
    // The index is named "MEMBERS.Member Number", the name the plan must report for the dataset's
    // order called "Member Number".
    other->exec(QStringLiteral("CREATE INDEX \"MEMBERS.Member Number\" ON \"MEMBERS\" (\"Mem_No\")"));
    Dataset &ds = members(*station);
    ds.setIndexName(QStringLiteral("Member Number"));
    StatementTrace trace(station->db());
    // One seek in each mode, all on key 1003, so four statements that filter on "Mem_No" are
    // expected.
    for (Dataset::SeekMode mode : {Dataset::SeekMode::LastBefore, Dataset::SeekMode::LastAtOrBefore,
                                   Dataset::SeekMode::FirstAtOrAfter, Dataset::SeekMode::FirstAfter})
        ds.seek({1003}, mode);
    trace.stop();
    // The trailing space in the filter keeps only statements that compare "Mem_No" as a column.
    const QStringList seeks = trace.statements().filter(QStringLiteral("\"Mem_No\" "));
    ASSERT_EQ(seeks.size(), 4);
    for (const QString &sql : seeks) {
        // The plan is asked for on the other connection, so the trace of the station's statements
        // is not added to.
        const QString plan = StatementTrace::plan(other->db(), sql).join(u'|');
        // Each seek must search the index from its first column, and none may sort through a
        // temporary B-tree.
        EXPECT_TRUE(plan.startsWith(QStringLiteral("SEARCH MEMBERS USING INDEX MEMBERS.Member Number (Mem_No"))
                    && !plan.contains(QStringLiteral("TEMP B-TREE")))
            << sql.toStdString() << "\n  " << plan.toStdString();
    }
}

// The first and the last row in the order of the key come through the key's own index on
// PostgreSQL too, however long the table: no statement sorts the whole table for one row.
TEST_F(DatasetTest, FirstAndLastInTheKeysOrderReadThroughTheKeysIndex)
{
    // Only PostgreSQL is checked. The skip message gives the reason for SQLite.
    if (!testOnPostgres())
        GTEST_SKIP() << "SQLite orders by the row id itself";
    // 5000 more rows with Mem_No 2001 to 7000 make a full scan costly, so the last row in key
    // order is 7000.
    other->exec(QStringLiteral("INSERT INTO \"MEMBERS\" (\"Surname\", \"Mem_No\") "
                               "SELECT 'Member', 2000 + n FROM generate_series(1, 5000) AS n"));
    // ANALYZE gives the planner row counts for the table, so its choice of plan reflects its real
    // size.
    other->exec(QStringLiteral("ANALYZE \"MEMBERS\""));
    // The counts of the scans are the transaction's own, so the reads run inside one.
    ASSERT_TRUE(station->db().transaction());
    Dataset &ds = members(*station);
    // On opening, the dataset stands on the first row in key order, which is 1001.
    EXPECT_EQ(ds.fieldByName(QStringLiteral("Mem_No")).asInt(), 1001);
    ds.last();
    // last() reaches the largest key, 7000.
    EXPECT_EQ(ds.fieldByName(QStringLiteral("Mem_No")).asInt(), 7000);
    QSqlQuery q(station->db());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT \"seq_scan\", \"idx_scan\" FROM \"pg_stat_xact_user_tables\" "
                                      "WHERE \"relname\" = 'MEMBERS'"))
                && q.next());
    // No sequential scan ran, and at least two index scans did: one for the first row and one for
    // the last.
    EXPECT_EQ(q.value(0).toInt(), 0) << "a read scanned the whole table";
    EXPECT_GE(q.value(1).toInt(), 2);
    q.finish();
    // Rolling back ends the transaction that was opened only to count the scans.
    station->db().rollback();
}

// A cursor lent to another connection (a report's worker thread) reads only through that one,
// even the reads it repeats, and through its own again once it is handed back: a statement
// prepared on the window thread's connection never runs on the worker's thread.
TEST_F(DatasetTest, ALentCursorReadsOnlyThroughTheConnectionItIsLentTo)
{
    // SQLite's statement trace is the evidence here, so only SQLite runs this test.
    skipUnlessSqlite() << "the statements are traced by SQLite";
    Dataset &ds = members(*station);
    // The requery runs before the traces attach, so "home" records only what follows.
    ds.requery();
    StatementTrace home(station->db());
    StatementTrace away(other->db());
    // From here on, the requery and last() must run through "other" only.
    ds.moveToConnection(other->db());
    ds.requery();
    ds.last();
    EXPECT_EQ(ds.fieldByName(QStringLiteral("Mem_No")).asInt(), 1005);
    // The window thread's connection saw no statement while the cursor was lent.
    EXPECT_TRUE(home.statements().isEmpty()) << home.statements().join(u'\n').toStdString();
    EXPECT_FALSE(away.statements().isEmpty());

    // "away" is cleared, so it records only statements after the handover back.
    away.clear();
    // Handed back, the cursor reads through "station" again, and "away" must stay silent.
    ds.moveToConnection(station->db());
    ds.requery();
    EXPECT_EQ(ds.fieldByName(QStringLiteral("Mem_No")).asInt(), 1001);
    EXPECT_TRUE(away.statements().isEmpty()) << away.statements().join(u'\n').toStdString();
    EXPECT_FALSE(home.statements().isEmpty());
}

// --- bookmarks and refreshing ----------------------------------------------------------------

TEST_F(DatasetTest, BookmarksSurviveRequeryAndRowsAddedBefore)
{
    // In "Member Number" order a bookmark is taken on 1003, the third row.
    Dataset &ds = members(*station);
    ds.setIndexName(QStringLiteral("Member Number"));
    ds.locate(QStringLiteral("Mem_No"), 1003);
    const Dataset::Bookmark mark = ds.bookmark();
    // A bookmark is only usable if valid is true.
    ASSERT_TRUE(mark.valid);

    // Mem_No 900 sorts before every other row.
    addMember(QStringLiteral("Adams"), QStringLiteral("Al"), 900, 1, false, 1, 0);
    // After requery the cursor stands on the new first row, 900.
    ds.requery();
    EXPECT_EQ(ds.fieldByName(QStringLiteral("Mem_No")).asInt(), 900);
    // The bookmark still finds 1003, which is now record 4: 900, 1001, 1002, 1003.
    EXPECT_TRUE(ds.gotoBookmark(mark));
    EXPECT_EQ(ds.fieldByName(QStringLiteral("Mem_No")).asInt(), 1003);
    EXPECT_EQ(ds.recNo(), 4);

    // refreshTable keeps the current row and picks up the sixth row.
    ds.refreshTable();
    EXPECT_EQ(ds.fieldByName(QStringLiteral("Mem_No")).asInt(), 1003);
    EXPECT_EQ(ds.recordCount(), 6);
}

// The cases run in order on one dataset, and each one's deletions stay for the next. Case two
// leaves 1001, 1002, 1004 and 1005. Case three leaves 1001 and 1002, so the gone 1004 falls back
// to the last row, 1002. Case four empties the table.
TEST_F(DatasetTest, RefreshTableWhenAnotherStationDeletedTheRow)
{
    Dataset &ds = members(*station);
    // The order decides which row "follows" a deleted one.
    ds.setIndexName(QStringLiteral("Member Number"));

    struct Case {
        int current;
        QList<int> deleted;
        int expected;  // 0: empty
    } cases[] = {
        {1002, {}, 1002},            // still there: the same row
        {1003, {1003}, 1004},        // gone: the row that now follows its place
        {1004, {1004, 1005}, 1002},  // gone, nothing after it: the last row
        {1002, {1001, 1002}, 0},     // gone and nothing left
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.current);
        // Each case starts with a refresh, so the previous case's deletions are read before the
        // locate.
        ds.refreshTable();
        ASSERT_TRUE(ds.locate(QStringLiteral("Mem_No"), c.current));
        // The bookmark is taken before the deletions, so it names a row that may then go.
        const Dataset::Bookmark mark = ds.bookmark();
        for (int m : c.deleted)
            other->exec(QStringLiteral("DELETE FROM \"MEMBERS\" WHERE \"Mem_No\" = ?"), {m});
        // bookmarkValid checks the stored table: the bookmark is false once its row is deleted.
        EXPECT_EQ(ds.bookmarkValid(mark), !c.deleted.contains(c.current));
        int scrolls = 0;
        // The counter checks that one refresh scrolls exactly once, whether it keeps the row,
        // moves to another row or ends empty.
        ds.afterScroll = [&scrolls](Dataset &) { ++scrolls; };
        ds.refreshTable();
        // The handler is cleared after the refresh, so later calls cannot touch the local counter.
        ds.afterScroll = nullptr;
        EXPECT_EQ(scrolls, 1);
        if (c.expected) {
            EXPECT_EQ(ds.fieldByName(QStringLiteral("Mem_No")).asInt(), c.expected);
        } else {
            EXPECT_TRUE(ds.isEmpty());
        }
        // gotoBookmark fails for a deleted row, as bookmarkValid said.
        EXPECT_EQ(ds.gotoBookmark(mark), !c.deleted.contains(c.current));
    }
    // A closed dataset is left alone.
    ds.close();
    // The refresh neither throws nor reopens the dataset.
    EXPECT_NO_THROW(ds.refreshTable());
    EXPECT_FALSE(ds.isActive());
}

// A refresh that cannot read (the connection is gone) keeps the rows it held, and its place: a
// grid over it shows what it showed and says nothing (no refusal: nothing was asked of it) until a
// later refresh reads them again.
TEST_F(DatasetTest, ARefreshThatCannotReadKeepsTheRowsItHeld)
{
    Dataset &ds = members(*station);
    ds.setIndexName(QStringLiteral("Member Number"));
    // The grid model shows the dataset's rows. Its default columns follow the field order, so a
    // field's index is its column.
    DatasetModel model(&ds);
    // Records every editFailed signal. A refresh is not an edit, so none may appear.
    QSignalSpy refused(&model, &DatasetModel::editFailed);
    // The model column that shows Surname.
    const int surname = ds.findField(QStringLiteral("Surname"))->index();
    QStringList shown;
    // Reads every Surname the grid shows before the connection is lost.
    for (int row = 0; row < model.rowCount(); ++row)
        shown << model.data(model.index(row, surname)).toString();
    ASSERT_EQ(shown.size(), 5);
    // The cursor is placed on 1003, to check it is still there after the failed refresh.
    ASSERT_TRUE(ds.locate(QStringLiteral("Mem_No"), 1003));

    // The handle is a copy that shares the station's connection, so closing it closes the
    // dataset's connection.
    QSqlDatabase db = station->db();
    db.close();
    // The refresh that cannot read throws, but the dataset keeps its rows and its place.
    EXPECT_THROW(ds.refreshTable(), DatabaseError);
    QStringList kept;
    for (int row = 0; row < model.rowCount(); ++row)
        kept << model.data(model.index(row, surname)).toString();
    EXPECT_EQ(kept, shown);
    EXPECT_EQ(ds.fieldByName(QStringLiteral("Mem_No")).asInt(), 1003);
    // The failed refresh reports nothing through editFailed.
    EXPECT_EQ(refused.count(), 0);

    // Back: the refresh reads the rows as they now are.
    other->exec(QStringLiteral("DELETE FROM \"MEMBERS\" WHERE \"Mem_No\" = 1005"));
    // The same connection is opened again, as the station would after losing its server.
    DatabaseLocation::forFolder(m_folder.path()).openConnection(db, DatabaseLocation::Which::Courts);
    // Now the refresh reads the four stored rows and keeps 1003 as the current row.
    ds.refreshTable();
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_EQ(ds.fieldByName(QStringLiteral("Mem_No")).asInt(), 1003);
}

TEST_F(DatasetTest, RowsOfATableWithoutIntegerKeyAreToldApartByTheEngine)
{
    // Two rows share "Id" 10, so this column cannot tell rows apart. The engine's own row identity
    // must tell them apart.
    other->exec(
        QStringLiteral("INSERT INTO \"Tables\" VALUES (10, 'CardSetTable'), (10, 'Duplicate'), (11, 'CategoryTable')"));
    // No field definitions are set, so each field's kind comes from the column itself.
    Dataset ds(station->db(), QStringLiteral("Tables"));
    ds.open();
    // Without a definition, an INTEGER column reads as Long.
    EXPECT_EQ(ds.fieldByName(QStringLiteral("Id")).kind(), FieldKind::Long);
    // The locate finds the second row, "Duplicate", without regard to case.
    EXPECT_TRUE(ds.locate(QStringLiteral("Description"), QStringLiteral("duplicate")));
    const Dataset::Bookmark mark = ds.bookmark();
    ds.edit();
    // Only that row's "Id" may change. The stored ids in row order must read 10, 12, 11. On
    // PostgreSQL the engine-form table has a "rowid" column to order by.
    ds.fieldByName(QStringLiteral("Id")).setAsInt(12);
    ds.post();
    EXPECT_EQ(other
                  ->value(testOnPostgres() ? QStringLiteral(
                              "SELECT string_agg(CAST(\"Id\" AS TEXT), ',' ORDER BY \"rowid\") FROM \"Tables\"")
                                           : QStringLiteral("SELECT group_concat(\"Id\") FROM \"Tables\""))
                  .toString(),
              QStringLiteral("10,12,11"));
    // The cursor is moved away first, so the bookmark must bring it back.
    ds.first();
    // The bookmark still finds the row after its "Id" changed from 10 to 12.
    EXPECT_TRUE(ds.gotoBookmark(mark));
    EXPECT_EQ(ds.fieldByName(QStringLiteral("Id")).asInt(), 12);
    // A row appended to this table with no order comes out fourth.
    ds.append();
    ds.fieldByName(QStringLiteral("Id")).setAsInt(13);
    ds.post();
    EXPECT_EQ(ds.recNo(), 4);
    EXPECT_EQ(ds.fieldByName(QStringLiteral("Id")).asInt(), 13);
}

// --- editing ---------------------------------------------------------------------------------

TEST_F(DatasetTest, EventsComeInTheirOrder)
{
    // Each handler appends its name to one log, so the order of the calls can be compared as a
    // whole.
    Dataset &ds = members(*station);
    QStringList log;
    ds.beforeInsert = [&](Dataset &) { log << QStringLiteral("BeforeInsert"); };
    ds.afterInsert = [&](Dataset &) { log << QStringLiteral("AfterInsert"); };
    ds.beforeEdit = [&](Dataset &) { log << QStringLiteral("BeforeEdit"); };
    // The state is logged as a number, so the expected log pins which state the dataset is in
    // before a post and after it.
    ds.beforePost = [&](Dataset &d) { log << QStringLiteral("BeforePost:") + QString::number(int(d.state())); };
    ds.afterPost = [&](Dataset &d) { log << QStringLiteral("AfterPost:") + QString::number(int(d.state())); };
    ds.beforeDelete = [&](Dataset &) { log << QStringLiteral("BeforeDelete"); };
    ds.afterDelete = [&](Dataset &) { log << QStringLiteral("AfterDelete"); };
    ds.afterScroll = [&](Dataset &) { log << QStringLiteral("AfterScroll"); };
    // The same Field object is kept across the whole test, so its handlers stay attached through
    // insert, edit and delete.
    Field &surname = ds.fieldByName(QStringLiteral("Surname"));
    // onValidate runs before the value is taken, and onChange runs after.
    surname.onValidate = [&](Field &f) { log << QStringLiteral("Validate:") + f.asString(); };
    surname.onChange = [&](Field &f) { log << QStringLiteral("Change:") + f.asString(); };

    // Insert fires BeforeInsert, AfterInsert and then AfterScroll, before any field is set.
    ds.insert();
    surname.setAsString(QStringLiteral("Jones"));
    ds.post();
    EXPECT_EQ(log,
              (QStringList{QStringLiteral("BeforeInsert"), QStringLiteral("AfterInsert"), QStringLiteral("AfterScroll"),
                           QStringLiteral("Validate:Jones"), QStringLiteral("Change:Jones"),
                           QStringLiteral("BeforePost:3"), QStringLiteral("AfterPost:1")}));
    log.clear();

    // Edit fires only BeforeEdit before the assignment. No scroll happens, since the cursor does
    // not move.
    ds.edit();
    surname.setAsString(QStringLiteral("Jonas"));
    ds.post();
    EXPECT_EQ(log, (QStringList{QStringLiteral("BeforeEdit"), QStringLiteral("Validate:Jonas"),
                                QStringLiteral("Change:Jonas"), QStringLiteral("BeforePost:2"),
                                QStringLiteral("AfterPost:1")}));
    log.clear();

    // Delete fires BeforeDelete and AfterDelete, then AfterScroll as the cursor moves to another
    // row.
    ds.deleteRecord();
    EXPECT_EQ(log, (QStringList{QStringLiteral("BeforeDelete"), QStringLiteral("AfterDelete"),
                                QStringLiteral("AfterScroll")}));
    log.clear();

    // Navigating with a changed row posts it first; an unchanged row is simply left.
    ds.first();
    ds.edit();
    surname.setAsString(QStringLiteral("Smyth"));
    // The log is cleared after the assignment, so it shows only what next() fires.
    log.clear();
    ds.next();
    EXPECT_EQ(log, (QStringList{QStringLiteral("BeforePost:2"), QStringLiteral("AfterPost:1"),
                                QStringLiteral("AfterScroll")}));
    EXPECT_EQ(other->value(QStringLiteral("SELECT \"Surname\" FROM \"MEMBERS\" WHERE \"Mem_No\" = 1001")).toString(),
              QStringLiteral("Smyth"));
    log.clear();
    // An edit with no assignment is not modified, so next() leaves it without a post and the state
    // returns to Browse.
    ds.edit();
    ds.next();
    EXPECT_EQ(log, (QStringList{QStringLiteral("BeforeEdit"), QStringLiteral("AfterScroll")}));
    EXPECT_EQ(ds.state(), Dataset::State::Browse);
}

TEST_F(DatasetTest, AbortInBeforeInsertLeavesNoNewRow)
{
    // The abort is checked against this starting row, 1003.
    Dataset &ds = members(*station);
    ds.locate(QStringLiteral("Mem_No"), 1003);
    // Throwing Abort in beforeInsert cancels the insert before any new row exists.
    ds.beforeInsert = [](Dataset &) { throw Abort(); };
    // The Abort reaches the caller, the state stays Browse, the cursor stays on 1003, and no row
    // is written.
    EXPECT_THROW(ds.insert(), Abort);
    EXPECT_EQ(ds.state(), Dataset::State::Browse);
    EXPECT_EQ(ds.fieldByName(QStringLiteral("Mem_No")).asInt(), 1003);
    EXPECT_EQ(memberCount(), 5);
}

TEST_F(DatasetTest, RefusedValueKeepsThePreviousOneAndWritesNothing)
{
    // The first row, 1001, whose S_Code is 4321.
    Dataset &ds = members(*station);
    Field &pin = ds.fieldByName(QStringLiteral("S_Code"));
    // The handler throws for one value only, 1234, the PIN 1002 already holds.
    pin.onValidate = [](Field &f) {
        if (f.asInt() == 1234)
            throw DatabaseError(
                QStringLiteral("This PIN code already exists - the PIN must be unique - please re-enter!"));
    };
    int changes = 0;
    // Counts changes, to show that a refused value never reaches onChange.
    pin.onChange = [&changes](Field &) { ++changes; };

    ds.edit();
    try {
        // The refusal reaches the caller as the handler's own DatabaseError, message included.
        pin.setAsInt(1234);
        FAIL() << "the value was taken";
    } catch (const DatabaseError &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("This PIN code already exists - the PIN must be unique - please re-enter!"));
    }
    // The old value, 4321, stays. Neither the field nor the dataset counts as modified, and
    // onChange never ran.
    EXPECT_EQ(pin.asInt(), 4321);
    EXPECT_FALSE(pin.isModified());
    EXPECT_FALSE(ds.isModified());
    EXPECT_EQ(changes, 0);
    // Posting this unmodified edit leaves the stored 4321 as it was.
    ds.post();
    EXPECT_EQ(other->value(QStringLiteral("SELECT \"S_Code\" FROM \"MEMBERS\" WHERE \"Id\" = 1")).toInt(), 4321);

    // An Abort refuses without a message in the same way.
    pin.onValidate = [](Field &) { throw Abort(); };
    ds.edit();
    EXPECT_THROW(pin.setAsInt(99), Abort);
    EXPECT_EQ(pin.asInt(), 4321);
    EXPECT_EQ(ds.state(), Dataset::State::Edit);
    ds.cancel();
}

TEST_F(DatasetTest, TextSizesAreEnforced)
{
    Dataset &ds = members(*station);
    // Type has size 2 and the label "Category", and both appear in the refusal below.
    Field &type = ds.fieldByName(QStringLiteral("Type"));
    ds.edit();
    try {
        // A three-character text goes over the size of 2 and is refused.
        type.setAsString(QStringLiteral("ABC"));
        FAIL() << "the value was taken";
    } catch (const DatabaseError &e) {
        // The field as the person knows it (its label), its size and the text's length.
        EXPECT_TRUE(e.message().contains(QStringLiteral("'Category' holds at most 2 characters and the text has 3")))
            << e.message().toStdString();
    }
    // The refused text left the stored "A" in place.
    EXPECT_EQ(type.asString(), QStringLiteral("A"));
    // TextFit::Cut takes the first 2 characters instead of refusing: "ABC" becomes "AB".
    type.setAsString(QStringLiteral("ABC"), TextFit::Cut);
    EXPECT_EQ(type.asString(), QStringLiteral("AB"));
    // Size counts characters, so two non-ASCII letters fit in 2, even though they take more bytes.
    type.setAsString(QStringLiteral("ÄÖ"));  // characters, not bytes
    ds.post();
    EXPECT_EQ(other->value(QStringLiteral("SELECT \"Type\" FROM \"MEMBERS\" WHERE \"Id\" = 1")).toString(),
              QStringLiteral("ÄÖ"));

    // Whole numbers keep to their kind's range and to a range of the catalogue.
    ds.setFieldRange(QStringLiteral("period"), 1, 5);
    ds.edit();
    // 40000 lies outside the range of the Short kind, so it is refused.
    EXPECT_THROW(ds.fieldByName(QStringLiteral("Day Of Week")).setAsInt(40000), DatabaseError);
    try {
        // 6 lies outside the catalogue range, and the message gives the value, the field name and
        // the range.
        ds.fieldByName(QStringLiteral("Period")).setAsInt(6);
        FAIL() << "the value was taken";
    } catch (const DatabaseError &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("6 is not a valid value for field 'Period'. The allowed range is 1 to 5"));
    }
    // 5 is the top of the range and is taken, then stored.
    ds.fieldByName(QStringLiteral("Period")).setAsInt(5);
    ds.post();
    EXPECT_EQ(other->value(QStringLiteral("SELECT \"Period\" FROM \"MEMBERS\" WHERE \"Id\" = 1")).toInt(), 5);

    // A text field without a size holds 20 characters.
    Dataset plain(station->db(), QStringLiteral("MEMBERS"));
    plain.setFieldDefs(QList<FieldDef>{FieldDef::data(QStringLiteral("Id"), FieldKind::AutoInc),
                                       FieldDef::data(QStringLiteral("Surname"), FieldKind::Text)});
    plain.open();
    plain.edit();
    // With no size, 20 characters are taken and 21 are refused.
    EXPECT_NO_THROW(plain.fieldByName(QStringLiteral("Surname")).setAsString(QString(20, u'x')));
    EXPECT_THROW(plain.fieldByName(QStringLiteral("Surname")).setAsString(QString(21, u'x')), DatabaseError);
    // The edit is cancelled, so nothing from the size test is written.
    plain.cancel();
}

TEST_F(DatasetTest, AbortInBeforePostKeepsTheEditAndWritesNothing)
{
    Dataset &ds = members(*station);
    // Every post on this dataset is refused.
    ds.beforePost = [](Dataset &) { throw Abort(); };

    ds.edit();
    ds.fieldByName(QStringLiteral("Surname")).setAsString(QStringLiteral("Changed"));
    // A refused post keeps the Edit state and the changed value, and writes nothing: the stored
    // surname is still Smith.
    EXPECT_THROW(ds.post(), Abort);
    EXPECT_EQ(ds.state(), Dataset::State::Edit);
    EXPECT_EQ(ds.fieldByName(QStringLiteral("Surname")).asString(), QStringLiteral("Changed"));
    EXPECT_EQ(other->value(QStringLiteral("SELECT \"Surname\" FROM \"MEMBERS\" WHERE \"Id\" = 1")).toString(),
              QStringLiteral("Smith"));
    // cancel() drops the change and shows the stored value again.
    ds.cancel();
    EXPECT_EQ(ds.fieldByName(QStringLiteral("Surname")).asString(), QStringLiteral("Smith"));

    ds.insert();
    ds.fieldByName(QStringLiteral("Surname")).setAsString(QStringLiteral("New"));
    // An insert refused the same way stays in Insert, and no sixth row appears.
    EXPECT_THROW(ds.post(), Abort);
    EXPECT_EQ(ds.state(), Dataset::State::Insert);
    EXPECT_EQ(memberCount(), 5);
    // Leaving the row the usual way would post it, and the rule refuses again.
    EXPECT_THROW(ds.next(), Abort);
    // cancel() drops the new row and returns to 1001, the row before it.
    ds.cancel();
    EXPECT_EQ(ds.state(), Dataset::State::Browse);
    EXPECT_EQ(ds.fieldByName(QStringLiteral("Mem_No")).asInt(), 1001);
    EXPECT_EQ(memberCount(), 5);
}

TEST_F(DatasetTest, EditStartsFromTheStoredRowAndPostWritesOnlyItsChanges)
{
    // The dataset read Amount 10.5 when it opened.
    Dataset &ds = members(*station);
    ASSERT_EQ(ds.fieldByName(QStringLiteral("Amount")).asDouble(), 10.5);

    // Another station changed the row since it was read: the edit sees that.
    other->exec(QStringLiteral("UPDATE \"MEMBERS\" SET \"Amount\" = 20 WHERE \"Id\" = 1"));
    // edit() reads the row again, so it starts from the stored 20, not the 10.5 it read on
    // opening.
    ds.edit();
    EXPECT_DOUBLE_EQ(ds.fieldByName(QStringLiteral("Amount")).asDouble(), 20.0);
    // 25 is the one real change in this edit.
    ds.fieldByName(QStringLiteral("Amount")).setAsDouble(25);
    // ... and changes another field while this one is being edited.
    other->exec(QStringLiteral("UPDATE \"MEMBERS\" SET \"Surname\" = 'Smithers' WHERE \"Id\" = 1"));
    // "John" equals the value First already had, so it is not a change. The post writes only
    // Amount, and the other station's Surname stays: "Smithers/John".
    ds.fieldByName(QStringLiteral("First")).setAsString(QStringLiteral("John"));  // assigned, not changed
    ds.post();
    EXPECT_EQ(other->value(QStringLiteral("SELECT \"Surname\" || '/' || \"First\" FROM \"MEMBERS\" WHERE \"Id\" = 1"))
                  .toString(),
              QStringLiteral("Smithers/John"));
    EXPECT_EQ(other->value(QStringLiteral("SELECT \"Amount\" FROM \"MEMBERS\" WHERE \"Id\" = 1")).toDouble(), 25.0);
    // The row as stored is what the dataset shows after the post.
    EXPECT_EQ(ds.fieldByName(QStringLiteral("Surname")).asString(), QStringLiteral("Smithers"));
    EXPECT_EQ(ds.state(), Dataset::State::Browse);

    // A post that changed nothing writes nothing.
    other->exec(QStringLiteral("UPDATE \"MEMBERS\" SET \"Amount\" = 30 WHERE \"Id\" = 1"));
    ds.edit();
    other->exec(QStringLiteral("UPDATE \"MEMBERS\" SET \"Amount\" = 31 WHERE \"Id\" = 1"));
    ds.fieldByName(QStringLiteral("Amount")).setAsDouble(30);
    ds.post();
    EXPECT_EQ(other->value(QStringLiteral("SELECT \"Amount\" FROM \"MEMBERS\" WHERE \"Id\" = 1")).toDouble(), 31.0);
}

// A post writes only while what it writes, and what a written value is worked out from, is as the
// edit found it; otherwise nothing is written and the row is shown as stored.
TEST_F(DatasetTest, PostIsACompareAndSetOfWhatItWritesAndWhatItDerivesFrom)
{
    // Awkward stored values: a sum with a float residue, a null, a text.
    other->exec(QStringLiteral(
                    "UPDATE \"MEMBERS\" SET \"Amount\" = ?, \"DelDate\" = NULL, \"S_Code\" = ? WHERE \"Id\" = 1"),
                {0.1 + 0.2, 1.0 / 3.0});
    // One way a post can meet another writer: the field the edit changes, the other writer's
    // change, and whether Amount is derived from S_Code and Period.
    struct Case {
        const char *what;
        const char *typed;      // the field this edit changes
        const char *meanwhile;  // another writer's change, or none
        bool derived;           // "Amount" is worked out from "S_Code" and "Period"
        bool refused;
    };
    // The cases run on the same stored row, and changes made in one stay for the next. Each case
    // ends by putting Surname back. A derived field's sources must also be as the edit found them,
    // but only when the derived field itself is written. The last case changes First while Period
    // changes meanwhile, and it is not refused.
    const Case cases[] = {
        {"nothing changed meanwhile", "Amount", nullptr, false, false},
        {"another field changed meanwhile", "Amount", "\"Surname\" = 'Smithers'", false, false},
        {"the written field changed meanwhile", "Amount", "\"Amount\" = 60", false, true},
        {"a null written field filled meanwhile", "DelDate", "\"DelDate\" = 45000", false, true},
        {"a written text changed meanwhile", "First", "\"First\" = 'Jon'", false, true},
        {"a source of a derived field changed", "Amount", "\"Period\" = 3", true, true},
        {"a source's float residue as stored", "Amount", nullptr, true, false},
        {"a source changed but nothing derived written", "First", "\"Period\" = 2", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh dataset for each case, so the derived-field setting of one case does not reach
        // the next.
        auto ds = std::make_unique<Dataset>(station->db(), QStringLiteral("MEMBERS"));
        ds->setFieldDefs(memberFields());
        // When derived, writing Amount also requires S_Code and Period to be as the edit found
        // them.
        if (c.derived)
            ds->setDerivedField(QStringLiteral("Amount"), {QStringLiteral("S_Code"), QStringLiteral("Period")});
        ds->open();
        int handlerCalls = 0;
        // The handler is called once per refused post, and returning Fail lets the PostConflict
        // reach the caller.
        ds->onPostError = [&](Dataset &d, const DatabaseError &e) {
            ++handlerCalls;
            EXPECT_NE(dynamic_cast<const PostConflict *>(&e), nullptr);
            // The handler runs before the row is read again, so it still sees the Edit state.
            EXPECT_EQ(d.state(), Dataset::State::Edit) << "the handler sees the edit before it is read again";
            return Dataset::PostErrorAction::Fail;
        };
        ds->edit();
        Field &typed = ds->fieldByName(QString::fromLatin1(c.typed));
        // A text field is set to "Johnny", and a number is raised by 7. In both cases the typed
        // field really changes.
        if (typed.kind() == FieldKind::Text)
            typed.setAsString(QStringLiteral("Johnny"));
        else
            typed.setAsDouble(typed.asDouble() + 7);
        // The other writer's change lands after the edit began and before the post.
        if (c.meanwhile)
            other->exec(
                QStringLiteral("UPDATE \"MEMBERS\" SET %1 WHERE \"Id\" = 1").arg(QString::fromLatin1(c.meanwhile)));
        // The stored row after the other writer's change. A refused post must leave it exactly
        // like this, and an accepted post must change it.
        const QString afterOther =
            other
                ->value(QStringLiteral("SELECT \"First\" || '/' || \"Amount\" || '/' || "
                                       "COALESCE(\"DelDate\", -1) FROM \"MEMBERS\" WHERE \"Id\" = 1"))
                .toString();
        if (c.refused) {
            try {
                ds->post();
                ADD_FAILURE() << "posted";
            } catch (const PostConflict &e) {
                EXPECT_TRUE(e.message().contains(QStringLiteral("changed by another station")))
                    << e.message().toStdString();
                // The conflict names at least one field that changed.
                EXPECT_FALSE(e.changedFields().isEmpty());
            }
            EXPECT_EQ(handlerCalls, 1);
            // Nothing written; the dataset shows the row as it is stored now.
            EXPECT_EQ(other
                          ->value(QStringLiteral(
                              "SELECT \"First\" || '/' || \"Amount\" || '/' || COALESCE(\"DelDate\", -1) "
                              "FROM \"MEMBERS\" WHERE \"Id\" = 1"))
                          .toString(),
                      afterOther);
            // After the refusal the dataset is back in Browse, unmodified, showing First and
            // Period as they are now stored.
            EXPECT_EQ(ds->state(), Dataset::State::Browse);
            EXPECT_FALSE(ds->isModified());
            EXPECT_EQ(
                ds->fieldByName(QStringLiteral("First")).asString() + u'/'
                    + QString::number(ds->fieldByName(QStringLiteral("Period")).asInt()),
                other->value(QStringLiteral("SELECT \"First\" || '/' || \"Period\" FROM \"MEMBERS\" WHERE \"Id\" = 1"))
                    .toString());
        } else {
            ds->post();
            EXPECT_EQ(handlerCalls, 0);
            EXPECT_NE(other
                          ->value(QStringLiteral(
                              "SELECT \"First\" || '/' || \"Amount\" || '/' || COALESCE(\"DelDate\", -1) "
                              "FROM \"MEMBERS\" WHERE \"Id\" = 1"))
                          .toString(),
                      afterOther);
        }
        // The next edit starts from what is stored and goes through.
        ds->edit();
        ds->fieldByName(QStringLiteral("Surname")).setAsString(QStringLiteral("Smith"));
        ds->post();
        EXPECT_EQ(other->value(QStringLiteral("SELECT \"Surname\" FROM \"MEMBERS\" WHERE \"Id\" = 1")).toString(),
                  QStringLiteral("Smith"));
    }

    // The table's own words for a refused post.
    Dataset &ds = members(*station);
    // The table's own message replaces the default text of a conflict.
    ds.setConflictMessage(QStringLiteral("Changed elsewhere."));
    ds.edit();
    ds.fieldByName(QStringLiteral("Amount")).setAsDouble(1);
    // The other station changes the same field, so the post must be refused.
    other->exec(QStringLiteral("UPDATE \"MEMBERS\" SET \"Amount\" = 2 WHERE \"Id\" = 1"));
    try {
        ds.post();
        ADD_FAILURE() << "posted";
    } catch (const PostConflict &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Changed elsewhere."));
        // Only Amount is named, because it is the only field both writers changed.
        EXPECT_EQ(e.changedFields(), QStringList{QStringLiteral("Amount")});
    }
    // After the refusal the dataset shows the stored 2, not the 1 it tried to write.
    EXPECT_DOUBLE_EQ(ds.fieldByName(QStringLiteral("Amount")).asDouble(), 2.0);
}

TEST_F(DatasetTest, NewRowsGetTheirKeyAndTheirPlaceInTheOrder)
{
    Dataset &ds = members(*station);
    // In "Surname First" order the new row has a place to be found in.
    ds.setIndexName(QStringLiteral("Surname First"));
    ASSERT_EQ(ds.recordCount(), 5);
    // While being appended, the new row has no record number, -1.
    ds.append();
    EXPECT_EQ(ds.recNo(), -1);
    ds.fieldByName(QStringLiteral("Surname")).setAsString(QStringLiteral("Cole"));
    ds.fieldByName(QStringLiteral("Mem_No")).setAsInt(1006);
    // The post assigns the next key, 6, and puts the row at its place in the order: second on
    // SQLite, after the 1002 row, or third on PostgreSQL, where the non-ASCII surname sorts first.
    ds.post();
    EXPECT_EQ(ds.fieldByName(QStringLiteral("Id")).asInt(), 6);
    // Brown, Cole, de Villiers ... (on PostgreSQL Ärni comes first, see above)
    EXPECT_EQ(ds.recNo(), testOnPostgres() ? 3 : 2);
    EXPECT_EQ(ds.recordCount(), 6);
    // The row after the new one is "de Villiers", so the place is also right for the rows that
    // follow.
    ds.next();
    EXPECT_EQ(ds.fieldByName(QStringLiteral("Surname")).asString(), QStringLiteral("de Villiers"));
    // Fields left unassigned are not written: they keep the database's value (null here).
    EXPECT_TRUE(other->value(QStringLiteral("SELECT \"Amount\" IS NULL FROM \"MEMBERS\" WHERE \"Id\" = 6")).toBool());

    // A row another writer added since the rows were counted, without a first name (a null in the
    // order), takes its place too: right after the other Cole without one.
    const int cole = ds.recNo() - 1;
    // The new row also has no first name. It ties with the appended Cole and sorts after it by its
    // larger key, so it comes at cole + 1.
    other->exec(QStringLiteral("INSERT INTO \"MEMBERS\" (\"Surname\", \"Mem_No\") VALUES ('Cole', 1007)"));
    // The row was added after the rows were counted, and locate still finds it.
    ASSERT_TRUE(ds.locate(QStringLiteral("Mem_No"), 1007));
    EXPECT_EQ(ds.recNo(), cole + 1);

    // Appending to a freshly opened log reads none of its rows.
    Dataset log(station->db(), QStringLiteral("Logbook"));
    log.setFieldDefs(QList<FieldDef>{FieldDef::data(QStringLiteral("Id"), FieldKind::AutoInc),
                                     FieldDef::data(QStringLiteral("Date"), FieldKind::DateTime),
                                     FieldDef::data(QStringLiteral("Text"), FieldKind::Text, 200)});
    // Three rows with texts "0", "1" and "2" are stored before the log opens, so the append comes
    // after them.
    for (int i = 0; i < 3; ++i)
        other->exec(QStringLiteral("INSERT INTO \"Logbook\" (\"Date\", \"Text\") VALUES (1, ?)"), {QString::number(i)});
    // The log is opened after the rows exist, then appended to without reading them.
    log.open();
    log.append();
    log.fieldByName(QStringLiteral("Text")).setAsString(QStringLiteral("appended"));
    log.post();
    // The appended row gets key 4 and record number 4, after the three stored rows.
    EXPECT_EQ(log.fieldByName(QStringLiteral("Id")).asInt(), 4);
    EXPECT_EQ(log.recNo(), 4);
    // prior() reaches the third stored row, whose text is "2", so the rows before the appended one
    // are read when needed.
    log.prior();
    EXPECT_EQ(log.fieldByName(QStringLiteral("Text")).asString(), QStringLiteral("2"));
    log.last();
    log.append();
    log.fieldByName(QStringLiteral("Text")).setAsString(QStringLiteral("again"));
    log.post();
    // A second append from the last row gives record 5, and the count becomes 5.
    EXPECT_EQ(log.recNo(), 5);
    EXPECT_EQ(log.recordCount(), 5);
}

TEST_F(DatasetTest, EditingAnEmptyDatasetStartsANewRow)
{
    Dataset &ds = members(*station);
    // No member has Id 0, so the filtered selection is empty.
    ds.setFilterText(QStringLiteral("[Id] = 0"));
    ds.setFiltered(true);
    // With no row to edit, edit() starts an insert.
    ds.edit();
    EXPECT_EQ(ds.state(), Dataset::State::Insert);
    // Cancelling that insert leaves the selection empty again.
    ds.cancel();
    EXPECT_TRUE(ds.isEmpty());
}

TEST_F(DatasetTest, DeleteMovesToTheNextRow)
{
    Dataset &ds = members(*station);
    // Deleting 1002 moves the cursor to the next row, 1003, and leaves four rows.
    ds.locate(QStringLiteral("Mem_No"), 1002);
    ds.deleteRecord();
    EXPECT_EQ(ds.fieldByName(QStringLiteral("Mem_No")).asInt(), 1003);
    EXPECT_EQ(ds.recordCount(), 4);
    // The last row, 1005, has no next row, so after its delete the cursor moves back to 1004 and
    // eof is set.
    ds.last();
    ds.deleteRecord();
    EXPECT_EQ(ds.fieldByName(QStringLiteral("Mem_No")).asInt(), 1004);
    EXPECT_TRUE(ds.eof());
    // Three rows remain: 1001, 1003 and 1004.
    EXPECT_EQ(memberCount(), 3);

    // The usual loop deletes exactly the rows it means to.
    for (ds.first(); !ds.eof();) {
        if (ds.fieldByName(QStringLiteral("Blocked")).asBool() || ds.fieldByName(QStringLiteral("Period")).asInt() == 9)
            ds.deleteRecord();
        else
            ds.next();
    }
    EXPECT_EQ(memNos(ds), (QList<int>{1001, 1004}));

    // A row deleted without keys read yet (freshly opened) moves on just the same.
    Dataset &fresh = members(*station);
    // Deleting 1001 before any keys are read still moves to the next row, 1004.
    fresh.deleteRecord();
    EXPECT_EQ(fresh.fieldByName(QStringLiteral("Mem_No")).asInt(), 1004);
    // One row is left in the table.
    EXPECT_EQ(memberCount(), 1);
}

TEST_F(DatasetTest, PostErrorsGoToTheHandler)
{
    // With no definitions, the log fields come from its columns, and Text is NOT NULL.
    Dataset log(station->db(), QStringLiteral("Logbook"));
    log.open();

    // No handler: the error is raised and the row stays to be corrected.
    log.insert();
    // Only Date is set, so the engine refuses the row for its missing text.
    log.fieldByName(QStringLiteral("Date")).setAsDouble(1);
    // Without a handler the error is thrown, and the row stays in Insert to be corrected.
    EXPECT_THROW(log.post(), DatabaseError);
    EXPECT_EQ(log.state(), Dataset::State::Insert);

    // The log tables' rule: give up the row and end in a silent abort.
    int calls = 0;
    // The handler gives up the row itself, with cancel(), before asking for a silent Abort.
    log.onPostError = [&calls](Dataset &d, const DatabaseError &) {
        ++calls;
        d.cancel();
        return Dataset::PostErrorAction::Abort;
    };
    // The Abort is what reaches the caller, after one handler call.
    EXPECT_THROW(log.post(), Abort);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(log.state(), Dataset::State::Browse);
    // The log is still empty after the abort.
    EXPECT_EQ(other->value(QStringLiteral("SELECT COUNT(*) FROM \"Logbook\"")).toInt(), 0);

    // Retry: the handler mends the row and the post goes through.
    log.onPostError = [&calls](Dataset &d, const DatabaseError &) {
        ++calls;
        d.fieldByName(QStringLiteral("Text")).setAsString(QStringLiteral("mended"));
        return Dataset::PostErrorAction::Retry;
    };
    // The new row has neither Date nor Text, so its first attempt fails and the handler mends it.
    log.insert();
    log.post();
    EXPECT_EQ(calls, 2);
    // The stored text is the one the handler set.
    EXPECT_EQ(other->value(QStringLiteral("SELECT \"Text\" FROM \"Logbook\"")).toString(), QStringLiteral("mended"));

    // A row another station deleted while this one edited it cannot be written.
    Dataset &ds = members(*station);
    // The edit begins while row 1 still exists.
    ds.edit();
    ds.fieldByName(QStringLiteral("Amount")).setAsDouble(1);
    // Another station deletes the row during the edit, so the update finds nothing to write.
    other->exec(QStringLiteral("DELETE FROM \"MEMBERS\" WHERE \"Id\" = 1"));
    bool failed = false;
    // The handler returns Fail, so the post's error is thrown.
    ds.onPostError = [&failed](Dataset &, const DatabaseError &) {
        failed = true;
        return Dataset::PostErrorAction::Fail;
    };
    EXPECT_THROW(ds.post(), DatabaseError);
    EXPECT_TRUE(failed);
    // Four rows are left, so the failed post did not insert the row again.
    EXPECT_EQ(memberCount(), 4);
    // After the cancel, edit() reads the row again, and since the row is gone it throws.
    ds.cancel();
    EXPECT_THROW(ds.edit(), DatabaseError);
}

TEST_F(DatasetTest, CalculatedAndLookupFields)
{
    Dataset &ds = members(*station);
    // A calculated field, FullName, and a lookup field, PeriodDescription. They are fetched once
    // and read again on every row.
    Field &full = ds.fieldByName(QStringLiteral("FullName"));
    Field &period = ds.fieldByName(QStringLiteral("PeriodDescription"));
    EXPECT_TRUE(full.isCalculated());
    EXPECT_TRUE(period.isLookup());
    // Row 1001 has period 1, and row 1002 has period 2. Each field shows the value for the current
    // row.
    EXPECT_EQ(full.asString(), QStringLiteral("John Smith"));
    EXPECT_EQ(period.asString(), QStringLiteral("Peak"));
    ds.next();
    EXPECT_EQ(full.asString(), QStringLiteral("Anna Brown"));
    EXPECT_EQ(period.asString(), QStringLiteral("Off Peak"));
    ds.next();
    // Row 1003 has period 9, which PERIODS lacks, so the lookup is null.
    EXPECT_TRUE(period.isNull());  // period 9 has no row

    // Recalculated as the row is edited.
    ds.edit();
    // Both fields are worked out again on each assignment, before any post.
    ds.fieldByName(QStringLiteral("First")).setAsString(QStringLiteral("Pieter"));
    ds.fieldByName(QStringLiteral("Period")).setAsInt(3);
    EXPECT_EQ(full.asString(), QStringLiteral("Pieter de Villiers"));
    EXPECT_EQ(period.asString(), QStringLiteral("Weekend"));
    // After the post the calculated name is the same as during the edit.
    ds.post();
    EXPECT_EQ(full.asString(), QStringLiteral("Pieter de Villiers"));

    // Other rows, read for a grid without moving the cursor.
    EXPECT_EQ(ds.valueAt(3, full.index()).toString(), QStringLiteral("Ola Ärni"));
    EXPECT_EQ(ds.valueAt(4, period.index()).toString(), QStringLiteral("Peak"));
    // Reading other rows for the grid did not move the cursor.
    EXPECT_EQ(ds.recNo(), 3);

    // A lookup naming a column its table lacks is refused when opening.
    Dataset bad(station->db(), QStringLiteral("MEMBERS"));
    bad.setFieldDefs(
        QList<FieldDef>{FieldDef::data(QStringLiteral("Period"), FieldKind::Long),
                        FieldDef::lookupOf(QStringLiteral("X"), QStringLiteral("Period"), QStringLiteral("PERIODS"),
                                           QStringLiteral("Id"), QStringLiteral("Nope"))});
    // open() checks the lookup's column and refuses.
    EXPECT_THROW(bad.open(), DatabaseError);
    // A field with no column of its own.
    Dataset missing(station->db(), QStringLiteral("MEMBERS"));
    missing.setFieldDefs(QList<FieldDef>{FieldDef::data(QStringLiteral("NoSuchColumn"), FieldKind::Long)});
    // open() refuses a data field with no matching column.
    EXPECT_THROW(missing.open(), DatabaseError);
    // A table that does not exist.
    Dataset noTable(station->db(), QStringLiteral("NOSUCHTABLE"));
    // open() refuses a missing table as well.
    EXPECT_THROW(noTable.open(), DatabaseError);
}

TEST_F(DatasetTest, StaticCopyIsReadOnlyAndFixedUntilRequeried)
{
    Dataset &ds = members(*station, false);
    // A static copy must be chosen before the dataset opens.
    ds.setStaticCopy(true);
    ds.open();
    // Edit, insert and delete are all refused on a static copy.
    EXPECT_THROW(ds.edit(), DatabaseError);
    EXPECT_THROW(ds.insert(), DatabaseError);
    EXPECT_THROW(ds.deleteRecord(), DatabaseError);

    // The stored row and the table both change, but the copy still shows "Brown" and five rows.
    other->exec(QStringLiteral("UPDATE \"MEMBERS\" SET \"Surname\" = 'Changed' WHERE \"Id\" = 2"));
    addMember(QStringLiteral("Zulu"), QStringLiteral("Z"), 1006, 1, false, 1, 0);
    ds.next();
    EXPECT_EQ(ds.fieldByName(QStringLiteral("Surname")).asString(), QStringLiteral("Brown"));
    EXPECT_EQ(ds.recordCount(), 5);

    // Setting an order reads the table again. 1002 now has the surname "Changed", and Zulu's row
    // 1006 appears. On SQLite the non-ASCII surname sorts after "Zulu", and on PostgreSQL it comes
    // first.
    ds.setIndexFieldNames(QStringLiteral("Surname;First"));  // re-reads, sorted
    EXPECT_EQ(ds.recordCount(), 6);
    const QList<int> sorted = testOnPostgres() ? QList<int>{1004, 1002, 1003, 1005, 1001, 1006}
                                               : QList<int>{1002, 1003, 1005, 1001, 1006, 1004};
    EXPECT_EQ(memNos(ds), sorted);
    // locate works on the copy's sorted rows, and its calculated field is still filled in.
    EXPECT_TRUE(ds.locate(QStringLiteral("Mem_No"), 1001));
    EXPECT_EQ(ds.recNo(), testOnPostgres() ? 5 : 4);
    EXPECT_EQ(ds.fieldByName(QStringLiteral("FullName")).asString(), QStringLiteral("John Smith"));
}

TEST_F(DatasetTest, AWalkReadsTheRestInBatchesThatLeaveTheConnectionFree)
{
    // More rows than one batch reads, so the walk crosses batches and ends on a short one.
    QSqlDatabase db = other->db();
    // The added rows are made inside one transaction, and the commit must succeed before the
    // dataset opens.
    ASSERT_TRUE(db.transaction());
    for (int i = 0; i < 1200; ++i)
        addMember(QStringLiteral("Row"), QString::number(i), 2000 + i, 0, false, 1 + i % 3, i);
    ASSERT_TRUE(db.commit());

    Dataset &ds = members(*station, false);
    ds.setIndexName(QStringLiteral("Member Number"));
    ds.open();
    // The walk starts from the current row, 1003, not from the first.
    ASSERT_TRUE(ds.locate(QStringLiteral("Mem_No"), 1003));
    QList<int> seen;
    QStringList names, periods;
    // The visit returns true to go on. The result is the number of rows handed to the visit.
    const int handed = ds.forEachRow([&] {
        const int memNo = ds.fieldByName(QStringLiteral("Mem_No")).asInt();
        // On the first row only, 2900 is deleted. That row sits in a later batch, so the walk must
        // not hand it over.
        if (seen.isEmpty()) {
            // Another station deletes a row of a later batch; this one reads on the walk's own
            // connection between rows.
            other->exec(QStringLiteral("DELETE FROM \"MEMBERS\" WHERE \"Mem_No\" = 2900"));
        }
        // A read on the station's own connection in the middle of the walk. It succeeds, so the
        // walk is not holding that connection between rows.
        EXPECT_EQ(station->value(QStringLiteral("SELECT COUNT(*) FROM \"PERIODS\"")).toInt(), 3);
        seen << memNo;
        // Calculated and lookup fields are filled for each row the walk hands over.
        names << ds.fieldByName(QStringLiteral("FullName")).asString();
        periods << ds.fieldByName(QStringLiteral("PeriodDescription")).asString();
        return true;
    });
    // Rows 1003 to 1005, then every added row except the deleted 2900.
    QList<int> expected{1003, 1004, 1005};
    for (int i = 0; i < 1200; ++i)
        if (2000 + i != 2900)
            expected << 2000 + i;
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(handed, expected.size());
    // The second row handed over is 1004, so its full name is "Ola Ärni", and the last is "1199
    // Row".
    EXPECT_EQ(names.value(1), QStringLiteral("Ola Ärni"));
    EXPECT_EQ(names.last(), QStringLiteral("1199 Row"));
    // Index 3 is 2000, whose period is 1, so "Peak". Index 5 is 2002, whose period is 3, so
    // "Weekend".
    EXPECT_EQ(periods.value(3), QStringLiteral("Peak"));     // 2000: period 1
    EXPECT_EQ(periods.value(5), QStringLiteral("Weekend"));  // 2002: period 3
    // The cursor stays where it was.
    EXPECT_EQ(ds.fieldByName(QStringLiteral("Mem_No")).asInt(), 1003);
    EXPECT_FALSE(ds.eof());

    // The visit stops the walk; a static copy walks its own rows.
    int visits = 0;
    // The visit returns false on its second call. That stops the walk, and the stopping row still
    // counts, so the result is 2.
    EXPECT_EQ(ds.forEachRow([&] { return ++visits < 2; }), 2);
    Dataset &copy = members(*station, false);
    // A static copy walks the rows it holds, in the same order as memNos reads them.
    copy.setStaticCopy(true);
    copy.open();
    QList<int> copied;
    copy.forEachRow([&] {
        copied << copy.fieldByName(QStringLiteral("Mem_No")).asInt();
        return true;
    });
    // The walked rows match the copy's own order.
    EXPECT_EQ(copied, memNos(copy));
}

// A station repeats the same small reads every second; each keeps its prepared statement, and
// none may keep the file: on SQLite a read left unfinished holds its read lock, and another
// station's write would wait for it.
TEST_F(DatasetTest, RepeatedReadsLeaveTheFileFreeAndGoOnOnAConnectionOpenedAgain)
{
    // A normal dataset and a static copy, both read again in every round.
    Dataset &ds = members(*station);
    Dataset &copy = members(*station, false);
    copy.setStaticCopy(true);
    copy.open();
    // With a busy timeout of 0 on "other", a read lock the station still holds would make
    // addMember's write fail at once instead of waiting.
    if (!testOnPostgres())
        other->exec(QStringLiteral("PRAGMA busy_timeout = 0"));  // a held lock fails the write at once
    // Every kind of read the station repeats: requery, locate (found and not found), counting,
    // distinct values and refresh. Every check it makes must still pass after each round.
    auto readEverything = [&](int expectedRows) {
        ds.requery();
        copy.requery();
        EXPECT_TRUE(ds.locate(QStringLiteral("Mem_No"), 1003));
        EXPECT_FALSE(ds.locate(QStringLiteral("Mem_No"), 999));
        EXPECT_EQ(ds.recordCount(), expectedRows);
        EXPECT_EQ(copy.recordCount(), expectedRows);
        // All seeded and added members share Type 'A', so there is one distinct value.
        EXPECT_EQ(ds.distinctValues({QStringLiteral("Type")}).size(), 1);
        ds.refreshTable();
    };
    // Rounds see 5, 6 and 7 rows, because one member is added after each round.
    for (int round = 0; round < 3; ++round) {
        readEverything(5 + round);
        addMember(QStringLiteral("Round"), QString::number(round), 1100 + round, 0, false, 1, 0);
    }

    // The connection is closed and opened again, as after a lost connection: the reads go on and
    // see what was written meanwhile.
    QSqlDatabase db = station->db();
    db.close();
    // The change is made while the station is closed, so only reads after the reopen can show it.
    other->exec(QStringLiteral("UPDATE \"MEMBERS\" SET \"Surname\" = 'Moved' WHERE \"Mem_No\" = 1003"));
    // The connection is opened again with the location taken from the file's folder.
    DatabaseLocation::forFolder(QFileInfo(m_folder.courtsFile()).absolutePath())
        .openConnection(db, DatabaseLocation::Which::Courts);
    ASSERT_TRUE(db.isOpen());
    // The reads go on, on the reopened connection, and see all 8 rows.
    readEverything(8);
    // The change made while the connection was closed shows through both the dataset and the copy.
    EXPECT_EQ(ds.fieldByName(QStringLiteral("Surname")).asString(), QStringLiteral("Moved"));
    ASSERT_TRUE(copy.locate(QStringLiteral("Mem_No"), 1003));
    EXPECT_EQ(copy.fieldByName(QStringLiteral("Surname")).asString(), QStringLiteral("Moved"));
    // A ninth member, for the rounds below.
    addMember(QStringLiteral("After"), QStringLiteral("Reopen"), 1200, 0, false, 1, 0);

    // The statements kept do not grow with the reads.
    if (!testOnPostgres()) {
        // SQLite's count of prepared statements on the station. Twenty more rounds must leave it
        // unchanged.
        const int kept = StatementTrace::preparedStatements(station->db());
        for (int round = 0; round < 20; ++round)
            readEverything(9);
        EXPECT_EQ(StatementTrace::preparedStatements(station->db()), kept);
    }
}

TEST(DisplayFormat, NumbersAndTimes)
{
    // Rounding goes to the nearest value, with halves away from zero: 2.125 gives 2.13 and -2.125
    // gives -2.13.
    EXPECT_EQ(DisplayFormat::formatNumber(2.125, QStringLiteral("#0.00")), QStringLiteral("2.13"));
    EXPECT_EQ(DisplayFormat::formatNumber(-2.125, QStringLiteral("#0.00")), QStringLiteral("-2.13"));
    // A negative value that rounds to zero shows no minus sign.
    EXPECT_EQ(DisplayFormat::formatNumber(-0.001, QStringLiteral("#0.00")), QStringLiteral("0.00"));
    EXPECT_EQ(DisplayFormat::formatNumber(0.125, QStringLiteral("#0.0000")), QStringLiteral("0.1250"));
    EXPECT_EQ(DisplayFormat::formatNumber(7, QStringLiteral("#0.0")), QStringLiteral("7.0"));
    // Commas in the format group thousands. "0.##" drops trailing zeros, so 1.5 shows as "1.5".
    EXPECT_EQ(DisplayFormat::formatNumber(1234567.5, QStringLiteral("#,##0.00")), QStringLiteral("1,234,567.50"));
    EXPECT_EQ(DisplayFormat::formatNumber(1.5, QStringLiteral("0.##")), QStringLiteral("1.5"));
    // A date and time as a number of days, the form formatDateTime takes.
    const double t = DateTime::fromDateAndTime(QDate(2024, 3, 5), QTime(7, 5)).days();
    // "t" gives hours and minutes. "nn" stands for minutes, and "mm" right after "hh" is also
    // minutes, not the month: 07:05, not 07:03.
    EXPECT_EQ(DisplayFormat::formatDateTime(t, QStringLiteral("t")), QStringLiteral("07:05"));
    EXPECT_EQ(DisplayFormat::formatDateTime(t, QStringLiteral("dd/mm/yyyy hh:nn")), QStringLiteral("05/03/2024 07:05"));
    EXPECT_EQ(DisplayFormat::formatDateTime(t, QStringLiteral("hh:mm")), QStringLiteral("07:05"));
}

// --- the grid model --------------------------------------------------------------------------

TEST_F(DatasetTest, ModelShowsLabelsFormatsAndCheckBoxes)
{
    // A model over the seeded members.
    Dataset &ds = members(*station);
    DatasetModel model(&ds);
    // Columns are named without regard to case: "first" finds First.
    model.setColumns({QStringLiteral("Surname"), QStringLiteral("first"), QStringLiteral("Amount"),
                      QStringLiteral("Blocked"), QStringLiteral("PeriodDescription"), QStringLiteral("FullName")});
    ASSERT_EQ(model.columnCount(), 6);
    EXPECT_EQ(model.rowCount(), 5);
    // Headers show display labels: First is headed "First Name", and Surname keeps its name.
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("First Name"));
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Surname"));
    // Amount is shown through its "#0.00" format, so 10.5 shows as "10.50".
    EXPECT_EQ(model.data(model.index(0, 2)).toString(), QStringLiteral("10.50"));
    EXPECT_EQ(model.data(model.index(1, 2)).toString(), QStringLiteral("-3.25"));
    // Blocked is shown as a check box: 1002 is checked and 1001 is not.
    EXPECT_EQ(model.data(model.index(1, 3), Qt::CheckStateRole).toInt(), int(Qt::Checked));
    EXPECT_EQ(model.data(model.index(0, 3), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    EXPECT_TRUE(model.flags(model.index(0, 3)) & Qt::ItemIsUserCheckable);
    // The lookup column cannot be edited in the grid.
    EXPECT_FALSE(model.flags(model.index(0, 4)) & Qt::ItemIsEditable);
    EXPECT_EQ(model.data(model.index(1, 4)).toString(), QStringLiteral("Off Peak"));
    EXPECT_EQ(model.data(model.index(3, 5)).toString(), QStringLiteral("Ola Ärni"));

    // The model follows the cursor and the requery.
    QSignalSpy moved(&model, &DatasetModel::currentRowChanged);
    // Moving the dataset's cursor moves the model's current row, to 0-based row 4, and emits
    // currentRowChanged.
    ds.last();
    EXPECT_EQ(model.currentRow(), 4);
    EXPECT_FALSE(moved.isEmpty());
    // The stored row is not shown until refreshTable. The refresh keeps the current row at 4,
    // since 1006 is added after 1005.
    addMember(QStringLiteral("Zulu"), QStringLiteral("Z"), 1006, 1, false, 1, 0);
    EXPECT_EQ(model.rowCount(), 5);
    ds.refreshTable();
    EXPECT_EQ(model.rowCount(), 6);
    EXPECT_EQ(model.currentRow(), 4);
    // The model's current row drives the dataset's cursor: row 1 is 1002.
    model.setCurrentRow(1);
    EXPECT_EQ(ds.fieldByName(QStringLiteral("Mem_No")).asInt(), 1002);
}

TEST_F(DatasetTest, ModelEditsThroughTheDatasetRules)
{
    // The grid and the dataset share one cursor. Edits through the grid post and refuse as the
    // dataset would.
    Dataset &ds = members(*station);
    DatasetModel model(&ds);
    // The dataset's field indexes, used as the model's columns below.
    const int amount = ds.fieldByName(QStringLiteral("Amount")).index();
    const int blocked = ds.fieldByName(QStringLiteral("Blocked")).index();
    const int type = ds.fieldByName(QStringLiteral("Type")).index();
    // Refusals are reported through editFailed, and changes through dataChanged.
    QSignalSpy failed(&model, &DatasetModel::editFailed);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // The text "12.5" is taken as a number and posted at once. The dataset returns to Browse, and
    // the grid shows "12.50".
    EXPECT_TRUE(model.setData(model.index(2, amount), QStringLiteral("12.5")));
    EXPECT_DOUBLE_EQ(other->value(QStringLiteral("SELECT \"Amount\" FROM \"MEMBERS\" WHERE \"Id\" = 3")).toDouble(),
                     12.5);
    EXPECT_EQ(model.data(model.index(2, amount)).toString(), QStringLiteral("12.50"));
    EXPECT_EQ(ds.state(), Dataset::State::Browse);
    EXPECT_FALSE(changed.isEmpty());

    // Checking the box stores 1 in Blocked.
    EXPECT_TRUE(model.setData(model.index(0, blocked), int(Qt::Checked), Qt::CheckStateRole));
    EXPECT_EQ(other->value(QStringLiteral("SELECT \"Blocked\" FROM \"MEMBERS\" WHERE \"Id\" = 1")).toInt(), 1);

    // Refused values and posts are reported, and nothing is written.
    EXPECT_FALSE(model.setData(model.index(1, type), QStringLiteral("TOO LONG")));
    ASSERT_EQ(failed.size(), 1);
    EXPECT_TRUE(failed.at(0).at(0).toString().contains(QStringLiteral("'Category' holds at most 2")));
    EXPECT_EQ(ds.state(), Dataset::State::Browse);
    ds.beforePost = [](Dataset &) { throw Abort(); };
    // A post refused by Abort is reported with an empty message, because Abort has none. The edit
    // is left open.
    EXPECT_FALSE(model.setData(model.index(1, amount), 99));
    ASSERT_EQ(failed.size(), 2);
    EXPECT_EQ(failed.at(1).at(0).toString(), QString());
    EXPECT_EQ(ds.state(), Dataset::State::Edit);
    // Cancelling drops the refused 99. The stored and shown Amount stay -3.25.
    ds.cancel();
    EXPECT_DOUBLE_EQ(other->value(QStringLiteral("SELECT \"Amount\" FROM \"MEMBERS\" WHERE \"Id\" = 2")).toDouble(),
                     -3.25);
    EXPECT_EQ(model.data(model.index(1, amount)).toString(), QStringLiteral("-3.25"));

    // A new row shows as the last row while it is being inserted.
    ds.beforePost = nullptr;
    // While inserting, the model shows the new row as a sixth row and makes it the current one.
    ds.insert();
    EXPECT_EQ(model.rowCount(), 6);
    EXPECT_EQ(model.currentRow(), 5);
    // An assignment to the row being inserted does not post it. Only post() writes it, and then
    // the count stays 6.
    EXPECT_TRUE(model.setData(model.index(5, type), QStringLiteral("B")));
    EXPECT_EQ(ds.state(), Dataset::State::Insert);
    ds.post();
    EXPECT_EQ(model.rowCount(), 6);
    // Exactly one stored row has Type 'B', the one inserted through the grid.
    EXPECT_EQ(memberCount(QStringLiteral("\"Type\" = 'B'")), 1);
}

}  // namespace

#include "database/SchemaCatalogue.h"

namespace {

// Every table of the catalogue opens on a database made by the schema steps, in each of its
// named orders, with its lookup fields resolved.
TEST(DatasetCatalogue, EveryTableOpensThroughItsDefinition)
{
    // A folder of its own, separate from the fixture's.
    TestDatabaseFolder folder;
    ASSERT_TRUE(folder.made());
    // Both databases are built by the schema steps, then checked against the catalogue.
    for (const auto which : {SchemaManager::Database::Courts, SchemaManager::Database::Status}) {
        Connection conn(folder.file(which));
        // The connection for this database, used for both the upgrade and the datasets.
        QSqlDatabase db = conn.db();
        QString error;
        // upgrade reports why it failed through the error text, which becomes the assertion's
        // message.
        ASSERT_TRUE(SchemaManager::upgrade(db, which, &error)) << error.toStdString();
        for (const TableDef &table : SchemaCatalogue::tables()) {
            // Only the tables that belong to the database just built are opened.
            if (table.database != which)
                continue;
            SCOPED_TRACE(table.name.toStdString());
            Dataset ds(db, table.name);
            // The catalogue's definition supplies the fields, lookups and indexes. open() checks
            // each against the real table.
            ds.setTableDef(table);
            ASSERT_NO_THROW(ds.open());
            for (const IndexDef &ix : table.indexes)
                EXPECT_NO_THROW(ds.setIndexName(ix.name)) << ix.name.toStdString();
            // recordCount must run without error.
            EXPECT_NO_THROW(ds.recordCount());
            // Each dataset is closed before the next table opens.
            ds.close();
        }
    }
}

}  // namespace
