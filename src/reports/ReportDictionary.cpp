/*
 * Keeps the "Database Fields" dictionary in step with the fields of the report sources, whose
 * numbers pick the tables in SourceTable. It also supplies the type codes, widths and display
 * defaults that new dictionary rows start with. GetFieldNames does the whole update in one write
 * transaction. It may first empty the dictionary, then marks every row unchecked, finds or inserts
 * a checked row for each source field and deletes the rows left unchecked. Finally it points
 * report columns and criteria from old row ids to new ones, and the affected data-module datasets
 * are refreshed afterwards.
 */
#include "reports/ReportDictionary.h"

#include "database/DatabaseError.h"
#include "database/Dataset.h"
#include "database/SData.h"
#include "database/SchemaCatalogue.h"
#include "database/SchemaNames.h"
#include "database/SqlDialect.h"
#include "database/WriteTransaction.h"
#include "platform/BusyIndicator.h"
#include "platform/Dialogs.h"

#include <QCoreApplication>
#include <QHash>
#include <QScopeGuard>
#include <QSqlQuery>

#include <algorithm>

const QString ReportDictionary::kClearQuestion = QStringLiteral(
    "Do you want to clear all existing fields? All the settings for these existing fields will be lost and "
    "any user defined reports may not work correctly!");
const QString ReportDictionary::kClearConfirmation = QStringLiteral(
    "Are you sure - if unsure click on the No button, then all the fields will be updated without clearing "
    "any existing settings and any new fields will be added!");
const QString ReportDictionary::kBusyText = QStringLiteral("Busy Checking Fields .....");

namespace {

constexpr int kWidestDefault = 200;
constexpr int kMemoDisplayWidth = 10;
constexpr int kBooleanDisplayWidth = 5;

struct DictionaryRow {
    qint64 id = 0;
    int source = 0;
    QString name;  // upper-cased
};

// Joins the source number and the upper-cased name, so lookups ignore case: source 2 and "Amount"
// give "2|AMOUNT".
QString key(int source, const QString &name)
{
    return QString::number(source) + u'|' + name.toUpper();
}

}  // namespace

ReportDictionary::ReportDictionary(SData &data, Dialogs &dialogs, BusyIndicator &busy)
    : m_data(data), m_dialogs(dialogs), m_busy(busy)
{
}

QString ReportDictionary::SourceTable(int source)
{
    static const QStringList tables = {Tbl::CLUBLIST,   Tbl::SubsAccount,         Tbl::LightsAccount,
                                       Tbl::CourtUsage, QStringLiteral("Events"), QStringLiteral("Logbook"),
                                       Tbl::InternetLog};
    // Numbers outside the list give an empty name.
    return source >= 0 && source < tables.size() ? tables.at(source) : QString();
}

int ReportDictionary::FieldTypeCode(const FieldDef &field)
{
    // Non-data text fields are coded as fixed text before the kind decides.
    if (field.role != FieldRole::Data && field.kind == FieldKind::Text)
        return int(TFieldTypeCode::FixedText);
    switch (field.kind) {
    case FieldKind::AutoInc:
        return int(TFieldTypeCode::AutoInc);
    case FieldKind::Long:
        return int(TFieldTypeCode::Integer);
    case FieldKind::Short:
        return int(TFieldTypeCode::SmallInt);
    case FieldKind::Double:
        return int(TFieldTypeCode::Float);
    case FieldKind::Bool:
        return int(TFieldTypeCode::Boolean);
    case FieldKind::DateTime:
        return int(TFieldTypeCode::DateTime);
    case FieldKind::Memo:
        return int(TFieldTypeCode::Memo);
    case FieldKind::Text:
        return int(TFieldTypeCode::Text);
    }
    // Reached only for a kind value outside the cases above.
    return int(TFieldTypeCode::Text);
}

int ReportDictionary::DisplayWidth(const TableDef &table, const FieldDef &field)
{
    // A positive width set on the table wins. Otherwise text fields use their text size and the
    // other kinds fall back to fixed widths.
    if (const int own = table.displayWidth(field.name); own > 0)
        return own;
    switch (field.kind) {
    case FieldKind::Text:
        return field.textSize();
    case FieldKind::Bool:
        return kBooleanDisplayWidth;
    case FieldKind::Memo:
        return kMemoDisplayWidth;
    default:
        return 10;
    }
}

