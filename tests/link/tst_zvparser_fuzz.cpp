/*
 * Checks that the packet parser recovers from noise, by feeding it long pseudo-random streams in
 * chunks. Small generators build junk that imitates packet heads, lengths and checksums; one test
 * mixes it with valid replies and compares what comes out with what went in, the other feeds noise
 * alone and expects no packet. Both append a chunk, call the parser until it returns false, and
 * only then measure the buffer, because the size limit holds just for a drained buffer. All random
 * draws come from one seeded generator passed by reference, so adding or moving a draw changes the
 * rest of the stream.
 */
#include <QtTest>

#include "link/zvprotocol.h"

// Randomised robustness of the receive parser with fixed seeds: valid replies hidden in junk
// that looks like packets must all come out, in order, and the receive buffer must stay bounded.

namespace {

// The longest input that may still be waiting is the largest packet less one byte; with that last
// byte it would be consumed or rejected.
constexpr qsizetype BUFFER_BOUND = ZvProtocol::HEADER_SIZE + ZvProtocol::MAX_PAYLOAD_LENGTH + ZvProtocol::CHECKSUM_SIZE
    - 1;

QByteArray randomBytes(QRandomGenerator &rng, int n)
{
    QByteArray out(n, '\0');
    for (char &c : out)
        c = char(rng.bounded(256));
    return out;
}

// One draw in four each gives 1 byte, 134 bytes, 0 to 39 bytes, or 0 up to the limit. The upper
// end of bounded is exclusive, hence the + 1 that lets the limit itself occur.
int payloadLength(QRandomGenerator &rng)
{
    switch (rng.bounded(4)) {
    case 0: return 1;
    case 1: return 134;
    case 2: return rng.bounded(40);
    default: return rng.bounded(int(ZvProtocol::MAX_PAYLOAD_LENGTH) + 1);
    }
}

// A packet with a wrong checksum: flipping bit 3 of one byte changes the sum by exactly 8.
QByteArray corruptedPacket(QRandomGenerator &rng)
{
    QByteArray p = ZvProtocol::createPacket(0x81, randomBytes(rng, payloadLength(rng)), rng.generate());
    // The altered byte lies in the payload or the checksum, never in the header. The announced
    // length thus stays right, and the packet fails at the checksum comparison rather than
    // earlier.
    const int at = ZvProtocol::HEADER_SIZE + rng.bounded(int(p.size()) - ZvProtocol::HEADER_SIZE);
    p[at] = char(p[at] ^ 0x08);
    return p;
}

// A 17-byte header with a genuine start and an impossible length. The first 13 bytes come from a
// real packet; the length follows in little-endian order and is at least the limit plus 1. The
// largest random addend still fits in 32 bits.
QByteArray fakeHeader(QRandomGenerator &rng)
{
    QByteArray h = ZvProtocol::createPacket(0x81, QByteArray(), 0).left(13);
    const quint32 len = ZvProtocol::MAX_PAYLOAD_LENGTH + 1 + rng.bounded(0x7FFFFFFF);
    for (int i = 0; i < 4; ++i)
        h.append(char((len >> (8 * i)) & 0xFF));
    return h;
}

// May return nothing, so that some replies follow each other directly. The fixed chip frames are
// shorter than a packet header, so a header read from their start runs on into the reply behind
// them.
QByteArray junk(QRandomGenerator &rng)
{
    switch (rng.bounded(6)) {
    case 0: return QByteArray();
    case 1: return randomBytes(rng, rng.bounded(1, 64));
    case 2:
        return QByteArray::fromHex("57AB00820100"
                                   "85");   // chip acknowledgement
    case 3:
        return QByteArray::fromHex("57AB0002080000040000000000"
                                   "10");   // chip keyboard frame
    case 4: return corruptedPacket(rng);
    default: return fakeHeader(rng) + randomBytes(rng, rng.bounded(8));
    }
}

}   // namespace

