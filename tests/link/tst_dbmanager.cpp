/*
 * Drives the DBManager singleton against SQLite files, nearly all in a temporary folder made anew
 * for the running test, and checks the outcome through its getters, through a separate raw
 * connection and through the file's bytes. init() makes that folder and turns unannounced warnings
 * into failures, so a test that provokes a warning has to call ignoreMessage() first. cleanup()
 * closes the store, because the singleton and its connection outlive the test. Tests of a failed
 * open share one pattern: isInitialized is false, writes are refused, and the file and its folder
 * are as they were.
 */
#include <QtTest>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <cstring>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "env/store_lock.h"
#include "link/dbmanager.h"

namespace {

// Listed in the order in which kOldDeviceTable declares them, because the comparison with
// columnsOf() is by position as well as by name.
const QStringList kOldColumns = {"id",        "did",      "device_name", "sys_desc_name", "device_id",  "uart_port",
                                 "baud_rate", "protocol", "coord_mode",  "create_time",   "update_time"};
// The newer columns come last because ALTER TABLE ADD COLUMN appends; the same list therefore
// serves for a migrated file and for a fresh one, which must declare them in this order.
const QStringList kAllColumns = kOldColumns + QStringList{"audio_input_device_id", "cursor_correction_enabled"};
// The device table before the audio and cursor-correction columns were added.
const QString kOldDeviceTable = "CREATE TABLE device (id INTEGER PRIMARY KEY AUTOINCREMENT, did TEXT UNIQUE, "
                                "device_name TEXT, sys_desc_name TEXT, device_id TEXT, uart_port TEXT, "
                                "baud_rate INTEGER, protocol TEXT, coord_mode TEXT, "
                                "create_time DATETIME DEFAULT CURRENT_TIMESTAMP, "
                                "update_time DATETIME DEFAULT CURRENT_TIMESTAMP)";

// Runs statements on the file through a connection of its own; returns the rows of the last one.
QList<QVariantList> rawSql(const QString &path, const QStringList &statements)
{
    QList<QVariantList> rows;
    {
        // The inner block destroys db and q before removeDatabase() runs. A connection still in
        // use there would log a warning, and failOnWarning() would fail the test.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "raw");
        db.setDatabaseName(path);
        // qFatal() ends the whole run. QVERIFY cannot be used here, since it returns without a
        // value and this function returns rows.
        if (!db.open())
            qFatal("raw open failed: %s", qPrintable(db.lastError().text()));
        QSqlQuery q(db);
        for (const QString &sql : statements) {
            if (!q.exec(sql))
                qFatal("raw sql failed: %s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        }
        // The query holds the result of the last statement only. After one without a result set,
        // such as an INSERT, next() is false at once and the list stays empty.
        while (q.next()) {
            QVariantList row;
            for (int i = 0; i < q.record().count(); ++i)
                row << q.value(i);
            rows << row;
        }
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase("raw");
    return rows;
}

QStringList columnsOf(const QString &path, const QString &table)
{
    QStringList names;
    for (const QVariantList &row : rawSql(path, {QString("PRAGMA table_info(%1)").arg(table)}))
        names << row.at(1).toString();
    return names;
}

// A file that can't be opened reads the same as an empty one, so a comparison proves something
// only against content that isn't empty.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Sets each column except id and the two timestamps, which the store fills in itself. protocol and
// coord_mode are empty strings, not nulls, and device_id follows the key: "d1" gives "cam-d1".
DeviceRecord fullRecord(const QString &did)
{
    return {{"did", did},
            {"device_name", "HDMI 1"},
            {"sys_desc_name", "ZV Capture"},
            {"device_id", "cam-" + did},
            {"uart_port", "cu.usbmodem1101"},
            {"baud_rate", 115200},
            {"protocol", ""},
            {"coord_mode", ""},
            {"audio_input_device_id", "0a1b"},
            {"cursor_correction_enabled", 1}};
}

// Root writes through file permissions; drop that right for the scope so a 0444 file is
// read-only for this process as it would be for a user.
class WritesObeyPermissions
{
public:
    // ok tells whether file permissions are taken to bind this process: at once for a user other
    // than root, and for root only after the capability was dropped. A failed system call leaves
    // the process as it was, so the caller has to check ok before relying on a read-only file.
    WritesObeyPermissions()
    {
        if (geteuid() != 0) {
            ok = true;
            return;
        }
        if (syscall(SYS_capget, &header, saved) != 0)
            return;
        // The change is made on a copy, so that saved still holds the original sets for the
        // destructor.
        __user_cap_data_struct reduced[2];
        std::memcpy(reduced, saved, sizeof reduced);
        // Only the effective set is cut. The permitted set keeps the capability, and that is what
        // allows the destructor to raise it again. CAP_DAC_OVERRIDE is number 1, so the mask
        // clears bit 1 of the first struct, which covers capabilities 0 to 31.
        reduced[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
        ok = dropped = syscall(SYS_capset, &header, reduced) == 0;
    }
    ~WritesObeyPermissions()
    {
        // After a failed capget saved may still be all zeros, and setting that would give up the
        // capabilities instead of restoring them.
        if (dropped)
            syscall(SYS_capset, &header, saved);
    }
    bool ok = false;

private:
    // Pid 0 means the calling thread, and capabilities belong to a thread, so the object has to be
    // destroyed on the thread that made it.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 of the interface reads and writes two of these structs, 32 capabilities in each; a
    // single one would be overrun.
    __user_cap_data_struct saved[2] = {};
    // Kept apart from ok, which is also true for an ordinary user, where there is nothing to
    // restore.
    bool dropped = false;
};

}   // namespace

class TstDbManager : public QObject
{
    Q_OBJECT
private slots:
    // The application name is part of AppDataLocation, so it has to be set before a test asks for
    // the default store path.
    void initTestCase() { QCoreApplication::setApplicationName("Zavrion"); }
    void init();
    // Runs after a failed or skipped test as well. Some tests have closed the store by then, so
    // closeDatabase() has to accept a store that is already closed.
    void cleanup() { db()->closeDatabase(); }

    void createsFreshDatabase();
    void defaultPathUnderAppData();
    void openFailureLeavesStoreUnusable();
    void nonDatabaseFileIsNeverTouched_data();
    void nonDatabaseFileIsNeverTouched();
    void readOnlyFileFailsAndKeepsRows_data();
    void readOnlyFileFailsAndKeepsRows();
    void damagedFileIsNeverTouched_data();
    void damagedFileIsNeverTouched();
    void sessionStoreLeavesTheFileAlone();
    void deviceRowRoundTrip();
    void insertFillsDefaults();
    void updateRewritesWholeRow();
    void recordWithoutDidIsRefused();
    void lookupsWithoutRow();
    void failedReadIsNoMissingRow();
    void moveDeviceRow_data();
    void moveDeviceRow();
    void portsOfOtherDevices();
    void appSettings();
    void batchWritesAll();
    void batchRollsBackOnFailure();
    void migratesOldSchema_data();
    void migratesOldSchema();

private:
    static DBManager *db() { return DBManager::instance(); }
    // Only a name: no file is there until a test or the store creates it.
    QString path() const { return m_dir->filePath("zavrion.db"); }
    QScopedPointer<QTemporaryDir> m_dir;
};

void TstDbManager::init()
{
    // Deletes the previous test's folder along with the old object; cleanup() has closed the store
    // in it by then.
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    // The pattern holds for the current test only, which is why it is set here and not once in
    // initTestCase(). A message announced with ignoreMessage() is exempt from it, and one
    // announced but not logged is a failure of its own.
    QTest::failOnWarning(QRegularExpression(".*"));
}

void TstDbManager::createsFreshDatabase()
{
    QVERIFY(db()->initDatabase(path()));
    QVERIFY(db()->isInitialized);
    QCOMPARE(columnsOf(path(), "device"), kAllColumns);
    QCOMPARE(columnsOf(path(), "app_settings"), QStringList({"key", "value"}));
    // Read over the second connection while the store is still open, so the seeded row must be
    // committed to the file and not just visible on the store's own connection.
    const auto settings = rawSql(path(), {"SELECT key, value FROM app_settings"});
    QCOMPARE(settings, (QList<QVariantList>{{"multi_same_display", "0"}}));
}

void TstDbManager::defaultPathUnderAppData()
{
    const QString expected = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/db/zavrion.db";
    // Starting without the file makes its existence afterwards proof that this open created it.
    // The result goes unchecked because there may be nothing to remove.
    QFile::remove(expected);
    QVERIFY(db()->initDatabase());
    QVERIFY(QFile::exists(expected));
    QCOMPARE(columnsOf(expected, "device"), kAllColumns);
}

void TstDbManager::openFailureLeavesStoreUnusable()
{
    QVERIFY(db()->initDatabase(path()));   // a failed re-open must not keep the old connection
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^数据库打开失败: "));
    // SQLite creates a missing file but not the folders above it, so this open fails.
    QVERIFY(!db()->initDatabase(m_dir->filePath("missing/sub/x.db")));
    QVERIFY(!db()->isInitialized);
    // The first file holds "0" for this key. Getting the default back shows that it is no longer
    // being read.
    QCOMPARE(db()->getAppSetting("multi_same_display", "dflt"), QString("dflt"));
    // No warnings are announced for this and the following calls, so on an unusable store they
    // have to fail quietly.
    QVERIFY(!db()->setAppSetting("multi_same_display", "1"));
    QVERIFY(!db()->insertOrUpdateDevice(fullRecord("d1")));
    QVERIFY(!db()->insertOrUpdateDevices({fullRecord("d1")}));
    QVERIFY(db()->getDeviceByDid("d1").isEmpty());
    QVERIFY(db()->getAllDevices().isEmpty());
    QVERIFY(db()->getLastUsedDevice().isEmpty());
    // The folders of a path given by the caller are not created on the way to the failure.
    QVERIFY(!QFile::exists(m_dir->filePath("missing")));
}

void TstDbManager::nonDatabaseFileIsNeverTouched_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("short text") << QByteArray("not a database\n");
    QByteArray page(4096, '\0');
    // Gives 11, 48, 85, 122 and so on. The first byte already differs from the "S" that begins a
    // SQLite header, and the content is the same in each run.
    for (int i = 0; i < page.size(); ++i)
        page[i] = char((i * 37 + 11) & 0xFF);
    QTest::newRow("one page of noise") << page;
    // A real header reads "SQLite format 3" with a closing zero byte, so this one is wrong in a
    // single digit. The length of 16 is given to keep the zero, which the constructor would
    // otherwise take as the end of the text.
    QTest::newRow("damaged header") << QByteArray("SQLite format 2\0", 16) + page;
}

void TstDbManager::nonDatabaseFileIsNeverTouched()
{
    QFETCH(QByteArray, content);
    {
        // The block closes the file, so its bytes are written out before the store opens it.
        QFile f(path());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("数据表创建或迁移失败.*not a database"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("数据库初始化失败.*zavrion\\.db$"));
    QVERIFY(!db()->initDatabase(path()));
    QVERIFY(!db()->isInitialized);
    QVERIFY(!db()->setAppSetting("multi_same_display", "1"));
    QVERIFY(!db()->insertOrUpdateDevice(fullRecord("d1")));
    QCOMPARE(fileBytes(path()), content);
    // A journal or a backup copy left beside the file would show up here as a second name.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList({"zavrion.db"}));
}

// A file that can't be written, or one in a folder that can't be (where no write can make its
// journal, though the file itself reads and the table step changes nothing in it), is not used.
void TstDbManager::readOnlyFileFailsAndKeepsRows_data()
{
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QString>("failure");
    QTest::newRow("read-only file") << false << "数据表创建或迁移失败.*readonly database";
    QTest::newRow("read-only folder") << true << "数据库文件无法写入.*readonly database";
}

void TstDbManager::readOnlyFileFailsAndKeepsRows()
{
    QFETCH(bool, folder);
    QFETCH(QString, failure);
    QVERIFY(db()->initDatabase(path()));
    QVERIFY(db()->insertOrUpdateDevice(fullRecord("d1")));
    QVERIFY(db()->setAppSetting("multi_same_display", "1"));
    db()->closeDatabase();
    // Taken after the close, when the store has nothing more to write to the file.
    const QByteArray before = fileBytes(path());
    const QString readOnly = folder ? m_dir->path() : path();
    // Kept to be put back later: the second open needs to write, and a folder without write
    // permission could not be emptied when the temporary folder is removed.
    const QFile::Permissions writable = QFile::permissions(readOnly);
    // Qt has separate flags for the owner and the current user, and on Unix either of them sets
    // the owner's write bit, so both have to be cleared.
    QVERIFY(QFile::setPermissions(
        readOnly, writable & ~(QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther | QFile::WriteUser)));
    {
        // Made after the setup and destroyed before the permissions are restored, so that only the
        // store's own calls run with the reduced rights.
        WritesObeyPermissions obeyed;
        if (!obeyed.ok) {
            // QSKIP leaves the function at once, so the restoring line further down would not be
            // reached.
            QFile::setPermissions(readOnly, writable);
            QSKIP("cannot make a file read-only for this process");
        }
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(failure));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("数据库初始化失败"));
        QVERIFY(!db()->initDatabase(path()));
        QVERIFY(!db()->isInitialized);
        // The file holds "1", so the default "0" shows that nothing is read from a store that can
        // be read but not written.
        QCOMPARE(db()->getAppSetting("multi_same_display", "0"), QString("0"));
        QVERIFY(!db()->insertOrUpdateDevice(fullRecord("d2")));
    }
    QVERIFY(QFile::setPermissions(readOnly, writable));
    QCOMPARE(fileBytes(path()), before);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList({"zavrion.db"}));
    // Once writing is allowed again, the same file opens with its rows: the failed attempt has
    // harmed neither the file nor the singleton.
    QVERIFY(db()->initDatabase(path()));
    QCOMPARE(db()->getDeviceByDid("d1").value("uart_port").toString(), QString("cu.usbmodem1101"));
    QCOMPARE(db()->getAppSetting("multi_same_display", "0"), QString("1"));
}

// A store whose device table can no longer be read (its first page overwritten) is not used: the
// run would otherwise see no device's row and write new ones in.
// An older file's migration would add its columns before reading the damaged table.
void TstDbManager::damagedFileIsNeverTouched_data()
{
    QTest::addColumn<bool>("olderLayout");
    QTest::newRow("current layout") << false;
    QTest::newRow("older layout") << true;
}

void TstDbManager::damagedFileIsNeverTouched()
{
    QFETCH(bool, olderLayout);
    if (olderLayout) {
        // Built over the raw connection, because the store itself would create the current layout.
        rawSql(path(),
               {kOldDeviceTable, "INSERT INTO device (did, device_name) VALUES ('old1', 'Desk')",
                "INSERT INTO device (did, device_name) VALUES ('old2', 'Lab')"});
    } else {
        QVERIFY(db()->initDatabase(path()));
        QVERIFY(db()->insertOrUpdateDevices({fullRecord("d1"), fullRecord("d2")}));
        db()->closeDatabase();
    }
    // Both lookups give 0 when they return no row, and the check below then stops the test before
    // the file is overwritten.
    const int page = rawSql(path(), {"PRAGMA page_size"}).value(0).value(0).toInt();
    const int root =
        rawSql(path(), {"SELECT rootpage FROM sqlite_master WHERE name = 'device'"}).value(0).value(0).toInt();
    // Page 1 holds the file header and the schema. Overwriting it would test an unrecognised file
    // instead of a damaged table.
    QVERIFY(page > 0 && root > 1);
    {
        QFile f(path());
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Pages are numbered from 1. With a page size of 4096 and root page 3, the write starts at
        // byte 8192 and covers just that page.
        QVERIFY(f.seek(qint64(root - 1) * page));
        // 0xff is not a type byte that a SQLite table page can begin with, so reading the table is
        // bound to fail, while the header and the schema stay readable.
        QCOMPARE(f.write(QByteArray(page, char(0xff))), qint64(page));
    }
    const QByteArray damaged = fileBytes(path());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[DBManager\\] 数据库文件已损坏: "));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("数据库初始化失败.*zavrion\\.db$"));
    QVERIFY(!db()->initDatabase(path()));
    QVERIFY(!db()->isInitialized);
    QVERIFY(!db()->insertOrUpdateDevice(fullRecord("d3")));
    // For the older layout this also rules out that a column was added before the damage was
    // noticed.
    QCOMPARE(fileBytes(path()), damaged);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList({"zavrion.db"}));
}

