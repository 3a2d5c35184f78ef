/*
 * Prints a user-defined report from the current row of the Reports cursor. currentDefinition reads
 * that row and its columns into a UserReportDefinition. PrintUserDefinedReportClick then checks
 * the column widths and the page orientation, possibly writing them back and reading the
 * definition again, and confirms the source. It asks for the member selection or the period,
 * builds the criteria filter, and lays the report out through TR_UserDefinedForm over a cursor of
 * its own, which ReportJob shows in the preview. The selection's ExcludeDeleted flag is shared
 * state: it is set from the report for the run and set back to true on every way out.
 */
#include "reports/UserReportPrinter.h"

#include "database/DatabaseError.h"
#include "database/Dataset.h"
#include "database/FieldValue.h"
#include "database/SData.h"
#include "database/SchemaCatalogue.h"
#include "database/SchemaNames.h"
#include "database/Station.h"
#include "platform/Dialogs.h"
#include "reports/MemberSelection.h"
#include "reports/PeriodReports.h"
#include "reports/ReportCriteria.h"
#include "reports/ReportCursor.h"
#include "reports/ReportDictionary.h"
#include "reports/ReportJob.h"
#include "reports/UserReports.h"

#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>

const QString UserReportPrinter::kColumnQuestion = QStringLiteral(
    "One or more of the report columns have a zero WIDTH or LEFT orientation - do you wish to correct this?");
const QString UserReportPrinter::kLandscapeQuestion = QStringLiteral(
    "The report is too wide for the page - do you want to change the orientation of the report to LANDSCAPE?");
const QString UserReportPrinter::kPortraitQuestion = QStringLiteral(
    "The report will fit on a PORTRAIT oriented page - do you want to change the orientation of the report to "
    "PORTRAIT?");
const QString UserReportPrinter::kNoDatabase =
    QStringLiteral("Unable to locate the database associated with this report!");
const QString UserReportPrinter::kNoTotal = QStringLiteral("A total cannot be provided for column: ");

namespace {

const QString kLandscape = QStringLiteral("Landscape");
const QString kPortrait = QStringLiteral("Portrait");

QString dateTimeText(DateTime t)
{
    return FieldValue::toText(t.days(), FieldKind::DateTime);
}

}  // namespace

UserReportPrinter::UserReportPrinter(Station &station, MemberSelection &selection, ReportDateRange &range,
                                     ReportViews &views)
    : m_station(station), m_selection(selection), m_range(range), m_views(views)
{
}

UserReportDefinition UserReportPrinter::currentDefinition() const
{
    Dataset &reports = m_station.data().ReportTable();
    UserReportDefinition def;
    const auto field = [&reports](const char *name) -> Field & {
        return reports.fieldByName(QString::fromLatin1(name));
    };
    def.id = field("Id").asLong();
    def.description = field("Description").asString();
    // A null source becomes -1, which the source check in PrintUserDefinedReportClick turns into
    // the "no database" message.
    def.database = field("Database").isNull() ? -1 : field("Database").asInt();
    def.columns = field("Columns").asInt();
    def.columnSpacing = field("Column Spacing").asInt();
    def.orientation = field("Orientation").asString();
    def.includeDeleted = field("Include Deleted").asBool();
    def.includeCounter = field("Include Counter").asBool();
    def.rowHeight = field("Row Height").asInt();
    def.rowSeparator = field("Row Seperator").asBool();

    // The columns come from a query of their own, so the window's column cursor is neither moved
    // nor filtered. The LEFT JOIN keeps a column whose dictionary row is gone, and ordering by the
    // column row's Id gives the column order.
    QSqlQuery q(m_station.data().ADOConnection());
    q.prepare(
        QStringLiteral("SELECT f.\"Field Id\", d.\"Id\", d.\"Field Name\", d.\"Field Description\", "
                       "d.\"Field Type\", f.\"Left\", f.\"Width\", f.\"Alignment\", f.\"Precision\", f.\"Total\", "
                       "f.\"Sorted\" FROM \"Report Fields\" f LEFT JOIN \"Database Fields\" d "
                       "ON d.\"Id\" = f.\"Field Id\" WHERE f.\"Report Id\" = ? ORDER BY f.\"Id\""));
    q.addBindValue(def.id);
    // A failed read throws DatabaseError rather than returning a definition with only some of its
    // columns.
    if (!q.exec())
        throw DatabaseError(QStringLiteral("The report's columns cannot be read: ") + q.lastError().text());
    while (q.next()) {
        UserReportColumn c;
        c.fieldId = q.value(0).toLongLong();
        // A null dictionary Id means the join found no field row, so fieldFound is false and the
        // name reads empty.
        c.fieldFound = !q.value(1).isNull();
        c.fieldName = q.value(2).toString();
        c.description = q.value(3).toString();
        c.fieldType = q.value(4).toInt();
        c.left = q.value(5).toInt();
        c.width = q.value(6).toInt();
        c.alignment = q.value(7).toString();
        c.precision = q.value(8).toInt();
        c.total = q.value(9).toBool();
        c.sorted = q.value(10).toBool();
        def.fields.push_back(c);
    }
    return def;
}

