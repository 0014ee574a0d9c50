// The update rules from tables: the manifest's address and reading, the version comparison, the
// stored file name, the download's progress, cap and digest check.
#include "app/appversionmanifest.h"
#include "app/updatedownload_rules.h"

#include <QtTest>

// Each _data function fills a table, and the function with the same name before the suffix runs
// once per row. The rules take values and return values, so no row depends on another.
class TstUpdateRules : public QObject
{
    Q_OBJECT

private slots:
    // An empty result means that there is no address to ask. A base without http or https is
    // refused this way, as is a blank one, and a trailing slash must not lead to a double slash
    // before the fixed path.
    void manifestUrl_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("url");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("spaces") << "  "
                                << "";
        QTest::newRow("https") << "https://updates.example"
                               << "https://updates.example/zv-clients/qt_win_x64/version.json";
        QTest::newRow("trailing slash") << "http://127.0.0.1:8080/"
                                        << "http://127.0.0.1:8080/zv-clients/qt_win_x64/version.json";
        QTest::newRow("ftp") << "ftp://updates.example"
                             << "";
        QTest::newRow("file") << "file:///srv"
                              << "";
        QTest::newRow("no scheme") << "updates.example"
                                   << "";
    }
    void manifestUrl()
    {
        QFETCH(QString, base);
        QFETCH(QString, url);
        // An empty QUrl turns into an empty string, so the refused rows need no separate check.
        QCOMPARE(UpdateCheck::manifestUrl(base).toString(), url);
    }

    void fetchableUrl_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("refusal");   // empty: fetchable
        // The text says that only http or https addresses are fetched. It also covers "pkg.bin",
        // which has no scheme at all.
        const QString scheme = QStringLiteral("只取 http 或 https 地址");
        QTest::newRow("http") << "http://127.0.0.1:1/pkg.bin"
                              << "";
        // QUrl stores the scheme in lower case, so capitals in the manifest make no difference.
        QTest::newRow("HTTPS") << "HTTPS://host/pkg.bin"
                               << "";
        QTest::newRow("file") << "file:///etc/passwd" << scheme;
        QTest::newRow("data") << "data:text/plain,abc" << scheme;
        QTest::newRow("qrc") << "qrc:/res/qss/mainwindow.css" << scheme;
        QTest::newRow("ftp") << "ftp://host/pkg.bin" << scheme;
        // This address parses and its scheme is accepted, so the missing host needs a reason of
        // its own. The unclosed bracket in the last row fails earlier, in parsing, and has its own
        // reason too.
        QTest::newRow("no host") << "http:///pkg.bin"
                                 << "地址没有主机名";
        QTest::newRow("relative") << "pkg.bin" << scheme;
        QTest::newRow("invalid") << "http://[::1"
                                 << "地址无效";
    }
    void fetchableUrl()
    {
        QFETCH(QString, url);
        QFETCH(QString, refusal);
        const QUrl parsed(url, QUrl::TolerantMode);
        QCOMPARE(UpdateCheck::refusalReason(parsed), refusal);
        // The yes/no function and the one that gives the reason must agree: fetchable exactly when
        // the reason is empty.
        QCOMPARE(UpdateCheck::isFetchableUrl(parsed), refusal.isEmpty());
    }

    void parseManifest_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QStringList>("record");   // VersionNo, FileName, md5, Url, ChangeLog; empty: default record

        // Covers the clean-up of the values: the four required fields are trimmed, the digest is
        // put in lower case and the unknown key "extra" is ignored. The change log keeps its
        // spaces, as " fixes " in the expected record shows.
        const QByteArray full =
            R"({"VersionNo":" 0.9.1 ","FileName":" pkg.bin ","md5":" 0123456789ABCDEF0123456789ABCDEF ",
            "Url":" http://h/pkg.bin ","ChangeLog":{"en":" fixes ","zh":" 修复 "},"extra":1})";
        const QStringList fullZh{"0.9.1", "pkg.bin", "0123456789abcdef0123456789abcdef", "http://h/pkg.bin", " 修复 "};
        const QStringList fullEn{"0.9.1", "pkg.bin", "0123456789abcdef0123456789abcdef", "http://h/pkg.bin", " fixes "};
        QTest::newRow("chinese locale") << full << "zh_CN" << fullZh;
        QTest::newRow("english locale") << full << "en_US" << fullEn;
        // A locale that is neither Chinese nor English gets the English change log.
        QTest::newRow("german locale takes en") << full << "de_DE" << fullEn;

        // The preferred language is just a preference: with "zh" missing, a Chinese locale gets
        // "E". The digest "AB" is accepted and becomes "ab", so its length is not a matter for the
        // parser.
        const QByteArray onlyEn = R"({"VersionNo":"0.9.1","FileName":"a","md5":"AB","Url":"u","ChangeLog":{"en":"E"}})";
        QTest::newRow("zh missing falls back to en") << onlyEn << "zh_CN" << QStringList{"0.9.1", "a", "ab", "u", "E"};
        // An empty text counts as missing, so the English locale moves on to "Z".
        const QByteArray onlyZh =
            R"({"VersionNo":"1","FileName":"a","md5":"ab","Url":"u","ChangeLog":{"en":"","zh":"Z"}})";
        QTest::newRow("en empty falls back to zh") << onlyZh << "en_US" << QStringList{"1", "a", "ab", "u", "Z"};
        // The change log is optional. With the wrong type, here or in the entry of the next table
        // row, the manifest stays valid and the text is empty.
        const QByteArray noLog = R"({"VersionNo":"1","FileName":"a","md5":"ab","Url":"u","ChangeLog":"text"})";
        QTest::newRow("change log not an object") << noLog << "zh_CN" << QStringList{"1", "a", "ab", "u", ""};
        const QByteArray logNumber = R"({"VersionNo":"1","FileName":"a","md5":"ab","Url":"u","ChangeLog":{"en":5}})";
        QTest::newRow("change log entry a number") << logNumber << "en_US" << QStringList{"1", "a", "ab", "u", ""};

        // An empty list marks a manifest that must be refused. A required field that is missing,
        // blank or not a string is enough for that; the number 0.91 is not converted to text.
        const QStringList none;
        QTest::newRow("url missing") << QByteArray(R"({"VersionNo":"0.9.1","FileName":"a","md5":"ab"})") << "zh_CN"
                                     << none;
        QTest::newRow("url spaces") << QByteArray(R"({"VersionNo":"0.9.1","FileName":"a","md5":"ab","Url":"  "})")
                                    << "zh_CN" << none;
        QTest::newRow("version a number")
            << QByteArray(R"({"VersionNo":0.91,"FileName":"a","md5":"ab","Url":"u"})") << "zh_CN" << none;
        QTest::newRow("md5 an array") << QByteArray(R"({"VersionNo":"1","FileName":"a","md5":["ab"],"Url":"u"})")
                                      << "zh_CN" << none;
        // The top level has to be an object; a correct record wrapped in an array is refused.
        QTest::newRow("array") << QByteArray(R"([{"VersionNo":"1","FileName":"a","md5":"ab","Url":"u"}])") << "zh_CN"
                               << none;
        // A server's error page can arrive in place of the manifest, so a body that isn't JSON has
        // to end as an invalid record.
        QTest::newRow("not json") << QByteArray("<html>502</html>") << "zh_CN" << none;
        QTest::newRow("empty") << QByteArray() << "zh_CN" << none;
        QTest::newRow("truncated") << QByteArray(R"({"VersionNo":"1","FileName":"a")") << "zh_CN" << none;
    }
    void parseManifest()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, locale);
        QFETCH(QStringList, record);
        const AppVersionManifest m = UpdateCheck::parseManifest(body, QLocale(locale));
        QCOMPARE(m.valid, !record.isEmpty());
        const QStringList fields{m.VersionNo, m.FileName, m.md5, m.Url, m.ChangeLog};
        // A refused manifest must leave no half-filled record: the "url missing" row has a good
        // version number, yet VersionNo is expected to be empty.
        const QStringList expected = record.isEmpty() ? QStringList{"", "", "", "", ""} : record;
        QCOMPARE(fields, expected);
    }

    // The rule asks for difference, not for order: 0.8.9 counts against 0.9.0 just as 0.9.1 does,
    // so a server can also offer a step back.
    void differentVersion_data()
    {
        QTest::addColumn<QString>("offered");
        QTest::addColumn<bool>("different");
        QTest::newRow("newer") << "0.9.1" << true;
        QTest::newRow("older") << "0.8.9" << true;
        QTest::newRow("same") << "0.9.0" << false;
        QTest::newRow("same with spaces") << "  0.9.0\t" << false;
        QTest::newRow("with a suffix") << "0.9.0-RC" << true;
        // A leading V is part of the version and is not stripped, so V0.9.0 differs from 0.9.0.
        QTest::newRow("prefixed") << "V0.9.0" << true;
    }
    void differentVersion()
    {
        QFETCH(QString, offered);
        QFETCH(bool, different);
        // The running version has spaces around it here, so both sides must be trimmed before they
        // are compared.
        QCOMPARE(UpdateCheck::isDifferentVersion(QStringLiteral(" 0.9.0 "), offered), different);
        // Letter case is ignored, so v0.9.0 and V0.9.0 are the same version.
        QCOMPARE(UpdateCheck::isDifferentVersion(QStringLiteral("v0.9.0"), QStringLiteral("V0.9.0")), false);
    }

    // The name is cut down to its last component and then accepted or refused whole; an empty
    // result is a refusal. Forbidden characters are not replaced, so a file never gets a name that
    // the manifest didn't give.
    void storedFileName_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("stored");
        QTest::newRow("plain") << "Zavrion-0.9.1_x64+b2.zip"
                               << "Zavrion-0.9.1_x64+b2.zip";
        QTest::newRow("dot dot inside") << "a/../b/pkg.bin"
                                        << "pkg.bin";
        QTest::newRow("absolute") << "/etc/passwd"
                                  << "passwd";
        // The backslash counts as a separator on each platform, not just on Windows; the C++ text
        // stands for C:\x\y.zip.
        QTest::newRow("windows path") << "C:\\x\\y.zip"
                                      << "y.zip";
        QTest::newRow("mixed separators") << "a\\b/c.tar.gz"
                                          << "c.tar.gz";
        // The last component is .bashrc, and the leading dot rules it out. The same goes for the
        // two rows of dots alone.
        QTest::newRow("hidden file") << "../.bashrc"
                                     << "";
        QTest::newRow("dot dot") << ".."
                                 << "";
        QTest::newRow("dot") << "."
                             << "";
        QTest::newRow("folder") << "dir/"
                                << "";
        QTest::newRow("empty") << ""
                               << "";
        // The slash inside </b> splits this name, so what gets judged is "b>.zip", refused for its
        // bracket. The next row has no slash and tests the brackets in a whole name.
        QTest::newRow("markup") << "<b>x</b>.zip"
                                << "";
        QTest::newRow("angle") << "pkg<1>.bin"
                               << "";
        QTest::newRow("space") << "my pkg.bin"
                               << "";
        QTest::newRow("colon") << "c:pkg.bin"
                               << "";
        QTest::newRow("non-ascii") << "更新.zip"
                                   << "";
        // The limit is 128 characters including the extension: 124 + 4 passes, 125 + 4 is refused
        // and not shortened.
        QTest::newRow("128 characters") << QString(124, QLatin1Char('a')) + ".bin"
                                        << QString(124, QLatin1Char('a')) + ".bin";
        QTest::newRow("129 characters") << QString(125, QLatin1Char('a')) + ".bin"
                                        << "";
    }
    void storedFileName()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, stored);
        QCOMPARE(UpdateDownload::storedFileName(fileName), stored);
    }

    // A total of -1 or 0 gives 0 percent, which also keeps the division away from zero.
    void progress_data()
    {
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("percent");
        QTest::newRow("unknown total") << qint64(500) << qint64(-1) << 0;
        QTest::newRow("zero total") << qint64(500) << qint64(0) << 0;
        QTest::newRow("start") << qint64(0) << qint64(1000) << 0;
        // 999 of 1000 is 99.9 percent and is cut to 99, so 100 isn't shown before the last byte is
        // there.
        QTest::newRow("truncated") << qint64(999) << qint64(1000) << 99;
        QTest::newRow("done") << qint64(1000) << qint64(1000) << 100;
        // The total is one more than a 32-bit int can hold, and the received count times 100 is
        // far beyond it, so the arithmetic has to stay in 64 bits.
        QTest::newRow("large") << qint64(1073741824) << qint64(2147483648) << 50;
        QTest::newRow("one byte") << qint64(1) << qint64(1) << 100;
    }
    void progress()
    {
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        QFETCH(int, percent);
        QCOMPARE(UpdateDownload::progressPercent(received, total), percent);
    }

    // The cap is 1000 in these rows and a size equal to it is allowed. An announced total of 1001
    // is refused before a byte has arrived; with the length unknown (-1), the received count
    // decides.
    void cap_data()
    {
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<bool>("exceeds");
        QTest::newRow("within") << qint64(100) << qint64(1000) << false;
        QTest::newRow("at the cap") << qint64(1000) << qint64(1000) << false;
        QTest::newRow("announced too long") << qint64(0) << qint64(1001) << true;
        QTest::newRow("unknown length, past the cap") << qint64(1001) << qint64(-1) << true;
        QTest::newRow("unknown length, within") << qint64(1000) << qint64(-1) << false;
    }
    void cap()
    {
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        QFETCH(bool, exceeds);
        QCOMPARE(UpdateDownload::exceedsCap(received, total, 1000), exceeds);
    }

    void md5_data()
    {
        QTest::addColumn<QString>("manifestMd5");
        QTest::addColumn<bool>("matches");
        QTest::newRow("lower") << "900150983cd24fb0d6963f7d28e17f72" << true;
        QTest::newRow("upper") << "900150983CD24FB0D6963F7D28E17F72" << true;
        QTest::newRow("other") << "900150983cd24fb0d6963f7d28e17f73" << false;
        // The whole digest has to match; its first half is not enough.
        QTest::newRow("prefix") << "900150983cd24fb0" << false;
        QTest::newRow("empty") << "" << false;
    }
    void md5()
    {
        QFETCH(QString, manifestMd5);
        QFETCH(bool, matches);
        QCOMPARE(UpdateDownload::md5Matches("900150983cd24fb0d6963f7d28e17f72", manifestMd5), matches);
        // Two empty digests are equal as strings but must not match, or a digest missing on both
        // sides would pass as verified.
        QVERIFY(!UpdateDownload::md5Matches("", ""));
    }
};

// No application object is created, so a rule tested here can't rely on one or on an event loop.
QTEST_APPLESS_MAIN(TstUpdateRules)
#include "tst_update_rules.moc"
