// Helpers of the device window's end-to-end tests: their fake cameras and fresh store, twelve fake
// cameras in distinct colours, the log lines of the run, reading the holder record, real input
// through xdotool, waiting.
#pragma once

#include <QCameraDevice>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QMediaDevices>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <memory>

#include "console/orbelvideo.h"
#include "devices/device_cells.h"
#include "devices/device_rules.h"
#include "fakecamcontrol.h"
#include "link/dbmanager.h"

namespace zvtest {

// A console that opens no camera of its own (it starts in grid mode); null when the setting can't
// be written.
inline OrbelVideo *consoleWithoutCamera()
{
    DBManager *db = DBManager::instance();
    if (!db->setAppSetting(QStringLiteral("multi_same_display"), QStringLiteral("1")))
        return nullptr;
    auto console = std::make_unique<OrbelVideo>();
    return db->setAppSetting(QStringLiteral("multi_same_display"), QStringLiteral("0")) ? console.release() : nullptr;
}

// The start of every device window test: the program's name, which names its data folder, and the
// fake cameras in the test's own folder; false unless Qt lists all of them within 10 s.
inline bool startFakeCameras(const QTemporaryDir &dir, std::unique_ptr<FakeCamControl> &cams,
                             const QList<FakeCamera> &cameras)
{
    if (!dir.isValid())
        return false;
    QCoreApplication::setApplicationName(QStringLiteral("Zavrion"));
    cams = std::make_unique<FakeCamControl>(dir.path());
    cams->setCameras(cameras);
    const qsizetype count = cameras.size();
    if (QTest::qWaitFor([count] { return QMediaDevices::videoInputs().size() == count; }, 10000))
        return true;
    qWarning("%d of %d fake cameras listed", int(QMediaDevices::videoInputs().size()), int(count));
    return false;
}

inline QString storeFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/db/zavrion.db");
}

// The store opened anew in the application data folder, its earlier file gone.
inline bool freshStore()
{
    DBManager *db = DBManager::instance();
    db->closeDatabase();
    QFile::remove(storeFile());
    return db->initDatabase();
}

// Distinct, saturated colours: a wrong tile shows at a glance and by a pixel.
inline constexpr quint32 kGridColors[12] = {0xe03030, 0x30c030, 0x3050e0, 0xe0d030, 0xd030d0, 0x30d0d0,
                                            0xf08020, 0x8040e0, 0x80e040, 0xe04080, 0x208080, 0xa0a0a0};

inline QString gridCameraName(int i)
{
    return QStringLiteral("Grid Cam %1").arg(i + 1, 2, 10, QLatin1Char('0'));
}

inline QString gridCameraPath(int i)
{
    return QStringLiteral("/dev/zvgrid%1").arg(i);
}

// A light format for the tiles and an MJPEG one the console negotiates on the main canvas.
inline FakeCamera gridCamera(int i)
{
    FakeCamera c;
    c.name = gridCameraName(i);
    c.path = gridCameraPath(i);
    c.formats = {{QStringLiteral("MJPEG"), {1280, 720}, 30}, {QStringLiteral("YUYV"), {640, 360}, 10}};
    c.color = kGridColors[i % 12];
    return c;
}

inline QList<FakeCamera> gridCameras(int count)
{
    QList<FakeCamera> cameras;
    for (int i = 0; i < count; ++i)
        cameras << gridCamera(i);
    return cameras;
}

// The colour of a listed camera, by its description.
inline quint32 colorOfCamera(const QCameraDevice &camera)
{
    for (int i = 0; i < 12; ++i) {
        if (camera.description() == gridCameraName(i))
            return kGridColors[i];
    }
    return 0;
}

inline QString pathOfCamera(const QCameraDevice &camera)
{
    for (int i = 0; i < 12; ++i) {
        if (camera.description() == gridCameraName(i))
            return gridCameraPath(i);
    }
    return QString();
}

inline bool nearColor(QRgb a, quint32 b, int tolerance = 16)
{
    return qAbs(qRed(a) - int(b >> 16 & 0xff)) <= tolerance && qAbs(qGreen(a) - int(b >> 8 & 0xff)) <= tolerance
        && qAbs(qBlue(a) - int(b & 0xff)) <= tolerance;
}

// The console letterboxed in its parent, the video area, by the picture's shape, and the picture
// of that colour, as pixelAt reads it at a point of the console, up to the console's four edges.
template<typename PixelAt>
void verifyPictureBoxed(const QWidget &console, const QSize &picture, quint32 color, PixelAt pixelAt)
{
    const auto shownAt = [&](const QPoint &p) { return nearColor(pixelAt(p), color); };
    QTRY_VERIFY_WITH_TIMEOUT(shownAt(QPoint(console.width() / 2, console.height() / 4)), 10000);
    QTRY_COMPARE(console.geometry(),
                 letterboxRect(console.parentWidget()->size(), double(picture.width()) / picture.height()));
    const int w = console.width();
    const int h = console.height();
    for (const QPoint &edge : {QPoint(3, h / 4), QPoint(w - 4, h / 4), QPoint(w / 4, 3), QPoint(w / 4, h - 4)})
        QTRY_VERIFY2(shownAt(edge), qPrintable(QStringLiteral("(%1, %2)").arg(edge.x()).arg(edge.y())));
}

