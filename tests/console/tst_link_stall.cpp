// The console's keys against a device that stops reading and one that goes away and comes back:
// the simulated device as a process of its own (zv-devsim) behind a stable path in the test's
// folder, as a serial device's by-id link is, on a machine kept busy.
#include <QtTest>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <memory>

#include "env/machine_load.h"
#include "input_test_support.h"
#include "link/serial_frame_writer.h"
#include "zv_test_main.h"

using namespace zvtest;
using A = OrbelVideoTestAccess;

namespace {

// zv-devsim: its port on the first line of its output, one line per frame it read on its errors.
class PeerProcess
{
public:
    bool start()
    {
        m_process.start(QStringLiteral(ZV_DEVSIM_PATH), {});
        if (!m_process.waitForStarted(10000))
            return false;
        if (!QTest::qWaitFor([this] { return m_process.canReadLine(); }, 10000))
            return false;
        m_port = QString::fromLocal8Bit(m_process.readLine()).trimmed();
        return !m_port.isEmpty();
    }
    ~PeerProcess() { kill(); }
    void kill()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        signal(SIGCONT);
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    // Never to pid 0 (a peer that has ended): that would stop or continue the test's own group.
    bool signal(int number)
    {
        const qint64 pid = m_process.processId();
        return pid > 0 && ::kill(pid_t(pid), number) == 0;
    }
    QString port() const { return m_port; }
    bool readHello() { return readAny("hello"); }
    // Whether it read bytes that were no frame, greeting or packet.
    bool readGarbage() { return readAny("bad frame") || readAny("junk"); }
    bool readAny(const char *line)
    {
        m_errors += m_process.readAllStandardError();
        return m_errors.contains(line);
    }
    // The keyboard frames it has read, in order, as it describes them.
    QStringList keyboardFrames()
    {
        m_errors += m_process.readAllStandardError();
        QStringList frames;
        for (const QByteArray &line : m_errors.split('\n')) {
            const qsizetype at = line.indexOf("keyboard ");
            if (at >= 0)
                frames << QString::fromLatin1(line.mid(at)).trimmed();
        }
        return frames;
    }

private:
    QProcess m_process;
    QString m_port;
    QByteArray m_errors;
};

// What zv-devsim logs for the frames of a typed letter: press, then release.
QStringList framesOfLetter(int index)
{
    const QString key = QStringLiteral("%1").arg(0x04 + index % 26, 2, 16, QLatin1Char('0'));
    return {QStringLiteral("keyboard modifiers=00 keys=[%1 00 00 00 00 00]").arg(key),
            QStringLiteral("keyboard modifiers=00 keys=[00 00 00 00 00 00]")};
}

// What zv-devsim logs while Shift is held over count letters A, then let go.
QStringList framesOfShiftedLetters(int count)
{
    QStringList frames{QStringLiteral("keyboard modifiers=02 keys=[00 00 00 00 00 00]")};
    for (int i = 0; i < count; ++i)
        frames << QStringLiteral("keyboard modifiers=02 keys=[04 00 00 00 00 00]")
               << QStringLiteral("keyboard modifiers=02 keys=[00 00 00 00 00 00]");
    frames << QStringLiteral("keyboard modifiers=00 keys=[00 00 00 00 00 00]");
    return frames;
}

}   // namespace

class TstLinkStall : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void keysWaitWhileTheDeviceStops();
    void heldKeyGoesUpWhenTheQueueIsFull();
    void keysWaitBehindTheFrameWriter();
    void keysOfAStalledLinkGoUpAtItsNextOpen();
    void lostPortComesBackByItself();

