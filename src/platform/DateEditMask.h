#pragma once

#include <QString>

// The edit mask of the date fields, built from a short date format: "." and "-" become "/",
// the day, month and year become digit places, with "!" in front and ";1;_" behind
// (dd/MM/yyyy and dd.MM.yyyy both give "!00/00/0000;1;_"). Days and months always get two
// places, so a format that writes them with one digit (M/d/yy) still takes 12/31/99.
QString DateEditMaskFor(const QString &shortDateFormat);

// The mask built from the system's short date format.
QString SystemDateEditMask();
