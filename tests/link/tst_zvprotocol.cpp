/*
 * Pins down the packet format byte by byte: building, checksum, parsing from a stream, the text
 * made from a device-information payload, and the cache of the latest such payload. The helpers
 * write packets and payloads by hand, so the builders are compared with independent bytes; data
 * rows then change one length or field at a time. Parser tests append to a buffer and call
 * tryConsumeOnePacket until it returns false, checking both the packets and the bytes left over.
 * The cache is global to the process and is shared by the tests, so the order of the test slots
 * matters.
 */
#include <QtTest>

#include "link/zvprotocol.h"

namespace {

// fromHex skips characters that are not hex digits, so the byte texts can be spaced for reading.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text));
}

// A general reply with response code 0, written out by hand.
const char *const REPLY_OK = "57 AB 01 00 00 00 00 07 00 00 00 00 00 01 00 00 00 00 4E 01 00 00";

// Overwrites size bytes with v, lowest byte first; the range must lie inside p. For example, 10203
// is 0x27DB and is stored as DB 27.
void put(QByteArray &p, int offset, quint32 v, int size)
{
    for (int i = 0; i < size; ++i)
        p[offset + i] = char((v >> (8 * i)) & 0xFF);
}

// A device-information payload with every field set, cut to the given length.
QByteArray richPayload(int length = 200)
{
    // Offsets 36 to 67 and 112 to 125 are not set below and keep 0xEE, so a field read from a
    // wrong offset there would show up as an odd value.
    QByteArray p(200, char(0xEE));
    p.replace(0, 16, hex("0123456789abcdef1032547698badcfe"));
    put(p, 16, 10203, 2);
    put(p, 18, 1234, 2);
    put(p, 20, 100, 2);
    put(p, 22, 4567, 2);
    put(p, 24, 1, 1);
    put(p, 25, 2, 1);
    put(p, 26, 1, 1);
    put(p, 27, 5, 1);
    put(p, 28, 115200, 4);
    put(p, 32, 0x1a2b, 2);
    put(p, 34, 0xc0de, 2);
    put(p, 68, 3, 1);
    put(p, 69, 2000000, 4);
    put(p, 73, 0x3f0a, 2);
    put(p, 75, 0x00ff, 2);
    // Padding to exactly 32 bytes keeps the payload at 200 bytes. A shorter replacement would
    // shift the fields behind it.
    p.replace(77, 32, QByteArray("2024-01-01 12:00").leftJustified(32, '\0'));
    put(p, 109, 1, 1);
    put(p, 110, 3, 2);
    put(p, 126, 123456, 4);
    put(p, 130, 0xAB, 4);
    p.replace(134, 66, QByteArray(66, char(0x5A)));
    return p.left(length);
}

// Starts from the full 200-byte payload and replaces as many bytes as it inserts, so the other
// fields keep their offsets. The bytes must fit inside the payload.
QByteArray withBytes(int offset, const QByteArray &bytes)
{
    QByteArray p = richPayload();
    p.replace(offset, bytes.size(), bytes);
    return p;
}

// Drains the buffer after each chunk, as a receiver would. The buffer belongs to the caller, who
// can then check what was left unconsumed.
QList<ZvPacket> feed(QByteArray &buffer, const QList<QByteArray> &chunks)
{
    QList<ZvPacket> out;
    ZvPacket packet;
    for (const QByteArray &chunk : chunks) {
        buffer.append(chunk);
        while (ZvProtocol::tryConsumeOnePacket(buffer, packet))
            out << packet;
    }
    return out;
}

// The sequence keeps its default, which has to be 0 because the parse rows compare it with packets
// sent with sequence 0.
ZvPacket pkt(quint16 type, const QByteArray &payload, quint8 channel = 1)
{
    ZvPacket p;
    p.channel = channel;
    p.type = type;
    p.payload = payload;
    return p;
}

QList<QByteArray> bytewise(const QByteArray &data)
{
    QList<QByteArray> out;
    for (char c : data)
        out << QByteArray(1, c);
    return out;
}

// Just the 17 header bytes, with no payload or checksum. The payload length sits at offset 13; the
// other fields stay fixed, so only that length decides how the parser treats it.
QByteArray header(quint32 len)
{
    QByteArray h = hex("57 AB 01 00 00 00 00 06 00 00 00 81 00");
    h.append(4, '\0');
    put(h, 13, len, 4);
    return h;
}

}   // namespace