// The file cannot be used: the run keeps its settings in memory, and the file stays as it was.
void TstDbManager::sessionStoreLeavesTheFileAlone()
{
    const QByteArray content("not a database\n");
    {
        QFile f(path());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("数据表创建或迁移失败"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("数据库初始化失败"));
    QVERIFY(!db()->initDatabase(path()));
    // The path of the refused file is still reported after the failed open.
    QCOMPARE(db()->databaseFile(), path());
    QTest::ignoreMessage(QtWarningMsg, "[DBManager] 设置仅保存在内存中，本次运行结束后不保留");
    QVERIFY(db()->initSessionDatabase());
    QVERIFY(db()->isInitialized);
    // The memory store is seeded like a file: the answer is the seeded "0" and not the default
    // passed in.
    QCOMPARE(db()->getAppSetting("multi_same_display", "dflt"), QString("0"));
    QVERIFY(db()->setAppSetting("multi_same_display", "1"));
    QCOMPARE(db()->getAppSetting("multi_same_display", "0"), QString("1"));
    QVERIFY(db()->insertOrUpdateDevice(fullRecord("d1")));
    QCOMPARE(db()->getDeviceByDid("d1").value("uart_port").toString(), QString("cu.usbmodem1101"));
    QCOMPARE(fileBytes(path()), content);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList({"zavrion.db"}));
}

