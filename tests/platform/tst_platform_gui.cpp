/*
 * Checks the desktop helpers against surroundings the test makes itself, so the results do not
 * depend on the machine's own cameras, ports or permissions. The device lookups take a root
 * folder, which lets a temporary directory take the place of sysfs: a _data slot lists files and
 * links, and the slot of the same name builds them and compares the answer. The consent test
 * drives shared static state through the ForTesting calls, and cleanup puts that state back. The
 * save dialog test queues its callback before it opens the modal dialog, because the opening call
 * returns after the dialog has closed.
 */
#include <QtTest>

#include "platform/gui/platformcameras.h"
#include "platform/gui/platformconsent.h"
#include "platform/gui/savefiledialog.h"

#include <QFileDialog>
#include <QLineEdit>
#include "zv_test_main.h"

using Consent = PlatformConsent;
using DeviceList = std::vector<std::pair<std::string, std::string>>;
// Lets addColumn and QFETCH carry the type. The alias is needed because the comma inside the pair
// would split the macro's argument.
Q_DECLARE_METATYPE(DeviceList)

namespace {

// Files "path=content" under root; a content of "-> target" makes a link.
bool writeTree(const QString &root, const QStringList &files)
{
    const QDir dir(root);
    for (const QString &file : files) {
        // The split is at the first "=": "a/b=c=d" gives the path "a/b" and the content "c=d". An
        // entry without "=" becomes an empty file.
        const QString path = file.section(QLatin1Char('='), 0, 0);
        const QString content = file.section(QLatin1Char('='), 1);
        // Parent folders are made on demand, so the list needs no entries for folders. A folder
        // that exists already is no error.
        if (!dir.mkpath(QFileInfo(dir.filePath(path)).path()))
            return false;
        if (content.startsWith(QLatin1String("-> "))) {
            // The target is stored as written, so a relative one is resolved from the folder that
            // holds the link, not from root. It need not exist yet, so a link may precede its
            // target in the list.
            if (!QFile::link(content.mid(3), dir.filePath(path)))
                return false;
            continue;
        }
        QFile f(dir.filePath(path));
        // Writing empty content returns 0, not an error, which lets an entry such as "serial="
        // produce an empty file.
        if (!f.open(QIODevice::WriteOnly) || f.write(content.toUtf8()) < 0)
            return false;
    }
    return true;
}

}   // namespace

class TestPlatformGui : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this after each data row too, and also after a failed one, so a status set by
    // one test cannot leak into the next.
    void cleanup() { Consent::resetForTesting(); }
    void listsVideoDevicesFromSysfs_data();
    void listsVideoDevicesFromSysfs();
    void usbIdentityOfVideoNode_data();
    void usbIdentityOfVideoNode();
    void usbDeviceOfSerialPort_data();
    void usbDeviceOfSerialPort();
    void answersArriveLaterAndOnlyWhileContextLives();
    void consentTexts_data();
    void consentTexts();
    void ownSaveDialogHandsOverATooLongName();
};

void TestPlatformGui::listsVideoDevicesFromSysfs_data()
{
    // Entries "folder=name"; a folder without "=" has no name file.
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<DeviceList>("expected");
    QTest::newRow("none") << QStringList{} << DeviceList{};
    // The input is deliberately unsorted. Sorting by text would put video10 before video2; the
    // expected list follows the number. The newline that ends the second name must be trimmed.
    QTest::newRow("device number order") << QStringList{QStringLiteral("video10=Ten"),
                                                        QStringLiteral("video2=ZV USB3 Video\n"),
                                                        QStringLiteral("video0=Integrated Camera")}
                                         << DeviceList{{"/dev/video0", "Integrated Camera"},
                                                       {"/dev/video2", "ZV USB3 Video"},
                                                       {"/dev/video10", "Ten"}};
    // A folder without a name file is left out altogether rather than listed with an empty name.
    QTest::newRow("folder without name") << QStringList{QStringLiteral("video1"), QStringLiteral("video3=Cam")}
                                         << DeviceList{{"/dev/video3", "Cam"}};
}

