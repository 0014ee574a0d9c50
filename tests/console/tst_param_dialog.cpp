// The parameter-and-control dialog against the device simulator, its modal run driven from a
// timer: the state it opens with, its commands, the check image, and the MPR test's frames and
// stops.
#include <QtTest>

#include <QCheckBox>
#include <QPushButton>

#include "box_recorder.h"
#include "console/mpr_pacer.h"
#include "console/paramcontroldialog.h"
#include "frame_test_support.h"
#include "input_test_support.h"
#include "link/dbmanager.h"
#include "link/serial_frame_writer.h"
#include "link/zvprotocol.h"
#include "env/test_env.h"
#include "zv_test_main.h"

using namespace zvtest;
using A = OrbelVideoTestAccess;

namespace {

const QList<int> kPress{1, 320, 533, 0};
const QList<int> kRelease{0, 320, 533, 0};
const QList<int> kPress2{1, 3097, 2667, 0};
const QList<int> kRelease2{0, 3097, 2667, 0};
const QList<int> kSentinel{0, 11, 22, 0};

int packetCount(const DeviceSimulator &sim, quint16 type)
{
    int n = 0;
    for (const SimPacket &p : sim.receivedPackets())
        n += p.type == type;
    return n;
}

QPushButton *buttonNamed(QWidget &w, const QString &text)
{
    for (QPushButton *b : w.findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

QCheckBox *checkNamed(QWidget &w, const QString &text)
{
    for (QCheckBox *b : w.findChildren<QCheckBox *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// The MPR frames sent while the device reads nothing (the simulator reads only while this
// thread's loop turns) until the link's queue refuses one: the count it took, ending with a
// release. kMostFrames when it never refused.
constexpr int kMostFrames = 100000;   // 1.3 MB of frames, five times what the queue takes
int framesTakenWhileTheDeviceReadsNothing(OrbelVideo &console)
{
    int taken = 0;
    while (taken < kMostFrames && console.sendRawUartData(MprFrames::frame(taken)))
        ++taken;
    return taken;
}

// Runs the dialog modally; actions run inside its event loop, then the dialog is closed.
template<typename F> void runDialog(ParamControlDialog &dialog, F actions)
{
    QTimer::singleShot(0, &dialog, [&] {
        actions();
        if (dialog.isVisible())
            dialog.reject();
    });
    dialog.exec();
}

// The pacer started and ticked by hand on the test's thread (its own thread never starts).
bool tickedByHand(MprPacer &pacer, int ticks)
{
    pacer.restart();
    for (int i = 0; i < ticks; ++i) {
        if (!pacer.tick())
            return false;
    }
    return true;
}

}   // namespace

class TstParamDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void opensWithOneQueryAndTheCachedState_data();
    void opensWithOneQueryAndTheCachedState();
    void commandsArrive();
    void failedJiggleRestoresTheBox();
    void refusedCommandSaysSo_data();
    void refusedCommandSaysSo();
    void testButtonSavesTheCheckImageOrSaysWhy();
    void mprFramesInTurn();
    void mprFramesGoOutWhileTheGuiThreadIsBusy();
    void stopAfterAPressReleasesIt_data();
    void stopAfterAPressReleasesIt();
    void aLateTickCatchesUp_data();
    void aLateTickCatchesUp();
    void mprStops_data();
    void mprStops();
    void mprNeedsTheLink();
    void pressLeftByAClosedLinkGoesUpAtItsNextOpen_data();
    void pressLeftByAClosedLinkGoesUpAtItsNextOpen();

private:
    // Sends a frame after the action and waits for it: everything the action sent came before.
    QList<QList<int>> framesUpToSentinel();

    QTemporaryDir dir;
    std::unique_ptr<BoxRecorder> boxes;
    std::unique_ptr<InputHost> host;
    std::unique_ptr<LinkedDevice> device;
    OrbelVideo *console = nullptr;
};

void TstParamDialog::initTestCase()
{
    // The console puts check.jpg beside the program.
    QVERIFY2(runsFromTemporaryCopy(), "run through ctest, which runs a copy of the program in a temporary folder");
    QVERIFY(DBManager::instance()->initDatabase(dir.filePath(QStringLiteral("zv.db"))));
}

void TstParamDialog::init()
{
    boxes = std::make_unique<BoxRecorder>();
    host = std::make_unique<InputHost>();
    console = host->console;
    device = std::make_unique<LinkedDevice>();
    QVERIFY(device->start(*console));
}

void TstParamDialog::cleanup()
{
    device.reset();
    host.reset();
    boxes.reset();
    QFile::remove(QCoreApplication::applicationDirPath() + QStringLiteral("/check.jpg"));
}

QList<QList<int>> TstParamDialog::framesUpToSentinel()
{
    if (!device->uart->serialPort || !device->uart->serialPort->isOpen())
        return framesOf(device->sim);
    const int before = int(device->sim.mouseFrames().size());
    if (!console->sendRawUartData(DevSimCodec::buildMouseFrame(0, 11, 22, 0)))
        return {};
    if (!QTest::qWaitFor([&] { return framesOf(device->sim).mid(before).contains(kSentinel); }, 3000))
        return {};
    QList<QList<int>> frames = framesOf(device->sim);
    frames.removeLast();
    return frames;
}

void TstParamDialog::opensWithOneQueryAndTheCachedState_data()
{
    QTest::addColumn<int>("autoMove");   // in the device's report; -1: no report cached
    QTest::addColumn<bool>("correction");
    QTest::addColumn<bool>("jiggleChecked");
    QTest::newRow("jiggle on") << 1 << false << true;
    QTest::newRow("jiggle off, correction on") << 0 << true << false;
    QTest::newRow("nothing cached") << -1 << false << false;
}

void TstParamDialog::opensWithOneQueryAndTheCachedState()
{
    QFETCH(int, autoMove);
    QFETCH(bool, correction);
    QFETCH(bool, jiggleChecked);
    ZvProtocol::clearGlobalDeviceInfoCache();
    if (autoMove >= 0) {
        DeviceInfoFields fields;
        fields.mouseAutoMove = quint8(autoMove);
        device->sim.setDeviceInfo(fields);
        device->uart->sendDeviceInfoRequest();
        QVERIFY(QTest::qWaitFor([&] { return ZvProtocol::globalCachedMouseAutoMove() == autoMove; }, 3000));
    }
    A::cursorCorrectionEnabled(*console) = correction;
    device->sim.clearRecords();
    ParamControlDialog dialog(console, console);
    QVERIFY(framesUpToSentinel().isEmpty());
    QCOMPARE(packetCount(device->sim, DevSimCodec::TypeInfoQuery), 1);
    QCOMPARE(device->sim.receivedPackets().size(), 1);
    QCOMPARE(checkNamed(dialog, QStringLiteral("鼠标微动"))->isChecked(), jiggleChecked);
    QCOMPARE(checkNamed(dialog, QStringLiteral("光标矫正"))->isChecked(), correction);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("参数及控制"));
    QCOMPARE(dialog.size(), QSize(520, 420));
}

void TstParamDialog::commandsArrive()
{
    ParamControlDialog dialog(console, console);
    QSignalSpy status(console, &OrbelVideo::statusBarMessageRequested);
    device->sim.clearRecords();
    runDialog(dialog, [&] {
        checkNamed(dialog, QStringLiteral("鼠标微动"))->click();
        buttonNamed(dialog, QStringLiteral("设备重启"))->click();
        checkNamed(dialog, QStringLiteral("光标矫正"))->click();
        QVERIFY(QTest::qWaitFor([&] { return packetCount(device->sim, DevSimCodec::TypeRestart) == 1; }, 3000));
    });
    QCOMPARE(packetCount(device->sim, DevSimCodec::TypeMouseAutoMove), 1);
    for (const SimPacket &p : device->sim.receivedPackets())
        if (p.type == DevSimCodec::TypeMouseAutoMove)
            QCOMPARE(p.payload, QByteArray(1, '\x01'));
    QVERIFY(A::cursorCorrectionEnabled(*console));
    QCOMPARE(DBManager::instance()
                 ->getDeviceByDid(console->getCurrentDeviceDid())
                 .value(DeviceColumn::cursorCorrectionEnabled)
                 .toInt(),
             1);
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.first().first().toString(), QStringLiteral("光标矫正已开启"));
    QCOMPARE(boxes->boxes.size(), 0);
}

void TstParamDialog::failedJiggleRestoresTheBox()
{
    ParamControlDialog dialog(console, console);
    device->uart->closeSerialPort();
    QCheckBox *jiggle = checkNamed(dialog, QStringLiteral("鼠标微动"));
    QVERIFY(!jiggle->isChecked());
    jiggle->click();
    QVERIFY(!jiggle->isChecked());
    QCOMPARE(boxes->boxes.size(), 1);   // the console's warning, once
    QCOMPARE(boxes->boxes.first().title, QStringLiteral("参数及控制"));
    QCOMPARE(boxes->boxes.first().text, QStringLiteral("请先连接串口。"));
}

void TstParamDialog::refusedCommandSaysSo_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("title");
    const QString dialogTitle = QStringLiteral("参数及控制");
    QTest::newRow("jiggle") << QStringLiteral("鼠标微动") << int(DevSimCodec::TypeMouseAutoMove) << dialogTitle;
    QTest::newRow("restart") << QStringLiteral("设备重启") << int(DevSimCodec::TypeRestart) << dialogTitle;
    QTest::newRow("U-disk button") << QString() << int(DevSimCodec::TypeUdiskSet) << QStringLiteral("U盘切换");
}