void TstDbManager::moveDeviceRow_data()
{
    // Rows stored before the move, the move asked for, whether it is made, the keys afterwards.
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("moved");
    // Given in sorted order, since the test sorts the keys it finds: storing "old" and then "new"
    // is listed here as "new", "old".
    QTest::addColumn<QStringList>("after");
    QTest::newRow("taken over") << QStringList{"old", "other"} << "old"
                                << "new" << true << QStringList{"new", "other"};
    // A row under the target key is not overwritten, and the source row stays as well.
    QTest::newRow("target has a row") << QStringList{"old", "new"} << "old"
                                      << "new" << false << QStringList{"new", "old"};
    QTest::newRow("no row to move") << QStringList{"other"} << "old"
                                    << "new" << false << QStringList{"other"};
    QTest::newRow("onto itself") << QStringList{"old"} << "old"
                                 << "old" << false << QStringList{"old"};
    // An empty string is not a key, so the row must not end up under it.
    QTest::newRow("empty target") << QStringList{"old"} << "old"
                                  << "" << false << QStringList{"old"};
}

void TstDbManager::moveDeviceRow()
{
    QFETCH(QStringList, stored);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, moved);
    QFETCH(QStringList, after);
    QVERIFY(db()->initDatabase(path()));
    for (const QString &did : stored)
        QVERIFY(db()->insertOrUpdateDevice(fullRecord(did)));
    QCOMPARE(db()->moveDeviceRow(from, to, "usb:345f:2130:serial:A"), moved);
    QStringList keys;
    for (const DeviceRecord &row : db()->getAllDevices())
        keys << row.value("did").toString();
    // The test makes no assumption about the order in which getAllDevices() returns the rows.
    keys.sort();
    QCOMPARE(keys, after);
    if (moved) {
        // Starts from what was stored under the old key. The port and the other settings must
        // therefore have moved along, while device_id "cam-old" has given way to the identity
        // passed to the call.
        DeviceRecord expected = fullRecord(from);
        expected.insert("did", to);
        expected.insert("device_id", "usb:345f:2130:serial:A");
        const DeviceRecord row = db()->getDeviceByDid(to);
        // Comparing as strings ignores a change of type in storage. It also takes a null for an
        // empty string, so this loop can't tell those two apart.
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QCOMPARE(row.value(it.key()).toString(), it.value().toString());
    }
}

