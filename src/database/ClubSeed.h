#pragma once

#include "database/CourtNumbers.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <utility>
#include <vector>

// What the first rows of a new club are written with: the plain club's (ClubFolderCreator) and
// the demo club's (DemoClub).
namespace ClubSeed {

// A row to insert: its columns' names and values.
using Row = std::vector<std::pair<QString, QVariant>>;

constexpr int kCourtRows = kMaxCourts;  // the COURTS rows, and the courts of a BOOKTIME row
constexpr int kClubCourts = 4;          // "NOOFCOURT" of a new club

QVariant flag(bool value);
QString numbered(const char *prefix, int n);
// A member's "Crt_Access": the courts he may play on, each followed by ':' (the club's courts).
QString courtAccess(int courts);
// Gives a column of the row a new value; a column the row lacks is added.
void set(Row &row, const QString &column, const QVariant &value);

// Appends rows to one open database. The first failure is kept and every later insert is
// skipped, so a seeding routine can write its rows one after the other and be checked once.
class RowWriter {
public:
    explicit RowWriter(const QSqlDatabase &db) : m_db(db) {}

    void insert(const QString &table, const Row &row);

    bool failed() const { return !m_error.isEmpty(); }
    QString error() const { return m_error; }

private:
    QSqlDatabase m_db;
    QString m_error;
};

}  // namespace ClubSeed
