#pragma once
// The recording benchmarks' camera: one fake capture device streaming a moving 1080p60 MJPEG
// picture, listed before the console opens it.
#include <QMediaDevices>
#include <QTest>

#include <cstdio>

#include "fakecamcontrol.h"

inline bool showRecordingCamera(zvtest::FakeCamControl &control)
{
    zvtest::FakeCamera cam = zvtest::FakeCamControl::captureDevice(QStringLiteral("ZV USB3 Video"));
    cam.formats = {{QStringLiteral("MJPEG"), QSize(1920, 1080), 60}};
    cam.moving = true;
    control.setCameras({cam});
    if (QTest::qWaitFor([] { return QMediaDevices::videoInputs().size() == 1; }, 10000))
        return true;
    std::printf("  cannot list the fake camera\n");
    return false;
}
