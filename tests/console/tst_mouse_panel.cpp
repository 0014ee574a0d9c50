// The Mouse Control panel over two device simulators standing for two ports (one described
// "ZV CDC"): the selections it makes itself never reach the link, the user's choice does, and
// hiding it emits hidden() only with a usable port. Also its combo box: the popup's rows and a
// style of its own.
#include <QtTest>

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QStandardItemModel>
#include <QToolButton>

#include "console/mouse.h"
#include "console/mouse_combobox.h"
#include "console/newsoftkeyboard.h"
#include "env/file_size_limit.h"
#include "input_test_support.h"
#include "link/dbmanager.h"
#include "zv_test_main.h"

using namespace zvtest;
using A = OrbelVideoTestAccess;

namespace {

// A manager that has no serial port object yet counts as closed.
bool portOpen(const DeviceUartManager *uart)
{
    return uart->serialPort && uart->serialPort->isOpen();
}

// Reads the database row rather than the link manager, so a test can tell a port that was saved
// from one that is merely in use. An empty string means that none is stored.
QString storedPortOf(const QString &did)
{
    return DBManager::instance()->getDeviceByDid(did).value(DeviceColumn::uartPort).toString();
}

// Delivers the event synchronously, so its effect can be checked on the next line. The global
// position is worked out from where the widget stands at the time of the call, which matters once
// a drag has moved it.
void sendMouse(QWidget *w, QEvent::Type type, const QPoint &local, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(type, QPointF(local), QPointF(w->mapToGlobal(local)), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

}   // namespace

// Each test gets new port links, a new database and a new console from init(). It then usually
// calls freshDevice(), prepares the link, and calls makePanel() before showing the panel. The
// order matters: the panel makes its selection when shown, so the ports and the link's settings
// must be in place by then.
class TstMousePanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void showSelectsSilently_data();
    void showSelectsSilently();
    void automaticZvPortOpensAClosedLink();
    void automaticZvPortIsNoOtherDevicesPort_data();
    void automaticZvPortIsNoOtherDevicesPort();
    void hideEmitsHiddenOnlyWithAUsablePort_data();
    void hideEmitsHiddenOnlyWithAUsablePort();
    void userChoiceReachesTheLink();
    void refusedChoiceKeepsTheLink();
    void choiceOnAFullDiskIsSaidNotSaved();
    void refreshKeepsTheChoice();
    void refreshAfterThePortVanished();
    void untouchedPanelLeavesTheLinkAlone_data();
    void untouchedPanelLeavesTheLinkAlone();
    void panelWithoutConsole();
    void announcedLinkSelected();
    void titleBarDrag();
    void popupsDetachOnFirstShow();
    void delegatePaintsDarkRows();
    void otherComboBoxesKeepTheirArrow();

private:
    void setPorts(const QString &descriptionA, const QString &descriptionB);
    DeviceUartManager *freshDevice();
    mouse *makePanel();
    // The boxes are looked up by object name in the current panel, so makePanel() must have run
    // first.
    QComboBox *portBox() const { return panel->findChild<QComboBox *>(QStringLiteral("comboBoxUart")); }
    QComboBox *baudBox() const { return panel->findChild<QComboBox *>(QStringLiteral("comboBoxBaudRate")); }
    QString itemOf(const DeviceSimulator &sim) const;
    // The ports are listed by links of the test's own, so a port that vanishes stays gone even
    // when another process gets its pty number next.
    QString portOf(const DeviceSimulator &sim) const
    {
        return dir.filePath(&sim == &simA ? QStringLiteral("panel-port-A") : QStringLiteral("panel-port-B"));
    }

    // Declared before the simulators and the host, so it is destroyed after them: the port links
    // and databases in it outlast their users.
    QTemporaryDir dir;
    DeviceSimulator simA;
    DeviceSimulator simB;
    std::unique_ptr<InputHost> host;
    // Borrowed from the host and valid only until cleanup() resets it.
    OrbelVideo *console = nullptr;
    // Owned by the test and deleted in cleanup(), which also runs after a failed check.
    mouse *panel = nullptr;
    // Counts on through the whole run, so no two tests share a device key.
    int devices = 0;
    QStringList dids;   // of the test's devices
};

void TstMousePanel::initTestCase()
{
    QVERIFY(dir.isValid());
    QVERIFY(DBManager::instance()->initDatabase(dir.filePath(QStringLiteral("zv.db"))));
    QVERIFY(simA.start());
    QVERIFY(simB.start());
}

void TstMousePanel::init()
{
    // QFile::link() does not replace an existing name, so the old link goes first. Making it anew
    // also points it at the simulator's present path and brings back a link that a test removed.
    for (const DeviceSimulator *sim : {&simA, &simB}) {
        QFile::remove(portOf(*sim));
        QVERIFY(QFile::link(sim->portPath(), portOf(*sim)));
    }
    // The default for the tests: A is the port the automatic choice looks for, B is not. Tests
    // that need other descriptions call setPorts() again before they show the panel.
    setPorts(QStringLiteral("ZV CDC"), QStringLiteral("Other serial"));
    // A store of its own: no port an earlier test's device stored is another device's here.
    static int stores = 0;
    QVERIFY(DBManager::instance()->initDatabase(dir.filePath(QStringLiteral("zv-%1.db").arg(++stores))));
    host = std::make_unique<InputHost>();
    console = host->console;
}

void TstMousePanel::cleanup()
{
    // The panel works on the console, so it goes while the console still exists.
    delete panel;
    panel = nullptr;
    host.reset();
    for (const QString &did : std::as_const(dids))
        UartManager::instance()->removeDeviceUartManager(did);   // their ports closed
    dids.clear();
    for (DeviceSimulator *sim : {&simA, &simB}) {
        // Tests that hang up a simulator leave it stopped; the next init() needs it running to
        // link to its port.
        if (!sim->isRunning())
            QVERIFY(sim->restart());
        sim->clearRecords();
    }
}

void TstMousePanel::setPorts(const QString &descriptionA, const QString &descriptionB)
{
    // The variable holds path=description pairs separated by semicolons. The four-argument arg()
    // fills the places in one pass, so a percent sign in a path is not taken for a place marker.
    qputenv(SerialPortCatalog::kExtraPortsVariable,
            QStringLiteral("%1=%2;%3=%4").arg(portOf(simA), descriptionA, portOf(simB), descriptionB).toLocal8Bit());
    // Lists the ports again, so that the new value takes effect for panels shown from now on.
    UartManager::instance()->preloadSerialPorts();
}

// A device key of its own for each test: its link manager starts without a port.
DeviceUartManager *TstMousePanel::freshDevice()
{
    // The key has to be set before the next line, since the did read from the console is what
    // selects the link manager.
    A::currentDeviceId(*console) = QByteArrayLiteral("panel-camera-") + QByteArray::number(++devices);
    dids << console->getCurrentDeviceDid();
    return UartManager::instance()->getDeviceUartManager(dids.last());
}

// Returns the panel unshown, so that a test can still connect signals or move it before the first
// show makes its selection.
mouse *TstMousePanel::makePanel()
{
    panel = new mouse(console);
    panel->setObjectName(QStringLiteral("mouseControl"));
    return panel;
}

// The box shows a port as its path followed by the description in brackets. Matching up to the
// opening bracket keeps one path from matching another that merely begins with it. A port that is
// not listed gives an empty string.
QString TstMousePanel::itemOf(const DeviceSimulator &sim) const
{
    for (int i = 0; i < portBox()->count(); ++i)
        if (portBox()->itemText(i).startsWith(portOf(sim) + QLatin1String(" (")))
            return portBox()->itemText(i);
    return QString();
}

void TstMousePanel::showSelectsSilently_data()
{
    QTest::addColumn<QString>("stored");   // "A", "B", a missing path or empty
    QTest::addColumn<int>("storedBaud");
    QTest::addColumn<QString>("descriptionA");
    QTest::addColumn<QString>("selected");   // "A", "B" or empty
    QTest::addColumn<QString>("baud");
    QTest::addColumn<int>("baudItems");
    QTest::newRow("bare name against name (desc)") << "B" << 115200 << "ZV CDC"
                                                   << "B"
                                                   << "115200" << 15;
    QTest::newRow("stored port missing, rate still selected") << "/dev/pts/zv-missing" << 115200 << "ZV CDC"
                                                              << ""
                                                              << "115200" << 15;
    // 1152000 is not among the panel's 15 rates, so it is appended as a sixteenth item instead of
    // being replaced by a listed rate.
    QTest::newRow("rate not among the 15 is added") << "B" << 1152000 << "ZV CDC"
                                                    << "B"
                                                    << "1152000" << 16;
    // With nothing stored and no matching description, the port stays unselected; the first row is
    // not taken as a fallback.
    QTest::newRow("no stored port, no ZV port") << "" << 2000000 << "Plain serial"
                                                << ""
                                                << "2000000" << 15;
}

void TstMousePanel::showSelectsSilently()
{
    QFETCH(QString, stored);
    QFETCH(int, storedBaud);
    QFETCH(QString, descriptionA);
    QFETCH(QString, selected);
    QFETCH(QString, baud);
    QFETCH(int, baudItems);
    setPorts(descriptionA, QStringLiteral("Other serial"));
    DeviceUartManager *uart = freshDevice();
    const QString storedPort = stored == QLatin1String("A") ? portOf(simA)
        : stored == QLatin1String("B")                      ? portOf(simB)
                                                            : stored;
    // Set in the manager's memory only, not in the database. That is why an empty stored port
    // further down proves that the panel saved nothing.
    uart->portName = storedPort;
    uart->baudRate = storedBaud;
    makePanel()->show();
    QCOMPARE(portBox()->count(), 2);
    const QString expected = selected == QLatin1String("A") ? itemOf(simA)
        : selected == QLatin1String("B")                    ? itemOf(simB)
                                                            : QString();
    QCOMPARE(portBox()->currentText(), expected);
    QCOMPARE(baudBox()->currentText(), baud);
    QCOMPARE(baudBox()->count(), baudItems);
    // Nothing reached the link: no port opened, no setting changed or stored.
    QVERIFY(!portOpen(uart));
    QCOMPARE(uart->portName, storedPort);
    QCOMPARE(uart->baudRate, storedBaud);
    QCOMPARE(storedPortOf(console->getCurrentDeviceDid()), QString());
    QCOMPARE(simA.helloCount() + simB.helloCount(), 0);
}

void TstMousePanel::automaticZvPortOpensAClosedLink()
{
    // Lower case and with more text after it: the automatic choice does not depend on an exact
    // match with "ZV CDC".
    setPorts(QStringLiteral("zv cdc - maker"), QStringLiteral("Other serial"));
    DeviceUartManager *uart = freshDevice();
    makePanel()->show();
    QCOMPARE(portBox()->currentText(), itemOf(simA));
    QCOMPARE(baudBox()->currentText(), QStringLiteral("2000000"));
    QVERIFY(portOpen(uart));
    QCOMPARE(uart->portName, portOf(simA));
    QCOMPARE(storedPortOf(console->getCurrentDeviceDid()), portOf(simA));
    // The greeting crosses a pseudo terminal and arrives later, so it is waited for.
    QTRY_COMPARE(simA.helloCount(), 1);
    // A second show finds the stored port: the open link is left alone.
    panel->hide();
    panel->show();
    QCOMPARE(portBox()->currentText(), itemOf(simA));
    // The mouse frame follows anything that the second show could have sent. Once it has arrived,
    // a greeting count still at 1 means that the port was not opened again.
    QVERIFY(console->sendRawUartData(DevSimCodec::buildMouseFrame(0, 7, 7, 0)));
    QVERIFY(waitForMouseFrames(simA, 1));
    QCOMPARE(simA.helloCount(), 1);
}

void TstMousePanel::automaticZvPortIsNoOtherDevicesPort_data()
{
    QTest::addColumn<QStringList>("others");   // the ports other devices' links hold open
    QTest::addColumn<QString>("selected");     // "B" or empty
    // Both ports carry the matching description here, so only the links already open decide: with
    // A taken B is chosen, and with both taken none is.
    QTest::newRow("A is another device's") << QStringList{"A"} << "B";
    QTest::newRow("both are other devices'") << QStringList{"A", "B"} << "";
}

// Both ports described "ZV CDC": a device without a stored port is given, shown and stored only a
// port that no other device's link holds; closing the panel keeps it that way. (Rows of other
// devices plugged in hold their ports too: tst_main_device_lost, which has their cameras.)
void TstMousePanel::automaticZvPortIsNoOtherDevicesPort()
{
    QFETCH(QStringList, others);
    QFETCH(QString, selected);
    setPorts(QStringLiteral("ZV CDC"), QStringLiteral("ZV CDC"));
    for (const QString &which : others) {
        dids << QStringLiteral("other-") + which;
        DeviceUartManager *other = UartManager::instance()->getDeviceUartManager(dids.last());
        QVERIFY(other->openSerialPort(which == QLatin1String("A") ? portOf(simA) : portOf(simB), DEFAULT_BAUD_RATE));
    }
    // The other devices' greetings must be in before A's count is noted, or a late one would look
    // like an opening by the panel.
    QTRY_COMPARE(simA.helloCount() + simB.helloCount(), others.size());
    const int helloA = simA.helloCount();
    DeviceUartManager *uart = freshDevice();
    const QString did = console->getCurrentDeviceDid();
    makePanel();
    // Connected by hand because this panel is made by the test. Hiding it now makes the console
    // check its link again, which must not bring in a port that is taken.
    connect(panel, &mouse::hidden, console, &OrbelVideo::updateSerialPortSettings);
    panel->show();
    // A is held by another device in both rows, so B is the only port that could be given.
    const QString port = selected.isEmpty() ? QString() : portOf(simB);
    QCOMPARE(portBox()->currentText(), selected.isEmpty() ? QString() : itemOf(simB));
    QCOMPARE(uart->portName, port);
    QCOMPARE(storedPortOf(did), port);
    panel->hide();
    QCOMPARE(uart->portName, port);
    QCOMPARE(storedPortOf(did), port);
    // In the other row B's single greeting came from the other device, so there is nothing more to
    // wait for.
    if (!selected.isEmpty())
        QTRY_COMPARE(simB.helloCount(), 1);
    QTest::qWait(300);   // a late open would show by now
    QCOMPARE(simA.helloCount(), helloA);
    QCOMPARE(portOpen(uart), !selected.isEmpty());
}

void TstMousePanel::hideEmitsHiddenOnlyWithAUsablePort_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("hiddenCount");
    QTest::newRow("empty") << "" << 0;
    // A bare name without a description, and not one of the listed ports.
    QTest::newRow("invalid port") << "ttyS0" << 0;
    QTest::newRow("valid port") << "A" << 1;
}