// The ports the rows of other present devices hold: rows without a port (null or empty), rows of
// devices not present and the asking device's own are left out.
void TstDbManager::portsOfOtherDevices()
{
    QVERIFY(db()->initDatabase(path()));
    DeviceRecord a = fullRecord("a");
    a.insert("uart_port", "/dev/ttyACM0");
    DeviceRecord b = fullRecord("b");
    b.insert("uart_port", "ttyACM1 (ZV CDC)");
    DeviceRecord empty = fullRecord("empty");
    empty.insert("uart_port", "");
    // "none" is stored without a port and has a null there, while "empty" holds an empty string:
    // the two ways of having no port.
    QVERIFY(db()->insertOrUpdateDevices({a, b, empty, {{"did", "none"}}}));
    // "new" has no row at all: a device may ask before anything is stored for it.
    const QStringList all{"a", "b", "empty", "none", "new"};
    QStringList ports = db()->portsOfOtherDevices("a", all);
    // The port comes back as stored, with its description; reducing it to a bare name is left to
    // the caller.
    QCOMPARE(ports, QStringList{"ttyACM1 (ZV CDC)"});
    ports = db()->portsOfOtherDevices("new", all);
    ports.sort();
    QCOMPARE(ports, (QStringList{"/dev/ttyACM0", "ttyACM1 (ZV CDC)"}));
    // "b" is not in the list of present devices, so its port no longer counts as held.
    QCOMPARE(db()->portsOfOtherDevices("new", {"a", "new"}), QStringList{"/dev/ttyACM0"});
    db()->closeDatabase();
    QVERIFY(db()->portsOfOtherDevices("new", all).isEmpty());
}

