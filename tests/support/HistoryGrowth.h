#pragma once

// Whether what a routine runs keeps its cost as the club's history grows. The statements a trace
// saw are run on their own before and after every table that grows with the club's life got
// rows none of them wants (days long before theirs, member numbers no member has): a statement
// that reads the history through an index that serves it does the same work both times; one that
// scans a growing table, or reaches it through an index most of its rows share, does more by at
// least a step of the engine for every row it passes. SQLite only (the work is counted in its
// steps).
//
// The planner chooses by the figures it holds (Figures): those the nightly close leaves, brought
// up to date after the growth; those of an analysis of every index (a manual ANALYZE, a club an
// older program or another tool analysed), which say that nearly every session shares one state;
// or stale ones, taken while the club was small and never brought up to date.

#include "database/PlannerStatistics.h"
#include "support/StatementTrace.h"
#include "support/TestClub.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>
#include <utility>
#include <vector>

namespace HistoryGrowth {

// Rows added to each table.
constexpr int kRows = 4000;

// The tables that grow with the club's life, each with rows from "history": "i" the row's number,
// "d" its day. The booking slots are among them: the nightly archive keeps them to the days of
// booking data, which may be a year's (thousands of rows).
inline const QStringList &rowsOfHistory()
{
    static const QStringList rows = {
        QStringLiteral("INSERT INTO \"CourtUsage\" (\"Date\", \"End Date\", \"Mem_No\", \"Court\", \"Charge\", "
                       "\"Minutes\", \"Active\", \"Name\", \"Period\") SELECT d + 0.4, d + 0.43, 900000 + i % 700, "
                       "1 + i % 4, 4, 40, 2, 'Old Member', 1 FROM history"),
        QStringLiteral("INSERT INTO \"Logbook\" (\"Date\", \"Description\") SELECT d + 0.5, '[1][OFFICE1] old line' "
                       "FROM history"),
        QStringLiteral("INSERT INTO \"Events\" (\"Date\", \"Mem_No\", \"Name\", \"Description\") "
                       "SELECT d + 0.5, 900000 + i % 700, 'OM', '[OFFICE1] old event' FROM history"),
        QStringLiteral("INSERT INTO \"LightsAccount\" (\"Date\", \"Mem_No\", \"Name\", \"Amount\", \"Balance\", "
                       "\"Type\", \"User\", \"Court\", \"Period\", \"Reversed\") SELECT d + 0.5, 900000 + i % 700, "
                       "'Old Member', -4, 0, 1, 'System', 1, 1, 0 FROM history"),
        QStringLiteral("INSERT INTO \"SubsAccount\" (\"Date\", \"Mem_No\", \"Name\", \"PreAmount\", \"PostAmount\", "
                       "\"NettAmount\", \"Type\", \"FieldName\", \"Operator\") SELECT d + 0.5, 900000 + i % 700, "
                       "'Old Member', 0, 10, 10, 1, 'AMOUNT', 'System' FROM history"),
        QStringLiteral("INSERT INTO \"InternetLog\" (\"Date\", \"Process_Date\", \"Mem_No\", \"Court\", "
                       "\"Court_Date\", \"Activity\", \"Amount\", \"Description\", \"Process_Id\") SELECT d + 0.5, "
                       "d + 0.5, 900000 + i % 700, 1, d + 1, 1, 0, 'old booking', 1 FROM history"),
        QStringLiteral("INSERT INTO \"EMails\" (\"Mem_No\", \"Created\", \"Sent\", \"Progress\", \"Outgoing\", "
                       "\"Subject\") SELECT 900000 + i % 700, d + 0.5, d + 0.6, 'Sent', -1, 'old mail' FROM history"),
        QStringLiteral("INSERT INTO \"CARDERR\" (\"Date\", \"CardString\", \"Port\", \"Length\", \"Number\", "
                       "\"Reason\") SELECT d + 0.5, 'old', 1, 3, 0, 'End of Cycle' FROM history"),
        QStringLiteral("INSERT INTO \"DownTime\" (\"Start Time\", \"End Time\") SELECT d + 0.9, d + 0.95 FROM history"),
        QStringLiteral("INSERT INTO \"Deleted\" (\"Mem_No\", \"Surname\", \"First\") SELECT 900000 + i, 'Old', "
                       "'Member' FROM history"),
        QStringLiteral("INSERT INTO \"BOOKFILE\" (\"Date\", \"StartTime1\", \"StartTime2\", \"BookCode1\", "
                       "\"BookCode2\", \"PlayerNo_1\", \"PlayerNo_2\", \"AutoCode1\", \"AutoCode2\") SELECT d, "
                       "d + 0.3 + (i % 20) / 48.0, d + 0.3 + (i % 20) / 48.0, 1, 1, 900000 + i % 700, 0, 1, 0 "
                       "FROM history"),
    };
    return rows;
}

// Adds kRows rows to each growing table, twenty a day from `firstDay` on.
inline void grow(RawConnection &club, double firstDay)
{
    for (const QString &insert : rowsOfHistory())
        club.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?), "
                                 "history(i, d) AS (SELECT i, ? + i / 20 FROM n) ")
                      + insert,
                  {kRows - 1, firstDay});
}

