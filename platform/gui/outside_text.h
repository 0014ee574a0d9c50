#pragma once
// Names the program does not own (cameras, ports, update files) as widgets show them: as plain
// text, never markup, cut in the middle to a width so that a long name cannot widen a window, the
// whole name in the tooltip.

#include <QString>

class QFontMetrics;
class QLabel;

inline constexpr int kNameMaxWidthPx = 420;

// name cut in the middle with "…" to at most maxWidthPx; name itself when it fits.
QString elidedName(const QString &name, const QFontMetrics &metrics, int maxWidthPx = kNameMaxWidthPx);
// A menu entry's text: the elided name with "&" doubled, so that it shows as "&" and makes no shortcut.
QString menuEntryText(const QString &name, const QFontMetrics &metrics, int maxWidthPx = kNameMaxWidthPx);
// A tooltip that shows text as it stands (tooltips take markup wherever it might be there).
QString plainToolTip(const QString &text);
// Sets label to text as plain text, elided to maxWidthPx; the tooltip holds text when cut, else nothing.
void setPlainName(QLabel *label, const QString &text, int maxWidthPx = kNameMaxWidthPx);