void TstDbManager::deviceRowRoundTrip()
{
    QVERIFY(db()->initDatabase(path()));
    const DeviceRecord written = fullRecord("d1");
    QVERIFY(db()->insertOrUpdateDevice(written));
    const DeviceRecord row = db()->getDeviceByDid("d1");
    // The record gives its keys in sorted order and not in column order, hence the sorted copy.
    QCOMPARE(row.keys(), [] {
        QStringList k = kAllColumns;
        k.sort();
        return k;
    }());
    for (auto it = written.cbegin(); it != written.cend(); ++it)
        QCOMPARE(row.value(it.key()).toString(), it.value().toString());
    // The loop above compares strings only; this checks that the number can also be read as one.
    QCOMPARE(row.value("baud_rate").toInt(), 115200);
    QVERIFY(row.value("id").toInt() > 0);
    QVERIFY(QDateTime::fromString(row.value("create_time").toString(), "yyyy-MM-dd HH:mm:ss").isValid());
    QCOMPARE(db()->getAllDevices(), QList<DeviceRecord>{row});
    QCOMPARE(db()->getLastUsedDevice(), row);
}

void TstDbManager::insertFillsDefaults()
{
    QVERIFY(db()->initDatabase(path()));
    // id and update_time belong to the store. They are passed here to show that a caller's values
    // for them are ignored.
    QVERIFY(db()->insertOrUpdateDevice({{"did", "d1"}, {"id", 99}, {"update_time", "x"}}));
    const DeviceRecord row = db()->getDeviceByDid("d1");
    QCOMPARE(row.value("cursor_correction_enabled").toInt(), 0);
    // toInt() gives 0 for a null too, so the check above would pass without a default having been
    // stored.
    QVERIFY(!row.value("cursor_correction_enabled").isNull());
    for (const char *column : {"device_name", "uart_port", "baud_rate", "audio_input_device_id"})
        QVERIFY2(row.value(column).isNull(), column);
    QVERIFY(row.value("id").toInt() != 99);
    QVERIFY(row.value("update_time").toString() != "x");
}

