// Linked into every test program. The tests clear the program's data folders (its device store,
// logs, updates) as they set up: run by hand, outside the home tests/env/fresh-home.sh gives it,
// a test would clear a user's real data. It refuses to start there, and a test that needs the test
// environment's display or sound server refuses to start outside that environment.
#include <QByteArray>
#include <QDir>
#include <QFileInfo>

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

// A test that types and clicks on its X display, or loads modules into the sound server and plays
// into it, does so only on the test environment's own.
bool needsItsEnvironmentElsewhere()
{
    return qgetenv("ZV_TEST_NEEDS_ENV") == "1" && qgetenv("ZV_TEST_ENV") != "1";
}

const bool guarded = [] {
    if (!insideTestHome()) {
        std::fprintf(stderr,
                     "this test clears the program's data folders: run it through ctest, which gives it a "
                     "home of its own (tests/env/fresh-home.sh)\n");
        std::_Exit(2);
    }
    if (needsItsEnvironmentElsewhere()) {
        std::fprintf(stderr,
                     "this test types on its display or changes the sound server: run it through "
                     "tests/env/test-env.sh, which starts both of its own\n");
        std::_Exit(2);
    }
    return true;
}();

}   // namespace
