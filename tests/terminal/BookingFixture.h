#pragma once

// The terminal's booking rules on the demo club: the master station of TerminalRig with the
// booking slots of today and the next 14 days built from the demo's weekly pattern (40-minute
// slots from 06:00 to 22:00; weekdays 17:20 to 20:00 are period 2, the rest of a weekday period
// 1, weekends period 3). Today is Tuesday 2025-12-09, 12:00.

#include "courts/BookingSlots.h"
#include "terminal/CourtBooking.h"
#include "terminal/TerminalRig.h"

#include <QTime>

class BookingFixture : public TerminalRig {
protected:
    void SetUp() override
    {
        TerminalRig::SetUp();
        if (HasFatalFailure())
            return;
        // Fees on every court: booking 1.50 and cancellation 0.75 in period 1, 3.00 and 1.25 in period 2.
        club->exec(QStringLiteral("UPDATE \"COURTS\" SET \"BOOKING1\" = 1.5, \"CANCEL1\" = 0.75, "
                                  "\"BOOKING2\" = 3.0, \"CANCEL2\" = 1.25"));
        openStation();
        BookingSlots slots(station, *data, *logbook);
        ASSERT_GT(slots.CheckBookingData(), 0);
        booking = std::make_unique<CourtBooking>(station, *data, *logbook, *charging);
    }
    void TearDown() override
    {
        booking.reset();
        TerminalRig::TearDown();
    }

    DateTime day(int offset) const { return clock.now().date().addDays(offset); }
    // The sheet's row whose slot starts at hh:mm.
    static int rowAt(const CourtBooking &b, int hour, int minute)
    {
        const auto &rows = b.rows();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].StartTime[1].minuteOfDay() == hour * 60 + minute)
                return int(i);
        return -1;
    }
    // The member logs on and opens the sheet of a date.
    void open(int memberNo, int dayOffset, CourtBooking *b = nullptr)
    {
        b = b ? b : booking.get();
        ASSERT_TRUE(b->LoadMember(memberNo));
        b->SetBookingSheet(day(dayOffset));
    }
    BookingMessage enter(int hour, int minute, int court, CourtBooking *b = nullptr)
    {
        b = b ? b : booking.get();
        const int row = rowAt(*b, hour, minute);
        EXPECT_GE(row, 0) << hour << ":" << minute;
        return b->ServiceEnter(row, court);
    }

    // A slot column of the row of a date at hh:mm.
    QVariant slot(int dayOffset, int hour, int minute, const QString &column)
    {
        return club->value(
            QStringLiteral("SELECT \"%1\" FROM \"BOOKFILE\" WHERE ABS(\"StartTime1\" - ?) < 0.00001").arg(column),
            {day(dayOffset).addMinutes(hour * 60 + minute).days()});
    }
    void setSlot(int dayOffset, int hour, int minute, const QString &column, const QVariant &value)
    {
        club->exec(
            QStringLiteral("UPDATE \"BOOKFILE\" SET \"%1\" = ? WHERE ABS(\"StartTime1\" - ?) < 0.00001").arg(column),
            {value, day(dayOffset).addMinutes(hour * 60 + minute).days()});
    }
    double balance(int memberNo)
    {
        return club->value(QStringLiteral("SELECT \"S_Credit\" FROM \"CLUBLIST\" WHERE \"Mem_No\" = ?"), {memberNo})
            .toDouble();
    }
    // The member's ledger rows of a pay type: their amounts, oldest first.
    QVariantList fees(int memberNo, int type)
    {
        return club->column(
            QStringLiteral(
                "SELECT \"Amount\" FROM \"LightsAccount\" WHERE \"Mem_No\" = ? AND \"Type\" = ? ORDER BY \"Id\""),
            {memberNo, type});
    }

    std::unique_ptr<CourtBooking> booking;
};
