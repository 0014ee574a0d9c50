/*
 * Checks that logSafe turns outside text into a single log line: control characters and line
 * separators become visible escapes, other text stays as it is, and long text is cut with its full
 * length noted. The table covers strings with an explicit limit; bytes() covers raw UTF-8 and the
 * default limit.
 */
#include "platform/core/log_text.h"

#include <QtTest>

class TstLogText : public QObject
{
    Q_OBJECT
private slots:
    void text_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxChars");
        QTest::addColumn<QString>("logged");
        const QString forged = QStringLiteral("x\n2026-12-19 10:00:00.000 [INFO] [main.cpp:1] FORGED");
        QTest::newRow("plain") << "pkg-1.2.bin" << 256 << "pkg-1.2.bin";
        QTest::newRow("empty") << "" << 256 << "";
        QTest::newRow("forged line") << forged << 256 << "x\\n2026-12-19 10:00:00.000 [INFO] [main.cpp:1] FORGED";
        QTest::newRow("carriage return and tab") << "a\rb\tc" << 256 << "a\\rb\\tc";
        QTest::newRow("nul") << QString(QChar(0)) + "x" << 256 << "\\x00x";
        QTest::newRow("escape and delete") << "\x1b[31m\x7f" << 256 << "\\x1b[31m\\x7f";
        QTest::newRow("c1 next line") << QString(QChar(0x85)) << 256 << "\\x85";
        QTest::newRow("line separator") << QString(QChar(0x2028)) + QChar(0x2029) << 256 << "\\u2028\\u2029";
        // Backslashes are doubled, so a typed "\n" cannot be confused with an escaped line break.
        QTest::newRow("backslash stays readable") << "C:\\x\\n" << 256 << "C:\\\\x\\\\n";
        QTest::newRow("markup and non-latin kept") << "<b>摄像头 & é</b>" << 256 << "<b>摄像头 & é</b>";
        // Each emoji takes two QChars but counts as one character, so a limit of 2 keeps two whole
        // ones and splits no surrogate pair.
        QTest::newRow("emoji counts once") << "😀😀😀" << 2 << "😀😀… (3 chars)";
        QTest::newRow("at the limit") << QString(4, 'n') << 4 << "nnnn";
        QTest::newRow("past the limit") << QString(300, 'n') << 256 << QString(256, 'n') + "… (300 chars)";
        // The limit counts source characters: a, b and one line break make 3, though the break is
        // then written as two.
        QTest::newRow("cut before escaping") << "ab\n\n\n" << 3 << "ab\\n… (5 chars)";
    }
    void text()
    {
        QFETCH(QString, text);
        QFETCH(int, maxChars);
        QFETCH(QString, logged);
        QCOMPARE(logSafe(text, maxChars), logged);
    }

    void bytes()
    {
        // The explicit length of 4 keeps the NUL inside the array.
        QCOMPARE(logSafe(QByteArray("ok\n\0", 4)), QStringLiteral("ok\\n\\x00"));
        // The literal is split because "\xffa" would read the a as another hex digit. The invalid
        // byte becomes U+FFFD.
        QCOMPARE(logSafe(QByteArray("\xff"
                                    "a")),
                 QStringLiteral("\uFFFDa"));
        // Without a limit argument, 256 applies.
        QCOMPARE(logSafe(QByteArray(300, 'z')).size(), 256 + QStringLiteral("… (300 chars)").size());
    }
};

QTEST_GUILESS_MAIN(TstLogText)
#include "tst_log_text.moc"
