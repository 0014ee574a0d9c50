/*
 * Settles each question about device commands from the arguments alone; the caller keeps the wait
 * state, frame count and step between calls and passes them back in.
 */
#include "console/device_command_rules.h"

DeviceInfoWait deviceInfoWaitAfterClick(DeviceInfoWait state, bool sent)
{
    if (sent)
        return DeviceInfoWait::Waiting;
    return state == DeviceInfoWait::Idle ? DeviceInfoWait::Idle : DeviceInfoWait::Flagged;
}

bool deviceInfoReportShown(DeviceInfoWait state)
{
    return state != DeviceInfoWait::Idle;
}

bool deviceInfoTimeoutWarned(DeviceInfoWait state)
{
    return state == DeviceInfoWait::Waiting;
}

bool deviceInfoReplyPostsSuccess(bool reportAsked, qint64 msSinceCommandResult)
{
    // A result posted 5999 ms ago still stands; at 6000 it may be replaced.
    return reportAsked || msSinceCommandResult < 0 || msSinceCommandResult >= kStatusMessageMs;
}

int udiskTargetDirection(int cachedDirection)
{
    return cachedDirection == 1 ? 2 : 1;
}

namespace MprFrames {

namespace {

const QByteArray kFrames[kCount] = {
    QByteArray::fromHex("57AB0004070201400115020068"),   // press: left down at (320, 533)
    QByteArray::fromHex("57AB0004070200400115020067"),   // release
    QByteArray::fromHex("57AB0004070201190C6B0A00AA"),   // press2: left down at (3097, 2667)
    QByteArray::fromHex("57AB0004070200190C6B0A00A9"),   // release2
};

}   // namespace

const QByteArray &frame(int index)
{
    // The second modulo handles negative indexes: -1 becomes 3, the last frame.
    return kFrames[((index % kCount) + kCount) % kCount];
}

Tick tickAt(qint64 elapsedMs, qint64 counted)
{
    const qint64 behind = elapsedMs / kIntervalMs - counted;
    if (behind > kMaxBacklog)
        return {1, counted + behind};
    // At 11 ms with 2 counted, 3 are due and sent, giving 5. With 8 due, 3 go out and 5 wait for
    // later ticks.
    const int send = int(qBound(qint64(1), behind, qint64(kMaxPerTick)));
    return {send, counted + send};
}

QByteArray releaseAfterStop(int nextStep)
{
    const int last = ((nextStep - 1) % kCount + kCount) % kCount;
    // Presses sit at even indexes, each followed by its release: step 3 yields frame 3, step 0
    // nothing.
    return last % 2 == 0 ? frame(last + 1) : QByteArray();
}

}   // namespace MprFrames
