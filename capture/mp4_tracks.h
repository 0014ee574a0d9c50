#pragma once
// What a finished MP4 recording holds: its brand, duration and the samples and time of each track,
// read from the box tree (ftyp, mdat, moov/mvhd, moov/trak/mdia/{mdhd, hdlr, minf/stbl/stsz}).
#include <QByteArray>
#include <QMap>
#include <QString>

struct Mp4Tracks
{
    bool readable = false;   // the box tree is whole and has a moov box
    QByteArray majorBrand;   // of the leading ftyp box
    double durationS = -1;   // of moov/mvhd
    bool hasMdat = false;
    QMap<QByteArray, quint64> samples;   // per track handler type: "vide", "soun", ...
    QMap<QByteArray, double> seconds;    // per track handler type, from the tracks' media headers

    quint64 samplesOf(const QByteArray &handler) const { return samples.value(handler); }
    double secondsOf(const QByteArray &handler) const { return seconds.value(handler); }
    // The sound track holds no sound, or less than a tenth of the picture's time (a few frames
    // the encoder flushed from an input that delivered nothing).
    bool soundMissing() const { return samplesOf("soun") == 0 || secondsOf("soun") < secondsOf("vide") / 10; }
};

Mp4Tracks readMp4Tracks(const QByteArray &data);
// Reads the box headers and only the small boxes (ftyp, moov) of a recording, however long.
Mp4Tracks readMp4TracksFromFile(const QString &path);

// The file without its tracks that hold no samples (a sound track the recorder never fed makes
// players refuse the whole file). Only done when the index is the file's last box, so no sample
// offset moves; otherwise, or when there is nothing to drop, the data comes back unchanged.
QByteArray withoutEmptyTracks(const QByteArray &data);
// The same, in place on a file; true when tracks were dropped.
bool dropEmptyTracksInFile(const QString &path);
