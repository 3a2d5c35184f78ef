#pragma once

#include "database/ConfigRecords.h"
#include "platform/Hook.h"
#include "reports/MemberSelection.h"
#include "reports/ReportJob.h"
#include "reports/ReportLayout.h"

#include <QString>
#include <optional>

class Dataset;
class ProgressDisplay;
class Clock;
class Station;
struct PeriodReportInputs;

// What the reports need from the windows: the date-range dialog and the preview.
class ReportViews {
public:
    virtual ~ReportViews() = default;
    // The dialog "Set Time Range for Report"; true with the chosen ends when confirmed.
    virtual bool askDateRange(DateTime *start, DateTime *end) = 0;
    // Shows a laid-out report in the preview (modal); the operator prints or saves from it.
    virtual void preview(const LaidOutReport &report) = 0;
    // Whether the preview takes a report still being laid out: it shows the pages as they come,
    // offers printing and saving once they are all there, and closing it stops the layout. A
    // preview that does not is given the report whole.
    virtual bool previewsWhileLaidOut() const { return false; }
};

// Asks for the time range of a report: true when confirmed (the range is then set); otherwise the
// range becomes the cancelled one.
bool GetReportDateRange(ReportViews &views, ReportDateRange &range, const Clock &clock);

// The period reports: the rows of one ledger or log table that fall into the date range.
// Each report reads through a cursor of its own (never the data module's components that the
// program writes through or other windows show), and the preview holds no cursor at all: the
// report is laid out first, so sessions, log lines and the terminal go on while it is open.
class PeriodReports {
public:
    // The menu items' Tags 0 to 5, and the member form's court bookings.
    enum class Kind {
        SubsAccount = 0,
        LightsAccount = 1,
        CourtUsage = 2,
        MemberEvents = 3,
        SystemLogbook = 4,
        Internet = 5,
        CourtBookings = 6
    };

    PeriodReports(Station &station, MemberSelection &selection, ReportDateRange &range, ReportViews &views);

    struct Hooks {
        // Locks (true) and unlocks the user interface around a run.
        Hook<void(bool lock)> lockUserInterface{"lockUserInterface"};
        // The progress window shown while a report is laid out (not owned); null: none.
        Hook<ProgressDisplay *> progress{"progress"};
        auto all() { return listHooks(*this, lockUserInterface, progress); }
    };
    Hooks &hooks() { return m_hooks; }

    // Asks for the time range; true when confirmed (the range is then set; otherwise it becomes
    // the cancelled range).
    bool GetDateRange();
    // The menu entries: asks the range, then runs the report of the Tag.
    void TransactionsReportsClick(int tag);
    // Lays out and previews a report over the current range. `member`: only that member's rows
    // (the member form's own reports). The internet report says so when the internet features
    // are off and shows nothing.
    void showReport(Kind kind, std::optional<double> member = {});
    // The report laid out over the current range, without showing it.
    LaidOutReport layout(Kind kind, std::optional<double> member = {});

    // Lays a report out on a report job's worker from what was read for it (into `into`, whose
    // pages the window thread may read meanwhile).
    static LaidOutReport LayOut(const PeriodReportInputs &in, ReportJob::Worker &worker);
    static void LayOut(const PeriodReportInputs &in, ReportJob::Worker &worker, LaidOutReport &into);
    // The title of a report after the club's name (" - Member Lights Account").
    static QString ReportTitleOf(Kind kind);

    // Puts the range filter (and a member's restriction) on a cursor, bound values only, or
    // takes it off. Replaces any filter the cursor had.
    static void SetDateFilter(Dataset &cursor, const ReportDateRange &range, bool on,
                              std::optional<double> member = {});
    // The lights-account column of a pay type (0 "Lights Payment" ... 6 "Other").
    static int lightsColumn(int payType);

private:
    PeriodReportInputs inputs(Kind kind, std::optional<double> member);

    Hooks m_hooks;
    Station &m_station;
    MemberSelection &m_selection;
    ReportDateRange &m_range;
    ReportViews &m_views;
};

// What a period report takes from the station and the office, read on the window thread before
// the report is laid out.
struct PeriodReportInputs {
    PeriodReports::Kind kind = PeriodReports::Kind::LightsAccount;
    std::optional<double> member;
    QString club;
    DateTime now;
    ReportDateRange range;
    int courts = 0;
    PeriodArray<TPeriods> periods;  // the tariff periods
};

// The table, order, title and page of a period report.
struct PeriodReportSpec {
    QString table, index, title;
    PageOrientation orientation = PageOrientation::Landscape;
    bool byMember = true;  // a member's own report keeps only his rows
    static PeriodReportSpec of(PeriodReports::Kind kind);
};
