// The console's status texts: the coordinate basis, the mouse position and the link state as
// signals that fire once per change, the two main-window labels, and the debug overlay line.
#include <QtTest>

#include "fakecamcontrol.h"
#include "link/dbmanager.h"
#include "link/uart_manager.h"
#include "open_sequence_support.h"
#include "zv_test_main.h"

using namespace zvtest;
using A = OrbelVideoTestAccess;

namespace {

// An argument index past the end gives an empty string as well, since value() returns an invalid
// QVariant there. Empty therefore does not tell a missing signal from an empty text.
QString lastText(const QSignalSpy &spy, int argument = 0)
{
    return spy.isEmpty() ? QString() : spy.last().value(argument).toString();
}

}   // namespace

// The slots put sizes, borders and mouse positions straight into the console through the access
// class A, then mostly call updateWatermark() by hand, so that a refresh happens at a known
// moment. Results are read from signal spies, from the two labels of StatusMainWindow or from the
// overlay.
class TestStatusTexts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void textsOfSizeBordersAndRate_data();
    void textsOfSizeBordersAndRate();
    void eachSignalOncePerChange();
    void linkTexts_data();
    void linkTexts();
    void linkChangeWaitsForTheNextCheck();
    void textsClearWhenFramesStop();
    void labelsOnlyInsideTheMainWindow();
    void overlayLine();

private:
    // Declared before m_cams, so it is destroyed after it and the directory outlasts the fake that
    // was given its path.
    QTemporaryDir m_dir;
    std::unique_ptr<FakeCamControl> m_cams;   // no cameras: the console opens none
    int m_databases = 0;
};

void TestStatusTexts::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_cams = std::make_unique<FakeCamControl>(m_dir.path());
}

// Qt Test runs this before each test function and each data row. DBManager is shared by the whole
// process, so the old database is closed and a new file, zv1.db, zv2.db and so on, is opened;
// settings stored by one test do not reach the next.
void TestStatusTexts::init()
{
    DBManager *db = DBManager::instance();
    db->closeDatabase();
    QVERIFY(db->initDatabase(m_dir.filePath(QStringLiteral("zv%1.db").arg(++m_databases))));
}

void TestStatusTexts::textsOfSizeBordersAndRate_data()
{
    // The calc text is the resolution less the borders on both sides, while the size label shows
    // the full resolution.
    QTest::addColumn<QSize>("resolution");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("left");
    QTest::addColumn<double>("fps");
    QTest::addColumn<QString>("calc");
    QTest::addColumn<QString>("sizeLabel");
    QTest::addColumn<QString>("rateLabel");

    QTest::newRow("no borders") << QSize(1920, 1080) << 0 << 0 << 30.0 << "1920x1080"
                                << "1920x1080"
                                << "30.0fps";
    // 60 at the top and 60 at the bottom leave 1080 - 120 = 960 lines. The rate is rounded to one
    // decimal: 59.94 gives 59.9.
    QTest::newRow("top and bottom bands") << QSize(1920, 1080) << 60 << 0 << 59.94 << "1920x960"
                                          << "1920x1080"
                                          << "59.9fps";
    // 100 on the left and on the right leave 1280 - 200 = 1080 columns, and 24.96 rounds up to
    // 25.0.
    QTest::newRow("side bands") << QSize(1280, 720) << 0 << 100 << 24.96 << "1080x720"
                                << "1280x720"
                                << "25.0fps";
    // Nothing painted: no size and no rate claimed, the window's own texts stay.
    QTest::newRow("no frames") << QSize(1920, 1080) << 0 << 0 << 0.0 << "1920x1080"
                               << "..."
                               << "Mouse: N/A";
}

void TestStatusTexts::textsOfSizeBordersAndRate()
{
    QFETCH(QSize, resolution);
    QFETCH(int, top);
    QFETCH(int, left);
    QFETCH(double, fps);
    QFETCH(QString, calc);
    QFETCH(QString, sizeLabel);
    QFETCH(QString, rateLabel);

    StatusMainWindow window;
    OrbelVideo &console = *window.console;
    QSignalSpy calcs(&console, &OrbelVideo::calcChanged);
    A::videoResolution(console) = resolution;
    // The borders are listed as top, left, bottom, right, so passing top and left twice makes
    // equal bands on opposite sides.
    A::imageInfo(console) = image_blank_info{resolution.width(), resolution.height(), top, left, top, left};
    A::paintFrames(console, fps);
    console.updateWatermark();
    QCOMPARE(lastText(calcs), calc);
    QCOMPARE(window.section1->text(), sizeLabel);
    QCOMPARE(window.section2->text(), rateLabel);
}

