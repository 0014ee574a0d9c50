// The letterbox of the console, the device key and the row of a new camera, the refresh throttles.
#include "devices/device_rules.h"

#include <QtTest>

class TestDeviceRules : public QObject
{
    Q_OBJECT

private slots:
    void letterbox_data()
    {
        QTest::addColumn<QSize>("area");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QRect>("expected");
        const double wide = 16.0 / 9.0;
        QTest::newRow("too wide: height limits") << QSize(1000, 500) << wide << QRect(55, 0, 889, 500);
        QTest::newRow("too tall: width limits") << QSize(1000, 800) << wide << QRect(0, 118, 1000, 563);
        QTest::newRow("640x480") << QSize(640, 480) << wide << QRect(0, 60, 640, 360);
        QTest::newRow("exact fit") << QSize(1920, 1080) << wide << QRect(0, 0, 1920, 1080);
        // 1000 / (4/3) = 750 exactly; 1001 / (4/3) = 750.75 rounds up to 751 > 750.
        QTest::newRow("4:3, height just enough") << QSize(1000, 750) << 4.0 / 3.0 << QRect(0, 0, 1000, 750);
        QTest::newRow("4:3, one short") << QSize(1001, 750) << 4.0 / 3.0 << QRect(0, 0, 1000, 750);
        // 3 / 2 = 1.5 rounds away from zero to 2.
        QTest::newRow("half rounds up") << QSize(3, 10) << 2.0 << QRect(0, 4, 3, 2);
        QTest::newRow("odd spare truncates") << QSize(1001, 500) << 2.0 << QRect(0, 0, 1000, 500);
        QTest::newRow("portrait picture") << QSize(800, 600) << 0.5 << QRect(250, 0, 300, 600);
        QTest::newRow("empty area") << QSize(0, 0) << wide << QRect(0, 0, 0, 0);
    }

    void letterbox()
    {
        QFETCH(QSize, area);
        QFETCH(double, ratio);
        QFETCH(QRect, expected);
        QCOMPARE(letterboxRect(area, ratio), expected);
    }

    void newRowDefaults_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("storedName");
        QTest::newRow("no custom name") << QString() << QStringLiteral("USB video");
        QTest::newRow("custom name") << QStringLiteral("机房 A") << QStringLiteral("机房 A");
    }

    void newRowDefaults()
    {
        QFETCH(QString, name);
        QFETCH(QString, storedName);
        const QByteArray id = QStringLiteral("摄像头-1").toUtf8();
        const DeviceRecord r = newDeviceRecord(id, QStringLiteral("ZV USB3 Video"), name);
        QCOMPARE(r.size(), 10);
        QCOMPARE(r.value("did").toString(), QStringLiteral("0976b1e19ad2c902862543eb3694c443"));
        QCOMPARE(r.value("device_name").toString(), storedName);
        QCOMPARE(r.value("sys_desc_name").toString(), QStringLiteral("ZV USB3 Video"));
        QCOMPARE(r.value("device_id").toString(), QStringLiteral("摄像头-1"));
        QCOMPARE(r.value("baud_rate").typeId(), QMetaType::Int);
        QCOMPARE(r.value("baud_rate").toInt(), 2000000);
        QCOMPARE(r.value("cursor_correction_enabled").typeId(), QMetaType::Int);
        QCOMPARE(r.value("cursor_correction_enabled").toInt(), 0);
        // Empty text, not NULL, in the store.
        for (const char *key : {"uart_port", "protocol", "coord_mode", "audio_input_device_id"}) {
            const QVariant v = r.value(QLatin1String(key));
            QVERIFY2(v.typeId() == QMetaType::QString && !v.toString().isNull() && v.toString().isEmpty(), key);
        }
    }

    void throttles_data()
    {
        QTest::addColumn<qint64>("last");
        QTest::addColumn<qint64>("now");
        QTest::addColumn<bool>("userDropped");
        QTest::addColumn<bool>("refreshDropped");
        const qint64 t = 1700000000000;
        QTest::newRow("first request") << qint64(0) << t << false << false;
        QTest::newRow("500 ms") << t << t + 500 << true << true;
        QTest::newRow("799 ms") << t << t + 799 << true << true;
        QTest::newRow("800 ms") << t << t + 800 << true << false;
        QTest::newRow("999 ms") << t << t + 999 << true << false;
        QTest::newRow("1000 ms") << t << t + 1000 << false << false;
    }

    void throttles()
    {
        QFETCH(qint64, last);
        QFETCH(qint64, now);
        QFETCH(bool, userDropped);
        QFETCH(bool, refreshDropped);
        QCOMPARE(isUserRequestThrottled(last, now), userDropped);
        QCOMPARE(isRefreshTooSoon(last, now), refreshDropped);
    }
};

QTEST_GUILESS_MAIN(TestDeviceRules)
#include "tst_device_rules.moc"
