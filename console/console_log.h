#pragma once
// The log category of the console view and remote input: "zv.console". Every line of this folder goes through it, so a
// benchmark or a debugging session can quiet or raise the folder alone ("zv.console.debug=false").

#include <QLoggingCategory>

inline const QLoggingCategory &zvConsole()
{
    static const QLoggingCategory category("zv.console");
    return category;
}