void TstDbManager::updateRewritesWholeRow()
{
    QVERIFY(db()->initDatabase(path()));
    QVERIFY(db()->insertOrUpdateDevice(fullRecord("d1")));
    const DeviceRecord first = db()->getDeviceByDid("d1");

    // A second of slack on each side allows for a time stored in whole seconds: a write at 05.7 is
    // kept as 05, which is before 05.7 but after 04.7.
    const QDateTime start = QDateTime::currentDateTime().addSecs(-1);
    QVERIFY(db()->insertOrUpdateDevice({{"did", "d1"}, {"device_name", "Renamed"}}));
    const DeviceRecord row = db()->getDeviceByDid("d1");
    QCOMPARE(row.value("device_name").toString(), QString("Renamed"));
    // A column missing from the record is set to null, and that includes
    // cursor_correction_enabled, which gets 0 on an insert. A caller that wants to keep values has
    // to pass the whole record.
    for (const char *column : {"sys_desc_name", "device_id", "uart_port", "baud_rate", "protocol", "coord_mode",
                               "audio_input_device_id", "cursor_correction_enabled"})
        QVERIFY2(row.value(column).isNull(), column);
    // The same id and create_time show that the row was updated in place, not deleted and inserted
    // again.
    QCOMPARE(row.value("id"), first.value("id"));
    QCOMPARE(row.value("create_time"), first.value("create_time"));
    const QDateTime updated = QDateTime::fromString(row.value("update_time").toString(), Qt::ISODate);
    QVERIFY(updated.isValid());
    // A time without an offset is parsed as local time, so update_time has to be written in local
    // time to fall within these bounds.
    QVERIFY(updated >= start && updated <= QDateTime::currentDateTime().addSecs(1));
    QCOMPARE(db()->getAllDevices().size(), 1);
}