// Lets ZvPacket travel through the QVariant-based data columns. The macro has to stand outside the
// unnamed namespace.
Q_DECLARE_METATYPE(ZvPacket)

class TstZvProtocol : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs the slots in the order of declaration. This one must stay ahead of the cache
    // tests, which fill the global cache.
    void cacheEmptyBeforeAnyReply();

    void checksum_data();
    void checksum();
    void builders_data();
    void builders();

    void parse_data();
    void parse();
    void waitsForRestOfPayload();
    void backToBackTakesOneAtATime();
    void oversizedLengthNeverWaitedFor_data();
    void oversizedLengthNeverWaitedFor();
    void unknownTypeIsReturned();

    void formatEmpty();
    void formatByLength_data();
    void formatByLength();
    void formatValues_data();
    void formatValues();

    void cacheUpdate_data();
    void cacheUpdate();
    void cacheReplacedByLaterReply();
    void cacheClearedOnDisconnect();
};

// For both numbers -1 means not known, which is distinct from the real value 0.
void TstZvProtocol::cacheEmptyBeforeAnyReply()
{
    QCOMPARE(ZvProtocol::globalCachedUdiskDir(), -1);
    QCOMPARE(ZvProtocol::globalCachedMouseAutoMove(), -1);
    QVERIFY(ZvProtocol::globalCachedDeviceInfoPayload().isEmpty());
}

void TstZvProtocol::checksum_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<quint32>("sum");
    QTest::newRow("empty") << QByteArray() << 0u;
    // The expected sums fit this rule: add each byte, plus its low three bits times its position
    // modulo 32. Here 97 + 98 + 99 is 294, the weighted part is 1 * 0 + 2 * 1 + 3 * 2 = 8, and 302
    // is 0x12E.
    QTest::newRow("abc") << QByteArray("abc") << 0x12Eu;
    // Position weights restart every 32 bytes: 33 * 7 + 7 * (0 + 1 + ... + 31 + 0).
    QTest::newRow("33 sevens") << QByteArray(33, 7) << 3703u;
    // The same 17 bytes open the "query" row of builders_data, where this sum follows them as 44
    // 01 00 00. The checksum therefore covers the header from its first byte.
    QTest::newRow("query header") << hex("57 AB 01 00 00 00 00 06 00 00 00 01 00 00 00 00 00") << 0x144u;
}

void TstZvProtocol::checksum()
{
    QFETCH(QByteArray, data);
    QFETCH(quint32, sum);
    QCOMPARE(
        ZvProtocol::mcAddChecksum(reinterpret_cast<const unsigned char *>(data.constData()), unsigned(data.size())),
        sum);
}

void TstZvProtocol::builders_data()
{
    QTest::addColumn<QByteArray>("built");
    QTest::addColumn<QByteArray>("expected");
    // Layout: two head bytes, channel, 4-byte sequence, a 4-byte field that is 6 more than the
    // payload length, 2-byte type, 4-byte payload length, payload, 4-byte checksum. Numbers are
    // little-endian, and an empty payload gives the shortest packet, 21 bytes.
    QTest::newRow("query") << ZvProtocol::createDeviceInfoQueryPacket(0)
                           << hex("57 AB 01 00 00 00 00 06 00 00 00 01 00 00 00 00 00 44 01 00 00");
    // The sequence shows the byte order, since its four bytes differ. They add 10 to the plain sum
    // and 4 * 3 + 3 * 4 + 2 * 5 + 1 * 6 = 40 to the weighted part, so 0x144 becomes 0x176.
    QTest::newRow("query seq 0x01020304") << ZvProtocol::createDeviceInfoQueryPacket(0x01020304)
                                          << hex("57 AB 01 04 03 02 01 06 00 00 00 01 00 00 00 00 00 76 01 00 00");
    QTest::newRow("udisk target") << ZvProtocol::createUdiskSetPacket(UdiskTarget, 0)
                                  << hex("57 AB 01 00 00 00 00 07 00 00 00 03 00 01 00 00 00 01 84 01 00 00");
    QTest::newRow("udisk host") << ZvProtocol::createUdiskSetPacket(UdiskHost, 0)
                                << hex("57 AB 01 00 00 00 00 07 00 00 00 03 00 01 00 00 00 02 96 01 00 00");
    QTest::newRow("auto-move on") << ZvProtocol::createMouseAutoMoveSetPacket(true, 0)
                                  << hex("57 AB 01 00 00 00 00 07 00 00 00 0B 00 01 00 00 00 01 8C 01 00 00");
    QTest::newRow("auto-move off") << ZvProtocol::createMouseAutoMoveSetPacket(false, 0)
                                   << hex("57 AB 01 00 00 00 00 07 00 00 00 0B 00 01 00 00 00 00 7A 01 00 00");
    QTest::newRow("atx 5") << ZvProtocol::createAtxPowerPacket(5, 0)
                           << hex("57 AB 01 00 00 00 00 07 00 00 00 04 00 01 00 00 00 05 D8 01 00 00");
    // Here the payload is a 4-byte number with the value 1, not a single byte as in the set
    // packets above.
    QTest::newRow("restart") << ZvProtocol::createDeviceRestartPacket(0)
                             << hex("57 AB 01 00 00 00 00 0A 00 00 00 0A 00 04 00 00 00 01 00 00 00 8A 01 00 00");
    QTest::newRow("restart seq max") << ZvProtocol::createDeviceRestartPacket(
        0xFFFFFFFFu) << hex("57 AB 01 FF FF FF FF 0A 00 00 00 0A 00 04 00 00 00 01 00 00 00 04 06 00 00");
}

