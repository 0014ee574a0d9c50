// The CPU time of the benchmark's own process, user and system, for the figures beside their floor.
#pragma once

#include <sys/resource.h>

namespace zvbench {

inline double cpuMsNow()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto ms = [](const timeval &t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

}   // namespace zvbench
