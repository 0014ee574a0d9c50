// A preview tile on the fake cameras: its light format, its states and health, one paint per
// 100 ms with a stamp per frame, the double click over a picture, the placeholder, the border
// flash, and unknown or unplugged cameras.
#include <QtTest>

#include <QMediaDevices>
#include <QVBoxLayout>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include "device_test_access.h"
#include "device_test_support.h"
#include "devices/orbelvideopreview.h"
#include "fakecamcontrol.h"
#include "zv_test_main.h"

using namespace zvtest;
using Access = OrbelVideoPreviewTestAccess;

namespace {

const QString kLightPath = QStringLiteral("/dev/zvtile0");
const QString kFastPath = QStringLiteral("/dev/zvtile1");
const QString kGonePath = QStringLiteral("/dev/zvtile2");
constexpr quint32 kFastColor = 0xd02020;

QList<FakeCamera> tileCameras()
{
    FakeCamera light;
    light.name = QStringLiteral("Tile Light");
    light.path = kLightPath;
    light.formats = {{QStringLiteral("YUYV"), {1280, 720}, 30},
                     {QStringLiteral("YUYV"), {640, 480}, 10},
                     {QStringLiteral("MJPEG"), {640, 480}, 30}};
    light.color = 0x2050d0;
    FakeCamera fast;
    fast.name = QStringLiteral("Tile Fast");
    fast.path = kFastPath;
    fast.formats = {{QStringLiteral("YUYV"), {640, 480}, 30}};   // no tier: the camera's own format
    fast.color = kFastColor;
    FakeCamera gone;
    gone.name = QStringLiteral("Tile Gone");
    gone.path = kGonePath;
    gone.formats = {{QStringLiteral("NV12"), {640, 360}, 10}};
    return {light, fast, gone};
}

bool near(QRgb a, quint32 b, int tolerance)
{
    return qAbs(qRed(a) - int(b >> 16 & 0xff)) <= tolerance && qAbs(qGreen(a) - int(b >> 8 & 0xff)) <= tolerance
        && qAbs(qBlue(a) - int(b & 0xff)) <= tolerance;
}

bool isGreen(const OrbelVideoPreview &tile)
{
    return Access::surface(tile)->styleSheet().contains(QLatin1String("#00c853"));
}

int eventsOf(const FakeCamControl &cams, const QString &path, const char *event)
{
    int n = 0;
    for (const FakeCamEvent &e : cams.events(path))
        n += e.event == QLatin1String(event);
    return n;
}

int opensOf(const FakeCamControl &cams, const QString &path)
{
    return eventsOf(cams, path, "open");
}

int formatsOf(const FakeCamControl &cams, const QString &path)
{
    return eventsOf(cams, path, "format");
}

}   // namespace

class TestPreviewTile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void choosesItsLightFormatBeforeStreaming();
    void startsThenStreamsAndStaysHealthyWhileFramesCome();
    void neverDeliveringStaysStarting();
    void paintsOncePer100MsAndStampsEveryFrame();
    void doubleClickOnlyOverAPicture();
    void placeholderCoversTheSurface();
    void flashStepsAndEnds();
    void unknownOrUnpluggedCameraClosesIt();
    void reopenKeepsOrRebuilds();
    void closeDropsThePictureInConversion();

private:
    void makeTile();
    void openAndWaitForPicture(const QString &name);

    QTemporaryDir m_dir;
    std::unique_ptr<FakeCamControl> m_cams;
    std::unique_ptr<QWidget> m_host;
    OrbelVideoPreview *m_tile = nullptr;
};

void TestPreviewTile::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_cams = std::make_unique<FakeCamControl>(m_dir.path());
    m_cams->setCameras(tileCameras());
    QTRY_COMPARE_WITH_TIMEOUT(QMediaDevices::videoInputs().size(), 3, 10000);
}

void TestPreviewTile::init()
{
    makeTile();
}

