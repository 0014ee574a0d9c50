// The send queue of the serial link (order, coalesced mouse moves, the size limit and what passes
// it), the buttons a frame writer's last frame leaves down, when a lost port is opened again, and
// the port a device without one takes and which port is another USB device's, from tables.
#include <QtTest>

#include "link/link_rules.h"

namespace {

// The frame with its last byte the sum of the others, as the device checks it.
QByteArray summed(QByteArray frame)
{
    // The sum wraps at 256 because it is kept in a char. For "k0" the bytes 57, AB, 00, 02, 08 and
    // zeros add up to 10C in hex, so the last byte becomes 0C. That byte is overwritten, not
    // appended: the caller must already have put a placeholder there.
    char sum = 0;
    for (int i = 0; i < frame.size() - 1; ++i)
        sum = char(sum + frame.at(i));
    frame[frame.size() - 1] = sum;
    return frame;
}

// Frames by name: "k<modifiers>[:<key>,...]" a 14-byte keyboard frame, "m<buttons>:<x>" a
// 13-byte absolute-mouse frame, "w<buttons>:<x>" the same with a wheel step, "c" a 21-byte
// command packet.
QByteArray frame(const QString &name)
{
    const QChar kind = name.at(0);
    if (kind == QLatin1Char('k')) {
        // "k2:4,5" splits into "2" and "4,5". Without a colon value(1) is an empty string, so no
        // key is held.
        const QStringList parts = name.mid(1).split(QLatin1Char(':'));
        // The frame has six key slots, so a name may list at most six keys.
        QByteArray keys(6, '\0');
        const QStringList held = parts.value(1).split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (int i = 0; i < held.size(); ++i)
            keys[i] = char(held.at(i).toInt());
        // The length of 5 is needed because the header has a zero byte in it, which would end a
        // plain C string after two bytes. With the modifiers, a zero, six keys and the checksum
        // this makes 14 bytes.
        return summed(QByteArray("\x57\xAB\x00\x02\x08", 5) + char(parts.at(0).toInt()) + '\0' + keys + '\0');
    }
    if (kind == QLatin1Char('m') || kind == QLatin1Char('w')) {
        const QStringList parts = name.mid(1).split(QLatin1Char(':'));
        QByteArray f("\x57\xAB\x00\x04\x07\x02", 6);
        f += char(parts.at(0).toInt());
        f += char(parts.at(1).toInt());
        f += QByteArray(3, '\0');
        // The only difference between a "w" and an "m" frame, apart from the checksum that follows
        // from it.
        f += char(kind == QLatin1Char('w') ? 1 : 0);
        f += '\0';
        return summed(f);
    }
    // Has neither the header nor a checksum, so it passes for no keyboard or mouse frame. Names of
    // unknown kinds end up here too, which is why the tests pick out "clear" and "hello" before
    // calling frame().
    return QByteArray(21, 'c');
}

}   // namespace

