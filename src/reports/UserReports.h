#pragma once

#include <QString>

class Dialogs;
class SData;

// The editing operations of the user-defined reports window on the current report of the data
// module's report cursors: laying the columns out, adding every field of the source as a column,
// and duplicating a report with its columns and criteria. Each writes its rows in one
// transaction and then re-reads the cursors it changed.
class UserReports {
public:
    static const QString kSpacingQuestion;
    static const QString kAddAllQuestion;
    static const QString kDeleteColumnsQuestion;
    static const QString kDuplicateColumnsQuestion;
    static const QString kDuplicateCriteriaQuestion;
    static const QString kDuplicatePrefix;  // "[Dup] "
    static const QString kNoReport;         // "Add All Columns" without a report

    UserReports(SData &data, Dialogs &dialogs);

    // "Adjust Spacing": after the question, zero-width columns get their field's default width
    // and every column after the first starts where the one before it ends plus the spacing.
    bool ReportSpacing();
    // "Add All Columns": every dictionary field of the report's source becomes a column (after
    // the questions), then the spacing is adjusted. Without a report row it says so and adds
    // nothing.
    bool AddAllFieldsButtonClick();
    // "Duplicate Report": a copy of the current report named "[Dup] " + its description, with its
    // columns and criteria when asked. The copy becomes the current report.
    bool DuplicateReport();

private:
    bool failed(const char *what, const std::exception &e);

    SData &m_data;
    Dialogs &m_dialogs;
};