// The device stops reading and the link's queue is full: the command is refused, a box says so
// and the jiggle box goes back; once the device reads again, the command never arrives.
void TstParamDialog::refusedCommandSaysSo()
{
    QFETCH(QString, control);
    QFETCH(int, type);
    QFETCH(QString, title);
    ParamControlDialog dialog(console, console);
    QCheckBox *jiggle = checkNamed(dialog, QStringLiteral("鼠标微动"));
    QVERIFY(!jiggle->isChecked());
    device->sim.clearRecords();
    const int taken = framesTakenWhileTheDeviceReadsNothing(*console);
    QVERIFY2(taken < kMostFrames, "the queue never filled");
    if (control.isEmpty())
        console->onBtnUdiskSwitchClicked();
    else if (QPushButton *button = buttonNamed(dialog, control))
        button->click();
    else
        checkNamed(dialog, control)->click();
    QVERIFY(!jiggle->isChecked());
    QCOMPARE(boxes->boxes.size(), 1);
    QCOMPARE(boxes->boxes.first().icon, QMessageBox::Warning);
    QCOMPARE(boxes->boxes.first().title, title);
    QCOMPARE(boxes->boxes.first().text, QStringLiteral("命令发送失败，请检查设备连接。"));
    QVERIFY(QTest::qWaitFor([&] { return device->sim.mouseFrames().size() >= taken; }, 60000));
    QCOMPARE(framesUpToSentinel().size(), taken);
    QCOMPARE(packetCount(device->sim, quint16(type)), 0);
    QVERIFY(device->sim.nothingPressed());
    QVERIFY(device->uart->connected);
}

