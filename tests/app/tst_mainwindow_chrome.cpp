// The main window's chrome on the fake cameras, offscreen: rows and menus, the device menu, the
// panels of the host area and their minimize memory, the press effects, the menu-bar drag and
// double click, the edge resize and the key trace.
#include "app/mainwindow.h"
#include "app/presseffect.h"
#include "console/mouse.h"
#include "console/newsoftkeyboard.h"
#include "console/orbelvideo_test_access.h"
#include "fakecamcontrol.h"
#include "link/dbmanager.h"
#include "mainwindow_test_support.h"
#include "platform/gui/modalbox.h"
#include "platform/gui/savefiledialog.h"
#include "zv_test_main.h"

#include <QtTest>
#include <QDesktopServices>
#include <QMediaDevices>
#include <QMenu>
#include <QLayout>
#include <QMenuBar>
#include <QMutex>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTableWidget>
#include <QTextDocument>
#include <QToolButton>

#include <memory>

using namespace zvtest;

namespace {

// Messages may come from other threads than the test's, so the list is touched only under this
// lock.
QMutex g_messagesMutex;
// Holds the messages since the last clearMessages(), which init() calls once the window is up.
QStringList g_messages;
QtMessageHandler g_previousHandler = nullptr;

// Debug and info messages are only collected; warnings and worse also go on to the previous
// handler, so they still show in the test's output. The inner block gives the mutex back first, so
// that handler does not run with the lock held.
void collectMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        const QMutexLocker lock(&g_messagesMutex);
        g_messages << message;
    }
    if (type != QtDebugMsg && type != QtInfoMsg)
        g_previousHandler(type, context, message);
}

// Counts messages, not occurrences, so a result of 1 means that exactly one message held the text.
int messagesContaining(const QString &text)
{
    const QMutexLocker lock(&g_messagesMutex);
    return int(
        std::count_if(g_messages.cbegin(), g_messages.cend(), [&](const QString &m) { return m.contains(text); }));
}

void clearMessages()
{
    const QMutexLocker lock(&g_messagesMutex);
    g_messages.clear();
}

// Returns once every event posted before the call has run (the platform's own report of a window
// state change comes that way).
bool nextLoopTurn()
{
    bool ran = false;
    QTimer::singleShot(0, [&ran] { ran = true; });
    // False when the loop has not come round within 2 seconds; callers wrap the call in QVERIFY so
    // that they do not go on with stale state.
    return QTest::qWaitFor([&ran] { return ran; }, 2000);
}

// The single YUYV 640 x 480 entry replaces whatever formats captureDevice() filled in.
FakeCamera camera(const QString &name, const QString &path)
{
    FakeCamera c = FakeCamControl::captureDevice(name, path);
    c.formats = {{QStringLiteral("YUYV"), {640, 480}, 30}};
    return c;
}

// A separator becomes "-", so one comparison covers the entries, their order and the lines between
// them.
QStringList texts(const QList<QAction *> &actions)
{
    QStringList list;
    for (const QAction *action : actions)
        list << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return list;
}

}   // namespace

// Records the URLs that QDesktopServices would open.
class UrlSink : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // QDesktopServices calls this slot by the name given to setUrlHandler(), so renaming it needs
    // the same change in initTestCase().
    void open(const QUrl &url) { urls << url; }
};

