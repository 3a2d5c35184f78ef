#include "office/InternetLog.h"

#include "courts/SessionCharging.h"
#include "database/CourtNumbers.h"
#include "database/DatabaseError.h"
#include "database/Dataset.h"
#include "database/SData.h"
#include "database/StatementCache.h"
#include "database/Station.h"
#include "database/TariffPeriods.h"
#include "database/WriteBatch.h"
#include "database/WriteTransaction.h"
#include "office/OfficeRoutine.h"
#include "platform/Money.h"
#include "platform/RoundDecimal.h"
#include "station/Logbook.h"
#include "station/RefreshAfterCommit.h"

#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace {

constexpr int kLoopCategory = 1;
constexpr int kProgressCategory = 99;
// The tables a row can change, by their change stamps.
constexpr int kClublistStampId = 18;
constexpr int kBookFileStampId = 19;
constexpr int kSubsAccountStampId = 20;
constexpr int kLightsAccountStampId = 24;
// A slot's start "equals" the row's time within half a minute, in whole milliseconds.
constexpr double kHalfMinuteMs = 30000.0;
constexpr double kLastDate = 2958465.0;         // 31/12/9999
constexpr double kLargestWholeNumber = 9.0e15;  // a REAL holds every whole number up to here

QString dateTimeText(DateTime when)
{
    return when.toQDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

bool integerType(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

bool realType(const QVariant &value)
{
    return value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float;
}

// A whole number as the service wrote it, read at its full width: an integer, or a REAL with
// nothing after the point. False for nothing, text, a fraction or infinity.
bool wholeNumber(const QVariant &value, qint64 *out)
{
    if (value.isNull())
        return false;
    if (integerType(value)) {
        *out = value.toLongLong();
        return true;
    }
    if (!realType(value))
        return false;
    const double d = value.toDouble();
    if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > kLargestWholeNumber)
        return false;
    *out = qint64(d);
    return true;
}

// A number as the service wrote it (an integer or a REAL, which may be infinite); false for
// nothing or text.
bool number(const QVariant &value, double *out)
{
    if (value.isNull() || !(integerType(value) || realType(value)))
        return false;
    *out = value.toDouble();
    return true;
}

// A field as the logbook quotes it.
QString fieldText(const QVariant &value)
{
    if (value.isNull())
        return QStringLiteral("(empty)");
    if (realType(value))
        return QString::number(value.toDouble(), 'g', 15);
    if (integerType(value))
        return value.toString();
    const QString text = value.toString();
    return u'"' + (text.size() > 20 ? text.left(20) + QStringLiteral("...") : text) + u'"';
}

bool inRange(qint64 value, qint64 lowest, qint64 highest)
{
    return value >= lowest && value <= highest;
}

}  // namespace

// A row as the service wrote it, each field as the database holds it.
struct InternetLog::Row {
    qint64 id = 0;
    QVariant memberNo;
    QVariant court;
    QVariant courtDate;
    QVariant activity;
    QVariant amount;
};

// What a row asks for, read and checked. A row that can never be booked says why in `refused`.
struct InternetLog::Entry {
    int activity = 0;
    int memberNo = 0;
    int court = 0;
    DateTime start;
    double amount = 0;
    QString refused;
};

const QString InternetLog::kRoutineName = QStringLiteral("Internet log");

InternetLog::InternetLog(Station &station, SData &data, Logbook &logbook, SessionCharging &charging)
    : m_station(station), m_data(data), m_logbook(logbook), m_charging(charging), m_batchHoldMs(kOfficeBatchMs)
{
}

QString InternetLog::FindMemberName(int memberNo) const
{
    // Kept prepared on the connection: a run asks once for every row.
    QSqlQuery q(m_data.ADOConnection());
    q.setForwardOnly(true);
    if (!StatementCache::prepareQuery(
            q, QStringLiteral(
                   "SELECT \"First\", \"Surname\" FROM \"CLUBLIST\" WHERE \"Mem_No\" = ? ORDER BY \"Id\" LIMIT 1")))
        return QStringLiteral("?");
    q.addBindValue(memberNo);
    QString name;
    if (q.exec() && q.next())
        name = (q.value(0).toString().left(1) + u' ' + q.value(1).toString()).trimmed();
    q.finish();
    return name.isEmpty() ? QStringLiteral("?") : name;
}

