/*
 * Computes the device window's decisions as free functions over plain values, so the picture's
 * place, a new store row, the throttles and the recovery step follow from the arguments alone. The
 * caller keeps the stamps, the current row and the tile states, passes them in and acts on the
 * result. The two named throttles share one comparison and differ only in their default window.
 */
#include "devices/device_rules.h"

#include "devices/device_timings.h"
#include "link/device_key.h"

#include <cmath>

// With a ratio of 16:9, an area of 1600x1000 gives a full-width height of 900, which fits:
// 1600x900 at (0, 50). An area of 1600x720 is lower than 900, so the height becomes 720 and the
// width 1280, at (160, 0). The ratio divides, so it must be above zero.
QRect letterboxRect(const QSize &area, double aspectRatio)
{
    const int w = area.width();
    const int h = area.height();
    const int fullWidthHeight = static_cast<int>(std::lround(w / aspectRatio));
    int width = w;
    int height = fullWidthHeight;
    if (h < fullWidthHeight) {
        height = h;
        width = static_cast<int>(std::lround(aspectRatio * h));
    }
    return QRect((w - width) / 2, (h - height) / 2, width, height);
}

DeviceRecord newDeviceRecord(const QByteArray &cameraId, const QString &description, const QString &name)
{
    DeviceRecord record;
    record.insert(DeviceColumn::did, deviceKeyOf(cameraId));
    record.insert(DeviceColumn::deviceName, name.isEmpty() ? QString::fromLatin1(kDefaultDeviceName) : name);
    record.insert(DeviceColumn::sysDescName, description);
    record.insert(DeviceColumn::deviceId, QString::fromUtf8(cameraId));
    record.insert(DeviceColumn::uartPort, QStringLiteral(""));
    record.insert(DeviceColumn::baudRate, kDefaultDeviceBaudRate);
    record.insert(DeviceColumn::protocol, QStringLiteral(""));
    record.insert(DeviceColumn::coordMode, QStringLiteral(""));
    record.insert(DeviceColumn::audioInputDeviceId, QStringLiteral(""));
    record.insert(DeviceColumn::cursorCorrectionEnabled, 0);
    return record;
}

bool isWithinThrottleWindow(qint64 lastMs, qint64 nowMs, int windowMs)
{
    // With a window of 1000 and a last stamp of 5000, a request at 5999 is dropped and one at 6000
    // passes.
    return lastMs >= 1 && nowMs - lastMs < windowMs;
}

bool isUserRequestThrottled(qint64 lastMs, qint64 nowMs, int windowMs)
{
    return isWithinThrottleWindow(lastMs, nowMs, windowMs);
}

bool isRefreshTooSoon(qint64 lastMs, qint64 nowMs, int spacingMs)
{
    return isWithinThrottleWindow(lastMs, nowMs, spacingMs);
}

MainRecoverDecision mainCanvasRecoverDecision(int currentRow, const QList<QByteArray> &cameraIdentities,
                                              const QByteArray &consoleIdentity, bool closedByUser)
{
    if (cameraIdentities.isEmpty())
        return {MainRecoverStep::NoCameras, -1};
    // Tested before any row is looked up, so a canvas closed by the user stays closed even while
    // its device is listed.
    if (closedByUser)
        return {MainRecoverStep::LeftClosedByUser, -1};
    if (!consoleIdentity.isEmpty()) {
        // A console device outranks currentRow: with A and B listed and the console on C, the
        // answer is to wait, even if currentRow is 0.
        const int row = int(cameraIdentities.indexOf(consoleIdentity));
        return row >= 0 ? MainRecoverDecision{MainRecoverStep::ReopenRow, row}
                        : MainRecoverDecision{MainRecoverStep::WaitForDevice, -1};
    }
    if (currentRow >= 0 && currentRow < cameraIdentities.size())
        return {MainRecoverStep::ReopenRow, currentRow};
    return {MainRecoverStep::ReopenFirstRow, 0};
}

bool isPreviewGridHealthy(const QList<PreviewSlotHealth> &tiles)
{
    bool anyBound = false;
    for (const PreviewSlotHealth &slot : tiles) {
        if (!slot.bound)
            continue;
        anyBound = true;
        if (!slot.healthy && !slot.blocked)
            return false;
    }
    // Still false when no tile is bound, so an empty grid does not count as healthy.
    return anyBound;
}

DeviceTimings DeviceTimings::scaled(double factor) const
{
    // A wait of 0 stays 0, and any other stays at least 1 ms: 400 at a factor of 0.001 rounds to 0
    // and becomes 1.
    const auto scale = [factor](int ms) { return ms == 0 ? 0 : qMax(1, int(std::lround(ms * factor))); };
    // Starts from the defaults, so a timing added to the struct needs its own line here to be
    // scaled.
    DeviceTimings t;
    t.previewDrainMs = scale(previewDrainMs);
    t.parkSettleMs = scale(parkSettleMs);
    t.gridRebuildDelayMs = scale(gridRebuildDelayMs);
    t.staggerStepMs = scale(staggerStepMs);
    t.deferredSyncMs = scale(deferredSyncMs);
    t.forcedDeferredSyncMs = scale(forcedDeferredSyncMs);
    t.zoomThrottleMs = scale(zoomThrottleMs);
    t.mainStartTimeoutMs = scale(mainStartTimeoutMs);
    t.parkFallbackMs = scale(parkFallbackMs);
    t.recoverTickMs = scale(recoverTickMs);
    t.userThrottleMs = scale(userThrottleMs);
    t.refreshSpacingMs = scale(refreshSpacingMs);
    t.previewHealthyAgeMs = scale(previewHealthyAgeMs);
    return t;
}
