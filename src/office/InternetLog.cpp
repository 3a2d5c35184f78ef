#include "office/InternetLog.h"

#include "courts/SessionCharging.h"
#include "courts/WriteTransaction.h"
#include "database/DatabaseError.h"
#include "database/Dataset.h"
#include "database/SData.h"
#include "database/Station.h"
#include "station/Logbook.h"
#include "terminal/LogonController.h"

#include <QSqlError>
#include <QSqlQuery>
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
constexpr double kHalfMinute = 1.0 / 2880.0;

QString dateTimeText(DateTime when)
{
    return when.toQDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

} // namespace

struct InternetLog::Row {
    qint64 id = 0;
    int memberNo = 0;
    int court = 0;
    QVariant courtDate;
    int activity = 0;
    double amount = 0;
};

InternetLog::InternetLog(Station &station, SData &data, Logbook &logbook, SessionCharging &charging)
    : m_station(station), m_data(data), m_logbook(logbook), m_charging(charging)
{
}

QString InternetLog::FindMemberName(int memberNo) const
{
    QSqlQuery q(m_data.ADOConnection());
    q.prepare(QStringLiteral("SELECT \"First\", \"Surname\" FROM \"CLUBLIST\" WHERE \"Mem_No\" = ? ORDER BY \"Id\" LIMIT 1"));
    q.addBindValue(memberNo);
    if (!q.exec() || !q.next())
        return QStringLiteral("?");
    const QString name = (q.value(0).toString().left(1) + u' ' + q.value(1).toString()).trimmed();
    return name.isEmpty() ? QStringLiteral("?") : name;
}

int InternetLog::SlotPeriod(int court, DateTime when, qint64 *slotId) const
{
    if (court < 1 || court > m_station.parameters.NoOfCourts || court > 10)
        return 0;
    // The court's own start time of the slot (courts may start their slots at other times).
    QSqlQuery q(m_data.ADOConnection());
    q.prepare(QStringLiteral("SELECT \"Id\", \"BookCode%1\" FROM \"BOOKFILE\" WHERE \"Date\" = ? "
                             "AND ABS(\"StartTime%1\" - ?) < ? ORDER BY \"Id\" LIMIT 1")
                  .arg(court));
    q.addBindValue(std::floor(when.days()));
    q.addBindValue(when.days());
    q.addBindValue(kHalfMinute);
    if (!q.exec() || !q.next())
        return 0;
    if (slotId)
        *slotId = q.value(0).toLongLong();
    return q.value(1).toInt();
}

void InternetLog::CheckInternetLog()
{
    if (m_station.terminating || (m_hooks.LogonInProgress && m_hooks.LogonInProgress()))
        return;
    Dataset &table = m_data.InternetLogTable();
    if (!table.isActive())
        return;
    m_logbook.AddLogbookEntry(QStringLiteral("Start: process internet log"), kProgressCategory);

    std::vector<Row> open;
    {
        QSqlQuery q(m_data.ADOConnection());
        q.prepare(QStringLiteral("SELECT \"Id\", \"Mem_No\", \"Court\", \"Court_Date\", \"Activity\", \"Amount\" "
                                 "FROM \"InternetLog\" WHERE \"Process_Date\" IS NULL ORDER BY \"Date\", \"Id\""));
        if (!q.exec())
            throw DatabaseError(QStringLiteral("The internet log cannot be read: ") + q.lastError().text());
        while (q.next())
            open.push_back({q.value(0).toLongLong(), q.value(1).toInt(), q.value(2).toInt(), q.value(3),
                            q.value(4).toInt(), q.value(5).toDouble()});
    }
    bool wrote = false;
    for (const Row &row : open)
        wrote = processRow(row) || wrote;

    if (wrote) {
        m_charging.RefreshMemberViews();
        if (table.state() == Dataset::State::Browse)
            table.refreshTable();
    }
    m_logbook.AddLogbookEntry(QStringLiteral("End: process internet log"), kProgressCategory);
}

