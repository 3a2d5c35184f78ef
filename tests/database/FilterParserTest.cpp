/*
 * Checks FilterParser, which reads filter text against the field list from fields() into a
 * FilterExpr. Valid texts are compared by the expression's toString(), a fixed form that spells
 * each field as it is defined, brackets every field and wraps each and/or pair in parentheses.
 * Quoted dates are checked as day counts. Bad texts must throw FilterError, and its message must
 * name the problem.
 */
#include "database/DatabaseError.h"
#include "database/FilterParser.h"
#include "platform/DateTime.h"

#include <QDate>

#include <ostream>

#include <gtest/gtest.h>

namespace {

// One field for each kind whose values the parser must check, plus a calculated field, which the
// refused cases show cannot be filtered on.
QList<FieldDef> fields()
{
    return {
        FieldDef::data(QStringLiteral("Id"), FieldKind::AutoInc),
        FieldDef::data(QStringLiteral("Day Of Week"), FieldKind::Short),
        FieldDef::data(QStringLiteral("Mem_No"), FieldKind::Double),
        FieldDef::data(QStringLiteral("Active"), FieldKind::Long),
        FieldDef::data(QStringLiteral("Surname"), FieldKind::Text, 30),
        FieldDef::data(QStringLiteral("DelDate"), FieldKind::DateTime),
        FieldDef::data(QStringLiteral("Blocked"), FieldKind::Bool),
        FieldDef::calculated(QStringLiteral("Status"), FieldKind::Text),
    };
}

struct ValidCase {
    const char *text;
    const char *expected;  // FilterExpr::toString()
};

// The case by its text, so its test's name reads as the text.
void PrintTo(const ValidCase &c, std::ostream *os)
{
    *os << '"' << c.text << '"';
}

class FilterParserValid : public ::testing::TestWithParam<ValidCase> {};

// Compares as std::string so gtest prints both sides on failure, and the case's text is streamed
// to show which input failed.
TEST_P(FilterParserValid, ReadsIntoConditionsWithTheFieldsOwnSpelling)
{
    const ValidCase c = GetParam();
    const FilterExpr e = FilterParser::parse(QString::fromUtf8(c.text), fields());
    EXPECT_EQ(e.toString().toStdString(), c.expected) << c.text;
}

// Field names match whatever their case, and brackets may be left off (surname). Quoted
// apostrophes stay doubled. Empty or blank text gives an empty expression.
INSTANTIATE_TEST_SUITE_P(
    Texts, FilterParserValid,
    ::testing::Values(
        ValidCase{"[Id] <= 5", "[Id] <= 5"}, ValidCase{"[Day Of Week] = 3", "[Day Of Week] = 3"},
        ValidCase{"[Mem_No] = 1001 and [Active] = 1", "([Mem_No] = 1001 and [Active] = 1)"},
        ValidCase{"[MEM_NO]=1001", "[Mem_No] = 1001"}, ValidCase{"[day of week]<>7", "[Day Of Week] <> 7"},
        ValidCase{"surname = 'O''Neill'", "[Surname] = 'O''Neill'"}, ValidCase{"[Surname] = ''", "[Surname] = ''"},
        ValidCase{"[Surname] = '1; DROP TABLE x'", "[Surname] = '1; DROP TABLE x'"},
        ValidCase{"([Surname] = 'A' OR [Surname] = 'B') And [Blocked] = True",
                  "(([Surname] = 'A' or [Surname] = 'B') and [Blocked] = True)"},
        // "and" binds before "or".
        ValidCase{"[Active] = 1 or [Active] = 2 and [Mem_No] = 3", "([Active] = 1 or ([Active] = 2 and [Mem_No] = 3))"},
        // The user-defined reports quote every value; it takes its field's kind.
        ValidCase{" (  [Mem_No] >= '1001'  or  [Active] < '20'  ) ", "([Mem_No] >= 1001 or [Active] < 20)"},
        ValidCase{"[Mem_No] = 1001.0", "[Mem_No] = 1001"}, ValidCase{"[Active] >= -2", "[Active] >= -2"},
        // Yes/no as the old files stored it: any non-zero number is True.
        ValidCase{"[Blocked] = -1", "[Blocked] = True"}, ValidCase{"[Blocked] = 0", "[Blocked] = False"},
        ValidCase{"[DelDate] = Null", "[DelDate] = Null"}, ValidCase{"[DelDate] <> null", "[DelDate] <> Null"},
        ValidCase{"", ""}, ValidCase{"   ", ""}));

// The date reads day first, so '01/02/2024' is 1 February 2024. For 10:30 the parser adds 630
// minutes out of 1440, that is 0.4375 of a day, to that date's day count.
TEST(FilterParser, ConvertsQuotedDatesToDays)
{
    const FilterExpr day = FilterParser::parse(QStringLiteral("[DelDate] > '01/02/2024'"), fields());
    EXPECT_DOUBLE_EQ(day.value().toDouble(), DateTime::fromDate(QDate(2024, 2, 1)).days());
    const FilterExpr minute = FilterParser::parse(QStringLiteral("[DelDate] <= '01/02/2024 10:30'"), fields());
    EXPECT_DOUBLE_EQ(minute.value().toDouble(), DateTime::fromDate(QDate(2024, 2, 1)).days() + 630.0 / 1440.0);
}

class FilterParserRefused : public ::testing::TestWithParam<const char *> {};

TEST_P(FilterParserRefused, RaisesFilterError)
{
    EXPECT_THROW(FilterParser::parse(QString::fromUtf8(GetParam()), fields()), FilterError) << GetParam();
}

// Every text here must throw. They cover text after a whole condition, comment marks, a condition
// with no field on its left, unknown or calculated fields, missing operands, operators or
// brackets, the == and != operators, and values that do not fit the field's kind. They also cover
// unquoted words, Null with an ordering operator, and two conditions with no joining word.
INSTANTIATE_TEST_SUITE_P(Texts, FilterParserRefused,
                         ::testing::Values("[Id] = 1; DROP TABLE x", "[Id] = 1 -- comment", "[Id] = 1 /* x */",
                                           "[Id] = 1 union select 1", "[Id] = 1 or 1 = 1", "[Surname] = 'x' or Surname",
                                           "[Nope] = 1",
                                           "[Status] = 'Active'",  // a calculated field is no column
                                           "[Id] =", "[Id] 5", "[Id] = 1 and", "([Id] = 1", "[Id] = 1)", "()",
                                           "[Id] == 1", "[Id] != 1", "[Mem_No] = 'abc'", "[DelDate] = 'yesterday'",
                                           "[Id] = ''", "[Surname] = 'open", "[Surname = 'x'", "[Surname] = Smith",
                                           "[Id] < Null", "[Id] = 1e", "[Id] = 5 [Active] = 1"));

TEST(FilterParser, MessageNamesTheProblem)
{
    // A try/catch block is used instead of EXPECT_THROW so that the caught message can be
    // inspected. If parse returns normally, the test fails with "no error".
    try {
        FilterParser::parse(QStringLiteral("[Nope] = 1"), fields());
        FAIL() << "no error";
    } catch (const FilterError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Nope"))) << e.message().toStdString();
    }
}

}  // namespace
