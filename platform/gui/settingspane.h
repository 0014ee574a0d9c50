#pragma once
// Opens a page of the system settings (for example the camera privacy page). This desktop has
// no such pages: the request is only logged and no process is started.

#include <QString>

// Camera privacy page.
inline constexpr char kCameraPrivacyPane[] = "x-apple.systempreferences:com.apple.preference.security?Privacy_Camera";

void openSystemSettingsPane(const QString &address);
