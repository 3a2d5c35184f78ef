/*
 * Reads BOOKFILE rows into BookFileRow copies, either from an open Dataset by position or straight
 * from the database with SQL. Every full read relies on one fixed column order from columns(), and
 * rowFrom() fills a row from values given in that order. ReadAll and ReadAt map that order onto
 * the dataset's own field indexes, while Read and readWhere rely on selectSql() listing the
 * columns in the same order. ReadCourt has its own narrower statement and fills one court only.
 * Column lists and statements are built on first use and kept in function-local statics.
 */
#include "courts/BookFileRow.h"

#include "database/Dataset.h"
#include "database/SchemaCatalogue.h"
#include "database/WriteTransaction.h"

#include <QSqlQuery>
#include <QVariant>
#include <array>
#include <cmath>

namespace {

QString numbered(const char *prefix, int n)
{
    return QLatin1String(prefix) + QString::number(n);
}

// A null column reads as 0, and any other value is rounded to the nearest whole number rather than
// cut, so a stored 2.9999 gives 3, not 2.
int wholeNumber(const QVariant &v)
{
    return v.isNull() ? 0 : int(std::llround(v.toDouble()));
}

// The columns of a row in one fixed order: Id, Date, then per court the start, code, member,
// name and flags.
QStringList columnNames()
{
    QStringList names{QStringLiteral("Id"), QStringLiteral("Date")};
    // Each court adds five names, so the list holds 2 + 5 × kCourts names, 52 for ten courts.
    for (int n = 1; n <= BookFileRow::kCourts; ++n)
        names << numbered("StartTime", n) << numbered("BookCode", n) << numbered("PlayerNo_", n)
              << numbered("PlayName_", n) << numbered("AutoCode", n);
    return names;
}

const QStringList &columns()
{
    // Built once, on the first call; every later call returns the same list.
    static const QStringList names = columnNames();
    return names;
}

const QString &selectSql()
{
    static const QString sql = [] {
        QStringList quoted;
        for (const QString &name : columns())
            quoted << QLatin1Char('"') + name + QLatin1Char('"');
        // The quoted names keep the order of columns(), so q.value(i) in Read and readWhere lines
        // up with rowFrom's index i.
        return QStringLiteral("SELECT ") + quoted.join(QStringLiteral(", ")) + QStringLiteral(" FROM \"BOOKFILE\"");
    }();
    return sql;
}

// Builds a row from the values of columns() in their order.
template <typename ValueAt>
BookFileRow rowFrom(ValueAt valueAt)
{
    BookFileRow row;
    row.Id = valueAt(0).toLongLong();
    row.Date = DateTime(valueAt(1).toDouble());
    // Values 0 and 1 are Id and Date, and each court then takes five in a row, so court n's start
    // is at 2 + 5 × (n - 1), for example 12 for court 3.
    int i = 2;
    for (int n = 1; n <= BookFileRow::kCourts; ++n) {
        row.StartTime[n] = DateTime(valueAt(i++).toDouble());
        row.BookCode[n] = wholeNumber(valueAt(i++));
        row.PlayerNo[n] = wholeNumber(valueAt(i++));
        row.PlayName[n] = valueAt(i++).toString();
        row.AutoCode[n] = wholeNumber(valueAt(i++));
    }
    return row;
}

std::vector<int> fieldIndexes(Dataset &rows)
{
    std::vector<int> indexes;
    indexes.reserve(std::size_t(columns().size()));
    // Maps each position in columns() to the dataset's own field index, so the dataset may hold
    // its fields in another order or hold more of them.
    for (const QString &name : columns())
        indexes.push_back(rows.fieldByName(name).index());
    return indexes;
}

}  // namespace

std::vector<BookFileRow> BookFileRow::ReadAll(Dataset &rows)
{
    std::vector<BookFileRow> out;
    // A closed dataset gives an empty list rather than an error.
    if (!rows.isActive())
        return out;
    const std::vector<int> indexes = fieldIndexes(rows);
    const int count = rows.recordCount();
    out.reserve(std::size_t(count));
    for (int r = 0; r < count; ++r)
        out.push_back(rowFrom([&](int i) { return rows.valueAt(r, indexes[std::size_t(i)]); }));
    return out;
}

std::optional<BookFileRow> BookFileRow::ReadAt(Dataset &rows, int position)
{
    // A closed dataset, a negative position or one at or past the record count gives none before
    // any field lookup is made.
    if (!rows.isActive() || position < 0 || position >= rows.recordCount())
        return std::nullopt;
    const std::vector<int> indexes = fieldIndexes(rows);
    return rowFrom([&](int i) { return rows.valueAt(position, indexes[std::size_t(i)]); });
}

