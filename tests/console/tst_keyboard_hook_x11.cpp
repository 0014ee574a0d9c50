// The X11 tap under Xvfb: real keys from XTEST (xdotool without --window) while another X
// client holds passive grabs on Alt+Tab and Ctrl+Space, as a window manager does.
#include "console/keyboard_hook.h"
#include "hook_client_test_support.h"
#include "platform/gui/keyboard_tap.h"
#include "platform/gui/keyboard_tap_x11.h"
#include "zv_test_main.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QProcess>
#include <QWidget>
#include <QtTest>

namespace {

// The second X client: its lines ("Tab 8", "space 4") are the grabbed presses it received.
class DesktopGrabs
{
public:
    bool start()
    {
        m_process.start(QStringLiteral(ZV_KEYGRAB_PATH), QStringList());
        if (!m_process.waitForStarted(5000))
            return false;
        while (!m_output.contains("ready\n")) {
            if (!m_process.waitForReadyRead(5000))
                return false;
            m_output += m_process.readAllStandardOutput();
        }
        m_output.clear();
        return true;
    }
    ~DesktopGrabs()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    QStringList lines()
    {
        m_output += m_process.readAllStandardOutput();
        return QString::fromLatin1(m_output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

// Types Control+Space, Alt+Tab and then the extra keys, each modifier released last.
void typeKeys(const QStringList &extra = {})
{
    QStringList args =
        QStringLiteral("keydown ctrl key space keyup ctrl keydown alt key Tab keyup alt").split(QLatin1Char(' '));
    for (const QString &key : extra)
        args << QStringLiteral("key") << key;
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), args), 0);
}

}   // namespace

class TstKeyboardHookX11 : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void grabTakesDesktopShortcutsUntilReleased();
    void hookAppliesItsRulesUnderTheGrab();
    void clickThatTakesTheFocusIsAClick();
};

void TstKeyboardHookX11::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QCOMPARE(keyboardTapBackend().name(), QStringLiteral("x11-grab"));
}

void TstKeyboardHookX11::grabTakesDesktopShortcutsUntilReleased()
{
    DesktopGrabs desktop;
    QVERIFY(desktop.start());
    RecordingHookClient window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    X11KeyboardGrabTap tap;
    QVERIFY(tap.create(window.windowHandle()));
    tap.setEnabled(true);
    QVERIFY(tap.isEnabled());
    typeKeys();
    const KeyList grabbed{Qt::Key_Control, Qt::Key_Space, Qt::Key_Alt, Qt::Key_Tab};
    QTRY_COMPARE(window.received, grabbed);

    tap.release();
    QVERIFY(!tap.isEnabled());
    typeKeys();
    QTRY_COMPARE(desktop.lines(), (QStringList{QStringLiteral("space 4"), QStringLiteral("Tab 8")}));
    QCOMPARE(window.received.mid(0, 4), grabbed);
    QVERIFY(!window.received.mid(4).contains(Qt::Key_Space));
    QVERIFY(!window.received.mid(4).contains(Qt::Key_Tab));
}

void TstKeyboardHookX11::hookAppliesItsRulesUnderTheGrab()
{
    DesktopGrabs desktop;
    QVERIFY(desktop.start());
    RecordingHookClient window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    startSystemKeyboardHook(&window);
    QVERIFY(keyboardTapBackend().isEnabled());
    typeKeys({QStringLiteral("Tab"), QStringLiteral("a")});
    // Control+Space and Tab go to the target; the Tab of Alt+Tab is kept from both; the rest passes.
    QTRY_COMPARE(window.received, (KeyList{Qt::Key_Control, Qt::Key_Alt, Qt::Key_A}));
    const QList<QPair<int, int>> sent{{0x20, 0}, {0x20, 1}, {Qt::Key_Tab, 0}, {Qt::Key_Tab, 1}};
    QCOMPARE(window.sent, sent);

    stopSystemKeyboardHook();
    QVERIFY(!keyboardTapBackend().isEnabled());
    typeKeys();
    QTRY_COMPARE(desktop.lines(), (QStringList{QStringLiteral("space 4"), QStringLiteral("Tab 8")}));
    QCOMPARE(window.sent, sent);
}

// A real click on a box beside a window that gives up its grab when it loses the focus: the
// release of the grab hands the click nothing out of order, so the box is clicked.
void TstKeyboardHookX11::clickThatTakesTheFocusIsAClick()
{
    struct GrabbingEdit : QWidget
    {
        X11KeyboardGrabTap *tap = nullptr;
        void focusOutEvent(QFocusEvent *event) override
        {
            QWidget::focusOutEvent(event);
            tap->setEnabled(false);
        }
    };
    QWidget host;
    auto *layout = new QHBoxLayout(&host);
    auto *grabbing = new GrabbingEdit;
    grabbing->setFocusPolicy(Qt::StrongFocus);
    grabbing->setMinimumSize(100, 100);
    auto *box = new QCheckBox(QStringLiteral("box"));
    layout->addWidget(grabbing);
    layout->addWidget(box);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    host.activateWindow();
    grabbing->setFocus();
    QTRY_VERIFY(grabbing->hasFocus());
    X11KeyboardGrabTap tap;
    grabbing->tap = &tap;
    QVERIFY(tap.create(host.windowHandle()));
    tap.setEnabled(true);
    QVERIFY(tap.isEnabled());

    QSignalSpy clicked(box, &QCheckBox::clicked);
    const QPoint at = box->mapToGlobal(box->rect().center());
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                               {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())}),
             0);
    QTest::qWait(100);
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")}), 0);
    QTRY_VERIFY(!tap.isEnabled());
    QTRY_COMPARE(clicked.count(), 1);
    QVERIFY(box->isChecked());
}

ZV_TEST_MAIN(TstKeyboardHookX11)
#include "tst_keyboard_hook_x11.moc"