// Repeats each refresh with unchanged values to show that the signals depend on a changed text,
// not on the call. Only the value altered in a step may raise its own count.
void TestStatusTexts::eachSignalOncePerChange()
{
    StatusMainWindow window;
    OrbelVideo &console = *window.console;
    QSignalSpy calcs(&console, &OrbelVideo::calcChanged);
    QSignalSpy mice(&console, &OrbelVideo::mouseChanged);
    QSignalSpy links(&console, &OrbelVideo::uartStatusChanged);
    A::videoResolution(console) = QSize(1920, 1080);

    console.updateWatermark();
    console.updateWatermark();
    QCOMPARE(calcs.count(), 1);
    QCOMPARE(lastText(calcs), QStringLiteral("1920x1080"));
    QCOMPARE(mice.count(), 1);
    // With no mouse position set yet, the text is -1,-1, and even that is announced once.
    QCOMPARE(lastText(mice), QStringLiteral("-1,-1"));
    QCOMPARE(links.count(), 0);   // no device key, no link text

    A::imageInfo(console).top = A::imageInfo(console).bottom = 60;
    console.updateWatermark();
    QCOMPARE(calcs.count(), 2);
    QCOMPARE(lastText(calcs), QStringLiteral("1920x960"));

    // Both emitters of the mouse text share one memory.
    A::lastMouseTargetX(console) = 960;
    A::lastMouseTargetY(console) = 540;
    // This flush announces the new position. The refresh and the second flush after it find the
    // same text already sent, so the count rises by one, from 1 to 2.
    A::flushMouseStatus(console);
    console.updateWatermark();
    A::flushMouseStatus(console);
    QCOMPARE(mice.count(), 2);
    QCOMPARE(lastText(mice), QStringLiteral("960,540"));
    QCOMPARE(calcs.count(), 2);
}

void TestStatusTexts::linkTexts_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("portName");
    QTest::addColumn<QString>("text");

    QTest::newRow("open") << true << "cu.usbmodem1101"
                          << "cu.usbmodem1101: connected";
    // The port name is cut at the " (" that begins the description, which leaves cu.usbmodem1101.
    QTest::newRow("name with description") << true << "cu.usbmodem1101 (ZV CDC)"
                                           << "cu.usbmodem1101: connected";
    // Here the mark stands at position 0, and cutting there would leave no name at all, so the
    // text is kept whole.
    QTest::newRow("name starting with the description mark") << true << " (odd)"
                                                             << " (odd): connected";
    QTest::newRow("no port name") << true << ""
                                  << "UART: connected";
    // A closed link ignores the port name, even when one is still stored.
    QTest::newRow("closed") << false << "cu.usbmodem1101"
                            << "UART: disconnected";
}

void TestStatusTexts::linkTexts()
{
    QFETCH(bool, connected);
    QFETCH(QString, portName);
    QFETCH(QString, text);

    OrbelVideo console;
    // The device id has to be set before the manager is looked up, because its key comes from
    // getCurrentDeviceDid(). Without a device key the console sends no link text.
    console.m_currentDeviceId = "status camera";
    DeviceUartManager *uart = UartManager::instance()->getDeviceUartManager(console.getCurrentDeviceDid());
    // The fields are written directly, so the rows test the wording without opening a port.
    uart->connected = connected;
    uart->portName = portName;
    QSignalSpy links(&console, &OrbelVideo::uartStatusChanged);
    console.updateWatermark();
    QCOMPARE(links.count(), 1);
    // The extra parentheses hold the braced list together as one macro argument.
    QCOMPARE(links.last(), (QVariantList{connected, text}));
}

void TestStatusTexts::linkChangeWaitsForTheNextCheck()
{
    DeviceSimulator sim;
    QVERIFY(sim.start());
    listSerialPorts({{&sim, QStringLiteral("ZV CDC")}});
    OrbelVideo console;
    console.m_currentDeviceId = "link camera";
    DeviceUartManager *uart = UartManager::instance()->getDeviceUartManager(console.getCurrentDeviceDid());
    QSignalSpy links(&console, &OrbelVideo::uartStatusChanged);
    QElapsedTimer sinceCheck;   // started before the check, so it never reads more than the console's clock
    sinceCheck.start();
    // The first check finds the port closed and starts the interval in which that answer is
    // reused.
    console.updateWatermark();
    QCOMPARE(links.last(), (QVariantList{false, QStringLiteral("UART: disconnected")}));

    QVERIFY(uart->openSerialPort(sim.portPath(), DEFAULT_BAUD_RATE));
    // The port is open by now, but the interval is still running, so the refresh keeps the old
    // answer and emits nothing.
    console.updateWatermark();
    QCOMPARE(links.count(), 1);   // recomputed at most every 2000 ms
    // The comma expression refreshes the console again at each poll, and its outer parentheses
    // make it a single macro argument. The limit of 4000 ms leaves twice the interval.
    QTRY_VERIFY_WITH_TIMEOUT((console.updateWatermark(), links.count() == 2), 4000);
    // Shows that the change was held back. The bound is 100 ms under the interval to allow for
    // timer tolerance.
    QVERIFY2(sinceCheck.elapsed() >= 1900, qPrintable(QString::number(sinceCheck.elapsed())));
    QCOMPARE(links.last(), (QVariantList{true, sim.portPath() + QStringLiteral(": connected")}));

    // Ends the interval at once, so the next refresh really checks the link again without another
    // wait of two seconds.
    A::expireUartCheck(console);
    console.updateWatermark();
    QCOMPARE(links.count(), 2);   // unchanged text, no signal
    uart->closeSerialPort();
    // The variable belongs to the process, so it is removed to keep the simulator's port out of
    // the tests that follow.
    qunsetenv(SerialPortCatalog::kExtraPortsVariable);
}

