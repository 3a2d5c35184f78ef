#pragma once

#include "platform/DateTime.h"

#include <QString>

// The time test shared by the terminal's start-time field and the time texts of the Setup and
// TIMERS tables: after trimming, the text must be exactly "HH:MM" with hours 00 to 23 and
// minutes 00 to 59. On success the time of day (a fraction of a day) goes to *timeOfDay.
//
// The colon must stand in the third place: the terminal's field always puts it there, and a stored
// text such as "1:234" is not a time.
bool ValidTime(const QString &text, DateTime *timeOfDay = nullptr);