void TstDbManager::recordWithoutDidIsRefused()
{
    QVERIFY(db()->initDatabase(path()));
    // In a table laid out like kOldDeviceTable did is UNIQUE but may be null, and SQLite accepts
    // repeated nulls there. The refusal therefore has to come from the store.
    QVERIFY(!db()->insertOrUpdateDevice({{"device_name", "x"}, {"uart_port", "cu.usbserial"}}));
    QVERIFY(db()->getAllDevices().isEmpty());
    // A camera without an id has no key: nothing is stored under an empty one.
    QVERIFY(!db()->insertOrUpdateDevice({{"did", ""}, {"device_name", "x"}}));
    QVERIFY(db()->getAllDevices().isEmpty());
}

void TstDbManager::lookupsWithoutRow()
{
    QVERIFY(db()->initDatabase(path()));
    QVERIFY(db()->getDeviceByDid("nope").isEmpty());
    QVERIFY(db()->getLastUsedDevice().isEmpty());
    QVERIFY(db()->insertOrUpdateDevice(fullRecord("d1")));
    // Pasted into the SQL text, this key would match the row just stored; handled as a value, it
    // is merely an unknown key.
    QVERIFY(db()->getDeviceByDid("d1' OR '1'='1").isEmpty());
    db()->closeDatabase();
    QVERIFY(db()->getDeviceByDid("d1").isEmpty());
}

// The file held by another connection past the read: nothing, logged, where a missing row is an
// empty record; the next read finds the file free.
void TstDbManager::failedReadIsNoMissingRow()
{
    QVERIFY(db()->initDatabase(path()));
    QVERIFY(db()->insertOrUpdateDevice(fullRecord("d1")));
    const DeviceRecord row = db()->getDeviceByDid("d1");
    // The optional separates two outcomes that getDeviceByDid() reports alike: an empty record
    // means that there is no such row, and nullopt means that the read failed.
    QCOMPARE(db()->findDevice("nope"), std::optional(DeviceRecord()));
    QCOMPARE(db()->findDevice("d1"), std::optional(row));
    // Taken after the reads above so that they succeed. The object lives to the end of the test,
    // yet by its count just one read fails and the next one gets through.
    const zvtest::StoreLockedAcrossOneRead lock(path());
    QVERIFY(lock.isHeld());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[DBManager\\] 设备记录读取失败: d1 - "));
    QCOMPARE(db()->findDevice("d1"), std::nullopt);
    QCOMPARE(lock.failedReads(), 1);
    QCOMPARE(db()->findDevice("d1"), std::optional(row));
    db()->closeDatabase();
    // A closed store counts as a failed read as well, but without a warning, as none is announced
    // here.
    QCOMPARE(db()->findDevice("d1"), std::nullopt);
}

void TstDbManager::appSettings()
{
    // The store is closed at this point, so the default comes back and the write is refused.
    QCOMPARE(db()->getAppSetting("multi_same_display", "before"), QString("before"));
    QVERIFY(!db()->setAppSetting("multi_same_display", "1"));
    QVERIFY(db()->initDatabase(path()));
    QCOMPARE(db()->getAppSetting("multi_same_display", "x"), QString("0"));
    QCOMPARE(db()->getAppSetting("missing", "dflt"), QString("dflt"));
    QVERIFY(db()->setAppSetting("multi_same_display", "1"));
    // The apostrophes in both key and value would break a statement put together as text.
    QVERIFY(db()->setAppSetting("it's", "a 'quoted' value"));
    db()->closeDatabase();
    QVERIFY(db()->initDatabase(path()));   // the seed keeps a stored value
    QCOMPARE(db()->getAppSetting("multi_same_display", "x"), QString("1"));
    QCOMPARE(db()->getAppSetting("it's", "x"), QString("a 'quoted' value"));
}

void TstDbManager::batchWritesAll()
{
    QVERIFY(db()->initDatabase(path()));
    QVERIFY(db()->insertOrUpdateDevices({}));
    // "d1" occurs twice and the later record wins. It names no port, so the one written by the
    // first record becomes null, and two rows remain.
    QVERIFY(db()->insertOrUpdateDevices({fullRecord("d1"), fullRecord("d2"), {{"did", "d1"}}}));
    QCOMPARE(db()->getAllDevices().size(), 2);
    QVERIFY(db()->getDeviceByDid("d1").value("uart_port").isNull());
    QCOMPARE(db()->getDeviceByDid("d2").value("uart_port").toString(), QString("cu.usbmodem1101"));
}