void TstMousePanel::hideEmitsHiddenOnlyWithAUsablePort()
{
    QFETCH(QString, text);
    QFETCH(int, hiddenCount);
    freshDevice();
    makePanel()->show();
    // The automatic choice has opened A by now, so in the first two rows the signal stays away
    // although the link has a port: what counts is the text in the box.
    QSignalSpy hidden(panel, &mouse::hidden);
    {
        // Keeps the change of text from acting as a user's choice, so that only the check made on
        // hiding is tested.
        const QSignalBlocker blocker(portBox());
        if (text == QLatin1String("A")) {
            portBox()->setCurrentText(itemOf(simA));
        } else if (!text.isEmpty()) {
            // In a box that is not editable, setCurrentText() can only select an item that exists,
            // so the text is added first.
            portBox()->addItem(text);
            portBox()->setCurrentText(text);
        } else {
            portBox()->setCurrentIndex(-1);
        }
    }
    panel->hide();
    QCOMPARE(hidden.count(), hiddenCount);
    panel->hide();   // hidden already: no second hiding
    QCOMPARE(hidden.count(), hiddenCount);
}

void TstMousePanel::userChoiceReachesTheLink()
{
    DeviceUartManager *uart = freshDevice();
    makePanel()->show();
    // No stored port: the automatic choice picked A ("ZV CDC") and opened it; the user picks B.
    QCOMPARE(portBox()->currentText(), itemOf(simA));
    QTRY_COMPARE(simA.helloCount(), 1);
    // Setting the text without a signal blocker acts as the user's pick, so the link moves to B
    // and greets it.
    portBox()->setCurrentText(itemOf(simB));
    QTRY_COMPARE(simB.helloCount(), 1);
    QCOMPARE(uart->portName, portOf(simB));
    QCOMPARE(storedPortOf(console->getCurrentDeviceDid()), portOf(simB));
    panel->hide();
    panel->show();
    auto *status = panel->findChild<QLabel *>(QStringLiteral("uartStatusLabel"));
    QCOMPARE(status->text(), portOf(simB) + QStringLiteral(": connected"));
    // Plain text keeps characters in a port's name from being read as markup.
    QCOMPARE(status->textFormat(), Qt::PlainText);
    baudBox()->setCurrentText(QStringLiteral("115200"));
    // A new rate takes effect by greeting the device again, hence the second one on the same port.
    QTRY_COMPARE(simB.helloCount(), 2);
    QCOMPARE(uart->baudRate, 115200);
}

