#pragma once
// The console's SQLite store: one row per capture device (table "device") and the key/value
// application settings (table "app_settings"). GUI thread only.

#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QVariantMap>

// One row of the device table keyed by column name. An update rewrites every column a record
// may hold, so writers read the row, change their keys and write the whole record back.
using DeviceRecord = QVariantMap;

class DBManager : public QObject
{
    Q_OBJECT
public:
    static DBManager *instance();

    explicit DBManager(QObject *parent = nullptr);
    ~DBManager() override;

    // Empty path: "zavrion.db" under "db" in the application data location.
    bool initDatabase(const QString &path = QString());
    // Closes the connection; isInitialized becomes false. Safe to call when nothing is open.
    void closeDatabase();
    bool createTables();

    bool insertOrUpdateDevice(const DeviceRecord &record);
    bool insertOrUpdateDevices(const QList<DeviceRecord> &records);
    DeviceRecord getDeviceByDid(const QString &did);
    QList<DeviceRecord> getAllDevices();
    DeviceRecord getLastUsedDevice();

    QString getAppSetting(const QString &key, const QString &defaultValue = QString());
    bool setAppSetting(const QString &key, const QString &value);

    bool isInitialized = false;

private:
    QSqlDatabase m_db;
};
