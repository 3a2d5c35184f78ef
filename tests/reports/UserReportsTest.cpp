/*
 * Checks the report-editing actions of UserReports: spacing columns out, adding every field of a
 * report's source, and duplicating a report. Each test builds a report and its columns through the
 * rig's Dataset cursors, so the report being inserted is also the current one. It then queues
 * dialog answers in the order the action asks its questions and reads the resulting column layout
 * back with SQL. A fresh UserReports is built for every action, so no state carries between calls
 * except what is stored in the database and the cursors.
 */
#include "ReportEditingRig.h"

#include "reports/UserReports.h"

#include <QSqlQuery>

namespace {

using Answer = Dialogs::Answer;

class UserReportsTest : public ReportTestBase {
protected:
    // Inserts through the Reports cursor and posts, so the new report is current and its Id can be
    // read back after the post.
    qint64 addReport(const QString &description, int source, int spacing = 10)
    {
        Dataset &reports = data->ReportTable();
        reports.insert();
        reports.fieldByName(QStringLiteral("Description")).setAsString(description);
        reports.fieldByName(QStringLiteral("Comments")).setAsString(QStringLiteral("note"));
        reports.fieldByName(QStringLiteral("Database")).setAsInt(source);
        reports.fieldByName(QStringLiteral("Column Spacing")).setAsInt(spacing);
        reports.post();
        return reports.fieldByName(QStringLiteral("Id")).asLong();
    }
    // The field is looked up in the source of the current report. No Report Id is set here; the
    // layout checks expect the row to belong to the current report.
    void addColumn(const QString &field, int width, int left = 0)
    {
        const QVariant id = club->value(QStringLiteral("SELECT \"Id\" FROM \"Database Fields\" WHERE \"Database\" = "
                                                       "(SELECT \"Database\" FROM \"Reports\" WHERE \"Id\" = ?) "
                                                       "AND \"Field Name\" = ?"),
                                        {data->ReportTable().fieldByName(QStringLiteral("Id")).value(), field});
        Dataset &columns = data->ReportFieldTable();
        columns.insert();
        columns.fieldByName(QStringLiteral("Field Id")).setValue(id);
        columns.fieldByName(QStringLiteral("Width")).setAsInt(width);
        columns.fieldByName(QStringLiteral("Left")).setAsInt(left);
        columns.post();
    }
    // "field:left:width" of a report's columns in their order.
    QStringList layout(qint64 report)
    {
        QStringList out;
        QSqlQuery q(data->ADOConnection());
        q.prepare(QStringLiteral(
            "SELECT d.\"Field Name\", f.\"Left\", f.\"Width\" FROM \"Report Fields\" f JOIN "
            "\"Database Fields\" d ON d.\"Id\" = f.\"Field Id\" WHERE f.\"Report Id\" = ? ORDER BY f.\"Id\""));
        q.addBindValue(report);
        q.exec();
        while (q.next())
            out << QStringLiteral("%1:%2:%3")
                       .arg(q.value(0).toString(), q.value(1).isNull() ? QStringLiteral("-") : q.value(1).toString(),
                            q.value(2).toString());
        return out;
    }
    UserReports reports() { return UserReports(*data, dialogs); }
};

// After No, nothing moves: the second column keeps its Left of 999. After Yes, the first column
// keeps its Left and each next one starts at the previous end plus the spacing of 10: 40 + 100 +
// 10 = 150, 150 + 80 + 10 = 240, 240 + 60 + 10 = 310. The zero width becomes 20.
TEST_F(UserReportsTest, AdjustSpacingPlacesColumnsByWidthAndGivesEmptyWidthsTheirDefault)
{
    const qint64 report = addReport(QStringLiteral("Spaced"), 0);
    addColumn(QStringLiteral("Surname"), 100, 40);
    addColumn(QStringLiteral("First"), 80, 999);
    addColumn(QStringLiteral("S_Credit"), 60, 5);
    addColumn(QStringLiteral("Blocked"), 0, 0);  // no width: the field's default (20)

    dialogs.answers = {Answer::No};
    EXPECT_FALSE(reports().ReportSpacing());
    EXPECT_EQ(layout(report).value(1), QStringLiteral("First:999:80"));

    dialogs.answers = {Answer::Yes};
    ASSERT_TRUE(reports().ReportSpacing());
    EXPECT_EQ(layout(report), (QStringList{QStringLiteral("Surname:40:100"), QStringLiteral("First:150:80"),
                                           QStringLiteral("S_Credit:240:60"), QStringLiteral("Blocked:310:20")}));
    EXPECT_EQ(dialogs.texts().last(), UserReports::kSpacingQuestion);
}

TEST_F(UserReportsTest, AddAllColumnsTakesTheSourcesFieldsWithTheirDefaults)
{
    const qint64 report = addReport(QStringLiteral("Log"), 5);
    addColumn(QStringLiteral("Id"), 33);
    // Yes to add, No to deleting the existing column, No to the spacing.
    dialogs.answers = {Answer::Yes, Answer::No, Answer::No};
    ASSERT_TRUE(reports().AddAllFieldsButtonClick());
    // The existing Id column is kept as it was. The added columns get their field widths but no
    // Left, because the spacing was declined.
    EXPECT_EQ(layout(report), (QStringList{QStringLiteral("Id:0:33"), QStringLiteral("Id:-:60"),
                                           QStringLiteral("Date:-:120"), QStringLiteral("Description:-:200")}));
    // Again, deleting the existing columns, then spaced.
    dialogs.answers = {Answer::Yes, Answer::Yes, Answer::Yes};
    ASSERT_TRUE(reports().AddAllFieldsButtonClick());
    // With the old columns deleted and spacing accepted, a missing Left on the first column counts
    // as 0 and stays unset: 0 + 60 + 10 = 70, then 70 + 120 + 10 = 200.
    EXPECT_EQ(layout(report), (QStringList{QStringLiteral("Id:-:60"), QStringLiteral("Date:70:120"),
                                           QStringLiteral("Description:200:200")}));
    EXPECT_EQ(data->ReportFieldTable().recordCount(), 3);
    // Among the added columns, only the Id column is marked for a total.
    EXPECT_EQ(club->value(QStringLiteral("SELECT SUM(\"Total\") FROM \"Report Fields\"")).toInt(), 1);  // the Id
}

TEST_F(UserReportsTest, AddAllColumnsWithoutAReportSaysSoAndAddsNothing)
{
    ASSERT_TRUE(data->ReportTable().isEmpty());
    // Two answers are queued, but only the no-report message is shown and nothing is added.
    dialogs.answers = {Answer::Yes, Answer::No};
    EXPECT_FALSE(reports().AddAllFieldsButtonClick());
    EXPECT_EQ(dialogs.texts(), QStringList{UserReports::kNoReport});
    EXPECT_EQ(club->value(QStringLiteral("SELECT COUNT(*) FROM \"Report Fields\"")).toInt(), 0);
}

TEST_F(UserReportsTest, DuplicatingCopiesTheReportAndAsksForColumnsAndCriteria)
{
    const qint64 original = addReport(QStringLiteral("Members"), 0);
    addColumn(QStringLiteral("Surname"), 100, 40);
    addColumn(QStringLiteral("S_Credit"), 60, 150);
    club->exec(QStringLiteral(
                   "INSERT INTO \"Report Criteria\" (\"Report Id\", \"Field Id\", \"Operator\", \"Value\", \"Logic\") "
                   "VALUES (?, 1, '=', 'x', 'end')"),
               {original});
    data->ReportTable().requery();
    ASSERT_TRUE(data->ReportTable().locate(QStringLiteral("Id"), original));

    // Yes to the duplicate, Yes to copying the columns, Yes to copying the criteria.
    dialogs.answers = {Answer::Yes, Answer::Yes, Answer::Yes};
    ASSERT_TRUE(reports().DuplicateReport());
    Dataset &current = data->ReportTable();
    const qint64 copy = current.fieldByName(QStringLiteral("Id")).asLong();
    EXPECT_NE(copy, original);
    EXPECT_EQ(current.fieldByName(QStringLiteral("Description")).asString(), QStringLiteral("[Dup] Members"));
    EXPECT_EQ(current.fieldByName(QStringLiteral("Comments")).asString(), QStringLiteral("[Dup] note"));
    // The copied columns keep their widths but not their Left positions.
    EXPECT_EQ(layout(copy), (QStringList{QStringLiteral("Surname:-:100"), QStringLiteral("S_Credit:-:60")}));
    EXPECT_EQ(data->ReportCriteriaTable().recordCount(), 1);
    EXPECT_EQ(dialogs.texts().first(), QStringLiteral("Are you sure you want to duplicate this report [ Members ]?"));

    // No to both: the report row alone; a long name is cut to its field.
    club->exec(QStringLiteral("UPDATE \"Reports\" SET \"Description\" = ? WHERE \"Id\" = ?"),
               {QString(100, u'x'), original});
    current.requery();
    ASSERT_TRUE(current.locate(QStringLiteral("Id"), original));
    dialogs.answers = {Answer::Yes, Answer::No, Answer::No};
    ASSERT_TRUE(reports().DuplicateReport());
    const qint64 bare = current.fieldByName(QStringLiteral("Id")).asLong();
    EXPECT_TRUE(layout(bare).isEmpty());
    EXPECT_EQ(current.fieldByName(QStringLiteral("Description")).asString(),
              (QStringLiteral("[Dup] ") + QString(100, u'x')).left(100));
}

}  // namespace