// The user picks a port that has gone since the list was made: the link stays where it was, and so
// do the panel's choice, its status, the stored port, and where a key goes; hiding the panel
// changes nothing either.
void TstMousePanel::refusedChoiceKeepsTheLink()
{
    DeviceUartManager *uart = freshDevice();
    makePanel()->show();
    QCOMPARE(portBox()->currentText(), itemOf(simA));
    QTRY_COMPARE(simA.helloCount(), 1);
    // The simulator stops and its link goes, but the list is not refreshed, so B can still be
    // picked from it.
    simB.hangUp();
    QVERIFY(QFile::remove(portOf(simB)));
    const int hellos = simA.helloCount();
    portBox()->setCurrentText(itemOf(simB));
    // The box goes back to A by itself, so that it does not show a port that the link is not
    // using.
    QCOMPARE(portBox()->currentText(), itemOf(simA));
    QCOMPARE(uart->portName, portOf(simA));
    QVERIFY(uart->connected);
    QCOMPARE(storedPortOf(console->getCurrentDeviceDid()), portOf(simA));
    auto *status = panel->findChild<QLabel *>(QStringLiteral("uartStatusLabel"));
    QCOMPARE(status->text(), portOf(simA) + QStringLiteral(": connected"));
    panel->hide();
    QVERIFY(portOpen(uart));
    QCOMPARE(uart->portName, portOf(simA));
    QCOMPARE(simA.helloCount(), hellos);   // never reopened meanwhile
    // With the records emptied, the one keyboard frame must come from the send below. It shows
    // that the old link still carries data, not just that it looks open.
    simA.clearRecords();
    QVERIFY(uart->sendData(DevSimCodec::buildKeyboardFrame(0, {0x04})));
    QTRY_COMPARE(simA.keyboardFrames().size(), 1);
}

