#pragma once

#include <QString>
#include <utility>

class Dataset;

// What the office reads from the member register's current row (ClublistTable or a cursor on
// CLUBLIST): his category code and gender, which find his category, and his member number.
// Both give empty values (0) when the cursor is closed or empty.
std::pair<QString, QString> GetMemberDetails(const Dataset &members);  // "Type" trimmed, "Sex"
int GetMemberNumber(const Dataset &members);                           // "Mem_No"
