// The device settings dialog on fake cameras, the test PulseAudio and two simulated devices: its
// accordion and lists, a camera switch, the audio binding and its re-pairing, a port and a rate
// that reopen the link, truthful messages for a vanished camera and a port that will not open,
// the warnings without a device, placeholders that ignore clicks, and the console's way to it.
#include <QtTest>

#include <QApplication>
#include <QAudioDevice>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>

#include "console/orbelvideo.h"
#include "console/orbelvideo_test_access.h"
#include "device_test_support.h"
#include "devices/device_rules.h"
#include "devices/devicesettingsdialog.h"
#include "devicesimulator.h"
#include "env/file_size_limit.h"
#include "env/store_lock.h"
#include "link/dbmanager.h"
#include "link/uart_manager.h"
#include "platform/core/serialportcatalog.h"
#include "platform/gui/outside_text.h"
#include "platform/gui/modalbox.h"
#include "zv_test_main.h"

using namespace zvtest;

namespace {

// Looks the input up afresh on each call and matches its description exactly. An empty id means
// the test PulseAudio does not offer it; initTestCase() stops the run in that case.
QByteArray uacInputId()
{
    for (const QAudioDevice &d : QMediaDevices::audioInputs()) {
        if (d.description() == QLatin1String("ZV_USB3_Audio"))
            return d.id();
    }
    return QByteArray();
}

// Matches by prefix because some entries carry more than the name, such as an audio input followed
// by its id. The first match in list order wins, so pass a text that no earlier entry begins with.
// Without a match the result is null, which click() turns into a failure.
QListWidgetItem *itemNamed(QListWidget *list, const QString &text)
{
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->text() == text || list->item(i)->text().startsWith(text))
            return list->item(i);
    }
    return nullptr;
}

}   // namespace

// Cameras, simulators and the port list are set up once and shared; the store, the console and the
// dialog are new for each test. A test calls makeConsole() before showDialog(), which needs both
// the console and its message spy, then clicks entries and compares three views of the result: the
// messages, the hint and the stored row. A test that changes the cameras can leave them so, since
// cleanup() puts them back, but one that changes the port variable restores it itself.
class TestDeviceSettingsDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void accordionOpensOneSectionAtATime();
    void listsTheConsoleDevice();
    void switchesTheCamera();
    void vanishedCameraIsNotSwitchedTo();
    void bindsTheAudioInputAndPairsItAgain();
    void bindingWithoutADeviceRowIsSaidToFail();
    void bindingThatIsNotStoredIsSaidToFail_data();
    void bindingThatIsNotStoredIsSaidToFail();
    void portAndRateReopenTheLink();
    void portThatWillNotOpenIsSaidSo();
    void portAndRateOnAFullDiskAreSaidNotSaved();
    void withoutADeviceWarnsAndPlaceholdersIgnoreClicks();
    void consoleOpensIt();

private:
    void makeConsole(bool withCamera = true);
    void showDialog();
    QListWidget *list(int section) const;
    void click(int section, QListWidgetItem *item);
    // Takes the last label in child order, so the hint has to remain the last label the dialog
    // creates. The dialog must exist.
    QString hint() const { return m_dialog->findChildren<QLabel *>().last()->text(); }
    QStringList messages() const;

    QTemporaryDir m_dir;
    std::unique_ptr<FakeCamControl> m_cams;
    // Listed first among the ports, so a device whose row stores no port gets this one.
    DeviceSimulator m_simA;
    DeviceSimulator m_simB;
    QString m_brokenPort;
    // Declared before the dialog, which keeps a pointer to it: members are destroyed in reverse
    // order, so the dialog goes first even when cleanup() did not run.
    std::unique_ptr<OrbelVideo> m_console;
    std::unique_ptr<DeviceSettingsDialog> m_dialog;
    // Made by makeConsole() together with the console it watches. showDialog() empties it, and
    // messages() reads it without emptying it.
    std::unique_ptr<QSignalSpy> m_messages;
    QStringList m_boxes;   // "title: text" of every warning box
};

