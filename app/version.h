#pragma once

#include <string>

// The program's version, shown in the start-up log line and the about box.
#define APP_VERSION "0.9.0"

// Fourteen digits YYYYMMDDhhmmss (the year unpadded) from the compiler's date and time of this build.
std::string buildTimestampString();

// The same from a date text like "May 28 2026" and a time text like "hh:mm:ss";
// an unknown month abbreviation gives month 0.
std::string formatBuildTimestamp(const char *date, const char *time);
