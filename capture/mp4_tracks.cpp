#include "capture/mp4_tracks.h"

#include <QFile>

#include <algorithm>
#include <functional>
#include <utility>

namespace {

using Visit = std::function<void(const QByteArray &type, qint64 begin, qint64 end)>;

quint64 readBe(const QByteArray &data, qint64 at, int bytes)
{
    quint64 v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | uchar(data.at(at + i));
    return v;
}

// Calls visit for each box of data[begin, end); false when a box runs past the end.
bool walkBoxes(const QByteArray &data, qint64 begin, qint64 end, const Visit &visit)
{
    qint64 at = begin;
    while (at + 8 <= end) {
        quint64 size = readBe(data, at, 4);
        qint64 header = 8;
        if (size == 1) {
            if (at + 16 > end)
                return false;
            size = readBe(data, at + 8, 8);
            header = 16;
        } else if (size == 0) {
            size = quint64(end - at);
        }
        if (size < quint64(header) || size > quint64(end - at))
            return false;
        visit(data.mid(at + 4, 4), at + header, at + qint64(size));
        at += qint64(size);
    }
    return at == end;
}

// The duration of an mvhd or mdhd box (same layout up to it) in seconds; -1 when unreadable.
double headerSeconds(const QByteArray &data, qint64 b, qint64 e)
{
    const bool v1 = data.at(b) == 1;
    if (e - b < (v1 ? 32 : 20))
        return -1;
    const quint64 scale = readBe(data, b + (v1 ? 20 : 12), 4);
    const quint64 duration = readBe(data, b + (v1 ? 24 : 16), v1 ? 8 : 4);
    return scale > 0 ? double(duration) / double(scale) : -1;
}

bool addTrack(const QByteArray &data, qint64 begin, qint64 end, Mp4Tracks &tracks)
{
    QByteArray handler;
    quint64 count = 0;
    double seconds = 0;
    bool whole = true;
    Visit visit = [&](const QByteArray &type, qint64 b, qint64 e) {
        if (type == "mdia" || type == "minf" || type == "stbl")
            whole &= walkBoxes(data, b, e, visit);
        else if (type == "mdhd")
            seconds = std::max(0.0, headerSeconds(data, b, e));
        else if (type == "hdlr" && e - b >= 12)
            handler = data.mid(b + 8, 4);
        else if (type == "stsz" && e - b >= 12)
            count = readBe(data, b + 8, 4);
    };
    whole &= walkBoxes(data, begin, end, visit);
    tracks.samples[handler] += count;
    tracks.seconds[handler] += seconds;
    return whole;
}

void readMvhd(const QByteArray &data, qint64 b, qint64 e, Mp4Tracks &tracks)
{
    const double seconds = headerSeconds(data, b, e);
    if (seconds >= 0)
        tracks.durationS = seconds;
}

}   // namespace

Mp4Tracks readMp4Tracks(const QByteArray &data)
{
    Mp4Tracks tracks;
    bool first = true;
    bool hasMoov = false;
    bool whole = true;   // the walks of moov and its tracks clear it too
    whole &= walkBoxes(data, 0, data.size(), [&](const QByteArray &type, qint64 b, qint64 e) {
        if (first && type == "ftyp" && e - b >= 4)
            tracks.majorBrand = data.mid(b, 4);
        first = false;
        tracks.hasMdat |= type == "mdat";
        if (type != "moov")
            return;
        hasMoov = true;
        whole &= walkBoxes(data, b, e, [&](const QByteArray &inner, qint64 ib, qint64 ie) {
            if (inner == "trak")
                whole &= addTrack(data, ib, ie, tracks);
            else if (inner == "mvhd")
                readMvhd(data, ib, ie, tracks);
        });
    });
    tracks.readable = whole && hasMoov;
    return tracks;
}

QByteArray withoutEmptyTracks(const QByteArray &data)
{
    if (!readMp4Tracks(data).readable)
        return data;
    qint64 moovAt = -1;
    qint64 moovBody = 0;
    qint64 moovEnd = 0;
    qint64 boxAt = 0;
    walkBoxes(data, 0, data.size(), [&](const QByteArray &type, qint64 b, qint64 e) {
        const qint64 at = std::exchange(boxAt, e);
        if (type == "moov") {
            moovAt = at;
            moovBody = b;
            moovEnd = e;
        }
    });
    // Only a moov box with a 32-bit size at the very end is rewritten.
    if (moovAt < 0 || moovEnd != data.size() || moovBody - moovAt != 8)
        return data;
    QByteArray body;
    bool dropped = false;
    boxAt = moovBody;   // boxes follow each other: each starts where the last ended
    walkBoxes(data, moovBody, moovEnd, [&](const QByteArray &type, qint64 b, qint64 e) {
        const qint64 at = std::exchange(boxAt, e);
        if (type == "trak") {
            Mp4Tracks one;
            addTrack(data, b, e, one);
            if (one.samples.first() == 0) {
                dropped = true;
                return;
            }
        }
        body += data.mid(at, e - at);
    });
    if (!dropped)
        return data;
    QByteArray out = data.left(moovAt);
    const quint32 size = quint32(8 + body.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char((size >> shift) & 0xff);
    return out + "moov" + body;
}

namespace {

// The file's top-level boxes with ftyp and moov whole and every other box as an empty box of its
// type; moovAt is where the moov box starts in the file.
QByteArray compactBoxes(QFile &file, qint64 *moovAt)
{
    QByteArray compact;
    qint64 at = 0;
    const qint64 end = file.size();
    while (at + 8 <= end && file.seek(at)) {
        const QByteArray head = file.read(16);
        if (head.size() < 8)
            break;
        quint64 size = readBe(head, 0, 4);
        if (size == 1 && head.size() == 16)
            size = readBe(head, 8, 8);
        else if (size == 0)
            size = quint64(end - at);
        const QByteArray type = head.mid(4, 4);
        if (size < 8 || size > quint64(end - at))
            return compact + head;   // broken: the reader reports it unreadable
        if (type == "ftyp" || type == "moov") {
            if (type == "moov")
                *moovAt = at;
            file.seek(at);
            compact += file.read(qint64(size));
        } else {
            compact += QByteArray::fromHex("00000008") + type;
        }
        at += qint64(size);
    }
    return compact;
}

}   // namespace

Mp4Tracks readMp4TracksFromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Mp4Tracks();
    qint64 moovAt = -1;
    return readMp4Tracks(compactBoxes(file, &moovAt));
}

bool dropEmptyTracksInFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    qint64 moovAt = -1;
    const QByteArray compact = compactBoxes(file, &moovAt);
    const QByteArray trimmed = withoutEmptyTracks(compact);
    if (trimmed == compact || moovAt < 0)
        return false;
    // moov is the last box of both: what stands before it is the same in compact and trimmed.
    const QByteArray moov = trimmed.mid(compact.size() - (file.size() - moovAt));
    return file.seek(moovAt) && file.write(moov) == moov.size() && file.resize(moovAt + moov.size());
}
