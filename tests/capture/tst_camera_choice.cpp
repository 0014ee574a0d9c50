/*
 * Table-driven Qt tests for ranking cameras by name and id, and for the decisions built on that
 * ranking: which camera to open first, and whether and where to switch later. The ranking has its
 * own table, and the pick and switch tables then use cameras of known rank and compare the
 * resulting id, where an empty id means no camera or no switch. The camera list log is checked
 * through a temporary message handler that writes to a file-wide pointer. Two small tables cover
 * the pixel format names and the USB 3 name check.
 */
#include <QtTest>

#include "capture/camera_choice.h"

namespace {

// Pairs the two lists by index. There must be an id for each description, since at() does not
// allow an index past the end; surplus ids are ignored. The order is kept, and ties are decided by
// it.
QList<CameraInfo> cameras(const QStringList &descriptions, const QStringList &ids)
{
    QList<CameraInfo> list;
    for (int i = 0; i < descriptions.size(); ++i)
        list.append({ids.at(i).toUtf8(), descriptions.at(i)});
    return list;
}

// Set only while listLogShowsTiers() records; the handler drops messages when it is null.
QStringList *capturedLog = nullptr;

void captureMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (capturedLog)
        capturedLog->append(message);
}

// Differs from the own device's id in tier_data() by the product, 2131 instead of 2132. That
// leaves the camera in tier 2 but marks it as the alternate.
const char *const kAltPidId = "\\\\?\\usb#vid_6c3d&pid_2131&mi_00#6&1a2b";

}   // namespace

// A slot without a _data partner, such as listLogShowsTiers(), runs once; the others run once per
// row of their table.
class TestCameraChoice : public QObject
{
    Q_OBJECT

private slots:
    void tier_data();
    void tier();
    void pickPreferred_data();
    void pickPreferred();
    void switchWindow_data();
    void switchWindow();
    void switchTarget_data();
    void switchTarget();
    void listLogShowsTiers();
    void pixelFormatNames_data();
    void pixelFormatNames();
    void usb3Names_data();
    void usb3Names();
};

// Tier 1 is an own device, 2 another USB-like camera, 3 the rest; a lower number is preferred.
void TestCameraChoice::tier_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("tier");
    QTest::addColumn<bool>("altPid");

    QTest::newRow("own capture by name") << "ZV USB3 Video"
                                         << "2" << 1 << false;
    // The name says nothing, so the vendor and product in the id decide, and their upper case must
    // not matter.
    QTest::newRow("own by upper-case VID/PID, any name") << "Capture"
                                                         << "\\\\?\\USB#VID_6C3D&PID_2132&MI_00#7&abc" << 1 << false;
    QTest::newRow("zv video without usb") << "ZV Video"
                                          << "3" << 3 << false;
    QTest::newRow("usb video") << "USB Video"
                               << "1" << 2 << false;
    QTest::newRow("usb camera") << "USB Camera"
                                << "7" << 2 << false;
    // "uvc" is enough for tier 2, even in a webcam's name and without "usb".
    QTest::newRow("uvc webcam") << "HD UVC WebCam"
                                << "4" << 2 << false;
    // "webcam" in the name cancels what "usb" and "video" would give: compare "USB Video" in tier
    // 2.
    QTest::newRow("usb webcam video") << "USB Webcam Video"
                                      << "5" << 3 << false;
    // With "usb3" in place of "usb" the word "webcam" no longer pushes the camera down to tier 3.
    QTest::newRow("usb3 webcam video") << "USB3 Webcam Video"
                                       << "6" << 2 << false;
    // The id may supply the "usb" that the name lacks.
    QTest::newRow("usb only in id") << "Video Capture"
                                    << "/dev/usb-port1" << 2 << false;
    // Another vendor's USB interface id lifts even a webcam name to tier 2.
    QTest::newRow("usb interface id with video") << "HD Webcam Video"
                                                 << "\\\\?\\usb#vid_0fd9&pid_0066&mi_00#7&xyz" << 2 << false;
    QTest::newRow("alternate product id") << "USB Video" << kAltPidId << 2 << true;
    QTest::newRow("integrated") << "Integrated Camera"
                                << "0" << 3 << false;
    QTest::newRow("built-in webcam") << "FaceTime HD Camera"
                                     << "0x8020000005ac8514" << 3 << false;
    QTest::newRow("empty") << ""
                           << "" << 3 << false;
}

void TestCameraChoice::tier()
{
    QFETCH(QString, description);
    QFETCH(QString, id);
    QFETCH(int, tier);
    QFETCH(bool, altPid);
    const CameraInfo camera{id.toUtf8(), description};
    QCOMPARE(cameraPreferenceTier(camera), tier);
    // The predicates have to agree with the tier, or callers that use one or the other would treat
    // the same camera differently.
    QCOMPARE(isZvUsbVideoDevice(camera), tier == 1);
    // For tier 1 the result of isUsbVideoLikeDevice() is left open, so no row promises anything
    // about it.
    if (tier != 1)
        QCOMPARE(isUsbVideoLikeDevice(camera), tier == 2);
    QCOMPARE(isZvAltPidDevice(camera), altPid);
}

