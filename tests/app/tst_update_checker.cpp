// The update check against the local HTTP server: one table from the server's answer and the
// default locale to the reported flag and record, the request the server sees, and a base URL
// that asks nothing.
#include "app/appupdatechecker.h"

#include "httpserver.h"

#include <QNetworkReply>
#include <QtTest>

#include <memory>

using zvtest::HttpRoute;

namespace {

// Used both to register the route and to check the request, so the checker must append exactly
// this path to the base URL.
constexpr char kPath[] = "/zv-clients/qt_win_x64/version.json";
// Expected whenever an answer is rejected: one entry for each field in fieldsOf, none of them
// filled from the answer.
const QStringList kDefaultRecord{"", "", "", "", ""};

// JSON written with single quotes.
QByteArray json(const char *text)
{
    // Every single quote is replaced, so the text can't hold an apostrophe. UTF-8 characters such
    // as those in a change log pass through unchanged.
    return QByteArray(text).replace('\'', '"');
}

// The order here is the order of the record column. The valid flag is not text and is compared
// separately.
QStringList fieldsOf(const AppVersionManifest &m)
{
    return {m.VersionNo, m.FileName, m.md5, m.Url, m.ChangeLog};
}

HttpRoute answer(int status, const QByteArray &reason, const QByteArray &body)
{
    HttpRoute route = HttpRoute::ok(body);
    route.status = status;
    route.reason = reason;
    return route;
}

}   // namespace

class TstUpdateChecker : public QObject
{
    Q_OBJECT

    std::unique_ptr<zvtest::HttpServer> m_server;

private slots:
    // Runs before each table row as well, so every row starts with an empty request list and can
    // expect exactly one request.
    void init()
    {
        m_server = std::make_unique<zvtest::HttpServer>();
        QVERIFY(m_server->start());
    }
    void cleanup()
    {
        m_server.reset();
        // The default locale is process-wide; a row's choice would otherwise carry over into later
        // tests.
        QLocale::setDefault(QLocale::c());
    }

