#pragma once
// A test that needs what tests/env/test-env.sh provides (its PulseAudio, an OpenGL context on its
// Xvfb display): inside that environment (ZV_TEST_ENV=1) a missing piece is a failure, elsewhere
// the test function is skipped.
#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QtTest>

inline bool insideTestEnvironment()
{
    return qEnvironmentVariable("ZV_TEST_ENV") == QLatin1String("1");
}

#define ZV_REQUIRE_TEST_ENV(condition, what)                                                                           \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            const QString missing_ = (what);                                                                           \
            if (insideTestEnvironment())                                                                               \
                QFAIL(qPrintable(                                                                                      \
                    missing_ + QStringLiteral(" (inside tests/env/test-env.sh, ZV_TEST_ENV=1, that is a failure)")));  \
            QSKIP(qPrintable(missing_));                                                                               \
        }                                                                                                              \
    } while (false)

// Whether this program runs as a copy in the temporary folder tests/env/fresh-home.sh gave it
// (ZV_TEST_PROGRAM_COPY), so that what the console writes beside the program stays in that folder.
inline bool runsFromTemporaryCopy()
{
    const QString folder = QDir::cleanPath(QDir::tempPath()) + QLatin1Char('/');
    return !qEnvironmentVariableIsEmpty("ZV_TEST_PROGRAM_COPY")
        && QDir::cleanPath(QCoreApplication::applicationDirPath()).startsWith(folder);
}
