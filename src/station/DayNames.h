#pragma once

#include <QString>
#include <array>

// The weekday names as the club counts the days: 1 = Sunday .. 7 = Saturday.
inline constexpr std::array<const char *, 7> kDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                          "Thursday", "Friday", "Saturday"};

// The name of weekday 1 (Sunday) to 7 (Saturday); an empty text for any other number.
inline QString DayNames(int dayOfWeek)
{
    if (dayOfWeek < 1 || dayOfWeek > 7)
        return {};
    return QString::fromLatin1(kDayNames[std::size_t(dayOfWeek - 1)]);
}