int InternetLog::SlotPeriod(int court, DateTime when, qint64 *slotId) const
{
    if (court < 1 || court > m_station.parameters.NoOfCourts || court > kMaxCourts)
        return 0;
    // The court's own start time of the slot (courts may start their slots at other times).
    QSqlQuery q(m_data.ADOConnection());
    q.setForwardOnly(true);
    if (!StatementCache::prepareQuery(q, QStringLiteral(
                                             "SELECT \"Id\", \"BookCode%1\" FROM \"BOOKFILE\" WHERE \"Date\" = ? "
                                             "AND ABS(\"StartTime%1\" - ?) < ? ORDER BY \"Id\" LIMIT 1")
                                             .arg(court)))
        return 0;
    q.addBindValue(std::floor(when.days()));
    q.addBindValue(DateTime::msToDays(double(DateTime::daysToMs(when.days()))));
    q.addBindValue(DateTime::msToDays(kHalfMinuteMs - 0.5));
    int period = 0;
    if (q.exec() && q.next()) {
        if (slotId)
            *slotId = q.value(0).toLongLong();
        period = q.value(1).toInt();
    }
    q.finish();
    return period;
}

void InternetLog::CheckInternetLog()
{
    // A run in progress lets the court loop make its passes; none of those begins another run.
    if (m_running || m_station.terminating || m_hooks.LogonInProgress())
        return;
    Dataset &table = m_data.InternetLogTable();
    if (!table.isActive())
        return;
    m_running = true;
    const auto ended = qScopeGuard([this] { m_running = false; });
    m_logbook.AddLogbookEntry(QStringLiteral("Start: process internet log"), kProgressCategory);

    std::vector<Row> open;
    {
        QSqlQuery q(m_data.ADOConnection());
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("SELECT \"Id\", \"Mem_No\", \"Court\", \"Court_Date\", \"Activity\", \"Amount\" "
                                 "FROM \"InternetLog\" WHERE \"Process_Date\" IS NULL ORDER BY \"Date\", \"Id\""));
        if (!q.exec())
            throw DatabaseError(QStringLiteral("The internet log cannot be read: ") + q.lastError().text());
        while (q.next())
            open.push_back({q.value(0).toLongLong(), q.value(1), q.value(2), q.value(3), q.value(4), q.value(5)});
    }
    bool wrote = false;
    size_t waiting = 0;
    QString why;
    const auto wait = [&](size_t rows, const QString &failure) {
        waiting += rows;
        if (why.isEmpty())
            why = failure;
    };
    size_t next = 0;
    while (next < open.size()) {
        // The court loop's turn comes between two batches, when no write is open; a log-on that
        // began meanwhile, or the program's close (or a quit that waits for this run), ends the
        // run: the rest waits for the next one.
        if (next > 0) {
            if (m_station.waitMilliSec)
                m_station.waitMilliSec(0);
            if (m_station.terminating || m_station.routines().cancelRequested() || m_hooks.LogonInProgress())
                break;
        }
        const size_t first = next;
        size_t waitsInBatch = 0;
        bool wroteInBatch = false;
        bool unavailable = false;
        QString failure;
        QStringList lines;
        WriteBatch batch(m_data.ADOConnection(), m_batchHoldMs);
        try {
            batch.begin();
            while (next < open.size()) {
                const Outcome outcome = processRow(open[next], &failure, batch, &lines);
                if (outcome == Outcome::DatabaseUnavailable) {
                    unavailable = true;  // nothing can be written now: the rows from here on wait
                    break;
                }
                if (outcome == Outcome::Waits) {
                    ++waitsInBatch;
                    wait(0, failure);
                }
                wroteInBatch = wroteInBatch || outcome == Outcome::Written;
                ++next;
                if (batch.commitIfDue())
                    break;
            }
            batch.commit();
        } catch (const DatabaseError &e) {
            // The batch's write could not begin or could not be kept: none of its rows is booked.
            batch.rollback();
            wait(open.size() - first, SData::errorText(e));
            break;
        }
        waiting += waitsInBatch;
        wrote = wrote || wroteInBatch;
        for (const QString &line : lines)
            m_logbook.AddLogbookEntry(line, kLoopCategory);
        if (unavailable) {
            wait(open.size() - next, failure);
            break;
        }
    }
    // One line a run, however many rows wait.
    if (waiting > 0)
        m_logbook.AddLogbookEntry(
            QStringLiteral("Internet log: %1 rows wait for the next run - %2").arg(waiting).arg(why.left(120)),
            kLoopCategory);

    if (wrote) {
        m_charging.RefreshMemberViews();
        RefreshAfterCommit(m_station, {}, [&table] {
            if (table.state() == Dataset::State::Browse)
                table.refreshTable();
        });
    }
    m_logbook.AddLogbookEntry(QStringLiteral("End: process internet log"), kProgressCategory);
}

