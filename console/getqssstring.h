#pragma once

#include <QString>

// Style-sheet text of the file at path (a resource path such as ":/res/qss/device.css"),
// decoded as UTF-8; empty, with a log line, when the file cannot be read.
QString getQssString(const QString &path);

// The shared check-box sheet ":/res/qss/checkbox.css".
QString getCheckboxQssString();
