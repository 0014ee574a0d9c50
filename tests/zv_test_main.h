#pragma once

#include "platform/core/process_end.h"

#include <QTest>

// QTEST_MAIN, ended by endProcess: the test objects, the application and every window are
// destroyed first, the libraries' exit-time teardown is skipped.
#define ZV_TEST_MAIN(TestObject)                                                                                       \
    static int zvRunTests(int argc, char *argv[])                                                                      \
    {                                                                                                                  \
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