void TstDbManager::batchRollsBackOnFailure()
{
    QVERIFY(db()->initDatabase(path()));
    QVERIFY(db()->insertOrUpdateDevice(fullRecord("d1")));
    const QList<DeviceRecord> before = db()->getAllDevices();

    // A valid change placed before the broken record, so that the rollback has something to undo.
    DeviceRecord changed = fullRecord("d1");
    changed["uart_port"] = "cu.usbserial-9";
    // Without a did the record is refused, and the warning names it by its device_id instead.
    const DeviceRecord broken = {{"device_id", "cam-broken"}};
    QTest::ignoreMessage(QtWarningMsg, "[DBManager] 批量操作失败，设备ID: cam-broken");
    QTest::ignoreMessage(QtWarningMsg, "[DBManager] 批量操作失败，已回滚事务");
    QVERIFY(!db()->insertOrUpdateDevices({changed, broken, fullRecord("d3")}));
    QCOMPARE(db()->getAllDevices(), before);

    QVERIFY(db()->insertOrUpdateDevice(fullRecord("d4")));   // no transaction left open
    db()->closeDatabase();
    QVERIFY(db()->initDatabase(path()));
    // These are "d1" and "d4". Had the failed batch left its transaction open, "d4" would have
    // been lost at the close.
    QCOMPARE(db()->getAllDevices().size(), 2);
}

void TstDbManager::migratesOldSchema_data()
{
    QTest::addColumn<QStringList>("extra");   // further statements on the old file
    QTest::addColumn<QString>("multiSameDisplay");
    QTest::newRow("before both columns") << QStringList() << "0";
    // A file migrated halfway: each column has to be checked for on its own, because adding one
    // that already exists is an error in SQLite.
    QTest::newRow("audio column only, settings stored")
        << QStringList{"ALTER TABLE device ADD COLUMN audio_input_device_id TEXT",
                       "CREATE TABLE app_settings (key TEXT PRIMARY KEY, value TEXT)",
                       "INSERT INTO app_settings VALUES ('multi_same_display', '1')"}
        << "1";
}

void TstDbManager::migratesOldSchema()
{
    QFETCH(QStringList, extra);
    QFETCH(QString, multiSameDisplay);
    rawSql(path(),
           QStringList{kOldDeviceTable,
                       "INSERT INTO device (did, device_name, uart_port, baud_rate, create_time, update_time) "
                       "VALUES ('old1', 'Desk', 'cu.usbmodem1', 2000000, '2024-01-02 03:04:05', "
                       "'2024-01-02 03:04:05')",
                       "INSERT INTO device (did, device_name) VALUES ('old2', 'Lab')"}
               + extra);

    QVERIFY(db()->initDatabase(path()));
    QCOMPARE(columnsOf(path(), "device"), kAllColumns);
    const DeviceRecord old1 = db()->getDeviceByDid("old1");
    QCOMPARE(old1.value("device_name").toString(), QString("Desk"));
    QCOMPARE(old1.value("uart_port").toString(), QString("cu.usbmodem1"));
    QCOMPARE(old1.value("baud_rate").toInt(), 2000000);
    // The migration must not touch the timestamps of the rows it finds.
    QCOMPARE(old1.value("update_time").toString(), QString("2024-01-02 03:04:05"));
    QVERIFY(old1.value("audio_input_device_id").isNull());
    // Existing rows get 0 in the new column and not null, the same value that an insert fills in.
    QCOMPARE(old1.value("cursor_correction_enabled"), QVariant(0));
    QCOMPARE(db()->getDeviceByDid("old2").value("cursor_correction_enabled"), QVariant(0));
    QCOMPARE(db()->getAppSetting("multi_same_display", "x"), multiSameDisplay);

    const QList<DeviceRecord> migrated = db()->getAllDevices();
    QCOMPARE(migrated.size(), 2);
    db()->closeDatabase();
    QVERIFY(db()->initDatabase(path()));   // a second open changes nothing
    QCOMPARE(columnsOf(path(), "device"), kAllColumns);
    QCOMPARE(db()->getAllDevices(), migrated);
}

// Makes a QCoreApplication without a GUI, which Qt's SQL module needs to load its driver.
QTEST_GUILESS_MAIN(TstDbManager)
#include "tst_dbmanager.moc"
