/*
 * Starts the program, runs its event loop and passes the exit code on to endProcess(). The order
 * inside runConsole() matters: the log handler is installed before the settings store opens, so
 * messages from there on pass through it, and the store and the port list are dealt with before
 * the window is built. The locals are destroyed in reverse, the window before the translator and
 * the application last.
 */
#include "app/hardware_acceleration.h"
#include "app/logmng.h"
#include "app/mainwindow.h"
#include "app/settings_store.h"
#include "app/version.h"
#include "link/uart_manager.h"
#include "app/app_log.h"
#include "platform/core/process_end.h"
#include "platform/core/quit_signals.h"

#include <QApplication>
#include <QDebug>
#include <QIcon>
#include <QLocale>
#include <QTimer>
#include <QTranslator>

namespace {

// Installs the first ":/i18n/zavrion_<locale>" that loads for the user's languages, if any.
void installTranslation(QApplication &app, QTranslator &translator)
{
    const QStringList languages = QLocale::system().uiLanguages();
    for (const QString &tag : languages) {
        // QLocale turns a tag such as "de-DE" into "de_DE". load() also tries shorter names, cut
        // at "_", so zavrion_de serves when zavrion_de_DE is absent.
        const QString baseName = QStringLiteral("zavrion_") + QLocale(tag).name();
        if (translator.load(QStringLiteral(":/i18n/") + baseName)) {
            app.installTranslator(&translator);
            return;
        }
    }
}

// The whole run; the window and the application are destroyed before it returns.
int runConsole(int argc, char *argv[])
{
    HardwareAcceleration::forceEnableHardwareAcceleration();
    QApplication app(argc, argv);
    qSetMessagePattern(
        QStringLiteral("%{time hh:mm:ss.zzz} [%{if-category}%{category}: %{endif}%{file}:%{line}] %{message}"));
    QApplication::setApplicationName(QStringLiteral("Zavrion"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/kvm.png")));
    QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
    qCDebug(zvApp).noquote() << QStringLiteral("[Main] 已禁用事件压缩，将接收所有高频鼠标事件");

    // Declared between the application and the window, so it outlives the widgets that show its
    // texts; installTranslator() takes no ownership.
    QTranslator translator;
    installTranslation(app, translator);

    qInstallMessageHandler(customLogMessageHandler);
    qCInfo(zvApp).noquote() << "App Version:"
                            << QStringLiteral("Zavrion-v%1-%2")
                                   .arg(QStringLiteral(APP_VERSION), QString::fromStdString(buildTimestampString()));

    qCDebug(zvApp).noquote() << QStringLiteral("[Main] 开始初始化数据库...");
    const QString unusableSettingsFile = openSettingsStore();
    qCDebug(zvApp).noquote() << QStringLiteral("[Main] 数据库初始化完成");

    qCDebug(zvApp).noquote() << QStringLiteral("[Main] 开始预获取串口列表...");
    UartManager::instance()->preloadSerialPorts();
    qCDebug(zvApp).noquote() << QStringLiteral("[Main] 串口列表预获取完成");

    MainWindow window;
    window.show();
    // A signal at logout or shutdown ends the program as its window's close does, without asking.
    const QuitOnSignals quitOnSignals;
    // The zero timer fires once exec() runs, with the window already shown. The window is also the
    // context object, so the call is dropped if the window goes first.
    if (!unusableSettingsFile.isEmpty())
        QTimer::singleShot(0, &window, [&window, unusableSettingsFile] {
            announceUnusableSettingsFile(window, unusableSettingsFile);
        });
    return app.exec();
}

}   // namespace

int main(int argc, char *argv[])
{
    endProcess(runConsole(argc, argv));
}