std::optional<BookFileRow> BookFileRow::Read(const QSqlDatabase &db, qint64 id)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);  // one row: no cache of rows to set up and clear at each run
    WriteTransaction::exec(q, selectSql() + QStringLiteral(" WHERE \"Id\" = ?"), {id});
    std::optional<BookFileRow> row;
    // Only the first row found for the Id is read.
    if (q.next())
        row = rowFrom([&](int i) { return q.value(i); });
    q.finish();
    return row;
}

std::optional<BookFileRow> BookFileRow::ReadCourt(const QSqlDatabase &db, qint64 id, int court)
{
    if (court < 1 || court > kCourts)
        return std::nullopt;
    // A statement of a few columns: a routine that reads one slot at a time does not build all
    // 52 columns' values for each.
    static const std::array<QString, kCourts + 1> statements = [] {
        // Entry 0 stays empty so that the court number indexes the array directly.
        std::array<QString, kCourts + 1> sql;
        for (int n = 1; n <= kCourts; ++n)
            sql[std::size_t(n)] = QStringLiteral("SELECT \"Id\", \"Date\", \"StartTime1\", \"StartTime%1\", "
                                                 "\"BookCode%1\", \"PlayerNo_%1\", \"PlayName_%1\", \"AutoCode%1\" "
                                                 "FROM \"BOOKFILE\" WHERE \"Id\" = ?")
                                      .arg(n);
        return sql;
    }();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    WriteTransaction::exec(q, statements[std::size_t(court)], {id});
    std::optional<BookFileRow> row;
    if (q.next()) {
        row.emplace();
        row->Id = q.value(0).toLongLong();
        row->Date = DateTime(q.value(1).toDouble());
        row->StartTime[1] = DateTime(q.value(2).toDouble());
        // "StartTime1" is always read with the court's own start, so StartOn works whether or not
        // per-court start times are on; for court 1 both come from the same column.
        row->StartTime[court] = DateTime(q.value(3).toDouble());
        row->BookCode[court] = wholeNumber(q.value(4));
        row->PlayerNo[court] = wholeNumber(q.value(5));
        row->PlayName[court] = q.value(6).toString();
        row->AutoCode[court] = wholeNumber(q.value(7));
    }
    q.finish();
    return row;
}

namespace {

// Dates are whole days; a hair below the day keeps a date stored a little short of it.
constexpr double kDateTolerance = 1e-6;

std::vector<BookFileRow> readWhere(const QSqlDatabase &db, const QString &where, const QVariantList &values,
                                   const QString &limit = {})
{
    QSqlQuery q(db);
    WriteTransaction::exec(q, selectSql() + where + QStringLiteral(" ORDER BY \"StartTime1\", \"Id\"") + limit, values);
    std::vector<BookFileRow> out;
    while (q.next())
        out.push_back(rowFrom([&](int i) { return q.value(i); }));
    return out;
}

}  // namespace

std::vector<BookFileRow> BookFileRow::ReadFrom(const QSqlDatabase &db, DateTime firstDate)
{
    // For a first date of day 45000 the bound is 44999.999999, so a Date stored as 44999.9999995
    // still counts as that day.
    return readWhere(db, QStringLiteral(" WHERE \"Date\" >= ?"), {firstDate.days() - kDateTolerance});
}

std::vector<BookFileRow> BookFileRow::ReadDay(const QSqlDatabase &db, DateTime day)
{
    const double first = double(day.dayNumber());
    // This is a half-open range: for day 45000 it covers 44999.999999 up to, but not including,
    // 45000.999999, so the next day's rows stay out.
    return readWhere(db, QStringLiteral(" WHERE \"Date\" >= ? AND \"Date\" < ?"),
                     {first - kDateTolerance, first + 1.0 - kDateTolerance});
}

std::vector<BookFileRow> BookFileRow::ReadFromLastBefore(const QSqlDatabase &db, DateTime key, int count)
{
    // A count of zero or less returns at once, without a query.
    if (count <= 0)
        return {};
    // The subquery finds the largest "StartTime1" below the key, and the rows from it onward are
    // returned. When no row lies below the key, MAX gives NULL, the comparison matches nothing,
    // and the result is empty.
    return readWhere(db,
                     QStringLiteral(" WHERE \"StartTime1\" >= (SELECT MAX(\"StartTime1\") FROM \"BOOKFILE\" "
                                    "WHERE \"StartTime1\" < ?)"),
                     {DateTime::lowerEdge(key)}, QStringLiteral(" LIMIT ") + QString::number(count));
}

int BookFileRow::PlayNameSize()
{
    // Looked up once in the schema catalogue, with 30 when the table or "PlayName_1" is not there;
    // every court's name column is taken to have the size of court 1's.
    static const int size = [] {
        const TableDef *def = SchemaCatalogue::table(QStringLiteral("BOOKFILE"));
        const FieldDef *f = def ? def->field(QStringLiteral("PlayName_1")) : nullptr;
        return f ? f->textSize() : 30;
    }();
    return size;
}
