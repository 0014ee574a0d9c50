// The device window's and the preview tile's private state as the tests and benchmarks of
// tests/devices and bench/ reach it: the friend classes the two declare.
#pragma once

#include <QCamera>
#include <QFrame>
#include <QLabel>
#include <QStackedWidget>
#include <QTimer>
#include <QVideoSink>

#include "devices/device.h"
#include "devices/orbelvideopreview.h"

// Lets tests look at the private state of a preview tile and of a device window, and run a few
// private steps of the window by hand. Both classes are built only of static functions that take
// the object on each call, so they hold no state of their own. They compile because the tile and
// the window name them as friends. Returned pointers still belong to the object and must not be
// deleted by the caller.
class OrbelVideoPreviewTestAccess
{
public:
    static quint64 stampedFrames(const OrbelVideoPreview &t) { return t.stampedFrames; }
    static quint64 paintedFrames(const OrbelVideoPreview &t) { return t.paintedFrames; }
    static QLabel *videoLabel(const OrbelVideoPreview &t) { return t.videoLabel; }
    static QLabel *placeholder(const OrbelVideoPreview &t) { return t.placeholderLabel; }
    static QFrame *surface(const OrbelVideoPreview &t) { return t.previewSurface; }
    static QTimer *flashTimer(const OrbelVideoPreview &t) { return t.flashTimer; }
    static QCamera *camera(const OrbelVideoPreview &t) { return t.camera.get(); }
    static QVideoSink *sink(const OrbelVideoPreview &t) { return t.videoSink.get(); }
    static bool busy(const OrbelVideoPreview &t) { return t.conversionBusy; }
    static bool showsPicture(const OrbelVideoPreview &t)
    {
        // A visible label with no pixmap doesn't count. Neither does a label that has one but sits
        // in a hidden parent, as isVisible is false then.
        return t.videoLabel->isVisible() && !t.videoLabel->pixmap().isNull();
    }
};

class DeviceTestAccess
{
public:
    static bool gridSwitchPending(const device &d) { return d.gridSwitchPending; }
    static void closeMainCanvasByUser(device &d) { d.closeMainCanvasByUser(); }
    static bool mainOpenPending(const device &d) { return d.mainOpenPending; }
    static bool awaitingMainStart(const device &d) { return d.awaitingMainStart; }
    static bool switchInProgress(const device &d) { return d.switchInProgress(); }
    static bool skipNextTableRebuild(const device &d) { return d.skipNextTableRebuild; }
    // The slot is used as an index as it comes, so the caller must pass one that exists.
    static bool slotMainOccupied(const device &d, int slot) { return d.slotMainOccupied[size_t(slot)]; }
    static int currentRow(const device &d) { return d.currentRow; }
    static int staggerNextSlot(const device &d) { return d.staggerNextSlot; }
    static bool refreshWaitCursor(const device &d) { return d.refreshWaitCursor; }
    static QTimer *recoverTimer(const device &d) { return d.recoverTimer; }
    static QTimer *previewSyncTimer(const device &d) { return d.previewSyncTimer; }
    static OrbelVideoPreview *tile(const device &d, int slot) { return d.previewSlots[size_t(slot)]; }
    static QStackedWidget *stack(const device &d) { return d.videoAreaStack; }
    static bool gridShows(const device &d) { return d.gridPageShows(); }
    // Runs the periodic handler at once, so a test needn't wait for its timer.
    static void tick(device &d) { d.onPeriodicRecoverTick(); }
};
