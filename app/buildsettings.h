#pragma once
// Settings chosen when the program is built (CMake cache variables of the same names, empty by default).

#include <QString>

// UPDATE_SERVER_BASE_URL: scheme and host of the update server; empty asks nothing. The environment
// variable ZAVRION_UPDATE_SERVER_BASE_URL, when set, takes its place.
QString updateServerBaseUrl();
// UPDATE_DOWNLOAD_MAX_BYTES: the largest update download kept.
qint64 updateDownloadMaxBytes();
// MAKER_HOME_URL, MAKER_PRIVACY_URL and MAKER_HELP_URL: the maker's pages (home, privacy, online help).
QString makerHomeUrl();
QString makerPrivacyUrl();
QString makerHelpUrl();
// ABOUT_RIGHTS_NOTICE: the rights notice of the about box.
QString aboutRightsNotice();
