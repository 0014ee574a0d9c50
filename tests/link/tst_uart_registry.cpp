// The serial registry: port-name texts, the port listing and the one manager per device.
#include "link/dbmanager.h"
#include "link/uart_manager.h"
#include "platform/core/serialportcatalog.h"

#include "fixtures/devsim/devicesimulator.h"

#include <QPointer>
#include <QSerialPortInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// The text helpers are checked first on data rows, then the process-wide registry and database are
// put to work. The later tests share those singletons, so managers and cached port lists left by
// one test still exist in the next one.
class TstUartRegistry : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void validPortName_data();
    void validPortName();
    void pureName_data();
    void pureName();
    void displayText_data();
    void displayText();
    void listingAndZvCdcPort();
    void noUsbPortListsNothing();
    void oneManagerPerDevice();
    void zvCdcPortConnects();

private:
    QString makeFile(const QString &name);
    QTemporaryDir m_dir;
};

// QtTest runs this once before the other tests. The database file lies in the temporary directory,
// so that directory has to be valid first, and oneManagerPerDevice needs the open database for its
// device rows.
void TstUartRegistry::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(DBManager::instance()->initDatabase(m_dir.filePath(QStringLiteral("registry.db"))));
}

// Called after each test function, failed ones included. Without it the ports set by
// listingAndZvCdcPort would still be listed when noUsbPortListsNothing runs.
void TstUartRegistry::cleanup()
{
    qunsetenv(SerialPortCatalog::kExtraPortsVariable);
}

// Creates an empty file to serve as a port path, because an extra entry whose path does not exist
// is left out of the listing. The path is returned even if the file could not be created; the
// listing test then fails on the absent entry.
QString TstUartRegistry::makeFile(const QString &name)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.close();
    return path;
}

void TstUartRegistry::validPortName_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("empty") << "" << false;
    const QStringList placeholders = {"No COM ports with SERIAL found",
                                      "No serial ports available",
                                      "Error: Serial port enumeration timeout",
                                      "Error: Failed to get serial ports",
                                      "Error: Unknown error getting serial ports",
                                      "正在搜索串口...",
                                      "未找到COM串口设备",
                                      "未找到tty串口设备",
                                      "未找到串口设备",
                                      "获取串口列表失败",
                                      "获取串口列表时发生未知错误",
                                      "请选择串口",
                                      "串口已断开"};
    for (const QString &p : placeholders)
        QTest::newRow(qPrintable(QStringLiteral("placeholder ") + p)) << p << false;
    QTest::newRow("pure mac name") << "cu.usbmodem1101" << true;
    QTest::newRow("mac display text") << "tty.usbserial-1 (USB - Maker - 123)" << true;
    QTest::newRow("linux display text") << "ttyACM0 (ZV CDC)" << true;
    QTest::newRow("bluetooth") << "cu.Bluetooth-Incoming-Port" << false;
    // The check does not trim: without the leading space this same name is valid, as the "pure mac
    // name" row shows.
    QTest::newRow("leading space") << " cu.usbmodem1101" << false;
    QTest::newRow("separator at index 0") << " (cu.usbmodem1)" << false;
}

void TstUartRegistry::validPortName()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    // Two classes offer this check, and one set of rows holds both to the same answers.
    QCOMPARE(UartManager::isValidSerialPortName(text), valid);
    QCOMPARE(DeviceUartManager::isValidSerialPortName(text), valid);
}

