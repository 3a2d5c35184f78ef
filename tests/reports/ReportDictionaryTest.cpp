/*
 * Exercises ReportDictionary::GetFieldNames, which fills the Database Fields table with one row
 * per field of each report source, and the ReportRules attached to the report datasets. The
 * fixture opens a station, answers the two clearing questions through scripted dialog answers, and
 * reads rows back with plain SQL. A build answered No to the first question merges with the rows
 * already there; two Yes answers clear them, create new rows with new ids and repoint Report
 * Fields and Report Criteria at them. ReportRulesTest builds on the same fixture to check the
 * defaults given on insert, the deletes that follow a report's deletion and the moving of columns.
 */
#include "station/ConfigTestRig.h"

#include "database/OpenWrites.h"
#include "database/SchemaCatalogue.h"
#include "database/SqlDialect.h"
#include "platform/BusyIndicator.h"
#include "reports/ReportDictionary.h"
#include "reports/ReportRules.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

#include <functional>

namespace {

using Answer = Dialogs::Answer;

class ReportDictionaryTest : public ConfigTestBase {
protected:
    void SetUp() override
    {
        ConfigTestBase::SetUp();
        openStation();
        // The rules object is made only for what it does to data; nothing here keeps it, and the
        // later tests rely on the defaults and linked datasets it sets up.
        ReportRules rules(*data);
    }