void TstZvProtocol::builders()
{
    QFETCH(QByteArray, built);
    QFETCH(QByteArray, expected);
    // Spaced hex text makes a failed comparison readable byte by byte.
    QCOMPARE(built.toHex(' '), expected.toHex(' '));
}

// A row gives the chunks as they arrive, the packets expected in order, and the bytes that must
// stay in the buffer.
void TstZvProtocol::parse_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QList<ZvPacket>>("expected");
    QTest::addColumn<QByteArray>("rest");

    const QByteArray ok = hex(REPLY_OK);
    const ZvPacket okPacket = pkt(0, QByteArray(1, '\0'));
    const QByteArray info = ZvProtocol::createPacket(0x81, richPayload(134), 7);
    ZvPacket infoPacket = pkt(0x81, richPayload(134));
    infoPacket.sequence = 7;
    QByteArray badSum = ok;
    // Offset 17 is the first payload byte. Changing it from 0 to 8 raises the true sum by 8 while
    // the packet still carries 0x14E.
    badSum[17] = char(0x08);   // payload byte altered, checksum kept
    QByteArray badHead = ok;
    badHead[1] = char(0xAC);
    const QByteArray maxPayload(int(ZvProtocol::MAX_PAYLOAD_LENGTH), char(0x33));

    QTest::newRow("one reply") << QList<QByteArray>{ok} << QList<ZvPacket>{okPacket} << QByteArray();
    QTest::newRow("three junk bytes first")
        << QList<QByteArray>{hex("01 02 03") + ok} << QList<ZvPacket>{okPacket} << QByteArray();
    QTest::newRow("byte by byte") << bytewise(info) << QList<ZvPacket>{infoPacket} << QByteArray();
    // The first cut falls inside the 17-byte header, the second at byte 30, inside the 134-byte
    // payload.
    QTest::newRow("split in header and payload") << QList<QByteArray>{info.left(10), info.mid(10, 20), info.mid(30)}
                                                 << QList<ZvPacket>{infoPacket} << QByteArray();
    // The third reply is written by hand for channel 2 with payload 5. Against REPLY_OK the
    // channel adds 1 + 2 and the payload 5 + 5 * 17 to the sum, which turns 0x14E into 0x1AB.
    QTest::newRow("several in one buffer")
        << QList<QByteArray>{ok + info + hex("57 AB 02 00 00 00 00 07 00 00 00 00 00 01 00 00 00 05 AB 01 00 00")}
        << QList<ZvPacket>{okPacket, infoPacket, pkt(0, QByteArray(1, 5), 2)} << QByteArray();
    QTest::newRow("bad checksum skipped")
        << QList<QByteArray>{badSum + ok} << QList<ZvPacket>{okPacket} << QByteArray();
    QTest::newRow("wrong head skipped") << QList<QByteArray>{badHead + ok} << QList<ZvPacket>{okPacket} << QByteArray();
    QTest::newRow("channel 2 returned") << QList<QByteArray>{ZvProtocol::createPacket(0x81, "x", 0, 2)}
                                        << QList<ZvPacket>{pkt(0x81, "x", 2)} << QByteArray();
    QTest::newRow("empty payload") << QList<QByteArray>{ZvProtocol::createPacket(0, QByteArray(), 0)}
                                   << QList<ZvPacket>{pkt(0, QByteArray())} << QByteArray();
    // The limit is inclusive: a payload of exactly this length is still accepted.
    QTest::newRow("payload at the limit") << QList<QByteArray>{ZvProtocol::createPacket(0x81, maxPayload, 0)}
                                          << QList<ZvPacket>{pkt(0x81, maxPayload)} << QByteArray();
    // 16 bytes are one short of a header, so the length can't be judged yet and nothing may be
    // dropped.
    QTest::newRow("truncated header kept") << QList<QByteArray>{ok.left(16)} << QList<ZvPacket>{} << ok.left(16);
    QTest::newRow("junk tail shorter than a header kept")
        << QList<QByteArray>{ok + hex("57 AB 01")} << QList<ZvPacket>{okPacket} << hex("57 AB 01");
    // Bytes that start like a packet but announce an impossible length must not hold up the reply.
    QTest::newRow("length 0xFFFFFFFF before reply")
        << QList<QByteArray>{header(0xFFFFFFFFu) + ok} << QList<ZvPacket>{okPacket} << QByteArray();
    QTest::newRow("length limit+1 before reply") << QList<QByteArray>{header(ZvProtocol::MAX_PAYLOAD_LENGTH + 1) + ok}
                                                 << QList<ZvPacket>{okPacket} << QByteArray();
    // A false head whose plausible length spans a real reply: its checksum fails, and the reply inside
    // the span is still found (the parser moves on by one byte, not by the announced span).
    QTest::newRow("false head spanning a reply")
        << QList<QByteArray>{header(40) + ok + QByteArray(40 + 4 - ok.size(), char(0x11))} << QList<ZvPacket>{okPacket}
        << QByteArray(16, char(0x11));   // what is left is shorter than a header: kept
    // The acknowledgement has 7 bytes, so a header read from its start takes its length from the
    // reply: 00 07 00 00, which is 1792. The row expects the reply at once, so that length must
    // count as impossible rather than be waited for.
    QTest::newRow("chip acknowledgement before reply")
        << QList<QByteArray>{hex("57 AB 00 82 01 00 85") + ok} << QList<ZvPacket>{okPacket} << QByteArray();
    // With 14 bytes in the frame, the length field is its last byte and the first three of the
    // reply, 10 57 AB 01. That is 0x01AB5710, far above the limit.
    QTest::newRow("chip keyboard frame before reply")
        << QList<QByteArray>{hex("57 AB 00 02 08 00 00 04 00 00 00 00 00 10") + ok} << QList<ZvPacket>{okPacket}
        << QByteArray();
}

