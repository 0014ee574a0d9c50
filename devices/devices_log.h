#pragma once
// The log category of device management: "zv.devices". Every line of this folder goes through it, so a
// benchmark or a debugging session can quiet or raise the folder alone ("zv.devices.debug=false").

#include <QLoggingCategory>

inline const QLoggingCategory &zvDevices()
{
    static const QLoggingCategory category("zv.devices");
    return category;
}
