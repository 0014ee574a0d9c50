// The release hold-back of the X11 key layer, from tables: which key events go out, in which
// order, for a script of events and expiries of the hold time.
#include "platform/core/key_release_holdback.h"

#include <QtTest>

namespace {

// "+a@100" press of a at 100 ms, "-a@100" its release; "*" and "~" the same with Qt's own
// auto-repeat flag; "." the hold time runs out. The result lists what went out, as "+a" / "-a".
QString run(const QString &script)
{
    // One rule lives through the whole script, since a held release must carry over from one token
    // to the next; each table row starts afresh.
    KeyReleaseHoldback rule;
    QStringList out;
    const auto name = [](const HostKeyEvent &e) {
        return QString(e.press ? QLatin1Char('+') : QLatin1Char('-')) + QChar(e.key);
    };
    for (const QString &token : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (token == QLatin1String(".")) {
            // An expiry with nothing held returns an empty optional and adds nothing to the
            // output.
            if (const std::optional<HostKeyEvent> held = rule.expire())
                out << name(*held);
            continue;
        }
        HostKeyEvent e;
        const QChar op = token.at(0);
        e.press = op == QLatin1Char('+') || op == QLatin1Char('*');
        e.autoRepeat = op == QLatin1Char('*') || op == QLatin1Char('~');
        // A token has fixed places: the sign at 0, the key at 1, "@" at 2 and the time from 3 on.
        // "+b@151" gives key 'b' and time 151.
        e.key = token.at(1).unicode();
        e.timestamp = token.mid(3).toULongLong();
        const KeyReleaseHoldback::Step step = rule.take(e);
        // The held release is listed before the event that pushed it out. In "-a@150 +b@151" the
        // press of b brings -a along, so the output reads "-a +b".
        if (step.heldFirst)
            out << name(*step.heldFirst);
        if (step.outcome == KeyReleaseHoldback::Outcome::Deliver)
            out << name(e);
        // holding() must be true exactly when the last event was put on hold. A mismatch replaces
        // the whole output with a message, which matches no expected row and names the token.
        if ((step.outcome == KeyReleaseHoldback::Outcome::Hold) != rule.holding())
            return QStringLiteral("holding() disagrees after ") + token;
    }
    return out.join(QLatin1Char(' '));
}

}   // namespace

class TstKeyReleaseHoldback : public QObject
{
    Q_OBJECT

private slots:
    void scripts_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("sent");
        QTest::newRow("tap") << "+a@100 -a@150 ."
                             << "+a -a";
        // The release at 760 is held, and the press of the same key at 760 cancels both. The
        // expiry after it then finds nothing, and only the release at 2100 goes out.
        QTest::newRow("held: repeat pairs dropped") << "+a@100 -a@760 +a@760 . -a@800 +a@800 -a@2100 ."
                                                    << "+a -a";
        QTest::newRow("repeat pair marked by Qt") << "+a@100 ~a@760 *a@760 -a@900 ."
                                                  << "+a -a";
        // Key and time match here as well, but the release has already gone out, so the press must
        // follow or the key would stay up.
        QTest::newRow("repeat press after the hold ran out") << "+a@100 -a@760 . +a@760 -a@800 ."
                                                             << "+a -a +a -a";
        // The press comes 40 ms after the release, so the times differ and both taps are real.
        QTest::newRow("fast double tap") << "+a@100 -a@140 +a@180 -a@220 ."
                                         << "+a -a +a -a";
        QTest::newRow("release goes before the next key") << "+a@100 -a@150 +b@151 ."
                                                          << "+a -a +b";
        // Equal times alone do not make a repeat; the key must be the same too.
        QTest::newRow("same time, other key: no repeat") << "+a@90 -a@100 +b@100 -b@130 ."
                                                         << "+a -a +b -b";
        QTest::newRow("rollover keeps the order") << "+a@100 +b@120 -a@130 -b@140 ."
                                                  << "+a +b -a -b";
        // The second release pushes out the first and is then held itself, until the expiry.
        QTest::newRow("two releases at once") << "+a@5 +b@6 -a@10 -b@10 ."
                                              << "+a +b -a -b";
        // Time 0 means unknown, so two zeros do not count as equal times.
        QTest::newRow("no time stamps: never a repeat") << "+a@0 -a@0 +a@0 -a@0 ."
                                                        << "+a -a +a -a";
        QTest::newRow("nothing held") << "."
                                      << "";
        // There is no "." at the end, so the release is still held when the script stops and is
        // missing from the output.
        QTest::newRow("release waits for the next event") << "+a@1 -a@2"
                                                          << "+a";
    }

    void scripts()
    {
        QFETCH(QString, script);
        QFETCH(QString, sent);
        QCOMPARE(run(script), sent);
    }
};

QTEST_GUILESS_MAIN(TstKeyReleaseHoldback)
#include "tst_key_release_holdback.moc"
