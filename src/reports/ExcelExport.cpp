/*
 * Exports a report, or one of the fixed data sources, to an Excel workbook. It resolves the
 * source, asks once per run for a member selection or a period, builds columns, a sort and a
 * filter, and walks a filtered cursor writing one numbered row per record before adding totals and
 * saving. The composite button runs the same export over every report marked for it, each as a
 * further sheet of one workbook saved only at the end. MemberCriteriaAsked and DateRangeAsked
 * carry the answers across those sheets, so each click handler resets them first.
 */
#include "reports/ExcelExport.h"

#include "database/SchemaNames.h"
#include "reports/MemberSelection.h"

#include "platform/DateFileName.h"
#include "database/DatabaseError.h"
#include "database/Dataset.h"
#include "database/DeletedMember.h"
#include "database/SData.h"
#include "database/SchemaCatalogue.h"
#include "database/Station.h"
#include "database/StationRoutines.h"
#include "platform/EventWait.h"
#include "platform/Dialogs.h"
#include "platform/ProgressDisplay.h"
#include "reports/ReportCriteria.h"
#include "reports/ReportCursor.h"
#include "reports/ReportDictionary.h"
#include "reports/TR_UserDefinedForm.h"

#include <QCoreApplication>
#include <QDir>
#include <QSqlQuery>

// Indexed by source number 0 to 7, these give both the menu export's file title and the sheet
// name. Entry 7 belongs to the active members list.
const QStringList ExcelExport::kTitles = {QStringLiteral("Members Details"),   QStringLiteral("Subs Account"),
                                          QStringLiteral("Lights Account"),    QStringLiteral("Court Usage"),
                                          QStringLiteral("Member Activity"),   QStringLiteral("System Activity"),
                                          QStringLiteral("Internet Activity"), QStringLiteral("Active Members")};
const QString ExcelExport::kCompositeQuestion = QStringLiteral(
    "Data will be exported to one Excel file for all of those reports that are marked for Composite Export - do you "
    "want to continue?");
const QString ExcelExport::kProgressText = QStringLiteral("Exporting information ......");
const QString ExcelExport::kNoDatabase = QStringLiteral("Unable to locate the database associated with this export!");
const QString ExcelExport::kSaved = QStringLiteral("The export was saved as %1.");

namespace {

// This source reads the register table (source 0) but has its own fixed columns and is dated by
// AcceptDate.
constexpr int kActiveMembers = 7;
// Rows 0 to 2 hold the title block and row 4 the headings, leaving rows 3 and 5 blank.
constexpr int kFirstDataRow = 6;

// The table a source reads (the active members read the register).
QString tableOf(int source)
{
    return source == kActiveMembers ? ReportDictionary::SourceTable(0) : ReportDictionary::SourceTable(source);
}

}  // namespace

ExcelExport::ExcelExport(SData &data, Station &station, Dialogs &dialogs, ProgressDisplay &progress, const Hooks &hooks)
    : m_data(data), m_station(station), m_dialogs(dialogs), m_progress(progress)
{
    m_hooks = hooks;
}

ExcelExport::~ExcelExport() = default;

// The column list is fixed here rather than read from Database Fields; only each field name and
// heading is set.
std::vector<TFieldDetails> ExcelExport::ActiveMemberColumns()
{
    const std::pair<const char *, const char *> fixed[] = {
        {"Surname", "Surname"},        {"First", "First Name"},        {"Mem_No", "Mem No"},
        {"AcceptDate", "Last Active"}, {"Tel_Work", "Work Tel"},       {"Tel_Home", "Home Tel"},
        {"CellPhone", "Cell Phone"},   {"E_Mail_Adr", "eMail Address"}};
    std::vector<TFieldDetails> out;
    for (const auto &[field, heading] : fixed) {
        TFieldDetails d;
        d.FieldName = QString::fromLatin1(field);
        d.Description = QString::fromLatin1(heading);
        out.push_back(d);
    }
    return out;
}