void TestDeviceSettingsDialog::initTestCase()
{
    QVERIFY(startFakeCameras(m_dir, m_cams, gridCameras(3)));
    QVERIFY(m_simA.start());
    QVERIFY(m_simB.start());
    m_brokenPort = QDir(m_dir.path()).filePath(QStringLiteral("not-a-port"));
    QVERIFY(QDir().mkpath(m_brokenPort));   // present, but no serial port opens on a folder
    // Each entry is path=name, and the names decide what the dialog lists: "zv cdc second" shows
    // that case does not matter, "Other Serial" must be left out, and "ZV CDC broken" passes the
    // filter so that opening it can fail.
    const QString ports = QStringLiteral("%1=ZV CDC;%2=zv cdc second;%3=Other Serial;%4=ZV CDC broken")
                              .arg(m_simA.portPath(), m_simB.portPath(), QStringLiteral("/dev/null"), m_brokenPort);
    qputenv(SerialPortCatalog::kExtraPortsVariable, ports.toLocal8Bit());
    QVERIFY(!uacInputId().isEmpty());
    // Stands in for running the box: it notes title and text and returns at once. A real modal box
    // would wait for a user and hang the test.
    setModalBoxRunner([this](QMessageBox &box) { m_boxes << box.windowTitle() + QStringLiteral(": ") + box.text(); });
}

// Relies on cleanup() having removed the last console, so that nothing still uses the store as it
// is replaced. The new rows hold no port, no audio binding and the default rate, whatever the test
// before stored.
void TestDeviceSettingsDialog::init()
{
    QVERIFY(freshStore());
    DBManager *db = DBManager::instance();
    // The rows the device window writes for every listed camera.
    for (const QCameraDevice &camera : QMediaDevices::videoInputs())
        QVERIFY(db->insertOrUpdateDevice(newDeviceRecord(camera.id(), camera.description())));
    m_boxes.clear();
}

// The dialog goes before the console it points to. The cameras are restored and released here, so
// the next test finds three of them that it can open.
void TestDeviceSettingsDialog::cleanup()
{
    m_dialog.reset();
    m_messages.reset();
    m_console.reset();
    // The list is touched just when a test changed it, which spares the other tests a wait for the
    // new enumeration.
    if (m_cams->cameras().size() != 3) {
        m_cams->setCameras(gridCameras(3));
        QTRY_COMPARE_WITH_TIMEOUT(QMediaDevices::videoInputs().size(), 3, 10000);
    }
    // A camera may be let go of some time after its console is gone; a test that started earlier
    // could find it still held.
    for (int i = 0; i < 3; ++i)
        QTRY_VERIFY(!m_cams->isHeld(gridCameraPath(i)));
}

// With a camera, the console opens one by itself and this returns once frames arrive and the link
// is up. Without one, it returns at once, and the test calls openCamera() itself if it wants a
// picture.
void TestDeviceSettingsDialog::makeConsole(bool withCamera)
{
    // Written before the console is made, because the setting decides whether the console opens a
    // camera on its own.
    DBManager::instance()->setAppSetting(QStringLiteral("multi_same_display"), withCamera ? "0" : "1");
    m_console = std::make_unique<OrbelVideo>();
    m_messages = std::make_unique<QSignalSpy>(m_console.get(), &OrbelVideo::statusBarMessageRequested);
    if (!withCamera)
        return;
    QTRY_VERIFY_WITH_TIMEOUT(OrbelVideoTestAccess::lastFrameMs(*m_console) > 0, 10000);
    // The link is waited for as well, since the tests go on to compare ports and count greetings
    // from a settled state.
    QTRY_VERIFY_WITH_TIMEOUT(m_console->isDeviceUartConnected(), 5000);
}

void TestDeviceSettingsDialog::showDialog()
{
    m_dialog = std::make_unique<DeviceSettingsDialog>(nullptr, m_console.get());
    m_dialog->setModal(false);
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    // Drops what the console said while it opened its camera, so that messages() begins with the
    // first click.
    m_messages->clear();
}

QListWidget *TestDeviceSettingsDialog::list(int section) const
{
    // Sections are numbered by the order in which the dialog creates its lists: 0 cameras, 1 audio
    // inputs, 2 serial ports, 3 baud rates. Another list placed among them would shift every
    // number used in the tests.
    return m_dialog->findChildren<QListWidget *>().at(section);
}

