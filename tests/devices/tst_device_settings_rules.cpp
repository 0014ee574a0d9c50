// The device settings dialog's rules: the "ZV…CDC" port filter, the rates, the hint line.
#include "devices/device_settings_rules.h"

#include <QtTest>

// Pins the text rules of the settings dialog without opening a dialog: which port texts are
// listed, which rates are offered and which hint line is shown. Qt Test runs portFilter and hint
// once for each row of their _data tables, and QFETCH picks the columns up by name, so column
// names and variable names must match. The other two tests take fixed lists. Only plain functions
// are called, so a QCoreApplication is enough and no display is needed.
class TestDeviceSettingsRules : public QObject
{
    Q_OBJECT

private slots:
    void portFilter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("listed");
        QTest::newRow("the simulator") << QStringLiteral("/dev/pts/3 (ZV CDC)") << true;
        QTest::newRow("lower case, later") << QStringLiteral("ttyACM0 (zv usb composite cdc)") << true;
        QTest::newRow("CDC only before ZV") << QStringLiteral("ttyACM0 (CDC ZV)") << false;
        // The first ZV is at 0, so the search for CDC starts at 2 and finds it right there;
        // nothing has to stand between the two.
        QTest::newRow("CDC overlapping ZV") << QStringLiteral("ZVCDC") << true;
        // "CDC" is searched from two characters after the first "ZV".
        QTest::newRow("CDC inside ZV's two characters") << QStringLiteral("ZCDC ZV") << false;
        QTest::newRow("no ZV") << QStringLiteral("ttyUSB0 (USB Serial CDC)") << false;
        QTest::newRow("no CDC") << QStringLiteral("ttyUSB0 (ZV Serial)") << false;
        QTest::newRow("empty") << QString() << false;
    }

    void portFilter()
    {
        QFETCH(QString, text);
        QFETCH(bool, listed);
        QCOMPARE(isZvCdcPortText(text), listed);
    }

    void portListKeepsOrder()
    {
        // The input is out of alphabetical order on purpose: a sorted result would put "a" before
        // "b" and fail.
        const QStringList texts{QStringLiteral("b (zv cdc)"), QStringLiteral("x (other)"),
                                QStringLiteral("a (ZV CDC)")};
        QCOMPARE(zvCdcPortTexts(texts), (QStringList{QStringLiteral("b (zv cdc)"), QStringLiteral("a (ZV CDC)")}));
    }

    void rates()
    {
        QCOMPARE(baudRateChoices(),
                 (QList<int>{9600, 14400, 19200, 38400, 57600, 115200, 230400, 460800, 921600, 1000000, 1152000,
                             1500000, 2000000}));
        QCOMPARE(QByteArray(kAudioAutoValue), QByteArray("__audio_auto__"));
    }

    void hint_data()
    {
        QTest::addColumn<bool>("console");
        QTest::addColumn<QString>("did");
        QTest::addColumn<QByteArray>("binding");
        QTest::addColumn<bool>("open");
        QTest::addColumn<QString>("hint");
        const QString did = QStringLiteral("c4ca4238a0b923820dcc509a6f75849b");
        // The missing console wins over the rest of the state, here a chosen device and an open
        // port.
        QTest::newRow("no console") << false << did << QByteArray() << true
                                    << QStringLiteral("内部错误：未绑定视频模块。");
        // The binding and the open port are set as well, to show that neither hides the request to
        // pick a device first.
        QTest::newRow("no device") << true << QString() << QByteArray("x") << true
                                   << QStringLiteral("提示：请先选择 UVC 视频设备，以便关联输入音频与 UART。");
        QTest::newRow("automatic, open") << true << did << QByteArray() << true
                                         << QStringLiteral("输入音频：顺序自动配对。串口：/dev/pts/4，波特率 115200");
        QTest::newRow("bound, closed")
            << true << did << QByteArray("zv_test_uac") << false
            << QStringLiteral("输入音频：已手动绑定 id zv_test_uac。串口未连接，请在「串口设备列表」中选端口。");
        QTest::newRow("48 bytes kept") << true << did << QByteArray(48, 'a') << false
                                       << QStringLiteral(
                                              "输入音频：已手动绑定 id %1。串口未连接，请在「串口设备列表」中选端口。")
                                              .arg(QString(48, QLatin1Char('a')));
        // The 49th byte is the "b", so its absence from the expected text shows that the end was
        // cut.
        QTest::newRow("49 bytes cut to 48")
            << true << did << (QByteArray(48, 'a') + "b") << false
            << QStringLiteral("输入音频：已手动绑定 id %1。串口未连接，请在「串口设备列表」中选端口。")
                   .arg(QString(48, QLatin1Char('a')));
    }

    void hint()
    {
        QFETCH(bool, console);
        QFETCH(QString, did);
        QFETCH(QByteArray, binding);
        QFETCH(bool, open);
        QFETCH(QString, hint);
        // Port and rate are the same in each row; the closed rows show that neither appears in the
        // hint then.
        const ConnectionHintState state{console, did, binding, open, QStringLiteral("/dev/pts/4"), 115200};
        QCOMPARE(connectionHintText(state), hint);
    }
};

QTEST_GUILESS_MAIN(TestDeviceSettingsRules)
#include "tst_device_settings_rules.moc"