void TstParamDialog::testButtonSavesTheCheckImageOrSaysWhy()
{
    ParamControlDialog dialog(console, console);
    QSignalSpy status(console, &OrbelVideo::statusBarMessageRequested);
    QPushButton *test = buttonNamed(dialog, QStringLiteral("测试"));
    test->click();
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.first().first().toString(), QStringLiteral("保存 check.jpg 失败：当前无可用视频帧"));
    A::cameraActive(*console) = true;
    A::sink(*console)->setVideoFrame(solidFrame(QSize(640, 360), Qt::blue, QVideoFrameFormat::Format_BGRA8888));
    test->click();
    QCOMPARE(status.count(), 2);
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/check.jpg");
    QCOMPARE(status.at(1).first().toString(), QStringLiteral("检测区域像素已保存：%1").arg(path));
    QCOMPARE(QImage(path, "JPG").size(), QSize(256, 128));
}

void TstParamDialog::mprFramesInTurn()
{
    ParamControlDialog dialog(console, console);
    device->sim.clearRecords();
    QPushButton *mpr = buttonNamed(dialog, QStringLiteral("MPR test start"));
    QVERIFY(mpr);
    runDialog(dialog, [&] {
        mpr->click();
        QCOMPARE(mpr->text(), QStringLiteral("MPR test stop"));
        QVERIFY(waitForMouseFrames(device->sim, 9));
        mpr->click();
        QCOMPARE(mpr->text(), QStringLiteral("MPR test start"));
        const QList<QList<int>> frames = framesUpToSentinel();
        QVERIFY(frames.size() >= 9);
        const QList<QList<int>> cycle{kPress, kRelease, kPress2, kRelease2};
        for (int i = 0; i < frames.size(); ++i)
            QCOMPARE(frames.at(i), cycle.at(i % 4));
        // Started again, it begins with press.
        device->sim.clearRecords();
        mpr->click();
        QVERIFY(waitForMouseFrames(device->sim, 1));
        mpr->click();
        QCOMPARE(framesUpToSentinel().first(), kPress);
    });
    QVERIFY(device->sim.nothingPressed());
    QCOMPARE(boxes->boxes.size(), 0);
}

