#pragma once
// Key presses and pointer moves made by the X server itself (XTEST), kept apart from Qt's headers.

struct XTestLink;

XTestLink *openXTest();   // null without a display
void closeXTest(XTestLink *link);
void xtestKeyA(XTestLink *link, bool press);
void xtestMove(XTestLink *link, int x, int y);            // screen coordinates
void xtestFocus(XTestLink *link, unsigned long window);   // the X input focus, as of now