void TstZvProtocol::parse()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QList<ZvPacket>, expected);
    QFETCH(QByteArray, rest);

    QByteArray buffer;
    const QList<ZvPacket> got = feed(buffer, chunks);
    // Comparing the counts first keeps the loop from indexing past the end of the expected list.
    QCOMPARE(got.size(), expected.size());
    for (int i = 0; i < got.size(); ++i) {
        QCOMPARE(got[i].channel, expected[i].channel);
        QCOMPARE(got[i].sequence, expected[i].sequence);
        QCOMPARE(got[i].type, expected[i].type);
        QCOMPARE(got[i].payload.toHex(), expected[i].payload.toHex());
    }
    // In the row with a false head spanning a reply, 61 bytes go in: 17 of header, 22 of reply and
    // 22 of filler. Once the reply is taken the filler holds no head, and it is dropped until 16
    // bytes remain, one less than a header.
    QCOMPARE(buffer.toHex(' '), rest.toHex(' '));
}

// The full packet has 31 bytes. After 21 of them the header is complete but 6 payload bytes and
// the checksum are lacking, so the call must return false and leave the buffer as it was.
void TstZvProtocol::waitsForRestOfPayload()
{
    const QByteArray whole = ZvProtocol::createPacket(0x81, "0123456789", 0);
    QByteArray buffer = whole.left(17 + 4);
    ZvPacket packet;
    QVERIFY(!ZvProtocol::tryConsumeOnePacket(buffer, packet));
    QCOMPARE(buffer, whole.left(21));

    buffer.append(whole.mid(21));
    QVERIFY(ZvProtocol::tryConsumeOnePacket(buffer, packet));
    QCOMPARE(packet.payload, QByteArray("0123456789"));
    QVERIFY(buffer.isEmpty());
}

