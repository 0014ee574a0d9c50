// The real program with three identical USB capture devices, each bound to a device simulator of
// its own: the rows an earlier version stored under Qt's ids are taken over by the devices once,
// and over restarts with cameras removed and the list reordered (so that every camera's video
// node and Qt id change) the camera on screen opens its own port, keys typed on the program's own
// display reach its own machine alone, and no row is added.
#include "devicesimulator.h"
#include "fakecamcontrol.h"
#include "link/dbmanager.h"
#include "link/device_key.h"
#include "zv_test_main.h"

#include <QtTest>

#include "private_display.h"

namespace {

constexpr int kDevices = 3;

zvtest::FakeCamera usbDevice(int i)
{
    zvtest::FakeCamera c = zvtest::FakeCamControl::captureDevice(QStringLiteral("ZV USB3 Video"),
                                                                 QStringLiteral("/dev/zvfake%1").arg(i));
    c.formats = {{QStringLiteral("MJPEG"), {1280, 720}, 30}};
    if (i == 1)
        c.usbPath = QStringLiteral("1-3");   // no serial number: known by its port
    else
        c.serial = QStringLiteral("ZV-%1").arg(i);
    return c;
}

QByteArray identityOf(int i)
{
    return i == 1 ? QByteArray("usb:345f:2130:port:pci0000:00/0000:00:14.0/usb1/1-3:if1.0")
                  : "usb:345f:2130:serial:ZV-" + QByteArray::number(i) + ":if1.0";
}

}   // namespace

class TestCameraBinding : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void eachDeviceKeepsItsPortOverRestarts();

private:
    QString dbFile() const { return m_root.filePath(QStringLiteral("data/Zavrion/db/zavrion.db")); }
    QString portOf(int i) const { return m_root.filePath(QStringLiteral("port-%1").arg(i)); }
    // identity -> stored port, and the number of rows.
    QHash<QByteArray, QString> storedPorts(int *rows);
    // Runs the program on these cameras; which camera it showed and which machine got its keys
    // (the only one that got any byte).
    void run(const QList<int> &listed, int *shown, int *keysAt);
    // Reads what the last program left in the pseudo-terminals: until the peers have had nothing
    // new for a while.
    void drainPeers();

    QTemporaryDir m_root;
    std::unique_ptr<zvtest::FakeCamControl> m_cams;
    DeviceSimulator m_sims[kDevices];
    zvtest::PrivateDisplay m_display;
};

void TestCameraBinding::initTestCase()
{
    QVERIFY(m_root.isValid());
    QCoreApplication::setApplicationName(QStringLiteral("Zavrion"));
    m_cams = std::make_unique<zvtest::FakeCamControl>(m_root.path());
    for (int i = 0; i < kDevices; ++i) {
        QVERIFY(m_sims[i].start());
        QVERIFY(QFile::link(m_sims[i].portPath(), portOf(i)));
    }
    QVERIFY(m_display.start());
    // An earlier version's rows: keyed by the process's camera counter, one port each.
    QVERIFY(QDir().mkpath(QFileInfo(dbFile()).path()));
    DBManager *db = DBManager::instance();
    QVERIFY(db->initDatabase(dbFile()));
    for (int i = 0; i < kDevices; ++i)
        QVERIFY(db->insertOrUpdateDevice({{DeviceColumn::did, deviceKeyOf(QByteArray::number(i))},
                                          {DeviceColumn::deviceName, QStringLiteral("USB video")},
                                          {DeviceColumn::deviceId, QString::number(i)},
                                          {DeviceColumn::uartPort, portOf(i)},
                                          {DeviceColumn::baudRate, 2000000}}));
    db->closeDatabase();
}

QHash<QByteArray, QString> TestCameraBinding::storedPorts(int *rows)
{
    QHash<QByteArray, QString> ports;
    DBManager *db = DBManager::instance();
    if (!db->initDatabase(dbFile()))
        return ports;
    const QList<DeviceRecord> all = db->getAllDevices();
    *rows = int(all.size());
    for (const DeviceRecord &row : all)
        ports.insert(row.value(DeviceColumn::deviceId).toByteArray(), row.value(DeviceColumn::uartPort).toString());
    db->closeDatabase();
    return ports;
}