// The test runs on a thread of its own: with the GUI thread held for a second, frames still go
// out, waiting in the pseudo-terminal for the simulator (on this thread) to read them; paced by
// the GUI thread, none would, and the first tick after the hold sends one.
void TstParamDialog::mprFramesGoOutWhileTheGuiThreadIsBusy()
{
    constexpr int kHoldMs = 1000;
    ParamControlDialog dialog(console, console);
    device->sim.clearRecords();
    dialog.startMprTest();
    QVERIFY(waitForMouseFrames(device->sim, 1));
    const int before = int(device->sim.mouseFrames().size());
    QTest::qSleep(kHoldMs);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    const int writtenMeanwhile = int(device->sim.mouseFrames().size()) - before;
    dialog.stopMprTest();
    QVERIFY2(writtenMeanwhile >= 10 * MprFrames::kMaxPerTick, qPrintable(QString::number(writtenMeanwhile)));
    QVERIFY(framesUpToSentinel().size() > 0);
    QVERIFY(device->sim.nothingPressed());
}

void TstParamDialog::stopAfterAPressReleasesIt_data()
{
    QTest::addColumn<int>("ticks");
    QTest::addColumn<QList<QList<int>>>("frames");
    QTest::newRow("after press") << 1 << QList<QList<int>>{kPress, kRelease};
    QTest::newRow("after release") << 2 << QList<QList<int>>{kPress, kRelease};
    QTest::newRow("after press2") << 3 << QList<QList<int>>{kPress, kRelease, kPress2, kRelease2};
    QTest::newRow("after release2") << 4 << QList<QList<int>>{kPress, kRelease, kPress2, kRelease2};
}

// The pacer ticked by hand on the test's thread (its own thread never starts), then stopped: the
// frames in turn, and the release the stop asks for at that step.
void TstParamDialog::stopAfterAPressReleasesIt()
{
    QFETCH(int, ticks);
    QFETCH(QList<QList<int>>, frames);
    device->sim.clearRecords();
    const std::shared_ptr<SerialFrameWriter> writer = console->startSerialFrameWriter();
    QVERIFY(writer);
    MprPacer pacer(writer);
    QVERIFY(tickedByHand(pacer, ticks));
    const QByteArray release = MprFrames::releaseAfterStop(pacer.stop());
    QVERIFY(release.isEmpty() || writer->write(release));
    console->stopSerialFrameWriter();
    QCOMPARE(framesUpToSentinel(), frames);
    QVERIFY(device->sim.nothingPressed());
}

void TstParamDialog::aLateTickCatchesUp_data()
{
    QTest::addColumn<int>("lateMs");     // the thread held this long before the tick
    QTest::addColumn<int>("withinMs");   // the row holds only while the tick came before this
    QTest::addColumn<QList<QList<int>>>("frames");
    // Three due at 6 ms: press, release, press2, then the stop's release.
    QTest::newRow("6 ms late: three at once") << 6 << 18 << QList<QList<int>>{kPress, kRelease, kPress2, kRelease2};
    // Twenty due at 40 ms: one sent, the backlog dropped.
    QTest::newRow("a 40 ms stall: one, no burst") << 40 << 0 << QList<QList<int>>{kPress, kRelease};
}

// One tick by hand after the thread was held: the frames due by the clock, capped, or after a
// stall only the next one.
void TstParamDialog::aLateTickCatchesUp()
{
    QFETCH(int, lateMs);
    QFETCH(int, withinMs);
    QFETCH(QList<QList<int>>, frames);
    for (int attempt = 0; attempt < 20; ++attempt) {
        device->sim.clearRecords();
        const std::shared_ptr<SerialFrameWriter> writer = console->startSerialFrameWriter();
        QVERIFY(writer);
        MprPacer pacer(writer);
        QElapsedTimer held;
        held.start();
        pacer.restart();
        QTest::qSleep(lateMs);
        QVERIFY(pacer.tick());
        const qint64 tickedBy = held.elapsed();
        const QByteArray release = MprFrames::releaseAfterStop(pacer.stop());
        QVERIFY(release.isEmpty() || writer->write(release));
        console->stopSerialFrameWriter();
        const QList<QList<int>> sent = framesUpToSentinel();
        if (withinMs && tickedBy >= withinMs)
            continue;   // the machine held the thread longer still: another try
        QCOMPARE(sent, frames);
        QVERIFY(device->sim.nothingPressed());
        return;
    }
    QSKIP("the tick never came soon enough after the hold on this machine");
}

