#pragma once
// Rules of the main window's panels and menus, free of widgets: the device menu's entry texts and
// the message panel's text widths and row heights.

#include <QString>
#include <QStringList>

// One entry text per device-table label, in row order: the label unchanged, or "设备 N" (N from 1)
// for a label that is blank once trimmed.
QStringList deviceMenuEntryTexts(const QStringList &labels);

// Text width of a message added to the panel: viewport less scroll bar less column 0, at least
// 124, less 4.
int messageTextWidthOnAppend(int viewportWidth, int scrollBarWidth, int column0Width);

// Text width when the rows are laid out again for column 1's width: at least 88, less 8.
int messageTextWidthOnRelayout(int column1Width);

// Row height (and the browser's minimum height) for a document of the given laid-out height:
// the height rounded up, at least 32, plus 12.
int messageRowHeight(qreal documentHeight);
