/*
 * Runs the acceleration setup and checks what it leaves behind: environment variables holding "1",
 * debug lines logged on each call, the ordered pixel format list and the status text. The
 * environment belongs to the whole process, so values set in one test are still there in the next.
 * The platform branch picks the strings that the log check and the status check expect.
 */
#include "app/hardware_acceleration.h"

#include <QtTest>

// What this build's platform really uses.
#if defined(Q_OS_MACOS)
constexpr char kPlatformLine[] = "[HardwareAcceleration] macOS平台：VideoToolbox/AVFoundation硬件加速已启用";
constexpr char kStatusLine[] = "- 平台: macOS (VideoToolbox/AVFoundation)\n";
#else
constexpr char kPlatformLine[] =
    "[HardwareAcceleration] Linux平台：Qt Multimedia 使用 GStreamer 后端，MJPEG 由 jpegdec 软件解码，未使用硬件解码";
constexpr char kStatusLine[] = "- 平台: Linux (GStreamer, MJPEG 软件解码 jpegdec)\n";
#endif

class TestHardwareAcceleration : public QObject
{
    Q_OBJECT

private:
    // A variable added to the production call is checked only once its name stands here too.
    static QList<QByteArray> variables()
    {
        return {"QT_MULTIMEDIA_HARDWARE_ACCELERATION",
                "QT_MULTIMEDIA_USE_HARDWARE_DECODER",
                "QT_MULTIMEDIA_USE_HARDWARE_ENCODER",
                "QT_MULTIMEDIA_USE_HARDWARE_RENDERER",
                "QT_MULTIMEDIA_USE_VT",
                "QT_MULTIMEDIA_USE_VIDEOTOOLBOX",
                "QT_MULTIMEDIA_USE_AVFOUNDATION",
                "QT_MULTIMEDIA_USE_COREVIDEO"};
    }

    // Must run before the call under test. Each registration swallows one message, and a
    // registered message that never comes fails the test.
    static void expectLogLines()
    {
        QTest::ignoreMessage(QtDebugMsg, "[HardwareAcceleration] === 强制启用硬件加速 ===");
        QTest::ignoreMessage(QtDebugMsg, kPlatformLine);
        QTest::ignoreMessage(QtDebugMsg, "[HardwareAcceleration] 硬件加速已强制启用");
        QTest::ignoreMessage(QtDebugMsg, QByteArray(42, '=').constData());
    }

private slots:
    // Covers three starting states: unset, "0" and "auto" must all end as "1".
    void setsEveryVariableOverwritingOldValues()
    {
        qunsetenv("QT_MULTIMEDIA_HARDWARE_ACCELERATION");
        qputenv("QT_MULTIMEDIA_USE_VT", "0");
        qputenv("QT_MULTIMEDIA_USE_HARDWARE_DECODER", "auto");

        expectLogLines();
        HardwareAcceleration::forceEnableHardwareAcceleration();
        for (const QByteArray &name : variables())
            QCOMPARE(qgetenv(name.constData()), QByteArray("1"));
    }

    void secondCallKeepsValuesAndLogsAgain()
    {
        expectLogLines();
        HardwareAcceleration::forceEnableHardwareAcceleration();
        // The first four registrations are used up by now, so the second call needs its own.
        expectLogLines();
        HardwareAcceleration::forceEnableHardwareAcceleration();
        for (const QByteArray &name : variables())
            QCOMPARE(qgetenv(name.constData()), QByteArray("1"));
    }

    void formatListInPreferenceOrder()
    {
        using F = QVideoFrameFormat;
        const QList<F::PixelFormat> expected{F::Format_YUV420P, F::Format_NV12, F::Format_NV21,
                                             F::Format_UYVY,    F::Format_YUYV, F::Format_Jpeg};
        QCOMPARE(HardwareAcceleration::HARDWARE_ACCELERATED_FORMATS, expected);
    }

    void statusTextCountsTheFormats()
    {
        // The 6 is the length of the format list above; a change to that list changes this text
        // too.
        QCOMPARE(HardwareAcceleration::accelerationStatusText(),
                 QStringLiteral("硬件加速状态:\n- 环境变量已设置\n- 支持的硬件格式: 6种\n")
                     + QString::fromUtf8(kStatusLine));
    }
};

QTEST_GUILESS_MAIN(TestHardwareAcceleration)
#include "tst_hardware_acceleration.moc"
