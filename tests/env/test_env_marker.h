#pragma once
// Whether this program runs inside tests/env/test-env.sh, whose display and sound server are its own.
#include <QByteArray>
#include <QtGlobal>

inline bool insideTestEnvironment()
{
    return qgetenv("ZV_TEST_ENV") == "1";
}
