#pragma once
// A test that needs what tests/env/test-env.sh provides (its PulseAudio, an OpenGL context on its
// Xvfb display): inside that environment (ZV_TEST_ENV=1) a missing piece is a failure, elsewhere
// the test function is skipped.
#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QtTest>

#include "test_env_marker.h"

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

// Whether this program runs as the copy tests/env/fresh-home.sh made in its temporary folder
// (ZV_TEST_PROGRAM_COPY names the copy's folder), so that what the console writes beside the program
// stays in that folder.
inline bool runsFromTemporaryCopy()
{
    const QString copyFolder = qEnvironmentVariable("ZV_TEST_PROGRAM_COPY");
    const QString temp = QDir(QDir::tempPath()).canonicalPath();
    return !copyFolder.isEmpty() && !temp.isEmpty()
        && QDir(copyFolder).canonicalPath() == QDir(QCoreApplication::applicationDirPath()).canonicalPath()
        && QDir(copyFolder).canonicalPath().startsWith(temp + QLatin1Char('/'));
}
