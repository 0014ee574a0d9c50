#include "app/hardware_acceleration.h"

#include <QtTest>

class TestHardwareAcceleration : public QObject
{
    Q_OBJECT

private:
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

    static void expectLogLines()
    {
        QTest::ignoreMessage(QtDebugMsg, "[HardwareAcceleration] === 强制启用硬件加速 ===");
        QTest::ignoreMessage(QtDebugMsg, "[HardwareAcceleration] macOS平台：VideoToolbox/AVFoundation硬件加速已启用");
        QTest::ignoreMessage(QtDebugMsg, "[HardwareAcceleration] 硬件加速已强制启用");
        QTest::ignoreMessage(QtDebugMsg, QByteArray(42, '=').constData());
    }

private slots:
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
        expectLogLines();
        HardwareAcceleration::forceEnableHardwareAcceleration();
        for (const QByteArray &name : variables())
            QCOMPARE(qgetenv(name.constData()), QByteArray("1"));
    }

    void formatListInPreferenceOrder_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QVideoFrameFormat::PixelFormat>("format");
        QTest::addColumn<int>("value");
        QTest::newRow("YUV420P") << 0 << QVideoFrameFormat::Format_YUV420P << 13;
        QTest::newRow("NV12") << 1 << QVideoFrameFormat::Format_NV12 << 18;
        QTest::newRow("NV21") << 2 << QVideoFrameFormat::Format_NV21 << 19;
        QTest::newRow("UYVY") << 3 << QVideoFrameFormat::Format_UYVY << 16;
        QTest::newRow("YUYV") << 4 << QVideoFrameFormat::Format_YUYV << 17;
        QTest::newRow("Jpeg") << 5 << QVideoFrameFormat::Format_Jpeg << 29;
    }

    void formatListInPreferenceOrder()
    {
        QFETCH(int, index);
        QFETCH(QVideoFrameFormat::PixelFormat, format);
        QFETCH(int, value);
        const auto &list = HardwareAcceleration::HARDWARE_ACCELERATED_FORMATS;
        QCOMPARE(list.size(), 6);
        QCOMPARE(list.at(index), format);
        QCOMPARE(int(list.at(index)), value);
    }

    void statusTextCountsTheFormats()
    {
        QCOMPARE(HardwareAcceleration::accelerationStatusText(),
                 QStringLiteral("硬件加速状态:\n- 环境变量已设置\n- 支持的硬件格式: 6种\n"
                                "- 平台: macOS (VideoToolbox/AVFoundation)\n"));
    }
};

QTEST_GUILESS_MAIN(TestHardwareAcceleration)
#include "tst_hardware_acceleration.moc"
