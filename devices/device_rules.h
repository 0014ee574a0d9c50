#pragma once
// Rules of the device window that need no widget: where the console sits in the video area,
// the store row of a newly seen camera, the throttles, and what the recovery tick does.

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

#include "link/dbmanager.h"
#include "link/device_key.h"

// Name of a device row for a camera without a custom name.
inline constexpr char kDefaultDeviceName[] = "USB video";
inline constexpr int kDefaultDeviceBaudRate = 2000000;

// The rectangle of a picture of the given width-to-height ratio inside an area: as wide as the
// area unless it would then be too tall, then as tall; centred. Sides are rounded half away from
// zero, the offsets halved toward zero.
QRect letterboxRect(const QSize &area, double aspectRatio);

// The store row written for a camera that has none yet; an empty name gives kDefaultDeviceName.
DeviceRecord newDeviceRecord(const QByteArray &cameraId, const QString &description, const QString &name = QString());

// A request is dropped less than windowMs after the last accepted one (a stamp of 0: none yet).
bool isWithinThrottleWindow(qint64 lastMs, qint64 nowMs, int windowMs);
// A user request (a click) is dropped within 999 ms of the last accepted one.
bool isUserRequestThrottled(qint64 lastMs, qint64 nowMs, int windowMs = 1000);
// A refresh is dropped less than 800 ms after the last accepted refresh.
bool isRefreshTooSoon(qint64 lastMs, qint64 nowMs, int spacingMs = 800);

// What the recovery tick does while the main canvas shows.
enum class MainRecoverStep {
    ReopenRow,          // activate `row` (the console leaves a camera that delivers frames alone)
    ReopenFirstRow,     // no camera was ever chosen: activate row 0
    WaitForDevice,      // the console's device is not listed: nothing opens until it is back
    NoCameras,          // nothing listed: nothing to do
    LeftClosedByUser,   // the user closed the main canvas: it stays closed until a row is chosen
};

struct MainRecoverDecision
{
    MainRecoverStep step = MainRecoverStep::NoCameras;
    int row = -1;
};

// Over the listed cameras' identities (platform/media/camera_identity.h): the row of the console's
// device (the one it shows or waits for) while it is listed, and nothing while it is not, so that
// no other machine gets the keys; without such a device currentRow when it names a listed camera,
// else row 0. Nothing for an empty list or a main canvas the user closed.
MainRecoverDecision mainCanvasRecoverDecision(int currentRow, const QList<QByteArray> &cameraIdentities,
                                              const QByteArray &consoleIdentity, bool closedByUser);

// One tile as the recovery tick sees it.
struct PreviewSlotHealth
{
    bool bound = false;       // the tile has a camera id
    bool streaming = false;   // its camera is active
    bool healthy = false;     // streaming with a recent frame
    bool blocked = false;     // the main canvas holds its camera
};

// Healthy when at least one slot is bound and every bound slot is healthy or blocked.
bool isPreviewGridHealthy(const QList<PreviewSlotHealth> &tiles);