// Characters that a Windows file name cannot hold, and control characters below 32, become dashes.
// Leading dots are stripped after trimming, and an empty result becomes Export. For example,
// 'Subs: 1/2' gives 'Subs- 1-2'.
QString ExcelExport::CleanFileName(const QString &title)
{
    QString out;
    for (const QChar ch : title)
        out += (ch == u'/' || ch == u'\\' || ch == u':' || ch == u'*' || ch == u'?' || ch == u'"' || ch == u'<'
                || ch == u'>' || ch == u'|' || ch.unicode() < 32)
                   ? QChar(u'-')
                   : ch;
    out = out.trimmed();
    while (out.startsWith(u'.'))
        out.remove(0, 1);
    return out.isEmpty() ? QStringLiteral("Export") : out;
}

// Only user levels 0 and 1 may see protected fields; this gates both the exported columns and the
// criteria built for a report.
bool ExcelExport::pinVisible() const
{
    const int level = m_station.CurrentUser.Level;
    return level == 0 || level == 1;
}

const QString ExcelExport::kRoutineName = QStringLiteral("Excel export");

bool ExcelExport::ExportMenuClick(int source)
{
    // Clearing both flags makes this run ask again for the member selection or the period.
    MemberCriteriaAsked = false;
    DateRangeAsked = false;
    return ExportDataToExcel(source, QString(), 0);
}

bool ExcelExport::ExcelExportBtnClick()
{
    MemberCriteriaAsked = false;
    DateRangeAsked = false;
    // Source -1 means the report that is current in the report table.
    return ExportDataToExcel(-1, QString(), 0);
}

bool ExcelExport::CompositeExportBtnClick()
{
    if (!m_dialogs.confirm(kCompositeQuestion))
        return false;
    // The proposed name carries today's short date with its slashes turned into dashes, since a
    // slash cannot stand in a file name.
    const QString proposed = QStringLiteral("Composite Export ")
                             + m_station.clock().now().toShortDate().replace(u'/', u'-');
    const QString file = m_hooks.askSaveFile(proposed, m_station.parameters.DefaultSaveDataPath);
    if (file.isEmpty())
        return false;
    const RoutineAtWork work(m_station, kRoutineName);
    // When the routine cannot begin, nothing is asked, read or written.
    if (!work.begun())
        return false;
    MemberCriteriaAsked = false;
    DateRangeAsked = false;
    Dataset &reports = m_data.ReportTable();
    reports.checkBrowseMode();
    std::vector<qint64> marked;
    {
        QSqlQuery q(m_data.ADOConnection());
        // The marked ids are read first. Each is then located in the report table, so
        // ExportDataToExcel finds it as the current report.
        q.exec(QStringLiteral("SELECT \"Id\" FROM \"Reports\" WHERE \"Composite Export\" <> 0 ORDER BY \"Id\""));
        while (q.next())
            marked.push_back(q.value(0).toLongLong());
    }
    // k counts sheets written. The first export (k 0) begins the workbook under that file name,
    // and later ones add sheets named by each report's description.
    int k = 0;
    for (qint64 id : marked) {
        // A marked report that can no longer be found is skipped without using up a sheet index.
        if (!reports.locate(QStringLiteral("Id"), id))
            continue;
        // Any failed or cancelled sheet ends the loop, and the sheets before it are saved below
        // only if the workbook is still open.
        if (!ExportDataToExcel(-1, file, k))
            break;
        ++k;
    }
    // With no sheet written or no open workbook, the workbook is discarded and nothing is saved.
    if (k == 0 || !m_workbook.isOpen()) {
        m_workbook.discard();
        return false;
    }
    QString error;
    if (!m_workbook.save(&error)) {
        m_dialogs.error(QStringLiteral("The workbook %1 could not be written: %2").arg(file, error));
        return false;
    }
    const PersonWait told(work);
    m_dialogs.information(kSaved.arg(QDir::toNativeSeparators(file)));
    return true;
}