class TstZvParserFuzz : public QObject
{
    Q_OBJECT

private slots:
    void repliesInJunkAllRecovered_data();
    void repliesInJunkAllRecovered();
    void randomBytesStayBounded();
};

void TstZvParserFuzz::repliesInJunkAllRecovered_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::newRow("seed 1") << 1u;
    QTest::newRow("seed 20240101") << 20240101u;
    QTest::newRow("seed 0xC0FFEE") << 0xC0FFEEu;
}

// Builds the whole stream first, remembering the replies in order, and then delivers it in chunks
// of 1 to 599 bytes that ignore packet borders.
void TstZvParserFuzz::repliesInJunkAllRecovered()
{
    QFETCH(quint32, seed);
    QRandomGenerator rng(seed);
    QList<ZvPacket> sent;
    QByteArray stream;
    for (int i = 0; i < 1500; ++i) {
        stream += junk(rng);
        ZvPacket p;
        p.channel = rng.bounded(4) ? 1 : 2;
        p.sequence = rng.generate();
        p.type = rng.bounded(2) ? ZvProtocol::TYPE_DEVICE_INFO_REPLY : ZvProtocol::TYPE_GENERAL_REPLY;
        p.payload = randomBytes(rng, payloadLength(rng));
        stream += ZvProtocol::createPacket(p.type, p.payload, p.sequence, p.channel);
        sent << p;
    }
    // Trailing filler lets a last junk header that announced a plausible length run out.
    stream += QByteArray(BUFFER_BOUND + 1, '\0');

    QByteArray buffer;
    QList<ZvPacket> got;
    ZvPacket packet;
    qsizetype maxKept = 0;
    // The position may pass the end on the last chunk; mid() then returns just the bytes that are
    // left.
    for (qsizetype pos = 0; pos < stream.size();) {
        const int chunk = rng.bounded(1, 600);
        buffer.append(stream.mid(pos, chunk));
        pos += chunk;
        while (ZvProtocol::tryConsumeOnePacket(buffer, packet))
            got << packet;
        maxKept = qMax(maxKept, buffer.size());
    }
    QVERIFY2(maxKept <= BUFFER_BOUND, qPrintable(QString::number(maxKept)));
    // The counts must agree before the loop indexes both lists. A lost reply and a packet made up
    // from junk would both show here.
    QCOMPARE(got.size(), sent.size());
    for (int i = 0; i < sent.size(); ++i) {
        QCOMPARE(got[i].channel, sent[i].channel);
        QCOMPARE(got[i].sequence, sent[i].sequence);
        QCOMPARE(got[i].type, sent[i].type);
        QCOMPARE(got[i].payload, sent[i].payload);
    }
}

void TstZvParserFuzz::randomBytesStayBounded()
{
    QRandomGenerator rng(7);
    QByteArray buffer;
    ZvPacket packet;
    int packets = 0;
    for (int i = 0; i < 2000; ++i) {
        QByteArray chunk = randomBytes(rng, rng.bounded(1, 512));
        // Sprinkle heads so that the length and checksum paths are exercised, not only the scan.
        for (int k = 0; k + 1 < chunk.size(); k += rng.bounded(2, 40)) {
            // The loop condition keeps k + 1 inside the chunk, and steps of 2 to 39 keep one head
            // from overwriting another. The bytes behind a head stay random unless another head
            // lands on them.
            chunk[k] = char(0x57);
            chunk[k + 1] = char(0xAB);
        }
        buffer.append(chunk);
        while (ZvProtocol::tryConsumeOnePacket(buffer, packet))
            ++packets;
        QVERIFY(buffer.size() <= BUFFER_BOUND);
    }
    // Noise passes for a packet only if its length is plausible and its checksum fits. With the
    // fixed seed the result does not vary between runs.
    QCOMPARE(packets, 0);
}

QTEST_GUILESS_MAIN(TstZvParserFuzz)
#include "tst_zvparser_fuzz.moc"