void TestPreviewTile::cleanup()
{
    m_host.reset();
    m_tile = nullptr;
    for (const QString &path : {kLightPath, kFastPath, kGonePath}) {
        m_cams->setStalled(path, false);
        QTRY_VERIFY(!m_cams->isHeld(path));
    }
    if (m_cams->cameras().size() != 3) {
        m_cams->setCameras(tileCameras());
        QTRY_COMPARE_WITH_TIMEOUT(QMediaDevices::videoInputs().size(), 3, 10000);
    }
    m_cams->clearEvents();
}

void TestPreviewTile::makeTile()
{
    m_host = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(m_host.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_tile = new OrbelVideoPreview(5, m_host.get());
    layout->addWidget(m_tile);
    m_host->resize(400, 300);
    m_host->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
}

void TestPreviewTile::openAndWaitForPicture(const QString &name)
{
    m_tile->openCamera(cameraNamed(name), false);
    QTRY_VERIFY_WITH_TIMEOUT(Access::showsPicture(*m_tile), 5000);
}

void TestPreviewTile::choosesItsLightFormatBeforeStreaming()
{
    QCOMPARE(m_tile->objectName(), QStringLiteral("orbelvideo_preview_5"));
    const QCameraDevice light = cameraNamed(QStringLiteral("Tile Light"));
    const QCameraFormat chosen = OrbelVideoPreview::choosePreviewCameraFormat(light);
    QCOMPARE(chosen.resolution(), QSize(640, 480));
    QCOMPARE(qRound(chosen.maxFrameRate()), 10);
    QCOMPARE(chosen.pixelFormat(), QVideoFrameFormat::Format_YUYV);

    openAndWaitForPicture(QStringLiteral("Tile Light"));
    QCOMPARE(m_tile->boundCameraId(), light.id());
    // The camera streamed in that format from its start: no other format came first.
    QStringList formats;
    for (const FakeCamEvent &e : m_cams->events(kLightPath)) {
        if (e.event == QLatin1String("format"))
            formats << e.detail;
    }
    QCOMPARE(formats, QStringList{QStringLiteral("YUY2 640x480@10/1")});
    // The picture is painted at the label's size, keeping the 4:3 shape.
    const QSize painted = Access::videoLabel(*m_tile)->pixmap().size();
    QCOMPARE(painted, QSize(640, 480).scaled(Access::videoLabel(*m_tile)->size(), Qt::KeepAspectRatio));
}

void TestPreviewTile::startsThenStreamsAndStaysHealthyWhileFramesCome()
{
    QVERIFY(!m_tile->isPreviewStreaming());
    QVERIFY(!m_tile->isPreviewStreamHealthy(8000));
    m_cams->setStalled(kFastPath, true);
    m_tile->openCamera(cameraNamed(QStringLiteral("Tile Fast")), false);
    QVERIFY(m_tile->isPreviewStreaming());
    QVERIFY(!m_tile->isPreviewStreamHealthy(8000));   // before the first frame
    QVERIFY(!Access::videoLabel(*m_tile)->isVisible());

    m_cams->setStalled(kFastPath, false);
    QTRY_VERIFY_WITH_TIMEOUT(Access::showsPicture(*m_tile), 5000);
    QVERIFY(m_tile->isPreviewStreamHealthy(8000));
    const QImage picture = Access::videoLabel(*m_tile)->pixmap().toImage();
    QVERIFY(near(picture.pixel(picture.width() / 2, picture.height() / 2), kFastColor, 12));

    // Frames stop: once none has come for 400 ms, still healthy within a longer age.
    m_cams->setStalled(kFastPath, true);
    QTRY_VERIFY_WITH_TIMEOUT(!m_tile->isPreviewStreamHealthy(400), 5000);
    QVERIFY(m_tile->isPreviewStreamHealthy(8000));

    m_tile->closeCamera();
    QVERIFY(!m_tile->isPreviewStreaming());
    QVERIFY(!m_tile->isPreviewStreamHealthy(8000));
    QVERIFY(m_tile->boundCameraId().isEmpty());
    QVERIFY(!Access::videoLabel(*m_tile)->isVisible());
    QVERIFY(Access::videoLabel(*m_tile)->pixmap().isNull());
    QTRY_VERIFY(!m_cams->isHeld(kFastPath));
}

// The stalled camera streams (its format in the record); a second tile opened after it shows the
// picture of its own camera, by which time a frame of the first would have come.
void TestPreviewTile::neverDeliveringStaysStarting()
{
    m_cams->setStalled(kLightPath, true);
    m_tile->openCamera(cameraNamed(QStringLiteral("Tile Light")), false);
    QTRY_VERIFY(formatsOf(*m_cams, kLightPath) == 1);
    auto *other = new OrbelVideoPreview(6, m_host.get());
    m_host->layout()->addWidget(other);
    other->openCamera(cameraNamed(QStringLiteral("Tile Fast")), false);
    QTRY_VERIFY_WITH_TIMEOUT(Access::showsPicture(*other), 5000);
    QVERIFY(m_tile->isPreviewStreaming());
    QVERIFY(!m_tile->isPreviewStreamHealthy(8000));
    QCOMPARE(Access::stampedFrames(*m_tile), quint64(0));
    QVERIFY(!Access::videoLabel(*m_tile)->isVisible());
}

// At 30 fps: every frame the sink delivers stamped, at most one picture per 100 ms. A loaded
// machine delivers fewer frames; the floor of the paints follows them.
void TestPreviewTile::paintsOncePer100MsAndStampsEveryFrame()
{
    openAndWaitForPicture(QStringLiteral("Tile Fast"));
    int delivered = 0;
    const QObject watch;
    connect(Access::sink(*m_tile), &QVideoSink::videoFrameChanged, &watch,
            [&delivered](const QVideoFrame &f) { delivered += f.isValid(); });
    const quint64 stamped = Access::stampedFrames(*m_tile);
    const quint64 painted = Access::paintedFrames(*m_tile);
    QElapsedTimer clock;
    clock.start();
    QTRY_VERIFY_WITH_TIMEOUT(delivered >= 60, 30000);   // two seconds at full rate
    const double seconds = clock.elapsed() / 1000.0;
    const qint64 stamps = qint64(Access::stampedFrames(*m_tile) - stamped);
    const double stampRate = stamps / seconds;
    const double paintRate = (Access::paintedFrames(*m_tile) - painted) / seconds;
    const QString figures =
        QStringLiteral("%1 frames delivered, %2 stamped, %3 paints/s").arg(delivered).arg(stamps).arg(paintRate);
    QVERIFY2(delivered > 0 && qAbs(stamps - delivered) <= 2, qPrintable(figures));   // frames in flight
    QVERIFY2(stampRate <= 33, qPrintable(figures));
    QVERIFY2(paintRate >= qMin(6.0, stampRate / 3) && paintRate <= 10.5, qPrintable(figures));
}

void TestPreviewTile::doubleClickOnlyOverAPicture()
{
    QSignalSpy zoom(m_tile, &OrbelVideoPreview::zoomRequested);
    m_cams->setStalled(kFastPath, true);
    m_tile->openCamera(cameraNamed(QStringLiteral("Tile Fast")), false);
    QTest::mouseDClick(m_tile, Qt::LeftButton, {}, m_tile->rect().center());
    QTest::mouseDClick(Access::surface(*m_tile), Qt::LeftButton, {}, Access::surface(*m_tile)->rect().center());
    QCOMPARE(zoom.count(), 0);   // no picture yet

    m_cams->setStalled(kFastPath, false);
    QTRY_VERIFY_WITH_TIMEOUT(Access::showsPicture(*m_tile), 5000);
    QLabel *label = Access::videoLabel(*m_tile);
    QTest::mouseClick(label, Qt::LeftButton, {}, label->rect().center());
    QCOMPARE(zoom.count(), 0);
    QTest::mouseDClick(label, Qt::LeftButton, {}, label->rect().center());
    QCOMPARE(zoom.count(), 1);
    QCOMPARE(zoom.first().first().toInt(), 5);

    m_tile->setMainOccupiedPlaceholder(true);
    QTest::mouseDClick(Access::placeholder(*m_tile), Qt::LeftButton, {}, Access::placeholder(*m_tile)->rect().center());
    QCOMPARE(zoom.count(), 1);
}

void TestPreviewTile::placeholderCoversTheSurface()
{
    openAndWaitForPicture(QStringLiteral("Tile Fast"));
    m_tile->setMainOccupiedPlaceholder(true);
    QLabel *placeholder = Access::placeholder(*m_tile);
    QVERIFY(placeholder->isVisible());
    QCOMPARE(placeholder->text(), QStringLiteral("主画面占用该设备"));
    QCOMPARE(placeholder->geometry(), Access::surface(*m_tile)->rect());
    QVERIFY(!Access::videoLabel(*m_tile)->isVisible());
    // Frames still arriving put no picture under it: ten frames, over three paint intervals at
    // 30 fps, and the conversion of the last one started back.
    const quint64 painted = Access::paintedFrames(*m_tile);
    const quint64 stamped = Access::stampedFrames(*m_tile);
    QTRY_VERIFY_WITH_TIMEOUT(Access::stampedFrames(*m_tile) >= stamped + 10, 10000);
    QTRY_VERIFY(!Access::busy(*m_tile));
    QCOMPARE(Access::paintedFrames(*m_tile), painted);
    QVERIFY(!Access::videoLabel(*m_tile)->isVisible());

    m_host->resize(600, 500);
    QTRY_COMPARE(placeholder->geometry(), Access::surface(*m_tile)->rect());
    QCOMPARE(placeholder->width(), 600);
    m_tile->setMainOccupiedPlaceholder(false);
    QVERIFY(!placeholder->isVisible());
}

// Green, normal, green, normal, green, normal at 90 ms steps; a second flash restarts the run,
// which ends 540 ms after it.
void TestPreviewTile::flashStepsAndEnds()
{
    QVERIFY(!isGreen(*m_tile));
    QElapsedTimer clock;
    clock.start();
    m_tile->flashGreenBorderHint();
    QList<qint64> changes;
    bool green = isGreen(*m_tile);
    QVERIFY(green);
    // Each step is seen right after the tile took it (connected after the tile's own step), so a
    // late wake-up of a loaded machine misses none.
    qint64 end = 0;   // the last step, which ends the flash
    const QObject watch;
    connect(Access::flashTimer(*m_tile), &QTimer::timeout, &watch, [&] {
        end = clock.elapsed();
        if (isGreen(*m_tile) != green) {
            green = !green;
            changes << end;
        }
    });
    QTRY_VERIFY_WITH_TIMEOUT(!Access::flashTimer(*m_tile)->isActive(), 3000);
    QCOMPARE(changes.size(), 5);   // normal, green, normal, green, normal
    QVERIFY(!green);
    for (int i = 0; i < changes.size(); ++i)
        QVERIFY2(changes.at(i) >= 90 * (i + 1) - 5, qPrintable(QString::number(changes.at(i))));
    QVERIFY2(end >= 535, qPrintable(QString::number(end)));
    QCOMPARE(Access::surface(*m_tile)->styleSheet(),
             QStringLiteral("QFrame#preview_surface_5 { background-color: black; border: 3px solid transparent; }"));

    clock.restart();
    m_tile->flashGreenBorderHint();
    QTRY_VERIFY(!isGreen(*m_tile));   // its first step
    const qint64 second = clock.elapsed();
    m_tile->flashGreenBorderHint();
    QVERIFY(isGreen(*m_tile));
    QTRY_VERIFY_WITH_TIMEOUT(!Access::flashTimer(*m_tile)->isActive(), 3000);
    QVERIFY2(clock.elapsed() - second >= 535, qPrintable(QString::number(clock.elapsed() - second)));
    QVERIFY(!isGreen(*m_tile));
}

void TestPreviewTile::unknownOrUnpluggedCameraClosesIt()
{
    QTest::ignoreMessage(QtWarningMsg, "[OrbelVideoPreview] UVC not found: \"no-such-camera\"");
    m_tile->openCamera(QByteArray("no-such-camera"), false);
    QVERIFY(!m_tile->isPreviewStreaming());
    QVERIFY(m_tile->boundCameraId().isEmpty());

    const QByteArray id = cameraNamed(QStringLiteral("Tile Gone")).id();
    m_tile->openCamera(id, false);
    QTRY_VERIFY_WITH_TIMEOUT(Access::showsPicture(*m_tile), 5000);
    QCOMPARE(m_tile->boundCameraId(), id);
    QVERIFY(m_cams->removeCamera(kGonePath));
    QTRY_COMPARE_WITH_TIMEOUT(QMediaDevices::videoInputs().size(), 2, 10000);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("UVC not found"));
    m_tile->openCamera(id, false);
    QVERIFY(!m_tile->isPreviewStreaming());
    QVERIFY(m_tile->boundCameraId().isEmpty());
    QVERIFY(!Access::videoLabel(*m_tile)->isVisible());
    QTRY_VERIFY(!m_cams->isHeld(kGonePath));

    m_tile->openCamera(QByteArray(), false);   // an empty id closes too
    QVERIFY(!m_tile->isPreviewStreaming());
}

