/*
 * Checks formatTime: each field is cut toward zero, so 59.9 seconds gives 00:00:59; hours run past
 * 24, so 360000 seconds gives 100:00:00; negative input gives 00:00:00; and without seconds
 * 45296.7 gives 12:34.
 */
#include "timeline/FormatTime.h"

#include <gtest/gtest.h>

TEST(FormatTime, FieldsAreCutTowardZeroAndHoursDoNotWrap) {
    struct Case {
        double seconds;
        bool includeSeconds;
        const char* text;
    };
    const Case cases[] = {
        {0, true, "00:00:00"},       {59.9, true, "00:00:59"},     {3599.99, true, "00:59:59"},
        {3600, false, "01:00"},      {86399.99, true, "23:59:59"}, {86400, true, "24:00:00"},
        {360000, true, "100:00:00"}, {-5, true, "00:00:00"},       {45296.7, false, "12:34"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatTime(c.seconds, c.includeSeconds).toStdString(), c.text) << c.seconds;
    }
}