InternetLog::Entry InternetLog::readRow(const Row &row) const
{
    Entry entry;
    qint64 whole = 0;
    if (!wholeNumber(row.activity, &whole) || !inRange(whole, INT_MIN, INT_MAX)) {
        entry.refused = QStringLiteral("its activity %1 is no code").arg(fieldText(row.activity));
        return entry;
    }
    entry.activity = int(whole);
    const bool booking = entry.activity == kBooking || entry.activity == kCancellation;
    const bool payment = entry.activity == kLightsPayment || entry.activity == kSubsPayment;
    if (!booking && !payment)
        return entry;  // the service's own rejections and unknown codes are only stamped

    if (!wholeNumber(row.memberNo, &whole) || !inRange(whole, 1, INT_MAX)) {
        entry.refused = QStringLiteral("its member number %1 is no member number").arg(fieldText(row.memberNo));
        return entry;
    }
    entry.memberNo = int(whole);

    if (booking) {
        const qint64 courts = std::min<qint64>(m_station.parameters.NoOfCourts, qint64(m_station.courts.size()));
        if (!wholeNumber(row.court, &whole) || !inRange(whole, 1, courts)) {
            entry.refused = QStringLiteral("court %1 is not one of the club's courts").arg(fieldText(row.court));
            return entry;
        }
        entry.court = int(whole);
        double start = 0;
        if (!number(row.courtDate, &start) || !std::isfinite(start) || start <= 1 || start > kLastDate) {
            entry.refused = QStringLiteral("its start time %1 is not a date").arg(fieldText(row.courtDate));
            return entry;
        }
        entry.start = DateTime(start);
        return entry;
    }

    double amount = 0;
    const double limit = SingleValue(m_station.parameters.InternetPaymentLimit);
    if (!number(row.amount, &amount) || !std::isfinite(amount))
        entry.refused = QStringLiteral("its amount %1 is not a number").arg(fieldText(row.amount));
    else if (amount <= 0)
        entry.refused = QStringLiteral("a payment of %1").arg(fieldText(row.amount));
    else if (amount > limit)
        entry.refused = QStringLiteral("a payment of %1 is above the club's limit of %2")
                            .arg(fieldText(row.amount), CurrencyText(limit));
    else if (!IsWholeCents(amount))
        entry.refused = QStringLiteral("a payment of %1 is not in whole cents").arg(fieldText(row.amount));
    else
        entry.amount = RoundDecimal(amount, 2);
    return entry;
}

// The money of one row, inside the row's write; *refused says why it booked none, *ledgerId is
// the LightsAccount row it wrote, *changed the stamps of the tables it changed.
void InternetLog::book(const Entry &entry, DateTime now, QString *refused, QVariant *ledgerId,
                       std::vector<int> *changed, QString *event, QString *name)
{
    QSqlDatabase db = m_data.ADOConnection();
    QSqlQuery q(db);
    const auto lastLightsRow = [&q]() -> QVariant {
        WriteTransaction::exec(q, QStringLiteral("SELECT MAX(\"Id\") FROM \"LightsAccount\""));
        const QVariant id = q.next() ? q.value(0) : QVariant();
        q.finish();  // the kept statement is free for the next row
        return id;
    };
    const auto notInRegister = [&] {
        *refused = QStringLiteral("member %1 is not in the register").arg(entry.memberNo);
    };
    *name = FindMemberName(entry.memberNo);
    const QString amountText = CurrencyText(entry.amount);
    switch (entry.activity) {
    case kBooking:
    case kCancellation: {
        const bool booking = entry.activity == kBooking;
        qint64 slot = 0;
        const int period = SlotPeriod(entry.court, entry.start, &slot);
        if (IsUndefinedPeriod(period)) {
            *refused = QStringLiteral("its slot's tariff period %1 is not defined").arg(period);
            return;
        }
        if (!IsTariffPeriod(period))
            return;  // no slot, or a restricted one: stamped without a charge
        const TCourts &court = m_station.courts.at(size_t(entry.court - 1));
        const double fee = SingleValue(booking ? court.IBooking[period] : court.ICancel[period]);
        *event =
            (booking ? QStringLiteral("Internet Booking: Court ") : QStringLiteral("Internet Cancellation: Court "))
            + QString::number(entry.court) + u' ' + dateTimeText(entry.start);
        if (!m_charging.PostCharges(entry.memberNo, entry.court, -fee, booking ? kBookingFee : kCancellationFee, period,
                                    QStringLiteral("System"), true, now))
            return notInRegister();
        *ledgerId = lastLightsRow();
        *changed = {kClublistStampId, kLightsAccountStampId};
        if (!booking && slot > 0) {
            // The service has freed the slot: its automatic flags go with the booking.
            WriteTransaction::exec(q,
                                   QStringLiteral("UPDATE \"BOOKFILE\" SET \"AutoCode%1\" = 0 WHERE \"Id\" = ? AND "
                                                  "COALESCE(\"PlayerNo_%1\", 0) = 0")
                                       .arg(entry.court),
                                   {slot});
            if (q.numRowsAffected() > 0)
                changed->push_back(kBookFileStampId);
        }
        return;
    }
    case kLightsPayment:
        *event = QStringLiteral("Internet Lights Payment [") + amountText + u']';
        if (!m_charging.PostCharges(entry.memberNo, 0, entry.amount, kLightsPaymentType, 0, QStringLiteral("System"),
                                    true, now))
            return notInRegister();
        *ledgerId = lastLightsRow();
        *changed = {kClublistStampId, kLightsAccountStampId};
        return;
    case kSubsPayment:
        *event = QStringLiteral("Internet Subs Payment [") + amountText + u']';
        if (!m_hooks.PostSubsPayment.wired())
            *refused = QStringLiteral("subscription payments cannot be booked on this station");
        else if (m_hooks.PostSubsPayment(entry.memberNo, entry.amount) == 0)
            notInRegister();
        else
            *changed = {kClublistStampId, kSubsAccountStampId};
        return;
    default:
        return;
    }
}