void TestCameraChoice::pickPreferred_data()
{
    QTest::addColumn<QStringList>("descriptions");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QByteArray>("expected");

    // With no cameras the result is an empty id, not a failure.
    QTest::newRow("empty list") << QStringList() << QStringList() << QByteArray();
    QTest::newRow("only built-in") << QStringList{"Integrated Camera"} << QStringList{"0"} << QByteArray("0");
    QTest::newRow("usb before built-in") << QStringList{"Integrated Camera", "USB Video"} << QStringList{"0", "1"}
                                         << QByteArray("1");
    // The tier counts before the position: the last entry wins with tier 1 against 3 and 2.
    QTest::newRow("own device later beats usb earlier")
        << QStringList{"Integrated Camera", "USB Video", "ZV USB3 Video"} << QStringList{"0", "1", "2"}
        << QByteArray("2");
    QTest::newRow("first of two own devices")
        << QStringList{"ZV USB3 Video", "ZV USB3 Video"} << QStringList{"4", "5"} << QByteArray("4");
    QTest::newRow("tie of usb devices keeps the first")
        << QStringList{"USB Video", "USB Video"} << QStringList{"1", "2"} << QByteArray("1");
    // Both cameras are in tier 2, where the alternate product id beats list order.
    QTest::newRow("alternate product id wins among usb")
        << QStringList{"USB Video", "USB Video"} << QStringList{"1", kAltPidId} << QByteArray(kAltPidId);
    // Between two alternates list order counts again. The added "x" only makes the second id
    // different, so that the comparison can tell which one was taken.
    QTest::newRow("first alternate stays") << QStringList{"USB Video", "USB Video"}
                                           << QStringList{kAltPidId, QString(kAltPidId) + "x"} << QByteArray(kAltPidId);
    // Without any USB camera the first entry is taken, so a list that is not empty still yields a
    // camera.
    QTest::newRow("no usb: first camera")
        << QStringList{"Integrated Camera", "FaceTime HD Camera"} << QStringList{"0", "1"} << QByteArray("0");
}

void TestCameraChoice::pickPreferred()
{
    QFETCH(QStringList, descriptions);
    QFETCH(QStringList, ids);
    QFETCH(QByteArray, expected);
    QCOMPARE(pickPreferredInitialCameraId(cameras(descriptions, ids)), expected);
}

void TestCameraChoice::switchWindow_data()
{
    QTest::addColumn<qint64>("elapsed");
    QTest::addColumn<QByteArray>("currentId");
    QTest::addColumn<bool>("allowed");

    QTest::newRow("4999 ms") << qint64(4999) << QByteArray("0") << true;
    // The limit is inclusive: 5000 ms still allows a switch, 5001 ms does not.
    QTest::newRow("5000 ms") << qint64(5000) << QByteArray("0") << true;
    QTest::newRow("5001 ms") << qint64(5001) << QByteArray("0") << false;
    // Refused despite the short time, because an empty current id means there is no open camera to
    // switch away from.
    QTest::newRow("nothing opened yet") << qint64(100) << QByteArray() << false;
}

void TestCameraChoice::switchWindow()
{
    QFETCH(qint64, elapsed);
    QFETCH(QByteArray, currentId);
    QFETCH(bool, allowed);
    QCOMPARE(isPreferredCameraSwitchAllowed(elapsed, currentId), allowed);
}

void TestCameraChoice::switchTarget_data()
{
    QTest::addColumn<QStringList>("descriptions");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QByteArray>("currentId");
    // Empty means stay on the current camera.
    QTest::addColumn<QByteArray>("expected");

    const QStringList three{"Integrated Camera", "USB Video", "ZV USB3 Video"};
    const QStringList threeIds{"0", "1", "2"};
    QTest::newRow("built-in to own device") << three << threeIds << QByteArray("0") << QByteArray("2");
    QTest::newRow("usb to own device") << three << threeIds << QByteArray("1") << QByteArray("2");
    QTest::newRow("already on own device") << three << threeIds << QByteArray("2") << QByteArray();
    // Only an own device is worth a switch. For this same list pickPreferredInitialCameraId()
    // returns "1", so the first pick and the later switch follow different rules.
    QTest::newRow("usb never displaces built-in")
        << QStringList{"Integrated Camera", "USB Video"} << QStringList{"0", "1"} << QByteArray("0") << QByteArray();
    // An own device is listed, but a current id that is not in the list leads to no switch.
    QTest::newRow("current camera gone") << three << threeIds << QByteArray("9") << QByteArray();
    // The current camera is the second own device. The initial pick would favour "4", but equal
    // rank is no reason to interrupt a running camera.
    QTest::newRow("other own device never displaces own device")
        << QStringList{"ZV USB3 Video", "ZV USB3 Video"} << QStringList{"4", "5"} << QByteArray("5") << QByteArray();
    QTest::newRow("empty list") << QStringList() << QStringList() << QByteArray("0") << QByteArray();
}