// The planner's figures the statements are run with after the history grew.
enum class Figures {
    TheClose,       // brought up to date after the growth, as the nightly close does
    WholeAnalysis,  // brought up to date by a plain ANALYZE of every index
    Stale,          // taken before the growth, and left so
};

inline const char *nameOf(Figures figures)
{
    switch (figures) {
    case Figures::TheClose:
        return "TheClosesFigures";
    case Figures::WholeAnalysis:
        return "AWholeAnalysis";
    case Figures::Stale:
        return "StaleFigures";
    }
    return "";
}

// How a test's parameter prints.
inline void PrintTo(Figures figures, std::ostream *os)
{
    *os << nameOf(figures);
}

// The statements among `traces` that read or change rows whose work grew, each with its work
// before and after; the history grows (from `firstDay` on) in between. Expects more than
// `atLeast` such statements, so a trace that saw nothing does not pass.
inline QStringList statementsGrowingWithHistory(RawConnection &club, QStringList seen, double firstDay, int atLeast = 5,
                                                Figures figures = Figures::TheClose)
{
    seen.removeDuplicates();
    if (figures == Figures::Stale)
        PlannerStatistics::Update(club.db());
    std::vector<std::pair<QString, qint64>> before;
    for (const QString &sql : seen) {
        const QString verb = sql.trimmed().section(u' ', 0, 0).toUpper();
        if (verb == QLatin1String("SELECT") || verb == QLatin1String("UPDATE") || verb == QLatin1String("DELETE")
            || verb == QLatin1String("WITH"))
            before.emplace_back(sql, StatementTrace::steps(club.db(), sql));
    }
    EXPECT_GT(int(before.size()), atLeast);
    grow(club, firstDay);
    if (figures == Figures::TheClose)
        PlannerStatistics::Update(club.db());
    else if (figures == Figures::WholeAnalysis)
        club.exec(QStringLiteral("ANALYZE"));
    QStringList grown;
    for (const auto &[sql, steps] : before) {
        const qint64 after = StatementTrace::steps(club.db(), sql);
        EXPECT_GE(steps, 0) << sql.toStdString();
        if (after - steps > kRows / 4)
            grown << QStringLiteral("%1 -> %2 steps: %3").arg(steps).arg(after).arg(sql);
    }
    return grown;
}

inline QStringList statementsGrowingWithHistory(RawConnection &club, const QList<const StatementTrace *> &traces,
                                                double firstDay, int atLeast = 5, Figures figures = Figures::TheClose)
{
    QStringList seen;
    for (const StatementTrace *trace : traces)
        seen += trace->statements();
    return statementsGrowingWithHistory(club, seen, firstDay, atLeast, figures);
}

}  // namespace HistoryGrowth
