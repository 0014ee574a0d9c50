#pragma once

// The device's own packet protocol "zavrion-v1": command builders, checksum, receive parser,
// the readable device-information report and the one process-wide cache of the last reply.
// Parsing: the caller owns a receive buffer, appends every received byte to it and calls
// tryConsumeOnePacket(buffer, packet) while it returns true. GUI thread only; the cache has no lock.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Which computer the device's USB disk is attached to (payload byte 24 of the information reply).
enum UdiskDirection : quint8 {
    UdiskTarget = 1,
    UdiskHost = 2,
};

struct ZvPacket
{
    quint8 channel = 0;
    quint32 sequence = 0;
    quint16 type = 0;
    QByteArray payload;
};

class ZvProtocol
{
public:
    enum PacketType : quint16 {
        TYPE_GENERAL_REPLY = 0x00,
        TYPE_DEVICE_INFO_QUERY = 0x01,
        TYPE_UDISK_SET = 0x03,
        TYPE_ATX_POWER = 0x04,
        TYPE_DEVICE_RESTART = 0x0A,
        TYPE_MOUSE_AUTO_MOVE_SET = 0x0B,
        TYPE_DEVICE_INFO_REPLY = 0x81,
    };

    static constexpr quint8 CHANNEL = 1;
    static constexpr int HEADER_SIZE = 17;   // head, channel, sequence, rest length, TYPE, length
    static constexpr int CHECKSUM_SIZE = 4;
    // A header announcing more payload than this is junk, never waited for.
    static constexpr quint32 MAX_PAYLOAD_LENGTH = 1024;
    static constexpr int DEVICE_INFO_FULL_LENGTH = 134;

    static quint32 mcAddChecksum(const unsigned char *data, unsigned int length);

    // Any packet, checksum written as the full 32-bit sum; the command builders below use it.
    static QByteArray createPacket(quint16 type, const QByteArray &payload, unsigned int sequence,
                                   quint8 channel = CHANNEL);
    static QByteArray createDeviceInfoQueryPacket(unsigned int sequence);
    static QByteArray createUdiskSetPacket(quint8 direction, unsigned int sequence);
    static QByteArray createMouseAutoMoveSetPacket(bool enable, unsigned int sequence);
    static QByteArray createDeviceRestartPacket(unsigned int sequence);
    static QByteArray createAtxPowerPacket(quint8 value, unsigned int sequence);

    // Takes at most one packet, and the junk in front of it, out of the front of buffer.
    static bool tryConsumeOnePacket(QByteArray &buffer, ZvPacket &packet);

    static QString formatDeviceInfoPayload(const QByteArray &payload);
    static QString formatVersion(quint16 v);
    static QString formatHexWord(quint16 v);
    static int udiskDirFromPayload(const QByteArray &payload);
    static int mouseAutoMoveFromPayload(const QByteArray &payload);

    static void updateGlobalDeviceInfoCache(const QByteArray &payload);
    static void clearGlobalDeviceInfoCache();
    static QByteArray globalCachedDeviceInfoPayload();
    static int globalCachedUdiskDir();
    static int globalCachedMouseAutoMove();
};
