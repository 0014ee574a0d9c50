/*
 * Builds and parses the framed packets of the serial link and turns a device-information payload
 * into display text. Outgoing commands all go through createPacket, which lays down header,
 * payload and checksum; incoming bytes gather in a caller's buffer, from which tryConsumeOnePacket
 * cuts one verified packet per call. The payload of a device-information reply can then be
 * formatted line by line or stored in the cache, which is a single one for the process, so a newer
 * payload replaces the earlier one whichever device sent it. Multi-byte numbers are little-endian
 * throughout.
 */
#include "link/zvprotocol.h"

#include "platform/core/log_text.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QStringList>

namespace {

constexpr quint8 HEAD0 = 0x57;
constexpr quint8 HEAD1 = 0xAB;

// Payload offsets of the device-information reply.
constexpr int OFF_FIRMWARE = 16;
constexpr int OFF_HARDWARE = 18;
constexpr int OFF_BOOTLOADER = 20;
constexpr int OFF_TEMPERATURE = 22;
constexpr int OFF_UDISK = 24;
constexpr int OFF_MOUSE_MODE = 25;
constexpr int OFF_WHEEL = 26;
constexpr int OFF_SENSITIVITY = 27;
constexpr int OFF_TARGET_BAUD = 28;
constexpr int OFF_TARGET_VID = 32;
constexpr int OFF_TARGET_PID = 34;
constexpr int OFF_RUN_STATE = 68;
constexpr int OFF_HOST_BAUD = 69;
constexpr int OFF_HOST_VID = 73;
constexpr int OFF_HOST_PID = 75;
// First offset past the host fields: the PID at 75 takes two bytes. A payload must reach this size
// before hostUsbLine reads any of them.
constexpr int HOST_FIELDS_END = 77;
constexpr int OFF_BUILD_TIME = 77;
constexpr int BUILD_TIME_SIZE = 32;
constexpr int OFF_AUTO_MOVE = 109;
constexpr int OFF_UVM_COUNT = 110;
constexpr int OFF_UVM_SIZE = 126;
constexpr int OFF_UVM_CRC = 130;
// The serial number starts at offset 0, so it ends where the firmware version begins.
constexpr int SERIAL_SIZE = 16;

// udiskDir is derived from payload, so the two change together; -1 stands for no known direction.
// Access takes no lock, which ties all users to one thread.
struct DeviceInfoCache
{
    QByteArray payload;
    int udiskDir = -1;
};

DeviceInfoCache &cache()
{
    static DeviceInfoCache instance;
    return instance;
}

// Does no bounds check: the caller guarantees size readable bytes, at most 4. The cast to quint32
// before the shift keeps a high top byte out of the sign bit of an int.
quint32 readLe(const unsigned char *p, int size)
{
    quint32 v = 0;
    for (int i = 0; i < size; ++i)
        v |= quint32(p[i]) << (8 * i);
    return v;
}

// Little-endian field of a payload; bytes beyond its end read as 0.
quint32 fieldLe(const QByteArray &payload, int offset, int size)
{
    quint32 v = 0;
    for (int i = 0; i < size && offset + i < payload.size(); ++i)
        v |= quint32(quint8(payload.at(offset + i))) << (8 * i);
    return v;
}

void writeLe(QByteArray &out, quint32 v, int size)
{
    for (int i = 0; i < size; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

// A serial whose hex digits are a run of f, optionally followed only by zeros, counts as unset.
// Thus "ffff0000" gives the invalid text, while "ffff0001" is shown as it is.
QString serialText(const QByteArray &payload)
{
    const QString hex = QString::fromLatin1(payload.left(SERIAL_SIZE).toHex());
    static const QRegularExpression invalid(QStringLiteral("^f+0*$"), QRegularExpression::CaseInsensitiveOption);
    return invalid.match(hex).hasMatch() ? QStringLiteral("(无效)") : hex;
}

QString versionLine(const QString &label, const QByteArray &payload, int offset)
{
    const quint16 v = quint16(fieldLe(payload, offset, 2));
    // The two-argument arg fills %1 and %2 in one pass, so the raw number then lands in %3.
    return QStringLiteral("%1: %2 (原始值: %3)").arg(label, ZvProtocol::formatVersion(v)).arg(v);
}

QString mouseLine(const QByteArray &payload)
{
    const int mode = int(fieldLe(payload, OFF_MOUSE_MODE, 1));
    const int wheel = int(fieldLe(payload, OFF_WHEEL, 1));
    const QString modeText = mode == 1 ? QStringLiteral("相对坐标")
        : mode == 2                    ? QStringLiteral("绝对坐标")
                                       : QStringLiteral("未知");
    const QString wheelText = wheel == 0 ? QStringLiteral("向上")
        : wheel == 1                     ? QStringLiteral("向下")
                                         : QStringLiteral("未知");
    return QStringLiteral("鼠标: 模式=%1 (%2), 滚轮方向=%3 (%4), 灵敏度=%5")
        .arg(modeText)
        .arg(mode)
        .arg(wheelText)
        .arg(wheel)
        .arg(fieldLe(payload, OFF_SENSITIVITY, 1));
}

QString udiskLine(const QByteArray &payload)
{
    const int dir = int(fieldLe(payload, OFF_UDISK, 1));
    QString text = QStringLiteral("N/A");
    // fieldLe gives 0 for a missing byte as well as for a real 0, so the size decides: a short
    // payload reads "N/A (0)", a present 0 reads "未知(0) (0)". Other unlisted values keep N/A
    // beside their number.
    if (payload.size() > OFF_UDISK) {
        if (dir == UdiskTarget)
            text = QStringLiteral("Target/目标机");
        else if (dir == UdiskHost)
            text = QStringLiteral("Host/主机");
        else if (dir == 0)
            text = QStringLiteral("未知(0)");
    }
    return QStringLiteral("U盘方向: %1 (%2)").arg(text).arg(dir);
}

// The caller decides baudMissing because the two sides mark an absent rate differently: all bits
// set for the target, 0 for the host.
QString usbLine(const QString &side, quint32 baud, bool baudMissing, quint16 vid, quint16 pid)
{
    const QString baudText = baudMissing ? QStringLiteral("N/A") : QString::number(baud);
    return QStringLiteral("USB(%1): 波特率=%2, VID=%3, PID=%4")
        .arg(side, baudText, ZvProtocol::formatHexWord(vid), ZvProtocol::formatHexWord(pid));
}

QString targetUsbLine(const QByteArray &payload)
{
    const quint32 baud = fieldLe(payload, OFF_TARGET_BAUD, 4);
    return usbLine(QStringLiteral("目标"), baud, baud == 0xFFFFFFFFu, quint16(fieldLe(payload, OFF_TARGET_VID, 2)),
                   quint16(fieldLe(payload, OFF_TARGET_PID, 2)));
}

QString hostUsbLine(const QByteArray &payload)
{
    // All or nothing: a payload ending inside the host fields would otherwise yield a truncated
    // rate or ID. Below 77 bytes the rate shows N/A and both IDs show zero.
    const bool present = payload.size() >= HOST_FIELDS_END;
    const quint32 baud = present ? fieldLe(payload, OFF_HOST_BAUD, 4) : 0;
    return usbLine(QStringLiteral("主机"), baud, baud == 0,
                   present ? quint16(fieldLe(payload, OFF_HOST_VID, 2)) : quint16(0),
                   present ? quint16(fieldLe(payload, OFF_HOST_PID, 2)) : quint16(0));
}

QString runStateLine(const QByteArray &payload)
{
    const int state = int(fieldLe(payload, OFF_RUN_STATE, 1));
    const QString text = state == 2 ? QStringLiteral("bootloader")
        : state == 3                ? QStringLiteral("app")
                                    : QStringLiteral("未知");
    return QStringLiteral("运行状态: %1 (原始值: %2)").arg(text).arg(state);
}

QString buildTimeLine(const QByteArray &payload)
{
    QByteArray raw = payload.mid(OFF_BUILD_TIME, BUILD_TIME_SIZE);
    // The field has a fixed width and the text ends at its first NUL; without one, all 32 bytes
    // are text. mid gives an empty array when the payload ends earlier, which leads to N/A.
    const qsizetype nul = raw.indexOf('\0');
    if (nul >= 0)
        raw.truncate(nul);
    const QString text = QString::fromUtf8(raw).trimmed();
    return QStringLiteral("编译时间: %1").arg(text.isEmpty() ? QStringLiteral("N/A") : logSafe(text));
}

QString autoMoveLine(const QByteArray &payload)
{
    const int value = ZvProtocol::mouseAutoMoveFromPayload(payload);
    const QString text = value == 1 ? QStringLiteral("启用")
        : value == -1               ? QStringLiteral("N/A")
                                    : QStringLiteral("禁用");
    return QStringLiteral("鼠标微动: %1 (%2)").arg(text).arg(value);
}

QString uvmLine(const QByteArray &payload)
{
    return QStringLiteral("UVM32: app数=%1, 总大小=%2, CRC=0x%3")
        .arg(fieldLe(payload, OFF_UVM_COUNT, 2))
        .arg(fieldLe(payload, OFF_UVM_SIZE, 4))
        .arg(fieldLe(payload, OFF_UVM_CRC, 4), 8, 16, QLatin1Char('0'));
}

}   // namespace

// Adds to each byte its position modulo 32 times its low three bits, so reordered bytes usually
// change the sum, which wraps at 32 bits. For the two head bytes: 87 + 0 * 7 = 87, then 171 + 1 *
// 3 = 174, together 261.
quint32 ZvProtocol::mcAddChecksum(const unsigned char *data, unsigned int length)
{
    if (!data)
        return 0;
    quint32 sum = 0;
    for (unsigned int i = 0; i < length; ++i)
        sum += quint32(data[i]) + (i % 32) * (data[i] % 8);
    return sum;
}

QByteArray ZvProtocol::createPacket(quint16 type, const QByteArray &payload, unsigned int sequence, quint8 channel)
{
    QByteArray out;
    out.reserve(HEADER_SIZE + payload.size() + CHECKSUM_SIZE);
    out.append(char(HEAD0)).append(char(HEAD1)).append(char(channel));
    writeLe(out, sequence, 4);
    // Counts what follows this field except the checksum: type (2), payload length (4) and the
    // payload. A one-byte payload gives 7 here and 1 in the payload length, in a frame of 17 + 1 +
    // 4 = 22 bytes.
    writeLe(out, quint32(6 + payload.size()), 4);
    writeLe(out, type, 2);
    writeLe(out, quint32(payload.size()), 4);
    out.append(payload);
    // Must come after the payload and before the sum itself is appended, since the receiving side
    // sums exactly header and payload.
    const quint32 sum = mcAddChecksum(reinterpret_cast<const unsigned char *>(out.constData()), unsigned(out.size()));
    writeLe(out, sum, 4);
    return out;
}

QByteArray ZvProtocol::createDeviceInfoQueryPacket(unsigned int sequence)
{
    return createPacket(TYPE_DEVICE_INFO_QUERY, QByteArray(), sequence);
}

QByteArray ZvProtocol::createUdiskSetPacket(quint8 direction, unsigned int sequence)
{
    return createPacket(TYPE_UDISK_SET, QByteArray(1, char(direction)), sequence);
}

QByteArray ZvProtocol::createMouseAutoMoveSetPacket(bool enable, unsigned int sequence)
{
    return createPacket(TYPE_MOUSE_AUTO_MOVE_SET, QByteArray(1, char(enable ? 1 : 0)), sequence);
}

QByteArray ZvProtocol::createDeviceRestartPacket(unsigned int sequence)
{
    // The explicit size keeps the zero bytes, which would end a C string. fromRawData does not
    // copy, but the literal lives as long as the program and createPacket copies it into the
    // frame.
    return createPacket(TYPE_DEVICE_RESTART, QByteArray::fromRawData("\x01\x00\x00\x00", 4), sequence);
}

QByteArray ZvProtocol::createAtxPowerPacket(quint8 value, unsigned int sequence)
{
    return createPacket(TYPE_ATX_POWER, QByteArray(1, char(value)), sequence);
}

// Call repeatedly until it returns false, as one read may hold several packets. False means that
// no complete packet is left; packet is then unchanged, and an unfinished tail stays in buffer for
// the next bytes.
bool ZvProtocol::tryConsumeOnePacket(QByteArray &buffer, ZvPacket &packet)
{
    const auto *data = reinterpret_cast<const unsigned char *>(buffer.constData());
    const qsizetype size = buffer.size();
    qsizetype start = 0;
    qsizetype taken = 0;
    while (size - start >= HEADER_SIZE) {
        const unsigned char *p = data + start;
        const quint32 len = readLe(p + 13, 4);
        // The length limit is tested before waiting for the rest of the frame; otherwise stray
        // bytes resembling a head could announce a huge length and hold up the packets behind
        // them.
        if (p[0] != HEAD0 || p[1] != HEAD1 || len > MAX_PAYLOAD_LENGTH) {
            ++start;
            continue;
        }
        const qsizetype total = HEADER_SIZE + qsizetype(len) + CHECKSUM_SIZE;
        if (size - start < total)
            break;
        // Moves on by one byte rather than by total, because a real frame may begin inside the
        // bytes that a false head claimed.
        if (mcAddChecksum(p, HEADER_SIZE + len) != readLe(p + HEADER_SIZE + len, 4)) {
            ++start;
            continue;
        }
        packet.channel = p[2];
        packet.sequence = readLe(p + 3, 4);
        packet.type = quint16(readLe(p + 11, 2));
        // Copies the bytes out, which is needed because buffer.remove below invalidates the data p
        // points to.
        packet.payload = QByteArray(reinterpret_cast<const char *>(p + HEADER_SIZE), qsizetype(len));
        taken = total;
        break;
    }
    // Drops skipped garbage together with the packet: 3 stray bytes before a 22-byte frame remove
    // 25. With an incomplete frame taken is 0, so only the garbage goes and the frame's start
    // moves to the front.
    buffer.remove(0, start + taken);
    return taken > 0;
}

QString ZvProtocol::formatVersion(quint16 v)
{
    // Decimal digits carry the parts: thousands, hundreds, then the last two digits without
    // padding. 1234 becomes 1.2.34 and 1205 becomes 1.2.5.
    return QStringLiteral("%1.%2.%3").arg(v / 1000).arg((v % 1000) / 100).arg(v % 100);
}

QString ZvProtocol::formatHexWord(quint16 v)
{
    return QStringLiteral("0x%1").arg(v, 4, 16, QLatin1Char('0')).toUpper();
}

QString ZvProtocol::formatDeviceInfoPayload(const QByteArray &payload)
{
    if (payload.isEmpty())
        return QStringLiteral("(无数据)");
    // Hundredths of a degree: 3650 is shown as 36.5.
    const quint16 temperature = quint16(fieldLe(payload, OFF_TEMPERATURE, 2));
    QStringList lines;
    lines << QStringLiteral("更新时间: %1")
                 .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")))
          << QStringLiteral("序列号(hex): %1").arg(serialText(payload))
          << versionLine(QStringLiteral("固件版本"), payload, OFF_FIRMWARE)
          << versionLine(QStringLiteral("硬件版本"), payload, OFF_HARDWARE)
          << versionLine(QStringLiteral("Bootloader版本"), payload, OFF_BOOTLOADER)
          << QStringLiteral("MCU温度: %1°C (原始值: %2)")
                 .arg(QString::number(temperature / 100.0, 'f', 1))
                 .arg(temperature)
          << mouseLine(payload) << udiskLine(payload) << targetUsbLine(payload) << hostUsbLine(payload)
          << runStateLine(payload) << buildTimeLine(payload) << autoMoveLine(payload);
    // Shorter payloads leave this line out, since fieldLe would show missing fields as zeros.
    if (payload.size() >= DEVICE_INFO_FULL_LENGTH)
        lines << uvmLine(payload);
    lines << QStringLiteral("原始数据长度: %1 字节").arg(payload.size());
    return lines.join(QLatin1Char('\n'));
}

int ZvProtocol::udiskDirFromPayload(const QByteArray &payload)
{
    // Going through quint8 keeps a stored 0xFF at 255, so -1 can only mean that the payload is too
    // short.
    return payload.size() > OFF_UDISK ? quint8(payload.at(OFF_UDISK)) : -1;
}

int ZvProtocol::mouseAutoMoveFromPayload(const QByteArray &payload)
{
    return payload.size() > OFF_AUTO_MOVE ? quint8(payload.at(OFF_AUTO_MOVE)) : -1;
}

void ZvProtocol::updateGlobalDeviceInfoCache(const QByteArray &payload)
{
    cache().payload = payload;
    cache().udiskDir = udiskDirFromPayload(payload);
}

void ZvProtocol::clearGlobalDeviceInfoCache()
{
    cache().payload.clear();
    cache().udiskDir = -1;
}

QByteArray ZvProtocol::globalCachedDeviceInfoPayload()
{
    return cache().payload;
}

int ZvProtocol::globalCachedUdiskDir()
{
    return cache().udiskDir;
}

int ZvProtocol::globalCachedMouseAutoMove()
{
    // Decoded from the cached payload at each call, so an empty cache gives -1 without a field of
    // its own.
    return mouseAutoMoveFromPayload(cache().payload);
}
