/*
 * Tests which serial port names count as USB ports, how the text of extra ports is parsed, and how
 * those extras join the system's port list. The first two work on values passed in. The last one
 * sets the environment variable that the catalog reads, creates one of the named paths, and
 * removes the variable again at the end, as it would otherwise affect later lookups in the
 * process.
 */
#include "platform/core/serialportcatalog.h"

#include <QTemporaryDir>
#include <QtTest>

class TstSerialCatalog : public QObject
{
    Q_OBJECT
private slots:
    void usbSerialName_data();
    void usbSerialName();
    void parseExtraPorts();
    void availablePortsListsPresentExtraEntries();
};

void TstSerialCatalog::usbSerialName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("usb");
    // Names are matched with their case and from the first character: "cu." or "tty." with "usb"
    // somewhere after it, or ttyACM and ttyUSB. The false rows each break one of these conditions.
    QTest::newRow("mac call-out modem") << "cu.usbmodem1101" << true;
    QTest::newRow("mac dial-in serial") << "tty.usbserial-10" << true;
    QTest::newRow("mac usb text anywhere") << "cu.SLAB_usbserial" << true;
    QTest::newRow("linux acm") << "ttyACM0" << true;
    QTest::newRow("linux usb") << "ttyUSB3" << true;
    // Accepted solely because the test passes this path as an extra port. /dev/pts/8 below is not
    // in that list and fails.
    QTest::newRow("extra entry") << "/dev/pts/7" << true;
    QTest::newRow("bluetooth") << "cu.Bluetooth-Incoming-Port" << false;
    QTest::newRow("mac full path") << "/dev/cu.usbmodem1" << false;
    QTest::newRow("upper-case usb part") << "cu.USBMODEM1" << false;
    QTest::newRow("upper-case prefix") << "TTY.usbserial" << false;
    QTest::newRow("linux full path") << "/dev/ttyACM0" << false;
    QTest::newRow("linux lower-case") << "ttyacm0" << false;
    QTest::newRow("built-in uart") << "ttyS0" << false;
    QTest::newRow("other pty") << "/dev/pts/8" << false;
    QTest::newRow("leading space") << " ttyACM0" << false;
    QTest::newRow("empty") << "" << false;
}

void TstSerialCatalog::usbSerialName()
{
    QFETCH(QString, name);
    QFETCH(bool, usb);
    QCOMPARE(SerialPortCatalog::isUsbSerialName(name, {QStringLiteral("/dev/pts/7")}), usb);
}

void TstSerialCatalog::parseExtraPorts()
{
    QStringList rejected;
    // Entries are separated by ";" and split at the first "=", so "/tmp/p=a=b" has the description
    // "a=b". Empty and blank pieces are dropped silently, a missing description is allowed, and a
    // missing path is rejected.
    const QList<SerialPortEntry> entries = SerialPortCatalog::parseExtraPorts(
        QStringLiteral(" /dev/pts/3 = ZV CDC ;;/tmp/p=a=b;/dev/pts/4; =lost; ;"), &rejected);
    QCOMPARE(entries.size(), 3);
    QCOMPARE(entries[0].portName, QStringLiteral("/dev/pts/3"));
    QCOMPARE(entries[0].description, QStringLiteral("ZV CDC"));
    QCOMPARE(entries[1].portName, QStringLiteral("/tmp/p"));
    QCOMPARE(entries[1].description, QStringLiteral("a=b"));
    QCOMPARE(entries[2].portName, QStringLiteral("/dev/pts/4"));
    QVERIFY(entries[2].description.isEmpty());
    // The rejected text is reported as it was written, with its leading space.
    QCOMPARE(rejected, QStringList{QStringLiteral(" =lost")});
    QVERIFY(SerialPortCatalog::parseExtraPorts(QString()).isEmpty());
}

// Qt never lists pseudo-terminals; the catalog adds the entries of the environment whose path
// exists, after Qt's ports, and the name rule accepts every entry named there.
void TstSerialCatalog::availablePortsListsPresentExtraEntries()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString present = dir.filePath(QStringLiteral("port-a"));
    const QString absent = dir.filePath(QStringLiteral("port-b"));
    QFile file(present);
    // An empty file is enough, since the catalog looks at whether the path exists.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    qputenv(SerialPortCatalog::kExtraPortsVariable,
            QStringLiteral("%1=ZV CDC;%2=Gone;=x").arg(present, absent).toLocal8Bit());

    // Has to be set up before the call that warns about "=x". QtTest fails the test if the message
    // does not come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("忽略没有路径的条目")));
    const QList<SerialPortEntry> ports = SerialPortCatalog::availablePorts();
    // The machine may have real ports, and they come first, so the extra entry is looked for at
    // the end and not at a fixed index.
    QCOMPARE(ports.last().portName, present);
    QCOMPARE(ports.last().description, QStringLiteral("ZV CDC"));
    for (const SerialPortEntry &port : ports)
        QVERIFY(port.portName != absent);
    // Without a second argument the extras come from the environment. They are read anew on each
    // call, as the same name is refused once the variable is gone.
    QVERIFY(SerialPortCatalog::isUsbSerialName(present));
    QVERIFY(SerialPortCatalog::isUsbSerialName(absent));
    QVERIFY(!SerialPortCatalog::isUsbSerialName(dir.filePath(QStringLiteral("port-c"))));
    qunsetenv(SerialPortCatalog::kExtraPortsVariable);
    QVERIFY(!SerialPortCatalog::isUsbSerialName(present));
}

QTEST_GUILESS_MAIN(TstSerialCatalog)
#include "tst_serialcatalog.moc"