void TstParamDialog::mprStops_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Escape") << "escape";
    QTest::newRow("window closed") << "close";
    QTest::newRow("Close button, then the dialog goes") << "accept";
    QTest::newRow("device hangs up") << "hangup";
}

void TstParamDialog::mprStops()
{
    QFETCH(QString, how);
    auto dialog = std::make_unique<ParamControlDialog>(console, console);
    device->sim.clearRecords();
    QPushButton *mpr = buttonNamed(*dialog, QStringLiteral("MPR test start"));
    runDialog(*dialog, [&] {
        mpr->click();
        QVERIFY(waitForMouseFrames(device->sim, 5));
        if (how == QLatin1String("escape"))
            QTest::keyClick(dialog.get(), Qt::Key_Escape);
        else if (how == QLatin1String("close"))
            dialog->close();
        else if (how == QLatin1String("accept"))
            buttonNamed(*dialog, QStringLiteral("关闭"))->click();
        else
            device->sim.hangUp();
        if (how == QLatin1String("hangup"))
            QVERIFY(boxes->waitFor(1));
    });
    if (how == QLatin1String("accept"))
        QCOMPARE(mpr->text(), QStringLiteral("MPR test stop"));   // accept() leaves it to the destructor
    dialog.reset();
    if (how == QLatin1String("hangup")) {
        QCOMPARE(boxes->boxes.size(), 1);
        QCOMPARE(boxes->boxes.first().title, QStringLiteral("MPR 测试"));
        QVERIFY2(boxes->boxes.first().text == QStringLiteral("串口已断开，测试已停止。")
                     || boxes->boxes.first().text == QStringLiteral("发送失败，测试已停止。"),
                 qPrintable(boxes->boxes.first().text));
        return;
    }
    const QList<QList<int>> frames = framesUpToSentinel();
    QVERIFY(frames.size() >= 5);
    QVERIFY(device->sim.nothingPressed());
    QCOMPARE(boxes->boxes.size(), 0);
}

void TstParamDialog::mprNeedsTheLink()
{
    ParamControlDialog dialog(console, console);
    device->uart->closeSerialPort();
    QPushButton *mpr = buttonNamed(dialog, QStringLiteral("MPR test start"));
    mpr->click();
    QCOMPARE(mpr->text(), QStringLiteral("MPR test start"));
    QCOMPARE(boxes->boxes.size(), 1);
    QCOMPARE(boxes->boxes.first().title, QStringLiteral("MPR 测试"));
    QCOMPARE(boxes->boxes.first().text, QStringLiteral("请先连接串口。"));
}

void TstParamDialog::pressLeftByAClosedLinkGoesUpAtItsNextOpen_data()
{
    QTest::addColumn<int>("ticks");
    QTest::addColumn<QList<int>>("release");   // what the next open sends
    QTest::newRow("after press") << 1 << kRelease;
    QTest::newRow("after press2") << 3 << kRelease2;
}

// The console closes the link (its camera closed or lost) while the test's last frame held the
// button: the test can no longer send its release, so the next open of the port does.
void TstParamDialog::pressLeftByAClosedLinkGoesUpAtItsNextOpen()
{
    QFETCH(int, ticks);
    QFETCH(QList<int>, release);
    const std::shared_ptr<SerialFrameWriter> writer = console->startSerialFrameWriter();
    QVERIFY(writer);
    MprPacer pacer(writer);
    QVERIFY(tickedByHand(pacer, ticks));
    QTRY_COMPARE(int(device->sim.heldButtons()), 1);
    console->closeSerialPort();
    pacer.stop();
    QCOMPARE(int(device->sim.heldButtons()), 1);
    device->sim.clearRecords();
    QVERIFY(device->uart->openSerialPort(device->sim.portPath(), DEFAULT_BAUD_RATE));
    QCOMPARE(framesUpToSentinel(), QList<QList<int>>{release});
    QVERIFY(device->sim.nothingPressed());
}

ZV_TEST_MAIN(TstParamDialog)
#include "tst_param_dialog.moc"
