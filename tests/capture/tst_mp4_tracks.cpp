// The track summary of a recording, from small box trees built here: the samples and time per
// track, a sound track without samples or with next to no sound, files cut off before their
// index, broken box sizes.
#include <QtTest>

#include "capture/mp4_tracks.h"

namespace {

// Writes the low bytes of v in big-endian order, the order used in MP4 boxes. The loop fills from
// the last byte backwards, so be(512, 4) gives 00 00 02 00; higher bits that do not fit are
// dropped.
QByteArray be(quint64 v, int bytes)
{
    QByteArray out(bytes, '\0');
    for (int i = bytes - 1; i >= 0; --i, v >>= 8)
        out[i] = char(v & 0xff);
    return out;
}

QByteArray box(const QByteArray &type, const QByteArray &payload)
{
    return be(quint64(8 + payload.size()), 4) + type + payload;
}

// A 32-bit size of 1 announces a 64-bit size after the type. The header is then 16 bytes long, and
// the large size includes it.
QByteArray largeBox(const QByteArray &type, const QByteArray &payload)
{
    return be(1, 4) + type + be(quint64(16 + payload.size()), 8) + payload;
}

// Version 1 stores both dates and the duration in 8 bytes, version 0 in 4, so the time scale sits
// at a different offset and a reader must look at the version byte first. The 80 zero bytes stand
// for the remaining fixed fields.
QByteArray mvhd(int version, quint64 scale, quint64 duration)
{
    if (version == 1)
        return box("mvhd",
                   be(0x01000000, 4) + be(0, 8) + be(0, 8) + be(scale, 4) + be(duration, 8) + QByteArray(80, '\0'));
    return box("mvhd", be(0, 4) + be(0, 4) + be(0, 4) + be(scale, 4) + be(duration, 4) + QByteArray(80, '\0'));
}

// A track of samples lasting duration in units of scale (its media header).
QByteArray trak(const QByteArray &handler, quint32 samples, quint32 scale = 0, quint32 duration = 0)
{
    const QByteArray hdlr = box("hdlr", be(0, 4) + be(0, 4) + handler + QByteArray(12, '\0') + "x");
    // The sample count is the last field. The table of sizes that would normally follow a common
    // size of 0 is left out, so the count has to be taken from this field.
    const QByteArray stsz = box("stsz", be(0, 4) + be(0, 4) + be(samples, 4));
    const QByteArray mdhd = box("mdhd", be(0, 4) + be(0, 4) + be(0, 4) + be(scale, 4) + be(duration, 4) + be(0, 4));
    // The tkhd box must stay first and take 8 + 84 = 92 bytes, because tracks_data patches the
    // mdia size behind it by offset.
    return box("trak",
               box("tkhd", QByteArray(84, '\0'))
                   + box("mdia", mdhd + hdlr + box("minf", box("dinf", QByteArray(28, '\0')) + box("stbl", stsz))));
}

// The index (moov) comes last, behind the samples in mdat, so bytes cut from the end damage the
// index first, and dropping a track moves no sample data.
QByteArray file(const QByteArray &moovBody, bool withMoov = true)
{
    QByteArray data = box("ftyp", QByteArray("isom") + be(512, 4) + "isomiso2avc1mp41") + box("free", QByteArray())
        + box("mdat", QByteArray(300, 'x'));
    if (withMoov)
        data += box("moov", moovBody);
    return data;
}

}   // namespace

class TestMp4Tracks : public QObject
{
    Q_OBJECT

private slots:
    void tracks_data();
    void tracks();
    void soundMissing_data();
    void soundMissing();
    void emptyTracksDropped_data();
    void emptyTracksDropped();
    void emptyTrackDroppedFromFile();
    void fileThatIsMissing();
};

