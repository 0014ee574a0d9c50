#pragma once
// The console's SQLite store: one row per capture device (table "device") and the key/value
// application settings (table "app_settings"). GUI thread only.

#include <QLatin1String>
#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// One row of the device table keyed by column name. An update rewrites every column a record
// may hold, so writers read the row, change their keys and write the whole record back
// (DBManager::setDeviceKeys); a read that failed is no missing row (findDevice), and the row is
// then not written.
using DeviceRecord = QVariantMap;

// The device table's columns: the keys of a DeviceRecord.
namespace DeviceColumn {
inline constexpr QLatin1String did("did");   // the device key (link/device_key.h)
inline constexpr QLatin1String deviceName("device_name");
inline constexpr QLatin1String sysDescName("sys_desc_name");
inline constexpr QLatin1String deviceId("device_id");   // the camera id
inline constexpr QLatin1String uartPort("uart_port");   // a pure port name
inline constexpr QLatin1String baudRate("baud_rate");
inline constexpr QLatin1String protocol("protocol");
inline constexpr QLatin1String coordMode("coord_mode");
inline constexpr QLatin1String audioInputDeviceId("audio_input_device_id");
inline constexpr QLatin1String cursorCorrectionEnabled("cursor_correction_enabled");
}   // namespace DeviceColumn

class DBManager : public QObject
{
    Q_OBJECT
public:
    static DBManager *instance();

    explicit DBManager(QObject *parent = nullptr);
    ~DBManager() override;

    // Empty path: "zavrion.db" under "db" in the application data location. A file that cannot
    // be opened, is not a database, is damaged or cannot be written is left untouched and false
    // returned.
    bool initDatabase(const QString &path = QString());
    // A store of the same tables kept in memory for the rest of the process, for when the file
    // cannot be used; nothing is written to any file.
    bool initSessionDatabase();
    // The file the last initDatabase tried.
    QString databaseFile() const { return m_file; }
    // Closes the connection; isInitialized becomes false. Safe to call when nothing is open.
    void closeDatabase();
    bool createTables();

    // False without a device key: no row is written under an empty one.
    bool insertOrUpdateDevice(const DeviceRecord &record);
    bool insertOrUpdateDevices(const QList<DeviceRecord> &records);
    // The row stored under did, empty when there is none; nothing when the store could not be
    // read (held by another program past the busy timeout, a failed query: logged) or is closed.
    std::optional<DeviceRecord> findDevice(const QString &did);
    // Empty also when the read failed.
    DeviceRecord getDeviceByDid(const QString &did);
    // The row stored under did (made when there is none) with keys set, written back whole; false,
    // nothing written, when the row could not be read or the write failed.
    bool setDeviceKeys(const QString &did, const DeviceRecord &keys);
    // The row stored under fromDid now belongs to toDid, with deviceId as its camera id; false
    // (nothing changed) when there is no such row or toDid has a row already.
    bool moveDeviceRow(const QString &fromDid, const QString &toDid, const QString &deviceId);
    QList<DeviceRecord> getAllDevices();
    // The ports stored in the rows of the devices among (device keys) but did, as stored; rows
    // without one left out.
    QStringList portsOfOtherDevices(const QString &did, const QStringList &among);
    DeviceRecord getLastUsedDevice();

    QString getAppSetting(const QString &key, const QString &defaultValue = QString());
    bool setAppSetting(const QString &key, const QString &value);

    bool isInitialized = false;

private:
    bool openConnection(const QString &name);

    QSqlDatabase m_db;
    QString m_file;
};