void TestCameraChoice::switchTarget()
{
    QFETCH(QStringList, descriptions);
    QFETCH(QStringList, ids);
    QFETCH(QByteArray, currentId);
    QFETCH(QByteArray, expected);
    QCOMPARE(preferredCameraSwitchTarget(cameras(descriptions, ids), currentId), expected);
}

void TestCameraChoice::listLogShowsTiers()
{
    QStringList log;
    capturedLog = &log;
    // The pointer is set before the handler goes in, and both are undone before the first check,
    // as a failing check returns early and would leave a pointer to a dead list behind.
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
    logCameraList(cameras({"Integrated Camera", "USB Video", "ZV USB3 Video"}, {"0", "1", "2"}));
    logCameraList({});
    qInstallMessageHandler(previous);
    capturedLog = nullptr;

    // One heading, three cameras, two tier lines and one line for the empty list make 7. Checking
    // the size first also keeps the at() calls below in range.
    QCOMPARE(log.size(), 7);
    QVERIFY(log.at(0).startsWith("[OrbelVideo::enumerateCameras] 枚举到 3 个摄像头"));
    // The integrated camera is in tier 3 and gets no tier line, so the next camera follows
    // directly at index 2. Only part of the line is compared, which leaves the way the id is
    // printed open.
    QVERIFY(log.at(1).contains("Description= Integrated Camera , ID="));
    QVERIFY(log.at(2).contains("Description= USB Video , ID="));
    QCOMPARE(log.at(3), QString("    -> usb video 特征（优选次序 2）"));
    QVERIFY(log.at(4).contains("Description= ZV USB3 Video , ID="));
    QCOMPARE(log.at(5), QString("    -> ZV USB video 特征（优选次序 1：名称或 VID_6c3d+PID_2132）"));
    QCOMPARE(log.at(6), QString("[OrbelVideo::enumerateCameras] No camera devices found."));
}

void TestCameraChoice::pixelFormatNames_data()
{
    // The value is a plain int, so that rows can also hold numbers for which no name is expected.
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("name");

    QTest::newRow("invalid") << int(QVideoFrameFormat::Format_Invalid) << "Invalid";
    QTest::newRow("nv12") << int(QVideoFrameFormat::Format_NV12) << "NV12";
    QTest::newRow("yuv420p") << int(QVideoFrameFormat::Format_YUV420P) << "YUV420P";
    QTest::newRow("bgra premultiplied") << int(QVideoFrameFormat::Format_BGRA8888_Premultiplied)
                                        << "BGRA8888_Premultiplied";
    QTest::newRow("y16") << int(QVideoFrameFormat::Format_Y16) << "Y16";
    QTest::newRow("jpeg") << int(QVideoFrameFormat::Format_Jpeg) << "Jpeg";
    // A format without a name shows its number, so different unnamed formats still read
    // differently. formatFromToken() in format_tokens.h finds formats by these names and relies on
    // that.
    QTest::newRow("xrgb has no name") << 3 << "Unknown(3)";
    QTest::newRow("p010 has no name") << 26 << "Unknown(26)";
    QTest::newRow("beyond jpeg") << 30 << "Unknown(30)";
}

void TestCameraChoice::pixelFormatNames()
{
    QFETCH(int, value);
    QFETCH(QString, name);
    QCOMPARE(getPixelFormatString(static_cast<QVideoFrameFormat::PixelFormat>(value)), name);
}

void TestCameraChoice::usb3Names_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("usb3");
    QTest::newRow("joined") << "zv usb3 video" << true;
    // A space between "usb" and "3" is accepted, as is a version such as "3.0".
    QTest::newRow("spaced") << "hdmi usb 3.0 capture" << true;
    QTest::newRow("usb 2") << "usb2.0 hdmi" << false;
    // The check is case-sensitive, so a caller has to lower-case the name first; "USB3" as it
    // stands is not recognized.
    QTest::newRow("upper case is the caller's to fold") << "USB3" << false;
    QTest::newRow("empty") << "" << false;
}

void TestCameraChoice::usb3Names()
{
    QFETCH(QString, text);
    QFETCH(bool, usb3);
    QCOMPARE(hasUsb3(text), usb3);
}

// A QCoreApplication is enough, as no camera is opened and the lists are made up. The moc include
// has to follow the class, which is declared in this source file.
QTEST_GUILESS_MAIN(TestCameraChoice)
#include "tst_camera_choice.moc"
