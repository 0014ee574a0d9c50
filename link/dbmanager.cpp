/*
 * Keeps device rows and application settings in SQLite through a single Qt connection. Opening
 * runs in a fixed order: connect, check integrity, create or extend the tables, try a write, and
 * only then set isInitialized; the in-memory store skips both checks. Reads turn a row into a map
 * keyed by column name, and device writes put a whole map back, so partial changes go through a
 * read first. Device calls need only an open connection, while the settings calls also need
 * isInitialized.
 */
#include "link/dbmanager.h"
#include "link/link_log.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>

namespace {

// Shared by setAppSetting and the write probe, so the probe tests the very statement later used.
// REPLACE works through the primary key on key: a second write of a key takes the place of the
// first.
constexpr char kSetAppSetting[] = "INSERT OR REPLACE INTO app_settings (key, value) VALUES (?, ?)";

// The columns every write sets, in the order of the statements below (did and the flag apart).
const QLatin1String kDeviceColumns[] = {
    DeviceColumn::deviceName, DeviceColumn::sysDescName, DeviceColumn::deviceId,  DeviceColumn::uartPort,
    DeviceColumn::baudRate,   DeviceColumn::protocol,    DeviceColumn::coordMode, DeviceColumn::audioInputDeviceId,
};

// The query must already stand on a row, so callers call next() first. With SELECT * the map also
// holds id and the time columns, and a NULL column is present as a null value.
DeviceRecord recordOf(const QSqlQuery &query)
{
    DeviceRecord row;
    const QSqlRecord fields = query.record();
    for (int i = 0; i < fields.count(); ++i)
        row.insert(fields.fieldName(i), query.value(i));
    return row;
}

// Runs one statement and logs it with its SQL when it fails. Values are bound by position, and
// after a failed prepare the exec is skipped, so the error logged is the one from prepare.
bool runStep(QSqlQuery &query, const QString &sql, const QVariantList &values = {})
{
    bool ok = query.prepare(sql);
    for (const QVariant &v : values)
        query.addBindValue(v);
    ok = ok && query.exec();
    if (!ok)
        qCWarning(zvLink).noquote() << "[DBManager] 数据表创建或迁移失败:" << sql << "-" << query.lastError().text();
    return ok;
}

enum class Integrity { Intact, Damaged, Unread };

// A damaged file (a table whose pages can't be read) would pass as a store without rows: every
// device would lose its row to the run and get a new one written in. A file the check can't read
// at all (not a database, locked) is Unread: the table step refuses it.
Integrity integrityOf(const QSqlDatabase &db)
{
    // quick_check answers with a single row "ok" or with rows that describe problems, so the first
    // row is enough to decide. Damage can also make the query itself fail, which is why that error
    // code counts as Damaged and not as Unread.
    QSqlQuery q(db);
    QString found;
    if (q.exec(QStringLiteral("PRAGMA quick_check")) && q.next())
        found = q.value(0).toString();
    else if (q.lastError().nativeErrorCode() == QLatin1String("11"))   // SQLITE_CORRUPT
        found = q.lastError().text();
    else
        return Integrity::Unread;
    if (found == QLatin1String("ok"))
        return Integrity::Intact;
    qCWarning(zvLink).noquote() << "[DBManager] 数据库文件已损坏:" << found;
    return Integrity::Damaged;
}

// A file in a folder that can't be written reads, and the table step changes no page of it, but no
// write can make its journal. A write taken back finds that and leaves the file as it was. One
// refused for another cause (a full disk) leaves the file in use: its rows can still be read.
bool refusesWrites(QSqlDatabase &db)
{
    // Without a transaction the probe could not be taken back, so none is tried and the file
    // counts as usable.
    if (!db.transaction())
        return false;
    QSqlQuery q(db);
    q.prepare(QString::fromLatin1(kSetAppSetting));
    q.addBindValue(QStringLiteral("write_check"));
    q.addBindValue(QString());
    // The mask drops the extended part of an SQLite result code: 1544 (0x608) for a read-only
    // directory gives 8, just as a plain 8 does. Any other failure leaves refused false.
    const bool refused = !q.exec() && (q.lastError().nativeErrorCode().toInt() & 0xff) == 8;   // SQLITE_READONLY
    if (refused)
        qCWarning(zvLink).noquote() << "[DBManager] 数据库文件无法写入:" << q.lastError().text();
    // The statement is reset before the rollback so that it is not still active on the connection
    // when the transaction ends. The rollback also runs when the probe succeeded, so no
    // "write_check" row stays behind.
    q.finish();
    db.rollback();
    return refused;
}

// Run by QCoreApplication as it is destroyed, so the connection is closed while Qt's SQL driver
// can still be used, before the static manager is destroyed.
void closeAtExit()
{
    DBManager::instance()->closeDatabase();
}

}   // namespace

