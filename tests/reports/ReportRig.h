/*
 * Gives the report tests a fixture that opens a test club folder through one station's data
 * module, driven by a manual clock, along with the office's member selection, date range and
 * period reports. RecordingViews stands in for the report views: it answers the date question from
 * a preset range and keeps every report it is asked to preview. detailRows flattens a report's
 * detail bands to strings for comparing. PeriodReports is made on first use, so a test can set the
 * range or views first. TearDown drops it, then the data module, then the raw connection.
 */
#pragma once

// A real club folder opened by one station's data module, the report state of the office, and a
// preview that keeps what it was shown. Shared by the report tests.

#include "database/Dataset.h"
#include "database/SData.h"
#include "database/Station.h"
#include "platform/Clock.h"
#include "reports/MemberSelection.h"
#include "reports/PeriodReports.h"
#include "support/ScriptedDialogs.h"
#include "support/TestClub.h"
#include "support/TestStation.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <memory>
#include <optional>

// The printed detail bands, each its cells' texts joined by '|'.
inline QStringList detailRows(const LaidOutReport &report)
{
    // One string per detail band: cells "Row 1" and "1" give "Row 1|1".
    QStringList rows;
    for (const PrintedBand &b : report.bands) {
        if (b.type != BandType::Detail)
            continue;
        QStringList cells;
        for (const PrintedCell &c : b.cells)
            cells << c.text;
        rows << cells.join(u'|');
    }
    return rows;
}

class RecordingViews : public ReportViews {
public:
    bool askDateRange(DateTime *start, DateTime *end) override
    {
        // Counts every call, including those refused because no range is set.
        ++asked;
        if (!range)
            return false;
        *start = range->first;
        *end = range->second;
        return true;
    }
    void preview(const LaidOutReport &report) override
    {
        previews.push_back(report);
        // Lets a test act while the preview is being shown.
        if (whilePreviewOpen)
            whilePreviewOpen();
    }
    std::optional<std::pair<DateTime, DateTime>> range;
    std::vector<LaidOutReport> previews;
    std::function<void()> whilePreviewOpen;
    int asked = 0;
};

class ReportRig : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Texts of dates and times do not depend on the machine's zone.
        qputenv("TZ", "UTC");
        tzset();
    }

    void SetUp() override
    {
        ASSERT_TRUE(club.made());
        raw = std::make_unique<RawConnection>(club.courtsFile());
        nameTestStation(station, QStringLiteral("OFFICE1"));
        // Waits move the manual clock forward instead of sleeping.
        station.waitMilliSec = [this](int ms) { clock.advanceMs(ms); };
        station.logbookSink = [](const QString &, int) {};
        station.parameters.ClubDetails.Customer = QStringLiteral("Riverside Squash Club");
        data = std::make_unique<SData>(station, nullptr, clubFolderOptions(club.path(), true));
        data->FormCreate();
        ASSERT_TRUE(data->ClublistTable().isActive());
    }
    void TearDown() override
    {
        reports.reset();
        data.reset();
        raw.reset();
    }

    void addMember(double no, const QString &surname, const QString &first, const QString &sex, const QString &type,
                   double amount = 0, double delDate = 0)
    {
        // Writes straight into the table through the raw connection, with Labelbit and HardCopy
        // set to zero.
        raw->exec(
            QStringLiteral(
                "INSERT INTO \"CLUBLIST\" (\"Mem_No\", \"Surname\", \"First\", \"Sex\", \"Type\", \"Amount\", \"DelDate\", \"Labelbit\", "
                "\"HardCopy\") VALUES (?, ?, ?, ?, ?, ?, ?, 0, 0)"),
            {no, surname, first, sex, type, amount, delDate});
    }

    PeriodReports &periodReports()
    {
        if (!reports)
            reports = std::make_unique<PeriodReports>(station, selection, range, views);
        return *reports;
    }

    ManualClock clock{DateTime(39479.5)};  // 2008-02-01 12:00
    ScriptedDialogs dialogs;
    // Declared after clock and dialogs because it is built from them. club, selection and reports
    // also rely on this member order.
    Station station{clock, dialogs};
    TestClub club{clock};
    std::unique_ptr<RawConnection> raw;
    std::unique_ptr<SData> data;
    MemberSelection selection{station};
    ReportDateRange range;
    RecordingViews views;
    std::unique_ptr<PeriodReports> reports;
};
