/*
 * Carries out the report window's editing commands directly against the database. Each command
 * posts the window's pending edits, writes its rows through SQL inside one WriteTransaction, and
 * afterwards re-reads the cursors it affected. Any exception goes through failed(), which shows
 * the error and refreshes all three report cursors. AddAllFieldsButtonClick ends by calling
 * ReportSpacing, so adding columns is always followed by the spacing question.
 */
#include "reports/UserReports.h"

#include "database/Dataset.h"
#include "database/SData.h"
#include "database/SchemaNames.h"
#include "database/SqlDialect.h"
#include "database/WriteTransaction.h"
#include "platform/Dialogs.h"
#include "reports/ReportDictionary.h"
#include "reports/ReportRules.h"

#include <QSqlQuery>

const QString UserReports::kSpacingQuestion = QStringLiteral(
    "The columns on the report will be arranged according to the width and sequence. Are you sure you wish to "
    "adjust spacing of the fields on the report?");
const QString UserReports::kAddAllQuestion = QStringLiteral("Are you sure you wish to all columns for this table?");
const QString UserReports::kDeleteColumnsQuestion = QStringLiteral("Do you want to delete the existing columns?");
const QString UserReports::kDuplicateColumnsQuestion =
    QStringLiteral("Do you want to duplicate the columns from this report?");
const QString UserReports::kDuplicateCriteriaQuestion =
    QStringLiteral("Do you want to duplicate the criteria from this report?");
const QString UserReports::kDuplicatePrefix = QStringLiteral("[Dup] ");
const QString UserReports::kNoReport =
    QStringLiteral("There is no report to add the columns to - insert a report first.");

namespace {

// Posts whatever the window's cursors hold unposted, so the routines see what the person sees.
void postPending(SData &data)
{
    for (Dataset *ds : {&data.ReportTable(), &data.ReportFieldTable(), &data.ReportCriteriaTable()})
        if (ds->isActive())
            ds->checkBrowseMode();
}

// The most characters a text field of a report table takes.
int sizeOf(Dataset &table, const QString &field)
{
    // The size is used to cut the "[Dup] "-prefixed texts so they fit their columns.
    return table.fieldByName(field).size();
}

}  // namespace

UserReports::UserReports(SData &data, Dialogs &dialogs) : m_data(data), m_dialogs(dialogs) {}

// Returns false so that each catch can end with return failed(...). Refreshing every active cursor
// brings them back to the stored rows after a write that did not complete.
bool UserReports::failed(const char *what, const std::exception &e)
{
    m_dialogs.error(QStringLiteral("%1 failed: %2").arg(QString::fromLatin1(what), QString::fromUtf8(e.what())));
    for (Dataset *ds : {&m_data.ReportTable(), &m_data.ReportFieldTable(), &m_data.ReportCriteriaTable()})
        if (ds->isActive())
            ds->refreshTable();
    return false;
}