DBManager *DBManager::instance()
{
    static DBManager manager;
    // The comma expression registers the exit routine and yields true. As the initialiser of a
    // static it runs once, however often instance() is called.
    static const bool cleanupRegistered = (qAddPostRoutine(closeAtExit), true);
    Q_UNUSED(cleanupRegistered);
    return &manager;
}

DBManager::DBManager(QObject *parent)
    : QObject(parent)
{ }

DBManager::~DBManager()
{
    // After the exit routine has run this finds an invalid handle and does nothing; it matters for
    // an instance destroyed while still open.
    closeDatabase();
}

bool DBManager::initDatabase(const QString &path)
{
    QString file = path;
    if (file.isEmpty()) {
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/db");
        if (!QDir(dir).exists())
            QDir().mkpath(dir);
        file = QDir(dir).filePath(QStringLiteral("zavrion.db"));
        qCDebug(zvLink).noquote() << "数据库实际路径:" << file;
    }

    // Set before the open, so databaseFile() names the file that was tried even when this call
    // fails.
    m_file = file;
    if (!openConnection(file))
        return false;
    // A file that is not a database, one that cannot be written (itself or its folder) or a damaged
    // one fails here and stays untouched: a damaged one before the table step, whose migration
    // would write to it.
    const Integrity before = integrityOf(m_db);
    // The order of these tests matters. An Unread file gets a second check after the table step,
    // since a lock may have gone in between, and must then prove Intact. The write probe comes
    // last because it needs the app_settings table that createTables makes.
    if (before == Integrity::Damaged || !createTables()
        || (before == Integrity::Unread && integrityOf(m_db) != Integrity::Intact) || refusesWrites(m_db)) {
        qCWarning(zvLink).noquote() << "[DBManager] 数据库初始化失败，未使用该文件:" << file;
        closeDatabase();
        return false;
    }
    isInitialized = true;
    qCDebug(zvLink).noquote() << "[DBManager] 数据库初始化成功";
    return true;
}

// The tables live only as long as this connection: closeDatabase, or another init call, discards
// them. m_file is not touched, so databaseFile() still names the file that could not be used.
bool DBManager::initSessionDatabase()
{
    if (!openConnection(QStringLiteral(":memory:")))
        return false;
    if (!createTables()) {
        closeDatabase();
        return false;
    }
    isInitialized = true;
    qCWarning(zvLink).noquote() << "[DBManager] 设置仅保存在内存中，本次运行结束后不保留";
    return true;
}

bool DBManager::openConnection(const QString &name)
{
    // addDatabase is given no connection name, so it uses Qt's default connection. Adding that
    // again while it is registered would replace it under the handle still held here, hence the
    // close first. For the same reason two managers cannot be open side by side.
    closeDatabase();
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    m_db.setDatabaseName(name);
    if (m_db.open())
        return true;
    qCWarning(zvLink).noquote() << "数据库打开失败:" << m_db.lastError().text();
    // Even a failed open leaves the connection registered, so it is removed here as well.
    closeDatabase();
    return false;
}

