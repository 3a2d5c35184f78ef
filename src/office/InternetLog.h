#pragma once

#include "platform/DateTime.h"

#include <QString>
#include <functional>

class Logbook;
class SData;
class SessionCharging;
class Station;

// The rows the club's internet booking service writes into InternetLog, turned into fees,
// lights payments and subscription payments on the master, every row exactly once: a row's
// money, its member event and its stamp ("Process_Date", "Process_Id") are written in one
// transaction, so a crash or a failed write leaves the row open and the next run books it once.
// A row that cannot be booked (a court outside the club's courts, a member not in the register,
// a payment of nothing or less, a slot time that is no date) is stamped with its reason in the
// logbook, gets no money, and never holds up the rows after it.
class InternetLog {
public:
    // TInternetActivity
    static constexpr int kBooking = 1;
    static constexpr int kCancellation = 101;
    static constexpr int kLightsPayment = 201;
    static constexpr int kSubsPayment = 301;
    // Pay types of what it books.
    static constexpr int kBookingFee = 11;
    static constexpr int kCancellationFee = 12;
    static constexpr int kLightsPaymentType = 13;
    static constexpr int kSubsPaymentType = 121;

    struct Hooks {
        // A member is logging on at the terminal: the run waits for the next interval.
        std::function<bool()> LogonInProgress;
        // The subscription payment of a member (pay type 121, operator "System"), inside the
        // row's transaction; returns the SubsAccount row it wrote, 0 when it wrote none.
        std::function<qint64(int memberNo, double amount)> PostSubsPayment;
        // The change stamp of a table the run changed (the register, the ledgers, the slots).
        std::function<void(int tableId)> SetModifiedDate;
    };

    InternetLog(Station &station, SData &data, Logbook &logbook, SessionCharging &charging);

    Hooks &hooks() { return m_hooks; }

    // Processes every row not yet processed, oldest first.
    void CheckInternetLog();
    // "F Surname" of the member, "?" when there is none.
    QString FindMemberName(int memberNo) const;
    // The tariff period of the slot of `court` that starts at `when`; 0 when there is none.
    int SlotPeriod(int court, DateTime when, qint64 *slotId = nullptr) const;

private:
    struct Row;
    // Books one row and stamps it, in one transaction; false when it was left open.
    bool processRow(const Row &row);

    Station &m_station;
    SData &m_data;
    Logbook &m_logbook;
    SessionCharging &m_charging;
    Hooks m_hooks;
};