void TestMp4Tracks::tracks_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<double>("duration");
    QTest::addColumn<quint64>("video");
    QTest::addColumn<quint64>("sound");

    const QByteArray whole = file(mvhd(0, 1000, 2100) + trak("vide", 62) + trak("soun", 88));
    QTest::newRow("picture and sound") << whole << true << 2.1 << quint64(62) << quint64(88);
    // A sound track that never got its format: no handler type and no samples.
    QTest::newRow("sound track left empty")
        << file(mvhd(0, 1000, 2066) + trak(QByteArray(4, '\0'), 0) + trak("vide", 62)) << true << 2.066 << quint64(62)
        << quint64(0);
    QTest::newRow("picture only") << file(mvhd(0, 90000, 180000) + trak("vide", 60)) << true << 2.0 << quint64(60)
                                  << quint64(0);
    QTest::newRow("version 1 header, 64-bit sizes")
        << file(mvhd(1, 1000, 5000) + largeBox("trak", trak("vide", 7).mid(8))) << true << 5.0 << quint64(7)
        << quint64(0);
    QTest::newRow("cut off before the index") << file(QByteArray(), false) << false << -1.0 << quint64(0) << quint64(0);
    // The last 30 bytes belong to the sound track, so moov and the boxes around the cut claim more
    // than is left.
    QTest::newRow("cut off inside the index")
        << whole.left(whole.size() - 30) << false << -1.0 << quint64(0) << quint64(0);
    QByteArray inflated = whole;
    inflated.replace(0, 4, be(0x7fffffff, 4));   // ftyp claims more than the file holds
    QTest::newRow("box larger than the file") << inflated << false << -1.0 << quint64(0) << quint64(0);
    // Every top-level box is whole, but the sound track's mdia box claims more than its track holds.
    QByteArray cutTrack = trak("soun", 88);
    // The mdia size field is at offset 100: 8 bytes of trak header plus 92 of tkhd. The track is
    // 245 bytes long, so mdia now claims 245 where 145 are left. The trak box keeps its own
    // correct size, so looking at the outer boxes alone does not reveal the damage.
    cutTrack.replace(8 + 92, 4, be(quint64(cutTrack.size()), 4));
    QTest::newRow("track cut short inside a whole file")
        << file(mvhd(0, 1000, 2100) + trak("vide", 62) + cutTrack) << false << -1.0 << quint64(0) << quint64(0);
    QTest::newRow("not a recording") << QByteArray("hello, this is text and no media file at all") << false << -1.0
                                     << quint64(0) << quint64(0);
    QTest::newRow("empty") << QByteArray() << false << -1.0 << quint64(0) << quint64(0);
}

void TestMp4Tracks::tracks()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, readable);
    QFETCH(double, duration);
    QFETCH(quint64, video);
    QFETCH(quint64, sound);

    const Mp4Tracks tracks = readMp4Tracks(data);
    QCOMPARE(tracks.readable, readable);
    // Unreadable rows end here; their -1.0 and zero columns are placeholders that nothing
    // compares.
    if (!readable)
        return;
    QCOMPARE(tracks.majorBrand, QByteArray("isom"));
    QVERIFY(tracks.hasMdat);
    QVERIFY(qAbs(tracks.durationS - duration) < 1e-9);
    QCOMPARE(tracks.samplesOf("vide"), video);
    QCOMPARE(tracks.samplesOf("soun"), sound);
}

void TestMp4Tracks::soundMissing_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<double>("soundS");
    QTest::addColumn<bool>("missing");

    // The picture lasts 180000 / 90000 = 2.0 s, so a tenth of it is 0.2 s. Sound of 10240 / 48000
    // = 0.2133 s is enough, 9216 / 48000 = 0.192 s counts as missing, and so does a track that is
    // absent.
    const QByteArray picture = mvhd(0, 1000, 2000) + trak("vide", 60, 90000, 180000);
    QTest::newRow("sound all along") << file(picture + trak("soun", 94, 48000, 96256)) << 2.00533 << false;
    QTest::newRow("sound for half the picture") << file(picture + trak("soun", 47, 48000, 48128)) << 1.00267 << false;
    QTest::newRow("a little over a tenth") << file(picture + trak("soun", 10, 48000, 10240)) << 0.21333 << false;
    QTest::newRow("a little under a tenth") << file(picture + trak("soun", 9, 48000, 9216)) << 0.192 << true;
    QTest::newRow("four frames flushed from silence")
        << file(picture + trak("soun", 4, 48000, 4096)) << 0.08533 << true;
    QTest::newRow("sound track without samples") << file(picture + trak("soun", 0, 48000, 0)) << 0.0 << true;
    QTest::newRow("no sound track") << file(picture) << 0.0 << true;
}