// For source -1 the report's own columns are read, with their total, precision and sort flags.
// Source 7 takes the fixed list. Any other source takes every field of that database marked for
// export, totalled according to its field type.
bool ExcelExport::columnsOf(int source, qint64 reportId, std::vector<TFieldDetails> *columns)
{
    QSqlQuery q(m_data.ADOConnection());
    if (source < 0) {
        // The LEFT JOIN keeps a column whose field id has no Database Fields entry; its empty name
        // later makes writeRows refuse the export.
        q.prepare(QStringLiteral("SELECT f.\"Field Id\", d.\"Field Name\", d.\"Field Description\", f.\"Total\", "
                                 "d.\"Field Type\", f.\"Precision\", f.\"Sorted\" FROM \"Report Fields\" f "
                                 "LEFT JOIN \"Database Fields\" d ON d.\"Id\" = f.\"Field Id\" "
                                 "WHERE f.\"Report Id\" = ? ORDER BY f.\"Id\""));
        q.addBindValue(reportId);
        if (!q.exec())
            throw DatabaseError(QStringLiteral("The report's columns cannot be read"));
        while (q.next()) {
            TFieldDetails d;
            d.FieldId = q.value(0).toLongLong();
            d.FieldName = q.value(1).toString();
            d.Description = q.value(2).toString();
            // A report column is totalled only when the report asks for it and the field's type
            // allows totals.
            d.Total = q.value(3).toBool() && ReportDictionary::Totalled(q.value(4).toInt());
            d.Precision = q.value(5).toInt();
            d.Sorted = q.value(6).toBool();
            columns->push_back(d);
        }
        return true;
    }
    if (source == kActiveMembers) {
        *columns = ActiveMemberColumns();
        return true;
    }
    q.prepare(
        QStringLiteral("SELECT \"Id\", \"Field Name\", \"Field Description\", \"Field Type\", \"Default Precision\" "
                       "FROM \"Database Fields\" WHERE \"Database\" = ? AND \"Export\" <> 0 ORDER BY \"Id\""));
    q.addBindValue(source);
    if (!q.exec())
        throw DatabaseError(QStringLiteral("The list of fields cannot be read"));
    while (q.next()) {
        TFieldDetails d;
        d.FieldId = q.value(0).toLongLong();
        d.FieldName = q.value(1).toString();
        d.Description = q.value(2).toString();
        d.Total = ReportDictionary::Totalled(q.value(3).toInt());
        d.Precision = q.value(4).toInt();
        columns->push_back(d);
    }
    return true;
}