// The listed camera of this description, null when none is.
inline QCameraDevice cameraNamed(const QString &description)
{
    for (const QCameraDevice &c : QMediaDevices::videoInputs()) {
        if (c.description() == description)
            return c;
    }
    return QCameraDevice();
}

// The row of the device table showing the camera of this description, -1 when none does.
inline int rowOfDescription(const QTableWidget &table, const QString &description)
{
    for (int r = 0; r < table.rowCount(); ++r)
        if (table.item(r, DescriptionColumn) && table.item(r, DescriptionColumn)->text() == description)
            return r;
    return -1;
}

inline qint64 monotonicUs()
{
    return QDeadlineTimer::current(Qt::PreciseTimer).deadlineNSecs() / 1000;
}

// Events of the record, in time order, from a moment on.
inline QList<FakeCamEvent> eventsSince(const FakeCamControl &cams, qint64 sinceUs, const QString &kind = QString())
{
    QList<FakeCamEvent> out;
    for (const FakeCamEvent &e : cams.events()) {
        if (e.monotonicUs >= sinceUs && (kind.isEmpty() || e.event == kind))
            out << e;
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const FakeCamEvent &a, const FakeCamEvent &b) { return a.monotonicUs < b.monotonicUs; });
    return out;
}

// The first event of a kind for a camera from a moment on; monotonicUs 0 when none.
inline FakeCamEvent firstEvent(const FakeCamControl &cams, const QString &path, const QString &kind, qint64 sinceUs)
{
    for (const FakeCamEvent &e : eventsSince(cams, sinceUs, kind)) {
        if (e.path == path)
            return e;
    }
    return FakeCamEvent();
}

// The greatest number of holders any camera of the record had at once.
inline int mostHoldersOfAny(const FakeCamControl &cams, int count)
{
    int most = 0;
    for (int i = 0; i < count; ++i)
        most = std::max(most, cams.mostHolders(gridCameraPath(i)));
    return most;
}

inline bool xdotool(const QStringList &args)
{
    return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

// A real double click of the left button at a global position.
inline bool doubleClickAt(const QPoint &global)
{
    return xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
                    QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"),
                    QStringLiteral("60"), QStringLiteral("1")});
}

// The pointer goes there first and the move is handled before the click, as a hand would do it.
inline bool clickAt(const QPoint &global)
{
    if (!xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())}))
        return false;
    QTest::qWait(100);
    return xdotool({QStringLiteral("click"), QStringLiteral("1")});
}

// Returns once every event posted before the call has run.
inline bool nextLoopTurn()
{
    bool ran = false;
    QTimer::singleShot(0, [&ran] { ran = true; });
    return QTest::qWaitFor([&ran] { return ran; }, 2000);
}

// Returns once every timer of this thread due within ms from now has run: timers run in the order
// they are due, however late the loop is. The sentinel for what a wrong timer would have done.
inline bool timersDueWithinHaveRun(int ms)
{
    bool ran = false;
    QTimer::singleShot(ms, Qt::PreciseTimer, [&ran] { ran = true; });
    return QTest::qWaitFor([&ran] { return ran; }, ms + 10000);
}

// Log lines of every thread, kept for the test to count.
class LogLines
{
public:
    static void install() { previous() = qInstallMessageHandler(&LogLines::collect); }
    static void uninstall() { qInstallMessageHandler(previous()); }
    static void clear()
    {
        const QMutexLocker lock(&mutex());
        lines().clear();
    }
    static int count(const QString &text)
    {
        const QMutexLocker lock(&mutex());
        return int(std::count_if(lines().cbegin(), lines().cend(), [&](const QString &l) { return l.contains(text); }));
    }

private:
    static void collect(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        {
            const QMutexLocker lock(&mutex());
            lines() << message;
        }
        // ZV_TEST_LOG=1 shows every line while a test is being looked into.
        static const bool all = qEnvironmentVariableIsSet("ZV_TEST_LOG");
        if ((all || (type != QtDebugMsg && type != QtInfoMsg)) && previous())
            previous()(type, context, message);
    }
    static QtMessageHandler &previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    static QMutex &mutex()
    {
        static QMutex m;
        return m;
    }
    static QStringList &lines()
    {
        static QStringList l;
        return l;
    }
};

}   // namespace zvtest