void DBManager::closeDatabase()
{
    isInitialized = false;
    // An invalid handle means nothing is registered, which makes repeated calls harmless.
    if (!m_db.isValid())
        return;
    // The name is read while the handle is still valid. The member is then emptied before
    // removeDatabase, because Qt warns that a connection is in use while a handle or query still
    // refers to it. No QSqlQuery on this connection may outlive the call.
    const QString name = m_db.connectionName();
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

// Each step looks before it acts, so running this on a complete store changes nothing. A new file
// gets the base table first and then the two later columns by the same ALTER steps as an older
// file, which keeps a single path for both.
bool DBManager::createTables()
{
    QSqlQuery q(m_db);
    if (!runStep(q,
                 QStringLiteral("CREATE TABLE IF NOT EXISTS device ("
                                "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                "did TEXT UNIQUE, "
                                "device_name TEXT, "
                                "sys_desc_name TEXT, "
                                "device_id TEXT, "
                                "uart_port TEXT, "
                                "baud_rate INTEGER, "
                                "protocol TEXT, "
                                "coord_mode TEXT, "
                                "create_time DATETIME DEFAULT CURRENT_TIMESTAMP, "
                                "update_time DATETIME DEFAULT CURRENT_TIMESTAMP)")))
        return false;

    if (!runStep(q, QStringLiteral("PRAGMA table_info(device)")))
        return false;
    bool hasAudioInput = false;
    bool hasCursorCorrection = false;
    // table_info gives one row per column with the column's name at index 1.
    while (q.next()) {
        const QString column = q.value(1).toString();
        hasAudioInput = hasAudioInput || column == QLatin1String("audio_input_device_id");
        hasCursorCorrection = hasCursorCorrection || column == QLatin1String("cursor_correction_enabled");
    }
    q.finish();

    // SQLite has no "IF NOT EXISTS" for ADD COLUMN and fails on a duplicate name, so the flags
    // read above decide whether it runs.
    if (!hasAudioInput && !runStep(q, QStringLiteral("ALTER TABLE device ADD COLUMN audio_input_device_id TEXT")))
        return false;
    if (!hasCursorCorrection) {
        if (!runStep(q,
                     QStringLiteral("ALTER TABLE device ADD COLUMN cursor_correction_enabled "
                                    "INTEGER DEFAULT 0"))
            || !runStep(q,
                        QStringLiteral("UPDATE device SET cursor_correction_enabled = ? "
                                       "WHERE cursor_correction_enabled IS NULL"),
                        {0}))
            return false;
    }

    // OR IGNORE seeds "multi_same_display" only when the key is absent; a value stored in an
    // earlier run survives.
    return runStep(q,
                   QStringLiteral("CREATE TABLE IF NOT EXISTS app_settings ("
                                  "key TEXT PRIMARY KEY, value TEXT)"))
        && runStep(q, QStringLiteral("INSERT OR IGNORE INTO app_settings (key, value) VALUES (?, ?)"),
                   {QStringLiteral("multi_same_display"), QStringLiteral("0")});
}

// Looks the key up and then updates or inserts. A key missing from the record is bound as NULL, so
// on an update it wipes that column; callers with only some values should use setDeviceKeys.
bool DBManager::insertOrUpdateDevice(const DeviceRecord &record)
{
    const QString did = record.value(DeviceColumn::did).toString();
    if (did.isEmpty() || !m_db.isOpen())
        return false;

    QSqlQuery find(m_db);
    find.prepare(QStringLiteral("SELECT id FROM device WHERE did = ?"));
    find.addBindValue(did);
    if (!find.exec())
        return false;
    const bool exists = find.next();
    find.finish();

    QSqlQuery write(m_db);
    if (exists) {
        write.prepare(
            QStringLiteral("UPDATE device SET device_name = ?, sys_desc_name = ?, device_id = ?, uart_port = ?, "
                           "baud_rate = ?, protocol = ?, coord_mode = ?, audio_input_device_id = ?, "
                           "cursor_correction_enabled = ?, update_time = ? WHERE did = ?"));
        // Placeholders are filled by position, so kDeviceColumns must list its eight columns in
        // the order of the SQL. The update takes eleven values: these eight, the flag, the time
        // and did. The insert takes ten, with did first.
        for (const QLatin1String &column : kDeviceColumns)
            write.addBindValue(record.value(column));
        write.addBindValue(record.value(DeviceColumn::cursorCorrectionEnabled));
        write.addBindValue(QDateTime::currentDateTime().toString(Qt::ISODate));
        write.addBindValue(did);
    } else {
        write.prepare(
            QStringLiteral("INSERT INTO device (did, device_name, sys_desc_name, device_id, uart_port, baud_rate, "
                           "protocol, coord_mode, audio_input_device_id, cursor_correction_enabled) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        write.addBindValue(did);
        for (const QLatin1String &column : kDeviceColumns)
            write.addBindValue(record.value(column));
        // Only a new row falls back to 0 for a missing flag.
        write.addBindValue(record.value(DeviceColumn::cursorCorrectionEnabled, 0));
    }
    return write.exec();
}

// All or nothing: of three records where the second has no did, the first is rolled back and the
// third is not tried. An empty list succeeds even when the store is closed.
bool DBManager::insertOrUpdateDevices(const QList<DeviceRecord> &records)
{
    if (records.isEmpty())
        return true;
    if (!m_db.isOpen())
        return false;
    // SQLite does not nest transactions, so this fails when one is already open on the connection.
    if (!m_db.transaction()) {
        qCWarning(zvLink).noquote() << "[DBManager] 事务开始失败:" << m_db.lastError().text();
        return false;
    }
    for (const DeviceRecord &record : records) {
        if (!insertOrUpdateDevice(record)) {
            qCWarning(zvLink).noquote() << "[DBManager] 批量操作失败，设备ID:"
                                        << record.value(DeviceColumn::deviceId).toString();
            m_db.rollback();
            qCWarning(zvLink).noquote() << "[DBManager] 批量操作失败，已回滚事务";
            return false;
        }
    }
    if (!m_db.commit()) {
        qCWarning(zvLink).noquote() << "[DBManager] 事务提交失败:" << m_db.lastError().text();
        // A commit that fails, for example on a locked file, can leave the transaction open;
        // without the rollback the next transaction() would fail too.
        m_db.rollback();
        return false;
    }
    qCDebug(zvLink).noquote() << "[DBManager] 批量操作成功，处理了" << records.size() << "个设备";
    return true;
}

// Three outcomes: no value when the read failed, an empty record when there is no such row,
// otherwise the row. setDeviceKeys relies on the difference, so that a failed read does not
// overwrite stored columns with NULL.
std::optional<DeviceRecord> DBManager::findDevice(const QString &did)
{
    if (!m_db.isOpen())
        return std::nullopt;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT * FROM device WHERE did = ?"));
    q.addBindValue(did);
    if (!q.exec()) {
        qCWarning(zvLink).noquote() << "[DBManager] 设备记录读取失败:" << did << "-" << q.lastError().text();
        return std::nullopt;
    }
    return q.next() ? recordOf(q) : DeviceRecord();
}

DeviceRecord DBManager::getDeviceByDid(const QString &did)
{
    return findDevice(did).value_or(DeviceRecord());
}

bool DBManager::setDeviceKeys(const QString &did, const DeviceRecord &keys)
{
    std::optional<DeviceRecord> row = findDevice(did);
    if (!row)
        return false;
    // Gives a row that does not exist yet its key. The values in keys are laid over it afterwards,
    // so keys should not carry another did. With a stored baud_rate of 9600 and keys holding only
    // baud_rate 115200, the other columns are written back as read.
    row->insert(DeviceColumn::did, did);
    for (auto it = keys.cbegin(); it != keys.cend(); ++it)
        row->insert(it.key(), it.value());
    return insertOrUpdateDevice(*row);
}

bool DBManager::moveDeviceRow(const QString &fromDid, const QString &toDid, const QString &deviceId)
{
    // getDeviceByDid is also empty after a failed read, but did is UNIQUE, so the UPDATE below
    // still fails if toDid has a row.
    if (!m_db.isOpen() || fromDid.isEmpty() || toDid.isEmpty() || fromDid == toDid || !getDeviceByDid(toDid).isEmpty())
        return false;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("UPDATE device SET did = ?, device_id = ? WHERE did = ?"));
    q.addBindValue(toDid);
    q.addBindValue(deviceId);
    q.addBindValue(fromDid);
    // An UPDATE that matches no row succeeds in SQL, so the count is what tells a missing fromDid
    // from a move.
    return q.exec() && q.numRowsAffected() == 1;
}

QList<DeviceRecord> DBManager::getAllDevices()
{
    QList<DeviceRecord> rows;
    if (!m_db.isOpen())
        return rows;
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("SELECT * FROM device")))
        return rows;
    while (q.next())
        rows.append(recordOf(q));
    return rows;
}

