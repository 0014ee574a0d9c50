#pragma once
// The log category of the application shell: "zv.app". Every line of this folder goes through it, so a
// benchmark or a debugging session can quiet or raise the folder alone ("zv.app.debug=false").

#include <QLoggingCategory>

inline const QLoggingCategory &zvApp()
{
    static const QLoggingCategory category("zv.app");
    return category;
}
