#pragma once

#include "platform/DateTime.h"

#include <QSqlDatabase>
#include <QString>

// The text a court panel shows for a running session: the first 15 characters of the member's
// name, the opponents, and the start and end as "HH:MM" joined by " to ", on three lines.
class SessionCaption {
public:
    static constexpr int kNameLength = 15;

    // The opponents line: opponent 1's initial and surname (empty when he has no CLUBLIST row), or
    // "Visitor" for none; on a court with more places, "+" and the name of opponents 2 and 3, or
    // "+Visitor" for an empty place unless the line already says "Visitor".
    static QString Opponents(const QSqlDatabase &db, int noOfOpponents, int visitor1, int visitor2, int visitor3);

    static QString Text(const QString &name, const QString &opponents, DateTime start, DateTime end);
};