class TstLinkRules : public QObject
{
    Q_OBJECT

private slots:
    void queue_data()
    {
        QTest::addColumn<QStringList>("pushed");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QStringList>("refused");
        QTest::addColumn<QStringList>("queued");   // what leaves, in order
        // About a million bytes, which the few short frames of these rows cannot reach, so here
        // the limit plays no part.
        const int big = 1 << 20;
        QTest::newRow("keys keep their order")
            << QStringList{"k1", "k2", "k3"} << big << QStringList{} << QStringList{"k1", "k2", "k3"};
        // The first frame stays because nothing before it tells the state of the buttons, so it
        // counts as a change and not as a mere move. m0:2 is a move and gives its place to m0:3,
        // which gives it to m0:4.
        QTest::newRow("a move replaces the move before it")
            << QStringList{"m0:1", "m0:2", "m0:3", "m0:4"} << big << QStringList{} << QStringList{"m0:1", "m0:4"};
        // If m0:3 took the place of m0:2, the key would be sent with the mouse at a spot it had
        // not yet reached.
        QTest::newRow("a key between moves keeps both") << QStringList{"m0:1", "m0:2", "k1", "m0:3"} << big
                                                        << QStringList{} << QStringList{"m0:1", "m0:2", "k1", "m0:3"};
        // A frame that changes the buttons neither replaces a move nor is replaced by one, so a
        // click happens where it was made. Only m1:3 goes, replaced by m1:4, as both come after
        // the press with the same button held.
        QTest::newRow("a press and a release keep their place")
            << QStringList{"m0:1", "m0:2", "m1:2", "m1:3", "m1:4", "m0:4", "m0:5"} << big << QStringList{}
            << QStringList{"m0:1", "m0:2", "m1:2", "m1:4", "m0:4", "m0:5"};
        // Each wheel step adds to the scrolling, so even two identical ones both have to leave.
        QTest::newRow("a wheel step is never replaced") << QStringList{"w0:1", "m0:2", "w0:3", "w0:3"} << big
                                                        << QStringList{} << QStringList{"w0:1", "m0:2", "w0:3", "w0:3"};
        QTest::newRow("commands keep their place")
            << QStringList{"m0:1", "c", "m0:2"} << big << QStringList{} << QStringList{"m0:1", "c", "m0:2"};
        // 28 bytes are just two keyboard frames of 14.
        QTest::newRow("a full queue refuses, keeping what it holds")
            << QStringList{"k1", "k2", "k3"} << 28 << QStringList{"k3"} << QStringList{"k1", "k2"};
        // 26 bytes are two mouse frames of 13. m0:3 takes the place of m0:2 and adds no bytes, so
        // the full queue can accept it.
        QTest::newRow("a full queue still takes a newer move")
            << QStringList{"m0:1", "m0:2", "m0:3"} << 26 << QStringList{} << QStringList{"m0:1", "m0:3"};
        // Two frames fill the queue. The third adds key 6 and is refused; k0:4,5 drops the
        // modifier and passes over the limit. k0:4,7 is taken only as far as it lets go: it is
        // queued as k0:4, without key 7, and isn't reported as refused. The k0:4 pushed after it
        // changes nothing and is refused, while k0 releases the last key.
        QTest::newRow("a full queue takes what keys let go, not what they press")
            << QStringList{"k0:4", "k2:4,5", "k2:4,5,6", "k0:4,5", "k0:4,7", "k0:4", "k0"} << 28
            << QStringList{"k2:4,5,6", "k0:4"} << QStringList{"k0:4", "k2:4,5", "k0:4,5", "k0:4", "k0"};
        // m3:1 adds a button and is refused. m2:2 lets go of button 1 and presses 2, so it is
        // queued as m0:2 with the press left out. m0:3 then releases nothing, and it can't replace
        // m0:2, which is itself a release and not a move.
        QTest::newRow("a full queue takes what buttons let go, not what they press")
            << QStringList{"m0:1", "m1:1", "m3:1", "m2:2", "m0:3"} << 26 << QStringList{"m3:1", "m0:3"}
            << QStringList{"m0:1", "m1:1", "m0:2"};
        // With a limit of 0 only releases pass. The first k0 may release something, as no keyboard
        // state is known yet; the second can't. The mouse is tracked separately, so m0:1 still
        // passes after the keyboard frames.
        QTest::newRow("before anything is known, only a frame that holds nothing")
            << QStringList{"k0", "k0", "k1", "m1:1", "m0:1"} << 0 << QStringList{"k0", "k1", "m1:1"}
            << QStringList{"k0", "m0:1"};
    }
    void queue()
    {
        QFETCH(QStringList, pushed);
        QFETCH(int, limit);
        QFETCH(QStringList, refused);
        QFETCH(QStringList, queued);
        LinkSendQueue q(limit);
        QStringList wasRefused;
        for (const QString &name : pushed) {
            // A frame queued in reduced form does not return Refused, so it appears in neither
            // list under the name it was pushed with.
            if (q.push(frame(name)) == LinkSendQueue::Push::Refused)
                wasRefused << name;
        }
        QCOMPARE(wasRefused, refused);
        // Added up from the expected frames and not from the limit, because releases may take the
        // queue beyond it.
        qsizetype bytes = 0;
        for (const QString &name : queued)
            bytes += frame(name).size();
        QCOMPARE(q.bytes(), bytes);
        QCOMPARE(q.count(), int(queued.size()));
        for (const QString &name : queued)
            QCOMPARE(q.takeFirst(), frame(name));
        QVERIFY(q.isEmpty());
        QCOMPARE(q.bytes(), 0);
    }