// The cameras, the message handler and the URL handlers last for the whole run, while the window
// is made anew for each test. A test that changes the cameras has to put the first two back and
// wait for them, because later tests count on two rows in the device table.
class TestMainWindowChrome : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Built on the path of m_dir and declared after it, so it is destroyed while that folder still
    // exists.
    std::unique_ptr<FakeCamControl> m_cams;
    std::unique_ptr<MainWindow> m_window;
    // QDesktopServices is given this object's address, so cleanupTestCase() takes the handlers
    // back before the test object goes.
    UrlSink m_urls;

    // Searches the whole window, not only the left bar, and gives null when no tool button has the
    // name. pressEffects() uses that null to tell which buttons are not there yet.
    QToolButton *leftButton(const char *name) const
    {
        return m_window->findChild<QToolButton *>(QString::fromLatin1(name));
    }
    // Compares with the raw action text, so the title has to include its shortcut mark, as in
    // "工具(&T)".
    QMenu *menuTitled(const QString &title) const
    {
        for (QAction *action : m_window->menuBar()->actions()) {
            if (action->menu() && action->text() == title)
                return action->menu();
        }
        return nullptr;
    }
    QAction *actionNamed(QMenu *menu, const QString &text) const
    {
        for (QAction *action : menu->actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }
    // Lists the visible panels in a fixed order, so the single word "tools" also proves that the
    // other two are hidden. The pointers are tested first because the tools and message panels are
    // made only when asked for.
    QString visiblePanels() const
    {
        MainWindowTestAccess access(m_window.get());
        QStringList names;
        if (access.devicePanel() && access.devicePanel()->isVisible())
            names << "device";
        if (access.toolsPanel() && access.toolsPanel()->isVisible())
            names << "tools";
        if (access.messagePanel() && access.messagePanel()->isVisible())
            names << "message";
        return names.join(QLatin1Char(','));
    }
    // One step name stands for the entry of the tools menu; the others are object names of
    // left-bar buttons.
    void click(const QString &step)
    {
        if (step == QStringLiteral("显示日志"))
            actionNamed(menuTitled(QStringLiteral("工具(&T)")), step)->trigger();
        else
            QTest::mouseClick(leftButton(qPrintable(step)), Qt::LeftButton);
    }
    // The device menu is filled when it is about to open. Emitting the signal by hand fills it
    // without a popup on the screen that would have to be closed again.
    QStringList deviceMenuTexts()
    {
        QMenu *menu = menuTitled(QStringLiteral("设备(&D)"));
        emit menu->aboutToShow();
        return texts(menu->actions());
    }
    // Takes the global position and works out the local one at the time of the call. During a drag
    // the window moves under the pointer, so local positions worked out beforehand would be wrong.
    // sendEvent() returns only after the event was handled.
    void sendMouse(QWidget *target, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons,
                   const QPoint &global)
    {
        QMouseEvent event(type, QPointF(target->mapFromGlobal(global)), QPointF(global), button, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
    // An empty spot of the menu bar, right of its last menu.
    QPoint emptyMenuBarSpot() const
    {
        QMenuBar *bar = m_window->menuBar();
        const QRect last = bar->actionGeometry(bar->actions().constLast());
        return QPoint(last.right() + 200, bar->height() / 2);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QCoreApplication::setApplicationName(QStringLiteral("Zavrion"));
        // The second camera's name is two blanks, which drives the fallback label in the device
        // menu.
        m_cams = std::make_unique<FakeCamControl>(m_dir.path());
        m_cams->setCameras(
            {camera(QStringLiteral("Cam"), "/dev/zvfake0"), camera(QStringLiteral("  "), "/dev/zvfake1")});
        // The list reaches Qt Multimedia with a delay; waiting here lets the first window start
        // with both cameras.
        QTRY_COMPARE_WITH_TIMEOUT(QMediaDevices::videoInputs().size(), 2, 10000);
        QVERIFY(DBManager::instance()->initDatabase());
        // URLs of these schemes go to m_urls instead of a real browser, so tests can count them.
        for (const char *scheme : {"http", "https", "file"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_urls, "open");
        g_previousHandler = qInstallMessageHandler(collectMessage);
        // The log page's export button runs its export on release: answer its boxes and dialog.
        setModalBoxRunner([](QMessageBox &) {});
        setSaveFileRunner([](const SaveFileQuestion &) { return QString(); });
    }

    // Undoes the process-wide settings of initTestCase() while the objects they point to still
    // exist.
    void cleanupTestCase()
    {
        qInstallMessageHandler(g_previousHandler);
        setModalBoxRunner({});
        setSaveFileRunner({});
        for (const char *scheme : {"http", "https", "file"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }

    void init()
    {
        m_window = std::make_unique<MainWindow>();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // Cleared after the window is exposed, so messages from its start do not count in a test.
        clearMessages();
        m_urls.urls.clear();
    }

    void cleanup() { m_window.reset(); }

    // Menu bar, then the title bar as the first row, then the left bar beside the host area.
    void rowsFromTopToBottom()
    {
        QWidget *bar = m_window->findChild<QWidget *>(QStringLiteral("customTitleBar"));
        QWidget *left = m_window->findChild<QWidget *>(QStringLiteral("leftButtonBar"));
        QWidget *host = m_window->findChild<QWidget *>(QStringLiteral("multiDialogWidget"));
        QVERIFY(bar && left && host);
        // The widgets have different parents, so their corners are brought into the window's
        // coordinates before they are compared.
        const auto top = [this](QWidget *w) { return w->mapTo(m_window.get(), QPoint(0, 0)); };
        QCOMPARE(top(m_window->menuBar()).y(), 0);
        QCOMPARE(top(bar), QPoint(0, m_window->menuBar()->height()));
        QCOMPARE(bar->size(), QSize(1500, 35));
        // Read from the layout because the gap below the title bar depends on it: with a menu bar
        // of height h the left bar begins at h + 35 + spacing.
        const int spacing = m_window->findChild<QWidget *>(QStringLiteral("centralwidget"))->layout()->spacing();
        QCOMPARE(top(left).y(), top(bar).y() + 35 + spacing);
        QCOMPARE(left->width(), 40);
        QCOMPARE(top(host), QPoint(40, top(left).y()));
        QCOMPARE(top(host).x() + host->width(), 1500);
        // Not an equality, as the layout may leave a gap above the status bar.
        QVERIFY(top(m_window->statusBar()).y() >= top(host).y() + host->height());
    }

    // The window's own sheet pads every push button; the dots stay 16 px and touch.
    void titleBarDotsUnderTheWindowsSheet()
    {
        QWidget *bar = m_window->findChild<QWidget *>(QStringLiteral("customTitleBar"));
        int x = 0;
        for (const char *name : {"closeButton", "minimizeButton", "maximizeButton"}) {
            auto *dot = bar->findChild<QPushButton *>(QString::fromLatin1(name));
            // The dots begin at x = 0, 16 and 32 with no gap. In the 35 px bar, y = 9 leaves 9 px
            // above and 10 px below a dot.
            QCOMPARE(dot->geometry(), QRect(x, 9, 16, 16));
            x += 16;
        }
    }

    void twoButtonsAtTheTopSixAtTheBottom()
    {
        QWidget *left = m_window->findChild<QWidget *>(QStringLiteral("leftButtonBar"));
        const QStringList order = {"deviceBtn", "toolBtn",  "homeBtn", "mailBtn",
                                   "notifyBtn", "groupBtn", "helpBtn", "settingBtn"};
        // Filled in the expected order, so a sorted list proves the order on screen. The heights
        // can be compared because each button has the left bar as its parent.
        QList<int> tops;
        for (const QString &name : order) {
            QToolButton *button = leftButton(qPrintable(name));
            QCOMPARE(button->parentWidget(), left);
            QCOMPARE(button->iconSize(), QSize(22, 22));
            QVERIFY(!button->icon().isNull());
            tops << button->y();
        }
        QVERIFY(std::is_sorted(tops.begin(), tops.end()));
        QCOMPARE(tops.at(0), 4);
        QVERIFY(tops.at(2) - tops.at(1) > 100);   // the stretch
        // The last button has to end within 4 px of the bar's lower edge, as the first begins 4 px
        // below the upper one.
        QVERIFY(left->height() - (tops.at(7) + leftButton("settingBtn")->height()) <= 4);
        QCOMPARE(leftButton("settingBtn")->toolTip(), QStringLiteral("关于与版本更新"));
    }

    void menusAndTheirEntries()
    {
        QCOMPARE(texts(m_window->menuBar()->actions()), QStringList({"Zavrion", "设备(&D)", "工具(&T)"}));
        QMenu *app = menuTitled(QStringLiteral("Zavrion"));
        QCOMPARE(texts(app->actions()), QStringList({"关于", "-", "最小化", "最大化", "-", "关闭"}));
        // On macOS Qt places entries by their role, so the roles matter beyond the text.
        QCOMPARE(actionNamed(app, "关于")->menuRole(), QAction::AboutRole);
        QCOMPARE(actionNamed(app, "关闭")->menuRole(), QAction::QuitRole);
        QCOMPARE(texts(menuTitled(QStringLiteral("工具(&T)"))->actions()), QStringList({"显示日志"}));
        // Still empty, as its entries are made on opening; see deviceMenuTexts().
        QVERIFY(menuTitled(QStringLiteral("设备(&D)"))->actions().isEmpty());

        actionNamed(app, "最大化")->trigger();
        QVERIFY(m_window->isMaximized());
        // The same entry also restores the window, and its text stays "最大化" in both states.
        actionNamed(app, "最大化")->trigger();
        QVERIFY(!m_window->isMaximized());
        QCOMPARE(actionNamed(app, "最大化")->text(), QStringLiteral("最大化"));
        actionNamed(app, "最小化")->trigger();
        QVERIFY(m_window->isMinimized());
        m_window->showNormal();
        // Comes last because it hides the window that the steps before need.
        actionNamed(app, "关闭")->trigger();
        QVERIFY(!m_window->isVisible());
    }

    // Labels "Cam" and "  " from the device table.
    void deviceMenuListsTheRows()
    {
        QTableWidget *table = m_window->findChild<QTableWidget *>(QStringLiteral("devicesTableWidget"));
        // The menu is made from the table, and the table fills with a delay, so the rows are
        // awaited first.
        QTRY_COMPARE(table->rowCount(), 2);
        // A name of blanks only is replaced by "设备" and the row number counted from 1: the second
        // row becomes "设备 2".
        QCOMPARE(deviceMenuTexts(), QStringList({"设备设置\u2026", "-", "Cam", "设备 2"}));
        QMenu *menu = menuTitled(QStringLiteral("设备(&D)"));
        QCOMPARE(menu->actions().at(0)->toolTip(), QStringLiteral("视频设备、输入音频、串口、波特率"));
        QCOMPARE(deviceMenuTexts(), QStringList({"设备设置\u2026", "-", "Cam", "设备 2"}));   // rebuilt, not added to
        QVERIFY(!menu->actions().at(2)->isCheckable());
    }

    // Camera names as they stand: "&" shown and no shortcut, markup as text, a long name cut in the
    // middle with the whole name in the tooltip, the menu within the screen.
    void deviceMenuShowsOutsideNames()
    {
        const QString amp = QStringLiteral("Cam & <a href=\"x\">y</a>");
        // 150 n's, 37 times the four characters "<b>&" and a z make 299 characters, with an "&" in
        // many of the places where a cut could fall.
        const QString longName = QString(150, QLatin1Char('n')) + QStringLiteral("<b>&").repeated(37) + "z";
        m_cams->setCameras({camera(amp, "/dev/zvfake0"), camera(longName, "/dev/zvfake1")});
        // In an action's text "&" marks a shortcut and "&&" shows one "&", so the name must arrive
        // with it doubled. Each try fills the menu again, and value(2) is empty while the list is
        // too short.
        QTRY_VERIFY_WITH_TIMEOUT(deviceMenuTexts().value(2) == QString(amp).replace("&", "&&"), 10000);
        QMenu *menu = menuTitled(QStringLiteral("设备(&D)"));
        QVERIFY(menu->toolTipsVisible());
        const QList<QAction *> actions = menu->actions();
        QCOMPARE(actions.size(), 4);
        // The tooltip is rich text; turning it back to plain text shows that the markup in the
        // name was escaped.
        QTextDocument tip;
        tip.setHtml(actions.at(2)->toolTip());
        QCOMPARE(tip.toPlainText(), amp);
        const QString cut = actions.at(3)->text().replace("&&", "&");
        // With the pairs taken out no "&" may remain. A cut through the middle of a pair would
        // leave a single one, which Qt would take for a shortcut mark.
        QVERIFY(!actions.at(3)->text().remove("&&").contains('&'));
        const QStringList parts = cut.split(QChar(0x2026));
        QCOMPARE(parts.size(), 2);
        QVERIFY(longName.startsWith(parts.at(0)) && longName.endsWith(parts.at(1)) && !parts.at(1).isEmpty());
        tip.setHtml(actions.at(3)->toolTip());
        QCOMPARE(tip.toPlainText(), longName);
        QVERIFY(menu->sizeHint().width() <= m_window->screen()->availableGeometry().width());

        // Puts the usual two cameras back for the tests that follow and waits until the menu shows
        // them.
        m_cams->setCameras(
            {camera(QStringLiteral("Cam"), "/dev/zvfake0"), camera(QStringLiteral("  "), "/dev/zvfake1")});
        QTRY_COMPARE_WITH_TIMEOUT(deviceMenuTexts().value(2), QStringLiteral("Cam"), 10000);
    }

    void deviceMenuWithoutRows()
    {
        QTableWidget *table = m_window->findChild<QTableWidget *>(QStringLiteral("devicesTableWidget"));
        // Two rows first: without this wait the 0 below could be a table that is not filled yet.
        QTRY_COMPARE(table->rowCount(), 2);
        m_cams->setCameras({});
        QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 0, 10000);
        QCOMPARE(deviceMenuTexts(), QStringList({"设备设置\u2026", "-", "（无可用设备）"}));
        // The placeholder only informs, so it must not be clickable.
        QVERIFY(!menuTitled(QStringLiteral("设备(&D)"))->actions().at(2)->isEnabled());
        // The next window is to start with both cameras again, so their return is awaited before
        // the test ends.
        m_cams->setCameras(
            {camera(QStringLiteral("Cam"), "/dev/zvfake0"), camera(QStringLiteral("  "), "/dev/zvfake1")});
        QTRY_COMPARE_WITH_TIMEOUT(QMediaDevices::videoInputs().size(), 2, 10000);
    }

    void clickSequencesLeaveOnePanel_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("visible");
        QTest::newRow("start") << QStringList{} << "device";
        QTest::newRow("tools") << QStringList{"toolBtn"} << "tools";
        QTest::newRow("tools, device") << QStringList{"toolBtn", "deviceBtn"} << "device";
        // A second click on the same button does not hide its panel.
        QTest::newRow("tools twice") << QStringList{"toolBtn", "toolBtn"} << "tools";
        QTest::newRow("mail") << QStringList{"mailBtn"} << "message";
        QTest::newRow("mail, tools") << QStringList{"mailBtn", "toolBtn"} << "tools";
        QTest::newRow("log entry") << QStringList{"显示日志"} << "tools";
        QTest::newRow("mail, log entry, device") << QStringList{"mailBtn", "显示日志", "deviceBtn"} << "device";
        QTest::newRow("tools, mail, log entry, mail")
            << QStringList{"toolBtn", "mailBtn", "显示日志", "mailBtn"} << "message";
        QTest::newRow("device while shown") << QStringList{"deviceBtn", "deviceBtn"} << "device";
        QTest::newRow("notify and group do nothing") << QStringList{"toolBtn", "notifyBtn", "groupBtn"} << "tools";
    }

    void clickSequencesLeaveOnePanel()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, visible);
        // Only the state after the last step is compared, and each row starts with a new window
        // that shows the device panel.
        for (const QString &step : steps)
            click(step);
        QCOMPARE(visiblePanels(), visible);
    }

    void panelsAreMadeOnFirstRequestOnly()
    {
        MainWindowTestAccess access(m_window.get());
        // A new window has neither panel; the accessors give null until the first request.
        QVERIFY(!access.toolsPanel() && !access.messagePanel());
        click("mailBtn");
        QWidget *message = access.messagePanel();
        QVERIFY(message);
        QCOMPARE(message->parentWidget()->objectName(), QStringLiteral("multiDialogWidget"));
        QVERIFY(!access.toolsPanel());
        click("toolBtn");
        QWidget *tools = access.toolsPanel();
        click("mailBtn");
        click("显示日志");
        // The same pointers after going back and forth show that panels are hidden and shown
        // again, not rebuilt.
        QCOMPARE(access.messagePanel(), message);
        QCOMPARE(access.toolsPanel(), tools);
        // Both stay in the layout together, so changing the panel is a matter of visibility and
        // not of taking widgets out.
        auto *layout = message->parentWidget()->layout();
        QVERIFY(layout->indexOf(tools) >= 0 && layout->indexOf(message) >= 0);
    }

    // The console's Mouse Control panel and on-screen keyboard, both shown through their buttons' slots.
    void openConsolePopups()
    {
        OrbelVideo *console = m_window->findChild<OrbelVideo *>();
        // A slot is called only when its popup is missing or hidden, so one that is already open
        // is left as it is. As a void private slot without arguments, this helper is also run by
        // QtTest as a test of its own.
        if (!OrbelVideoTestAccess::mouseControl(*console) || !OrbelVideoTestAccess::mouseControl(*console)->isVisible())
            console->onBtnMouseClicked();
        if (!OrbelVideoTestAccess::softKeyboard(*console) || !OrbelVideoTestAccess::softKeyboard(*console)->isVisible())
            console->toggleKeyboard();
        QCOMPARE(popupsShown(), QStringLiteral("mouse,keyboard"));
    }
    // Null counts as not shown, since a popup may not have been made yet. QtTest does not run this
    // as a test because it returns a value.
    QString popupsShown() const
    {
        OrbelVideo *console = m_window->findChild<OrbelVideo *>();
        const auto shownNow = [](QWidget *popup) { return popup && popup->isVisible(); };
        QStringList shown;
        if (shownNow(OrbelVideoTestAccess::mouseControl(*console)))
            shown << "mouse";
        if (shownNow(OrbelVideoTestAccess::softKeyboard(*console)))
            shown << "keyboard";
        return shown.join(QLatin1Char(','));
    }

    void popupsCloseWhereTheyShould_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("shown");
        QTest::newRow("tools button") << "toolBtn"
                                      << "";
        QTest::newRow("mail button") << "mailBtn"
                                     << "";
        // The entry shows the same tools page as toolBtn but leaves the popups open, so closing
        // them belongs to the button and not to the change of panel.
        QTest::newRow("log entry leaves them") << "显示日志"
                                               << "mouse,keyboard";
        QTest::newRow("device button leaves them") << "deviceBtn"
                                                   << "mouse,keyboard";
        QTest::newRow("notify button leaves them") << "notifyBtn"
                                                   << "mouse,keyboard";
    }

    void popupsCloseWhereTheyShould()
    {
        QFETCH(QString, step);
        QFETCH(QString, shown);
        openConsolePopups();
        // A failed check inside openConsolePopups() leaves only that function, so it is repeated
        // here to stop this test as well.
        QCOMPARE(popupsShown(), QStringLiteral("mouse,keyboard"));
        click(step);
        QCOMPARE(popupsShown(), shown);
    }

    // A tools button click while the tools page shows still closes them.
    void toolsButtonOnTheToolsPageClosesThePopups()
    {
        click("toolBtn");
        // Opened after the first click, since that click would have closed them.
        openConsolePopups();
        click("toolBtn");
        QCOMPARE(popupsShown(), QString());
        QCOMPARE(visiblePanels(), QStringLiteral("tools"));
    }

    void moveClosesThePopupsAnUnchangedPositionDoesNot()
    {
        openConsolePopups();
        const QPoint at = m_window->pos();
        // Made by hand, because moving a window to the place where it already is would normally
        // send no event.
        QMoveEvent same(at, at);
        QApplication::sendEvent(m_window.get(), &same);
        QCOMPARE(popupsShown(), QStringLiteral("mouse,keyboard"));
        // One pixel is enough to count as a move.
        m_window->move(at + QPoint(1, 0));
        QCOMPARE(popupsShown(), QString());
    }

    // Minimized with the tools page shown, then restored: it is back 100 ms later, the device
    // window stays hidden.
    void minimizeThenRestoreShowsThePanelAgain()
    {
        MainWindowTestAccess access(m_window.get());
        click("toolBtn");
        openConsolePopups();
        m_window->setWindowState(Qt::WindowMinimized);
        // The platform's report of the state change is a posted event, so the loop has to turn
        // once before the result is read.
        QVERIFY(nextLoopTurn());
        QCOMPARE(visiblePanels(), QString());
        QCOMPARE(popupsShown(), QString());
        QVERIFY(messagesContaining("[MainWindow::changeEvent]") > 0);
        // Exactly one message tells that the tools page was remembered. If a second report of the
        // same change saved again with the panels already hidden, the restore below would bring
        // nothing back.
        QVERIFY(messagesContaining("device=false tools=true message=false") == 1);

        m_window->setWindowState(Qt::WindowNoState);
        // Right after the restore the panel must still be hidden, as it returns only after the
        // delay; the next line waits for it.
        QCOMPARE(visiblePanels(), QString());
        QTRY_COMPARE(visiblePanels(), QStringLiteral("tools"));
        QCOMPARE(popupsShown(), QString());   // they stay closed

        // The memory was cleared: a second restore from a minimize with nothing shown brings nothing.
        access.toolsPanel()->hide();
        m_window->setWindowState(Qt::WindowMinimized);
        QVERIFY(nextLoopTurn());
        m_window->setWindowState(Qt::WindowNoState);
        bool later = false;
        // 150 ms is longer than the 100 ms delay, so a panel that came back by mistake would be
        // visible by then.
        QTimer::singleShot(150, [&later] { later = true; });
        QTRY_VERIFY(later);
        QCOMPARE(visiblePanels(), QString());
    }

    // While pressed: left-bar icons 26 x 26, the tools page's "Log" icon 40 x 40, the log page's
    // buttons 2 points larger.
    void pressEffects_data()
    {
        // A QVariant, because a row expects either an icon size or a number of points; value()
        // below picks what to measure by its type.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("pressed");
        QTest::addColumn<QVariant>("released");
        for (const char *name :
             {"deviceBtn", "toolBtn", "homeBtn", "mailBtn", "notifyBtn", "groupBtn", "helpBtn", "settingBtn"})
            QTest::newRow(name) << name << QVariant(QSize(26, 26)) << QVariant(QSize(22, 22));
        QTest::newRow("logToolBtn") << "logToolBtn" << QVariant(QSize(40, 40)) << QVariant(QSize(32, 32));
        // Growth over the size before the press, not an absolute size: 2 points while held and 0
        // after the release.
        for (const char *name : {"exportLogBtn", "uploadLogBtn", "ticketBtn"})
            QTest::newRow(name) << name << QVariant(2) << QVariant(0);
    }

    void pressEffects()
    {
        QFETCH(QString, name);
        QFETCH(QVariant, pressed);
        QFETCH(QVariant, released);
        // The left-bar buttons exist from the start. For the others leftButton() gives null in a
        // new window, so the log entry is triggered first to make the tools panel and bring its
        // log page up.
        if (!name.endsWith(QStringLiteral("Btn")) || !leftButton(qPrintable(name)))
            click("显示日志");
        auto *button = m_window->findChild<QAbstractButton *>(name);
        QVERIFY(button && button->isVisible());
        // Taken before the press as the base for the growth: a 9 point font that is 11 points
        // while held gives 2.
        const int points = button->font().pointSize();
        const auto value = [&]() -> QVariant {
            if (pressed.typeId() == QMetaType::QSize)
                return button->iconSize();
            return button->font().pointSize() - points;
        };
        QTest::mousePress(button, Qt::LeftButton);
        QCOMPARE(value(), pressed);
        // settingBtn's click runs the about box: it is closed from inside its modal run.
        QTimer closer;
        connect(&closer, &QTimer::timeout, this, [] {
            if (QWidget *modal = QApplication::activeModalWidget())
                modal->close();
        });
        // Must be running before the release, because a click that opens a modal box does not
        // return until the box is closed. The timer goes on firing in the box's own event loop;
        // with the other buttons it finds no modal widget and does nothing.
        closer.start(10);
        QTest::mouseRelease(button, Qt::LeftButton);
        QCOMPARE(value(), released);
    }

    // The effect replaces only its own connections: a tool button still pops up its menu.
    void iconPressEffectKeepsTheButtonsOwnConnections()
    {
        QToolButton button;
        QMenu menu;
        menu.addAction(QStringLiteral("entry"));
        button.setMenu(&menu);
        button.setPopupMode(QToolButton::InstantPopup);
        button.setIconSize(QSize(22, 22));
        installIconPressEffect(&button);
        // Installing twice must still give 22 + 4 = 26 and not 30.
        installIconPressEffect(&button);   // again: still one growth of 4
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        bool shown = false;
        connect(&menu, &QMenu::aboutToShow, &menu, [&] {
            shown = true;
            // Closed from the event loop, because at aboutToShow the menu is not open yet. Without
            // it the press would not return, as the button waits for its menu.
            QTimer::singleShot(0, &menu, &QMenu::close);
        });
        QTest::mousePress(&button, Qt::LeftButton);   // the button's own slot runs the menu first
        QVERIFY(shown);
        // No release was sent, so the icon must still have its pressed size after the menu has
        // closed.
        QCOMPARE(button.iconSize(), QSize(26, 26));
    }

    // Dragging an empty spot of the menu bar moves the window by the delta.
    void menuBarDragMovesTheWindow()
    {
        QMenuBar *bar = m_window->menuBar();
        const QPoint start = m_window->frameGeometry().topLeft();
        const QPoint press = bar->mapToGlobal(emptyMenuBarSpot());
        sendMouse(bar, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, press);
        // The pointer goes 25 px left and 33 px down, and the frame's corner has to move by
        // exactly that.
        sendMouse(bar, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, press + QPoint(-25, 33));
        QCOMPARE(m_window->frameGeometry().topLeft(), start + QPoint(-25, 33));
        sendMouse(bar, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, press + QPoint(-25, 33));
        // The event still reports the left button as held, so only the release before it can have
        // ended the drag; the window must stay where it is.
        sendMouse(bar, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, press + QPoint(50, 50));
        QCOMPARE(m_window->frameGeometry().topLeft(), start + QPoint(-25, 33));
    }

    void menuBarPressOnAnEntryStartsNoDrag()
    {
        QMenuBar *bar = m_window->menuBar();
        const QPoint start = m_window->frameGeometry().topLeft();
        // The middle of the device menu's title, where a press belongs to the menu.
        const QPoint press = bar->mapToGlobal(bar->actionGeometry(bar->actions().at(1)).center());
        sendMouse(bar, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, press);
        // The press may have opened that menu; it is closed so that no popup is left open when the
        // pointer moves.
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
        sendMouse(bar, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, press + QPoint(30, 30));
        QCOMPARE(m_window->frameGeometry().topLeft(), start);
    }

    void menuBarDoubleClickTogglesMaximize()
    {
        QMenuBar *bar = m_window->menuBar();
        QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(emptyMenuBarSpot()),
                        QPointF(bar->mapToGlobal(emptyMenuBarSpot())), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bar, &dbl);
        QVERIFY(m_window->isMaximized());
        // The button in the title bar must follow the new state although the double click came
        // from the menu bar.
        QCOMPARE(m_window->findChild<QPushButton *>(QStringLiteral("maximizeButton"))->text(),
                 QStringLiteral("\u25AB"));
        // The spot is worked out again, since maximizing has changed the window's geometry.
        QMouseEvent again(QEvent::MouseButtonDblClick, QPointF(emptyMenuBarSpot()),
                          QPointF(bar->mapToGlobal(emptyMenuBarSpot())), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(bar, &again);
        QVERIFY(!m_window->isMaximized());
    }

    void edgesUseTheVisibleTitleBar()
    {
        MainWindowTestAccess access(m_window.get());
        QWidget *bar = m_window->findChild<QWidget *>(QStringLiteral("customTitleBar"));
        // At x = 3 the left edge answers at y = 40 but not at y = 20, and near the top the corner
        // answers at y = 4. With the title bar hidden y = 20 counts as well, so the free strip
        // depends on the bar's visibility at the time of the call.
        QCOMPARE(int(access.resizeEdges(QPoint(3, 20))), 0);
        QCOMPARE(int(access.resizeEdges(QPoint(3, 4))), int(Qt::TopEdge | Qt::LeftEdge));
        QCOMPARE(int(access.resizeEdges(QPoint(3, 40))), int(Qt::LeftEdge));
        bar->hide();
        QCOMPARE(int(access.resizeEdges(QPoint(3, 20))), int(Qt::LeftEdge));
        bar->show();
        // Bottom left and top right lie on the same diagonal, the one SizeBDiagCursor shows.
        access.updateCursor(Qt::BottomEdge | Qt::LeftEdge);
        QCOMPARE(m_window->cursor().shape(), Qt::SizeBDiagCursor);
    }

    // A left-edge resize with the minimum width 1450: +100 is dropped, +40 applied.
    void leftEdgeResizeKeepsTheMinimum()
    {
        MainWindowTestAccess access(m_window.get());
        m_window->setMinimumWidth(1450);
        m_window->setGeometry(200, 100, 1500, 800);
        const QRect start = m_window->geometry();
        const QPoint press(start.x() + 2, start.y() + 400);
        access.startResize(Qt::LeftEdge, press);
        // 1500 - 100 = 1400 is below the minimum of 1450. The step is dropped whole, not cut down
        // to 1450, so the geometry stays as it was.
        access.handleResize(press + QPoint(100, 7));
        QCOMPARE(m_window->geometry(), start);
        // Measured from the press point, not from the step before: x goes from 200 to 240 and the
        // width to 1460, so the right edge stays at 1700. The 7 px of height do not count on a
        // left edge.
        access.handleResize(press + QPoint(40, 7));
        QCOMPARE(m_window->geometry(), QRect(start.x() + 40, start.y(), 1460, 800));

        // The resize was started through the access class, but it is ended by a real release
        // event, so the window's own handler is covered too.
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 400), QPointF(press + QPoint(40, 7)), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(m_window.get(), &release);
        QVERIFY(!access.resizing());
        QCOMPARE(m_window->cursor().shape(), Qt::ArrowCursor);
        access.handleResize(press + QPoint(-60, 0));   // over: nothing more
        QCOMPARE(m_window->geometry(), QRect(start.x() + 40, start.y(), 1460, 800));
    }

    // Keys the console refuses reach the window: their values are logged only with key logging on.
    void keyTraceOnlyWithKeyLogging()
    {
        qunsetenv("ZAVRION_DEBUG_KEYS");
        // Shift+Q with logging off: neither the press nor the release may leave a trace.
        QTest::keyClick(m_window.get(), Qt::Key_Q, Qt::ShiftModifier);
        QCOMPARE(messagesContaining("Key Pressed"), 0);
        QCOMPARE(messagesContaining("Key Released"), 0);
        // Set while the window already exists, so the switch must be read at the time of the key
        // and not once at the start.
        qputenv("ZAVRION_DEBUG_KEYS", "1");
        QTest::keyClick(m_window.get(), Qt::Key_F2, Qt::ShiftModifier);
        // Unset before the checks, because a failed check returns at once and would leave key
        // logging on for the tests after it.
        qunsetenv("ZAVRION_DEBUG_KEYS");
        // 0x1000031 is Qt::Key_F2, 16777265 in decimal; a function key has no text, hence the
        // empty quotes.
        QCOMPARE(messagesContaining("Key Pressed: 16777265 (0x1000031) Text: ''"), 1);
        QCOMPARE(messagesContaining("Key Released: 16777265 (0x1000031) Text: '' Modifiers: Shift 类型: 功能键"), 1);
    }

    // With the build's default (empty) addresses, home and help open nothing.
    void homeAndHelpWithoutAddressesOpenNothing()
    {
        QTest::mouseClick(leftButton("homeBtn"), Qt::LeftButton);
        QTest::mouseClick(leftButton("helpBtn"), Qt::LeftButton);
        // Each click has to leave one message naming its page, which shows that the button was
        // handled and did not just stay silent.
        QCOMPARE(messagesContaining("[MainWindow] 未配置网页地址，不打开: home"), 1);
        QCOMPARE(messagesContaining("[MainWindow] 未配置网页地址，不打开: help"), 1);
        QVERIFY(m_urls.urls.isEmpty());
    }

    void appendMessageMakesThePanelHidden()
    {
        MainWindowTestAccess access(m_window.get());
        // A message that arrives makes the panel and adds a row but does not bring it to the
        // front, so the device panel stays visible.
        m_window->appendMessage(QStringLiteral("<b>hi</b>"));
        QVERIFY(access.messagePanel());
        QVERIFY(!access.messagePanel()->isVisible());
        QCOMPARE(visiblePanels(), QStringLiteral("device"));
        QCOMPARE(access.messagePanel()->findChild<QTableWidget *>()->rowCount(), 1);
        QVERIFY(m_window->initSerialPort());
    }
};

ZV_TEST_MAIN(TestMainWindowChrome)
#include "tst_mainwindow_chrome.moc"
