/*
 * Keeps the report, report-column and report-criteria cursors consistent while the operator edits
 * them. The constructor hooks handlers onto the data module's cursor events and field changes.
 * Those handlers fill in defaults, narrow the dependent cursors by filter, and delete a report's
 * child rows. Scrolling or posting a report refilters the dictionary by the report's source and
 * the columns and criteria by its Id, and new child rows take that Id. ChangeSequence swaps two
 * adjacent columns' settings in the database inside one transaction, then requeries. The handlers
 * capture SData by reference, so it must outlive the cursors they are hooked on.
 */
#include "reports/ReportRules.h"

#include "database/DatasetEvents.h"
#include "database/FieldValue.h"
#include "database/SData.h"
#include "database/SchemaNames.h"
#include "database/WriteTransaction.h"
#include "reports/ReportDictionary.h"

#include <QSqlQuery>

#include <array>

namespace {

// The settings two columns exchange when one moves ("Left" stays with its row).
const std::array<QString, 6> kMovedSettings = {Fld::Field_Id,
                                               QStringLiteral("Width"),
                                               QStringLiteral("Total"),
                                               QStringLiteral("Sorted"),
                                               QStringLiteral("Alignment"),
                                               QStringLiteral("Precision")};

// Sets a filter such as [Report Id] = 7. Filtering is switched off before the text changes and
// back on after, so the new text is applied. An inactive cursor is left as it is.
void restrict(Dataset &cursor, const QString &field, qint64 value)
{
    if (!cursor.isActive())
        return;
    cursor.setFiltered(false);
    cursor.setFilterText(QStringLiteral("[%1] = %2").arg(field).arg(value));
    cursor.setFiltered(true);
}

// The current report's "Id"; 0 while it is not posted or there is none.
qint64 currentReportId(const Dataset &reports)
{
    if (!reports.isActive() || reports.state() == Dataset::State::Insert)
        return 0;
    return reports.fieldByName(Fld::Id).asLong();
}

}  // namespace

ReportRules::ReportRules(SData &data)
{
    Dataset &reports = data.ReportTable();
    ChainEvent(reports.afterInsert, [](Dataset &ds) { ReportTableAfterInsert(ds); });
    ChainEvent(reports.afterScroll, [&data](Dataset &) { ReportDetailRefresh(data); });
    ChainEvent(reports.afterPost, [&data](Dataset &) { ReportDetailRefresh(data); });
    ChainEvent(reports.beforeDelete, [&data](Dataset &ds) { ReportTableBeforeDelete(data, ds); });
    // onChange is assigned, not chained, so each of these replaces any handler that field already
    // had.
    reports.fieldByName(Fld::Database).onChange = [&data](Field &) { ReportTableDatabaseChange(data); };

    Dataset &columns = data.ReportFieldTable();
    ChainEvent(columns.afterInsert, [&data](Dataset &ds) { ReportFieldTableAfterInsert(data, ds); });
    columns.fieldByName(Fld::Field_Id).onChange = [&data](Field &f) {
        ReportFieldTableFieldIdChange(data, f.dataset());
    };

    Dataset &criteria = data.ReportCriteriaTable();
    ChainEvent(criteria.afterInsert, [&data](Dataset &ds) { ReportCriteriaTableAfterInsert(data, ds); });
}

void ReportRules::ReportDetailRefresh(SData &data)
{
    Dataset &reports = data.ReportTable();
    // With no open report, the dictionary is narrowed to source 0.
    const int source = reports.isActive() ? reports.fieldByName(Fld::Database).asInt() : 0;
    restrict(data.DatabaseFieldTable(), Fld::Database, source);
    // A report in insert state gives 0, so its columns and criteria are filtered to Report Id 0.
    const qint64 report = currentReportId(reports);
    restrict(data.ReportFieldTable(), Fld::Report_Id, report);
    restrict(data.ReportCriteriaTable(), Fld::Report_Id, report);
}

void ReportRules::ReportTableDatabaseChange(SData &data)
{
    // Only the dictionary follows a change of source; the column and criteria cursors keep their
    // filters.
    restrict(data.DatabaseFieldTable(), Fld::Database, data.ReportTable().fieldByName(Fld::Database).asInt());
}

void ReportRules::ReportTableAfterInsert(Dataset &reports)
{
    // A new report defaults to portrait, one column, rows 15 high and 10 between columns, with no
    // counter, separator or deleted rows.
    reports.fieldByName(Fld::Include_Deleted).setAsBool(false);
    reports.fieldByName(Fld::Orientation).setAsString(QStringLiteral("Portrait"));
    reports.fieldByName(Fld::Columns).setAsInt(1);
    reports.fieldByName(Fld::Row_Height).setAsInt(15);
    reports.fieldByName(Fld::Column_Spacing).setAsInt(10);
    reports.fieldByName(Fld::Row_Seperator).setAsBool(false);
    reports.fieldByName(Fld::Include_Counter).setAsBool(false);
}