// The disk is full as the user picks another port and then a rate: the link runs on each, the
// console says neither was saved, and the row keeps the earlier port and rate for the next start.
void TstMousePanel::choiceOnAFullDiskIsSaidNotSaved()
{
    DeviceUartManager *uart = freshDevice();
    makePanel()->show();
    QTRY_COMPARE(simA.helloCount(), 1);
    const QString did = console->getCurrentDeviceDid();
    // Taken once the automatic choice has stored A, so there is a real port in the row for the
    // failed writes to leave in place.
    const DeviceRecord before = DBManager::instance()->getDeviceByDid(did);
    QCOMPARE(before.value(DeviceColumn::uartPort).toString(), portOf(simA));
    QSignalSpy messages(console, &OrbelVideo::statusBarMessageRequested);
    {
        // Lasts to the end of this block, so the link is changed under the limit and the stored
        // row is read back without it.
        const FileSizeLimit limit(1024);   // a port's lock file still fits
        QVERIFY(limit.isSet());
        portBox()->setCurrentText(itemOf(simB));
        QTRY_COMPARE(simB.helloCount(), 1);
        baudBox()->setCurrentText(QStringLiteral("115200"));
        QTRY_COMPARE(simB.helloCount(), 2);
    }
    QCOMPARE(uart->portName, portOf(simB));
    QCOMPARE(uart->baudRate, 115200);
    QStringList said;
    for (const QList<QVariant> &message : std::as_const(messages))
        said << message.value(0).toString();
    // The texts say that the port was opened, and that rate 115200 is in effect, but that neither
    // could be saved. Comparing the full list also rules out extra messages and a different order.
    QCOMPARE(said,
             (QStringList{QStringLiteral("串口%1已打开，但未能保存：写入设置失败").arg(portOf(simB)),
                          QStringLiteral("波特率115200已生效，但未能保存：写入设置失败")}));
    const DeviceRecord after = DBManager::instance()->getDeviceByDid(did);
    QCOMPARE(after.value(DeviceColumn::uartPort), before.value(DeviceColumn::uartPort));
    QCOMPARE(after.value(DeviceColumn::baudRate), before.value(DeviceColumn::baudRate));
}