// A real click on the item, with its section opened first.
void TestDeviceSettingsDialog::click(int section, QListWidgetItem *item)
{
    // Ends the click before a null item, such as one itemNamed() did not find, is used below.
    QVERIFY(item);
    // Toggling a section that is already open would close it, so it is toggled just when its list
    // is hidden.
    if (!list(section)->isVisible())
        m_dialog->toggleAccordion(section);
    QListWidget *l = list(section);
    QTRY_VERIFY(l->isVisible());
    // An item scrolled out of view has its rectangle outside the viewport, and the click would
    // miss it.
    l->scrollToItem(item);
    QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, l->visualItemRect(item).center());
}

// The dialog's messages; the device's answer to the link's information request comes whenever it
// comes and is left out.
QStringList TestDeviceSettingsDialog::messages() const
{
    // The list grows over the whole test. A test that wants the messages of its next click alone
    // clears m_messages first.
    QStringList out;
    for (const QList<QVariant> &m : *m_messages) {
        if (m.first().toString() != QStringLiteral("设备信息获取成功"))
            out << m.first().toString();
    }
    return out;
}

void TestDeviceSettingsDialog::accordionOpensOneSectionAtATime()
{
    makeConsole(false);
    showDialog();
    QCOMPARE(m_dialog->objectName(), QStringLiteral("deviceSettingsDialog"));
    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("设备设置"));
    QList<QPushButton *> headers;
    // The object name tells the section headers from other buttons the dialog may have.
    for (QPushButton *b : m_dialog->findChildren<QPushButton *>()) {
        if (b->objectName() == QLatin1String("accordionHeader"))
            headers << b;
    }
    QCOMPARE(headers.size(), 4);
    // Joins each header's text with the visibility of its list, so an arrow that disagrees with
    // what is shown fails the comparison.
    const auto state = [&] {
        QStringList s;
        for (int i = 0; i < 4; ++i)
            s << headers.at(i)->text() + (list(i)->isVisible() ? QStringLiteral(" shown") : QString());
        return s;
    };
    QCOMPARE(state(),
             (QStringList{"▼ 1. 视频设备列表 shown", "▶ 2. 输入音频设备列表", "▶ 3. 串口设备列表", "▶ 4. 波特率"}));
    // A click on the header of the open section closes it and opens no other; having all four
    // closed is a valid state.
    QTest::mouseClick(headers.at(0), Qt::LeftButton);
    QCOMPARE(state(), (QStringList{"▶ 1. 视频设备列表", "▶ 2. 输入音频设备列表", "▶ 3. 串口设备列表", "▶ 4. 波特率"}));
    QTest::mouseClick(headers.at(2), Qt::LeftButton);
    QCOMPARE(state(),
             (QStringList{"▶ 1. 视频设备列表", "▶ 2. 输入音频设备列表", "▼ 3. 串口设备列表 shown", "▶ 4. 波特率"}));
}

