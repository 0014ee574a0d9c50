// Linked into every test program. The tests clear the program's data folders (its device store,
// logs, updates) as they set up: run by hand, outside the home tests/env/fresh-home.sh gives it,
// a test would clear a user's real data. It refuses to start there, and a test that needs the test
// environment's display or sound server refuses to start outside that environment. The benchmarks
// link it too (ZV_GUARD_BENCHMARK), and need that environment always.
#include <QByteArray>
#include <QDir>
#include <QFileInfo>

#include "test_env_marker.h"

#include <cstdio>
#include <cstdlib>

namespace {

QString canonical(const QByteArray &path)
{
    return path.isEmpty() ? QString() : QFileInfo(QString::fromLocal8Bit(path)).canonicalFilePath();
}

bool insideTestHome()
{
    const QString home = canonical(qgetenv("ZV_TEST_HOME"));
    if (home.isEmpty() || canonical(qgetenv("HOME")) != home)
        return false;
    for (const char *folder : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        const QByteArray value = qgetenv(folder);
        if (!value.isEmpty() && !QFileInfo(QString::fromLocal8Bit(value)).absoluteFilePath().startsWith(home + '/'))
            return false;
    }
    return true;
}

#ifdef ZV_GUARD_BENCHMARK
constexpr bool kAlwaysNeedsEnvironment = true;
#define ZV_GUARDED "this benchmark"
#define ZV_GUARDED_WRITES "this benchmark writes"
#define ZV_GUARD_RUNNER "scripts/bench.sh"
#else
constexpr bool kAlwaysNeedsEnvironment = false;
#define ZV_GUARDED "this test"
#define ZV_GUARDED_WRITES "this test clears"
#define ZV_GUARD_RUNNER "ctest"
#endif

// A test that types and clicks on its X display, or loads modules into the sound server and plays
// into it, does so only on the test environment's own; so does every benchmark.
bool needsItsEnvironmentElsewhere()
{
    return (kAlwaysNeedsEnvironment || qgetenv("ZV_TEST_NEEDS_ENV") == "1") && !insideTestEnvironment();
}

[[noreturn]] void refuse(const char *why)
{
    std::fprintf(stderr, "%s\n", why);
    std::_Exit(2);
}

const bool guarded = [] {
    if (!insideTestHome())
        refuse(ZV_GUARDED_WRITES " the program's data folders: run it through " ZV_GUARD_RUNNER
                                 ", which gives it a home of its own (tests/env/fresh-home.sh)");
    if (needsItsEnvironmentElsewhere())
        refuse(ZV_GUARDED " types on its display or changes the sound server: run it through "
                          "tests/env/test-env.sh, which starts both of its own");
    return true;
}();

}   // namespace
