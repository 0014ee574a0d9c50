/*
 * Injects input over a display connection of its own, which the link holds from openXTest to
 * closeXTest. Each request is flushed at once, since Xlib would otherwise keep it in its output
 * buffer, and none waits for the server to act on it.
 */
#include "xtest.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

struct XTestLink
{
    Display *display;
    KeyCode keyA;
};

XTestLink *openXTest()
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return nullptr;
    return new XTestLink{display, XKeysymToKeycode(display, XStringToKeysym("a"))};
}

void closeXTest(XTestLink *link)
{
    if (!link)
        return;
    XCloseDisplay(link->display);
    delete link;
}

void xtestKeyA(XTestLink *link, bool press)
{
    XTestFakeKeyEvent(link->display, link->keyA, press, CurrentTime);
    XFlush(link->display);
}

void xtestMove(XTestLink *link, int x, int y)
{
    // Screen -1 means the one the pointer is on.
    XTestFakeMotionEvent(link->display, -1, x, y, CurrentTime);
    XFlush(link->display);
}

void xtestFocus(XTestLink *link, unsigned long window)
{
    XSetInputFocus(link->display, Window(window), RevertToParent, CurrentTime);
    XFlush(link->display);
}
