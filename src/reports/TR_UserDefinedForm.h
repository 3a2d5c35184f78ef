#pragma once

#include "reports/Report.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

class Dataset;
class MemberSelection;
class ReportDateRange;

// One column of a user-defined report as stored ("Report Fields" with its dictionary row).
struct UserReportColumn {
    qint64 fieldId = 0;
    bool fieldFound = false;  // the dictionary row of "Field Id" exists
    QString fieldName;        // empty when the dictionary row is gone (the column prints nothing)
    QString description;      // "Field Description": the heading
    int fieldType = 0;        // the dictionary's "Field Type"
    int left = 0;
    int width = 0;
    QString alignment;
    int precision = 0;
    bool total = false;
    bool sorted = false;
};

// A user-defined report as stored (Reports row and its columns in column order).
struct UserReportDefinition {
    qint64 id = 0;
    QString description;
    int database = 0;
    int columns = 1;  // page columns (0 stands for 1)
    int columnSpacing = 0;
    QString orientation;
    bool includeDeleted = false;
    bool includeCounter = false;
    int rowHeight = 0;
    bool rowSeparator = false;
    std::vector<UserReportColumn> fields;

    // Where the columns are placed: the first at its own "Left" (moved right past the counter when
    // the report numbers its rows), each next one after the one before it and the spacing. The
    // right edge of the last placed column; 0 without columns.
    int placedRightEdge() const;
    // The first position after the counter (the first column's "Left" without it).
    int firstPosition() const;
};

// The report form of a user-defined report, built at run time on the report engine from the
// report's columns: the title band with the title, the criteria line and the user-criteria
// line; one heading per column; the detail band with the counter and one value per column; one
// total per totalled column on the summary band; the page footer of every fixed report.
class TR_UserDefinedForm {
public:
    static constexpr double kCounterWidth = 30;

    // One totalled column.
    struct TReportData {
        QString FieldName;
        double Total = 0;
        int Left = 0;
        int Width = 0;
        int Precision = 0;
    };

    // `source`: 0 members, 1 to 6 the dated sources. `reportDataSet`: the run's own cursor (not
    // owned); `selection` and `range` the office's member selection and period.
    TR_UserDefinedForm(const UserReportDefinition &definition, int source, Dataset &reportDataSet,
                       MemberSelection &selection, ReportDateRange &range);

    // Lays the columns out. `noTotal` is told of each totalled column whose field cannot be
    // totalled; `hidden` says of a field that its values are not printed (the values show
    // empty, and the column has no total and no sort). Returns the sort list ("Field;Field", empty: no sort).
    QString build(const QString &title, const QString &criteriaLine, const QString &userCriteria, DateTime printTime,
                  const std::function<void(const QString &description)> &noTotal,
                  const std::function<bool(const QString &field)> &hidden);

    // Alignment of a stored text: "Right" right, "Centre" and "Center" centred, else left (any case).
    static TextAlign GetAlignment(const QString &text);
    // A total as it prints: fixed, `precision` decimals, at most 10 significant digits, no
    // thousands separators.
    static QString totalText(double total, int precision);

    // Band handlers.
    void ReportTitleBandAfterPrint();
    bool DetailBand1BeforePrint();
    bool SummaryBand1BeforePrint();

    Report report;
    // Tells that the selection's start member has gone (empty: the selection's own message);
    // a report laid out off the window thread hands the message over to it.
    std::function<void(const QString &text)> tellStartMemberGone;
    std::vector<TReportData> ReportColumns;
    int RowCounter = 0;
    bool counterOn = false;

private:
    const UserReportDefinition &m_def;
    int m_source;
    Dataset &m_data;
    MemberSelection &m_selection;
    ReportDateRange &m_range;
    std::unique_ptr<DatasetReportSource> m_reportSource;
};