void TstZvProtocol::backToBackTakesOneAtATime()
{
    const QByteArray first = ZvProtocol::createPacket(0, "a", 0);
    const QByteArray second = ZvProtocol::createPacket(0x81, "bc", 0);
    QByteArray buffer = first + second;
    ZvPacket packet;
    // Old content shows that the parser replaces the payload of a reused packet rather than
    // appending to it.
    packet.payload = "stale payload";
    QVERIFY(ZvProtocol::tryConsumeOnePacket(buffer, packet));
    QCOMPARE(packet.payload, QByteArray("a"));
    // One call removes one packet and nothing of the next, which is why callers loop until it
    // returns false.
    QCOMPARE(buffer, second);
    QVERIFY(ZvProtocol::tryConsumeOnePacket(buffer, packet));
    QCOMPARE(packet.payload, QByteArray("bc"));
    QVERIFY(buffer.isEmpty());
    QVERIFY(!ZvProtocol::tryConsumeOnePacket(buffer, packet));
}

// Waiting for an impossible length would hold back later replies, so the limit decides whether the
// parser waits or moves on.
void TstZvProtocol::oversizedLengthNeverWaitedFor_data()
{
    QTest::addColumn<quint32>("length");
    QTest::addColumn<bool>("waits");
    QTest::newRow("at the limit") << ZvProtocol::MAX_PAYLOAD_LENGTH << true;
    QTest::newRow("limit + 1") << ZvProtocol::MAX_PAYLOAD_LENGTH + 1 << false;
    QTest::newRow("64 KiB") << 0x10000u << false;
    QTest::newRow("max u32") << 0xFFFFFFFFu << false;
}

void TstZvProtocol::oversizedLengthNeverWaitedFor()
{
    QFETCH(quint32, length);
    QFETCH(bool, waits);
    const QByteArray start = header(length) + QByteArray(10, char(0x11));
    QByteArray buffer = start;
    ZvPacket packet;
    QVERIFY(!ZvProtocol::tryConsumeOnePacket(buffer, packet));
    // The input is 27 bytes. With an allowed length it must be kept whole; otherwise the false
    // head is dropped and the scan goes on until fewer than 17 bytes are left.
    if (waits)
        QCOMPARE(buffer, start);
    else
        QVERIFY(buffer.size() < ZvProtocol::HEADER_SIZE && !buffer.startsWith("\x57\xAB"));
}

// Whether a type is known is the caller's business; the parser hands every sound packet over.
void TstZvProtocol::unknownTypeIsReturned()
{
    QByteArray buffer = ZvProtocol::createPacket(0x42, "zz", 0) + hex(REPLY_OK);
    ZvPacket packet;
    QVERIFY(ZvProtocol::tryConsumeOnePacket(buffer, packet));
    QCOMPARE(packet.type, quint16(0x42));
    QCOMPARE(packet.payload, QByteArray("zz"));
    QVERIFY(ZvProtocol::tryConsumeOnePacket(buffer, packet));
    QCOMPARE(packet.type, quint16(0));
    QVERIFY(buffer.isEmpty());
}

void TstZvProtocol::formatEmpty()
{
    QCOMPARE(ZvProtocol::formatDeviceInfoPayload(QByteArray()), QStringLiteral("(无数据)"));
}