bool ExcelExport::ExportDataToExcel(int source, const QString &fileName, int sheetIndex)
{
    // 1. The source.
    Dataset &reports = m_data.ReportTable();
    // s becomes the data source number; for a report it comes from the report's Database field.
    int s = source;
    qint64 reportId = 0;
    QString description;
    if (source < 0) {
        for (Dataset *ds : {&reports, &m_data.ReportFieldTable(), &m_data.ReportCriteriaTable()})
            if (ds->isActive())
                ds->checkBrowseMode();
        if (!reports.isActive() || reports.isEmpty()) {
            m_dialogs.information(kNoDatabase);
            return false;
        }
        reportId = reports.fieldByName(Fld::Id).asLong();
        description = reports.fieldByName(Fld::Description).asString();
        QSqlQuery q(m_data.ADOConnection());
        // The report's Database value must name a row in Tables and lie within ReportDictionary's
        // source count; otherwise the export cannot locate its data.
        q.prepare(QStringLiteral("SELECT \"Id\" FROM \"Tables\" WHERE \"Id\" = ?"));
        q.addBindValue(reports.fieldByName(Fld::Database).value());
        const int database = reports.fieldByName(Fld::Database).asInt();
        if (reports.fieldByName(Fld::Database).isNull() || !q.exec() || !q.next() || database < 0
            || database >= ReportDictionary::kSourceCount) {
            m_dialogs.information(kNoDatabase);
            return false;
        }
        s = database;
    }
    // Menu sources outside 0 to 7 are refused without a message.
    if (s < 0 || s > kActiveMembers)
        return false;

    // 2. Deleted members: a report's own setting; the menu starts from "exclude".
    ExcludeDeleted = source < 0 ? !reports.fieldByName(Fld::Include_Deleted).asBool() : true;

    // 3, 4. The member selection or the period, once per run.
    if (s == 0 && !MemberCriteriaAsked) {
        QString profile;
        // The selection dialog starts from the current deleted-members choice and may change it.
        bool exclude = ExcludeDeleted;
        if (!m_hooks.askMemberSelection(&profile, &exclude))
            return false;
        ExcludeDeleted = exclude;
        MemberCriteriaAsked = true;
        // For the register, the criteria shown in the title block are the selection profile.
        ExtractCriteria = profile;
    }
    // Sources 1 to 7 are dated, so the period is asked once and reused by the later sheets of a
    // composite run.
    if (s >= 1 && !DateRangeAsked) {
        DateTime start, end;
        if (!m_hooks.askDateRange(&start, &end))
            return false;
        ReportStartDate = start;
        ReportEndDate = end;
        DateRangeAsked = true;
        ExtractPeriod = QStringLiteral(" Period from ") + DateFileName(true, start) + QStringLiteral(" to ")
                        + DateFileName(true, end);
        ExtractCriteria = ExtractPeriod;
    }

    // 6 - 8. The file.
    ExportTitle = s >= 1 ? QStringLiteral(" from ") + DateFileName(true, ReportStartDate) + QStringLiteral(" to ")
                               + DateFileName(true, ReportEndDate)
                         : QStringLiteral(" as at ") + DateFileName(false, m_station.clock().now());
    // For example, menu source 1 gives 'Subs Account Export  from ... to ...', with a double blank
    // because the date part starts with one. A report uses its own description instead.
    ExportTitle = source < 0 ? description + ExportTitle : kTitles.at(s) + QStringLiteral(" Export ") + ExportTitle;
    QString file = fileName;
    if (fileName.isEmpty()) {
        QString folder = m_station.parameters.DefaultSaveDataPath;
        // The default folder is created where it is missing before it is offered to the save
        // dialog.
        if (!folder.isEmpty())
            QDir().mkpath(folder);
        file = m_hooks.askSaveFile(CleanFileName(ExportTitle), folder);
        if (file.isEmpty())
            return false;
    }

    // From here the export is a routine at work (its walk, the workbook's save).
    const RoutineAtWork work(m_station, kRoutineName);
    // From here on a failure to begin the routine stops the export before any row is read.
    if (!work.begun())
        return false;

    // 10. Columns and selection.
    std::vector<TFieldDetails> columns;
    FilterExpr filter;
    try {
        // A report reads its saved columns (-1), while a menu export reads its source's export
        // fields.
        columnsOf(source < 0 ? -1 : s, reportId, &columns);
        // MemberProfile starts from the selection or period text; for a report it then gains the
        // criteria's own text in brackets.
        MemberProfile = ExtractCriteria;
        if (source < 0) {
            const auto criteria = ReportCriteria::ForReport(m_data.ADOConnection(), reportId);
            const TableDef *table = SchemaCatalogue::table(tableOf(s));
            const bool visible = pinVisible();
            // The callback reports a field as hidden only when the current user's level may not
            // see protected fields.
            const auto condition = ReportCriteria::Build(criteria,
                                                         QList<FieldDef>(table->fields.begin(), table->fields.end()),
                                                         [visible](const QString &field) {
                                                             return !visible && ReportDictionary::ProtectedField(field);
                                                         });
            filter = condition.filter;
            if (!condition.text.isEmpty())
                MemberProfile += QStringLiteral(" [Criteria: ") + condition.text + u']';
        }
    } catch (const DatabaseError &e) {
        m_dialogs.warning(QString::fromUtf8(e.what()));
        return false;
    }
    // A field the operator may not see is no column, and so neither orders the rows nor is totalled.
    if (!pinVisible())
        std::erase_if(columns, [](const TFieldDetails &d) { return ReportDictionary::ProtectedField(d.FieldName); });
    // Sorted columns, in column order, become the cursor's index field list joined by semicolons,
    // for example Surname;First.
    QStringList sorted;
    for (const TFieldDetails &d : columns)
        if (d.Sorted && !d.FieldName.isEmpty())
            sorted << d.FieldName;
    const QString sort = sorted.join(u';');

    // The period, as a bound condition on the source's own date field.
    if (s >= 1) {
        // Active members are dated by AcceptDate, and every other dated source by its Date field.
        const QString dateField = s == kActiveMembers ? Fld::AcceptDate : QStringLiteral("Date");
        // An end at midnight is the whole of that day, as in the period reports.
        ReportDateRange range;
        range.setConfirmed(ReportStartDate, ReportEndDate);
        // The rows kept have a date of at least the range's lower bound and below its exclusive
        // upper bound, on top of any report criteria.
        filter = filter && FilterExpr::ge(dateField, range.lower())
                 && FilterExpr::lt(dateField, range.upperExclusive());
    }

    std::unique_ptr<Dataset> rows;
    try {
        rows = OwnReportCursor(m_data, tableOf(s));
        if (!sort.isEmpty())
            rows->setIndexFieldNames(sort);
        rows->setFilter(filter);
        rows->setFiltered(true);
        rows->open();
        // For the register, the selection hook gets the open cursor before the walk.
        if (s == 0 && m_hooks.selection)
            m_hooks.selection->GetStartMember(*rows);
    } catch (const DatabaseError &e) {
        m_dialogs.warning(QStringLiteral("Unable to complete export - ") + QString::fromUtf8(e.what()));
        return false;
    }

    // 12, 13. Progress and the sheet.
    m_progress.open(QString(), kProgressText, rows->recordCount());
    // A single export (no file name given) or a composite run's first sheet begins a new workbook
    // with a sheet named after the source. Later composite sheets are named by the report's
    // description.
    if (fileName.isEmpty() || sheetIndex == 0) {
        QString error;
        if (!m_workbook.begin(file, &error)) {
            m_progress.close();
            m_dialogs.error(QStringLiteral("The workbook %1 could not be made: %2").arg(file, error));
            return false;
        }
        m_workbook.addSheet(kTitles.at(s));
    } else {
        m_workbook.addSheet(description);
    }

    // 14. Titles and headings.
    m_workbook.writeText(0, 0, m_station.parameters.ClubDetails.Customer, true);
    m_workbook.writeText(1, 0,
                         QStringLiteral("Extract Dated: ") + m_station.clock().now().toShortDate() + u' '
                             + m_station.clock().now().toHHMM(),
                         true);
    m_workbook.writeText(2, 0,
                         QStringLiteral("Extract Criteria: ")
                             + (MemberProfile.isEmpty() ? QStringLiteral("Entire Database") : MemberProfile),
                         true);
    // Column 0 holds the running row number, so the headings and cells start at column 1.
    for (size_t i = 0; i < columns.size(); ++i)
        m_workbook.writeText(4, int(i) + 1, columns[i].Description);

    int row = kFirstDataRow;
    // On return, row is one past the last data row written.
    const bool whole = writeRows(*rows, s, columns, &row);
    m_progress.close();
    // A stopped or failed walk discards the workbook, which in a composite run also holds the
    // sheets written earlier.
    if (!whole) {
        m_workbook.discard();
        return false;
    }

    // 17, 18. Totals and the closing row.
    ++row;
    // One blank row follows the data, then the totals, then the closing line: data ending on row
    // 10 gives totals on row 12 and 'End of Extract' on row 13.
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i].Total)
            m_workbook.writeText(row, int(i) + 1,
                                 TR_UserDefinedForm::totalText(columns[i].RunningTotal, columns[i].Precision));
    ++row;
    m_workbook.writeText(row, 0, QStringLiteral("End of Extract"));

    // 19. A single export writes its workbook now.
    if (fileName.isEmpty()) {
        QString error;
        if (!m_workbook.save(&error)) {
            m_dialogs.error(QStringLiteral("The workbook %1 could not be written: %2").arg(file, error));
            return false;
        }
        const PersonWait told(work);
        m_dialogs.information(kSaved.arg(QDir::toNativeSeparators(file)));
    }
    return true;
}