// The stamp, only if no other run stamped the row meanwhile; false when one did.
bool InternetLog::stamp(qint64 rowId, DateTime now, const QVariant &ledgerId)
{
    QSqlQuery q(m_data.ADOConnection());
    WriteTransaction::exec(q,
                           QStringLiteral("UPDATE \"InternetLog\" SET \"Process_Date\" = ?, \"Process_Id\" = ? "
                                          "WHERE \"Id\" = ? AND \"Process_Date\" IS NULL"),
                           {now.days(), ledgerId, rowId});
    return q.numRowsAffected() == 1;
}

InternetLog::Outcome InternetLog::processRow(const Row &row, QString *failure, WriteBatch &batch, QStringList *lines)
{
    const DateTime now = m_station.clock().now();
    const Entry entry = readRow(row);
    QString refused = entry.refused;
    QSqlDatabase db = m_data.ADOConnection();
    // A failure of the database leaves the row open for the next run. Any other failure is the
    // row's own and would meet it at every run: the row is stamped without booking, with it.
    bool failed = false;
    try {
        WriteTransaction transaction(db);
        QVariant ledgerId;
        std::vector<int> changed;
        QString event;
        QString name;
        if (refused.isEmpty())
            book(entry, now, &refused, &ledgerId, &changed, &event, &name);
        if (!stamp(row.id, now, ledgerId)) {
            transaction.rollback();
            return Outcome::StampedElsewhere;
        }
        // Written with the batch's write (InternetLog itself is not watched by the other stations).
        for (const int table : changed)
            m_hooks.SetModifiedDate(table);
        transaction.commit();
        // The member event is kept with the batch that keeps the row's money.
        if (!event.isEmpty())
            batch.beforeCommit(
                [this, memberNo = entry.memberNo, name, event] { m_logbook.MemberEventLog(memberNo, name, event, 0); });
    } catch (const DatabaseError &e) {
        *failure = SData::errorText(e);
        if (e.databaseUnavailable())
            return Outcome::DatabaseUnavailable;
        failed = true;
    } catch (const std::exception &e) {
        *failure = QString::fromUtf8(e.what());
        failed = true;
    }
    if (failed) {
        refused = QStringLiteral("it cannot be booked: ") + *failure;
        try {
            WriteTransaction transaction(db);
            if (!stamp(row.id, now, QVariant())) {
                transaction.rollback();
                return Outcome::StampedElsewhere;
            }
            transaction.commit();
        } catch (const DatabaseError &e) {
            *failure = SData::errorText(e);
            return e.databaseUnavailable() ? Outcome::DatabaseUnavailable : Outcome::Waits;
        }
    }
    if (!refused.isEmpty())
        *lines << QStringLiteral("Internet log row [Id: %1] stamped without booking - %2")
                      .arg(row.id)
                      .arg(refused.left(120));
    return Outcome::Written;
}
