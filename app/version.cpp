/*
 * Reorders the compiler's date and time texts into one string of digits, largest unit first.
 */
#include "app/version.h"

#include <cstdio>
#include <cstring>

namespace {

int monthNumber(const char *abbreviation)
{
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int i = 0; i < 12; ++i) {
        if (std::strcmp(abbreviation, months[i]) == 0)
            return i + 1;
    }
    return 0;
}

}   // namespace

std::string formatBuildTimestamp(const char *date, const char *time)
{
    char month[4] = {};
    int day = 0, year = 0, hour = 0, minute = 0, second = 0;
    // At most three letters and the terminator fill month; "May 28 2026" with "09:05:07" gives
    // 20260528090507.
    std::sscanf(date, "%3s %d %d", month, &day, &year);
    std::sscanf(time, "%d:%d:%d", &hour, &minute, &second);

    char text[48];
    std::snprintf(text, sizeof text, "%d%02d%02d%02d%02d%02d", year, monthNumber(month), day, hour, minute, second);
    return text;
}

std::string buildTimestampString()
{
    // The macros expand here, so the stamp dates this file's compilation, not the link.
    return formatBuildTimestamp(__DATE__, __TIME__);
}