    // Builds the dictionary with the given answers to the two clearing questions.
    bool build(std::deque<Answer> answers)
    {
        // Answers are used in order, one per question; a No to the first question asks no second
        // one, so a single answer is enough for it.
        dialogs.answers = std::move(answers);
        NullBusyIndicator busy;
        // A fresh dictionary for each build, with a busy indicator that shows nothing; the result
        // says whether the build wrote its rows.
        return ReportDictionary(*data, dialogs, busy).GetFieldNames();
    }
    // Counts dictionary rows that match a raw SQL condition; the default condition counts them
    // all.
    int count(const QString &where = QStringLiteral("1 = 1"))
    {
        return club->value(QStringLiteral("SELECT COUNT(*) FROM \"Database Fields\" WHERE ") + where).toInt();
    }
    // Returns Id, description, type, alignment, precision, width, Export and Field Id of one field
    // of one source, in that order; the tests index the list by these positions.
    QVariantList row(int source, const QString &field)
    {
        QSqlQuery q(data->ADOConnection());
        q.prepare(QStringLiteral("SELECT \"Id\", \"Field Description\", \"Field Type\", \"Default Alignment\", "
                                 "\"Default Precision\", \"Default Width\", \"Export\", \"Field Id\" "
                                 "FROM \"Database Fields\" WHERE \"Database\" = ? AND \"Field Name\" = ?"));
        q.addBindValue(source);
        q.addBindValue(field);
        // A failed query and a missing row both give an empty list, which the callers' isEmpty
        // checks catch.
        if (!q.exec() || !q.next())
            return {};
        QVariantList out;
        for (int i = 0; i < 8; ++i)
            out << q.value(i);
        return out;
    }
};

TEST_F(ReportDictionaryTest, FirstBuildHasARowPerSourceFieldWithItsDefaults)
{
    ASSERT_TRUE(build({Answer::No}));
    int expected = 0;
    // Every source must contribute fields, and the total number of rows is the sum of the sources'
    // field counts.
    for (int source = 0; source < ReportDictionary::kSourceCount; ++source) {
        const auto fields = ReportDictionary::SourceFields(source);
        ASSERT_FALSE(fields.empty()) << source;
        expected += int(fields.size());
        // "Field Id" counts from 0 within each source, in the field list's order.
        EXPECT_EQ(row(source, fields.front().name).value(7).toInt(), 0);
        EXPECT_EQ(row(source, fields.back().name).value(7).toInt(), int(fields.size()) - 1);
    }
    EXPECT_EQ(count(), expected);
    // Every newly made row is marked for export.
    EXPECT_EQ(count(QStringLiteral("\"Export\" = 1")), expected);

    struct Case {
        int source;
        const char *field;
        int type;
        const char *alignment;
        int precision;
        int width;
    };
    // Each case gives the stored type code with the alignment, precision and width that go with
    // it. In these cases only the numeric fields are right-aligned, and only the two doubles get a
    // precision of 2; the auto-increment Id gets 0.
    const Case cases[] = {
        {0, "S_Credit", 6, "Right", 2, 60},     // a double
        {0, "Mem_No", 6, "Right", 2, 60},       // member numbers are doubles too
        {0, "Id", 14, "Right", 0, 60},          // auto-increment
        {0, "Blocked", 5, "Left", 0, 20},       // yes/no: display width 5
        {0, "E_Mail_Adr", 24, "Left", 0, 200},  // 200 characters, capped at 200
        {2, "Date", 11, "Left", 0, 120},        // date and time
    };
    for (const Case &c : cases) {
        const QVariantList r = row(c.source, QString::fromLatin1(c.field));
        ASSERT_FALSE(r.isEmpty()) << c.field;
        EXPECT_EQ(r.value(2).toInt(), c.type) << c.field;
        EXPECT_EQ(r.value(3).toString(), QString::fromLatin1(c.alignment)) << c.field;
        EXPECT_EQ(r.value(4).toInt(), c.precision) << c.field;
        EXPECT_EQ(r.value(5).toInt(), c.width) << c.field;
    }
    // The description is the display label, or the name when there is none.
    const TableDef *clublist = SchemaCatalogue::table(QStringLiteral("CLUBLIST"));
    const FieldDef *surname = clublist->field(QStringLiteral("Surname"));
    // Compared with whichever the catalogue holds, so the check stands whether or not Surname has
    // a label.
    EXPECT_EQ(row(0, QStringLiteral("Surname")).value(1).toString(),
              surname->label.isEmpty() ? surname->name : surname->label);
}

TEST_F(ReportDictionaryTest, RebuildKeepsEditedRowsMatchesWithoutCaseAndDropsVanishedFields)
{
    ASSERT_TRUE(build({Answer::No}));
    const int rows = count();
    const QVariant surnameId = row(0, QStringLiteral("Surname")).value(0);
    // The rename to SURNAME means the rebuild can only find this row by comparing names without
    // case; the edited description, the Export flag set off and the width of 77 must all survive
    // it.
    club->exec(QStringLiteral("UPDATE \"Database Fields\" SET \"Field Description\" = 'Family name', \"Export\" = 0, "
                              "\"Default Width\" = 77, \"Field Name\" = 'SURNAME' WHERE \"Id\" = ?"),
               {surnameId});
    // A row for a field that no source has; the rebuild must remove it even though it is marked
    // Checked.
    club->exec(QStringLiteral("INSERT INTO \"Database Fields\" (\"Database\", \"Field Name\", \"Checked\") "
                              "VALUES (0, 'Gone', 1)"));

    // "Do you want to clear ...?" Yes, "Are you sure ...?" No: merged, nothing cleared.
    ASSERT_TRUE(build({Answer::Yes, Answer::No}));
    // The same count as before: Gone was removed, and no second row was added for Surname because
    // SURNAME already stands for it.
    EXPECT_EQ(count(), rows);
    EXPECT_EQ(count(QStringLiteral("\"Field Name\" = 'Gone'")), 0);
    const QVariantList kept = row(0, QStringLiteral("SURNAME"));
    ASSERT_FALSE(kept.isEmpty());
    // The same Id, so the row was updated in place, not deleted and inserted again.
    EXPECT_EQ(kept.value(0), surnameId);
    EXPECT_EQ(kept.value(1).toString(), QStringLiteral("Family name"));
    EXPECT_EQ(kept.value(5).toInt(), 77);
    EXPECT_FALSE(kept.value(6).toBool());
    // The last two dialog texts are the two questions, asked in this order.
    EXPECT_EQ(dialogs.texts().mid(dialogs.texts().size() - 2),
              (QStringList{ReportDictionary::kClearQuestion, ReportDictionary::kClearConfirmation}));
}

TEST_F(ReportDictionaryTest, ClearingPointsReportColumnsAndCriteriaAtTheNewRows)
{
    ASSERT_TRUE(build({Answer::No}));
    const qint64 oldSurname = row(0, QStringLiteral("Surname")).value(0).toLongLong();
    const qint64 oldCredit = row(0, QStringLiteral("S_Credit")).value(0).toLongLong();
    // A report on source 0 whose column points at Surname and whose criterion points at S_Credit,
    // both by their ids from the first build.
    club->exec(
        QStringLiteral("INSERT INTO \"Reports\" (\"Id\", \"Description\", \"Database\") VALUES (1, 'Smiths', 0)"));
    club->exec(QStringLiteral(
                   "INSERT INTO \"Report Fields\" (\"Report Id\", \"Field Id\", \"Width\") VALUES (1, ?, 50)"),
               {oldSurname});
    club->exec(QStringLiteral("INSERT INTO \"Report Criteria\" (\"Report Id\", \"Field Id\", \"Operator\", \"Value\") "
                              "VALUES (1, ?, '>', '10')"),
               {oldCredit});

    // Two Yes answers clear the dictionary and build it again, so every field gets a new id.
    ASSERT_TRUE(build({Answer::Yes, Answer::Yes}));
    const qint64 newSurname = row(0, QStringLiteral("Surname")).value(0).toLongLong();
    const qint64 newCredit = row(0, QStringLiteral("S_Credit")).value(0).toLongLong();
    EXPECT_GT(newSurname, oldSurname);  // ids are never reused
    // The report's column and criterion now carry the new ids, so they still name the same fields.
    EXPECT_EQ(club->value(QStringLiteral("SELECT \"Field Id\" FROM \"Report Fields\"")).toLongLong(), newSurname);
    EXPECT_EQ(club->value(QStringLiteral("SELECT \"Field Id\" FROM \"Report Criteria\"")).toLongLong(), newCredit);
}

TEST_F(ReportDictionaryTest, ABuildThatCannotWriteLeavesTheDictionaryAsItWasAndSaysSo)
{
    ASSERT_TRUE(build({Answer::No}));
    const int rows = count();
    // An edit that must still be there after the failed build.
    club->exec(QStringLiteral("UPDATE \"Database Fields\" SET \"Field Description\" = 'Edited' WHERE \"Id\" = 1"));
    // Another program holds the club's write lock.
    QSqlQuery other(club->db());
    // A second query on the club's database opens a write with the dialect's own begin statements,
    // so the build cannot start its own write.
    for (const QString &begin : SqlDialect::forDatabase(club->db())->beginWrite())
        ASSERT_TRUE(other.exec(begin)) << other.lastError().text().toStdString();
    // The build gives up and reports failure instead of clearing anything.
    EXPECT_FALSE(build({Answer::Yes, Answer::Yes}));
    // The other writer lets go, so the rows can be read for the checks below.
    ASSERT_TRUE(other.exec(QStringLiteral("ROLLBACK")));
    // Neither the row count nor the edited description changed, so no part of the clear was kept.
    EXPECT_EQ(count(), rows);
    EXPECT_EQ(club->value(QStringLiteral("SELECT \"Field Description\" FROM \"Database Fields\" WHERE \"Id\" = 1")),
              QVariant(QStringLiteral("Edited")));
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.shown.back().kind, Dialogs::Kind::Error);
    // The user sees an error whose text starts with this fixed prefix, followed by the cause.
    EXPECT_TRUE(dialogs.shown.back().text.startsWith(QStringLiteral("The list of fields could not be updated: ")));
}