// Frames that stop painting take the size and rate with them within a window and a refresh.
void TestStatusTexts::textsClearWhenFramesStop()
{
    StatusMainWindow window;
    OrbelVideo &console = *window.console;
    A::videoResolution(console) = QSize(1920, 1080);
    A::paintFrames(console, 30.0);
    console.updateWatermark();
    QCOMPARE(window.section1->text(), QStringLiteral("1920x1080"));
    QCOMPARE(window.section2->text(), QStringLiteral("30.0fps"));
    QElapsedTimer clock;
    clock.start();
    // Nothing calls updateWatermark() during this wait, so the console's own refresh has to clear
    // the label.
    QTRY_COMPARE_WITH_TIMEOUT(window.section2->text(), QString(), 5000);
    // Checked without a further wait: the size has to be gone by the time the rate is.
    QCOMPARE(window.section1->text(), QString());
    QVERIFY2(clock.elapsed() >= 900, qPrintable(QString::number(clock.elapsed())));   // not before a window
}

void TestStatusTexts::labelsOnlyInsideTheMainWindow()
{
    StatusMainWindow window;
    OrbelVideo &console = *window.console;
    A::videoResolution(console) = QSize(1920, 1080);
    A::paintFrames(console, 30.0);
    console.updateWatermark();
    QCOMPARE(window.section1->text(), QStringLiteral("1920x1080"));

    // Outside the main window (as in full screen) the labels keep their texts.
    console.setParent(nullptr);
    A::videoResolution(console) = QSize(1280, 720);
    console.updateWatermark();
    QCOMPARE(window.section1->text(), QStringLiteral("1920x1080"));
    QCOMPARE(window.section2->text(), QStringLiteral("30.0fps"));
    // Back inside, the unchanged texts are written again once 500 ms have passed.
    window.setCentralWidget(&console);
    console.updateWatermark();
    // The label still holds the old size right after the return, because the time since the last
    // write has not yet passed.
    QCOMPARE(window.section1->text(), QStringLiteral("1920x1080"));
    // Frames are painted again at each poll, since a rate that ran out during the wait would clear
    // the label instead of giving 1280x720.
    QTRY_COMPARE_WITH_TIMEOUT((A::paintFrames(console, 30.0), console.updateWatermark(), window.section1->text()),
                              QStringLiteral("1280x720"), 2000);

    // A main window without a status bar gets none.
    QMainWindow bare;
    console.setParent(&bare);
    A::videoResolution(console) = QSize(640, 480);
    console.updateWatermark();
    // QMainWindow::statusBar() creates a bar when there is none, so a careless lookup in the
    // console would show up here as a new child.
    QVERIFY(!bare.findChild<QStatusBar *>());
    // bare is destroyed before window and would delete the console as its child, so the console
    // goes back to its first window in time.
    console.setParent(&window);
}

void TestStatusTexts::overlayLine()
{
    OrbelVideo console;
    QLabel *overlay = A::watermarkLabel(console);
    QVERIFY(overlay);
    QVERIFY(overlay->isHidden());
    // Mouse events pass through the label to what lies beneath it.
    QVERIFY(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    A::videoResolution(console) = QSize(1920, 1080);
    A::lastMouseTargetX(console) = 960;
    A::lastMouseTargetY(console) = 540;

    // Switching the line on fills it at once; no refresh is called before the text is compared.
    // The ratio is 1920 / 1080 = 1.777..., shown as 1.78.
    console.setWatermarkDebugInfoVisible(true);
    QVERIFY(!overlay->isHidden());
    QCOMPARE(overlay->text(),
             QStringLiteral("Borders: T0 L0 B0 R0 | Calc: 1920x1080[1.78] | Resolution: 1920x1080 | Mouse: 960,540"));
    A::imageInfo(console) = image_blank_info{1920, 1080, 60, 0, 60, 0};
    // With no valid video resolution the line falls back to the size in the image info, so it
    // still reads 1920x1080. The borders leave 1080 - 120 = 960, and 1920 / 960 gives 2.00.
    A::videoResolution(console) = QSize(-1, -1);
    console.updateWatermark();
    QCOMPARE(overlay->text(),
             QStringLiteral("Borders: T60 L0 B60 R0 | Calc: 1920x960[2.00] | Resolution: 1920x1080 | Mouse: 960,540"));

    // Loading an "off" cursor correction drops the borders and hides the line.
    console.loadCursorCorrectionSettingForCurrentDevice();
    QVERIFY(overlay->isHidden());
    // The top border was 60 a moment ago, so 0 shows that the stored borders were reset and not
    // just hidden with the line.
    QCOMPARE(A::imageInfo(console).top, 0);
}

ZV_TEST_MAIN(TestStatusTexts)
#include "tst_status_texts.moc"
