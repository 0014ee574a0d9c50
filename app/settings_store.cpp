/*
 * Opens the settings database and falls back to a session store in memory if that fails.
 * openSettingsStore runs first; a non-empty path from it is what announceUnusableSettingsFile
 * needs, together with a window that already exists.
 */
#include "app/settings_store.h"
#include "app/app_log.h"
#include "app/logmng.h"

#include "app/mainwindow.h"
#include "link/dbmanager.h"
#include "platform/gui/modalbox.h"

#include <QDebug>
#include <QMessageBox>

QString openSettingsStore()
{
    DBManager *db = DBManager::instance();
    if (db->initDatabase())
        return QString();
    // Taken before the session store is opened, so the path reported is that of the file that
    // failed.
    const QString path = db->databaseFile();
    qCWarning(zvApp).noquote() << "[Main] 设置文件无法使用，本次运行的设置只保存在内存中:" << path;
    db->initSessionDatabase();
    return path;
}

void announceUnusableSettingsFile(MainWindow &window, const QString &path)
{
    const QString status = QObject::tr("设置文件无法使用，本次设置不会保存：%1").arg(path);
    qCDebug(zvApp).noquote() << "[Main] 状态提示:" << status;
    // Set before the box is run, so the status message does not wait for the user to answer the
    // box.
    window.showTransientStatusMessage(status);
    QMessageBox box(&window);
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(QObject::tr("设置文件无法使用"));
    box.setText(QObject::tr("无法使用设置文件：\n%1").arg(path));
    QString info = QObject::tr("本次运行的设置只保存在内存中，退出后不会保留；该文件不会被修改。");
    // The same data folder holds the log folder: say it when the run's log can't be written either.
    if (zvcRunLogUnwritable()) {
        const QString logDir = zvcLogDirLocation();
        qCWarning(zvApp).noquote() << "[Main] 日志文件夹也无法写入，本次运行不留日志:" << logDir;
        info += QLatin1Char('\n') + QObject::tr("日志文件夹也无法写入，本次运行不留日志：%1").arg(logDir);
    }
    box.setInformativeText(info);
    box.setStandardButtons(QMessageBox::Ok);
    runModalBox(box);
}