void TestPlatformGui::listsVideoDevicesFromSysfs()
{
    QFETCH(QStringList, entries);
    QFETCH(DeviceList, expected);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    for (const QString &entry : entries) {
        const QString folder = entry.section(QLatin1Char('='), 0, 0);
        QVERIFY(QDir(root.path()).mkdir(folder));
        // The folder stays behind without a name file, which is the case the lookup has to skip.
        if (!entry.contains(QLatin1Char('=')))
            continue;
        // The file object ends with each pass of the loop, which closes it, so the text is on disk
        // before the lookup reads it.
        QFile name(root.filePath(folder + QStringLiteral("/name")));
        QVERIFY(name.open(QIODevice::WriteOnly));
        name.write(entry.section(QLatin1Char('='), 1).toUtf8());
    }
    QCOMPARE(getAllVideoDevices(root.path()), expected);
    // A root that does not exist yields an empty list, the same answer as a root without devices.
    QVERIFY(getAllVideoDevices(root.filePath(QStringLiteral("missing"))).empty());
}

void TestPlatformGui::usbIdentityOfVideoNode_data()
{
    // A kernel-like tree: "files" are "path=content" (a content of "-> target" makes a link),
    // the node looked up, the identity read.
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("node");
    QTest::addColumn<QByteArray>("identity");
    // The vendor, product and serial files belong to the device folder 1-4.2. Its interface
    // 1-4.2:1.0 lies one level below, and the part after the colon becomes the "if1.0" at the end
    // of the identity.
    const QString usb = QStringLiteral("devices/pci0000:00/0000:00:14.0/usb1/1-4.2");
    const QString node = usb + QStringLiteral("/1-4.2:1.0/video4linux/video2");
    // Both links are relative, as each is resolved from its own folder. From
    // .../1-4.2:1.0/video4linux/video2, "../.." leads to the interface folder 1-4.2:1.0; from
    // class/video4linux, "../../" leads to the root, where devices/ begins.
    const QStringList camera{usb + QStringLiteral("/idVendor=345f"), usb + QStringLiteral("/idProduct=2130\n"),
                             node + QStringLiteral("/name=ZV USB3 Video"), node + QStringLiteral("/device=-> ../.."),
                             QStringLiteral("class/video4linux/video2=-> ../../") + node};
    QTest::newRow("serial number") << (camera + QStringList{usb + QStringLiteral("/serial=ZV-0042\n")})
                                   << QStringLiteral("video2") << QByteArray("usb:345f:2130:serial:ZV-0042:if1.0");
    // Without a serial number the device is told apart by where it is plugged in: the path of its
    // folder below devices/.
    QTest::newRow("no serial: port path") << camera << QStringLiteral("video2")
                                          << QByteArray("usb:345f:2130:port:pci0000:00/0000:00:14.0/usb1/1-4.2:if1.0");
    // An empty serial file counts as no serial; otherwise such devices of one model would share
    // the same identity.
    QTest::newRow("empty serial: port path")
        << (camera + QStringList{usb + QStringLiteral("/serial=")}) << QStringLiteral("video2")
        << QByteArray("usb:345f:2130:port:pci0000:00/0000:00:14.0/usb1/1-4.2:if1.0");
    QTest::newRow("other node") << camera << QStringLiteral("video3") << QByteArray();
    // Joined to class/video4linux, this text would reach the existing video2 entry. The empty
    // answer shows that the name itself is checked before it is used as a path.
    QTest::newRow("not a node name") << camera << QStringLiteral("../video4linux/video2") << QByteArray();
    const QString platformNode = QStringLiteral("devices/platform/vivid.0/video4linux/video0");
    // The device link resolves to devices/platform/vivid.0, and neither that folder nor one above
    // it in the tree has an idVendor file, so there is no identity to give.
    QTest::newRow("no USB device behind the node")
        << QStringList{platformNode + QStringLiteral("/name=vivid"), platformNode + QStringLiteral("/device=-> ../.."),
                       QStringLiteral("class/video4linux/video0=-> ../../") + platformNode}
        << QStringLiteral("video0") << QByteArray();
    // A tree whose USB folders lie outside devices/ (a link out of the tree) is not followed there.
    QTest::newRow("device link out of the tree")
        << QStringList{QStringLiteral("outside/1-1/idVendor=1111"), QStringLiteral("outside/1-1/idProduct=2222"),
                       QStringLiteral("outside/1-1/1-1:1.0/name=x"), QStringLiteral("devices/placeholder=x"),
                       QStringLiteral("class/video4linux/video0/device=-> ../../../outside/1-1/1-1:1.0")}
        << QStringLiteral("video0") << QByteArray();
}

