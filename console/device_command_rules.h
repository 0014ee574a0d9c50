#pragma once
// Rules of the console's device commands: the wait for a device report the user asked for, the
// U-disk direction a click asks for, and the four frames of the MPR load test. No widgets, no I/O.

#include <QByteArray>

// The device report the info button asked for.
//   Idle:    nothing asked;
//   Waiting: asked, the timeout runs;
//   Flagged: asked, no timeout (a later click found no device or port, or failed to send): the
//            next report of the device is shown whenever it comes.
enum class DeviceInfoWait { Idle, Waiting, Flagged };

// A click of the info button; sent tells whether the query went out. Any running timeout is
// discarded first.
DeviceInfoWait deviceInfoWaitAfterClick(DeviceInfoWait state, bool sent);
// A report of the current device arrives: whether it is shown in a box, and the state after it.
bool deviceInfoReportShown(DeviceInfoWait state);
// The timeout fires: whether the warning is shown (only in Waiting); the state is Idle after it.
bool deviceInfoTimeoutWarned(DeviceInfoWait state);

// How long the main window shows a status message of the console.
inline constexpr int kStatusMessageMs = 6000;

// A device report arrives: whether it posts its success text. A report the user asked for always
// does; any other (the query after a command or an open) leaves a command's own result up for its
// whole message time. msSinceCommandResult: since the last command result was posted, -1 none.
bool deviceInfoReplyPostsSuccess(bool reportAsked, qint64 msSinceCommandResult);

// The U-disk direction a click asks for: 2 (host) when the cached one is 1 (target), else 1.
int udiskTargetDirection(int cachedDirection);

// The MPR test's frames, press, release, press2, release2: 13-byte CH9329 absolute-mouse frames,
// and their pace.
namespace MprFrames {
inline constexpr int kCount = 4;
inline constexpr int kIntervalMs = 2;   // 500 frames a second
inline constexpr int kMaxPerTick = 3;   // the catch-up after a late tick
inline constexpr int kMaxBacklog = 8;   // frames behind beyond which the backlog is dropped
const QByteArray &frame(int index);     // index modulo kCount

// A tick of the test elapsedMs after its start, counted frames sent or dropped before it: the
// frames it sends (the next ones in turn) and the count after it. One frame is due each
// kIntervalMs from the start; a tick sends those due, at least one and at most kMaxPerTick, and
// when more than kMaxBacklog are due (after a stall) it sends one and drops the rest.
struct Tick
{
    int send = 0;
    qint64 counted = 0;
};
Tick tickAt(qint64 elapsedMs, qint64 counted);

// The release after a stop at step (the index of the next frame): the frame to send so that no
// button stays down, or an empty array when the last frame sent was a release.
QByteArray releaseAfterStop(int nextStep);
}   // namespace MprFrames
