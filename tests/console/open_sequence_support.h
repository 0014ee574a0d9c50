// Helpers for the tests of the console's open sequence, device link, status texts and camera
// chooser: access to the console's state, a small main window with the two status labels, and
// waiting helpers.
#pragma once

#include <QCamera>
#include <QMediaDevices>
#include <QTest>
#include <QTimer>

#include "console/orbelvideo.h"
#include "status_main_window.h"
#include "orbelvideo_test_access.h"
#include "devicesimulator.h"
#include "platform/core/serialportcatalog.h"

namespace zvtest {

inline QByteArray cameraIdNamed(const QString &description)
{
    const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
    for (const QCameraDevice &c : inputs) {
        if (c.description() == description)
            return c.id();
    }
    return QByteArray();
}

// The rate a text shows ("29.9fps"), -1 for none.
inline double shownFps(const QString &text)
{
    return text.endsWith(QLatin1String("fps")) ? text.chopped(3).toDouble() : -1.0;
}

// A rate text within a tenth of another: the measured rate of a camera jitters by a frame on a
// busy machine.
inline bool nearRate(const QString &text, const QString &other)
{
    return shownFps(text) > 0 && qAbs(shownFps(text) - shownFps(other)) <= shownFps(other) / 10;
}

// A rate of painted frames is shown, and it is no more than the camera sends (a busy machine
// paints fewer).
inline bool paintedRateShown(const QString &text, double cameraFps)
{
    return shownFps(text) > 0 && shownFps(text) <= cameraFps * 1.1;
}

// Returns once every event posted before the call, the console's queued steps included, has run.
inline bool nextLoopTurn()
{
    bool ran = false;
    QTimer::singleShot(0, [&ran] { ran = true; });
    return QTest::qWaitFor([&ran] { return ran; }, 2000);
}

// Returns once a few frames have arrived after the call. Closing a camera while Qt 6.4's GStreamer
// backend still renegotiates the format set by the open can deadlock it, so the tests let every
// stream settle before they close it.
inline bool waitForStream(OrbelVideo &console, int frames = 5)
{
    const int first = OrbelVideoTestAccess::frameSerial(console);
    return QTest::qWaitFor(
        [&] {
            return OrbelVideoTestAccess::lastFrameMs(console) > 0
                && OrbelVideoTestAccess::frameSerial(console) - first >= frames;
        },
        10000);
}

// Lists the simulators' ports as present serial ports with the given descriptions.
inline void listSerialPorts(const QList<QPair<const DeviceSimulator *, QString>> &ports)
{
    QStringList pairs;
    for (const auto &p : ports)
        pairs << p.first->portPath() + QLatin1Char('=') + p.second;
    qputenv(SerialPortCatalog::kExtraPortsVariable, pairs.join(QLatin1Char(';')).toLocal8Bit());
}

}   // namespace zvtest
