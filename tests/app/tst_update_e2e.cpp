// The update end to end under Xvfb: the main window (fake camera, device simulator) asks the local
// server, shows the badge, and real clicks and keys (xdotool) lead through the about box and the
// new-version dialog to a verified download. Then the real program, pointed at the server by
// the environment, makes exactly one manifest request.
// With ZV_SCREENSHOT_DIR set, the screen is saved there at each stage.
#include "app/downloaddialog.h"
#include "app/mainwindow.h"
#include "link/dbmanager.h"
#include "zv_test_main.h"

#include "devicesimulator.h"
#include "fakecamcontrol.h"
#include "httpserver.h"
#include "platform/gui/modalbox.h"

#include <QCameraDevice>
#include <QDesktopServices>
#include <QLabel>
#include <QMediaDevices>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <functional>
#include <memory>

using zvtest::HttpRoute;

namespace {

constexpr char kManifestPath[] = "/zv-clients/qt_win_x64/version.json";
constexpr char kFilePath[] = "/files/Zavrion-0.9.1.bin";
// Shown as it is, stored under its last component.
const QString kHostileFileName = QStringLiteral("../../<b>bold</b>/<img src=x>/Zavrion-0.9.1.bin");

// The bytes depend on nothing but the index, so the copy that is served and the copy the
// downloaded file is compared with can come from separate calls. Byte 19 is 247 and byte 20 is 260
// % 253 = 7. The largest product, 199999 * 13, still fits an int.
QByteArray payload()
{
    QByteArray data(200000, Qt::Uninitialized);
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 13 % 253);
    return data;
}

// execute() blocks until xdotool exits and returns a negative number if it can't be started, so a
// missing tool counts as a failure. Qt's event loop doesn't run meanwhile: the click or key is
// handled after the caller has returned.
bool xdotool(const QStringList &args)
{
    return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

// The widget must be non-null and on the screen. Qt's global coordinates are handed to X
// unchanged, which holds at a scale factor of 1. Move and click go in one xdotool call, so that
// nothing comes between them.
bool clickAt(QWidget *widget)
{
    const QPoint centre = widget->mapToGlobal(widget->rect().center());
    return xdotool({QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
                    QStringLiteral("click"), QStringLiteral("1")});
}

// Window 0 stands for the whole screen, so other programs' windows are in the picture too. The
// folder must already exist, since save() doesn't create it.
void screenshot(const QString &name)
{
    const QString dir = qEnvironmentVariable("ZV_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        QGuiApplication::primaryScreen()->grabWindow(0).save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Plainly red pixels of the screen inside a rectangle (global coordinates).
int redPixels(const QRect &area)
{
    // The conversion to RGB32 gives one QRgb per pixel, which the cast of each scan line below
    // depends on.
    const QImage image = QGuiApplication::primaryScreen()
                             ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    int red = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        // A pixel counts when red is above 160 and both other channels are below 90: (220, 40, 60)
        // counts, the orange (255, 140, 0) doesn't because of its green.
        for (int x = 0; x < image.width(); ++x)
            red += qRed(line[x]) > 160 && qGreen(line[x]) < 90 && qBlue(line[x]) < 90 ? 1 : 0;
    }
    return red;
}

// Reads what the screen shows at the widget's place, so it proves real painting, but it would also
// count red from a window lying on top.
int redPixels(QWidget *widget)
{
    return redPixels(QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()));
}

int redPixelsOnScreen()
{
    return redPixels(QGuiApplication::primaryScreen()->geometry());
}

// Null when no modal is open or when it has another type. The cast also accepts derived classes,
// so asking for QDialog doesn't tell one dialog from another.
template<typename T> T *activeModal()
{
    return qobject_cast<T *>(QApplication::activeModalWidget());
}

// The modal dialog of type T once it is on the screen with the keyboard focus (there is no window
// manager to hand it the focus; asking for it is what one would do).
template<typename T> T *readyModal()
{
    T *dialog = activeModal<T>();
    if (!dialog || !dialog->windowHandle() || !dialog->windowHandle()->isExposed())
        return nullptr;
    // Activation is a request that the X server answers later, so this round reports "not ready"
    // and a later tick finds the focus in place. Without the focus, xdotool's keys would not reach
    // the dialog.
    if (!dialog->isActiveWindow()) {
        dialog->activateWindow();
        return nullptr;
    }
    return dialog;
}

// Steps run from a timer, so that they also run inside the dialogs' modal loops: each waits for
// its condition, then acts through the X server, never by a call that would block in a modal run.
class Script : public QObject
{
public:
    // ready is polled and may run many times, so it should have no lasting effect. act runs once,
    // and false from it ends the script.
    struct Step
    {
        const char *name;
        std::function<bool()> ready;
        std::function<bool()> act;
    };
    // The steps may capture the caller's locals by reference, so those must be declared before the
    // script and outlive it.
    explicit Script(QList<Step> steps)
        : m_steps(std::move(steps))
    {
        connect(&m_timer, &QTimer::timeout, this, &Script::tick);
        m_timer.start(20);
    }
    bool finished() const { return m_next >= m_steps.size(); }
    // After a failure m_next still points at the step that failed, so this names it for the test's
    // message.
    QString waitingFor() const { return finished() ? QString() : QLatin1String(m_steps.at(m_next).name); }
    bool failed = false;

private:
    // Handles at most one step per tick. act returns before Qt has seen the click, so a dialog's
    // modal loop opens outside this slot and the timer goes on firing inside that loop.
    void tick()
    {
        // finished() comes first because at(m_next) would be out of range once the last step is
        // done.
        if (finished() || failed || !m_steps.at(m_next).ready())
            return;
        if (!m_steps.at(m_next).act()) {
            failed = true;
            return;
        }
        ++m_next;
    }
    QList<Step> m_steps;
    int m_next = 0;
    QTimer m_timer;
};

}   // namespace