    void forgetButtons()
    {
        // Buttons pressed where the queue did not see them: at a full queue, a frame that holds
        // none still goes, and one that presses does not.
        LinkSendQueue q(13);
        // This one frame fills the queue and also tells it that no button is held.
        QCOMPARE(q.push(frame("m0:1")), LinkSendQueue::Push::Queued);
        // It releases nothing and its wheel step makes it more than a move, so the full queue has
        // no reason to take it.
        QCOMPARE(q.push(frame("w0:2")), LinkSendQueue::Push::Refused);
        q.forgetButtons();
        QCOMPARE(q.push(frame("m1:3")), LinkSendQueue::Push::Refused);
        // The same frame that was refused above. With the buttons unknown, it may be the one that
        // lets go of them.
        QCOMPARE(q.push(frame("w0:2")), LinkSendQueue::Push::Queued);
    }

    void lettingGoOfAll_data()
    {
        QTest::addColumn<QStringList>("pushed");
        QTest::addColumn<QStringList>("lettingGo");
        QTest::newRow("nothing went") << QStringList{} << QStringList{};
        // The mouse frame takes its position from the last mouse frame, here the wheel frame at 7,
        // but leaves out the wheel step. The keyboard frame is given although k0 had already
        // released the keys.
        QTest::newRow("keys and buttons up, the mouse where it was")
            << QStringList{"k2:4", "m1:5", "m1:6", "w1:7", "k0"} << QStringList{"k0", "m0:7"};
        // No keyboard frame was pushed, so none is made up for the keyboard.
        QTest::newRow("only what went is let go of") << QStringList{"m3:2", "m0:3"} << QStringList{"m0:3"};
        QTest::newRow("a cleared queue knows nothing") << QStringList{"k2:4", "m1:5", "clear"} << QStringList{};
    }
    void lettingGoOfAll()
    {
        QFETCH(QStringList, pushed);
        QFETCH(QStringList, lettingGo);
        // Nothing is taken out of the queue in this test: the answer rests on the frames it has
        // accepted.
        LinkSendQueue q;
        for (const QString &name : pushed) {
            // Has to come before frame(), which would turn a name beginning with "c" into a
            // command packet.
            if (name == QLatin1String("clear"))
                q.clear();
            else
                q.push(frame(name));
        }
        QList<QByteArray> expected;
        for (const QString &name : lettingGo)
            expected << frame(name);
        QCOMPARE(q.lettingGoOfAll(), expected);
    }

    void mouseButtonsLetGo_data()
    {
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("lettingGo");   // empty: nothing
        QTest::newRow("a press: its buttons up where it was") << "m1:5"
                                                              << "m0:5";
        QTest::newRow("two buttons") << "m3:9"
                                     << "m0:9";
        // Here lettingGoOfAll() would still give a frame; this function gives one only where a
        // button is down.
        QTest::newRow("a release") << "m0:5"
                                   << "";
        QTest::newRow("a keyboard frame") << "k2:4"
                                          << "";
        QTest::newRow("none") << ""
                              << "";
    }
    void mouseButtonsLetGo()
    {
        QFETCH(QString, last);
        QFETCH(QString, lettingGo);
        // The leading colons select the function under test; without them the name would mean this
        // test method. An empty name is kept away from frame(), which reads the first character
        // unchecked.
        QCOMPARE(::mouseButtonsLetGo(last.isEmpty() ? QByteArray() : frame(last)),
                 lettingGo.isEmpty() ? QByteArray() : frame(lettingGo));
    }

