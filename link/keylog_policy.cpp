#include "link/keylog_policy.h"

#include <QByteArray>
#include <QtGlobal>

bool zvKeyLoggingEnabled()
{
    return qgetenv("ZAVRION_DEBUG_KEYS") == QByteArrayLiteral("1");
}
