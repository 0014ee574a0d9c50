// The about box, the new-version dialog and the download dialog, run modally as the main window
// runs them, against the local HTTP server, with the application data in a temporary folder of the
// test's own. Every download row also checks that nothing outside the download folder changed: the
// rest of that temporary folder, where the hostile names point, and the folder above the
// executable's folder.
#include "app/aboutdialog.h"
#include "app/downloaddialog.h"
#include "app/newversiondialog.h"
#include "zv_test_main.h"

#include "bulkserver.h"
#include "env/file_size_limit.h"
#include "httpserver.h"
#include "platform/gui/modalbox.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QFormLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextDocument>
#include <QtTest>

#include "env/process_memory.h"

#include <functional>
#include <memory>

using zvtest::HttpRoute;

namespace {

// Has to stay the MD5 of the bytes payload() builds. Rows that expect an accepted download depend
// on the match, so a change to that function's length or formula means computing this constant
// again.
constexpr char kGoodMd5[] = "7409c0cadc39c378e2bca7fefd5359b7";
// The path the rows' "%1/pkg.bin" address resolves to on the local server. The route is set and
// the requests are counted under this key, so the two spellings have to change together.
constexpr char kFilePath[] = "/pkg.bin";
using Files = QMap<QString, QByteArray>;

// Builds 300000 bytes by formula, so each call gives the same content and tests can compare a
// saved file with a fresh call. Byte i is i * 7 % 251: 0, 7, 14 and so on, up to 245 at i = 35,
// then 1 at i = 36. As 251 is prime, the pattern repeats only after 251 bytes, so a lost or
// doubled piece of another length shifts what follows.
QByteArray payload()
{
    QByteArray data(300000, Qt::Uninitialized);
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 7 % 251);
    return data;
}

// Names and contents of the regular files in dir, and the names of its other entries.
Files filesIn(const QString &dir)
{
    Files files;
    // Hidden and System are needed to list dot files and links whose target is gone. A folder that
    // does not exist gives an empty map, which is how rows expecting no files pass when the
    // download folder was never made.
    const QFileInfoList entries = QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                          | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        QFile file(entry.filePath());
        // The link test comes first because isFile() follows links: a link to a regular file would
        // otherwise be read and pass for a real file. A file that cannot be opened falls to the
        // other branch and is recorded as "<dir>".
        if (!entry.isSymLink() && entry.isFile() && file.open(QIODevice::ReadOnly))
            files.insert(entry.fileName(), file.readAll());
        else
            files.insert(entry.fileName(), entry.isSymLink() ? QByteArray("<link>") : QByteArray("<dir>"));
    }
    return files;
}

// Every entry under root outside the folder skipped, with the MD5 and modification time of the files.
Files treeOutside(const QString &root, const QString &skipped)
{
    Files files;
    // Without the FollowSymlinks flag the iterator lists a linked folder but does not descend into
    // it, so the walk stays under root.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The slash is added before the prefix test so that only the folder itself and its
        // contents are left out. A sibling whose name merely begins the same way, such as
        // "updates2" beside "updates", is still recorded.
        if (path == skipped || path.startsWith(skipped + QLatin1Char('/')))
            continue;
        QFile file(path);
        const QFileInfo info = it.fileInfo();
        // The modification time goes beside the hash so that a file rewritten with the same bytes
        // still shows as changed. Folders get only a marker, so an entry added to one shows
        // through its own key and not through the folder's.
        if (!info.isSymLink() && info.isFile() && file.open(QIODevice::ReadOnly))
            files.insert(path,
                         QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex() + ' '
                             + QByteArray::number(info.lastModified().toMSecsSinceEpoch()));
        else
            files.insert(path, info.isSymLink() ? QByteArray("<link>") : QByteArray("<dir>"));
    }
    return files;
}

// Names and MD5 of what lies beside the test's own folder.
Files besideExecutable()
{
    // Looks one level deep only: a folder here is known by its name, and a change inside it goes
    // unseen. The markers filesIn() gives for links and folders are hashed like file contents,
    // which does no harm, as the maps are only compared with each other.
    Files files = filesIn(QCoreApplication::applicationDirPath() + QStringLiteral("/.."));
    for (QByteArray &content : files)
        content = QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex();
    return files;
}

// What a message box would have shown, copied out by the runner installed in initTestCase(),
// because the box itself is gone by the time a test checks it.
struct Warning
{
    QString title;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
};

// What the poll in download() does to a transfer that has stalled: nothing, close the window, or
// press Escape.
enum class Action { None, Close, Escape };

}   // namespace

// Lets QTest::addColumn and QFETCH carry an Action. The macro specialises a template, so it has to
// stand at global scope, after the unnamed namespace is closed.
Q_DECLARE_METATYPE(Action)

class TstUpdateDialogs : public QObject
{
    Q_OBJECT

    std::unique_ptr<zvtest::HttpServer> m_server;
    // Filled by the message box runner during a modal run and emptied by init(), so its size is
    // the number of warnings in the current row.
    QList<Warning> m_warnings;
    // Addresses with the file scheme that the program asked the desktop to open in the current
    // row, in order.
    QList<QUrl> m_opened;
    // The download folder as the program itself works it out, read again in init(). It may not
    // exist when a test starts; a test that needs files in it makes it first.
    QString m_folder;
    // Holds all application data of the run and is deleted with the test object. Rows share it:
    // init() clears only the download folder, so what a row puts beside that folder is still there
    // for the next one.
    QTemporaryDir m_home;

public slots:
    // QDesktopServices calls this by name, so it has to remain a slot taking one QUrl. It is
    // public because QtTest runs private slots as test functions.
    void openUrl(const QUrl &url) { m_opened << url; }

private:
    // Runs the dialog modally; poll runs every 10 ms during the run. A run that does not end
    // by itself within 20 s is rejected and reported.
    int runModal(QDialog &dialog, const std::function<void()> &poll = {})
    {
        // exec() blocks in an event loop of its own, so the polling has to come from a timer
        // running in that loop. The lambda holds references to these locals, which is sound
        // because the ticker ends with this function.
        bool timedOut = false;
        QTimer ticker;
        QElapsedTimer clock;
        clock.start();
        connect(&ticker, &QTimer::timeout, &dialog, [&] {
            // Past the limit poll is no longer called, so a test's own clicks cannot compete with
            // the rejection.
            if (clock.elapsed() > 20000) {
                timedOut = true;
                dialog.reject();
            } else if (poll) {
                poll();
            }
        });
        ticker.start(10);
        const int result = dialog.exec();
        if (timedOut)
            qWarning("the modal run did not end by itself");
        // -1 is none of the results the tests expect (Rejected is 0, Accepted is 1, the update
        // link gives 100), so a run cut short fails the caller's comparison even where a rejection
        // was expected.
        return timedOut ? -1 : result;
    }

