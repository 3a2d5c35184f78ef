#pragma once

#include "platform/Hook.h"
#include "reports/ReportLayout.h"

#include <QString>
#include <vector>

class MemberSelection;
class ProgressDisplay;
class ReportDateRange;
class ReportViews;
class Station;

// The two statistics of the club's members, over the whole register (no criteria, no selection
// test), each through a cursor of its own:
//  - the membership analysis: the current (not deleted) members per category, per gender and in
//    all;
//  - the change over a period: per category and per gender the members at the end of the period,
//    those deleted and those who joined in it, and the net change.
// The categories' section has a line for each Categories row: a member counts on the row of his
// code and gender (a code that exists for both genders has a line for each), or on his code's
// only row when his gender has none. Members of a category or gender that is not in the lists
// are counted on a line "Other", so the lines of each section add up to the total. Members outside the period (deleted before it began,
// or joined after it ended) are counted nowhere. The counts are also left in the counters of the
// selection's Genders and MemberTypes.
class MembershipAnalysis {
public:
    struct Line {
        QString description;
        int count = 0;    // members (at the end of the period)
        int deleted = 0;  // deleted in the period
        int added = 0;    // joined in the period
    };
    struct Counts {
        std::vector<Line> types;
        std::vector<Line> genders;
        Line total;
    };

    MembershipAnalysis(Station &station, MemberSelection &selection, ReportDateRange &range, ReportViews &views);

    struct Hooks {
        // The busy panel with its gauge while counting (not owned); null: none.
        Hook<ProgressDisplay *> busy{"busy"};
        auto all() { return listHooks(*this, busy); }
    };
    Hooks &hooks() { return m_hooks; }

    // "Membership &Analysis".
    void Analysis1Click();
    // "Analysis over a &Period": asks the range first.
    void AnalysisoverPeriodReport1Click();

    Counts countMembers();
    Counts countChange();
    LaidOutReport MembershipReport(const Counts &counts);
    LaidOutReport ChangeReport(const Counts &counts);

private:
    Counts count(bool overPeriod);

    Hooks m_hooks;
    Station &m_station;
    MemberSelection &m_selection;
    ReportDateRange &m_range;
    ReportViews &m_views;
};