bool UserReports::ReportSpacing()
{
    if (!m_dialogs.confirm(kSpacingQuestion))
        return false;
    Dataset &reports = m_data.ReportTable();
    Dataset &columns = m_data.ReportFieldTable();
    try {
        // Posting happens inside the try, so a post that throws is reported like any other
        // failure.
        postPending(m_data);
        const qint64 report = reports.fieldByName(Fld::Id).asLong();
        const int spacing = reports.fieldByName(Fld::Column_Spacing).asInt();
        QSqlDatabase db = m_data.ADOConnection();
        WriteTransaction transaction(db);
        QSqlQuery q(db);
        // Columns are read in the order of their row Id, the same order currentDefinition uses.
        // The LEFT JOIN supplies the dictionary's default width for columns that need one.
        WriteTransaction::exec(q,
                               QStringLiteral("SELECT f.\"Id\", f.\"Left\", f.\"Width\", d.\"Default Width\" "
                                              "FROM \"Report Fields\" f LEFT JOIN \"Database Fields\" d "
                                              "ON d.\"Id\" = f.\"Field Id\" WHERE f.\"Report Id\" = ? "
                                              "ORDER BY f.\"Id\""),
                               {report});
        struct Column {
            qint64 id;
            // The raw stored Left is kept so the first column is written back exactly as it was,
            // null included, while left (0 for null) is used for the arithmetic.
            QVariant storedLeft;
            int left;
            int width;
        };
        std::vector<Column> list;
        while (q.next()) {
            Column c{q.value(0).toLongLong(), q.value(1), q.value(1).toInt(), q.value(2).toInt()};
            // A column whose width is 0 or less takes "Default Width"; when the dictionary row is
            // gone or its default is null, the width stays 0.
            if (c.width <= 0) {  // a column without width takes its field's default
                c.width = q.value(3).toInt();
            }
            list.push_back(c);
        }
        // The select is finished before the same query object is reused for the updates.
        q.finish();
        int next = 0;
        // Example with spacing 5 and columns (Left 10, Width 100), (Left 0, Width 0, default 80),
        // (Left 300, Width 50). The first stays at 10 and next becomes 10+5+100 = 115. The second
        // is written as Left 115, Width 80, and next becomes 200. The third moves to Left 200.
        for (size_t i = 0; i < list.size(); ++i) {
            Column &c = list[i];
            if (i > 0)
                c.left = next;
            next = c.left + spacing + c.width;
            // The first column keeps its place; the others follow it.
            WriteTransaction::exec(q,
                                   QStringLiteral(
                                       "UPDATE \"Report Fields\" SET \"Left\" = ?, \"Width\" = ? WHERE \"Id\" = ?"),
                                   {i == 0 ? c.storedLeft : QVariant(c.left), c.width, c.id});
        }
        q.finish();
        transaction.commit();
    } catch (const std::exception &e) {
        return failed("Adjusting the spacing", e);
    }
    // The column cursor is refreshed only after the commit, so it shows the new places.
    if (columns.isActive())
        columns.refreshTable();
    return true;
}

bool UserReports::AddAllFieldsButtonClick()
{
    Dataset &reports = m_data.ReportTable();
    if (reports.isEmpty()) {
        m_dialogs.information(kNoReport);
        return false;
    }
    if (!m_dialogs.confirm(kAddAllQuestion))
        return false;
    Dataset &columns = m_data.ReportFieldTable();
    try {
        postPending(m_data);
        const qint64 report = reports.fieldByName(Fld::Id).asLong();
        const int source = reports.fieldByName(Fld::Database).asInt();
        // Only the window's column cursor decides whether existing columns are asked about. When
        // the delete question is declined, the new columns are added after the existing ones.
        const bool hasColumns = columns.isActive() && !columns.isEmpty();
        const bool clear = hasColumns && m_dialogs.confirm(kDeleteColumnsQuestion);
        QSqlDatabase db = m_data.ADOConnection();
        WriteTransaction transaction(db);
        QSqlQuery q(db);
        if (clear)
            WriteTransaction::exec(q, QStringLiteral("DELETE FROM \"Report Fields\" WHERE \"Report Id\" = ?"),
                                   {report});
        // One column is added per dictionary field of the report's source, in field Id order, with
        // the field's default width, alignment and precision. Total is set only for the field
        // types in the IN list, and Sorted is always off. Left is not given here, so the spacing
        // run below places the columns.
        WriteTransaction::exec(
            q,
            QStringLiteral("INSERT INTO \"Report Fields\" (\"Report Id\", \"Field Id\", \"Width\", \"Alignment\", "
                           "\"Precision\", \"Total\", \"Sorted\") SELECT ?, \"Id\", \"Default Width\", "
                           "\"Default Alignment\", \"Default Precision\", "
                           "CASE WHEN \"Field Type\" IN (2, 3, 4, 6, 7, 14) THEN 1 ELSE 0 END, 0 "
                           "FROM \"Database Fields\" WHERE \"Database\" = ? ORDER BY \"Id\""),
            {report, source});
        q.finish();
        transaction.commit();
    } catch (const std::exception &e) {
        return failed("Adding the columns", e);
    }
    if (columns.isActive())
        columns.refreshTable();
    // ReportSpacing asks its own question and its result is ignored: the columns stay added even
    // when it is declined, and true is returned.
    ReportSpacing();
    return true;
}

