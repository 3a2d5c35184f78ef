/*
 * Checks ReportCriteria::Build, which turns a list of criterion rows (field, operator, value,
 * joining word) into a typed filter and a readable text, checked against one table's field
 * definitions. Malformed lists must throw FilterError rather than yield an empty filter, since an
 * empty filter selects every row. A third test stores a criterion in the club database, reads it
 * back with ForReport, which joins it to its Database Fields row for the description, and applies
 * the built filter to the report dataset.
 */
#include "station/ConfigTestRig.h"

#include "database/DatabaseError.h"
#include "database/SchemaCatalogue.h"
#include "reports/ReportCriteria.h"

namespace {

// Copies the catalogue's field list for the named table, so Build sees the same fields and types
// the schema declares.
QList<FieldDef> fieldsOf(const char *table)
{
    const TableDef *t = SchemaCatalogue::table(QString::fromLatin1(table));
    return QList<FieldDef>(t->fields.begin(), t->fields.end());
}

// The field name fills the first two members, so whichever of them the readable text uses, it
// shows the plain field name.
ReportCriterion c(const char *field, const char *op, const char *value, const char *logic)
{
    return {QString::fromLatin1(field), QString::fromLatin1(field), QString::fromLatin1(op), QString::fromLatin1(value),
            QString::fromLatin1(logic)};
}

TEST(ReportCriteriaTest, CriteriaBecomeTypedConditions)
{
    struct Case {
        const char *table;
        std::vector<ReportCriterion> criteria;
        const char *filter;
        const char *text;
    };
    // Each case pairs criteria with the expected filter and text; with no criteria both must be
    // empty. The readable text puts two spaces after each joining word.
    const Case cases[] = {
        {"CLUBLIST", {}, "", ""},
        {"CLUBLIST", {c("Surname", "=", "Smith", "end")}, "[Surname] = 'Smith'", "Surname = Smith"},
        // A number typed as text is compared as a number; "and" binds before "or".
        {"CLUBLIST",
         {c("Mem_No", ">", "100", "and"), c("Sex", "=", "M", "or"), c("Type", "=", "J", "end")},
         "(([Mem_No] > 100 and [Sex] = 'M') or [Type] = 'J')",
         "Mem_No > 100 and  Sex = M or  Type = J"},
        // Brackets group; "none" and an empty word at the end join nothing.
        {"CLUBLIST",
         {c("", "(", "", ""), c("Sex", "=", "M", "or"), c("Sex", "=", "F", ""), c("", ")", "", "and"),
          c("Blocked", "=", "False", "none")},
         "(([Sex] = 'M' or [Sex] = 'F') and [Blocked] = False)",
         "(  Sex = M or  Sex = F )  and  Blocked = False"},
        // Dates as day/month/year.
        {"LightsAccount",
         {c("Date", ">=", "01/01/2006", "and"), c("Date", "<=", "31/12/2006", "end")},
         "([Date] >= 38718 and [Date] <= 39082)",
         "Date >= 01/01/2006 and  Date <= 31/12/2006"},
        // A value is a value: quotes and SQL words inside it are only text to compare with.
        {"CLUBLIST",
         {c("Surname", "=", "x' or 1=1; --", "end")},
         "[Surname] = 'x'' or 1=1; --'",
         "Surname = x' or 1=1; --"},
    };
    for (const Case &k : cases) {
        const auto cond = ReportCriteria::Build(k.criteria, fieldsOf(k.table));
        // An empty filter has no string form of its own, so it is compared as an empty string.
        EXPECT_EQ((cond.filter.isEmpty() ? QString() : cond.filter.toString()).toStdString(), k.filter);
        EXPECT_EQ(cond.text.toStdString(), k.text);
    }
}

TEST(ReportCriteriaTest, MalformedCriteriaAreRefusedNeverReadAsEveryRow)
{
    // Every list is checked against CLUBLIST, so a field from another table is as unknown as one
    // with no name.
    const std::vector<std::vector<ReportCriterion>> bad = {
        {c("Password", "=", "x", "end")},                            // a field of another table
        {c("", "=", "x", "end")},                                    // its dictionary row is gone
        {c("Surname", "; DROP", "x", "end")},                        // not an operator
        {c("Surname", "=", "A", "or 1=1"), c("Sex", "=", "M", "")},  // not a joining word
        {c("Surname", "=", "A", "end"), c("Sex", "=", "M", "end")},  // two comparisons, no word between
        {c("", "(", "", ""), c("Sex", "=", "M", "end")},             // an unclosed bracket
        {c("Sex", "=", "M", "end"), c("", ")", "", "")},             // a bracket closing nothing
        {c("Mem_No", "=", "abc", "end")},                            // not a number
        {c("Surname", "=", "A", "and"), c("", "(", "", "")},         // ends inside a bracket
    };
    for (size_t i = 0; i < bad.size(); ++i)
        EXPECT_THROW(ReportCriteria::Build(bad[i], fieldsOf("CLUBLIST")), FilterError) << i;
}

class ReportCriteriaOnClubTest : public ConfigTestBase {};

TEST_F(ReportCriteriaOnClubTest, TheConditionSelectsOnTheSourceAndTheLastWordIsStoredAsEnd)
{
    openStation();
    // Member numbers come from the row count plus 100, giving 100, 101 and 102; two of the three
    // rows have the surname Smith.
    for (const char *name : {"Smith", "Jones", "Smith"})
        club->exec(QStringLiteral("INSERT INTO \"CLUBLIST\" (\"Mem_No\", \"Surname\") VALUES (?, ?)"),
                   {club->value(QStringLiteral("SELECT COUNT(*) + 100 FROM \"CLUBLIST\"")), QString::fromLatin1(name)});
    // Dictionary row 500 describes Surname of source 0; criterion 1 of report 7 refers to it by
    // that id and was stored with "and" as its joining word.
    club->exec(
        QStringLiteral("INSERT INTO \"Database Fields\" (\"Id\", \"Field Name\", \"Field Description\", \"Database\") "
                       "VALUES (500, 'Surname', 'Last name', 0)"));
    club->exec(
        QStringLiteral("INSERT INTO \"Report Criteria\" (\"Id\", \"Report Id\", \"Field Id\", \"Operator\", \"Value\", "
                       "\"Logic\") VALUES (1, 7, 500, '=', 'smith', 'and')"));

    // ForReport reads report 7's criteria together with their descriptions; as the check below
    // shows, the last row's joining word is written back to the table as "end".
    const auto criteria = ReportCriteria::ForReport(data->ADOConnection(), 7);
    ASSERT_EQ(criteria.size(), 1u);
    EXPECT_EQ(criteria[0].description, QStringLiteral("Last name"));
    EXPECT_EQ(club->value(QStringLiteral("SELECT \"Logic\" FROM \"Report Criteria\" WHERE \"Id\" = 1")).toString(),
              QStringLiteral("end"));

    Dataset &members = data->ReportADOTable();
    const auto cond = ReportCriteria::Build(criteria, members.fieldDefs());
    // The filter is set while the dataset is closed and takes effect when it is opened again.
    members.close();
    members.setFilter(cond.filter);
    members.setFiltered(true);
    members.open();
    // The value was written in lower case, yet both Smith rows match and only the Jones row is
    // left out.
    EXPECT_EQ(members.recordCount(), 2);  // texts compare without regard to case
    members.close();
    // Filtering is switched off again so the shared report dataset is not left filtered.
    members.setFiltered(false);
}

}  // namespace
