#pragma once
// Log and status texts that name the platform's own media machinery: each says what this platform
// really uses. A macOS build keeps the macOS texts.

#include <QString>

namespace PlatformTexts {

// Logged once the acceleration variables are set: how captured frames are decoded here.
QString accelerationEnabledLine();
// The platform line of the acceleration status text, with its line feed.
QString accelerationPlatformLine();

}   // namespace PlatformTexts