void TstUartRegistry::pureName_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("part");   // the name part, untrimmed
    QTest::addColumn<QString>("pure");   // and trimmed
    QTest::newRow("display text") << "cu.usbmodem1101 (USB Serial)"
                                  << "cu.usbmodem1101"
                                  << "cu.usbmodem1101";
    QTest::newRow("spaces around") << "  cu.usbmodem1101  "
                                   << "  cu.usbmodem1101  "
                                   << "cu.usbmodem1101";
    // The separator is a space followed by an opening bracket, found here at index 9. The part is
    // the 9 characters before it, outer spaces included; trimming happens only for the pure name.
    QTest::newRow("space before the separator") << " ttyACM0  (ZV CDC)"
                                                << " ttyACM0 "
                                                << "ttyACM0";
    // Splitting at the last separator would give "ttyACM0 (ZV CDC" instead.
    QTest::newRow("first separator counts") << "ttyACM0 (ZV CDC (2))"
                                            << "ttyACM0"
                                            << "ttyACM0";
    // A separator at index 0 would leave an empty name, so the text is not split at all; trimming
    // then removes just the leading space.
    QTest::newRow("separator at index 0") << " (x"
                                          << " (x"
                                          << "(x";
    QTest::newRow("path with description") << "/dev/pts/3 (ZV CDC)"
                                           << "/dev/pts/3"
                                           << "/dev/pts/3";
    QTest::newRow("empty") << ""
                           << ""
                           << "";
}

void TstUartRegistry::pureName()
{
    QFETCH(QString, text);
    QFETCH(QString, part);
    QFETCH(QString, pure);
    QCOMPARE(UartManager::portNamePartOfDisplayItem(text), part);
    QCOMPARE(UartManager::purePortNameFromDisplayItem(text), pure);
}

void TstUartRegistry::displayText_data()
{
    QTest::addColumn<QStringList>("fields");   // name, description, manufacturer, serial number
    QTest::addColumn<QString>("text");
    QTest::newRow("all") << QStringList{"cu.usbmodem1101", "USB Serial", "Maker", "123"}
                         << "cu.usbmodem1101 (USB Serial - Maker - 123)";
    QTest::newRow("no serial number") << QStringList{"cu.usbmodem1101", "USB Serial", "Maker", ""}
                                      << "cu.usbmodem1101 (USB Serial - Maker)";
    QTest::newRow("no manufacturer") << QStringList{"ttyACM0", "ZV CDC", "", "77"} << "ttyACM0 (ZV CDC - 77)";
    // Without a description the bare name is shown, even though a manufacturer and a serial number
    // are known.
    QTest::newRow("no description") << QStringList{"cu.usbmodem1101", "", "Maker", "123"} << "cu.usbmodem1101";
}

void TstUartRegistry::displayText()
{
    QFETCH(QStringList, fields);
    QFETCH(QString, text);
    // The entry is filled by position, so the order of the four strings in the rows must follow
    // the order of the struct's fields.
    QCOMPARE(UartManager::formatPortDisplayName(SerialPortEntry{fields[0], fields[1], fields[2], fields[3]}), text);
}

void TstUartRegistry::listingAndZvCdcPort()
{
    const QString other = makeFile(QStringLiteral("other"));
    const QString first = makeFile(QStringLiteral("first"));
    const QString second = makeFile(QStringLiteral("second"));
    // Entries are path=description, separated by semicolons. The file "gone" is never created, so
    // its entry must not appear in the listing.
    qputenv(SerialPortCatalog::kExtraPortsVariable,
            QStringLiteral("%1=Modem;%2=my zv cdc;%3=ZV CDC;%4=Gone")
                .arg(other, first, second, m_dir.filePath(QStringLiteral("gone")))
                .toLocal8Bit());

    const QStringList ports = UartManager::getAvailableSerialPorts();
    const QStringList expected = {other + " (Modem)", first + " (my zv cdc)", second + " (ZV CDC)"};
    // Real ports of the machine may come first, so only the last three items are compared. They
    // keep the order of the variable.
    QCOMPARE(ports.mid(ports.size() - 3), expected);
    // The description is matched without regard to case and as a part of the text: "my zv cdc"
    // already counts, and it stands before the exact "ZV CDC". The result is the bare path, not
    // the display text.
    QCOMPARE(UartManager::findFirstZvCdcPortName(), first);

    // The cache is compared straight afterwards without an event loop, so preloading has to finish
    // before it returns.
    UartManager::instance()->preloadSerialPorts();
    QCOMPARE(UartManager::instance()->cachedPorts, ports);
}

