// The X11 key layer's repeats told by presses of keys already down, from tables: which key events
// go out for a script of presses, releases and forgets.
#include "platform/core/key_repeat_presses.h"

#include <QtTest>

namespace {

// "+a" press of the key with the code of 'a', "-a" its release, "+a0" / "-a0" the same without a
// code (made by a program); "!" forget. The result lists what went out, as "+a" / "-a".
QString run(const QString &script)
{
    KeyRepeatPresses rule;
    QStringList out;
    for (const QString &token : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (token == QLatin1String("!")) {
            rule.forget();
            continue;
        }
        HostKeyEvent e;
        e.press = token.at(0) == QLatin1Char('+');
        e.key = token.at(1).unicode();
        e.scanCode = token.endsWith(QLatin1Char('0')) ? 0 : quint32(e.key);
        if (rule.take(e) == KeyRepeatPresses::Outcome::Deliver)
            out << token.left(2);
    }
    return out.join(QLatin1Char(' '));
}

}   // namespace

class TstKeyRepeatPresses : public QObject
{
    Q_OBJECT

private slots:
    void scripts_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("sent");
        QTest::newRow("tap") << "+a -a"
                             << "+a -a";
        QTest::newRow("held: repeats dropped") << "+a +a +a +a -a"
                                               << "+a -a";
        QTest::newRow("fast double tap") << "+a -a +a -a"
                                         << "+a -a +a -a";
        QTest::newRow("rollover, the first key's repeats stop") << "+a +a +b +b -a -b"
                                                                << "+a +b -a -b";
        QTest::newRow("release of a key not pressed here") << "-a +a -a"
                                                           << "-a +a -a";
        QTest::newRow("no code: never a repeat") << "+a0 +a0 -a0"
                                                 << "+a +a -a";
        QTest::newRow("released elsewhere, pressed again after a forget") << "+a ! +a -a"
                                                                          << "+a +a -a";
        QTest::newRow("still held after a forget: one press") << "+a ! +a +a -a"
                                                              << "+a +a -a";
    }

    void scripts()
    {
        QFETCH(QString, script);
        QFETCH(QString, sent);
        QCOMPARE(run(script), sent);
    }
};

QTEST_GUILESS_MAIN(TstKeyRepeatPresses)
#include "tst_key_repeat_presses.moc"