    void reportsTheManifest_data()
    {
        QTest::addColumn<HttpRoute>("route");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("different");
        QTest::addColumn<QStringList>("record");
        QTest::addColumn<bool>("valid");

        // The change log has no Chinese entry, so a zh_CN locale falls back to the English one.
        // The checksum is reported in lower case.
        QTest::newRow("newer, upper-case md5, only en change log")
            << answer(
                   200, "OK",
                   json("{'VersionNo':'0.9.1','FileName':'Zavrion-0.9.1.zip','md5':'D41D8CD98F00B204E9800998ECF8427E','"
                        "Url':'https://h/z.zip','ChangeLog':{'en':'Faster start'}}"))
            << "zh_CN" << true
            << QStringList{"0.9.1", "Zavrion-0.9.1.zip", "d41d8cd98f00b204e9800998ecf8427e", "https://h/z.zip",
                           "Faster start"}
            << true;
        // The spaces around the version are trimmed before it is compared and reported, so the
        // flag is false. With both languages present, en_GB takes the English text.
        QTest::newRow("own version, other case and spaces") << answer(
            200, "OK",
            json("{'VersionNo':'  0.9.0 ','FileName':'z.zip','md5':'ab','Url':'u','ChangeLog':{'en':'E','zh':'中'}}"))
                                                            << "en_GB" << false
                                                            << QStringList{"0.9.0", "z.zip", "ab", "u", "E"} << true;
        // The flag means different, not newer: 0.8.0 against the program's 0.9.0 gives true. A
        // missing change log leaves that field empty and the record valid.
        QTest::newRow("older version counts")
            << answer(200, "OK", json("{'VersionNo':'0.8.0','FileName':'z.zip','md5':'ab','Url':'u'}")) << "zh_CN"
            << true << QStringList{"0.8.0", "z.zip", "ab", "u", ""} << true;
        // One missing required field discards the whole record, including the fields that could be
        // read.
        QTest::newRow("url missing") << answer(200, "OK", json("{'VersionNo':'0.9.1','FileName':'z.zip','md5':'ab'}"))
                                     << "zh_CN" << false << kDefaultRecord << false;
        QTest::newRow("json array") << answer(200, "OK", json("[{'VersionNo':'0.9.1'}]")) << "zh_CN" << false
                                    << kDefaultRecord << false;
        QTest::newRow("not json") << answer(200, "OK", "<html>hello</html>") << "zh_CN" << false << kDefaultRecord
                                  << false;
        // The body alone would be accepted, so it is the status that rejects it.
        QTest::newRow("http error") << answer(500, "Internal Server Error",
                                              json("{'VersionNo':'0.9.1','FileName':'z.zip','md5':'ab','Url':'u'}"))
                                    << "zh_CN" << false << kDefaultRecord << false;
        QTest::newRow("md5 not a string")
            << answer(200, "OK", json("{'VersionNo':'0.9.1','FileName':'z.zip','md5':12,'Url':'u'}")) << "zh_CN"
            << false << kDefaultRecord << false;

        // A valid manifest padded to 1 MiB and one byte more, with and without a length announced.
        const QByteArray head = json("{'VersionNo':'0.9.1','FileName':'z.zip','md5':'ab','Url':'u'");
        // head, the padding and the brace add up to 1048576 bytes: the padding is that number less
        // head and less 1 for the brace. Spaces before the closing brace are legal JSON, so only
        // the size is being tested. tooLong has one space more, 1048577 bytes.
        const QByteArray oneMiB = head + QByteArray(1024 * 1024 - head.size() - 1, ' ') + "}";
        const QByteArray tooLong = head + QByteArray(1024 * 1024 - head.size(), ' ') + "}";
        QTest::newRow("1 MiB") << answer(200, "OK", oneMiB) << "zh_CN" << true
                               << QStringList{"0.9.1", "z.zip", "ab", "u", ""} << true;
        QTest::newRow("1 MiB and a byte") << answer(200, "OK", tooLong) << "zh_CN" << false << kDefaultRecord << false;
        HttpRoute unannounced = answer(200, "OK", tooLong);
        // With no announced length to go by, the limit has to hold on the bytes as they arrive.
        unannounced.contentLength = false;
        QTest::newRow("1 MiB and a byte without length") << unannounced << "zh_CN" << false << kDefaultRecord << false;
    }

