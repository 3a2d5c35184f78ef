/*
 * Builds zero-padded date and time stamps for file names from a DateTime.
 */
#include "platform/DateFileName.h"

#include <QDate>
#include <QTime>

QString StrZero(int value, int width)
{
    if (width <= 0)
        return QString();
    // StrZero(123, 2) gives "23", since right() takes the last digits.
    const QString padded = QString(30, QLatin1Char('0')) + QString::number(value);
    return padded.right(width);
}

QString DateFileName(bool withTime, DateTime when)
{
    const QDate date = when.toQDate();
    QString name = StrZero(date.year(), 4) + StrZero(date.month(), 2) + StrZero(date.day(), 2);
    if (withTime) {
        const int minutes = when.minuteOfDay();
        // minuteOfDay 1385 gives "-23h05": 1385/60 is 23, remainder 5.
        name += QLatin1Char('-') + StrZero(minutes / 60, 2) + QLatin1Char('h') + StrZero(minutes % 60, 2);
    }
    return name;
}