bool UserReportPrinter::PrintUserDefinedReportClick()
{
    SData &data = m_station.data();
    Dialogs &dialogs = m_station.dialogs();
    // The profile is cleared first, so the criteria line of a member report comes only from this
    // run's selection dialog.
    m_selection.MemberProfile.clear();
    Dataset &reports = data.ReportTable();
    // Unposted edits in the window's cursors are posted first, so the definition read below
    // matches what is on screen.
    for (Dataset *ds : {&reports, &data.ReportFieldTable(), &data.ReportCriteriaTable()})
        if (ds->isActive())
            ds->checkBrowseMode();
    // Without a report row there is nothing to print, and the same "no database" message is shown.
    if (reports.isEmpty()) {
        dialogs.information(kNoDatabase);
        return false;
    }
    UserReportDefinition def = currentDefinition();

    // Columns without a width: the spacing routine gives them their field's width.
    for (const UserReportColumn &c : def.fields) {
        if (c.width > 0)
            continue;
        // Only the first column with a width of 0 or less raises the question, and the loop stops
        // there whatever the answer. ReportSpacing asks its own confirmation too. The definition
        // is read again only when both are accepted and the spacing succeeds, so the later checks
        // see the new widths.
        if (dialogs.confirm(kColumnQuestion) && UserReports(data, dialogs).ReportSpacing())
            def = currentDefinition();
        break;
    }

    // The page follows where the columns are placed (after the counter and the spacing), not
    // the last column's stored place.
    const int right = def.placedRightEdge();
    QString orientation;
    // Example: a placed right edge of 750 is over 700, so Landscape is offered unless the stored
    // orientation is already exactly "Landscape". An edge of 700 or less offers Portrait instead.
    // A declined question leaves the orientation as it is.
    if (right > kPortraitWidth) {
        if (def.orientation != kLandscape && dialogs.confirm(kLandscapeQuestion))
            orientation = kLandscape;
    } else if (def.orientation != kPortrait && dialogs.confirm(kPortraitQuestion)) {
        orientation = kPortrait;
    }
    if (!orientation.isEmpty()) {
        // Only the orientation is written to the current report row, and the local definition
        // follows it so the form is laid out for the new page.
        reports.edit();
        reports.fieldByName(Fld::Orientation).setAsString(orientation);
        reports.post();
        def.orientation = orientation;
    }

    // The source.
    bool known = false;
    // The source must lie within the dictionary's source range and also have a row in "Tables"; a
    // query that fails counts as unknown.
    if (def.database >= 0 && def.database < ReportDictionary::kSourceCount) {
        QSqlQuery q(data.ADOConnection());
        q.prepare(QStringLiteral("SELECT \"Id\" FROM \"Tables\" WHERE \"Id\" = ?"));
        q.addBindValue(def.database);
        known = q.exec() && q.next();
    }
    if (!known) {
        dialogs.information(kNoDatabase);
        return false;
    }
    const int source = def.database;

    // Deleted members as the report says while the run lasts; "excluded" again afterwards.
    m_selection.ExcludeDeleted = !def.includeDeleted;
    // The guard sets ExcludeDeleted back to true on every return and on any exception that leaves
    // this function.
    const auto restore = qScopeGuard([this] { m_selection.ExcludeDeleted = true; });

    QString criteriaLine;
    // Source 0 is the members source and asks for a member selection; every other source is dated
    // and asks for a period instead.
    if (source == 0) {
        if (!m_hooks.askMemberSelection())
            return false;
        criteriaLine = m_selection.MemberProfile;
    } else {
        m_selection.SetupSelectionForm(true);
        DateTime start, end;
        if (!m_views.askDateRange(&start, &end))
            return false;
        // The confirmed period goes into the shared range, from which the worker's copy is taken
        // further down.
        m_range.setConfirmed(start, end);
        criteriaLine = QStringLiteral("  Period from ") + dateTimeText(start) + QStringLiteral(" to ")
                       + dateTimeText(end);
    }

    const QString table = ReportDictionary::SourceTable(source);
    std::unique_ptr<Dataset> cursor = OwnReportCursor(data, table);
    const QString title = m_station.parameters.ClubDetails.Customer + QStringLiteral(" - ") + def.description;
    const int level = m_station.CurrentUser.Level;
    // Only user levels 0 and 1 see protected fields; for any other level the same predicate hides
    // them both from the criteria and from the form's values.
    const bool pinVisible = level == 0 || level == 1;

    try {
        // The criteria first: a criterion that cannot be used stops the run before anything shows.
        const TableDef *tableDef = SchemaCatalogue::table(table);
        const auto criteria = ReportCriteria::ForReport(data.ADOConnection(), def.id);
        const auto hidden = [pinVisible](const QString &field) {
            return !pinVisible && ReportDictionary::ProtectedField(field);
        };
        // The criteria are built against the source table's field definitions, and a table without
        // a definition gives an empty field list. A criterion that cannot be used arrives as a
        // FilterError, caught below.
        const auto condition =
            ReportCriteria::Build(criteria,
                                  tableDef ? QList<FieldDef>(tableDef->fields.begin(), tableDef->fields.end())
                                           : QList<FieldDef>(),
                                  hidden);
        FilterExpr filter = condition.filter;
        // The lower bound is inclusive and the upper bound exclusive, so a row dated exactly at
        // upperExclusive() is left out.
        if (source != 0)  // the period as bound values on the source's date (the band tests it too)
            filter = filter && FilterExpr::ge(QStringLiteral("Date"), m_range.lower())
                     && FilterExpr::lt(QStringLiteral("Date"), m_range.upperExclusive());

        // The worker reads copies of the selection and the range, never the office's own.
        const std::shared_ptr<MemberSelection> selection = m_selection.forWorker();
        // The range is copied by value, and the form gets only the copies, so laying out never
        // touches the shared selection or range.
        ReportDateRange range = m_range;
        TR_UserDefinedForm form(def, source, *cursor, *selection, range);
        // build lays out the form and returns the sort fields; each totalled column that cannot be
        // totalled gets a warning of its own.
        const QString sort = form.build(
            title, criteriaLine, condition.text, m_station.clock().now(),
            [&dialogs](const QString &description) { dialogs.warning(kNoTotal + description); }, hidden);
        // An empty sort list leaves the cursor in its own order.
        if (!sort.isEmpty())
            cursor->setIndexFieldNames(sort);
        cursor->setFilter(filter);
        cursor->setFiltered(true);
        // Opened, sorted and laid out on a report job's worker; the preview may show it while
        // the rest is laid out.
        const bool shown = ReportJob::ShowOver(
            data, m_hooks.progress, form.report, *cursor,
            [this](const LaidOutReport &laidOut) { m_views.preview(laidOut); }, m_views.previewsWhileLaidOut(),
            [&](ReportJob::Worker &worker) {
                // This is set inside the worker's setup, so the message about a gone start member
                // is shown through worker.onWindowThread rather than from the worker's thread. The
                // worker and dialogs are captured by reference.
                form.tellStartMemberGone = [&worker, &dialogs](const QString &text) {
                    worker.onWindowThread([&] { dialogs.information(text); });
                };
            });
        if (!shown)
            return false;
    } catch (const FilterError &e) {
        dialogs.warning(QString::fromUtf8(e.what()));
        return false;
    } catch (const DatabaseError &e) {
        dialogs.warning(QStringLiteral("The report could not be printed: ") + QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}