private:
    bool startPeer(PeerProcess &peer);
    // Types count letters from first on, paced by the clock: one every paceUs, with the event loop
    // served in between; during(i) runs before letter i.
    void type(int first, int count, int paceUs, const std::function<void(int)> &during = {});
    bool allArrived(PeerProcess &peer, int count, int timeoutMs);
    // Whether the peer read exactly the expected keyboard frames, in order, within timeoutMs.
    bool arrived(PeerProcess &peer, const QStringList &expected, int timeoutMs);

    QTemporaryDir m_dir;
    QString m_link;   // the device's stable path
    std::unique_ptr<InputHost> host;
    OrbelVideo *console = nullptr;
    DeviceUartManager *uart = nullptr;
};

void TstLinkStall::init()
{
    QVERIFY(m_dir.isValid());
    // Unique on the machine: the port's lock file is named after it.
    m_link = m_dir.filePath(QStringLiteral("zvstall%1").arg(QCoreApplication::applicationPid()));
    qputenv(SerialPortCatalog::kExtraPortsVariable, (m_link + QStringLiteral("=ZV CDC")).toLocal8Bit());
    ch9329_reset_state();
    host = std::make_unique<InputHost>();
    console = host->console;
    host->show();
    QVERIFY(QTest::qWaitForWindowActive(host.get()));
    console->setFocus();
    A::currentDeviceId(*console) = kInputCameraId;
    console->ensureUartInfoSignalConnected();
    uart = UartManager::instance()->getDeviceUartManager(console->getCurrentDeviceDid());
}

void TstLinkStall::cleanup()
{
    if (uart)
        uart->closeSerialPort();
    host.reset();
    QFile::remove(m_link);
}

bool TstLinkStall::startPeer(PeerProcess &peer)
{
    if (!peer.start())
        return false;
    QFile::remove(m_link);
    return QFile::link(peer.port(), m_link);
}

