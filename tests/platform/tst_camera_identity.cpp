// The cameras' stable identities on the fake camera: each camera of the list is a USB device of
// the fake sysfs tree (serial number or port path) behind a video node that follows the list's
// order, and Qt names it by a counter of the process.
#include <QtTest>

#include <QCameraDevice>
#include <QCameraFormat>
#include <QMediaDevices>

#include <memory>

#include "fakecamcontrol.h"
#include "platform/media/camera_identity.h"
#include "zv_test_main.h"

using namespace zvtest;

namespace {

FakeCamera usbCamera(const QString &path, const QString &serial, const QString &usbPath, const QSize &size)
{
    FakeCamera c = FakeCamControl::captureDevice(QStringLiteral("ZV USB3 Video"), path);
    c.formats = {{QStringLiteral("MJPEG"), size, 30}};
    c.serial = serial;
    c.usbPath = usbPath;
    return c;
}

}   // namespace

class TestCameraIdentity : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void identityFollowsTheDeviceNotTheOrder();

private:
    // Each listed camera's identity is that of its device: Qt shows which device a camera is by
    // its one format, of a size no other test camera has.
    void checkEachCamera(const QHash<QSize, QByteArray> &identityOfSize);
    // Waits until Qt lists exactly these many cameras; their ids in list order.
    QList<QByteArray> listedIds(int count);

    QTemporaryDir m_dir;
    std::unique_ptr<FakeCamControl> m_cams;
};

void TestCameraIdentity::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_cams = std::make_unique<FakeCamControl>(m_dir.path());
}

QList<QByteArray> TestCameraIdentity::listedIds(int count)
{
    QList<QByteArray> ids;
    const bool listed = QTest::qWaitFor(
        [&] {
            ids.clear();
            for (const QCameraDevice &c : QMediaDevices::videoInputs())
                ids << c.id();
            return ids.size() == count;
        },
        10000);
    if (!listed)
        qWarning("%d cameras listed, %d expected", int(ids.size()), count);
    return ids;
}

void TestCameraIdentity::checkEachCamera(const QHash<QSize, QByteArray> &identityOfSize)
{
    for (const QCameraDevice &device : QMediaDevices::videoInputs()) {
        const QSize size = device.videoFormats().value(0).resolution();
        QVERIFY2(identityOfSize.contains(size), qPrintable(device.description()));
        const QByteArray expected = identityOfSize.value(size).isEmpty() ? device.id() : identityOfSize.value(size);
        QCOMPARE(cameraIdentity(device.id()), expected);
    }
}

void TestCameraIdentity::identityFollowsTheDeviceNotTheOrder()
{
    const FakeCamera a = usbCamera(QStringLiteral("/dev/zvfake-a"), QStringLiteral("ZV-A1"), QString(), {1280, 720});
    const FakeCamera b = usbCamera(QStringLiteral("/dev/zvfake-b"), QString(), QStringLiteral("1-4.2"), {1024, 576});
    const FakeCamera c = usbCamera(QStringLiteral("/dev/zvfake-c"), QStringLiteral("ZV-C3"), QString(), {800, 600});
    FakeCamera plain = FakeCamControl::captureDevice(QStringLiteral("HDMI Capture"), QStringLiteral("/dev/zvfake-p"));
    plain.formats = {{QStringLiteral("MJPEG"), {640, 480}, 30}};
    const QByteArray idA = "usb:345f:2130:serial:ZV-A1:if1.0";
    const QByteArray idB = "usb:345f:2130:port:pci0000:00/0000:00:14.0/usb1/1-4.2:if1.0";
    const QByteArray idC = "usb:345f:2130:serial:ZV-C3:if1.0";

    m_cams->setCameras({a, b, c, plain});
    const QList<QByteArray> first = listedIds(4);
    QCOMPARE(first.size(), 4);
    QCOMPARE(m_cams->nodeOf(b.path), QStringLiteral("/dev/video1"));
    QList<QByteArray> identities;
    for (const QByteArray &id : first)
        identities << cameraIdentity(id);
    // Same description for a, b and c: told apart by their USB devices; the plain camera, with
    // no USB device, keeps Qt's id.
    QByteArray plainId;
    for (const QCameraDevice &cam : QMediaDevices::videoInputs())
        if (cam.description() == plain.name)
            plainId = cam.id();
    QCOMPARE(QSet<QByteArray>(identities.cbegin(), identities.cend()), (QSet<QByteArray>{idA, idB, idC, plainId}));
    const QHash<QSize, QByteArray> identityOfSize{
        {{1280, 720}, idA}, {{1024, 576}, idB}, {{800, 600}, idC}, {{640, 480}, {}}};
    checkEachCamera(identityOfSize);

    // a leaves, c and b swap places: c is on video0 and b on video1 now, under new Qt ids.
    m_cams->setCameras({c, plain});
    QCOMPARE(listedIds(2).size(), 2);
    m_cams->setCameras({c, b, plain});
    const QList<QByteArray> second = listedIds(3);
    QCOMPARE(second.size(), 3);
    QCOMPARE(m_cams->nodeOf(c.path), QStringLiteral("/dev/video0"));
    QList<QByteArray> now;
    for (const QByteArray &id : second)
        now << cameraIdentity(id);
    QCOMPARE(now.count(idC), 1);
    QCOMPARE(now.count(idB), 1);
    QCOMPARE(now.count(idA), 0);
    checkEachCamera(identityOfSize);
    // The gone camera's identity is still known under its old id.
    QCOMPARE(cameraIdentity(first.at(identities.indexOf(idA))), idA);
    for (const QByteArray &id : second)
        QVERIFY2(!first.contains(id) || cameraIdentity(id) == identities.at(first.indexOf(id)), id.constData());
}

ZV_TEST_MAIN(TestCameraIdentity)
#include "tst_camera_identity.moc"