void TstMousePanel::refreshKeepsTheChoice()
{
    DeviceUartManager *uart = freshDevice();
    // A stored port wins over the automatic choice: A has the matching description, yet B is
    // selected.
    uart->portName = portOf(simB);
    makePanel()->show();
    const QString chosen = portBox()->currentText();
    QCOMPARE(chosen, itemOf(simB));
    // Clicks the first tool button found in the panel, which refreshes the port list. Refilling
    // the box must not count as a user's choice, so the link stays closed.
    panel->findChild<QToolButton *>()->click();
    QCOMPARE(portBox()->currentText(), chosen);
    QVERIFY(portBox()->isEnabled());
    QVERIFY(!portOpen(uart));
    QCOMPARE(uart->portName, portOf(simB));
}

void TstMousePanel::refreshAfterThePortVanished()
{
    DeviceUartManager *uart = freshDevice();
    uart->portName = portOf(simB);
    makePanel()->show();
    QCOMPARE(portBox()->currentText(), itemOf(simB));
    simB.hangUp();
    QVERIFY(QFile::remove(portOf(simB)));
    panel->findChild<QToolButton *>()->click();
    QCOMPARE(portBox()->count(), 1);
    // With its port gone the box is left without a choice. It does not move to A, although A is
    // listed and has the matching description.
    QCOMPARE(portBox()->currentIndex(), -1);
    QVERIFY(!portOpen(uart));
    // The link keeps the name of the missing port.
    QCOMPARE(uart->portName, portOf(simB));
    QCOMPARE(storedPortOf(console->getCurrentDeviceDid()), QString());
}