    // Frames handed to the port by name ("hello" the greeting); unwritten: bytes the port still
    // held; the rest owed: the last `rest` bytes of the frame at `begun` (-1: none).
    void unsentAtClose_data()
    {
        QTest::addColumn<QStringList>("handed");
        QTest::addColumn<int>("unwritten");
        QTest::addColumn<int>("begun");
        QTest::addColumn<int>("rest");
        QTest::addColumn<bool>("framesLost");
        QTest::newRow("all written") << QStringList{"k2:4"} << 0 << -1 << 0 << false;
        // Of 14 bytes 5 are unwritten, so 9 have gone out and the device is left in the middle of
        // a frame until it gets the last 5.
        QTest::newRow("a frame begun") << QStringList{"k2:4"} << 5 << 0 << 5 << true;
        // All 14 bytes are still waiting, so the device has seen nothing of the press and there is
        // no frame to complete.
        QTest::newRow("a press not begun is not owed") << QStringList{"k2:4"} << 14 << -1 << 0 << true;
        // The greeting is not a frame: its last 3 bytes are owed, but no frame counts as lost.
        QTest::newRow("only the greeting, begun") << QStringList{"hello"} << 3 << 0 << 3 << false;
        // Unwritten bytes are counted back from the end: the 13 of the mouse frame first, then the
        // last 2 of the greeting, which is therefore the one begun.
        QTest::newRow("a frame after the begun greeting") << QStringList{"hello", "m1:5"} << 13 + 2 << 0 << 2 << true;
        // The 5 bytes of the greeting wait whole behind the last 4 of the keyboard frame, so only
        // those 4 are owed.
        QTest::newRow("the greeting after the begun frame") << QStringList{"k0", "hello"} << 5 + 4 << 0 << 4 << true;
        // Of 27 bytes 21 are written: the whole keyboard frame and 7 bytes of the mouse frame.
        QTest::newRow("the last of two begun") << QStringList{"k2:4", "m1:5"} << 6 << 1 << 6 << true;
    }
    void unsentAtClose()
    {
        QFETCH(QStringList, handed);
        QFETCH(int, unwritten);
        QFETCH(int, begun);
        QFETCH(int, rest);
        QFETCH(bool, framesLost);
        const QByteArray greeting("hello");
        QList<QByteArray> frames;
        for (const QString &name : handed)
            frames << (name == QLatin1String("hello") ? greeting : frame(name));
        const UnsentAtClose unsent = ::unsentAtClose(frames, unwritten, greeting);
        QCOMPARE(unsent.framesLost, framesLost);
        QCOMPARE(unsent.begunRest, begun < 0 ? QByteArray() : frames.at(begun).right(rest));
    }

    void reopen_data()
    {
        QTest::addColumn<QString>("lost");
        QTest::addColumn<bool>("open");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<bool>("reopen");
        QTest::newRow("lost and listed again") << "ttyACM0" << false << QStringList{"ttyS0", "ttyACM0"} << true;
        QTest::newRow("lost, not listed yet") << "ttyACM0" << false << QStringList{"ttyS0"} << false;
        // Names are compared without regard to letter case or to spaces around them.
        QTest::newRow("listed in other letter case") << "ttyACM0" << false << QStringList{" TTYACM0 "} << true;
        QTest::newRow("nothing lost (closed or chosen away from)") << "" << false << QStringList{"ttyACM0"} << false;
        QTest::newRow("open again already") << "ttyACM0" << true << QStringList{"ttyACM0"} << false;
    }
    void reopen()
    {
        QFETCH(QString, lost);
        QFETCH(bool, open);
        QFETCH(QStringList, present);
        QFETCH(bool, reopen);
        // The second member is the same for all rows, so the table tests the decision on the name,
        // the open state and the list alone.
        QCOMPARE(shouldReopenLostPort(LostPort{lost, 2000000}, open, present), reopen);
    }