// Qt Test runs the private slots in the order of declaration, with initTestCase first and
// cleanupTestCase last. The server, the simulator and the recorded lists are shared between the
// tests.
class TstUpdateE2e : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<zvtest::FakeCamControl> m_cams;
    DeviceSimulator m_sim;
    zvtest::HttpServer m_server;
    QList<QUrl> m_opened;
    QStringList m_warnings;

    // The manifest is built from the same bytes that the file route serves, so the digest check
    // can pass. It contains the server's address, which is why both callers start the server
    // first.
    void serveUpdate()
    {
        const QByteArray data = payload();
        m_server.setRoute(
            kManifestPath,
            HttpRoute::ok(zvtest::manifestJson(QStringLiteral("0.9.1"), kHostileFileName, data, m_server.url(kFilePath),
                                               QStringLiteral("Faster start.\nFewer dropped keys."))));
        m_server.setRoute(kFilePath, HttpRoute::ok(data));
    }

public slots:
    // setUrlHandler finds this slot by its name, so it has to stay invokable and keep the name. It
    // records file addresses instead of starting a file manager.
    void openUrl(const QUrl &url) { m_opened << url; }

private slots:
    void initTestCase()
    {
        // xdotool and the screen grabs need a real X display; with the offscreen platform the
        // clicks would reach nothing.
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(m_dir.isValid());
        QCoreApplication::setApplicationName(QStringLiteral("Zavrion"));
        m_cams = std::make_unique<zvtest::FakeCamControl>(m_dir.path());
        m_cams->setCameras({zvtest::FakeCamControl::captureDevice()});
        // The change of the camera list arrives through the event loop, so the test waits for it
        // before a window looks for cameras.
        QTRY_COMPARE_WITH_TIMEOUT(QMediaDevices::videoInputs().size(), 1, 10000);
        QVERIFY(m_sim.start());
        qputenv("ZAVRION_EXTRA_SERIAL_PORTS", (m_sim.portPath() + QStringLiteral("=ZV CDC")).toUtf8());
        QVERIFY(DBManager::instance()->initDatabase());
        QVERIFY(m_server.start());
        serveUpdate();
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openUrl");
        // Message boxes are recorded instead of run, because a box nobody answers would hold up
        // the script. The lambda holds this, so cleanupTestCase takes it out again.
        setModalBoxRunner([this](QMessageBox &box) { m_warnings << box.text(); });
    }
    void cleanupTestCase()
    {
        setModalBoxRunner({});
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    }

    void badgeAboutBoxAndDownload()
    {
        // The variable is set just around the constructor, so the window has to read the address
        // while it is being built.
        qputenv("ZAVRION_UPDATE_SERVER_BASE_URL", m_server.baseUrl().toUtf8());
        MainWindow window;
        qunsetenv("ZAVRION_UPDATE_SERVER_BASE_URL");
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *settingBtn = window.findChild<QToolButton *>(QStringLiteral("settingBtn"));
        auto *badge = window.findChild<QLabel *>(QStringLiteral("settingBadge"));
        QVERIFY(settingBtn && badge);
        QCOMPARE(badge->parentWidget(), settingBtn);
        QCOMPARE(badge->text(), QStringLiteral("🔴"));
        QTRY_VERIFY_WITH_TIMEOUT(m_sim.helloCount() >= 1, 20000);   // the console found its device

        QTRY_VERIFY_WITH_TIMEOUT(badge->isVisible(), 10000);
        QCOMPARE(m_server.requestCount(kManifestPath), 1);
        // QRect's right edge is x + width - 1, hence the extra 1. On a button 40 wide the badge
        // ends at column 34, leaving columns 35 to 39 as the 5 pixel margin.
        QCOMPARE(badge->geometry().topRight(), QPoint(settingBtn->width() - 5 - 1, 5));
        // The badge lies on the button, so it must let the mouse through or it would swallow
        // clicks meant for the button.
        QVERIFY(badge->testAttribute(Qt::WA_TransparentForMouseEvents));
        QTRY_VERIFY(redPixels(badge) > 10);
        screenshot(QStringLiteral("1-badge"));

        const QString folder = updateDownloadFolder();
        // Leftovers of an earlier run would upset the exact file list checked below. A folder that
        // doesn't exist counts as success.
        QVERIFY(QDir(folder).removeRecursively());
        // The steps store what they see here and the checks follow after the script, because the
        // QVERIFY macros return without a value and can't be used in a lambda that returns bool.
        QByteArray versionLine;
        QString shownFileName;
        bool newVersionStayed = false;
        Script script({
            {"the main window", [] { return !QApplication::activeModalWidget(); }, [&] { return clickAt(settingBtn); }},
            {"the about box", [] { return readyModal<QDialog>() != nullptr; },
             [&] {
                 versionLine =
                     activeModal<QDialog>()->findChild<QLabel *>(QStringLiteral("versionLabel"))->text().toUtf8();
                 screenshot(QStringLiteral("2-about"));
                 // Tab moves the focus and Return activates what it reached. The next step becomes
                 // ready only if that opened the new-version dialog.
                 return xdotool({QStringLiteral("key"), QStringLiteral("Tab"), QStringLiteral("Return")});
             }},
            {"the new-version dialog",
             [] {
                 // The about box is a QDialog as well, so the label is what shows that the new
                 // dialog is now on top.
                 return readyModal<QDialog>()
                     && activeModal<QDialog>()->findChild<QLabel *>(QStringLiteral("fileNameLabel"));
             },
             [&] {
                 shownFileName = activeModal<QDialog>()->findChild<QLabel *>(QStringLiteral("fileNameLabel"))->text();
                 screenshot(QStringLiteral("3-new-version"));
                 return clickAt(activeModal<QDialog>()->findChild<QPushButton *>(QStringLiteral("downloadButton")));
             }},
            {"the verified download",
             [] {
                 auto *download = readyModal<DownloadDialog>();
                 return download && download->findChild<QPushButton *>(QStringLiteral("revealButton"))->isVisible();
             },
             [&] {
                 auto *download = activeModal<DownloadDialog>();
                 // The reveal button is visible by now, so any other text (this one says that the
                 // download is complete and verified) or a bar below 100 is a failure and not a
                 // reason to wait.
                 if (download->findChild<QLabel *>(QStringLiteral("statusLabel"))->text()
                         != QStringLiteral("下载完成，校验通过。")
                     || download->findChild<QProgressBar *>()->value() != 100)
                     return false;
                 screenshot(QStringLiteral("4-finished"));
                 return clickAt(download->findChild<QPushButton *>(QStringLiteral("revealButton")));
             }},
            {"the new-version dialog again",
             [&] { return !m_opened.isEmpty() && readyModal<QDialog>() && !activeModal<DownloadDialog>(); },
             [&] {
                 // The pointer turns into a bool: true when the label exists, so the dialog
                 // underneath is the new-version one and not the about box.
                 newVersionStayed = activeModal<QDialog>()->findChild<QLabel *>(QStringLiteral("fileNameLabel"));
                 return clickAt(activeModal<QDialog>()->findChild<QPushButton *>(QStringLiteral("closeButton")));
             }},
        });
        QTRY_VERIFY_WITH_TIMEOUT(script.finished() || script.failed, 60000);
        QVERIFY2(!script.failed, qPrintable(script.waitingFor()));
        // The last click is handled after the script has finished, so the closing of the remaining
        // dialogs needs its own wait.
        QTRY_VERIFY(!QApplication::activeModalWidget());

        QVERIFY(versionLine.endsWith(">[有更新]</a>"));
        QCOMPARE(shownFileName, kHostileFileName);
        QVERIFY(newVersionStayed);
        QCOMPARE(m_opened, QList<QUrl>{QUrl::fromLocalFile(folder)});
        QFile file(folder + QStringLiteral("/Zavrion-0.9.1.bin"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), payload());
        // Hidden files are listed too, so a partial file left beside the package would fail here.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"Zavrion-0.9.1.bin"});
        QCOMPARE(m_server.requestCount(kFilePath), 1);
        QCOMPARE(m_server.requestCount(kManifestPath), 1);
        QVERIFY(m_warnings.isEmpty());
    }

    // The real program, started with the override: one manifest request, whose answer it shows
    // (the badge's red on the screen) before it is stopped.
    void realProgramAsksOnce()
    {
        // The totals below must not include the first test's requests, so the server starts afresh
        // and gets its routes again.
        m_server.stop();
        QVERIFY(m_server.start());
        serveUpdate();
        // The first window is gone by now. With no red on the screen beforehand, red seen later
        // can be put down to the program.
        QCOMPARE(redPixelsOnScreen(), 0);

        // The copy still holds the serial port variable set in initTestCase, so the program gets
        // the simulated device as well.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZAVRION_UPDATE_SERVER_BASE_URL"), m_server.baseUrl());
        QProcess program;
        program.setProcessEnvironment(env);
        program.setStandardOutputFile(QProcess::nullDevice());
        program.setStandardErrorFile(QProcess::nullDevice());
        program.start(QStringLiteral(ZV_PROGRAM_PATH), QStringList());
        QVERIFY(program.waitForStarted(10000));
        QTRY_COMPARE_WITH_TIMEOUT(m_server.requestCount(kManifestPath), 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(redPixelsOnScreen() > 10, 10000);
        screenshot(QStringLiteral("5-program-badge"));
        // terminate() asks the program to quit; kill() follows if it hasn't gone within 10
        // seconds, so that it doesn't outlive the test.
        program.terminate();
        if (!program.waitForFinished(10000)) {
            program.kill();
            program.waitForFinished(5000);
        }
        // Counted after the program has ended, so a late second request would show. Requests to
        // any path count, so the program must not have fetched the package by itself either.
        QCOMPARE(m_server.requests().size(), 1);
        QCOMPARE(m_server.requests().at(0).header("User-Agent"), QByteArray("Zavrion-Qt-UpdateCheck"));
    }
};

ZV_TEST_MAIN(TstUpdateE2e)
#include "tst_update_e2e.moc"
