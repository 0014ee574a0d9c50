#pragma once
// The log category of video capture, rendering, sound and recording: "zv.capture". Every line of this folder goes through it, so a
// benchmark or a debugging session can quiet or raise the folder alone ("zv.capture.debug=false").

#include <QLoggingCategory>

inline const QLoggingCategory &zvCapture()
{
    static const QLoggingCategory category("zv.capture");
    return category;
}