TEST_F(ReportDictionaryTest, NoWindowEventRunsInsideTheRebuildsWrite)
{
    // A window event waiting all through the rebuild (the loop's timer, a click), taken whenever
    // the rebuild lets events run.
    const QSqlDatabase db = data->ADOConnection();
    int ran = 0;
    int insideWrite = 0;
    bool waiting = true;
    // The event schedules itself again while waiting is set, so one is pending whenever the
    // rebuild lets the event loop run.
    std::function<void()> event = [&] {
        ++ran;
        // Counts each run that happens while a write is open on the station's connection.
        if (OpenWrites::active(db))
            ++insideWrite;
        if (waiting)
            QTimer::singleShot(0, event);
    };
    QTimer::singleShot(0, event);
    ASSERT_TRUE(build({Answer::No}));
    // Stops the rescheduling and lets the last pending event run.
    waiting = false;
    QCoreApplication::processEvents();
    // At least one event must have run; otherwise a count of zero inside the write would prove
    // nothing.
    EXPECT_GT(ran, 0);
    EXPECT_EQ(insideWrite, 0);
}

class ReportRulesTest : public ReportDictionaryTest {
protected:
    void SetUp() override
    {
        ReportDictionaryTest::SetUp();
        // Each rules test starts from a first build of the dictionary.
        ASSERT_TRUE(build({Answer::No}));
        // Opens the four datasets that the rules link, leaving any already open as they are.
        for (Dataset *ds : {&data->ReportTable(), &data->ReportFieldTable(), &data->ReportCriteriaTable(),
                            &data->DatabaseFieldTable()})
            if (!ds->isActive())
                ds->open();
    }
    // Inserts and posts a report through the dataset, so the rules run on it, and returns the Id
    // it was given on posting.
    qint64 addReport(const QString &description, int source)
    {
        Dataset &reports = data->ReportTable();
        reports.insert();
        reports.fieldByName(QStringLiteral("Description")).setAsString(description);
        reports.fieldByName(QStringLiteral("Database")).setAsInt(source);
        reports.post();
        return reports.fieldByName(QStringLiteral("Id")).asLong();
    }
    // Adds a column to the current report for a source 0 field, found by its dictionary id, at the
    // given Left; the rules fill in the report and the field's defaults.
    void addColumn(const QString &field, int left)
    {
        Dataset &columns = data->ReportFieldTable();
        columns.insert();
        columns.fieldByName(QStringLiteral("Field Id")).setValue(row(0, field).value(0));
        columns.fieldByName(QStringLiteral("Left")).setAsInt(left);
        columns.post();
    }
    // Lists the columns as name@Left in the order they were added, which shows whether a move
    // changed the settings while the places stayed.
    QStringList columnOrder()
    {
        QStringList out;
        QSqlQuery q(data->ADOConnection());
        q.exec(QStringLiteral("SELECT d.\"Field Name\", f.\"Left\" FROM \"Report Fields\" f JOIN \"Database Fields\" d "
                              "ON d.\"Id\" = f.\"Field Id\" ORDER BY f.\"Id\""));
        while (q.next())
            out << q.value(0).toString() + u'@' + q.value(1).toString();
        return out;
    }
};