// The console re-checks its link when the panel hides: an untouched panel changes nothing, also
// for a stored rate the panel's list lacks.
void TstMousePanel::untouchedPanelLeavesTheLinkAlone_data()
{
    QTest::addColumn<int>("rate");
    QTest::newRow("default rate") << 2000000;
    QTest::newRow("a rate of the device settings only") << 1152000;
}

void TstMousePanel::untouchedPanelLeavesTheLinkAlone()
{
    QFETCH(int, rate);
    DeviceUartManager *uart = freshDevice();
    // Opened directly at the row's rate, past the panel, so any later greeting would come from
    // showing or hiding it.
    QVERIFY(uart->openSerialPort(portOf(simA), rate));
    QTRY_COMPARE(simA.helloCount(), 1);
    makePanel();
    connect(panel, &mouse::hidden, console, &OrbelVideo::updateSerialPortSettings);
    panel->show();
    QCOMPARE(baudBox()->currentText(), QString::number(rate));
    panel->hide();
    QCOMPARE(uart->baudRate, rate);
    QVERIFY(console->sendRawUartData(DevSimCodec::buildMouseFrame(0, 9, 9, 0)));   // the sentinel
    QVERIFY(waitForMouseFrames(simA, 1));
    QCOMPARE(simA.helloCount(), 1);
}