    void freeZvCdcPort_data()
    {
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("port");
        // ttyS0 comes first but lacks the description, so taking simply the first port would be
        // wrong. The description matches in either letter case, and the result is the bare name
        // before the parenthesis.
        const QStringList two = {"ttyS0", "ttyACM0 (ZV CDC - maker)", "ttyACM1 (zv cdc)"};
        QTest::newRow("nothing taken: the first") << two << QStringList{} << "ttyACM0";
        QTest::newRow("the first taken: the next") << two << QStringList{"ttyACM0"} << "ttyACM1";
        // The description here differs from the listed one, so the two must be compared by name
        // alone.
        QTest::newRow("taken as a display text") << two << QStringList{"ttyACM0 (ZV CDC)"} << "ttyACM1";
        QTest::newRow("taken in other letter case") << two << QStringList{"TTYACM0"} << "ttyACM1";
        QTest::newRow("every one taken") << two << QStringList{"ttyACM1", "ttyACM0"} << "";
        QTest::newRow("a taken port of another kind changes nothing") << two << QStringList{"ttyS0"} << "ttyACM0";
        QTest::newRow("none listed") << QStringList{"ttyS0", "ttyUSB0 (Other)"} << QStringList{} << "";
        // The space before the path and the two after it must be gone from the result.
        QTest::newRow("path with description, name trimmed")
            << QStringList{" /dev/pts/3  (ZV CDC)", "/dev/pts/4 (ZV CDC)"} << QStringList{"/dev/pts/4"} << "/dev/pts/3";
    }
    void freeZvCdcPort()
    {
        QFETCH(QStringList, listed);
        QFETCH(QStringList, taken);
        QFETCH(QString, port);
        QCOMPARE(firstFreeZvCdcPort(listed, taken), port);
    }

    void portOfAnotherUsbDevice_data()
    {
        QTest::addColumn<QByteArray>("port");     // the port's USB device; empty: not known
        QTest::addColumn<QByteArray>("camera");   // the camera's identity
        QTest::addColumn<bool>("another");
        const QByteArray a = "usb:345f:2130:serial:ZV-0";
        const QByteArray byPort = "usb:345f:2130:port:pci0000:00/0000:00:14.0/usb1/1-4.2";
        QTest::newRow("the camera's own device") << a << a + ":if1.0" << false;
        QTest::newRow("another device") << QByteArray("usb:345f:2130:serial:ZV-1") << a + ":if1.0" << true;
        // "ZV" is where "ZV-0" begins, so a plain test for a common beginning would take this for
        // the camera's own device. After the port's identity the camera's has to end or go on with
        // its interface part.
        QTest::newRow("a serial number that begins the camera's")
            << QByteArray("usb:345f:2130:serial:ZV") << a + ":if1.0" << true;
        QTest::newRow("the camera's own device by its path") << byPort << byPort + ":if1.0" << false;
        QTest::newRow("the device on the next USB port")
            << QByteArray("usb:345f:2130:port:pci0000:00/0000:00:14.0/usb1/1-4.3") << byPort + ":if1.0" << true;
        QTest::newRow("a camera at its device, no interface") << a << a << false;
        // This row and the two after it lack an identity on one side. Without proof that the
        // devices differ, the port is not held to be another device's.
        QTest::newRow("port's device not known (a pseudo-terminal)") << QByteArray() << a + ":if1.0" << false;
        QTest::newRow("a camera without USB (Qt's id)") << a << QByteArray("/dev/video0") << false;
        QTest::newRow("camera not known") << a << QByteArray() << false;
    }
    void portOfAnotherUsbDevice()
    {
        QFETCH(QByteArray, port);
        QFETCH(QByteArray, camera);
        QFETCH(bool, another);
        QCOMPARE(isPortOfAnotherUsbDevice(port, camera), another);
    }
};

// Runs without an application object, so the rules tested here must not come to need one.
QTEST_APPLESS_MAIN(TstLinkRules)
#include "tst_link_rules.moc"
