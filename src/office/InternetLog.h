#pragma once

#include "platform/DateTime.h"
#include "platform/Hook.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <vector>

class Logbook;
class SData;
class SessionCharging;
class Station;
class WriteBatch;

// The rows the club's internet booking service writes into InternetLog, turned into fees,
// lights payments and subscription payments on the master, every row exactly once: a row's
// money, its member event and its stamp ("Process_Date", "Process_Id") are written in one
// transaction, so a crash or a failed write leaves the row open and the next run books it once.
//
// A backlog (an afternoon without the booking site is thousands of rows) goes in short batches:
// each row whole or not at all in a savepoint of its own, a batch committed once it has held the
// write lock for a short while, its member events with it, and between two batches the window
// thread serves the court loop (Station::waitMilliSec). The statements are the connection's kept
// ones. A log-on that begins at the terminal meanwhile ends the run after the batch in hand; the
// rest waits for the next run.
//
// The rows come from outside and are read as such: every field at its full width and checked
// (numbers whole and in range, a court of the club, a start time that is a date, an amount that
// is a finite number above 0, in whole cents and not above Setup "Internet Payment Limit"). A
// row that can never be booked (one of those, a member not in the register, a booking whose slot
// is at an undefined tariff period, or a row the database refuses to book) is stamped without
// money, once, with its reason in the logbook, and never holds up the rows after it. While the
// database cannot be written (locked, full, read-only, the server gone) the run stops, its rows
// wait for the next run, and one logbook line says how many wait.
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
    // The run as a routine at work (StationRoutines).
    static const QString kRoutineName;  // "Internet log"

    struct Hooks {
        // A member is logging on at the terminal: the run waits for the next interval.
        Hook<bool()> LogonInProgress{"LogonInProgress"};
        // The subscription payment of a member (pay type 121, operator "System"), inside the
        // row's transaction; returns the SubsAccount row it wrote, 0 when it wrote none.
        Hook<qint64(int memberNo, double amount)> PostSubsPayment{"PostSubsPayment"};
        // The change stamp of a table the run changed (the register, the ledgers, the slots).
        Hook<void(int tableId)> SetModifiedDate{"SetModifiedDate"};
        auto all() { return listHooks(*this, LogonInProgress, PostSubsPayment, SetModifiedDate); }
    };

    InternetLog(Station &station, SData &data, Logbook &logbook, SessionCharging &charging);

    Hooks &hooks() { return m_hooks; }
    // How long a batch holds the write lock before it commits (kOfficeBatchMs); 0 commits each
    // row on its own.
    void setBatchHoldMs(int ms) { m_batchHoldMs = ms; }

    // Processes every row not yet processed, oldest first.
    void CheckInternetLog();
    // "F Surname" of the member, "?" when there is none.
    QString FindMemberName(int memberNo) const;
    // The tariff period of the slot of `court` that starts at `when`; 0 when there is none.
    int SlotPeriod(int court, DateTime when, qint64 *slotId = nullptr) const;

private:
    struct Row;
    struct Entry;
    enum class Outcome {
        Written,              // booked, or stamped without booking
        StampedElsewhere,     // another run stamped it meanwhile
        Waits,                // its stamp could not be written: open for the next run
        DatabaseUnavailable,  // nothing can be written now
    };
    // Books one row and stamps it, in one savepoint of the batch's write; *failure says why a row
    // waits. Its member event joins the batch's commit; what the logbook is to say of it once the
    // batch is kept is added to *lines.
    Outcome processRow(const Row &row, QString *failure, WriteBatch &batch, QStringList *lines);
    Entry readRow(const Row &row) const;
    // The money of one row; *event (with the member's name) is its member event.
    void book(const Entry &entry, DateTime now, QString *refused, QVariant *ledgerId, std::vector<int> *changed,
              QString *event, QString *name);
    bool stamp(qint64 rowId, DateTime now, const QVariant &ledgerId);

    Station &m_station;
    SData &m_data;
    Logbook &m_logbook;
    SessionCharging &m_charging;
    Hooks m_hooks;
    bool m_running = false;
    int m_batchHoldMs;
};
