#include "LargeClub.h"

#include "database/ClubFolderCreator.h"
#include "platform/Clock.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <cstdio>

namespace {

constexpr int kDays = 3 * 365;
constexpr int kCourts = 10;

const char *const kFirst[] = {"Anna", "Ben", "Carla", "David", "Eva", "Frank", "Grace", "Henry", "Iris", "Jack"};
const char *const kSurname[] = {"Adams", "Brown", "Clark", "Davis", "Evans", "Fisher", "Green", "Harris", "Irwin",
                                "Jones", "King", "Lewis", "Moore", "Nash", "Owen", "Price"};

class Raw {
public:
    explicit Raw(const QString &file) : m_name(QUuid::createUuid().toString())
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(file);
        db.open();
    }
    ~Raw()
    {
        QSqlDatabase::database(m_name).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name); }
    void exec(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery q(db());
        q.prepare(sql);
        for (const QVariant &v : values)
            q.addBindValue(v);
        if (!q.exec())
            std::fprintf(stderr, "bench: %s: %s\n", qPrintable(sql), qPrintable(q.lastError().text()));
    }

private:
    QString m_name;
};

double today()
{
    return std::floor(SystemClock().now().days());
}

// Inserts `count` rows through one prepared statement, in one transaction.
template <typename Fill>
void bulk(Raw &raw, const QString &sql, int count, Fill fill)
{
    QSqlDatabase db = raw.db();
    db.transaction();
    QSqlQuery q(db);
    q.prepare(sql);
    for (int i = 0; i < count; ++i) {
        fill(q, i);
        if (!q.exec()) {
            std::fprintf(stderr, "bench: %s\n", qPrintable(q.lastError().text()));
            break;
        }
    }
    db.commit();
}

} // namespace

namespace LargeClub {

bool make(const QString &folder, const ClubSize &size, QString *message)
{
    SystemClock clock;
    ClubFolderCreator creator(clock);
    ClubFolderCreator::Request request;
    request.folder = folder;
    request.operatorName = QStringLiteral("ADMIN");
    request.operatorPassword = QStringLiteral("bench-secret");
    if (creator.create(request, message) != ClubFolderCreator::Outcome::Created)
        return false;
    Raw raw(folder + QStringLiteral("/Courts.db"));
    raw.exec(QStringLiteral("UPDATE Setup SET NOOFCOURT = ?"), {kCourts});
    QRandomGenerator random(19);
    const double day0 = today();

    bulk(raw, QStringLiteral("INSERT INTO CLUBLIST (\"Mem_No\", \"First\", \"Surname\") VALUES (?, ?, ?)"),
         size.members, [&](QSqlQuery &q, int i) {
             q.addBindValue(1000 + i);
             q.addBindValue(QString::fromLatin1(kFirst[i % 10]));
             q.addBindValue(QString::fromLatin1(kSurname[(i / 10) % 16]) + QString::number(i));
         });
    // The sessions of three years up to yesterday, on every court through the opening hours
    // (07:00 to 23:00); one in twenty cancelled.
    bulk(raw,
         QStringLiteral("INSERT INTO CourtUsage (\"Date\", \"End Date\", \"Mem_No\", \"Court\", \"Charge\", "
                        "\"Minutes\", \"Active\", \"Name\", \"Auto\", \"Visitor\", \"Split\", \"Period\", "
                        "\"Visitor2\", \"Visitor3\") VALUES (?, ?, ?, ?, ?, 40, ?, 'A Member', 0, 0, 0, ?, 0, 0)"),
         size.usage, [&](QSqlQuery &q, int i) {
             const double day = day0 - kDays + double(i) * kDays / std::max(1, size.usage);
             const double start = std::floor(day) + 7.0 / 24 + random.bounded(16 * 60) / 1440.0;
             const bool cancelled = random.bounded(20) == 0;
             q.addBindValue(start);
             q.addBindValue(start + 40.0 / 1440);
             q.addBindValue(1000 + random.bounded(std::max(1, size.members)));
             q.addBindValue(1 + random.bounded(kCourts));
             q.addBindValue(cancelled ? 0.0 : 4.0);
             q.addBindValue(cancelled ? 9 : 2);
             q.addBindValue(1 + random.bounded(3));
         });
    bulk(raw, QStringLiteral("INSERT INTO Logbook (\"Date\", \"Description\") VALUES (?, ?)"), size.logbook,
         [&](QSqlQuery &q, int i) {
             q.addBindValue(day0 - kDays + double(i) * kDays / std::max(1, size.logbook));
             q.addBindValue(QStringLiteral("[1][BENCH] Session - line %1").arg(i));
         });
    bulk(raw,
         QStringLiteral("INSERT INTO LightsAccount (\"Date\", \"Mem_No\", \"Name\", \"Amount\", \"Balance\", "
                        "\"Type\", \"User\", \"Court\", \"Period\", \"Reversed\") "
                        "VALUES (?, ?, 'A Member', -4, 0, 1, 'System', ?, 1, 0)"),
         size.ledger, [&](QSqlQuery &q, int i) {
             q.addBindValue(day0 - kDays + double(i) * kDays / std::max(1, size.ledger));
             q.addBindValue(1000 + random.bounded(std::max(1, size.members)));
             q.addBindValue(1 + random.bounded(kCourts));
         });
    return true;
}

void setToday(const QString &folder, int running)
{
    Raw raw(folder + QStringLiteral("/Courts.db"));
    const double now = SystemClock().now().days();
    raw.exec(QStringLiteral("DELETE FROM CourtUsage WHERE \"Date\" >= ?"), {std::floor(now)});
    raw.exec(QStringLiteral("UPDATE CourtUsage SET \"Active\" = 2 WHERE \"Active\" IN (0, 1, 3, 4)"));
    for (int court = 1; court <= kCourts; ++court) {
        if (court <= running)
            raw.exec(QStringLiteral("INSERT INTO CourtUsage (\"Date\", \"End Date\", \"Mem_No\", \"Court\", "
                                    "\"Minutes\", \"Active\", \"Name\", \"Period\", \"Visitor\", \"Visitor2\", "
                                    "\"Visitor3\", \"Split\", \"Auto\") VALUES (?, ?, 1000, ?, 60, 1, 'A Member', 1, "
                                    "0, 0, 0, 0, 0)"),
                     {now - 10.0 / 1440, now + 50.0 / 1440, court});
        raw.exec(QStringLiteral("INSERT INTO CourtUsage (\"Date\", \"End Date\", \"Mem_No\", \"Court\", \"Minutes\", "
                                "\"Active\", \"Name\", \"Period\", \"Visitor\", \"Visitor2\", \"Visitor3\", \"Split\", "
                                "\"Auto\") VALUES (?, ?, 1001, ?, 40, 0, 'A Member', 1, 0, 0, 0, 0, 0)"),
                 {now + 2.0 / 24, now + 2.0 / 24 + 40.0 / 1440, court});
    }
}

bool copy(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    for (const QString &name : {QStringLiteral("Courts.db"), QStringLiteral("Status.db")}) {
        QFile::remove(to + u'/' + name);
        if (!QFile::copy(from + u'/' + name, to + u'/' + name))
            return false;
    }
    return true;
}

} // namespace LargeClub