bool ReportDictionary::NumericDefault(int fieldType)
{
    switch (TFieldTypeCode(fieldType)) {
    case TFieldTypeCode::SmallInt:
    case TFieldTypeCode::Integer:
    case TFieldTypeCode::Word:
    case TFieldTypeCode::Float:
    case TFieldTypeCode::Currency:
    case TFieldTypeCode::AutoInc:
        return true;
    default:
        return false;
    }
}

bool ReportDictionary::ProtectedField(const QString &fieldName)
{
    return fieldName.compare(Fld::S_Code, Qt::CaseInsensitive) == 0
           || fieldName.compare(Fld::Access_Number, Qt::CaseInsensitive) == 0;
}

// Narrower than NumericDefault: the currency and auto-increment codes count as numeric there but
// are not totalled.
bool ReportDictionary::Totalled(int fieldType)
{
    switch (TFieldTypeCode(fieldType)) {
    case TFieldTypeCode::SmallInt:
    case TFieldTypeCode::Integer:
    case TFieldTypeCode::Word:
    case TFieldTypeCode::Float:
        return true;
    default:
        return false;
    }
}

ReportDictionary::Defaults ReportDictionary::DefaultsFor(int fieldType, int displayWidth)
{
    const QString left = QStringLiteral("Left");
    const QString right = QStringLiteral("Right");
    switch (TFieldTypeCode(fieldType)) {
    case TFieldTypeCode::SmallInt:
    case TFieldTypeCode::Integer:
    case TFieldTypeCode::Word:
    case TFieldTypeCode::Currency:
    case TFieldTypeCode::AutoInc:
        return {right, 0, 60};
    case TFieldTypeCode::Float:
        return {right, 2, 60};
    case TFieldTypeCode::DateTime:
        return {left, 0, 120};
    case TFieldTypeCode::Date:
    case TFieldTypeCode::Time:
        return {left, 0, 60};
    default:
        // Other codes get four units per display character, capped at 200: a display width of 30
        // gives 120, and one of 60 gives 200 rather than 240.
        return {left, 0, std::min(4 * displayWidth, kWidestDefault)};
    }
}

std::vector<ReportDictionary::SourceField> ReportDictionary::SourceFields(int source)
{
    std::vector<SourceField> out;
    const TableDef *table = SchemaCatalogue::table(SourceTable(source));
    if (!table)
        return out;
    for (const FieldDef &f : table->fields)
        out.push_back({f.name, f.label, FieldTypeCode(f), DisplayWidth(*table, f)});
    return out;
}