    // Fills a valid manifest for version 0.9.1. A "%1" in url becomes the base address of the
    // current row's server, so init() must have started it; an address without the mark, such as a
    // file one, passes through unchanged.
    AppVersionManifest manifest(const QString &fileName, const QString &md5, const QString &url) const
    {
        AppVersionManifest m;
        m.VersionNo = QStringLiteral("0.9.1");
        m.FileName = fileName;
        m.md5 = md5;
        m.Url = QString(url).replace(QStringLiteral("%1"), m_server->baseUrl());
        m.ChangeLog = QStringLiteral("notes");
        m.valid = true;
        return m;
    }

private slots:
    void initTestCase()
    {
        // The name becomes part of the data path: init() expects "data/Zavrion/updates" under the
        // temporary home. Both it and XDG_DATA_HOME have to be set before updateDownloadFolder()
        // is first asked.
        QCoreApplication::setApplicationName(QStringLiteral("Zavrion"));
        QVERIFY(m_home.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("data"))));
        // Takes over file addresses, so that revealing the folder is recorded in m_opened and no
        // file manager starts.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openUrl");
        // The box is recorded and never executed, so a warning does not block the run waiting for
        // someone to press its button.
        setModalBoxRunner([this](QMessageBox &box) {
            m_warnings << Warning{box.windowTitle(), box.text(), box.textFormat()};
        });
    }
    void cleanupTestCase()
    {
        // The runner holds this object's pointer and the address handler points at it too, so both
        // are taken back before the object goes.
        setModalBoxRunner({});
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    }
    void init()
    {
        // A new server for each row starts its request and connection counts from nothing, so no
        // row sees another's traffic.
        m_server = std::make_unique<zvtest::HttpServer>();
        QVERIFY(m_server->start());
        m_warnings.clear();
        m_opened.clear();
        m_folder = updateDownloadFolder();
        // Guards the lines below: the recursive removal runs only once the folder is known to lie
        // inside the temporary home.
        QCOMPARE(m_folder, m_home.filePath(QStringLiteral("data/Zavrion/updates")));
        // removeRecursively() also reports success when there is no such folder. That covers the
        // case where folderThatCannotBeMade() left a regular file under this name, which the next
        // line then deletes.
        QVERIFY(QDir(m_folder).removeRecursively());
        QFile::remove(m_folder);
    }
    void cleanup() { m_server.reset(); }

    // 100 is the result the dialog ends with for the update link. The second row differs from that
    // link by one trailing letter, so a handler that compared only the beginning would fail it;
    // there and for the web link the dialog has to stay open.
    void aboutBoxLinks_data()
    {
        QTest::addColumn<bool>("hasUpdate");
        QTest::addColumn<QString>("link");
        QTest::addColumn<int>("result");
        QTest::newRow("update link") << true << "zvc://update" << 100;
        QTest::newRow("another link") << true << "zvc://updates" << int(QDialog::Rejected);
        QTest::newRow("a web link") << true << "https://example.org" << int(QDialog::Rejected);
    }
    void aboutBoxLinks()
    {
        QFETCH(bool, hasUpdate);
        QFETCH(QString, link);
        QFETCH(int, result);
        AboutDialog about(nullptr, hasUpdate);
        auto *label = about.findChild<QLabel *>(QStringLiteral("versionLabel"));
        QVERIFY(label);
        bool stillOpen = false;
        // The zero timer fires once exec() runs its loop, so the link is activated on an open
        // dialog. Slots run before emit returns, so isVisible() already tells whether the link
        // closed it; if not, reject() ends the run with Rejected, as those rows expect.
        QTimer::singleShot(0, &about, [&] {
            emit label->linkActivated(link);
            stillOpen = about.isVisible();
            if (stillOpen)
                about.reject();
        });
        QCOMPARE(runModal(about), result);
        QCOMPARE(stillOpen, result != 100);
    }

    void aboutBoxVersionLine()
    {
        // Version 0.9.0, then "20" and twelve more digits, 14 in all. The anchors make this the
        // whole text of the label when no update is known.
        const QRegularExpression line(QStringLiteral("^Zavrion-v0\\.9\\.0-20\\d{12}$"));
        AboutDialog plain(nullptr, false);
        auto *label = plain.findChild<QLabel *>(QStringLiteral("versionLabel"));
        QVERIFY(line.match(label->text()).hasMatch());
        QCOMPARE(plain.windowTitle(), QStringLiteral("关于"));
        QCOMPARE(plain.size(), QSize(420, 260));

        AboutDialog withUpdate(nullptr, true);
        label = withUpdate.findChild<QLabel *>(QStringLiteral("versionLabel"));
        const QString text = label->text();
        const QString suffix = QStringLiteral(
            " <a href=\"zvc://update\" style=\"color:#e53935; text-decoration:none; font-weight:600;\">[有更新]</a>");
        // The notice has to be the exact tail of the text. With it chopped off, the rest must
        // match the same pattern as the plain box, so an update adds to the line and changes
        // nothing in it.
        QVERIFY(text.endsWith(suffix));
        QVERIFY(line.match(text.chopped(suffix.size())).hasMatch());
        QVERIFY(!label->openExternalLinks());
        QVERIFY(label->textInteractionFlags() & Qt::LinksAccessibleByKeyboard);

        // Without addresses in the build, the notice holds no link.
        auto *browser = withUpdate.findChild<QTextBrowser *>();
        QVERIFY(browser && browser->openExternalLinks());
        QVERIFY(!browser->toHtml().contains(QStringLiteral("href")));
        QCOMPARE(withUpdate.findChild<QDialogButtonBox *>()->buttons().size(), 1);
    }

    // Server texts are shown as they are.
    void newVersionShowsServerTextsPlainly()
    {
        // The texts carry tags on purpose. A label left on automatic format would take them for
        // markup, so the format is checked as well as the text. This name is short enough to be
        // shown whole, unlike the one in the next test.
        AppVersionManifest m = manifest(QStringLiteral("<b>x</b><img src=a>.bin"), QStringLiteral("<i>md5</i>"),
                                        QStringLiteral("%1/pkg.bin"));
        m.ChangeLog = QStringLiteral("<h1>big</h1>\nline two");
        NewVersionDialog dialog(nullptr, m);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("新版本"));
        for (const char *name : {"fileNameLabel", "md5Label"}) {
            auto *label = dialog.findChild<QLabel *>(QLatin1String(name));
            QVERIFY(label);
            QCOMPARE(label->textFormat(), Qt::PlainText);
        }
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("fileNameLabel"))->text(), m.FileName);
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("md5Label"))->text(), m.md5);
        QCOMPARE(dialog.findChild<QPlainTextEdit *>()->toPlainText(), m.ChangeLog);
    }

    // A 300-character name is cut in the middle, whole in the tooltip; the dialog fits the screen.
    void newVersionFitsALongName()
    {
        // 150 letters, 37 times the four characters "<b>&" (148) and 5 for "z.bin" make 303. The
        // markup lies in the later part so that the tooltip has something to escape.
        const QString name = QStringLiteral("a").repeated(150) + QStringLiteral("<b>&").repeated(37) + "z.bin";
        QCOMPARE(name.size(), 150 + 148 + 5);
        NewVersionDialog dialog(nullptr, manifest(name, kGoodMd5, QStringLiteral("%1/pkg.bin")));
        dialog.show();
        // The frame and the final width of the label exist only once the window is on screen, so
        // the geometry checks below need this wait.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *label = dialog.findChild<QLabel *>(QStringLiteral("fileNameLabel"));
        QCOMPARE(label->textFormat(), Qt::PlainText);
        // U+2026 is the ellipsis. The name holds none itself, so two parts mean exactly one cut,
        // and the beginning and end of the name have to stand on either side of it. The end may
        // not be empty.
        const QStringList parts = label->text().split(QChar(0x2026));
        QCOMPARE(parts.size(), 2);
        QVERIFY(name.startsWith(parts.at(0)) && name.endsWith(parts.at(1)) && !parts.at(1).isEmpty());
        // Reads the tooltip as rich text, the way a tooltip with markup is shown, and turns it
        // back into plain text. A name put in unescaped would lose its "<b>" here and no longer
        // equal the original.
        QTextDocument tip;
        tip.setHtml(label->toolTip());
        QCOMPARE(tip.toPlainText(), name);
        const int screenWidth = dialog.screen()->availableGeometry().width();
        QVERIFY(dialog.sizeHint().width() <= screenWidth);
        QVERIFY(dialog.frameGeometry().width() <= screenWidth);
    }

    // QtTest calls this once, before init() has started any row's server, so addresses are not
    // known yet. Rows hold the marks %1, %2 and %3 instead, and download() fills them in.
    void download_data()
    {
        QTest::addColumn<QString>("fileName");   // %3: a folder beside the download folder
        QTest::addColumn<QString>("md5");
        QTest::addColumn<QString>("url");   // %1: the server
        QTest::addColumn<HttpRoute>("route");
        QTest::addColumn<Files>("before");
        QTest::addColumn<qint64>("maxBytes");   // 0: the build's
        QTest::addColumn<Action>("action");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("warning");   // %1: the server, %2: the download folder
        QTest::addColumn<QString>("status");
        QTest::addColumn<Files>("after");
        QTest::addColumn<int>("requests");

        const QByteArray data = payload();
        const HttpRoute ok = HttpRoute::ok(data);
        const QString url = QStringLiteral("%1/pkg.bin");
        const QString done = QStringLiteral("下载完成，校验通过。");
        const QString downloading = QStringLiteral("正在下载…");
        const int accepted = QDialog::Accepted;
        const int rejected = QDialog::Rejected;
        const Files none;

        // Only the last part of a name counts, with both slash and backslash as separators:
        // "a/../b/pkg.bin" is saved as pkg.bin, "%3/passwd" as passwd inside the download folder,
        // and "C:\x\y.zip" as y.zip.
        QTest::newRow("folders in the name") << "a/../b/pkg.bin" << kGoodMd5 << url << ok << none << qint64(0)
                                             << Action::None << accepted << "" << done << Files{{"pkg.bin", data}} << 1;
        QTest::newRow("absolute path") << "%3/passwd" << kGoodMd5 << url << ok << none << qint64(0) << Action::None
                                       << accepted << "" << done << Files{{"passwd", data}} << 1;
        QTest::newRow("windows path") << "C:\\x\\y.zip" << kGoodMd5 << url << ok << none << qint64(0) << Action::None
                                      << accepted << "" << done << Files{{"y.zip", data}} << 1;
        // The manifest's MD5 is compared without regard to case. The old pkg.bin gives way to the
        // new one, while an unrelated file in the folder is left alone.
        QTest::newRow("upper-case md5 replaces an earlier download")
            << "pkg.bin" << QString::fromLatin1(kGoodMd5).toUpper() << url << ok
            << Files{{"pkg.bin", "old"}, {"other.bin", "keep"}} << qint64(0) << Action::None << accepted << "" << done
            << Files{{"pkg.bin", data}, {"other.bin", "keep"}} << 1;

        // Each pair holds a name and the path the warning shows for it, which is the folder plus
        // the name's last part: "dir/" has an empty one and shows the folder alone, while
        // "<b>x</b>.bin" is split at the slash of its closing tag and shows "b>.bin". The last
        // name is refused at 129 characters.
        const QList<QPair<QString, QString>> refusedNames{
            {"../.bashrc", "%2/.bashrc"},
            {"..", "%2/.."},
            {"dir/", "%2"},
            {"<b>x</b>.bin", "%2/b>.bin"},
            {QString(129, QLatin1Char('n')), "%2/" + QString(129, QLatin1Char('n'))}};
        for (const auto &[refused, shown] : refusedNames) {
            // Refusal comes before any traffic, hence 0 requests and a status line still at its
            // first text. The row name takes 12 characters so that the long name stays readable in
            // the output.
            QTest::addRow("refused name %s", qPrintable(refused.left(12)))
                << refused << kGoodMd5 << url << ok << none << qint64(0) << Action::None << rejected
                << QStringLiteral("无法写入文件：") + shown << downloading << none << 0;
        }

        // The body arrives whole and is refused only at the check, so the old file has to survive
        // until the new one is verified. The result also holds no part file.
        QTest::newRow("wrong md5 keeps the earlier download")
            << "pkg.bin"
            << "00000000000000000000000000000000" << url << ok << Files{{"pkg.bin", "old"}} << qint64(0) << Action::None
            << rejected << "校验错误，请重新下载" << downloading << Files{{"pkg.bin", "old"}} << 1;

        // The announced 10000000000 bytes exceed the build's cap of 2147483648, which applies
        // because maxBytes is 0. Only 1000 bytes are sent before the server stalls, so the refusal
        // can come only from the announced length.
        HttpRoute huge = HttpRoute::ok(data.left(1000)).withHeader("Content-Length", "10000000000");
        huge.end = HttpRoute::End::Stall;
        QTest::newRow("huge length") << "pkg.bin" << kGoodMd5 << url << huge << none << qint64(0) << Action::None
                                     << rejected << "下载失败：文件超过 2147483648 字节" << downloading << none << 1;
        // No length is set for this route, so the cap has to be enforced on the bytes as they
        // arrive. It is lowered to 1048576 to keep the row short.
        HttpRoute endless;
        endless.end = HttpRoute::End::Endless;
        QTest::newRow("endless body") << "pkg.bin" << kGoodMd5 << url << endless << none << qint64(1048576)
                                      << Action::None << rejected << "下载失败：文件超过 1048576 字节" << downloading
                                      << none << 1;

        // The length announced ends the body, whatever follows it.
        HttpRoute shortLength;
        shortLength.end = HttpRoute::End::Endless;
        shortLength.withHeader("Content-Length", "100000");
        // Has to equal the first 100000 bytes of the route's endless filler, or the MD5 check
        // fails. The count stays below the row's cap of 1048576, so the cap plays no part here.
        const QByteArray announced(100000, 'z');
        const QString announcedMd5 = QString::fromLatin1(
            QCryptographicHash::hash(announced, QCryptographicHash::Md5).toHex());
        QTest::newRow("small length, then more")
            << "pkg.bin" << announcedMd5 << url << shortLength << none << qint64(1048576) << Action::None << accepted
            << "" << done << Files{{"pkg.bin", announced}} << 1;

        // A link in the updates folder is replaced, never written through.
        QTest::newRow("part file a link")
            << "pkg.bin" << kGoodMd5 << url << ok
            << Files{{"../decoy.bin", "decoy"}, {"pkg.bin.part", "<link>../decoy.bin"}} << qint64(0) << Action::None
            << accepted << "" << done << Files{{"pkg.bin", data}} << 1;
        QTest::newRow("final name a link")
            << "pkg.bin" << kGoodMd5 << url << ok << Files{{"../decoy.bin", "decoy"}, {"pkg.bin", "<link>../decoy.bin"}}
            << qint64(0) << Action::None << accepted << "" << done << Files{{"pkg.bin", data}} << 1;
        // Leftover part files go whatever update they belong to, the linked one included, while
        // the finished other.bin stays.
        QTest::newRow("stale part files") << "pkg.bin" << kGoodMd5 << url << ok
                                          << Files{{"pkg.bin.part", "stale"},
                                                   {"other.bin.part", "stale"},
                                                   {"other.bin", "keep"},
                                                   {"gone.part", "<link>../decoy.bin"}}
                                          << qint64(0) << Action::None << accepted << "" << done
                                          << Files{{"pkg.bin", data}, {"other.bin", "keep"}} << 1;

        // The reason phrase and the body carry different letters in their tags, so the expected
        // text shows that the warning quotes the phrase, x, and not the body, y. The phrase is
        // shown literally because the box is plain text.
        HttpRoute error = HttpRoute::ok("<b>y</b>");
        error.status = 500;
        error.reason = "<b>x</b>";
        QTest::newRow("server error") << "pkg.bin" << kGoodMd5 << url << error << none << qint64(0) << Action::None
                                      << rejected
                                      << "下载失败：Error transferring %1/pkg.bin - server replied: <b>x</b>"
                                      << downloading << none << 1;

        for (const QString &target : {QStringLiteral("file:///etc/passwd"), QStringLiteral("data:text/plain,abc"),
                                      QStringLiteral("qrc:/res/qss/mainwindow.css")}) {
            // Refused by the address in the manifest alone, so the server sees no request. The
            // redirect rows below differ: their first address is fine, so one request is counted
            // before the transfer fails.
            QTest::addRow("url %s", qPrintable(target.left(5)))
                << "pkg.bin" << kGoodMd5 << target << ok << none << qint64(0) << Action::None << rejected
                << QStringLiteral("下载失败：不支持的下载地址 ") + target << downloading << none << 0;
        }
        for (const QByteArray &target : {QByteArray("file:///etc/passwd"), QByteArray("data:text/plain,abc"),
                                         QByteArray("ftp://127.0.0.1/pkg.bin")}) {
            QTest::addRow("redirect to %s", target.left(5).constData())
                << "pkg.bin" << kGoodMd5 << url << HttpRoute::redirect(target) << none << qint64(0) << Action::None
                << rejected << "下载失败：Unknown protocol specified" << downloading << none << 1;
        }

        // Sends 4096 of 300000 announced bytes and then keeps the connection open. The poll in
        // download() acts once the part file has reached 4096 bytes, so the two numbers have to
        // change together.
        HttpRoute stalled = HttpRoute::ok(data.left(4096)).withHeader("Content-Length", "300000");
        stalled.end = HttpRoute::End::Stall;
        QTest::newRow("close while stalled") << "pkg.bin" << kGoodMd5 << url << stalled << Files{{"pkg.bin", "old"}}
                                             << qint64(0) << Action::Close << rejected << ""
                                             << "已取消下载。" << Files{{"pkg.bin", "old"}} << 1;
        QTest::newRow("escape while stalled")
            << "pkg.bin" << kGoodMd5 << url << stalled << none << qint64(0) << Action::Escape << rejected << ""
            << "已取消下载。" << none << 1;
    }

    // Prepares the folder from the row, records everything outside it, runs the dialog, then
    // checks in turn the outside, the result, the status, the warning, the opened folder, the
    // files and the traffic.
    void download()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, md5);
        QFETCH(QString, url);
        QFETCH(HttpRoute, route);
        QFETCH(Files, before);
        QFETCH(qint64, maxBytes);
        QFETCH(Action, action);
        QFETCH(int, result);
        QFETCH(QString, warning);
        QFETCH(QString, status);
        QFETCH(Files, after);
        QFETCH(int, requests);

        m_server->setRoute(kFilePath, route);
        // The folder an absolute name points into, with a file of the name's own.
        const QString beside = QFileInfo(m_folder).path() + QStringLiteral("/elsewhere");
        fileName.replace(QStringLiteral("%3"), beside);
        // This also makes the parent of the download folder. The dialog creating its own folder
        // later therefore adds nothing to the tree recorded as outside.
        QVERIFY(QDir().mkpath(beside));
        // Bears the file name of the "absolute path" row, so a dialog that used that name as given
        // would overwrite this file and change the recorded tree. It is closed before the
        // recording so that its content and time are final.
        QFile sentinel(beside + QStringLiteral("/passwd"));
        QVERIFY(sentinel.open(QIODevice::WriteOnly) && sentinel.write("kept\n") > 0);
        sentinel.close();
        // With no earlier files the folder is left missing, so those rows also cover the dialog
        // making it.
        if (!before.isEmpty())
            QVERIFY(QDir().mkpath(m_folder));
        // "../x" lies beside the folder, in the test's own home; "<link>t" makes a link to t.
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            const QString path = m_folder + QLatin1Char('/') + it.key();
            if (it.value().startsWith("<link>")) {
                // mid(6) drops the six characters of "<link>" and leaves the target as written, so
                // a relative one is resolved from the folder holding the link.
                QVERIFY(QFile::link(QString::fromUtf8(it.value().mid(6)), path));
                continue;
            }
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(it.value());
        }
        // Taken after the row's own files beside the folder (decoys a link points at) are made.
        const Files outside = treeOutside(m_home.path(), m_folder);
        const Files aboveBuild = besideExecutable();

        const AppVersionManifest m = manifest(fileName, md5, url);
        // With 0 the short constructor is used, as the program would, and the folder and cap are
        // its own defaults. That default folder has to be m_folder, because the saved files are
        // looked for there.
        std::unique_ptr<DownloadDialog> dialog = maxBytes
            ? std::make_unique<DownloadDialog>(nullptr, m, m_folder, maxBytes)
            : std::make_unique<DownloadDialog>(nullptr, m);
        auto *statusLabel = dialog->findChild<QLabel *>(QStringLiteral("statusLabel"));
        auto *reveal = dialog->findChild<QPushButton *>(QStringLiteral("revealButton"));
        QString statusAtEnd;
        const int ran = runModal(*dialog, [&] {
            const QString part = m_folder + QStringLiteral("/pkg.bin.part");
            // The visible button marks a verified download. The status is read before the click
            // because the click ends the dialog.
            if (reveal->isVisible()) {
                statusAtEnd = statusLabel->text();
                reveal->click();
            } else if (action != Action::None && QFileInfo(part).size() >= 4096) {
                if (action == Action::Close)
                    dialog->close();
                else
                    QTest::keyClick(dialog.get(), Qt::Key_Escape);
            }
        });
        // Compared first, because a failed QCOMPARE leaves the function: a stray write is then
        // reported even when the result is wrong as well.
        QCOMPARE(treeOutside(m_home.path(), m_folder), outside);
        QCOMPARE(ran, result);
        // Still empty when the button never showed, as in the rejected rows; the label then keeps
        // its last text after the run.
        if (statusAtEnd.isEmpty())
            statusAtEnd = statusLabel->text();
        QCOMPARE(statusAtEnd, status);

        if (warning.isEmpty()) {
            QCOMPARE(m_warnings.size(), 0);
        } else {
            QCOMPARE(m_warnings.size(), 1);
            QCOMPARE(m_warnings.at(0).title, QStringLiteral("下载更新"));
            QCOMPARE(m_warnings.at(0).format, Qt::PlainText);
            QCOMPARE(m_warnings.at(0).text,
                     QString(warning).replace("%1", m_server->baseUrl()).replace("%2", m_folder));
        }
        // An accepted run opens the folder exactly once, through the button. A refused or
        // cancelled one opens nothing.
        if (result == QDialog::Accepted)
            QCOMPARE(m_opened, QList<QUrl>{QUrl::fromLocalFile(m_folder)});
        else
            QVERIFY(m_opened.isEmpty());
        // An exact comparison of names and contents, so a part file left behind fails the row too.
        QCOMPARE(filesIn(m_folder), after);
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            if (it.key().startsWith(QLatin1String("../")))
                QCOMPARE(filesIn(QFileInfo(m_folder).path()).value(it.key().mid(3)), it.value());
        }
        QCOMPARE(m_server->requestCount(kFilePath), requests);
        for (const zvtest::HttpRequest &request : m_server->requests())
            QCOMPARE(request.header("User-Agent"), QByteArray("Zavrion-Qt-UpdateDownload"));
        QCOMPARE(besideExecutable(), aboveBuild);
        // The server may notice the closed connection a little later, so the count is retried and
        // not read once.
        dialog.reset();
        QTRY_COMPARE(m_server->openConnectionCount(), 0);
    }

    // Against a sender faster than the disk: memory stays bounded, the file never holds more than
    // the cap, and the GUI thread keeps answering a 10 ms timer (its worst lateness printed).
    void downloadStaysBounded_data()
    {
        QTest::addColumn<qint64>("body");
        QTest::addColumn<qint64>("announced");   // -1: no length
        QTest::addColumn<QString>("md5");
        QTest::addColumn<int>("result");
        QTest::addColumn<qint64>("kept");   // the size of the file kept, -1: none
        constexpr qint64 endless = zvtest::BulkHttpServer::kEndless;
        constexpr qint64 mib = 1024 * 1024;
        // The cap ends this transfer before any check of the MD5, so the value given here has no
        // influence. In the other row, 8 MiB are announced and the MD5 is that of just those
        // 8388608 bytes.
        QTest::newRow("endless, no length")
            << endless << qint64(-1) << QString(kGoodMd5) << int(QDialog::Rejected) << qint64(-1);
        QTest::newRow("small length, then endless")
            << endless << 8 * mib << QString::fromLatin1(zvtest::BulkHttpServer::fillerMd5(8 * mib))
            << int(QDialog::Accepted) << 8 * mib;
    }
    void downloadStaysBounded()
    {
        QFETCH(qint64, body);
        QFETCH(qint64, announced);
        QFETCH(QString, md5);
        QFETCH(int, result);
        QFETCH(qint64, kept);
        // 268435456 bytes. This is well above the 100 MB memory bound, so a dialog that gathered
        // the endless body in memory would break the bound before it reached the cap.
        constexpr qint64 cap = 256 * 1024 * 1024;
#ifdef __SANITIZE_ADDRESS__
        // AddressSanitizer keeps freed memory in its quarantine (256 MB by default) before reuse.
        constexpr qint64 memoryBound = 400 * 1000 * 1000;
#else
        constexpr qint64 memoryBound = 100 * 1000 * 1000;
#endif
        constexpr qint64 latenessBoundMs = 1000;

        zvtest::BulkHttpServer server(body, announced);
        QVERIFY(server.start());
        AppVersionManifest m = manifest(QStringLiteral("pkg.bin"), md5, server.url());
        DownloadDialog dialog(nullptr, m, m_folder, cap);
        auto *reveal = dialog.findChild<QPushButton *>(QStringLiteral("revealButton"));
        const QString part = m_folder + QStringLiteral("/pkg.bin.part");

        // Taken with the server and dialog already built, so only growth during the transfer
        // counts.
        const qint64 residentAtStart = zvtest::residentBytes();
        qint64 residentPeak = residentAtStart;
        qint64 largestFile = 0;
        qint64 worstLatenessMs = 0;
        QElapsedTimer sinceTick;
        QTimer ping;
        ping.setTimerType(Qt::PreciseTimer);
        connect(&ping, &QTimer::timeout, &dialog, [&] {
            // restart() gives the time since the last tick and starts the next one. A gap of 35 ms
            // counts as 25 ms late.
            worstLatenessMs = qMax(worstLatenessMs, sinceTick.restart() - 10);
            residentPeak = qMax(residentPeak, zvtest::residentBytes());
            largestFile = qMax(largestFile, QFileInfo(part).size());
        });
        QElapsedTimer clock;
        clock.start();
        // Starts measuring from inside the modal loop, so the time exec() needs to show the dialog
        // is not counted as lateness.
        QTimer::singleShot(0, &dialog, [&] {
            sinceTick.start();
            ping.start(10);
        });
        int ran = 0;
        {
            // A write past the cap fails and would be told as a write failure.
            const zvtest::FileSizeLimit limit(cap);
            QVERIFY(limit.isSet());
            ran = runModal(dialog, [&] {
                if (reveal->isVisible())
                    reveal->click();
            });
        }
        ping.stop();
        qInfo("%lld MB sent in %lld ms; memory peak %lld MB above the start; file at most %lld MB; "
              "the GUI thread at worst %lld ms late",
              server.bodyBytesSent() / 1000000, clock.elapsed(), (residentPeak - residentAtStart) / 1000000,
              largestFile / 1000000, worstLatenessMs);
        QCOMPARE(ran, result);
        QVERIFY2(residentPeak - residentAtStart < memoryBound, "memory grew with the transfer");
        QVERIFY(largestFile <= cap);
        QVERIFY2(worstLatenessMs < latenessBoundMs, "the GUI thread stopped answering");
        const QFileInfo final(m_folder + QStringLiteral("/pkg.bin"));
        // A missing file is told as -1, the same mark the rows use, so one comparison covers both
        // cases.
        QCOMPARE(final.exists() ? final.size() : -1, kept);
        QVERIFY(!QFileInfo::exists(part));
        if (result == QDialog::Rejected) {
            QCOMPARE(m_warnings.size(), 1);
            QCOMPARE(m_warnings.at(0).format, Qt::PlainText);
            QCOMPARE(m_warnings.at(0).text, QStringLiteral("下载失败：文件超过 %1 字节").arg(cap));
        }
    }

    // A second download of the same update in the same folder (another window of the program)
    // starts while the first still runs, and takes the name of its unfinished file: the first,
    // verified, never offers the second's unfinished file as its own, nor removes it.
    void downloadBesideAnotherOfTheSameName()
    {
        // The payload comes in pieces 200 ms apart, which leaves time to start the second download
        // midway. The second address stalls after 4096 bytes, so its part file is still unfinished
        // when the first one ends.
        HttpRoute slow = HttpRoute::ok(payload());
        slow.end = HttpRoute::End::Trickle;
        slow.pieceMs = 200;
        m_server->setRoute(kFilePath, slow);
        HttpRoute stalled = HttpRoute::ok(payload().left(4096)).withHeader("Content-Length", "300000");
        stalled.end = HttpRoute::End::Stall;
        m_server->setRoute("/second.bin", stalled);
        const QString part = m_folder + QStringLiteral("/pkg.bin.part");
        const QString final = m_folder + QStringLiteral("/pkg.bin");

        DownloadDialog first(nullptr, manifest(QStringLiteral("pkg.bin"), kGoodMd5, QStringLiteral("%1/pkg.bin")),
                             m_folder);
        std::unique_ptr<DownloadDialog> second;
        auto *reveal = first.findChild<QPushButton *>(QStringLiteral("revealButton"));
        const int ran = runModal(first, [&] {
            // Waits until the first has written something, then starts the second once. open()
            // returns at once, where exec() would hold up this poll until the second ended.
            if (!second && QFileInfo(part).size() > 0) {
                second = std::make_unique<DownloadDialog>(
                    nullptr, manifest(QStringLiteral("pkg.bin"), kGoodMd5, QStringLiteral("%1/second.bin")), m_folder);
                second->open();
            } else if (reveal->isVisible()) {
                // Reached only if the first reports success. The click then ends the run quickly,
                // and the expected rejection below fails.
                reveal->click();
            }
        });
        QVERIFY(second);
        QCOMPARE(m_server->requestCount("/second.bin"), 1);
        // Either no final file exists or it holds the verified bytes; the second's 4096 bytes
        // under that name would fail here.
        QVERIFY2(!QFileInfo::exists(final) || filesIn(m_folder).value(QStringLiteral("pkg.bin")) == payload(),
                 "the file offered is not the one verified");
        QCOMPARE(ran, int(QDialog::Rejected));
        QCOMPARE(m_warnings.size(), 1);
        QCOMPARE(m_warnings.at(0).text, QStringLiteral("无法写入文件：") + final);
        QTRY_VERIFY(QFileInfo(part).size() >= 4096);   // the second's file, still its own
        // Cancelling the second removes its part file, which shows that the file left after the
        // first ended was indeed the second's.
        second->reject();
        QVERIFY(!QFileInfo::exists(part));
        second.reset();
        QTRY_COMPARE(m_server->openConnectionCount(), 0);
    }

    // A server that stops sending fails the download after the stall time, the earlier download
    // kept; one that sends slowly but steadily, for longer than that in all, completes.
    void stalledTransferFails_data()
    {
        QTest::addColumn<HttpRoute>("route");
        QTest::addColumn<int>("stallMs");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("kept");
        HttpRoute silent;
        silent.end = HttpRoute::End::Silent;
        HttpRoute halfWay = HttpRoute::ok(payload().left(4096)).withHeader("Content-Length", "300000");
        halfWay.end = HttpRoute::End::Stall;
        HttpRoute steady = HttpRoute::ok(payload());
        steady.end = HttpRoute::End::Trickle;
        // Pieces come 500 ms apart against a stall time of 3000 ms. The row passes only if each
        // piece starts the wait afresh, as the whole transfer outlasts it.
        steady.pieceMs = 500;
        QTest::newRow("no answer at all") << silent << 1000 << int(QDialog::Rejected) << QByteArray("old");
        QTest::newRow("body stops half way") << halfWay << 1000 << int(QDialog::Rejected) << QByteArray("old");
        QTest::newRow("slow but steady") << steady << 3000 << int(QDialog::Accepted) << payload();
    }
    void stalledTransferFails()
    {
        QFETCH(HttpRoute, route);
        QFETCH(int, stallMs);
        QFETCH(int, result);
        QFETCH(QByteArray, kept);
        m_server->setRoute(kFilePath, route);
        QVERIFY(QDir().mkpath(m_folder));
        QFile earlier(m_folder + QStringLiteral("/pkg.bin"));
        QVERIFY(earlier.open(QIODevice::WriteOnly) && earlier.write("old") == 3);
        earlier.close();
        // The cap is passed at its normal value only to reach the stall time after it.
        auto dialog = std::make_unique<DownloadDialog>(
            nullptr, manifest(QStringLiteral("pkg.bin"), kGoodMd5, QStringLiteral("%1/pkg.bin")), m_folder,
            updateDownloadMaxBytes(), stallMs);
        auto *reveal = dialog->findChild<QPushButton *>(QStringLiteral("revealButton"));
        if (result == QDialog::Rejected)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[DownloadDialog\\] 下载停滞，已中止: "));
        QCOMPARE(runModal(*dialog,
                          [&] {
                              if (reveal->isVisible())
                                  reveal->click();
                          }),
                 result);
        if (result == QDialog::Rejected) {
            QCOMPARE(m_warnings.size(), 1);
            // Both rejected rows use 1000 ms, which the text gives as 1 second. A new rejected row
            // with another stall time needs its own text here.
            QCOMPARE(m_warnings.at(0).text, QStringLiteral("下载失败：1 秒内没有收到数据"));
        }
        QCOMPARE(filesIn(m_folder), (Files{{"pkg.bin", kept}}));
        dialog.reset();
        QTRY_COMPARE(m_server->openConnectionCount(), 0);
    }

    // A refused name or address is logged on one line of its own, escaped and cut.
    void refusedTextsLoggedAsData_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("logged");
        // Unescaped, the line break would end the real log entry and make the rest look like an
        // entry of its own. The expected text has a backslash and an n in its place.
        const QString forged = QStringLiteral("x\n2026-12-19 10:00:00.000 [INFO] [main.cpp:1] FORGED");
        QTest::newRow("name with a forged line")
            << forged << "%1/pkg.bin"
            << "[DownloadDialog] 拒绝的文件名: x\\n2026-12-19 10:00:00.000 [INFO] [main.cpp:1] FORGED";
        // The nul is built from a QChar because in a plain literal it would end the string.
        QTest::newRow("name with a nul") << QString(QChar(0)) + "a.bin"
                                         << "%1/pkg.bin"
                                         << "[DownloadDialog] 拒绝的文件名: \\x00a.bin";
        // Of 300 characters the first 256 are kept, followed by an ellipsis and the full count.
        QTest::newRow("long name") << QString(300, QLatin1Char('n')) << "%1/pkg.bin"
                                   << "[DownloadDialog] 拒绝的文件名: " + QString(256, QLatin1Char('n'))
                + "… (300 chars)";
        QTest::newRow("address with a forged line")
            << "pkg.bin"
            << "file:///x\r\n[INFO] FORGED"
            << "[DownloadDialog] 拒绝的下载地址: file:///x\\r\\n[INFO] FORGED (只取 http 或 https 地址)";
    }
    void refusedTextsLoggedAsData()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, url);
        QFETCH(QString, logged);
        DownloadDialog dialog(nullptr, manifest(fileName, kGoodMd5, url));
        // The whole message has to match and has to come, or the test fails. Registering it after
        // the constructor also means that the refusal must be logged during the run.
        QTest::ignoreMessage(QtWarningMsg, qPrintable(logged));
        QCOMPARE(runModal(dialog), int(QDialog::Rejected));
        QCOMPARE(m_warnings.size(), 1);
    }

    // Without a length the bar stays at 0 until the verified end shows 100.
    void progressWithoutLength()
    {
        HttpRoute route = HttpRoute::ok(payload());
        route.contentLength = false;
        m_server->setRoute(kFilePath, route);
        DownloadDialog dialog(nullptr, manifest(QStringLiteral("pkg.bin"), kGoodMd5, QStringLiteral("%1/pkg.bin")));
        auto *bar = dialog.findChild<QProgressBar *>();
        // Starts with the value before the run and then gathers each change, so any step between 0
        // and 100 would show as an extra entry.
        QList<int> values{bar->value()};
        connect(bar, &QProgressBar::valueChanged, this, [&](int value) { values << value; });
        auto *reveal = dialog.findChild<QPushButton *>(QStringLiteral("revealButton"));
        QCOMPARE(runModal(dialog,
                          [&] {
                              // Rejecting here, after the verified end, must still leave the
                              // finished file in place, as the last check shows.
                              if (reveal->isVisible())
                                  dialog.reject();
                          }),
                 int(QDialog::Rejected));
        QCOMPARE(values, (QList<int>{0, 100}));
        QCOMPARE(filesIn(m_folder), (Files{{"pkg.bin", payload()}}));
    }

    // A regular file where the download folder belongs: the write warning at once, no request.
    void folderThatCannotBeMade()
    {
        // Only the parent is made, so that the blocking file can take the folder's own name.
        // init() removes that file before the next test.
        QVERIFY(QDir().mkpath(QFileInfo(m_folder).path()));
        QFile blocker(m_folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.write("not a folder");
        blocker.close();
        m_server->setRoute(kFilePath, HttpRoute::ok(payload()));
        DownloadDialog dialog(nullptr, manifest(QStringLiteral("pkg.bin"), kGoodMd5, QStringLiteral("%1/pkg.bin")));
        QCOMPARE(runModal(dialog), int(QDialog::Rejected));
        QCOMPARE(m_warnings.size(), 1);
        QCOMPARE(m_warnings.at(0).text, QStringLiteral("无法写入文件：%1/pkg.bin").arg(m_folder));
        QCOMPARE(m_server->requests().size(), 0);
        QVERIFY(QFileInfo(m_folder).isFile());
    }

    // A write that fails (past the process's file size limit, EFBIG) ends the download.
    void writeThatFails()
    {
        m_server->setRoute(kFilePath, HttpRoute::ok(payload()));
        DownloadDialog dialog(nullptr, manifest(QStringLiteral("pkg.bin"), kGoodMd5, QStringLiteral("%1/pkg.bin")));
        int result = 0;
        {
            // 100000 bytes lie below the 300000 of the payload, so writing starts well and fails
            // partway. The empty folder at the end shows that the partial file was removed.
            const zvtest::FileSizeLimit limit(100000);
            QVERIFY(limit.isSet());
            result = runModal(dialog);
        }
        QCOMPARE(result, int(QDialog::Rejected));
        QCOMPARE(m_warnings.size(), 1);
        QCOMPARE(m_warnings.at(0).text, QStringLiteral("无法写入文件：%1/pkg.bin").arg(m_folder));
        QCOMPARE(filesIn(m_folder), Files());
    }

    // "下载" runs the download over the new-version dialog, which stays open after it.
    void newVersionRunsTheDownload()
    {
        m_server->setRoute(kFilePath, HttpRoute::ok(payload()));
        NewVersionDialog dialog(nullptr, manifest(QStringLiteral("pkg.bin"), kGoodMd5, QStringLiteral("%1/pkg.bin")));
        bool clicked = false;
        bool openAfterDownload = false;
        QCOMPARE(runModal(dialog,
                          [&] {
                              if (!clicked) {
                                  clicked = true;
                                  // The download's own modal run happens outside this poll.
                                  QTimer::singleShot(0, &dialog, [&] {
                                      // Returns only when the download dialog has ended. Its loop
                                      // keeps the ticker going, and the other branch of this poll
                                      // finds the dialog as a child and presses its button.
                                      dialog.findChild<QPushButton *>(QStringLiteral("downloadButton"))->click();
                                      // Read between the two clicks: after the download has ended
                                      // and before the close button ends this dialog with
                                      // Rejected.
                                      openAfterDownload = dialog.isVisible();
                                      dialog.findChild<QPushButton *>(QStringLiteral("closeButton"))->click();
                                  });
                              } else if (auto *download = dialog.findChild<DownloadDialog *>()) {
                                  if (auto *reveal = download->findChild<QPushButton *>(QStringLiteral("revealButton"));
                                      reveal->isVisible())
                                      reveal->click();
                              }
                          }),
                 int(QDialog::Rejected));
        QVERIFY(openAfterDownload);
        QCOMPARE(m_opened, QList<QUrl>{QUrl::fromLocalFile(m_folder)});
        QCOMPARE(filesIn(m_folder), (Files{{"pkg.bin", payload()}}));
    }
};

// The class with Q_OBJECT is declared in this source file and not in a header, so its generated
// moc code has to be included below.
ZV_TEST_MAIN(TstUpdateDialogs)
#include "tst_update_dialogs.moc"
