/*
 * Accepts a text only if, once trimmed, it is two ASCII digits, a colon and two ASCII digits
 * within 23:59, and optionally stores it as minutes of the day.
 */
#include "station/ValidTime.h"

bool ValidTime(const QString &text, DateTime *timeOfDay)
{
    const QString t = text.trimmed();
    if (t.size() != 5 || t.at(2) != QLatin1Char(':'))
        return false;
    for (int i : {0, 1, 3, 4}) {
        if (!t.at(i).isDigit() || t.at(i).unicode() > 0x7f)
            return false;
    }
    const int hours = t.mid(0, 2).toInt();
    const int minutes = t.mid(3, 2).toInt();
    if (hours > 23 || minutes > 59)
        return false;
    if (timeOfDay)
        *timeOfDay = DateTime::fromMinutes(hours * 60 + minutes);
    return true;
}
