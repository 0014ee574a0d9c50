/*
 * Returns values compiled in through macros; only the update server can be replaced at run time.
 */
#include "app/buildsettings.h"

#include <QtGlobal>

QString updateServerBaseUrl()
{
    // A variable set to an empty text counts too, and the update check then asks nothing.
    if (qEnvironmentVariableIsSet("ZAVRION_UPDATE_SERVER_BASE_URL"))
        return qEnvironmentVariable("ZAVRION_UPDATE_SERVER_BASE_URL");
    return QStringLiteral(ZV_UPDATE_SERVER_BASE_URL);
}

qint64 updateDownloadMaxBytes()
{
    return ZV_UPDATE_DOWNLOAD_MAX_BYTES;
}

QString makerHomeUrl()
{
    return QStringLiteral(ZV_MAKER_HOME_URL);
}

QString makerPrivacyUrl()
{
    return QStringLiteral(ZV_MAKER_PRIVACY_URL);
}

QString makerHelpUrl()
{
    return QStringLiteral(ZV_MAKER_HELP_URL);
}

QString aboutRightsNotice()
{
    return QStringLiteral(ZV_ABOUT_RIGHTS_NOTICE);
}
