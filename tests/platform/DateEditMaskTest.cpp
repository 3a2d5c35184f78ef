/*
 * Checks that DateEditMaskFor turns each short date format into its input mask, reporting the
 * format that fails.
 */
#include "platform/DateEditMask.h"

#include <gtest/gtest.h>

TEST(DateEditMask, ShortDateFormatsGiveTwoDigitDaysAndMonths)
{
    // Day and month fields of one or two letters both give 00, yy gives two year digits and yyyy
    // four, and any separator becomes a slash.
    const std::pair<const char *, const char *> cases[] = {
        {"dd/MM/yyyy", "!00/00/0000;1;_"},
        {"dd.MM.yyyy", "!00/00/0000;1;_"},
        {"yyyy-MM-dd", "!0000/00/00;1;_"},
        {"M/d/yy", "!00/00/00;1;_"},
        {"d.M.yyyy", "!00/00/0000;1;_"},
        {"DD/mm/YYYY", "!00/00/0000;1;_"},
        // The C locale's month name and blanks, and separators of several characters.
        {"d MMM yyyy", "!00/00/0000;1;_"},
        {"d. M. yyyy", "!00/00/0000;1;_"},
    };
    for (const auto &[format, mask] : cases)
        EXPECT_EQ(DateEditMaskFor(format), mask) << format;
}