void ReportRules::ReportTableBeforeDelete(SData &data, Dataset &reports)
{
    // The report's columns and criteria are deleted before the report row itself goes, and both
    // deletes are committed together.
    const qint64 report = reports.fieldByName(Fld::Id).asLong();
    WriteTransaction transaction(data.ADOConnection());
    QSqlQuery q(data.ADOConnection());
    WriteTransaction::exec(q, QStringLiteral("DELETE FROM \"Report Fields\" WHERE \"Report Id\" = ?"), {report});
    WriteTransaction::exec(q, QStringLiteral("DELETE FROM \"Report Criteria\" WHERE \"Report Id\" = ?"), {report});
    q.finish();
    transaction.commit();
    // Open child cursors are refreshed so they stop showing the deleted rows.
    for (Dataset *rows : {&data.ReportFieldTable(), &data.ReportCriteriaTable()})
        if (rows->isActive())
            rows->refreshTable();
}

void ReportRules::ReportFieldTableAfterInsert(SData &data, Dataset &columns)
{
    // A new column takes the current report's Id; while that report is itself being inserted, the
    // column gets 0.
    columns.fieldByName(Fld::Report_Id).setValue(currentReportId(data.ReportTable()));
    columns.fieldByName(Fld::Alignment).setAsString(QStringLiteral("Left"));
}

void ReportRules::ReportFieldTableFieldIdChange(SData &data, Dataset &columns)
{
    QSqlQuery q(data.ADOConnection());
    q.prepare(QStringLiteral("SELECT \"Default Width\", \"Default Alignment\", \"Default Precision\", \"Field Type\" "
                             "FROM \"Database Fields\" WHERE \"Id\" = ?"));
    q.addBindValue(columns.fieldByName(Fld::Field_Id).value());
    if (!q.exec() || !q.next())
        return;  // no such dictionary row: the column keeps what it has
    // Width, alignment and precision come from the dictionary's defaults, and the total flag from
    // NumericDefault applied to the field type; sorting is always cleared.
    columns.fieldByName(Fld::Width).setAsInt(q.value(0).toInt());
    columns.fieldByName(Fld::Alignment).setAsString(q.value(1).toString(), TextFit::Cut);
    columns.fieldByName(Fld::Precision).setAsInt(q.value(2).toInt());
    columns.fieldByName(Fld::Total).setAsBool(ReportDictionary::NumericDefault(q.value(3).toInt()));
    columns.fieldByName(Fld::Sorted).setAsBool(false);
}

void ReportRules::ReportCriteriaTableAfterInsert(SData &data, Dataset &criteria)
{
    criteria.fieldByName(Fld::Report_Id).setValue(currentReportId(data.ReportTable()));
}

void ReportRules::ChangeSequence(SData &data, int direction)
{
    Dataset &columns = data.ReportFieldTable();
    if (!columns.isActive() || columns.isEmpty())
        return;
    // Any edit in progress is settled before the current row's values are read.
    columns.checkBrowseMode();
    const qint64 a = columns.fieldByName(Fld::Id).asLong();
    std::array<QVariant, kMovedSettings.size()> aValues;
    // Each value is converted by FieldValue::toDb for its field kind, so it binds the way it is
    // stored.
    const auto stored = [&columns](const QString &name) {
        const Field &f = columns.fieldByName(name);
        return FieldValue::toDb(f.value(), f.kind());
    };
    for (size_t i = 0; i < kMovedSettings.size(); ++i)
        aValues[i] = stored(kMovedSettings[i]);
    // A positive direction steps to the prior row (up) and any other steps to the next (down). At
    // either end the cursor stays put, so b equals a.
    if (direction > 0)
        columns.prior();
    else
        columns.next();
    const qint64 b = columns.fieldByName(Fld::Id).asLong();
    if (b == a)
        return;  // the first column up or the last one down
    std::array<QVariant, kMovedSettings.size()> bValues;
    for (size_t i = 0; i < kMovedSettings.size(); ++i)
        bValues[i] = stored(kMovedSettings[i]);

    QString assignments;
    // Builds six quoted "column = ?" assignments joined by ", ", so the statement binds six values
    // followed by the row's Id.
    for (const QString &f : kMovedSettings)
        assignments += (assignments.isEmpty() ? QString() : QStringLiteral(", ")) + u'"' + f + QStringLiteral("\" = ?");
    const QString update = QStringLiteral("UPDATE \"Report Fields\" SET %1 WHERE \"Id\" = ?").arg(assignments);
    {
        // The scope closes the transaction and the query before the cursor requeries.
        WriteTransaction transaction(data.ADOConnection());
        QSqlQuery q(data.ADOConnection());
        // Row a receives b's values and row b receives a's. Moving the column in place 3 up puts
        // its field and settings on the row in place 2, whose Left stays.
        QVariantList intoA(bValues.begin(), bValues.end());
        intoA << a;
        QVariantList intoB(aValues.begin(), aValues.end());
        intoB << b;
        WriteTransaction::exec(q, update, intoA);
        WriteTransaction::exec(q, update, intoB);
        // The query is finished so no statement is pending when the transaction commits.
        q.finish();
        transaction.commit();
    }
    columns.requery();
    // The cursor lands on row b, which now holds the moved column's settings.
    columns.locate(Fld::Id, b);
}
