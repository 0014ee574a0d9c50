#pragma once

#include <cstdio>
#include <cstdlib>

// Ends the process once the program's own objects are gone, without the libraries' exit-time
// teardown. Qt 6.4's PulseAudio engine is a global whose destructor disconnects its context
// without holding its main loop's lock; the loop's thread can then abort the process after
// everything has been saved and closed.
[[noreturn]] inline void endProcess(int status)
{
    std::fflush(nullptr);
    std::_Exit(status);
}
