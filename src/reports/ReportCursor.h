#pragma once

#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <memory>

class Dataset;
class SData;

// A read-only cursor of a report run or an export of its own on one table of the club database:
// the catalogue's fields, lookups and named indexes, and the calculation handler of the data
// module's component over that table (shared, not moved). Closed; the caller sets order and
// filter and opens it; it reads the keys of its selection as it opens, and its rows by key. The
// data module's components are never borrowed, so the program writes on through them while the
// run reads.
std::unique_ptr<Dataset> OwnReportCursor(SData &data, const QString &table);
// The same on a connection of its own (a report's worker thread), with the calculation handler
// given.
std::unique_ptr<Dataset> OwnReportCursor(QSqlDatabase db, const QString &table,
                                         std::function<void(Dataset &)> calcFields);
// The calculation handler of the data module's component over `table` (empty: none).
std::function<void(Dataset &)> ComponentCalcFields(const SData &data, const QString &table);
