#pragma once
// The log category of the platform layer: "zv.platform". Every line of this folder goes through it, so a
// benchmark or a debugging session can quiet or raise the folder alone ("zv.platform.debug=false").

#include <QLoggingCategory>

inline const QLoggingCategory &zvPlatform()
{
    static const QLoggingCategory category("zv.platform");
    return category;
}
