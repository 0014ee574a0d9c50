// When the console's camera starts streaming on the GStreamer backend, where a camera streams as
// soon as it is in the capture session: only once it is started, and then straight in its
// negotiated format (a format change while it streams can hold up a later close for ever).
#include <QtTest>

#include "fakecamcontrol.h"
#include "link/dbmanager.h"
#include "open_sequence_support.h"
#include "platform/gui/platformconsent.h"
#include "zv_test_main.h"

using namespace zvtest;
using Consent = PlatformConsent;
using Status = PlatformConsent::Status;

Q_DECLARE_METATYPE(PlatformConsent::Status)

namespace {

const QString kName = QStringLiteral("ZV USB3 Video");
const QString kPath = QStringLiteral("/dev/zvfake0");

QStringList eventTexts(const FakeCamControl &cams)
{
    QStringList texts;
    for (const FakeCamEvent &e : cams.events(kPath))
        texts << (e.detail.isEmpty() ? e.event : e.event + QLatin1Char(' ') + e.detail);
    return texts;
}

}   // namespace

class TestCameraSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void grantedOpenStreamsOnlyTheNegotiatedFormat();
    void cameraWaitsForThePermission_data();
    void cameraWaitsForThePermission();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<FakeCamControl> m_cams;
};

void TestCameraSession::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_cams = std::make_unique<FakeCamControl>(m_dir.path());
    FakeCamera camera;
    camera.name = kName;
    camera.path = kPath;
    // The backend would start in the largest format; the negotiation picks the 1080p one.
    camera.formats = {{QStringLiteral("NV12"), {2560, 1440}, 30}, {QStringLiteral("NV12"), {1920, 1080}, 30}};
    m_cams->setCameras({camera});
    QTRY_VERIFY_WITH_TIMEOUT(!cameraIdNamed(kName).isEmpty(), 10000);
    // No automatic first open: each test opens the camera itself.
    QVERIFY(DBManager::instance()->initDatabase(m_dir.filePath(QStringLiteral("zv.db"))));
    QVERIFY(DBManager::instance()->setAppSetting(QStringLiteral("multi_same_display"), QStringLiteral("1")));
}

void TestCameraSession::cleanup()
{
    Consent::resetForTesting();
    QTRY_VERIFY(!m_cams->isHeld(kPath));
    m_cams->clearEvents();
}

void TestCameraSession::grantedOpenStreamsOnlyTheNegotiatedFormat()
{
    OrbelVideo console;
    QVERIFY(nextLoopTurn());
    console.openCamera(cameraIdNamed(kName));
    QTRY_VERIFY(eventTexts(*m_cams).size() >= 2);
    QCOMPARE(eventTexts(*m_cams), (QStringList{QStringLiteral("open"), QStringLiteral("format NV12 1920x1080@30/1")}));

    console.closeCamera(true);
    QTRY_VERIFY(!m_cams->isHeld(kPath));
}

void TestCameraSession::cameraWaitsForThePermission_data()
{
    QTest::addColumn<Status>("status");
    QTest::addColumn<Status>("answer");   // for an undetermined status
    QTest::newRow("denied") << Status::Denied << Status::Denied;
    QTest::newRow("undetermined, then denied") << Status::Undetermined << Status::Denied;
    QTest::newRow("undetermined, then granted") << Status::Undetermined << Status::Granted;
}

void TestCameraSession::cameraWaitsForThePermission()
{
    QFETCH(Status, status);
    QFETCH(Status, answer);
    OrbelVideo console;
    QVERIFY(nextLoopTurn());
    Consent::setStatusForTesting(Consent::Resource::Camera, status);
    console.openCamera(cameraIdNamed(kName));
    QVERIFY(nextLoopTurn());
    QVERIFY(OrbelVideoTestAccess::camera(console));
    QVERIFY(!m_cams->isHeld(kPath));
    QCOMPARE(m_cams->events(kPath).size(), 0);
    if (status != Status::Undetermined)
        return;

    Consent::answerForTesting(Consent::Resource::Camera, answer);
    QVERIFY(nextLoopTurn());
    QVERIFY(nextLoopTurn());
    QCOMPARE(m_cams->isHeld(kPath), answer == Status::Granted);
    QCOMPARE(OrbelVideoTestAccess::camera(console)->isActive(), answer == Status::Granted);
}

ZV_TEST_MAIN(TestCameraSession)
#include "tst_camera_session.moc"