QStringList DBManager::portsOfOtherDevices(const QString &did, const QStringList &among)
{
    QStringList ports;
    if (!m_db.isOpen())
        return ports;
    QSqlQuery q(m_db);
    // arg() puts uart_port in place of %1 and did in place of %2, so column 0 is the device key
    // and column 1 the port. With rows A on COM3, B on COM4 and C on COM5, did A and among {A, B}
    // give COM4 alone.
    q.prepare(QStringLiteral("SELECT %2, %1 FROM device WHERE %2 <> ? AND %1 IS NOT NULL AND %1 <> ''")
                  .arg(DeviceColumn::uartPort, DeviceColumn::did));
    q.addBindValue(did);
    if (!q.exec())
        return ports;
    while (q.next()) {
        if (among.contains(q.value(0).toString()))
            ports << q.value(1).toString();
    }
    return ports;
}

DeviceRecord DBManager::getLastUsedDevice()
{
    if (!m_db.isOpen())
        return {};
    QSqlQuery q(m_db);
    // A failed query and an empty table both give an empty record.
    if (!q.exec(QStringLiteral("SELECT * FROM device ORDER BY update_time DESC LIMIT 1")) || !q.next())
        return {};
    return recordOf(q);
}

// The default stands in for a closed store, a failed query or a missing key. A key stored with an
// empty value returns that empty value.
QString DBManager::getAppSetting(const QString &key, const QString &defaultValue)
{
    if (!isInitialized || !m_db.isOpen())
        return defaultValue;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT value FROM app_settings WHERE key = ?"));
    q.addBindValue(key);
    if (!q.exec() || !q.next())
        return defaultValue;
    return q.value(0).toString();
}

bool DBManager::setAppSetting(const QString &key, const QString &value)
{
    if (!isInitialized || !m_db.isOpen())
        return false;
    QSqlQuery q(m_db);
    q.prepare(QString::fromLatin1(kSetAppSetting));
    q.addBindValue(key);
    q.addBindValue(value);
    return q.exec();
}
