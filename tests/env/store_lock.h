#pragma once
// Another program holding the console's store across one of its reads (or a few in a row), without
// waiting out the busy timeout: a second connection takes the file (BEGIN EXCLUSIVE); each time the
// console's connection (Qt's default one, DBManager's) waits for it, the wait is given up, as after
// the timeout, and at the last of those reads the lock is let go. Those reads fail; the console's
// next statement finds the file free.

#include <QLibrary>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QString>

struct sqlite3;

namespace zvtest {

class StoreLockedAcrossReads
{
public:
    StoreLockedAcrossReads(const QString &file, int reads)
        : m_sqlite(QStringLiteral("sqlite3"), 0)   // the library Qt's driver runs on
          ,
          m_reads(reads)
    {
        m_busyHandler = reinterpret_cast<BusyHandler>(m_sqlite.resolve("sqlite3_busy_handler"));
        m_busyTimeout = reinterpret_cast<BusyTimeout>(m_sqlite.resolve("sqlite3_busy_timeout"));
        sqlite3 *console = consoleHandle();
        {
            QSqlDatabase locker = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kLocker);
            locker.setDatabaseName(file);
            m_held = console && m_busyHandler && m_busyTimeout && locker.open()
                && QSqlQuery(locker).exec(QStringLiteral("BEGIN EXCLUSIVE"));
        }
        if (m_held)
            m_busyHandler(console, &StoreLockedAcrossReads::giveUp, this);
    }
    ~StoreLockedAcrossReads()
    {
        release();
        if (sqlite3 *console = consoleHandle(); console && m_busyTimeout)
            m_busyTimeout(console, 5000);   // Qt's own timeout
        QSqlDatabase::removeDatabase(kLocker);
    }
    StoreLockedAcrossReads(const StoreLockedAcrossReads &) = delete;
    StoreLockedAcrossReads &operator=(const StoreLockedAcrossReads &) = delete;

    // The file taken, the console's waits handed to this.
    bool isHeld() const { return m_held; }
    // The console's statements that ran into the lock.
    int failedReads() const { return m_waits; }

private:
    using BusyHandler = int (*)(sqlite3 *, int (*)(void *, int), void *);
    using BusyTimeout = int (*)(sqlite3 *, int);
    static constexpr QLatin1String kLocker{"zv-store-lock"};

    static sqlite3 *consoleHandle()
    {
        const QSqlDatabase db = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
        const QVariant handle = db.isOpen() ? db.driver()->handle() : QVariant();
        return qstrcmp(handle.typeName(), "sqlite3*") == 0 ? *static_cast<sqlite3 *const *>(handle.data()) : nullptr;
    }
    static int giveUp(void *self, int)
    {
        auto *lock = static_cast<StoreLockedAcrossReads *>(self);
        if (++lock->m_waits >= lock->m_reads)
            lock->release();
        return 0;
    }
    void release()
    {
        QSqlDatabase locker = QSqlDatabase::database(kLocker, false);
        if (locker.isOpen())
            QSqlQuery(locker).exec(QStringLiteral("ROLLBACK"));
        locker.close();
    }

    QLibrary m_sqlite;
    int m_reads = 1;
    BusyHandler m_busyHandler = nullptr;
    BusyTimeout m_busyTimeout = nullptr;
    bool m_held = false;
    int m_waits = 0;
};

class StoreLockedAcrossOneRead : public StoreLockedAcrossReads
{
public:
    explicit StoreLockedAcrossOneRead(const QString &file)
        : StoreLockedAcrossReads(file, 1)
    { }
};

}   // namespace zvtest