// The payload is cut just before and just after the points where fields become complete. Lines for
// fields that are not there show fallback texts, whereas the UVM32 line is left out altogether.
void TstZvProtocol::formatByLength_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QStringList>("lines");   // every line after the time line

    const QString s = "序列号(hex): 0123456789abcdef1032547698badcfe";
    // Versions are split as thousands, hundreds digit and last two digits: 10203 gives 10, 2 and
    // 3, and 1234 gives 1, 2 and 34. The temperature is in hundredths of a degree and is rounded,
    // so 4567 becomes 45.7.
    const QString fw = "固件版本: 10.2.3 (原始值: 10203)", hw = "硬件版本: 1.2.34 (原始值: 1234)";
    const QString bl = "Bootloader版本: 0.1.0 (原始值: 100)", t = "MCU温度: 45.7°C (原始值: 4567)";
    const QString m = "鼠标: 模式=绝对坐标 (2), 滚轮方向=向下 (1), 灵敏度=5";
    const QString u = "U盘方向: Target/目标机 (1)";
    const QString ut = "USB(目标): 波特率=115200, VID=0X1A2B, PID=0XC0DE";
    const QString uh = "USB(主机): 波特率=2000000, VID=0X3F0A, PID=0X00FF";
    const QString r = "运行状态: app (原始值: 3)", b = "编译时间: 2024-01-01 12:00";
    const QString a = "鼠标微动: 启用 (1)", v = "UVM32: app数=3, 总大小=123456, CRC=0x000000ab";
    // Texts ending in 0 or "na" are for absent fields. Numbers read as 0 there, and the mouse and
    // target lines stay plain zeros.
    const QString fw0 = "固件版本: 0.0.0 (原始值: 0)", hw0 = "硬件版本: 0.0.0 (原始值: 0)";
    const QString bl0 = "Bootloader版本: 0.0.0 (原始值: 0)", t0 = "MCU温度: 0.0°C (原始值: 0)";
    const QString m0 = "鼠标: 模式=未知 (0), 滚轮方向=向上 (0), 灵敏度=0", una = "U盘方向: N/A (0)";
    const QString ut0 = "USB(目标): 波特率=0, VID=0X0000, PID=0X0000";
    // An absent host baud rate reads N/A, unlike the target one above, which shows 0.
    const QString uhna = "USB(主机): 波特率=N/A, VID=0X0000, PID=0X0000";
    const QString r0 = "运行状态: 未知 (原始值: 0)", bna = "编译时间: N/A", ana = "鼠标微动: N/A (-1)";
    auto len = [](int n) { return QString("原始数据长度: %1 字节").arg(n); };

    QTest::newRow("1 byte 5a") << hex(
        "5a") << QStringList{"序列号(hex): 5a", fw0, hw0, bl0, t0, m0, una, ut0, uhna, r0, bna, ana, len(1)};
    // Only the low byte of the version is there. 10203 is 0x27DB, so 0xDB = 219 is shown, split as
    // 0.2.19.
    QTest::newRow("17 half a version") << richPayload(
        17) << QStringList{s,      "固件版本: 0.2.19 (原始值: 219)", hw0, bl0, t0, m0, una, ut0, uhna, r0, bna, ana,
                           len(17)};
    QTest::newRow("24 no U-disk byte") << richPayload(24)
                                       << QStringList{s, fw, hw, bl, t, m0, una, ut0, uhna, r0, bna, ana, len(24)};
    // Offset 24 is now present and fills the U-disk line, while the mouse bytes from offset 25 on
    // are still absent.
    QTest::newRow("25 U-disk byte") << richPayload(25)
                                    << QStringList{s, fw, hw, bl, t, m0, u, ut0, uhna, r0, bna, ana, len(25)};
    QTest::newRow("69 run state") << richPayload(69)
                                  << QStringList{s, fw, hw, bl, t, m, u, ut, uhna, r, bna, ana, len(69)};
    // Baud rate and VID are complete at 76 bytes but the PID lacks its last byte, so the host line
    // as a whole falls back.
    QTest::newRow("76 host fields incomplete")
        << richPayload(76) << QStringList{s, fw, hw, bl, t, m, u, ut, uhna, r, bna, ana, len(76)};
    QTest::newRow("77 host fields") << richPayload(77)
                                    << QStringList{s, fw, hw, bl, t, m, u, ut, uh, r, bna, ana, len(77)};
    QTest::newRow("109 build time") << richPayload(109)
                                    << QStringList{s, fw, hw, bl, t, m, u, ut, uh, r, b, ana, len(109)};
    QTest::newRow("110 auto-move") << richPayload(110)
                                   << QStringList{s, fw, hw, bl, t, m, u, ut, uh, r, b, a, len(110)};
    // The app count at offset 110 is already there, but the UVM32 line waits until the CRC is
    // complete at 134 bytes.
    QTest::newRow("133 no UVM32") << richPayload(133) << QStringList{s, fw, hw, bl, t, m, u, ut, uh, r, b, a, len(133)};
    QTest::newRow("134 UVM32") << richPayload(134) << QStringList{s, fw, hw, bl, t, m, u, ut, uh, r, b, a, v, len(134)};
    // The bytes after offset 133 change nothing but the length line.
    QTest::newRow("200 full") << richPayload(200) << QStringList{s, fw, hw, bl, t, m, u, ut, uh, r, b, a, v, len(200)};
}

void TstZvProtocol::formatByLength()
{
    QFETCH(QByteArray, payload);
    QFETCH(QStringList, lines);
    QStringList got = ZvProtocol::formatDeviceInfoPayload(payload).split('\n');
    QVERIFY(!got.isEmpty());
    // The first line holds the current time, so it is taken off and only its form is checked; the
    // rest can then be compared exactly.
    const QString time = got.takeFirst();
    QVERIFY2(QRegularExpression("^更新时间: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$").match(time).hasMatch(),
             qPrintable(time));
    QCOMPARE(got, lines);
}