void TstMousePanel::panelWithoutConsole()
{
    freshDevice();
    QWidget parent;
    // Its parent is a plain widget, so the panel has no console whose link it could drive. It is
    // declared after the parent and so destroyed first.
    mouse lone(&parent);
    lone.show();
    auto *port = lone.findChild<QComboBox *>(QStringLiteral("comboBoxUart"));
    QCOMPARE(port->count(), 2);
    // A pick by the user, which without a console fills the box but opens nothing.
    port->setCurrentIndex(1);
    QCOMPARE(lone.findChild<QLabel *>(QStringLiteral("uartStatusLabel"))->text(), QStringLiteral("UART: Disconnected"));
    QVERIFY(console->sendRawUartData(QByteArray(1, 'x')) == false);   // no link was opened
}

void TstMousePanel::announcedLinkSelected()
{
    // Neither description matches, so the selections below can come only from the announcements.
    setPorts(QStringLiteral("Plain serial"), QStringLiteral("Other serial"));
    freshDevice();
    makePanel()->show();
    emit console->uartConfigLoaded(portOf(simB), 115200);
    QCOMPARE(portBox()->currentText(), itemOf(simB));
    QCOMPARE(baudBox()->currentText(), QStringLiteral("115200"));
    // An unknown port and a rate of 0 are ignored rather than emptying the boxes.
    emit console->uartConfigLoaded(QStringLiteral("/dev/pts/zv-missing"), 0);
    QCOMPARE(portBox()->currentText(), itemOf(simB));   // stays
    QVERIFY(!portOpen(UartManager::instance()->getDeviceUartManager(console->getCurrentDeviceDid())));
}

