#pragma once
// The log category of the device store and the serial link: "zv.link". Every line of this folder goes through it, so a
// benchmark or a debugging session can quiet or raise the folder alone ("zv.link.debug=false").

#include <QLoggingCategory>

inline const QLoggingCategory &zvLink()
{
    static const QLoggingCategory category("zv.link");
    return category;
}
