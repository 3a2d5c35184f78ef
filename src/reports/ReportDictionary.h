#pragma once

#include <QString>
#include <QStringList>
#include <vector>

class BusyIndicator;
class Dialogs;
class SData;
struct FieldDef;
struct TableDef;

// The report sources of the user-defined reports and exports: the value stored in Reports
// "Database" and "Database Fields" "Database" (the "Id" of the source's row in table Tables).
enum class TReportDatabase {
    Members = 0,
    SubsAccount = 1,
    LightsAccount = 2,
    CourtUsage = 3,
    MemberEvents = 4,
    SystemLogbook = 5,
    InternetLog = 6,
    ActiveMembers = 7,  // the export menu's fixed list; has no dictionary rows
};

// The kind of a source field as the dictionary stores it in "Field Type".
enum class TFieldTypeCode {
    FixedText = 1,  // lookup and calculated texts
    SmallInt = 2,
    Integer = 3,
    Word = 4,
    Boolean = 5,
    Float = 6,
    Currency = 7,
    Date = 9,
    Time = 10,
    DateTime = 11,
    AutoInc = 14,
    Memo = 16,
    Text = 24,  // stored text columns
};

// The data dictionary ("Database Fields"): one row per field of every report source, from which
// user-defined reports and exports choose their columns and criteria.
class ReportDictionary {
public:
    static constexpr int kSourceCount = 7;  // sources 0 to 6 have dictionary rows

    // One field of a source's field list, in the order of the source's table component.
    struct SourceField {
        QString name;
        QString label;         // display label; empty when the field has none
        int type = 0;          // TFieldTypeCode
        int displayWidth = 0;  // characters
    };
    // What a new dictionary row starts with.
    struct Defaults {
        QString alignment;
        int precision = 0;
        int width = 0;
    };

    static const QString kClearQuestion;
    static const QString kClearConfirmation;
    static const QString kBusyText;

    ReportDictionary(SData &data, Dialogs &dialogs, BusyIndicator &busy);

    // The table that a source (0 to 6) reads; empty for any other code.
    static QString SourceTable(int source);
    // The fields of a source in their order: columns, calculated and lookup fields.
    static std::vector<SourceField> SourceFields(int source);
    static int FieldTypeCode(const FieldDef &field);
    static int DisplayWidth(const TableDef &table, const FieldDef &field);
    static Defaults DefaultsFor(int fieldType, int displayWidth);
    // The numeric-default set (right alignment and default totals in the dictionary).
    static bool NumericDefault(int fieldType);
    // The totalling set of printed reports and exports.
    static bool Totalled(int fieldType);
    // The PIN and card-number fields: exported and printed at levels 0 and 1 only.
    static bool ProtectedField(const QString &fieldName);

    // Builds and refreshes the dictionary from the sources' field lists, asking first whether to
    // clear the existing rows. Rows are matched to fields by source and name (without regard to
    // case); new fields get new rows with their defaults; rows of fields no source has any more
    // are deleted. When the rows were cleared, report columns and criteria are pointed at the new
    // row of their field (ids are never reused, so nothing needs compacting). The whole build is
    // one transaction: a failure leaves the dictionary as it was and says what failed. Returns
    // true when the build was written.
    bool GetFieldNames();

private:
    SData &m_data;
    Dialogs &m_dialogs;
    BusyIndicator &m_busy;
};
