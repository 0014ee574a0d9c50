// The program's settings store: a file under the program's name in $XDG_CONFIG_HOME that reads
// back what was written and reports no error.
#include <QtTest>

#include "platform/core/appsettings.h"

// Writes a value through one settings object, destroys it, and reads the value back through a
// second, checking the file's path in between.
class TstAppSettings : public QObject
{
    Q_OBJECT

private slots:
    void storedUnderTheProgramsName();
};

void TstAppSettings::storedUnderTheProgramsName()
{
    QCoreApplication::setApplicationName(QStringLiteral("Zavrion"));
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // Empty, it would make the expected path "/Zavrion/Zavrion.conf", at the file system's root.
    QVERIFY(!config.isEmpty());
    {
        const std::unique_ptr<QSettings> settings = openAppSettings();
        settings->beginGroup(QStringLiteral("OrbelVideo"));
        settings->setValue(QStringLiteral("toolSwitchRelX"), 0.25);
        settings->endGroup();
        // Writes pending changes out now, so that the status below covers the write too.
        settings->sync();
        QCOMPARE(settings->status(), QSettings::NoError);
        QCOMPARE(settings->fileName(), config + QStringLiteral("/Zavrion/Zavrion.conf"));
    }
    QVERIFY(QFile::exists(config + QStringLiteral("/Zavrion/Zavrion.conf")));
    // QSettings falls back to this directory name when it is given an empty organization.
    QVERIFY(!QDir(config + QStringLiteral("/Unknown Organization")).exists());
    const std::unique_ptr<QSettings> again = openAppSettings();
    // The slash joins group and key, so this is the entry written inside beginGroup() above.
    QCOMPARE(again->value(QStringLiteral("OrbelVideo/toolSwitchRelX")).toDouble(), 0.25);
    QCOMPARE(again->status(), QSettings::NoError);
}

QTEST_GUILESS_MAIN(TstAppSettings)
#include "tst_appsettings.moc"