TEST_F(ReportRulesTest, NewRowsGetTheirDefaultsAndColumnsFollowTheChosenField)
{
    Dataset &reports = data->ReportTable();
    // Starting an insert alone, before any field is set, fills in the defaults checked below.
    reports.insert();
    EXPECT_EQ(reports.fieldByName(QStringLiteral("Orientation")).asString(), QStringLiteral("Portrait"));
    EXPECT_EQ(reports.fieldByName(QStringLiteral("Columns")).asInt(), 1);
    EXPECT_EQ(reports.fieldByName(QStringLiteral("Row Height")).asInt(), 15);
    EXPECT_EQ(reports.fieldByName(QStringLiteral("Column Spacing")).asInt(), 10);
    // The source stays empty until it is chosen.
    EXPECT_TRUE(reports.fieldByName(QStringLiteral("Database")).isNull());
    reports.fieldByName(QStringLiteral("Database")).setAsInt(2);
    // The dictionary at once offers the fields of the new source.
    EXPECT_EQ(data->DatabaseFieldTable().fieldByName(QStringLiteral("Database")).asInt(), 2);
    // Cancelled so that the dataset leaves insert state before addReport starts its own insert.
    reports.cancel();

    const qint64 report = addReport(QStringLiteral("Balances"), 0);
    addColumn(QStringLiteral("S_Credit"), 0);
    Dataset &columns = data->ReportFieldTable();
    EXPECT_EQ(columns.fieldByName(QStringLiteral("Report Id")).asLong(), report);
    // S_Credit takes its dictionary width, alignment and precision, and is marked for a total;
    // Surname below is not.
    EXPECT_EQ(columns.fieldByName(QStringLiteral("Width")).asInt(), 60);
    EXPECT_EQ(columns.fieldByName(QStringLiteral("Alignment")).asString(), QStringLiteral("Right"));
    EXPECT_EQ(columns.fieldByName(QStringLiteral("Precision")).asInt(), 2);
    EXPECT_TRUE(columns.fieldByName(QStringLiteral("Total")).asBool());
    addColumn(QStringLiteral("Surname"), 60);
    EXPECT_FALSE(columns.fieldByName(QStringLiteral("Total")).asBool());
    EXPECT_EQ(columns.fieldByName(QStringLiteral("Alignment")).asString(), QStringLiteral("Left"));

    // A report being inserted shows no columns.
    reports.insert();
    EXPECT_TRUE(columns.isEmpty());
    reports.cancel();
}

