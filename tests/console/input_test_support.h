// Helpers for the tests and benchmarks of the console's key and mouse forwarding: access to the
// console's input state, a host window, a device simulator linked to the console's device key,
// and a log capture.
#pragma once

#include <QLineEdit>
#include <QMainWindow>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <memory>

#include "console/orbelvideo.h"
#include "orbelvideo_test_access.h"
#include "devicesimulator.h"
#include "link/ch9329.h"
#include "link/uart_manager.h"
#include "platform/core/serialportcatalog.h"

namespace zvtest {

inline const QByteArray kInputCameraId = QByteArrayLiteral("zv-input-test-camera");

// A main window with the console as its central widget.
class InputHost : public QMainWindow
{
public:
    explicit InputHost(const QSize &consoleSize = QSize(960, 540))
    {
        console = new OrbelVideo(this);
        setCentralWidget(console);
        console->setFixedSize(consoleSize);
    }
    // Puts a second focusable widget beside the console in the same window and returns it.
    QLineEdit *addSecondFocusTarget()
    {
        auto *central = new QWidget(this);
        auto *layout = new QVBoxLayout(central);
        layout->addWidget(console);
        auto *other = new QLineEdit(central);
        layout->addWidget(other);
        setCentralWidget(central);
        return other;
    }
    OrbelVideo *console = nullptr;
    int keyPresses = 0;   // key presses that reached the window itself

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        ++keyPresses;
        QMainWindow::keyPressEvent(event);
    }
};

// A device simulator on the serial link of the console's device key.
class LinkedDevice
{
public:
    bool start(OrbelVideo &console)
    {
        if (!sim.start())
            return false;
        qputenv(SerialPortCatalog::kExtraPortsVariable, (sim.portPath() + QStringLiteral("=ZV CDC")).toLocal8Bit());
        OrbelVideoTestAccess::currentDeviceId(console) = kInputCameraId;
        uart = UartManager::instance()->getDeviceUartManager(console.getCurrentDeviceDid());
        QSignalSpy hello(&sim, &DeviceSimulator::helloReceived);
        QSignalSpy answers(uart, &DeviceUartManager::deviceInfoPayloadReceived);
        const qint64 opened = sim.clockNs();
        if (!uart->openSerialPort(sim.portPath(), DEFAULT_BAUD_RATE))
            return false;
        if (sim.helloCount() == 0 && !hello.wait(3000))
            return false;
        if (!QTest::qWaitFor([&] { return greetingQueryAnswered(opened, int(answers.count())); }, 10000))
            return false;
        sim.clearRecords();
        return true;
    }
    // The information query the link sends 100 ms after it opened (a coarse timer: 95 at the
    // soonest), and every query so far answered and read back.
    bool greetingQueryAnswered(qint64 opened, int answers) const
    {
        int queries = 0;
        bool greeting = false;
        for (const SimPacket &p : sim.receivedPackets()) {
            if (p.type != DevSimCodec::TypeInfoQuery)
                continue;
            ++queries;
            greeting = greeting || p.receivedNs - opened >= 95 * 1000000LL;
        }
        return greeting && answers >= queries;
    }
    // The sentinel: a packet no console writes (a general reply, with a sequence number of its
    // own), written on the link after an action. It reaches the simulator behind every byte the
    // link took before it, so once it is in, what the action wrote has all arrived; what the
    // simulator recorded before it is everything the action sent. False if it cannot be written
    // or does not come.
    bool sentinelArrived()
    {
        static constexpr quint32 kSentinelSequence = 0x53454E54;
        const auto count = [this] {
            int n = 0;
            for (const SimPacket &p : sim.receivedPackets())
                n += p.type == DevSimCodec::TypeGeneralReply && p.sequence == kSentinelSequence;
            return n;
        };
        const int before = count();
        if (!uart || !uart->sendData(DevSimCodec::buildGeneralReply(1, kSentinelSequence, 0)))
            return false;
        return QTest::qWaitFor([&] { return count() > before; }, 5000);
    }
    ~LinkedDevice()
    {
        if (uart)
            uart->closeSerialPort();
    }

    DeviceSimulator sim;
    DeviceUartManager *uart = nullptr;
};

// Everything the console wrote for an action has arrived: no mouse move is left waiting for the
// throttle, and the sentinel came in behind the rest.
inline bool inputArrived(const OrbelVideo &console, LinkedDevice &device)
{
    return QTest::qWaitFor([&console] { return !OrbelVideoTestAccess::movePending(console); }, 3000)
        && device.sentinelArrived();
}

// Every message logged while it lives.
class LogCapture
{
public:
    LogCapture()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    bool contains(const QString &text) const
    {
        for (const QString &m : messages)
            if (m.contains(text))
                return true;
        return false;
    }
    int count(const QString &text) const
    {
        int n = 0;
        for (const QString &m : messages)
            n += m.contains(text);
        return n;
    }
    QStringList messages;

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (s_current) {
            s_current->messages << message;
            if (s_current->m_previous)
                s_current->m_previous(type, context, message);
        }
    }
    static inline LogCapture *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
};

// Waits until the simulator holds count keyboard frames (or mouse frames).
inline bool waitForKeyboardFrames(const DeviceSimulator &sim, int count, int ms = 3000)
{
    return QTest::qWaitFor([&] { return sim.keyboardFrames().size() >= count; }, ms);
}
inline bool waitForMouseFrames(const DeviceSimulator &sim, int count, int ms = 3000)
{
    return QTest::qWaitFor([&] { return sim.mouseFrames().size() >= count; }, ms);
}

// (modifier byte, first key slot) of each keyboard frame.
inline QList<QPair<int, int>> keyStates(const DeviceSimulator &sim)
{
    QList<QPair<int, int>> states;
    for (const KeyboardFrame &f : sim.keyboardFrames())
        states << qMakePair(int(f.modifiers), int(f.keys.value(0)));
    return states;
}

// (buttons, x, y, wheel) of each mouse frame, x and y in 0..4096.
using Frames = QList<QList<int>>;

inline Frames framesOf(const DeviceSimulator &sim)
{
    Frames frames;
    for (const MouseFrame &f : sim.mouseFrames())
        frames << QList<int>{f.buttons, f.x, f.y, f.wheel};
    return frames;
}

// Mouse events sent to a widget at a position in it.
inline void sendMouseEvent(QWidget *w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &event);
}

inline void move(QWidget *w, QPoint pos, Qt::MouseButtons held = {})
{
    sendMouseEvent(w, QEvent::MouseMove, pos, Qt::NoButton, held);
}

inline void press(QWidget *w, QPoint pos, Qt::MouseButton button, Qt::MouseButtons held)
{
    sendMouseEvent(w, QEvent::MouseButtonPress, pos, button, held);
}

inline void release(QWidget *w, QPoint pos, Qt::MouseButton button, Qt::MouseButtons held)
{
    sendMouseEvent(w, QEvent::MouseButtonRelease, pos, button, held);
}

inline void wheel(QWidget *w, QPoint pos, QPoint angle, Qt::MouseButtons held = {})
{
    QWheelEvent event(QPointF(pos), QPointF(w->mapToGlobal(pos)), QPoint(), angle, held, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w, &event);
}

// Whether any keyboard frame held the key of this HID usage.
inline bool anyKeyIs(const DeviceSimulator &sim, int usage)
{
    for (const KeyboardFrame &f : sim.keyboardFrames())
        if (f.keys.contains(quint8(usage)))
            return true;
    return false;
}

// Absolute position 0..4096 of x in a screen of width.
inline int absolute(int x, int width)
{
    return x * 4096 / width;
}

}   // namespace zvtest