void TestMp4Tracks::soundMissing()
{
    QFETCH(QByteArray, data);
    QFETCH(double, soundS);
    QFETCH(bool, missing);
    const Mp4Tracks tracks = readMp4Tracks(data);
    QVERIFY(tracks.readable);
    QVERIFY(qAbs(tracks.secondsOf("vide") - 2.0) < 1e-9);
    // The expected seconds are rounded to five decimals, hence the wider tolerance than for the
    // picture.
    QVERIFY2(qAbs(tracks.secondsOf("soun") - soundS) < 1e-5, qPrintable(QString::number(tracks.secondsOf("soun"))));
    QCOMPARE(tracks.soundMissing(), missing);
}

void TestMp4Tracks::emptyTracksDropped_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<QList<QByteArray>>("handlers");

    const QByteArray head = mvhd(0, 1000, 2066);
    QTest::newRow("empty sound track") << file(head + trak(QByteArray(4, '\0'), 0) + trak("vide", 62)) << true
                                       << QList<QByteArray>{"vide"};
    QTest::newRow("64-bit track kept, empty one dropped")
        << file(head + largeBox("trak", trak("vide", 7).mid(8)) + trak("soun", 0)) << true << QList<QByteArray>{"vide"};
    QTest::newRow("nothing empty") << file(head + trak("vide", 62) + trak("soun", 88)) << false
                                   << QList<QByteArray>{"soun", "vide"};
    // The index in front of the samples: dropping would move them, so nothing changes.
    const QByteArray front = box("ftyp", QByteArray("isom") + be(0, 4))
        + box("moov", head + trak("soun", 0) + trak("vide", 5)) + box("mdat", QByteArray(40, 'x'));
    QTest::newRow("index before the samples") << front << false << QList<QByteArray>{QByteArray("soun"), "vide"};
    QTest::newRow("cut off") << file(QByteArray(), false) << false << QList<QByteArray>{};
}

void TestMp4Tracks::emptyTracksDropped()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, changed);
    QFETCH(QList<QByteArray>, handlers);

    const QByteArray out = withoutEmptyTracks(data);
    QCOMPARE(out != data, changed);
    // Handlers are compared only for rows that change the data, so the lists given in the
    // unchanged rows have no effect.
    if (!changed)
        return;
    const Mp4Tracks tracks = readMp4Tracks(out);
    QVERIFY(tracks.readable);
    QCOMPARE(tracks.samples.keys(), handlers);
    QVERIFY(qAbs(tracks.durationS - 2.066) < 1e-9);
    // indexOf finds the type field, and the box starts 4 bytes earlier with its size. That size
    // shrinks with the dropped track, so the comparison ends just before it.
    const int moov = out.indexOf("moov") - 4;
    QCOMPARE(out.left(moov), data.left(moov));   // everything in front of the index as it was
}

void TestMp4Tracks::emptyTrackDroppedFromFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rec.mp4"));
    const QByteArray data = file(mvhd(0, 1000, 2066) + trak(QByteArray(4, '\0'), 0) + trak("vide", 62));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write(data) == data.size());
    f.close();
    // The track whose handler is four zero bytes has an entry of its own, hence 2.
    QCOMPARE(readMp4TracksFromFile(path).samples.size(), 2);

    // The return value tells whether the file was changed: true here, false for the second call at
    // the end.
    QVERIFY(dropEmptyTracksInFile(path));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), withoutEmptyTracks(data));
    const Mp4Tracks tracks = readMp4TracksFromFile(path);
    QVERIFY(tracks.readable && tracks.hasMdat);
    QCOMPARE(tracks.samples.keys(), QList<QByteArray>{"vide"});
    QVERIFY(!dropEmptyTracksInFile(path));   // nothing left to drop
}

void TestMp4Tracks::fileThatIsMissing()
{
    QTemporaryDir dir;
    // A file that cannot be opened gives an unreadable summary, the same answer as for damaged
    // data.
    QVERIFY(!readMp4TracksFromFile(dir.filePath(QStringLiteral("none.mp4"))).readable);
}

QTEST_APPLESS_MAIN(TestMp4Tracks)
#include "tst_mp4_tracks.moc"