    void reportsTheManifest()
    {
        QFETCH(HttpRoute, route);
        QFETCH(QString, locale);
        QFETCH(bool, different);
        QFETCH(QStringList, record);
        QFETCH(bool, valid);
        QLocale::setDefault(QLocale(locale));
        m_server->setRoute(kPath, route);

        AppUpdateChecker checker(m_server->baseUrl(), nullptr);
        // The spy must be connected before the check starts, or it could miss the signal.
        QSignalSpy finished(&checker, &AppUpdateChecker::checkFinished);
        checker.startCheck();
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), different);
        const auto manifest = finished.at(0).at(1).value<AppVersionManifest>();
        QCOMPARE(fieldsOf(manifest), record);
        QCOMPARE(manifest.valid, valid);

        // Holds for rejected answers too: a bad answer is not asked for again.
        QCOMPARE(m_server->requests().size(), 1);
        const zvtest::HttpRequest request = m_server->requests().at(0);
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.path, QByteArray(kPath));
        QCOMPARE(request.header("User-Agent"), QByteArray("Zavrion-Qt-UpdateCheck"));
    }

    // A second check aborts the first: only the second's answer is reported.
    void secondCheckReplacesTheFirst()
    {
        HttpRoute stalled;
        stalled.end = HttpRoute::End::Stall;
        m_server->setRoute(kPath, stalled);
        AppUpdateChecker checker(m_server->baseUrl(), nullptr);
        QSignalSpy finished(&checker, &AppUpdateChecker::checkFinished);
        checker.startCheck();
        // The first request must have reached the server before the route changes, so that it gets
        // the stalled answer and is still open when the second check starts.
        QTRY_COMPARE(m_server->requests().size(), 1);

        m_server->setRoute(kPath, answer(200, "OK", json("{'VersionNo':'0.9.2','FileName':'z','md5':'ab','Url':'u'}")));
        checker.startCheck();
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        QCOMPARE(finished.at(0).at(1).value<AppVersionManifest>().VersionNo, QStringLiteral("0.9.2"));
        QCOMPARE(m_server->requests().size(), 2);
        // The stalled connection never ends from the server's side, so reaching zero shows that
        // the checker closed it.
        QTRY_COMPARE(m_server->openConnectionCount(), 0);
    }

    void emptyBaseAsksNothing_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("logged");
        const QString refused = QStringLiteral("[AppUpdateChecker] 拒绝的更新服务器地址，不检查更新: ");
        QTest::newRow("empty") << "" << int(QtInfoMsg) << "[AppUpdateChecker] 未设置更新服务器地址，不检查更新";
        QTest::newRow("blank") << " " << int(QtInfoMsg) << "[AppUpdateChecker] 未设置更新服务器地址，不检查更新";
        QTest::newRow("not http") << "file:///etc" << int(QtWarningMsg)
                                  << refused + "file:///etc (只取 http 或 https 地址)";
        QTest::newRow("ftp") << "ftp://127.0.0.1" << int(QtWarningMsg)
                             << refused + "ftp://127.0.0.1 (只取 http 或 https 地址)";
        // The line break must be logged as a backslash and an n, which keeps the message on one
        // line.
        QTest::newRow("forged line") << "file:///x\n2026 [INFO] FORGED" << int(QtWarningMsg)
                                     << refused + "file:///x\\n2026 [INFO] FORGED (只取 http 或 https 地址)";
    }
    void emptyBaseAsksNothing()
    {
        QFETCH(QString, base);
        QFETCH(int, type);
        QFETCH(QString, logged);
        AppUpdateChecker checker(base, nullptr);
        QSignalSpy finished(&checker, &AppUpdateChecker::checkFinished);
        // Has to be registered before startCheck. QtTest also fails the test if no message of this
        // type and text arrives.
        QTest::ignoreMessage(QtMsgType(type), qPrintable(logged));
        checker.startCheck();
        // Checked at once, without waiting: no reply object may exist under the checker. No
        // checkFinished is emitted either, so a caller can't count on one after every startCheck.
        QVERIFY(checker.findChildren<QNetworkReply *>().isEmpty());
        QCOMPARE(finished.size(), 0);
    }

    // The build's server, overridden by the environment.
    void environmentChoosesTheServer()
    {
        m_server->setRoute(kPath, answer(200, "OK", json("{'VersionNo':'0.9.0','FileName':'z','md5':'ab','Url':'u'}")));
        qputenv("ZAVRION_UPDATE_SERVER_BASE_URL", m_server->baseUrl().toUtf8());
        AppUpdateChecker checker(nullptr);
        // Removed before the check starts, so the request below arrives only if the constructor
        // has already read the variable.
        qunsetenv("ZAVRION_UPDATE_SERVER_BASE_URL");
        QSignalSpy finished(&checker, &AppUpdateChecker::checkFinished);
        checker.startCheck();
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        // The reported version equals the program's own, so the flag is false; the request count
        // is what shows that this server was asked.
        QCOMPARE(m_server->requestCount(kPath), 1);

        // With the variable gone the build's own address applies. The message expected here
        // belongs to a build that sets none.
        AppUpdateChecker unset(nullptr);
        QTest::ignoreMessage(QtInfoMsg, "[AppUpdateChecker] 未设置更新服务器地址，不检查更新");
        unset.startCheck();
    }
};

// No widgets are needed, but timers and network replies need the event loop of the core
// application created here.
QTEST_GUILESS_MAIN(TstUpdateChecker)
#include "tst_update_checker.moc"
