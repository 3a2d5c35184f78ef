#pragma once

#include "platform/Hook.h"
#include "reports/TR_UserDefinedForm.h"

#include <QString>

class MemberSelection;
class ProgressDisplay;
class ReportDateRange;
class ReportViews;
class Station;

// "Print Report" of the user-defined reports window: checks the current report's columns and
// page orientation, asks for the member selection or the period, lays the report out on a form
// of its own (TR_UserDefinedForm) over a cursor of its own, sorted and filtered by the report's
// sort columns and criteria, and shows it in the preview. The data module's components are
// never closed, filtered or sorted by a run: only the current report row is written, when the
// person agrees to change its orientation.
class UserReportPrinter {
public:
    static const QString kColumnQuestion;
    static const QString kLandscapeQuestion;
    static const QString kPortraitQuestion;
    static const QString kNoDatabase;
    static const QString kNoTotal;              // + the column's description
    static constexpr int kPortraitWidth = 700;  // the widest right edge a portrait page takes

    UserReportPrinter(Station &station, MemberSelection &selection, ReportDateRange &range, ReportViews &views);

    struct Hooks {
        // The member selection dialog ("Set Criteria for Report"): true when closed with OK; it
        // builds the selection's profile.
        Hook<bool()> askMemberSelection{"askMemberSelection"};
        // The progress window while the report is laid out (not owned); null: none.
        Hook<ProgressDisplay *> progress{"progress"};
        auto all() { return listHooks(*this, askMemberSelection, progress); }
    };
    Hooks &hooks() { return m_hooks; }

    // Prints the current report of the Reports cursor. True when the preview was shown.
    bool PrintUserDefinedReportClick();

    // The current report of the Reports cursor with its columns, read through a query of its own.
    UserReportDefinition currentDefinition() const;

private:
    Hooks m_hooks;
    Station &m_station;
    MemberSelection &m_selection;
    ReportDateRange &m_range;
    ReportViews &m_views;
};