void TstMousePanel::titleBarDrag()
{
    freshDevice();
    makePanel()->move(100, 100);
    panel->show();
    const QPoint start = panel->pos();
    // A drag needs the left button and a press on the title bar. The first two attempts each miss
    // one of these and must leave the panel in place.
    sendMouse(panel, QEvent::MouseButtonPress, QPoint(30, 10), Qt::RightButton, Qt::RightButton);
    sendMouse(panel, QEvent::MouseMove, QPoint(80, 40), Qt::NoButton, Qt::RightButton);
    QCOMPARE(panel->pos(), start);
    sendMouse(panel, QEvent::MouseButtonPress, QPoint(30, 60), Qt::LeftButton, Qt::LeftButton);   // below the bar
    sendMouse(panel, QEvent::MouseMove, QPoint(80, 90), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(panel->pos(), start);
    sendMouse(panel, QEvent::MouseButtonRelease, QPoint(80, 90), Qt::LeftButton, Qt::NoButton);
    sendMouse(panel, QEvent::MouseButtonPress, QPoint(30, 10), Qt::LeftButton, Qt::LeftButton);
    // The pointer goes from (30, 10) to (80, 30) and the panel follows by the difference, (50,
    // 20).
    sendMouse(panel, QEvent::MouseMove, QPoint(80, 30), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(panel->pos(), start + QPoint(50, 20));
    sendMouse(panel, QEvent::MouseButtonRelease, QPoint(80, 30), Qt::LeftButton, Qt::NoButton);
    const QPoint end = panel->pos();
    // The left button is reported as held, but the release has ended the drag; a move alone does
    // not start another.
    sendMouse(panel, QEvent::MouseMove, QPoint(20, 20), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(panel->pos(), end);
}

// Both popups are made once, leave the console on their first show and are hidden, not deleted;
// in full screen the keyboard's flags widen, still without taking the activation.
void TstMousePanel::popupsDetachOnFirstShow()
{
    freshDevice();
    host->show();
    // The same slot toggles the panel: the first call creates and shows it, the second hides it,
    // and the third shows the same object again.
    console->onBtnMouseClicked();
    mouse *control = A::mouseControl(*console);
    QVERIFY(control && control->isVisible());
    QVERIFY(!control->parentWidget());
    QCOMPARE(control->objectName(), QStringLiteral("mouseControl"));
    QVERIFY(control->windowFlags().testFlag(Qt::Tool));
    QVERIFY(control->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(control->testAttribute(Qt::WA_ShowWithoutActivating));
    console->onBtnMouseClicked();
    QVERIFY(!control->isVisible());
    console->onBtnMouseClicked();
    QCOMPARE(A::mouseControl(*console), control);
    QVERIFY(control->isVisible());

    // Only the console's own flag is set, without a real switch to full screen. That is enough for
    // the keyboard to choose its wider flags, and it is set back below.
    A::fullScreenActive(*console) = true;
    console->toggleKeyboard();
    NewSoftKeyboard *keyboard = A::softKeyboard(*console);
    QVERIFY(keyboard && keyboard->isVisible());
    QVERIFY(!keyboard->parentWidget());
    QCOMPARE(keyboard->objectName(), QStringLiteral("newSoftKeyboard"));
    QVERIFY(keyboard->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    QVERIFY(keyboard->windowFlags().testFlag(Qt::NoDropShadowWindowHint));
    console->toggleKeyboard();
    QVERIFY(!keyboard->isVisible());
    A::fullScreenActive(*console) = false;
    panel = nullptr;   // the console deletes its popups
}

void TstMousePanel::delegatePaintsDarkRows()
{
    QStandardItemModel model;
    // 36 wide letters do not fit into 120 pixels, so the text has to be cut at the right edge.
    model.appendRow(new QStandardItem(QStringLiteral("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW")));
    const QModelIndex index = model.index(0, 0);
    ComboBoxItemDelegate delegate;
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 120, 24);
    option.font = QApplication::font();
    for (bool selected : {false, true}) {
        QImage image(120, 24, QImage::Format_RGB32);
        // Red is not a colour of the expected background, so a corner that the delegate leaves
        // unpainted shows up below.
        image.fill(Qt::red);
        option.state = selected ? QStyle::State_Selected : QStyle::State_None;
        {
            // The inner block ends the painter before the image's pixels are read.
            QPainter painter(&image);
            delegate.paint(&painter, option, index);
        }
        const QRgb fill = selected ? qRgb(60, 60, 60) : qRgb(0, 0, 0);
        QCOMPARE(image.pixel(0, 0), fill);
        QCOMPARE(image.pixel(119, 23), fill);
        int firstText = -1;
        int lastText = -1;
        // Goes column by column, so the first pixel that differs from the background gives the
        // text's left edge and the last one its right edge.
        for (int x = 0; x < 120; ++x)
            for (int y = 0; y < 24; ++y)
                if (image.pixel(x, y) != fill) {
                    if (firstText < 0)
                        firstText = x;
                    lastText = x;
                }
        // The margin is 5 pixels; the two extra allow for the blank space a font puts before a
        // letter.
        QVERIFY2(firstText >= 5 && firstText <= 7, qPrintable(QString::number(firstText)));
        QVERIFY2(lastText <= 114, qPrintable(QString::number(lastText)));   // clipped 5 px before the edge
        QCOMPARE(image.pixel(0, 12), fill);
    }
    QStyledItemDelegate plain;
    // The rows are 5 pixels taller than those of Qt's standard delegate and equally wide.
    QCOMPARE(delegate.sizeHint(option, index).height(), plain.sizeHint(option, index).height() + 5);
    QCOMPARE(delegate.sizeHint(option, index).width(), plain.sizeHint(option, index).width());
}

// The console's sheet styles every combo box of the window; a panel combo box must not change how
// the others draw.
void TstMousePanel::otherComboBoxesKeepTheirArrow()
{
    QWidget window;
    window.setStyleSheet(QStringLiteral("QComboBox { color: white; background-color: rgb(18, 18, 18); border: 1px "
                                        "solid #666666; padding: 2px 25px 2px 10px; min-height: 22px; }"));
    auto *other = new QComboBox(&window);
    other->addItem(QStringLiteral("camera"));
    other->resize(160, 28);
    window.resize(400, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Taken before the panel's combo box exists, so any difference later is due to that box.
    const QImage before = other->grab().toImage();
    auto *own = new MacOSComboBox(&window);
    own->addItem(QStringLiteral("port"));
    // Placed below the other box, which is 28 high, so that the two do not overlap.
    own->move(0, 60);
    own->show();
    QCoreApplication::processEvents();
    QCOMPARE(other->grab().toImage(), before);
    // The picture is compared once more because removing the box must not alter the other's style
    // either.
    delete own;
    QCOMPARE(other->grab().toImage(), before);
}

ZV_TEST_MAIN(TstMousePanel)
#include "tst_mouse_panel.moc"