void TstLinkStall::type(int first, int count, int paceUs, const std::function<void(int)> &during)
{
    QElapsedTimer clock;
    clock.start();
    for (int i = first; i < first + count; ++i) {
        if (during)
            during(i);
        while (clock.nsecsElapsed() / 1000 < qint64(i - first) * paceUs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QVERIFY(console->sendKeyEvent(Qt::Key_A + i % 26, KEY_ACTION_PRESS));
        QVERIFY(console->sendKeyEvent(Qt::Key_A + i % 26, KEY_ACTION_RELEASE));
    }
}

bool TstLinkStall::allArrived(PeerProcess &peer, int count, int timeoutMs)
{
    QStringList expected;
    for (int i = 0; i < count; ++i)
        expected << framesOfLetter(i);
    return arrived(peer, expected, timeoutMs);
}

bool TstLinkStall::arrived(PeerProcess &peer, const QStringList &expected, int timeoutMs)
{
    QStringList got;
    const bool complete = QTest::qWaitFor(
        [&] {
            got = peer.keyboardFrames();
            return got.size() >= expected.size();
        },
        timeoutMs);
    if (!complete || got != expected) {
        qWarning() << "frames read" << got.size() << "of" << expected.size();
        for (int i = 0; i < qMin(got.size(), expected.size()); ++i) {
            if (got.at(i) != expected.at(i)) {
                qWarning() << "first difference at" << i << got.at(i) << "expected" << expected.at(i);
                break;
            }
        }
        return false;
    }
    return true;
}

// The device stops reading for 5 s while 4000 letters are typed, far more than the line holds:
// the link stays up and every frame arrives, in order, once it reads again.
void TstLinkStall::keysWaitWhileTheDeviceStops()
{
    PeerProcess peer;
    QVERIFY(startPeer(peer));
    QVERIFY(uart->openSerialPort(m_link, DEFAULT_BAUD_RATE));
    QSignalSpy lost(uart, &DeviceUartManager::portLost);
    MachineLoad load;
    constexpr int kLetters = 4000;   // 112 KB of frames: far more than the line holds
    QElapsedTimer stopped;
    type(0, kLetters, 1000, [&](int i) {
        if (i == 100) {
            QVERIFY(peer.signal(SIGSTOP));
            stopped.start();
        }
    });
    QVERIFY(stopped.isValid());
    // Most frames had to wait beyond what the line holds (about 20 KB here).
    QVERIFY2(peer.keyboardFrames().size() < kLetters / 2, qPrintable(QString::number(peer.keyboardFrames().size())));
    if (stopped.elapsed() < 5000)
        QTest::qWait(int(5000 - stopped.elapsed()));
    QVERIFY(uart->connected);
    QVERIFY(peer.signal(SIGCONT));
    QVERIFY(allArrived(peer, kLetters, 60000));
    QCOMPARE(lost.count(), 0);
    QVERIFY(uart->connected);
}

// The device stops reading while Shift is held and letters are typed until the queue waiting for
// it is full: the letter pressed then is refused and never reaches the target, and Shift's release
// still goes out, so nothing stays held once the device reads again.
void TstLinkStall::heldKeyGoesUpWhenTheQueueIsFull()
{
    PeerProcess peer;
    QVERIFY(startPeer(peer));
    QVERIFY(uart->openSerialPort(m_link, DEFAULT_BAUD_RATE));
    QVERIFY(peer.signal(SIGSTOP));
    QVERIFY(console->sendKeyEvent(Qt::Key_Shift, KEY_ACTION_PRESS));
    constexpr int kMost = 40000;   // 1.1 MB of frames, four times what the queue takes
    int typed = 0;
    while (typed < kMost && console->sendKeyEvent(Qt::Key_A, KEY_ACTION_PRESS)) {
        QVERIFY(console->sendKeyEvent(Qt::Key_A, KEY_ACTION_RELEASE));
        ++typed;
    }
    QVERIFY2(typed < kMost, "the queue never filled");
    QVERIFY(console->sendKeyEvent(Qt::Key_Shift, KEY_ACTION_RELEASE));
    QVERIFY(peer.signal(SIGCONT));
    QVERIFY(arrived(peer, framesOfShiftedLetters(typed), 60000));
    QVERIFY(uart->connected);
}

// The MPR test's frame writer has the port when the device stops reading with Shift held and far
// more letters are typed than the line holds: each is taken, and once the device reads again,
// with the writer still out, every frame arrives in order and Shift goes up last.
void TstLinkStall::keysWaitBehindTheFrameWriter()
{
    PeerProcess peer;
    QVERIFY(startPeer(peer));
    QVERIFY(uart->openSerialPort(m_link, DEFAULT_BAUD_RATE));
    const std::shared_ptr<SerialFrameWriter> writer = uart->startFrameWriter();
    QVERIFY(writer);
    QVERIFY(peer.signal(SIGSTOP));
    QVERIFY(console->sendKeyEvent(Qt::Key_Shift, KEY_ACTION_PRESS));
    constexpr int kLetters = 2000;   // 56 KB of frames: more than the line holds
    for (int i = 0; i < kLetters; ++i) {
        QVERIFY2(console->sendKeyEvent(Qt::Key_A, KEY_ACTION_PRESS), qPrintable(QString::number(i)));
        QVERIFY(console->sendKeyEvent(Qt::Key_A, KEY_ACTION_RELEASE));
    }
    QVERIFY(console->sendKeyEvent(Qt::Key_Shift, KEY_ACTION_RELEASE));
    QVERIFY(peer.signal(SIGCONT));
    QVERIFY(arrived(peer, framesOfShiftedLetters(kLetters), 60000));
    QVERIFY(!writer->isShut());
    QVERIFY(uart->connected);
    uart->stopFrameWriter();
}

// The link closes while the device reads nothing, Shift held over more letters than the line
// holds and let go: the device reads what the line held, Shift still down, and at the link's next
// open the rest of the frame it began, then a frame that lets go of everything.
void TstLinkStall::keysOfAStalledLinkGoUpAtItsNextOpen()
{
    PeerProcess peer;
    QVERIFY(startPeer(peer));
    QVERIFY(uart->openSerialPort(m_link, DEFAULT_BAUD_RATE));
    QTRY_VERIFY_WITH_TIMEOUT(peer.readHello(), 10000);
    QVERIFY(peer.signal(SIGSTOP));
    constexpr int kLetters = 2000;   // 56 KB of frames: more than the line holds
    const QStringList typed = framesOfShiftedLetters(kLetters);
    QVERIFY(console->sendKeyEvent(Qt::Key_Shift, KEY_ACTION_PRESS));
    for (int i = 0; i < kLetters; ++i) {
        QCoreApplication::processEvents();   // the port writes what the line takes
        QVERIFY(console->sendKeyEvent(Qt::Key_A, KEY_ACTION_PRESS));
        QVERIFY(console->sendKeyEvent(Qt::Key_A, KEY_ACTION_RELEASE));
    }
    QVERIFY(console->sendKeyEvent(Qt::Key_Shift, KEY_ACTION_RELEASE));
    uart->closeSerialPort();
    QVERIFY(peer.signal(SIGCONT));
    QStringList before;
    QTRY_VERIFY_WITH_TIMEOUT((before = peer.keyboardFrames()).size() > 1, 30000);
    QTest::qWait(1000);   // the rest of what the line held
    before = peer.keyboardFrames();
    QVERIFY2(before.size() < typed.size() / 2, qPrintable(QString::number(before.size())));
    QVERIFY(uart->openSerialPort(m_link, DEFAULT_BAUD_RATE));
    const QString none = typed.constLast();
    QTRY_VERIFY_WITH_TIMEOUT(peer.keyboardFrames().size() > before.size() && peer.keyboardFrames().constLast() == none,
                             30000);
    const QStringList after = peer.keyboardFrames();
    QCOMPARE(after.mid(0, after.size() - 1), typed.mid(0, after.size() - 1));
    QVERIFY(!peer.readGarbage());
}

// The device goes away and comes back on its path: the link opens it again by itself, the status
// follows, and keys arrive; one the user closed stays closed.
void TstLinkStall::lostPortComesBackByItself()
{
    MachineLoad load;
    auto peer = std::make_unique<PeerProcess>();
    QVERIFY(startPeer(*peer));
    QVERIFY(uart->openSerialPort(m_link, DEFAULT_BAUD_RATE));
    QSignalSpy lost(uart, &DeviceUartManager::portLost);
    QSignalSpy links(console, &OrbelVideo::uartStatusChanged);

    peer->kill();
    QVERIFY(lost.wait(10000));
    QCOMPARE(lost.first().at(1).toString(), QStringLiteral("设备已断开(串口挂断)"));
    QVERIFY(!uart->connected);
    QVERIFY(!links.isEmpty() && !links.constLast().first().toBool());

    peer = std::make_unique<PeerProcess>();
    QVERIFY(startPeer(*peer));
    QTRY_VERIFY_WITH_TIMEOUT(uart->connected, 10000);
    QCOMPARE(uart->portName, m_link);
    QVERIFY(links.constLast().first().toBool());
    type(0, 50, 1000);
    QVERIFY(allArrived(*peer, 50, 30000));

    // The recovery tick's call opens a lost port that is listed again.
    peer->kill();
    QVERIFY(lost.wait(10000));
    peer = std::make_unique<PeerProcess>();
    QVERIFY(peer->start());
    QFile::remove(m_link);
    QVERIFY(QFile::link(peer->port(), m_link));
    UartManager::instance()->reopenLostPorts();
    QVERIFY(uart->connected);

    // Closed on purpose: never opened again.
    uart->closeSerialPort();
    peer = std::make_unique<PeerProcess>();
    QVERIFY(startPeer(*peer));
    QTest::qWait(2000);
    UartManager::instance()->reopenLostPorts();
    QVERIFY(!uart->connected);
}

ZV_TEST_MAIN(TstLinkStall)
#include "tst_link_stall.moc"
