/*
 * Supplies the main function for window tests. ZV_TEST_MAIN first settles which display to use,
 * then builds the application and runs the test object inside a separate function. Its locals are
 * therefore destroyed before main hands the result to endProcess, which does not return. If no
 * display can be settled, the process ends with status 1 before a test runs.
 */
#pragma once

#include "platform/core/process_end.h"

#include <QTest>

#include <cstdio>

// A test registered with WM runs on the test environment's display that has a window manager.
inline bool zvUseWindowManagerDisplay()
{
    // The presence of the variable decides, whatever its value. Without it DISPLAY stays
    // untouched.
    if (!qEnvironmentVariableIsSet("ZV_TEST_WM"))
        return true;
    const QByteArray display = qgetenv("ZV_WM_DISPLAY");
    // Unset and empty are treated alike. The run stops here rather than going on with a display
    // that may have no window manager.
    if (display.isEmpty()) {
        std::fprintf(stderr, "ZV_WM_DISPLAY is not set: run the test through tests/env/test-env.sh\n");
        return false;
    }
    // Must happen before the application object exists, because Qt reads DISPLAY when it connects
    // to the X server.
    qputenv("DISPLAY", display);
    return true;
}

// QTEST_MAIN, ended by endProcess: the test objects, the application and every window are
// destroyed first, the libraries' exit-time teardown is skipped.
#define ZV_TEST_MAIN(TestObject)                                                                                       \
    static int zvRunTests(int argc, char *argv[])                                                                      \
    {                                                                                                                  \
        if (!zvUseWindowManagerDisplay())                                                                              \
            return 1;                                                                                                  \
        QTest::Internal::callInitMain<TestObject>();                                                                   \
        QTEST_MAIN_SETUP()                                                                                             \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }                                                                                                                  \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        endProcess(zvRunTests(argc, argv));                                                                            \
    }
