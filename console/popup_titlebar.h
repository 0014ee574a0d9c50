#pragma once
// The title bar of the console's frameless popups (the Mouse Control panel and the on-screen
// keyboard): a 25-px bar with a title and an "X" button, and the drag of the window by that bar.
// GUI thread only.

#include <QPoint>
#include <QRect>
#include <QString>

class QHBoxLayout;
class QLabel;
class QMouseEvent;
class QPushButton;
class QWidget;

struct PopupTitleBar
{
    QWidget *bar = nullptr;
    QLabel *label = nullptr;
    QPushButton *closeButton = nullptr;
    QHBoxLayout *layout = nullptr;
};

// Makes the bar as a child of window; the button's sheet differs between the two popups.
PopupTitleBar makePopupTitleBar(QWidget *window, const QString &title, const QString &closeButtonSheet);

// The drag by the title bar. Positions are rounded to whole pixels, half away from zero.
struct TitleBarDrag
{
    // A left press inside titleRect (window coordinates, edges included) starts a drag: the
    // window tracks the mouse and grabs it. Returns whether the press started one.
    static bool press(QWidget *window, const QRect &titleRect, QMouseEvent *event, bool &dragging,
                      QPoint &dragPosition);
    // While the left button is held during a drag: moves the window. Returns whether it did.
    static bool move(QWidget *window, QMouseEvent *event, bool dragging, const QPoint &dragPosition);
    // The left button's release ends a drag. Returns whether it did.
    static bool release(QWidget *window, QMouseEvent *event, bool &dragging);
    // Whether a double click falls on the title bar (it is then swallowed).
    static bool onTitleBar(const QRect &titleRect, QMouseEvent *event);
};