void TestCameraBinding::run(const QList<int> &listed, int *shown, int *keysAt)
{
    *shown = -1;
    *keysAt = -1;
    QList<zvtest::FakeCamera> cameras;
    for (int i : listed)
        cameras << usbDevice(i);
    m_cams->setCameras(cameras);
    m_cams->clearEvents();
    for (DeviceSimulator &sim : m_sims)
        sim.clearRecords();
    QList<QSignalSpy *> bytes;
    for (DeviceSimulator &sim : m_sims)
        bytes << new QSignalSpy(&sim, &DeviceSimulator::bytesReceived);
    const auto dropSpies = qScopeGuard([&] { qDeleteAll(bytes); });

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_root.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_root.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_root.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), m_root.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("QT_MEDIA_BACKEND"), QStringLiteral("gstreamer"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), m_display.name);
    QStringList ports;
    for (int i = 0; i < kDevices; ++i)
        ports << portOf(i) + QStringLiteral("=USB Serial");
    env.insert(QStringLiteral("ZAVRION_EXTRA_SERIAL_PORTS"), ports.join(QLatin1Char(';')));
    QProcess program;
    program.setProcessEnvironment(env);
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setStandardErrorFile(m_root.filePath(QStringLiteral("program.log")), QIODevice::Append);
    program.start(QStringLiteral(ZV_PROGRAM_PATH), QStringList());
    QVERIFY(program.waitForStarted(10000));
    const auto stop = qScopeGuard([&] {
        program.terminate();
        if (!program.waitForFinished(10000))
            program.kill();
        program.waitForFinished(5000);
        drainPeers();
    });

    const auto shownPath = [&] {
        for (const zvtest::FakeCamEvent &e : m_cams->events())
            if (e.event == QLatin1String("open") && e.pid == program.processId())
                return e.path;
        return QString();
    };
    QTRY_VERIFY_WITH_TIMEOUT(!shownPath().isEmpty(), 30000);
    *shown = shownPath().right(1).toInt();
    QVERIFY(listed.contains(*shown));
    const auto linkedSim = [&] {
        for (int i = 0; i < kDevices; ++i)
            if (m_sims[i].helloCount() > 0)
                return i;
        return -1;
    };
    QTRY_VERIFY_WITH_TIMEOUT(linkedSim() >= 0, 20000);
    const int own = linkedSim();

    // Real keys: a click on the picture, then "a" until a key arrives.
    const auto mainWindow = [&] {
        return m_display
            .xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                      QStringLiteral("^Zavrion$")})
            .section(QLatin1Char('\n'), 0, 0);
    };
    QTRY_VERIFY_WITH_TIMEOUT(!mainWindow().isEmpty(), 20000);
    const QString window = mainWindow();
    m_display.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    m_display.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("500"),
                       QStringLiteral("300"), QStringLiteral("click"), QStringLiteral("1")});
    QTRY_VERIFY_WITH_TIMEOUT((m_display.xdotool({QStringLiteral("type"), QStringLiteral("--delay"),
                                                 QStringLiteral("30"), QStringLiteral("a")}),
                              QTest::qWaitFor([&] { return !m_sims[own].keyboardFrames().isEmpty(); }, 500)),
                             15000);
    for (int i = 0; i < kDevices; ++i)
        QVERIFY2(i == own || bytes.at(i)->isEmpty(), qPrintable(QStringLiteral("bytes at machine %1").arg(i)));
    *keysAt = own;
}

void TestCameraBinding::drainPeers()
{
    // The program was ended without closing its ports.
    for (DeviceSimulator &sim : m_sims)
        sim.releaseExclusiveMode();
    QList<QSignalSpy *> bytes;
    for (DeviceSimulator &sim : m_sims)
        bytes << new QSignalSpy(&sim, &DeviceSimulator::bytesReceived);
    QElapsedTimer quiet;
    quiet.start();
    QElapsedTimer limit;
    limit.start();
    qsizetype seen = 0;
    while (quiet.elapsed() < 300 && limit.elapsed() < 5000) {
        QTest::qWait(20);
        qsizetype now = 0;
        for (const QSignalSpy *spy : bytes)
            now += spy->size();
        if (now != seen) {
            seen = now;
            quiet.restart();
        }
    }
    qDeleteAll(bytes);
}

void TestCameraBinding::eachDeviceKeepsItsPortOverRestarts()
{
    // First start: the devices take the earlier rows over, one each, under their identities.
    int shown = -1;
    int keysAt = -1;
    run({0, 1, 2}, &shown, &keysAt);
    QVERIFY(keysAt >= 0);
    int rows = 0;
    const QHash<QByteArray, QString> binding = storedPorts(&rows);
    QCOMPARE(rows, kDevices);
    QCOMPARE(QSet<QByteArray>(binding.keyBegin(), binding.keyEnd()),
             (QSet<QByteArray>{identityOf(0), identityOf(1), identityOf(2)}));
    QCOMPARE(QSet<QString>(binding.cbegin(), binding.cend()), (QSet<QString>{portOf(0), portOf(1), portOf(2)}));
    QCOMPARE(binding.value(identityOf(shown)), portOf(keysAt));

    // Devices removed and the list reordered: each camera shown opens the port of its own row.
    const QList<QList<int>> restarts{{2, 1}, {1, 0, 2}, {2}, {0}, {1}};
    for (const QList<int> &listed : restarts) {
        run(listed, &shown, &keysAt);
        QVERIFY2(keysAt >= 0 && binding.value(identityOf(shown)) == portOf(keysAt),
                 qPrintable(QStringLiteral("camera %1 sent its keys to machine %2").arg(shown).arg(keysAt)));
        QCOMPARE(storedPorts(&rows), binding);
        QCOMPARE(rows, kDevices);
    }
}

ZV_TEST_MAIN(TestCameraBinding)
#include "tst_camera_binding.moc"