void TestPlatformGui::usbIdentityOfVideoNode()
{
    QFETCH(QStringList, files);
    QFETCH(QString, node);
    QFETCH(QByteArray, identity);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(writeTree(root.path(), files));
    // The leading "::" is required: inside the class the plain name would find this slot instead
    // of the function under test.
    QCOMPARE(::usbIdentityOfVideoNode(root.path(), node), identity);
    QCOMPARE(::usbIdentityOfVideoNode(root.filePath(QStringLiteral("missing")), node), QByteArray());
}

void TestPlatformGui::usbDeviceOfSerialPort_data()
{
    // The tree as above, the port looked up, its device, and that device as the identity of the
    // camera on the same device gives it.
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QByteArray>("device");
    const QString usb = QStringLiteral("devices/pci0000:00/0000:00:14.0/usb1/1-4.2");
    // The port sits on interface 1.2 and the camera on 1.0 of the same device 1-4.2, so both must
    // lead to the same device text although their interfaces differ.
    const QString tty = usb + QStringLiteral("/1-4.2:1.2/tty/ttyACM0");
    const QString node = usb + QStringLiteral("/1-4.2:1.0/video4linux/video2");
    const QStringList device{
        usb + QStringLiteral("/idVendor=345f"),    usb + QStringLiteral("/idProduct=2130"),
        tty + QStringLiteral("/device=-> ../.."),  QStringLiteral("class/tty/ttyACM0=-> ../../") + tty,
        node + QStringLiteral("/device=-> ../.."), QStringLiteral("class/video4linux/video2=-> ../../") + node};
    // The expected text is the camera identity without its ":if1.0" ending, because it names the
    // whole device and not one interface.
    QTest::newRow("serial number") << (device + QStringList{usb + QStringLiteral("/serial=ZV-0042")})
                                   << QStringLiteral("ttyACM0") << QByteArray("usb:345f:2130:serial:ZV-0042");
    QTest::newRow("no serial: port path")
        << device << QStringLiteral("ttyACM0") << QByteArray("usb:345f:2130:port:pci0000:00/0000:00:14.0/usb1/1-4.2");
    // The port may be given as a bare name or with /dev/ in front; both reach the same entry in
    // class/tty.
    QTest::newRow("by its path under /dev") << device << QStringLiteral("/dev/ttyACM0")
                                            << QByteArray("usb:345f:2130:port:pci0000:00/0000:00:14.0/usb1/1-4.2");
    QTest::newRow("a port not listed (a pseudo-terminal)") << device << QStringLiteral("/dev/pts/3") << QByteArray();
    const QString platformTty = QStringLiteral("devices/platform/serial8250/tty/ttyS0");
    QTest::newRow("no USB device behind the port")
        << QStringList{platformTty + QStringLiteral("/device=-> ../.."),
                       QStringLiteral("class/tty/ttyS0=-> ../../") + platformTty}
        << QStringLiteral("ttyS0") << QByteArray();
}

void TestPlatformGui::usbDeviceOfSerialPort()
{
    QFETCH(QStringList, files);
    QFETCH(QString, port);
    QFETCH(QByteArray, device);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(writeTree(root.path(), files));
    QCOMPARE(::usbDeviceOfSerialPort(root.path(), port), device);
    QCOMPARE(::usbDeviceOfSerialPort(root.filePath(QStringLiteral("missing")), port), QByteArray());
    // Read from the same tree, to check that the two lookups agree. For the row with ttyS0 there
    // is no video2, and the result goes unused.
    const QByteArray camera = ::usbIdentityOfVideoNode(root.path(), QStringLiteral("video2"));
    // The pseudo-terminal row has a camera but expects no device for the port, so a comparison
    // there would fail wrongly. In the others, "usb:345f:2130:serial:ZV-0042:if1.0" is cut to
    // "usb:345f:2130:serial:ZV-0042".
    if (!device.isEmpty())
        QCOMPARE(usbDeviceOfIdentity(camera), device);
}

