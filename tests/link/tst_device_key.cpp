// The device key from camera ids: the lower-case hex MD5 of the id's bytes, and no key at all for
// an empty id.
#include <QtTest>

#include "link/device_key.h"

class TestDeviceKey : public QObject
{
    Q_OBJECT

private slots:
    void keyOfCameraId_data()
    {
        QTest::addColumn<QByteArray>("cameraId");
        QTest::addColumn<QString>("key");
        QTest::newRow("counter id") << QByteArray("0") << QStringLiteral("cfcd208495d565ef66e7dff9f98764da");
        QTest::newRow("device path") << QByteArray("/dev/video0") << QStringLiteral("de2b8d7f52f0d204cc7667a23b2a7902");
        QTest::newRow("backslashes") << QByteArray("\\\\?\\usb#vid_6c3d&pid_2132")
                                     << QStringLiteral("7a03fcee24e6df9067852a285d66a6ad");
        QTest::newRow("UTF-8 bytes") << QStringLiteral("é").toUtf8()
                                     << QStringLiteral("66ddcd97cfdeabb2f6fb8a999b4bc76f");
        QTest::newRow("empty id: no key") << QByteArray() << QString();
    }

    void keyOfCameraId()
    {
        QFETCH(QByteArray, cameraId);
        QFETCH(QString, key);
        QCOMPARE(deviceKeyOf(cameraId), key);
    }
};

QTEST_APPLESS_MAIN(TestDeviceKey)
#include "tst_device_key.moc"
