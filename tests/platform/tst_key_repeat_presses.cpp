// The X11 key layer's repeats told by presses of keys already down, from tables: which key events
// go out for a script of presses, releases and forgets.
#include "platform/core/key_repeat_presses.h"

#include <QtTest>

namespace {

// "+a" press of the key with the code of 'a', "-a" its release, "+a0" / "-a0" the same without a
// code (made by a program); "~a" a release of it the window system sent that did not reach the
// console; "!" forget. An event's time is its place in the script, or N for "+a@N". The result
// lists what went out, as "+a" / "-a".
QString run(const QString &script)
{
    KeyRepeatPresses rule;
    QStringList out;
    const QStringList tokens = script.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (int i = 0; i < tokens.size(); ++i) {
        const QString &token = tokens.at(i);
        if (token == QLatin1String("!")) {
            rule.forget();
            continue;
        }
        HostKeyEvent e;
        e.press = token.at(0) == QLatin1Char('+');
        e.key = token.at(1).unicode();
        e.scanCode = token.mid(2) == QLatin1String("0") ? 0 : quint32(e.key);
        const int at = token.indexOf(QLatin1Char('@'));
        e.timestamp = at < 0 ? quint64(i + 1) : token.mid(at + 1).toULongLong();
        if (token.at(0) == QLatin1Char('~'))
            rule.letGo(e.scanCode, e.timestamp);
        else if (rule.take(e) == KeyRepeatPresses::Outcome::Deliver)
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
        QTest::newRow("released where the console did not see it, pressed again") << "+a +a ~a +a -a"
                                                                                  << "+a +a -a";
        QTest::newRow("that release told before its press reached the console") << "~a@3 +a@1 +a@5 -a@6"
                                                                                << "+a +a -a";
        QTest::newRow("repeats made before that release stay repeats") << "~a@4 +a@1 +a@2 +a@3 +a@5 -a@6"
                                                                       << "+a +a -a";
        QTest::newRow("the next tap's release told before its press") << "+a@1 ~a@5 ~a@9 +a@8 -a@9 +a@10 -a@11"
                                                                      << "+a +a -a +a -a";
        QTest::newRow("an older release does not end a later press") << "~a@1 +a@2 +a@3 -a@4"
                                                                     << "+a -a";
        QTest::newRow("that release then told, the console's own release after it") << "+a ~a -a +a +a -a"
                                                                                    << "+a -a +a -a";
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