// Qt lists only non-USB ports here, so without extra entries nothing is listed: no placeholder.
void TstUartRegistry::noUsbPortListsNothing()
{
    // A real USB port would be listed rightly and make the checks below fail, so the test is
    // skipped on such a machine.
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        if (SerialPortCatalog::isUsbSerialName(info.portName()))
            QSKIP("this machine has a USB serial port");
    }
    QVERIFY(UartManager::getAvailableSerialPorts().isEmpty());
    QVERIFY(UartManager::findFirstZvCdcPortName().isEmpty());
    // In a full run the cache still holds the ports of listingAndZvCdcPort, so this also proves
    // that an empty result replaces an older list.
    UartManager::instance()->preloadSerialPorts();
    QVERIFY(UartManager::instance()->cachedPorts.isEmpty());
}

void TstUartRegistry::oneManagerPerDevice()
{
    const QString did = QStringLiteral("0123456789abcdef0123456789abcdef");
    // The row has to exist before the manager is first asked for, since port and baud rate are
    // taken from it at creation.
    DBManager::instance()->insertOrUpdateDevice({{"did", did}, {"uart_port", "ttyACM0"}, {"baud_rate", 115200}});
    UartManager *registry = UartManager::instance();
    QCOMPARE(UartManager::instance(), registry);

    DeviceUartManager *link = registry->getDeviceUartManager(did);
    QCOMPARE(link->deviceDid, did);
    QCOMPARE(link->portName, QStringLiteral("ttyACM0"));
    QCOMPARE(link->baudRate, 115200);
    // The registry is the QObject parent and so owns the manager; callers must not delete it.
    QCOMPARE(link->parent(), registry);

    // Asked again: the same manager, and the row is not read again.
    DBManager::instance()->insertOrUpdateDevice({{"did", did}, {"uart_port", "ttyACM1"}, {"baud_rate", 9600}});
    QCOMPARE(registry->getDeviceUartManager(did), link);
    QCOMPARE(link->portName, QStringLiteral("ttyACM0"));

    // Device ids are told apart by case, so the upper-case id gets a manager of its own.
    QVERIFY(registry->getDeviceUartManager(did.toUpper()) != link);
    // An empty id is a key like the others: it gets its own manager, and the same one when asked
    // again.
    DeviceUartManager *empty = registry->getDeviceUartManager(QString());
    QVERIFY(empty != link);
    QCOMPARE(registry->getDeviceUartManager(QString()), empty);

    // QPointer turns null when its object is destroyed. No event loop runs before the check, so
    // removal must delete the manager at once, and the raw pointer in link dangles until it is
    // assigned again.
    QPointer<DeviceUartManager> gone = link;
    registry->removeDeviceUartManager(did);
    QVERIFY(gone.isNull());
    registry->removeDeviceUartManager(did);   // absent: nothing
    // A new manager reads the row afresh and so sees ttyACM1, which the second insert stored while
    // the old manager kept ttyACM0.
    link = registry->getDeviceUartManager(did);
    QCOMPARE(link->portName, QStringLiteral("ttyACM1"));
}

// The start-up path: a simulator port described "ZV CDC" is found and connects with no setting.
void TstUartRegistry::zvCdcPortConnects()
{
    DeviceSimulator sim;
    QVERIFY(sim.start());
    qputenv(SerialPortCatalog::kExtraPortsVariable, (sim.portPath() + QStringLiteral("=ZV CDC")).toLocal8Bit());
    const QString name = UartManager::findFirstZvCdcPortName();
    QCOMPARE(name, sim.portPath());
    QVERIFY(UartManager::isValidSerialPortName(name));

    DeviceUartManager *link = UartManager::instance()->getDeviceUartManager(QStringLiteral("did-zvcdc"));
    // The spy is connected before the port is opened so that no early hello is missed. The wait
    // then runs the event loop for up to two seconds.
    QSignalSpy hello(&sim, &DeviceSimulator::helloReceived);
    QVERIFY(link->openSerialPort(name, DEFAULT_BAUD_RATE));
    QVERIFY(hello.wait(2000));
    link->closeSerialPort();
    // This status text is also one of the placeholders that validPortName rejects as a port name.
    QCOMPARE(link->statusText, QStringLiteral("串口已断开"));
}

QTEST_GUILESS_MAIN(TstUartRegistry)
#include "tst_uart_registry.moc"
