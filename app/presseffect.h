#pragma once
// Button press feedback in code: while pressed, the icon grows by the given number of pixels in
// each direction; on release it returns to the size it had when the effect was installed.
// Installing again replaces only the effect's own connections (a QToolButton keeps its own).

class QAbstractButton;

void installIconPressEffect(QAbstractButton *button, int growth = 4);
