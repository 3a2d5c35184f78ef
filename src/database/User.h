#pragma once

#include "platform/DateTime.h"

#include <QString>

// The operator working at a station: the level decides what the main window offers and whether
// the program may be closed (lower is more powerful; 4 is the terminal-only level of nobody
// logged in, -10 closes without questions).
struct TUser {
    int Level = 3;  // before the data module sets the default user of level 4
    QString Name = QStringLiteral("Logon");
    bool WinLocked = true;  // lock the desktop while this user is logged in
    double Timeout = 0;     // idle time-out in days; 0: none
    DateTime LastActivity;  // log-in and last mouse movement
};