void TstZvProtocol::formatValues_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("line");

    QTest::newRow("serial all ff") << withBytes(0, QByteArray(16, char(0xFF))) << QString("序列号(hex): (无效)");
    // The invalid serials here are hex digits f followed by nothing but zeros, if anything. The f0
    // row shows that digits count rather than bytes; all zeros, or a final 0f, are shown as valid.
    QTest::newRow("serial ff then 00") << withBytes(0, QByteArray(8, char(0xFF)) + QByteArray(8, '\0'))
                                       << QString("序列号(hex): (无效)");
    QTest::newRow("short serial f0") << hex("f0") << QString("序列号(hex): (无效)");
    QTest::newRow("serial all zero") << withBytes(0, QByteArray(16, '\0'))
                                     << QString("序列号(hex): ") + QString(32, '0');
    QTest::newRow("serial ff..0f valid") << withBytes(0, QByteArray(15, char(0xFF)) + hex("0f"))
                                         << QString("序列号(hex): ") + QString(30, 'f') + "0f";
    QTest::newRow("firmware 65535") << withBytes(16, hex("ffff")) << QString("固件版本: 65.5.35 (原始值: 65535)");
    // Just offsets 25 and 26 are replaced, so the sensitivity at offset 27 keeps its 5.
    QTest::newRow("mode relative wheel up")
        << withBytes(25, hex("01 00")) << QString("鼠标: 模式=相对坐标 (1), 滚轮方向=向上 (0), 灵敏度=5");
    QTest::newRow("mode and wheel unknown")
        << withBytes(25, hex("09 04 ff")) << QString("鼠标: 模式=未知 (9), 滚轮方向=未知 (4), 灵敏度=255");
    QTest::newRow("U-disk host") << withBytes(24, hex("02")) << QString("U盘方向: Host/主机 (2)");
    // A U-disk byte that is present and 0 reads differently from an absent one, which gives N/A
    // (0).
    QTest::newRow("U-disk zero") << withBytes(24, hex("00")) << QString("U盘方向: 未知(0) (0)");
    QTest::newRow("U-disk other") << withBytes(24, hex("07")) << QString("U盘方向: N/A (7)");
    // Only the baud rate turns to N/A; VID and PID in the same line are still shown.
    QTest::newRow("target baud FFFFFFFF")
        << withBytes(28, hex("ffffffff")) << QString("USB(目标): 波特率=N/A, VID=0X1A2B, PID=0XC0DE");
    QTest::newRow("host baud 0") << withBytes(69, hex("00000000"))
                                 << QString("USB(主机): 波特率=N/A, VID=0X3F0A, PID=0X00FF");
    QTest::newRow("run bootloader") << withBytes(68, hex("02")) << QString("运行状态: bootloader (原始值: 2)");
    QTest::newRow("run unknown") << withBytes(68, hex("07")) << QString("运行状态: 未知 (原始值: 7)");
    QTest::newRow("build time trimmed") << withBytes(77, QByteArray("  v1.0\t ").leftJustified(32, '\0'))
                                        << QString("编译时间: v1.0");
    QTest::newRow("build time empty") << withBytes(77, QByteArray(32, '\0')) << QString("编译时间: N/A");
    // All 32 bytes are text with no terminating zero, so reading must stop at the end of the
    // field. The next byte is the auto-move value.
    QTest::newRow("build time fills field")
        << withBytes(77, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345") << QString("编译时间: ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
    QTest::newRow("build time UTF-8") << withBytes(77, QByteArray("构建 7").leftJustified(32, '\0'))
                                      << QString("编译时间: 构建 7");
    // Control characters from the device come out as visible escapes. A raw line break would add a
    // line that looks like a log entry.
    QTest::newRow("build time forging a line") << withBytes(77, QByteArray("1\n[INFO] x\x1b").leftJustified(32, '\0'))
                                               << QString("编译时间: 1\\n[INFO] x\\x1b");
    QTest::newRow("auto-move off") << withBytes(109, hex("00")) << QString("鼠标微动: 禁用 (0)");
    // Of the values tested, only 1 reads as enabled; 2 is shown as disabled with its raw value.
    QTest::newRow("auto-move other") << withBytes(109, hex("02")) << QString("鼠标微动: 禁用 (2)");
    // The size must be printed as unsigned, or it would read -1. The CRC bytes ef be ad de are
    // little-endian and give 0xdeadbeef.
    QTest::newRow("UVM32 extremes") << withBytes(126, hex("ffffffff efbeadde"))
                                    << QString("UVM32: app数=3, 总大小=4294967295, CRC=0xdeadbeef");
}