bool InternetLog::processRow(const Row &row)
{
    const DateTime now = m_station.clock().now();
    const QString name = FindMemberName(row.memberNo);
    const QString amountText = LogonController::CurrencyText(row.amount);
    QString refused;  // why the row books nothing
    QVariant ledgerId;
    std::vector<int> changed;  // the stamps of the tables the row's money changed
    QSqlDatabase db = m_data.ADOConnection();
    try {
        WriteTransaction transaction(db);
        QSqlQuery q(db);
        const auto lastLightsRow = [&q]() -> QVariant {
            WriteTransaction::exec(q, QStringLiteral("SELECT MAX(\"Id\") FROM \"LightsAccount\""));
            return q.next() ? q.value(0) : QVariant();
        };
        switch (row.activity) {
        case kBooking:
        case kCancellation: {
            const bool booking = row.activity == kBooking;
            const DateTime start(row.courtDate.toDouble());
            if (row.court < 1 || row.court > m_station.parameters.NoOfCourts
                || size_t(row.court) > m_station.courts.size()) {
                refused = QStringLiteral("court %1 is not one of the club's courts").arg(row.court);
                break;
            }
            if (row.courtDate.isNull() || start.days() <= 1) {
                refused = QStringLiteral("its start time is not a date");
                break;
            }
            qint64 slot = 0;
            const int period = SlotPeriod(row.court, start, &slot);
            if (period < 1 || period > 5)
                break;  // no slot with a tariff period: stamped without a charge
            const TCourts &court = m_station.courts.at(size_t(row.court - 1));
            const double fee = booking ? court.IBooking[period] : court.ICancel[period];
            m_logbook.MemberEventLog(row.memberNo, name,
                                     (booking ? QStringLiteral("Internet Booking: Court ")
                                              : QStringLiteral("Internet Cancellation: Court "))
                                         + QString::number(row.court) + u' ' + dateTimeText(start),
                                     0);
            if (!m_charging.PostCharges(row.memberNo, row.court, -fee, booking ? kBookingFee : kCancellationFee,
                                        period, QStringLiteral("System"), true, now)) {
                refused = QStringLiteral("member %1 is not in the register").arg(row.memberNo);
                break;
            }
            ledgerId = lastLightsRow();
            changed = {kClublistStampId, kLightsAccountStampId};
            if (!booking && slot > 0) {
                // The service has freed the slot: its automatic flags go with the booking.
                WriteTransaction::exec(q,
                                       QStringLiteral("UPDATE \"BOOKFILE\" SET \"AutoCode%1\" = 0 WHERE \"Id\" = ? AND "
                                                      "COALESCE(\"PlayerNo_%1\", 0) = 0")
                                           .arg(row.court),
                                       {slot});
                if (q.numRowsAffected() > 0)
                    changed.push_back(kBookFileStampId);
            }
            break;
        }
        case kLightsPayment:
            m_logbook.MemberEventLog(row.memberNo, name, QStringLiteral("Internet Lights Payment [") + amountText + u']', 0);
            if (row.amount <= 0) {
                refused = QStringLiteral("a payment of %1").arg(amountText);
                break;
            }
            if (!m_charging.PostCharges(row.memberNo, 0, row.amount, kLightsPaymentType, 0, QStringLiteral("System"),
                                        true, now)) {
                refused = QStringLiteral("member %1 is not in the register").arg(row.memberNo);
                break;
            }
            ledgerId = lastLightsRow();
            changed = {kClublistStampId, kLightsAccountStampId};
            break;
        case kSubsPayment:
            m_logbook.MemberEventLog(row.memberNo, name, QStringLiteral("Internet Subs Payment [") + amountText + u']', 0);
            if (row.amount <= 0) {
                refused = QStringLiteral("a payment of %1").arg(amountText);
                break;
            }
            if (!m_hooks.PostSubsPayment) {
                refused = QStringLiteral("subscription payments cannot be booked on this station");
                break;
            }
            if (m_hooks.PostSubsPayment(row.memberNo, row.amount) == 0)
                refused = QStringLiteral("member %1 is not in the register").arg(row.memberNo);
            else
                changed = {kClublistStampId, kSubsAccountStampId};
            break;
        default:
            break;  // the service's own rejections and unknown codes are only stamped
        }
        // The stamp, only if no other run stamped the row meanwhile.
        WriteTransaction::exec(q,
                               QStringLiteral("UPDATE \"InternetLog\" SET \"Process_Date\" = ?, \"Process_Id\" = ? "
                                              "WHERE \"Id\" = ? AND \"Process_Date\" IS NULL"),
                               {now.days(), ledgerId, row.id});
        if (q.numRowsAffected() != 1) {
            transaction.rollback();
            return false;
        }
        q.finish();
        // Gathered by the row's write and written with its commit (InternetLog itself is not
        // watched by the other stations).
        if (m_hooks.SetModifiedDate)
            for (const int table : changed)
                m_hooks.SetModifiedDate(table);
        transaction.commit();
    } catch (const std::exception &e) {
        // Nothing of the row was kept: it stays open for the next run.
        m_logbook.AddLogbookEntry(QStringLiteral("Internet log row [Id: %1] not processed: %2")
                                      .arg(row.id)
                                      .arg(QString::fromUtf8(e.what())),
                                  kLoopCategory);
        return false;
    }
    if (!refused.isEmpty())
        m_logbook.AddLogbookEntry(QStringLiteral("Internet log row [Id: %1] stamped without booking - %2")
                                      .arg(row.id)
                                      .arg(refused),
                                  kLoopCategory);
    return true;
}
