#pragma once

#include "platform/DateTime.h"
#include "platform/Hook.h"
#include "reports/ExcelWorkbook.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class Dataset;
class Dialogs;
class MemberSelection;
class ProgressDisplay;
class SData;
class Station;

// One column of an export (and of a report being duplicated).
struct TFieldDetails {
    QString FieldName;    // the source field's name
    QString Description;  // the column heading
    qint64 FieldId = 0;   // "Database Fields" "Id"
    int Width = 0;
    bool Total = false;
    bool Sorted = false;
    QString Alignment;
    int Precision = 0;
    double RunningTotal = 0;
};

// Writes Excel workbooks: the current user-defined report (source -1), a whole report source
// from the "&Export Data" menu (0 to 6, with the dictionary's export columns), or the active
// members (7), each into a sheet of the same shape: three title rows, the headings, one numbered
// row per selected source row, a totals row and "End of Extract". A composite export writes
// every report marked for it into one workbook, one sheet each.
//
// Every export reads its source through a cursor of its own: the components through which the
// program writes sessions, events and the logbook, and the member register the office shows,
// are never closed, filtered, sorted or moved by an export.
class ExcelExport {
public:
    // What an export asks of the person and of the member selection.
    struct Hooks {
        // The member selection dialog titled "Set Criteria for Export" (members only): false when
        // it was cancelled; `profile` gets the text of the selection. `excludeDeleted` is the
        // initial state of its box and comes back as chosen.
        Hook<bool(QString *profile, bool *excludeDeleted)> askMemberSelection{"askMemberSelection"};
        // The period (dated sources and active members): false when cancelled.
        Hook<bool(DateTime *start, DateTime *end)> askDateRange{"askDateRange"};
        // The office's member selection (not owned): its start member places a members export,
        // and its test (gender, category, range) chooses the rows, with deleted members left out
        // as the export's own ExcludeDeleted says. Null: every member, deleted ones as that says.
        Hook<MemberSelection *> selection{"selection"};
        // The save dialog: the chosen file, or empty when cancelled.
        Hook<QString(const QString &proposedName, const QString &startFolder)> askSaveFile{"askSaveFile"};
        auto all() { return listHooks(*this, askMemberSelection, askDateRange, selection, askSaveFile); }
    };

    static const QStringList kTitles;   // by source 0 to 7
    static const QString kRoutineName;  // "Excel export", the routine at work (StationRoutines)
    static const QString kCompositeQuestion;
    static const QString kProgressText;
    static const QString kNoDatabase;
    // %1: the workbook written (said once it is on disk).
    static const QString kSaved;

    ExcelExport(SData &data, Station &station, Dialogs &dialogs, ProgressDisplay &progress, const Hooks &hooks);
    ~ExcelExport();

    // One sheet. `fileName` empty: a single export that asks for its file and writes it; else
    // sheet `sheetIndex` of a composite export into that file, written by the caller. True when
    // a sheet was made.
    bool ExportDataToExcel(int source, const QString &fileName, int sheetIndex);
    // The "&Export Data" menu: the whole source 0 to 7.
    bool ExportMenuClick(int source);
    // The report window's "Excel Export": the current report.
    bool ExcelExportBtnClick();
    // The report window's "Composite Export": every report marked for it into one workbook.
    // True when a workbook was written.
    bool CompositeExportBtnClick();

    // The fixed columns of the active members' export.
    static std::vector<TFieldDetails> ActiveMemberColumns();
    // A file name from a title: path and other characters a file name cannot hold become "-".
    static QString CleanFileName(const QString &title);

    // Run state of the last export.
    bool MemberCriteriaAsked = false;
    bool DateRangeAsked = false;
    QString ExtractCriteria;
    QString ExtractPeriod;
    QString ExportTitle;
    QString MemberProfile;
    DateTime ReportStartDate;
    DateTime ReportEndDate;
    bool ExcludeDeleted = true;

private:
    bool columnsOf(int source, qint64 reportId, std::vector<TFieldDetails> *columns);
    bool writeRows(Dataset &rows, int source, std::vector<TFieldDetails> &columns, int *row);
    bool pinVisible() const;

    SData &m_data;
    Station &m_station;
    Dialogs &m_dialogs;
    ProgressDisplay &m_progress;
    Hooks m_hooks;
    ExcelWorkbook m_workbook;
};