TEST_F(ReportRulesTest, DeletingAReportTakesOnlyItsOwnColumnsAndCriteria)
{
    const qint64 keep = addReport(QStringLiteral("Keep"), 0);
    addColumn(QStringLiteral("Surname"), 0);
    const qint64 drop = addReport(QStringLiteral("Drop"), 0);
    addColumn(QStringLiteral("First"), 0);
    // A criterion posted with only what the rules fill in, which ties it to the current report,
    // Drop.
    data->ReportCriteriaTable().insert();
    data->ReportCriteriaTable().post();
    ASSERT_TRUE(data->ReportTable().locate(QStringLiteral("Id"), drop));
    // Deleting the report must also delete its columns and criteria.
    data->ReportTable().deleteRecord();
    EXPECT_EQ(
        club->value(QStringLiteral("SELECT COUNT(*) FROM \"Report Fields\" WHERE \"Report Id\" = ?"), {drop}).toInt(),
        0);
    EXPECT_EQ(club->value(QStringLiteral("SELECT COUNT(*) FROM \"Report Criteria\"")).toInt(), 0);
    // Keep's single column is still there.
    EXPECT_EQ(
        club->value(QStringLiteral("SELECT COUNT(*) FROM \"Report Fields\" WHERE \"Report Id\" = ?"), {keep}).toInt(),
        1);
}

TEST_F(ReportRulesTest, MovingAColumnSwapsItsSettingsButNotThePlaces)
{
    addReport(QStringLiteral("Three"), 0);
    addColumn(QStringLiteral("Surname"), 0);
    addColumn(QStringLiteral("First"), 100);
    addColumn(QStringLiteral("S_Credit"), 200);
    Dataset &columns = data->ReportFieldTable();

    struct Step {
        int startRow;
        int direction;
        QStringList after;
    };
    // Rows count from 1; as the results show, direction 1 moves a column up and -1 moves it down,
    // and a move past either end changes nothing. Each Left stays with its row while the field
    // moves.
    const Step steps[] = {
        {1, 1, {"Surname@0", "First@100", "S_Credit@200"}},   // the first column up: nothing
        {3, -1, {"Surname@0", "First@100", "S_Credit@200"}},  // the last column down: nothing
        {3, 1, {"Surname@0", "S_Credit@100", "First@200"}},   // the last column up
        {1, -1, {"S_Credit@0", "Surname@100", "First@200"}},  // the first column down
    };
    for (const Step &s : steps) {
        ASSERT_TRUE(columns.setRecNo(s.startRow));
        // ChangeSequence moves the column under the cursor of the report fields dataset.
        ReportRules::ChangeSequence(*data, s.direction);
        EXPECT_EQ(columnOrder(), s.after) << s.startRow << " " << s.direction;
    }
    // The cursor stands on the row that now holds the moved column.
    EXPECT_EQ(columns.recNo(), 2);
    EXPECT_EQ(columns.fieldByName(QStringLiteral("Field Name")).asString(), QStringLiteral("Surname"));
}

}  // namespace