void TestPlatformGui::answersArriveLaterAndOnlyWhileContextLives()
{
    QCOMPARE(Consent::check(Consent::Resource::Camera), Consent::Status::Granted);
    QObject context;
    QList<Consent::Status> answers;
    auto record = [&answers](Consent::Status s) { answers << s; };

    // The status is known already, yet the callback must not run inside request: callers can
    // finish their own work first. The answer comes once the event loop turns, which QTRY_COMPARE
    // makes happen.
    Consent::request(Consent::Resource::Camera, &context, record);
    QVERIFY(answers.isEmpty());
    QTRY_COMPARE(answers, QList<Consent::Status>{Consent::Status::Granted});

    // An undetermined status keeps the following requests waiting until answerForTesting settles
    // them.
    Consent::setStatusForTesting(Consent::Resource::Camera, Consent::Status::Undetermined);
    Consent::request(Consent::Resource::Camera, &context, record);
    auto *gone = new QObject;
    Consent::request(Consent::Resource::Camera, gone, record);
    // Counted while both contexts are alive, which proves that the second request was really
    // waiting when its context is destroyed.
    QCOMPARE(Consent::pendingRequestCountForTesting(Consent::Resource::Camera), 2);
    delete gone;
    Consent::answerForTesting(Consent::Resource::Camera, Consent::Status::Denied);
    // The status changes at once, before the waiting callbacks have been delivered.
    QCOMPARE(Consent::check(Consent::Resource::Camera), Consent::Status::Denied);
    QTRY_COMPARE(answers.size(), 2);
    QCOMPARE(answers.last(), Consent::Status::Denied);
    // The sentinel: an answer for a living context, queued after the others.
    bool sentinel = false;
    // The status is Denied by now, so this request is answered without another answerForTesting.
    // Once it arrives, a wrong answer for the destroyed context would have arrived too, which
    // makes the count below conclusive without a fixed wait.
    Consent::request(Consent::Resource::Camera, &context, [&sentinel](Consent::Status) { sentinel = true; });
    QTRY_VERIFY(sentinel);
    QCOMPARE(answers.size(), 2);   // none for the destroyed context
    // The two resources keep separate states: denying the camera leaves the microphone as it was.
    QCOMPARE(Consent::check(Consent::Resource::Microphone), Consent::Status::Granted);
}

void TestPlatformGui::consentTexts_data()
{
    QTest::addColumn<Consent::Status>("status");
    QTest::addColumn<QString>("text");
    QTest::newRow("undetermined") << Consent::Status::Undetermined << QStringLiteral("未确定");
    QTest::newRow("granted") << Consent::Status::Granted << QStringLiteral("已授予");
    QTest::newRow("denied") << Consent::Status::Denied << QStringLiteral("被拒绝");
}

void TestPlatformGui::consentTexts()
{
    QFETCH(Consent::Status, status);
    QFETCH(QString, text);
    // consentText returns UTF-8 bytes, so they are decoded explicitly before the comparison.
    QCOMPARE(QString::fromUtf8(consentText(status)), text);
}

// Qt's own dialog would keep a 300-character name to itself: the caller gets it, and its save says
// why it fails.
void TestPlatformGui::ownSaveDialogHandsOverATooLongName()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // 296 letters and the four characters of ".zip" make 300, more than the 255 that common file
    // systems allow for one name.
    const QString name = QString(296, QLatin1Char('n')) + QStringLiteral(".zip");
    bool stuck = false;
    // Queued before askSaveFile, because that call blocks. The timer fires inside the dialog's own
    // event loop, when the dialog is the active modal widget.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        // This is the object name that Qt's widget-based file dialog gives its name field; a
        // native dialog would have no such child.
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(edit);
        edit->setText(name);
        // accept is protected in QFileDialog, so it is called by name. Within one thread the call
        // is direct, so the visibility tested next already shows its outcome.
        QMetaObject::invokeMethod(dialog, "accept");
        if (dialog->isVisible()) {   // refused without a word
            stuck = true;
            // Closes a dialog that refused the name, so that askSaveFile returns and the test
            // fails at the check of stuck instead of hanging.
            dialog->reject();
        }
    });
    SaveFileQuestion question;
    question.caption = QStringLiteral("save");
    question.defaultPath = dir.filePath(QStringLiteral("a.zip"));
    question.defaultSuffix = QStringLiteral("zip");
    // Asks for the dialog that the callback above can find and operate.
    question.ownDialog = true;
    const QString answer = askSaveFile(question);
    QVERIFY(!stuck);
    // The name must come back whole, neither shortened nor given a second ".zip" from
    // defaultSuffix.
    QCOMPARE(QFileInfo(answer).fileName(), name);
    QCOMPARE(QFileInfo(answer).absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
}

ZV_TEST_MAIN(TestPlatformGui)
#include "tst_platform_gui.moc"
