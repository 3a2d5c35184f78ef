// The field names and the access level the member form's source files share.
#pragma once

#include <QString>

const QString kMemNo = QStringLiteral("Mem_No");
const QString kSex = QStringLiteral("Sex");
const QString kDelDate = QStringLiteral("DelDate");
const QString kSCode = QStringLiteral("S_Code");
const char *const kGenders[] = {"M", "F", "N"};
constexpr int kSupervisorLevel = 1;  // levels 0 and 1 see and change PINs