bool UserReports::DuplicateReport()
{
    Dataset &reports = m_data.ReportTable();
    // Without an active report row nothing is asked and false is returned.
    if (!reports.isActive() || reports.isEmpty())
        return false;
    const QString description = reports.fieldByName(Fld::Description).asString();
    if (!m_dialogs.confirm(QStringLiteral("Are you sure you want to duplicate this report [ ") + description
                           + QStringLiteral(" ]?")))
        return false;
    // Both questions are asked before anything is written, so a declined answer only leaves that
    // part out of the copy.
    const bool withColumns = m_dialogs.confirm(kDuplicateColumnsQuestion);
    const bool withCriteria = m_dialogs.confirm(kDuplicateCriteriaQuestion);
    qint64 copy = 0;
    try {
        postPending(m_data);
        const qint64 original = reports.fieldByName(Fld::Id).asLong();
        const QString comments = reports.fieldByName(Fld::Comments).asString();
        QSqlDatabase db = m_data.ADOConnection();
        WriteTransaction transaction(db);
        QSqlQuery q(db);
        const std::unique_ptr<SqlDialect> dialect = SqlDialect::forDatabase(db);
        // The copy takes every layout setting from the original row; only the description and
        // comments are new. Example: with a 30-character Description field, a 28-character
        // description becomes "[Dup] " plus its first 24 characters.
        WriteTransaction::exec(
            q,
            QStringLiteral(
                "INSERT INTO \"Reports\" (\"Description\", \"Comments\", \"Include Deleted\", \"Orientation\", "
                "\"Columns\", \"Database\", \"Include Counter\", \"Row Height\", \"Column Spacing\", "
                "\"Row Seperator\", \"Composite Export\") SELECT ?, ?, \"Include Deleted\", \"Orientation\", "
                "\"Columns\", \"Database\", \"Include Counter\", \"Row Height\", \"Column Spacing\", "
                "\"Row Seperator\", \"Composite Export\" FROM \"Reports\" WHERE \"Id\" = ?")
                + dialect->insertReturning(Fld::Id),
            {(kDuplicatePrefix + description).left(sizeOf(reports, QStringLiteral("Description"))),
             (kDuplicatePrefix + comments).left(sizeOf(reports, QStringLiteral("Comments"))), original});
        // The new Id comes through the dialect's returning clause, so the column and criteria
        // copies can point at it.
        copy = dialect->lastInsertId(q);
        // Columns are copied in the original's column order. Their field ids come from the
        // original's column rows, not from the dictionary, so a column whose field is gone is
        // copied too.
        if (withColumns)
            WriteTransaction::exec(q,
                                   QStringLiteral(
                                       "INSERT INTO \"Report Fields\" (\"Report Id\", \"Field Id\", \"Width\", "
                                       "\"Total\", \"Sorted\", \"Alignment\", \"Precision\") SELECT ?, "
                                       "\"Field Id\", \"Width\", \"Total\", \"Sorted\", \"Alignment\", "
                                       "\"Precision\" FROM \"Report Fields\" WHERE \"Report Id\" = ? "
                                       "ORDER BY \"Id\""),
                                   {copy, original});
        if (withCriteria)
            WriteTransaction::exec(q,
                                   QStringLiteral("INSERT INTO \"Report Criteria\" (\"Report Id\", \"Field Id\", "
                                                  "\"Operator\", \"Value\", \"Logic\") SELECT ?, \"Field Id\", "
                                                  "\"Operator\", \"Value\", \"Logic\" FROM \"Report Criteria\" "
                                                  "WHERE \"Report Id\" = ? ORDER BY \"Id\""),
                                   {copy, original});
        q.finish();
        transaction.commit();
    } catch (const std::exception &e) {
        return failed("Duplicating the report", e);
    }
    // The Reports cursor is re-read so that it contains the copy, and locate makes the copy the
    // current report before the details are refreshed.
    reports.requery();
    reports.locate(Fld::Id, copy);
    ReportRules::ReportDetailRefresh(m_data);
    return true;
}
