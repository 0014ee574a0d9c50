#pragma once
// Every wait of the device window in one place, so that tests can run the switches faster. The
// defaults are the product's; scaled() shortens them all by one factor.

struct DeviceTimings
{
    int previewDrainMs = 180;         // tiles closed -> the main canvas opens
    int parkSettleMs = 280;           // main camera parked -> the grid shows
    int gridRebuildDelayMs = 400;     // grid shown -> its forced, staggered rebuild
    int staggerStepMs = 100;          // between two slots of a staggered rebuild
    int deferredSyncMs = 0;           // a sync request -> its run
    int forcedDeferredSyncMs = 50;    // a forced request while one is pending
    int zoomThrottleMs = 350;         // between two accepted double clicks on tiles
    int mainStartTimeoutMs = 3000;    // an open from the grid waits this long for cameraStarted
    int parkFallbackMs = 6000;        // a park that does not come back in time
    int recoverTickMs = 60000;        // the recovery tick
    int userThrottleMs = 1000;        // between two accepted clicks (boxes, double clicks, refresh)
    int refreshSpacingMs = 800;       // between two accepted refreshes
    int previewHealthyAgeMs = 8000;   // the tick counts a tile healthy with a frame this recent

    // Every value multiplied by factor and rounded to whole milliseconds (0 stays 0, others at least 1).
    DeviceTimings scaled(double factor) const;
};
