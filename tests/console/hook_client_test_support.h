#pragma once
// Stands in for the console in the keyboard hook's tests: records what the hook sends and which
// key presses still reach the widget (Tab included, taken before focus navigation).
#include "console/keyboard_hook.h"

#include <QEvent>
#include <QKeyEvent>
#include <QList>
#include <QPair>
#include <QWidget>

using KeyList = QList<int>;
using SentList = QList<QPair<int, int>>;

class RecordingHookClient : public QWidget, public KeyboardHookClient
{
public:
    RecordingHookClient()
    {
        setFocusPolicy(Qt::StrongFocus);
        resize(320, 240);
    }

    bool key_pass(int key, int action) override
    {
        sent << qMakePair(key, action);
        return true;
    }
    bool isAppReallyInForeground() const override { return foreground; }
    bool keyboardHookWanted() const override { return wanted; }
    QWidget *keyboardHookWidget() override { return this; }
    bool &accessibilityDialogGuard() override { return dialogShown; }

    SentList sent;
    KeyList received;
    bool foreground = true;
    bool wanted = true;
    bool dialogShown = false;

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            received << static_cast<QKeyEvent *>(event)->key();
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
            return true;
        return QWidget::event(event);
    }
};