void TstZvProtocol::formatValues()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, line);
    // The label is the text up to the first colon and picks the line to compare. Some labels
    // contain brackets, so it is escaped before it goes into the pattern.
    const QString label = line.section(':', 0, 0) + ':';
    const QStringList lines = ZvProtocol::formatDeviceInfoPayload(payload).split('\n');
    const QStringList matching = lines.filter(QRegularExpression("^" + QRegularExpression::escape(label)));
    // Exactly one line may carry the label, so a forged or doubled line fails here too.
    QCOMPARE(matching.size(), 1);
    QCOMPARE(matching.first(), line);
}

// The U-disk byte needs 25 bytes of payload and the auto-move byte 110. The rows stop on both
// sides of these lengths.
void TstZvProtocol::cacheUpdate_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("udisk");
    QTest::addColumn<int>("autoMove");
    QByteArray host25 = richPayload(25);
    host25[24] = 2;
    QByteArray off110 = richPayload(110);
    off110[109] = 0;
    QTest::newRow("empty") << QByteArray() << -1 << -1;
    QTest::newRow("24 bytes") << richPayload(24) << -1 << -1;
    QTest::newRow("25 bytes host") << host25 << 2 << -1;
    QTest::newRow("109 bytes") << richPayload(109) << 1 << -1;
    QTest::newRow("110 bytes auto-move off") << off110 << 1 << 0;
    QTest::newRow("full") << richPayload() << 1 << 1;
    // The byte is read as unsigned: as a signed value 255 would be -1 and look the same as not
    // known.
    QTest::newRow("U-disk byte 255") << withBytes(24, hex("ff")) << 255 << 1;
}

void TstZvProtocol::cacheUpdate()
{
    QFETCH(QByteArray, payload);
    QFETCH(int, udisk);
    QFETCH(int, autoMove);
    // Clearing first keeps a value from the previous row from passing for the result of this one.
    ZvProtocol::clearGlobalDeviceInfoCache();
    ZvProtocol::updateGlobalDeviceInfoCache(payload);
    QCOMPARE(ZvProtocol::globalCachedUdiskDir(), udisk);
    QCOMPARE(ZvProtocol::globalCachedMouseAutoMove(), autoMove);
    QCOMPARE(ZvProtocol::globalCachedDeviceInfoPayload(), payload);
    // The helpers that read a payload directly must agree with the cached values.
    QCOMPARE(ZvProtocol::udiskDirFromPayload(payload), udisk);
    QCOMPARE(ZvProtocol::mouseAutoMoveFromPayload(payload), autoMove);
}

// A shorter reply replaces the cache as a whole. The values 1 and 1 of the full payload must not
// survive, since the 24-byte one does not carry them.
void TstZvProtocol::cacheReplacedByLaterReply()
{
    ZvProtocol::updateGlobalDeviceInfoCache(richPayload());
    ZvProtocol::updateGlobalDeviceInfoCache(richPayload(24));
    QCOMPARE(ZvProtocol::globalCachedUdiskDir(), -1);
    QCOMPARE(ZvProtocol::globalCachedMouseAutoMove(), -1);
    QCOMPARE(ZvProtocol::globalCachedDeviceInfoPayload(), richPayload(24));
}

void TstZvProtocol::cacheClearedOnDisconnect()
{
    ZvProtocol::updateGlobalDeviceInfoCache(richPayload());
    // Proves that the cache was filled, as the checks after clearing would pass on an empty one as
    // well.
    QCOMPARE(ZvProtocol::globalCachedUdiskDir(), 1);
    ZvProtocol::clearGlobalDeviceInfoCache();
    QCOMPARE(ZvProtocol::globalCachedUdiskDir(), -1);
    QCOMPARE(ZvProtocol::globalCachedMouseAutoMove(), -1);
    QVERIFY(ZvProtocol::globalCachedDeviceInfoPayload().isEmpty());
}

QTEST_GUILESS_MAIN(TstZvProtocol)
#include "tst_zvprotocol.moc"