void TestPreviewTile::reopenKeepsOrRebuilds()
{
    const QCameraDevice fast = cameraNamed(QStringLiteral("Tile Fast"));
    openAndWaitForPicture(QStringLiteral("Tile Fast"));
    QCamera *camera = Access::camera(*m_tile);
    QCOMPARE(opensOf(*m_cams, kFastPath), 1);
    m_tile->openCamera(fast, false);
    QCOMPARE(Access::camera(*m_tile), camera);
    // A camera opened after it shows in the record after any open of this one.
    OrbelVideoPreview other(6, nullptr);
    QTimer::singleShot(0, &other, [&other] { other.openCamera(cameraNamed(QStringLiteral("Tile Light")), false); });
    QTRY_COMPARE(opensOf(*m_cams, kLightPath), 1);
    QCOMPARE(opensOf(*m_cams, kFastPath), 1);
    QVERIFY(Access::showsPicture(*m_tile));

    m_tile->openCamera(fast, true);
    QTRY_COMPARE(opensOf(*m_cams, kFastPath), 2);
    QTRY_VERIFY_WITH_TIMEOUT(Access::showsPicture(*m_tile), 5000);
    QCOMPARE(m_cams->mostHolders(kFastPath), 1);   // the old stream was gone before the new one
}

// A frame whose conversion is still running when the tile closes puts no picture on it.
void TestPreviewTile::closeDropsThePictureInConversion()
{
    m_cams->setStalled(kLightPath, true);
    m_tile->openCamera(cameraNamed(QStringLiteral("Tile Light")), false);
    QTRY_VERIFY(m_cams->isHeld(kLightPath));
    QVERIFY(m_tile->isPreviewStreaming());
    QVideoFrame frame(QVideoFrameFormat(QSize(640, 480), QVideoFrameFormat::Format_YUYV));
    QVERIFY(frame.isValid());
    Access::sink(*m_tile)->setVideoFrame(frame);
    QVERIFY(Access::busy(*m_tile));   // in conversion on the pool
    m_tile->closeCamera();
    QTRY_VERIFY(!Access::busy(*m_tile));   // its result has come back
    QVERIFY(Access::videoLabel(*m_tile)->isHidden());
    QVERIFY(Access::videoLabel(*m_tile)->pixmap().isNull());
    QCOMPARE(Access::paintedFrames(*m_tile), quint64(0));
}

ZV_TEST_MAIN(TestPreviewTile)
#include "tst_preview_tile.moc"
