#pragma once
// The program's settings store. A QSettings made without an organisation name lands under
// "Unknown Organization" (and reports an access error although it works), so the store is kept
// under the program's own name: on Linux "$XDG_CONFIG_HOME/<name>/<name>.conf" (~/.config without
// the variable), <name> being the application name ("Zavrion").

#include <QSettings>

#include <memory>

std::unique_ptr<QSettings> openAppSettings();
