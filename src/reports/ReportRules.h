#pragma once

class Dataset;
class SData;

// The data-entry rules of the user-defined reports: table Reports (one row per report), its
// columns ("Report Fields") and its selection criteria ("Report Criteria"). Attached to the data
// module's components when constructed; they stay attached after this object is gone.
//
// The dictionary, column and criteria cursors follow the current report: the dictionary shows
// the fields of the report's source, the column and criteria cursors the report's own rows.
class ReportRules {
public:
    explicit ReportRules(SData &data);

    // Restricts the dictionary to the current report's source and the column and criteria
    // cursors to its rows (a report not yet posted shows none).
    static void ReportDetailRefresh(SData &data);
    // Moves the current column one place up (1) or down (-1): the two rows exchange their field
    // and settings, their places ("Left") stay. One transaction; at either end nothing changes.
    // The column cursor ends on the row that now holds the moved column.
    static void ChangeSequence(SData &data, int direction);

private:
    static void ReportTableAfterInsert(Dataset &reports);
    static void ReportTableBeforeDelete(SData &data, Dataset &reports);
    static void ReportTableDatabaseChange(SData &data);
    static void ReportFieldTableAfterInsert(SData &data, Dataset &columns);
    static void ReportFieldTableFieldIdChange(SData &data, Dataset &columns);
    static void ReportCriteriaTableAfterInsert(SData &data, Dataset &criteria);
};
