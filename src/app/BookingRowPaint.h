#pragma once

#include "platform/DateTime.h"

#include <QColor>
#include <QString>
#include <array>

class Dataset;
class Station;

// What one row of the court display's booking grids shows (CourtsDBCtrlGridPaintPanel): for
// each court its start time and the booked member, coloured by the slot's tariff period, the
// slot running now and the booking's flags, and per half of the display the row's start and its
// tariff period. A row of another day, or a court without a slot in it, shows empty panels.
class BookingRowPaint {
public:
    static constexpr int kCourts = 10;
    static constexpr int kNameCharacters = 16;

    // One BOOKFILE row as the grids read it.
    struct Row {
        DateTime date;
        std::array<DateTime, kCourts> start{};  // "StartTime1" .. "StartTime10"
        std::array<int, kCourts> code{};        // "BookCode1" ..; negative: no slot
        std::array<QString, kCourts> name{};    // "PlayName_1" ..
        std::array<int, kCourts> autoCode{};    // "AutoCode1" ..
    };
    // Row `row` (from 0) of a BOOKFILE data set, read without moving its cursor.
    static Row readRow(Dataset &bookings, int row);

    // One panel: its text, its face (invalid: the button-face colour) and its text colour.
    struct Panel {
        QString text;
        QColor face;
        QColor font;
        bool operator==(const Panel &) const = default;
    };
    struct Result {
        std::array<Panel, kCourts> time;      // Time1Panel ..
        std::array<Panel, kCourts> player;    // Player1Panel ..
        std::array<Panel, 2> groupTime;       // Time1to5Panel, Time6to10Panel
        std::array<Panel, 2> period;          // Period1to5Panel, Period6to10Panel
    };

    // The colours the panels take.
    static const QColor kNavy, kWhite, kAqua, kPurple, kPink, kGreen, kLime, kBlack, kGrey;

    // Paints one row for the station's courts, periods and settings at the station's time.
    static Result paint(const Row &row, const Station &station);
};
