#include "link/keylog_policy.h"

#include <QByteArray>
#include <QtGlobal>

bool zvKeyLoggingEnabled()
{
    // Asked several times per key: unset, as it mostly is, it costs no copy of the value.
    return qEnvironmentVariableIsSet("ZAVRION_DEBUG_KEYS") && qgetenv("ZAVRION_DEBUG_KEYS") == QByteArrayLiteral("1");
}