// Writes one numbered sheet row per record that passes the membership check, and adds each
// totalled column's values to its RunningTotal. It answers false when a column's field is missing,
// the database fails, or the program asks the routines to stop.
bool ExcelExport::writeRows(Dataset &rows, int source, std::vector<TFieldDetails> &columns, int *row)
{
    // Each column's field and the kind of cell it makes, found once; a column whose field the
    // source lacks stops the export.
    enum class Cell { Integer, Number, Date, Boolean, Text };
    struct Column {
        Field *field;
        Cell cell;
    };
    std::vector<Column> cells;
    for (const TFieldDetails &c : columns) {
        Field *f = c.FieldName.isEmpty() ? nullptr : rows.findField(c.FieldName);
        if (!f) {
            m_dialogs.warning(QStringLiteral("Unable to complete export - fieldname [") + c.FieldName
                              + QStringLiteral("]  for this database not found!"));
            return false;
        }
        // Small and whole integer types become integer cells, Float becomes number cells, Date and
        // DateTime become date cells, Boolean becomes the text True or False, and every other type
        // becomes text.
        const int type = ReportDictionary::FieldTypeCode(f->def());
        Cell cell = Cell::Text;
        if (type == int(TFieldTypeCode::SmallInt) || type == int(TFieldTypeCode::Integer)
            || type == int(TFieldTypeCode::Word))
            cell = Cell::Integer;
        else if (type == int(TFieldTypeCode::Float))
            cell = Cell::Number;
        else if (type == int(TFieldTypeCode::Date) || type == int(TFieldTypeCode::DateTime))
            cell = Cell::Date;
        else if (type == int(TFieldTypeCode::Boolean))
            cell = Cell::Boolean;
        cells.push_back({f, cell});
    }
    int number = 0;
    int visited = 0;
    bool stopped = false;
    const auto writeRow = [&] {
        // visited counts every record, written or skipped, so the gauge can reach the record
        // count.
        m_progress.setPosition(++visited);
        // Every 100 records the event loop is served once under an EventWait, so the windows and a
        // closing request get through during a long walk.
        if (visited % 100 == 0) {
            const EventWait serving;
            QCoreApplication::processEvents();
        }
        // The program is closing: the workbook is not written.
        if (m_station.routines().cancelRequested()) {
            // stopped makes writeRows answer false even when forEachRow itself ends without an
            // error.
            stopped = true;
            return false;
        }
        // Only register rows are checked for membership: through the selection hook when one is
        // set, otherwise by dropping deleted members when they are excluded.
        if (source == 0) {
            const bool valid = m_hooks.selection ? m_hooks.selection->MemberValid(rows, ExcludeDeleted)
                                                 : !(ExcludeDeleted && DeletedMember(rows));
            // A skipped member gets no row and uses up no row number.
            if (!valid)
                return true;
        }
        // The number counts written rows only, so it stays 1, 2, 3 even when members in between
        // are skipped.
        m_workbook.writeText(*row, 0, QString::number(++number));
        for (size_t i = 0; i < cells.size(); ++i) {
            const Field &f = *cells[i].field;
            if (f.isNull())
                continue;  // an empty cell, adding nothing to a total
            const int column = int(i) + 1;
            switch (cells[i].cell) {
            case Cell::Integer:
                m_workbook.writeInteger(*row, column, f.asLong());
                break;
            case Cell::Number:
                m_workbook.writeNumber(*row, column, f.asDouble());
                break;
            case Cell::Date:
                m_workbook.writeDate(*row, column, f.asDouble());
                break;
            case Cell::Boolean:
                m_workbook.writeText(*row, column, f.asBool() ? QStringLiteral("True") : QStringLiteral("False"));
                break;
            case Cell::Text:
                m_workbook.writeText(*row, column, f.asString());
                break;
            }
            // Totals use asDouble whatever the cell kind: values 12.5 and 7 give a RunningTotal of
            // 19.5, later shown with the column's precision.
            if (columns[i].Total)
                columns[i].RunningTotal += f.asDouble();
        }
        ++*row;
        return true;
    };
    // A database error during the walk ends the sheet with a warning, and the caller discards the
    // workbook.
    try {
        rows.forEachRow(writeRow);
    } catch (const DatabaseError &e) {
        m_dialogs.warning(QStringLiteral("Unable to complete export - ") + QString::fromUtf8(e.what()));
        return false;
    }
    return !stopped;
}