void TestDeviceSettingsDialog::listsTheConsoleDevice()
{
    makeConsole();
    showDialog();
    const QList<QCameraDevice> cameras = QMediaDevices::videoInputs();
    QListWidget *video = list(0);
    QCOMPARE(video->count(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(video->item(i)->text(), cameras.at(i).description());
        // The id, not the name, identifies the camera behind an entry; descriptions are just what
        // the user reads.
        QCOMPARE(video->item(i)->data(Qt::UserRole).toByteArray(), cameras.at(i).id());
    }
    QCOMPARE(video->currentItem()->data(Qt::UserRole).toByteArray(), m_console->m_currentDeviceId);

    QListWidget *audio = list(1);
    QCOMPARE(audio->item(0)->text(), QStringLiteral("（自动）按 usb*video 与 usb*audio 序号顺序配对（清除手动绑定）"));
    // Found by its prefix: the entry's text goes on with a separator and the input's id, as the
    // comparison below spells out.
    QListWidgetItem *uac = itemNamed(audio, QStringLiteral("ZV_USB3_Audio"));
    QVERIFY(uac);
    QCOMPARE(uac->text(), QStringLiteral("ZV_USB3_Audio  |  ") + QString::fromUtf8(uacInputId()));
    QCOMPARE(uac->toolTip(), plainToolTip(QString::fromUtf8(uacInputId())));   // shown as it stands

    // The simulators' ports and the broken one, not the other serial device; the console's is current.
    QListWidget *serial = list(2);
    QStringList ports;
    for (int i = 0; i < serial->count(); ++i)
        ports << UartManager::purePortNameFromDisplayItem(serial->item(i)->text());
    QCOMPARE(ports, (QStringList{m_simA.portPath(), m_simB.portPath(), m_brokenPort}));
    // The device's row stores no port at the start, so the link has taken the first usable one,
    // which is simulator A's.
    QCOMPARE(UartManager::purePortNameFromDisplayItem(serial->currentItem()->text()), m_simA.portPath());

    QListWidget *baud = list(3);
    QCOMPARE(baud->count(), 13);
    QCOMPARE(baud->item(0)->text(), QStringLiteral("9600"));
    QCOMPARE(baud->currentItem()->text(), QStringLiteral("2000000"));
    QVERIFY2(hint().endsWith(QStringLiteral("。串口：%1，波特率 2000000").arg(m_simA.portPath())), qPrintable(hint()));
    // The hint contains device ids and paths; as plain text they cannot be read as markup.
    QCOMPARE(m_dialog->findChild<QLabel *>(QStringLiteral("hintLabel"))->textFormat(), Qt::PlainText);
}

void TestDeviceSettingsDialog::switchesTheCamera()
{
    makeConsole();
    showDialog();
    const QByteArray before = m_console->m_currentDeviceId;
    click(0, list(0)->currentItem());   // the camera it shows: nothing
    QVERIFY(messages().isEmpty());
    QCOMPARE(m_console->m_currentDeviceId, before);

    // Takes index 2, or index 1 if the console is already on 2, so the target always differs from
    // the camera shown. From camera 0 the switch goes to 2.
    const QCameraDevice other = QMediaDevices::videoInputs().at(before == QMediaDevices::videoInputs().at(2).id() ? 1
                                                                                                                  : 2);
    // The count runs on over the tests, so the new greeting is measured against this value.
    const int hellos = m_simA.helloCount();
    click(0, itemNamed(list(0), other.description()));
    // Exactly one message, although the spy was not cleared after the first click: that click said
    // nothing.
    QCOMPARE(messages(), QStringList{QStringLiteral("已切换视频设备")});
    // The claim on the new camera is checked without a wait, so it has to be in place when the
    // click returns; the frames may come later.
    QVERIFY(m_console->isUvcHeldByExclusiveMainCanvas(other.id()));
    QTRY_VERIFY_WITH_TIMEOUT(OrbelVideoTestAccess::lastFrameMs(*m_console) > 0, 5000);
    // Waits for camera 0 to be released if the console started on it. With any other start the
    // second condition is true at once.
    QTRY_VERIFY(!m_cams->isHeld(pathOfCamera(QMediaDevices::videoInputs().at(0)))
                || before != QMediaDevices::videoInputs().at(0).id());
    QTRY_COMPARE(m_simA.helloCount(), hellos + 1);   // the new device's link
}

void TestDeviceSettingsDialog::vanishedCameraIsNotSwitchedTo()
{
    makeConsole();
    showDialog();
    const QByteArray before = m_console->m_currentDeviceId;
    const QCameraDevice gone = QMediaDevices::videoInputs().at(before == QMediaDevices::videoInputs().at(2).id() ? 1
                                                                                                                 : 2);
    // Fetched while the camera is still there. The entry must outlive the removal, since the click
    // goes to the old entry of a list that has not been filled again.
    QListWidgetItem *item = itemNamed(list(0), gone.description());
    QVERIFY(m_cams->removeCamera(pathOfCamera(gone)));
    // Without this wait Qt might still list the camera, and the click would be an ordinary switch.
    QTRY_COMPARE_WITH_TIMEOUT(QMediaDevices::videoInputs().size(), 2, 10000);
    click(0, item);
    QCOMPARE(messages(), QStringList{QStringLiteral("切换视频设备失败：该设备已不存在")});
    // The failed switch leaves everything as it was: the same camera, its claim and its link, as
    // the next two checks show.
    QCOMPARE(m_console->m_currentDeviceId, before);
    QVERIFY(m_console->isUvcHeldByExclusiveMainCanvas(before));
    QVERIFY(m_console->isDeviceUartConnected());
    // The failure also fills the list again, so the vanished camera is no longer offered: three
    // entries become two.
    QCOMPARE(list(0)->count(), 2);
}

void TestDeviceSettingsDialog::bindsTheAudioInputAndPairsItAgain()
{
    makeConsole();
    showDialog();
    const QByteArray uac = uacInputId();
    click(1, itemNamed(list(1), QStringLiteral("ZV_USB3_Audio")));
    QCOMPARE(messages(), QStringList{QStringLiteral("已保存并立即重挂监听，请听声确认是否为该路输入音频")});
    // The message claims both a save and a new monitor; the stored id proves the first, the paired
    // input below the second.
    QCOMPARE(m_console->savedAudioInputDeviceIdFromDb(), uac);
    QTRY_COMPARE_WITH_TIMEOUT(OrbelVideoTestAccess::pairedInputId(*m_console), uac, 5000);
    // The hint holds at most the first 48 bytes of the id, so a longer id is compared by that
    // part.
    QVERIFY2(hint().startsWith(QStringLiteral("输入音频：已手动绑定 id ") + QString::fromUtf8(uac.left(48))),
             qPrintable(hint()));
    QCOMPARE(list(1)->currentItem()->data(Qt::UserRole).toString(), QString::fromUtf8(uac));

    m_messages->clear();
    click(1, list(1)->item(0));
    QCOMPARE(messages(), QStringList{QStringLiteral("已改为自动配对，监听已立即重挂，请听声确认")});
    // The binding is cleared and the automatic pairing runs again, which pairs nothing for these
    // cameras (their names are not those of a USB video device).
    QCOMPARE(m_console->savedAudioInputDeviceIdFromDb(), QByteArray());
    // The automatic entry carries this marker where the others carry an input id, so it can be
    // told apart from a real input.
    QCOMPARE(list(1)->currentItem()->data(Qt::UserRole).toString(), QStringLiteral("__audio_auto__"));
    QCOMPARE(OrbelVideoTestAccess::pairedInputId(*m_console), QByteArray());
}

// Without the device's row nothing can be stored: the message says so, not that it was saved.
void TestDeviceSettingsDialog::bindingWithoutADeviceRowIsSaidToFail()
{
    // init() has just written a row for each camera, so the store is emptied once more.
    QVERIFY(freshStore());   // no rows, and no device port that would make one
    DBManager *db = DBManager::instance();
    const QByteArray ports = qgetenv(SerialPortCatalog::kExtraPortsVariable);
    // The variable now names a port the dialog and the link pass over, so no link opens for the
    // camera.
    qputenv(SerialPortCatalog::kExtraPortsVariable, QByteArray("/dev/null=Other Serial"));
    // The console is made without a camera because makeConsole() would otherwise wait for a link
    // that cannot come here.
    makeConsole(false);
    m_console->openCamera(QMediaDevices::videoInputs().at(0).id());
    QTRY_VERIFY_WITH_TIMEOUT(OrbelVideoTestAccess::lastFrameMs(*m_console) > 0, 10000);
    // Confirms the starting point: with a row in place the binding would be stored and the failure
    // would not occur.
    QVERIFY(db->getDeviceByDid(m_console->getCurrentDeviceDid()).isEmpty());
    showDialog();
    click(1, itemNamed(list(1), QStringLiteral("ZV_USB3_Audio")));
    QCOMPARE(messages(), QStringList{QStringLiteral("输入音频绑定未能保存：设备记录不存在")});
    QVERIFY(m_console->savedAudioInputDeviceIdFromDb().isEmpty());
    // The environment belongs to the whole process; the tests that follow need the simulators'
    // ports again.
    qputenv(SerialPortCatalog::kExtraPortsVariable, ports);
}

void TestDeviceSettingsDialog::bindingThatIsNotStoredIsSaidToFail_data()
{
    QTest::addColumn<bool>("storeHeld");
    QTest::newRow("a full disk") << false;
    QTest::newRow("the store held by another program across the row's reads") << true;
}

// The disk is full as the binding is written, or another program holds the store as the dialog
// reads the device's row: the message says it was not saved, and the row keeps its binding.
void TestDeviceSettingsDialog::bindingThatIsNotStoredIsSaidToFail()
{
    QFETCH(bool, storeHeld);
    makeConsole();
    showDialog();
    const QByteArray before = m_console->savedAudioInputDeviceIdFromDb();
    // If the row already held this input, an unchanged binding at the end would prove nothing.
    QVERIFY(before != uacInputId());
    if (storeHeld) {
        // The lock lasts to the end of this block and is made to fail two reads. The check after
        // the click that both were used up shows that the dialog met the locked store, not a free
        // one.
        const StoreLockedAcrossReads lock(DBManager::instance()->databaseFile(), 2);
        QVERIFY(lock.isHeld());
        click(1, itemNamed(list(1), QStringLiteral("ZV_USB3_Audio")));
        QCOMPARE(lock.failedReads(), 2);
    } else {
        // The limit is lifted at the end of the block, before the stored binding is compared.
        const FileSizeLimit limit(1);
        QVERIFY(limit.isSet());
        click(1, itemNamed(list(1), QStringLiteral("ZV_USB3_Audio")));
    }
    // Both cases must give the message for a failed write. A row that could not be read is not the
    // same as a missing row, which has its own message in the test above.
    QCOMPARE(messages(), QStringList{QStringLiteral("输入音频绑定未能保存：写入设置失败")});
    QCOMPARE(m_console->savedAudioInputDeviceIdFromDb(), before);
}

// A port of another device and a rate: each reopens the link (a greeting at the device) and says
// so; the hint follows.
void TestDeviceSettingsDialog::portAndRateReopenTheLink()
{
    // The console starts on simulator A, so choosing B's port is a real change of port.
    makeConsole();
    showDialog();
    const int hellosB = m_simB.helloCount();
    click(2, itemNamed(list(2), m_simB.portPath()));
    QCOMPARE(messages(), QStringList{QStringLiteral("串口已设为: %1").arg(m_simB.portPath())});
    QTRY_COMPARE(m_simB.helloCount(), hellosB + 1);
    QVERIFY2(hint().endsWith(QStringLiteral("串口：%1，波特率 2000000").arg(m_simB.portPath())), qPrintable(hint()));

    // Cleared so that the rate's message is compared alone.
    m_messages->clear();
    click(3, itemNamed(list(3), QStringLiteral("115200")));
    QCOMPARE(messages(), QStringList{QStringLiteral("波特率: 115200")});
    // Counted from the same start as the port change: one greeting for the new port and a second
    // one for the new rate on it.
    QTRY_COMPARE(m_simB.helloCount(), hellosB + 2);
    QVERIFY2(hint().endsWith(QStringLiteral("串口：%1，波特率 115200").arg(m_simB.portPath())), qPrintable(hint()));
    // Read back from the store, so both changes will also hold for the next link and not just for
    // the one now open.
    const DeviceRecord row = DBManager::instance()->getDeviceByDid(m_console->getCurrentDeviceDid());
    QCOMPARE(row.value(QStringLiteral("uart_port")).toString(), m_simB.portPath());
    QCOMPARE(row.value(QStringLiteral("baud_rate")).toInt(), 115200);
}

// A port that will not open is said so and changes nothing: the link stays on its port and is
// shown connected there (status, hint, the list's choice), the stored port stays, and a key goes
// to that device.
void TestDeviceSettingsDialog::portThatWillNotOpenIsSaidSo()
{
    makeConsole();
    showDialog();
    // Kept across the click: the failed attempt has to leave this same link object on its earlier
    // port.
    DeviceUartManager *uart = UartManager::instance()->getDeviceUartManager(m_console->getCurrentDeviceDid());
    const QString held = uart->portName;
    DeviceSimulator &heldSim = held == m_simA.portPath() ? m_simA : m_simB;
    // Catches a link on some third port, which the choice above would have taken for B's.
    QCOMPARE(held, heldSim.portPath());
    // Reads the row on every call, so the comparison after the click sees the store and not a copy
    // from before.
    const auto storedPort = [this] {
        return DBManager::instance()->getDeviceByDid(m_console->getCurrentDeviceDid()).value("uart_port").toString();
    };
    const QString stored = storedPort();
    QSignalSpy status(m_console.get(), &OrbelVideo::uartStatusChanged);

    click(2, itemNamed(list(2), m_brokenPort));
    QCOMPARE(messages(), QStringList{QStringLiteral("串口设置失败: %1").arg(m_brokenPort)});
    QVERIFY(m_console->isDeviceUartConnected());
    QCOMPARE(uart->portName, held);
    QCOMPARE(uart->statusText, QStringLiteral("串口%1已连接").arg(held));
    // The attempt may or may not signal a status. If it does, the last signal must say connected,
    // or the window would show a link as lost that still works.
    if (!status.isEmpty())
        QVERIFY(status.constLast().first().toBool());
    QCOMPARE(storedPort(), stored);
    QVERIFY2(hint().endsWith(QStringLiteral("串口：%1，波特率 %2").arg(held).arg(uart->baudRate)), qPrintable(hint()));
    QCOMPARE(list(2)->currentItem()->data(Qt::UserRole).toString(), itemNamed(list(2), held)->data(Qt::UserRole));
    // Cleared so that the single keyboard frame counted below is the one sent here.
    heldSim.clearRecords();
    QVERIFY(uart->sendData(DevSimCodec::buildKeyboardFrame(0, {0x04})));
    QTRY_COMPARE(heldSim.keyboardFrames().size(), 1);
}

// The disk is full as a port and then a rate are chosen: the link runs on each, the messages say
// they were not saved, and the row keeps the earlier port and rate for the next start.
void TestDeviceSettingsDialog::portAndRateOnAFullDiskAreSaidNotSaved()
{
    makeConsole();
    showDialog();
    const DeviceRecord before = DBManager::instance()->getDeviceByDid(m_console->getCurrentDeviceDid());
    // Port and rate are chosen to differ from those in use, whichever they are; choosing the
    // current ones would not have to reopen anything.
    const QString other = before.value("uart_port").toString() == m_simA.portPath() ? m_simB.portPath()
                                                                                    : m_simA.portPath();
    DeviceSimulator &otherSim = other == m_simA.portPath() ? m_simA : m_simB;
    const int rate = UartManager::instance()->getDeviceUartManager(m_console->getCurrentDeviceDid())->baudRate == 9600
        ? 115200
        : 9600;
    const int hellos = otherSim.helloCount();
    {
        // Covers both clicks and ends before the row is read again. The store cannot grow its
        // files under the limit, while opening the port still works.
        const FileSizeLimit limit(1024);   // a port's lock file still fits
        QVERIFY(limit.isSet());
        click(2, itemNamed(list(2), other));
        // Waited for before the rate is chosen, so that the two reopenings are counted one after
        // the other.
        QTRY_COMPARE(otherSim.helloCount(), hellos + 1);
        click(3, itemNamed(list(3), QString::number(rate)));
        QTRY_COMPARE(otherSim.helloCount(), hellos + 2);
    }
    // Each message names what took effect as well as what was not saved, since the link runs on
    // the new values although the row does not have them.
    QCOMPARE(messages(),
             (QStringList{QStringLiteral("串口%1已打开，但未能保存：写入设置失败").arg(other),
                          QStringLiteral("波特率%1已生效，但未能保存：写入设置失败").arg(rate)}));
    const DeviceRecord after = DBManager::instance()->getDeviceByDid(m_console->getCurrentDeviceDid());
    QCOMPARE(after.value("uart_port"), before.value("uart_port"));
    QCOMPARE(after.value("baud_rate"), before.value("baud_rate"));
}

// Goes through two states: first no camera at all, then a camera without a port. Each has its own
// warning, and neither stores or changes anything.
void TestDeviceSettingsDialog::withoutADeviceWarnsAndPlaceholdersIgnoreClicks()
{
    m_cams->setCameras({});
    QTRY_COMPARE_WITH_TIMEOUT(QMediaDevices::videoInputs().size(), 0, 10000);
    const QByteArray ports = qgetenv(SerialPortCatalog::kExtraPortsVariable);
    qputenv(SerialPortCatalog::kExtraPortsVariable, QByteArray("/dev/null=Other Serial"));
    makeConsole(false);
    showDialog();
    QCOMPARE(hint(), QStringLiteral("提示：请先选择 UVC 视频设备，以便关联输入音频与 UART。"));
    QCOMPARE(list(0)->count(), 1);
    QCOMPARE(list(0)->item(0)->text(), QStringLiteral("(未检测到符合 *usb*video* 的 UVC 设备)"));
    QCOMPARE(list(2)->count(), 1);
    QCOMPARE(list(2)->item(0)->text(), QStringLiteral("(未检测到符合 ZV…CDC 的串口)"));
    QCOMPARE(list(3)->currentItem()->text(), QStringLiteral("2000000"));
    // A placeholder stands for no device, so a click on it brings neither a warning box nor a
    // message.
    click(0, list(0)->item(0));
    click(2, list(2)->item(0));
    QVERIFY(m_boxes.isEmpty());
    QVERIFY(messages().isEmpty());

    // These two lists have real entries even without a camera, so a click on them is a request,
    // and it is answered with a box that asks for a device first.
    click(1, list(1)->item(0));
    click(3, list(3)->item(0));
    QCOMPARE(m_boxes,
             (QStringList{QStringLiteral("输入音频: 请先连接并选择 UVC 视频设备。"),
                          QStringLiteral("波特率: 请先连接并选择 UVC 视频设备。")}));
    QVERIFY(messages().isEmpty());
    qputenv(SerialPortCatalog::kExtraPortsVariable, ports);

    // A device without a port: the rate asks for a port first and changes nothing.
    m_dialog.reset();
    m_console.reset();
    m_cams->setCameras(gridCameras(3));
    QTRY_COMPARE_WITH_TIMEOUT(QMediaDevices::videoInputs().size(), 3, 10000);
    // The simulators' ports were just put back, so they are hidden again; the camera opened below
    // would otherwise get a link.
    qputenv(SerialPortCatalog::kExtraPortsVariable, QByteArray("/dev/null=Other Serial"));
    makeConsole(false);
    m_console->openCamera(QMediaDevices::videoInputs().at(0).id());
    QTRY_VERIFY_WITH_TIMEOUT(OrbelVideoTestAccess::lastFrameMs(*m_console) > 0, 10000);
    showDialog();
    // Removes the two warnings from the first half, so that the next comparison sees this click's
    // box alone.
    m_boxes.clear();
    click(3, itemNamed(list(3), QStringLiteral("9600")));
    QCOMPARE(m_boxes, QStringList{QStringLiteral("波特率: 请先在「串口设备列表」中选择串口。")});
    QVERIFY(messages().isEmpty());
    qputenv(SerialPortCatalog::kExtraPortsVariable, ports);
}

// The console's own way: made for its window, run modally, deleted after the visit.
void TestDeviceSettingsDialog::consoleOpensIt()
{
    makeConsole();
    // A QPointer becomes null when the dialog is destroyed, which is how the end of the test sees
    // the deletion.
    QPointer<DeviceSettingsDialog> seen;
    // Queued before the call below because that call returns only after the dialog is closed. The
    // timer fires in the dialog's own event loop, finds it as the active modal widget and accepts
    // it.
    QTimer::singleShot(0, this, [&seen] {
        seen = qobject_cast<DeviceSettingsDialog *>(QApplication::activeModalWidget());
        if (seen) {
            QVERIFY(seen->isModal());
            seen->accept();
        }
    });
    m_console->showDeviceSettingsDialog();
    // Still set right after the call: the timer did find the dialog, and its deletion is left to
    // the event loop, which the wait below runs.
    QVERIFY(seen);
    QTRY_VERIFY(!seen);   // deleted later
}

ZV_TEST_MAIN(TestDeviceSettingsDialog)
#include "tst_device_settings_dialog.moc"
