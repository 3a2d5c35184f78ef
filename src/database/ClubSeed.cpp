/*
 * Seed rows are built with set(), which replaces a column's value or appends it, and are written
 * by RowWriter::insert(), which makes a prepared INSERT with one bound placeholder per column and
 * does nothing after its first error.
 */
#include "database/ClubSeed.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace ClubSeed {

namespace {

QString quotedName(const QString &name)
{
    QString n = name;
    // Doubles inner quotes, so a"b becomes "a""b", which SQL reads as one identifier.
    n.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}

}  // namespace

QVariant flag(bool value)
{
    return QVariant(value ? 1 : 0);
}

QString numbered(const char *prefix, int n)
{
    return QLatin1String(prefix) + QString::number(n);
}

QString courtAccess(int courts)
{
    QString access;
    // For 3 courts this gives "1:2:3:"; zero or fewer courts give an empty string.
    for (int c = 1; c <= courts; ++c)
        access += QString::number(c) + u':';
    return access;
}

void set(Row &row, const QString &column, const QVariant &value)
{
    for (auto &[name, current] : row)
        if (name == column) {
            current = value;
            return;
        }
    row.emplace_back(column, value);
}

void RowWriter::insert(const QString &table, const Row &row)
{
    // Keeps the first error as the one error() reports.
    if (!m_error.isEmpty())
        return;
    QStringList columns;
    QStringList marks;
    for (const auto &[name, value] : row) {
        columns << quotedName(name);
        marks << QStringLiteral("?");
    }
    QSqlQuery query(m_db);
    const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                            .arg(quotedName(table), columns.join(QLatin1String(", ")), marks.join(QLatin1String(", ")));
    if (!query.prepare(sql)) {
        m_error = table + QLatin1String(": ") + query.lastError().text();
        return;
    }
    // Binds the values in column order, so each placeholder gets its own column's value.
    for (const auto &entry : row)
        query.addBindValue(entry.second);
    if (!query.exec())
        m_error = table + QLatin1String(": ") + query.lastError().text();
}

}  // namespace ClubSeed