bool ReportDictionary::GetFieldNames()
{
    bool clear = false;
    // Clearing happens only when both questions are answered yes. A no to the second keeps the
    // existing settings.
    if (m_dialogs.confirm(kClearQuestion))
        clear = m_dialogs.confirm(kClearConfirmation);

    Dataset &dictionary = m_data.DatabaseFieldTable();
    QSqlDatabase db = m_data.ADOConnection();
    try {
        // The busy window is hidden whatever way the build ends.
        m_busy.show(kBusyText);
        const auto hidden = qScopeGuard([this] { m_busy.hide(); });
        // Lets pending events run so the busy window can show before the long work starts.
        QCoreApplication::processEvents();
        dictionary.checkBrowseMode();
        WriteTransaction transaction(db);
        QSqlQuery q(db);
        const std::unique_ptr<SqlDialect> dialect = SqlDialect::forDatabase(db);

        // The rows before the build, to point report columns and criteria at their new rows.
        std::vector<DictionaryRow> previous;
        // Clearing first records every old row's id, source and upper-cased name. Deleting all
        // rows makes each field come back under a new id, so the old ids are needed to repoint
        // references later.
        if (clear) {
            WriteTransaction::exec(q, QStringLiteral(
                                          "SELECT \"Id\", \"Database\", \"Field Name\" FROM \"Database Fields\""));
            while (q.next())
                previous.push_back({q.value(0).toLongLong(), q.value(1).toInt(), q.value(2).toString().toUpper()});
            WriteTransaction::exec(q, QStringLiteral("DELETE FROM \"Database Fields\""));
        }
        // Every remaining row starts unchecked; rows the loop below does not confirm are deleted
        // after it.
        WriteTransaction::exec(q, QStringLiteral("UPDATE \"Database Fields\" SET \"Checked\" = 0"));

        QHash<QString, qint64> rowOfField;
        for (int source = 0; source < kSourceCount; ++source) {
            const std::vector<SourceField> fields = SourceFields(source);
            for (int i = 0; i < int(fields.size()); ++i) {
                const SourceField &f = fields[size_t(i)];
                // No window event runs inside the write: the loop's charges must not join it.
                m_busy.setText(QStringLiteral("Busy Checking Fields [%1] - %2").arg(SourceTable(source), f.name));
                // Names match case-insensitively. Of duplicate rows only the lowest Id is checked,
                // so the others are later deleted as unchecked.
                WriteTransaction::exec(q,
                                       QStringLiteral("SELECT \"Id\", \"Field Type\" FROM \"Database Fields\" "
                                                      "WHERE \"Database\" = ? AND UPPER(\"Field Name\") = ? "
                                                      "ORDER BY \"Id\" LIMIT 1"),
                                       {source, f.name.toUpper()});
                if (q.next()) {
                    const qint64 id = q.value(0).toLongLong();
                    const bool typeChanged = q.value(1).toInt() != f.type;
                    // The result is finished before the same query object runs the update.
                    q.finish();
                    // A field whose kind changed gets its new type, so totals and cells follow it.
                    if (typeChanged)
                        WriteTransaction::exec(q,
                                               QStringLiteral("UPDATE \"Database Fields\" SET \"Checked\" = 1, "
                                                              "\"Field Type\" = ? WHERE \"Id\" = ?"),
                                               {f.type, id});
                    else
                        WriteTransaction::exec(q,
                                               QStringLiteral("UPDATE \"Database Fields\" SET \"Checked\" = 1 "
                                                              "WHERE \"Id\" = ?"),
                                               {id});
                    rowOfField.insert(key(source, f.name), id);
                    continue;
                }
                q.finish();
                const Defaults d = DefaultsFor(f.type, f.displayWidth);
                // A new row starts exported and checked. Its description is the field's label, or
                // its name when the label is empty. Its "Field Id" is its position in the source,
                // and it gets the defaults for its type.
                WriteTransaction::exec(
                    q,
                    QStringLiteral(
                        "INSERT INTO \"Database Fields\" (\"Database\", \"Field Name\", \"Field Description\", "
                        "\"Field Type\", \"Export\", \"Field Id\", \"Default Alignment\", \"Default Precision\", "
                        "\"Default Width\", \"Checked\") VALUES (?, ?, ?, ?, 1, ?, ?, ?, ?, 1)")
                        + dialect->insertReturning(QStringLiteral("Id")),
                    {source, f.name, f.label.isEmpty() ? f.name : f.label, f.type, i, d.alignment, d.precision,
                     d.width});
                // The new id is recorded so the cleared rows can be remapped to it below.
                rowOfField.insert(key(source, f.name), dialect->lastInsertId(q));
            }
        }
        // Removes the rows for fields no source has any more, and the unchecked duplicates.
        WriteTransaction::exec(q, QStringLiteral("DELETE FROM \"Database Fields\" WHERE \"Checked\" = 0"));

        // Does anything only after a clear; without one the ids never changed and `previous` is
        // empty.
        for (const DictionaryRow &old : previous) {
            // The lookup goes by source and name. For example, an old row 17 saved for "2|AMOUNT"
            // is repointed to whatever id that key got in the loop.
            const qint64 now = rowOfField.value(key(old.source, old.name), 0);
            if (now == 0)
                continue;  // the field is gone: its columns find no dictionary row, as without clearing
            for (const QString &table : {Tbl::Report_Fields, Tbl::Report_Criteria})
                WriteTransaction::exec(
                    q, QStringLiteral("UPDATE \"%1\" SET \"Field Id\" = ? WHERE \"Field Id\" = ?").arg(table),
                    {now, old.id});
        }
        q.finish();
        // Nothing is committed until every step has run. A throw skips the commit and goes to the
        // error path.
        transaction.commit();
    } catch (const std::exception &e) {
        m_dialogs.error(QStringLiteral("The list of fields could not be updated: ") + QString::fromUtf8(e.what()));
        // On failure the dictionary dataset is still refreshed, so it shows what the database now
        // holds, and false is returned.
        if (dictionary.isActive())
            dictionary.refreshTable();
        return false;
    }
    if (dictionary.isActive())
        dictionary.refreshTable();
    // Report columns and criteria are refreshed as well, since their field ids may have been
    // repointed.
    for (Dataset *columns : {&m_data.ReportFieldTable(), &m_data.ReportCriteriaTable()})
        if (columns->isActive())
            columns->refreshTable();
    return true;
}
