#include "app/logexport.h"
#include "app/logpage_rules.h"
#include "env/file_size_limit.h"
#include "env/process_memory.h"

#include <QtTest>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <zlib.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// The log page's files and its zip export on real files: which files are listed, and that the
// archive read back with QuaZip holds exactly them, or that a failed export leaves no archive and
// an earlier file it was to replace as it was.
class TestLogExport : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString writeFile(const QString &path, const QByteArray &content, int ageSeconds)
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.flush())
            return QString();
        file.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime);
        return path;
    }

    static QByteArray noise(int size)
    {
        QByteArray bytes(size, Qt::Uninitialized);
        QRandomGenerator generator(7);
        generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
        return bytes;
    }

    // Entry names and contents of an archive, in its order.
    static QList<QPair<QString, QByteArray>> readBack(const QString &zipPath)
    {
        QList<QPair<QString, QByteArray>> entries;
        QuaZip zip(zipPath);
        if (!zip.open(QuaZip::mdUnzip))
            return entries;
        for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
            QuaZipFile entry(&zip);
            entry.open(QIODevice::ReadOnly);
            entries.append({zip.getCurrentFileName(), entry.readAll()});
        }
        return entries;
    }

    QString sub(const QString &name) const { return m_dir.filePath(name); }

    static QByteArray contentOf(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        QDir(m_dir.path()).removeRecursively();
        QVERIFY(QDir().mkpath(m_dir.path()));
    }

    // 12 log files and 3 crash reports: the ten newest logs, then the reports, each newest first.
    void listsTenNewestLogsThenCrashReports()
    {
        QVERIFY(QDir().mkpath(sub("log")) && QDir().mkpath(sub("crash/folder")));
        for (int i = 1; i <= 12; ++i)   // zavrion-01 is the newest
            QVERIFY(!writeFile(sub(QStringLiteral("log/zavrion-%1.log").arg(i, 2, 10, QLatin1Char('0'))), "x", i * 60)
                         .isEmpty());
        QVERIFY(!writeFile(sub("log/other.log"), "x", 0).isEmpty());
        QVERIFY(!writeFile(sub("crash/b.ips"), "x", 300).isEmpty());
        QVERIFY(!writeFile(sub("crash/a.crash"), "x", 100).isEmpty());
        QVERIFY(!writeFile(sub("crash/c"), "x", 200).isEmpty());
        QVERIFY(!writeFile(sub("crash/.hidden"), "x", 0).isEmpty());

        const LogPageFiles files = listLogPageFiles(sub("log"), sub("crash"));
        QStringList logs, crashes;
        for (const QFileInfo &f : files.logs)
            logs << f.fileName();
        for (const QFileInfo &f : files.crashReports)
            crashes << f.fileName();
        QCOMPARE(
            logs,
            QStringList({"zavrion-01.log", "zavrion-02.log", "zavrion-03.log", "zavrion-04.log", "zavrion-05.log",
                         "zavrion-06.log", "zavrion-07.log", "zavrion-08.log", "zavrion-09.log", "zavrion-10.log"}));
        QCOMPARE(crashes, QStringList({"a.crash", "c", "b.ips"}));
    }

    void missingFoldersListNothing()
    {
        const LogPageFiles files = listLogPageFiles(sub("nolog"), QString());
        QVERIFY(files.logs.isEmpty());
        QVERIFY(files.crashReports.isEmpty());
    }

    // Flat, in the given order, bytes equal; the entries carry the files' time stamps.
    void archiveHoldsEveryFileFlatInOrder()
    {
        QVERIFY(QDir().mkpath(sub("log")) && QDir().mkpath(sub("crash")));
        const QByteArray big = noise(200000);
        const QStringList paths = {writeFile(sub("log/zavrion-2.log"), "second\n", 10),
                                   writeFile(sub("log/zavrion-1.log"), big, 20),
                                   writeFile(sub("crash/app.ips"), QByteArray(5000, 'c'), 30),
                                   writeFile(sub("crash/empty"), QByteArray(), 40)};
        const LogExportResult result = exportToZip(paths, sub("out.zip"));
        QVERIFY(result.kept());
        QCOMPARE(result.added, QStringList({"zavrion-2.log", "zavrion-1.log", "app.ips", "empty"}));
        QVERIFY(result.skipped.isEmpty());

        const auto entries = readBack(sub("out.zip"));
        QCOMPARE(entries.size(), 4);
        QCOMPARE(entries.at(0), qMakePair(QStringLiteral("zavrion-2.log"), QByteArray("second\n")));
        QCOMPARE(entries.at(1).first, QStringLiteral("zavrion-1.log"));
        QVERIFY(entries.at(1).second == big);
        QCOMPARE(entries.at(2), qMakePair(QStringLiteral("app.ips"), QByteArray(5000, 'c')));
        QCOMPARE(entries.at(3), qMakePair(QStringLiteral("empty"), QByteArray()));

        QuaZip zip(sub("out.zip"));
        QVERIFY(zip.open(QuaZip::mdUnzip));
        QVERIFY(zip.setCurrentFile(QStringLiteral("app.ips")));
        QuaZipFileInfo64 info;
        QVERIFY(zip.getCurrentFileInfo(&info));
        QCOMPARE(info.method, quint16(Z_DEFLATED));
        const qint64 skew = info.dateTime.secsTo(QFileInfo(paths.at(2)).lastModified());
        QVERIFY2(qAbs(skew) <= 2, qPrintable(QString::number(skew)));   // zip times have 2 s steps
    }

    // A run's log has no size limit: one of 512 MiB (sparse, with text at its start and end) is
    // exported whole without being held in memory.
    void largeLogIsExportedWithoutHoldingIt()
    {
        const QString path = sub("zavrion-big.log");
        constexpr qint64 size = qint64(512) << 20;
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("first line\n") == 11 && file.resize(size)
                    && file.seek(size - 9) && file.write("last line") == 9);
        }
        QVERIFY(zvtest::resetResidentPeak());
        const qint64 residentAtStart = zvtest::residentBytes();
        const LogExportResult result = exportToZip({path}, sub("out.zip"));
        const qint64 peakAbove = zvtest::residentPeakBytes() - residentAtStart;
        QVERIFY(result.kept());
        qInfo("memory peak %lld MB above the start", peakAbove >> 20);
        QVERIFY2(peakAbove < (qint64(128) << 20), "the export held the file in memory");

        QuaZip zip(sub("out.zip"));
        QVERIFY(zip.open(QuaZip::mdUnzip) && zip.goToFirstFile());
        QuaZipFileInfo64 info;
        QVERIFY(zip.getCurrentFileInfo(&info));
        QCOMPARE(qint64(info.uncompressedSize), size);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        uLong crc = crc32(0, nullptr, 0);
        for (QByteArray piece = file.read(1 << 20); !piece.isEmpty(); piece = file.read(1 << 20))
            crc = crc32(crc, reinterpret_cast<const Bytef *>(piece.constData()), uInt(piece.size()));
        QCOMPARE(quint32(info.crc), quint32(crc));
    }

    // Exported over an earlier file, which the archive replaces.
    void fileDeletedAfterListingIsSkipped()
    {
        const QStringList paths = {writeFile(sub("zavrion-1.log"), "one", 0), writeFile(sub("zavrion-2.log"), "two", 0),
                                   writeFile(sub("zavrion-3.log"), "three", 0)};
        QVERIFY(QFile::remove(paths.at(1)));
        QVERIFY(!writeFile(sub("out.zip"), noise(8000), 0).isEmpty());
        const LogExportResult result = exportToZip(paths, sub("out.zip"));
        QVERIFY(result.kept());
        QCOMPARE(result.added, QStringList({"zavrion-1.log", "zavrion-3.log"}));
        QCOMPARE(result.skipped, QStringList({paths.at(1)}));
        const auto entries = readBack(sub("out.zip"));
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries.at(1), qMakePair(QStringLiteral("zavrion-3.log"), QByteArray("three")));
    }

    void allFilesGoneIsAFailureWithNoArchive_data()
    {
        QTest::addColumn<QByteArray>("earlier");
        QTest::newRow("new file") << QByteArray();
        QTest::newRow("over an earlier archive") << noise(8000);
    }

    // An earlier file the export was to replace is left as it was.
    void allFilesGoneIsAFailureWithNoArchive()
    {
        QFETCH(QByteArray, earlier);
        if (!earlier.isEmpty())
            QVERIFY(!writeFile(sub("out.zip"), earlier, 0).isEmpty());
        const QStringList paths = {sub("gone-1.log"), sub("gone-2.log")};
        const LogExportResult result = exportToZip(paths, sub("out.zip"));
        QCOMPARE(result.failure, LogExportResult::Failure::NothingAdded);
        QCOMPARE(result.skipped, paths);
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden),
                 earlier.isEmpty() ? QStringList() : QStringList{"out.zip"});
        QVERIFY(contentOf(sub("out.zip")) == earlier);
    }

    void uncreatablePathIsAFailure_data()
    {
        QTest::addColumn<QString>("zipName");
        QTest::newRow("missing folder") << "no/such/folder/out.zip";
        QTest::newRow("a folder") << "folder";
        QTest::newRow("300-character name") << QString(296, QLatin1Char('n')) + QStringLiteral(".zip");
    }

    void uncreatablePathIsAFailure()
    {
        QFETCH(QString, zipName);
        QVERIFY(QDir().mkpath(sub("folder")));
        const LogExportResult result = exportToZip({writeFile(sub("a.log"), "a", 0)}, sub(zipName));
        QCOMPARE(result.failure, LogExportResult::Failure::CannotCreate);
        QVERIFY(!QFileInfo(sub(zipName)).isFile());
        QVERIFY(QFileInfo(sub("folder")).isDir());
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList({"a.log", "folder"}));
    }

    // QuaZip itself reports success on a full disk; only the archive's QFile knows. The device is a
    // node of the machine's "full" device made in the test's own folder, never the machine's own
    // /dev/full: an export that replaced or removed its target would take only this copy. A user
    // who may make no node gets a link to /dev/full, which such a user can neither replace nor remove.
    void fullDeviceIsAFailure()
    {
        const QString device = sub("full");
        if (::mknod(QFile::encodeName(device).constData(), S_IFCHR | 0666, makedev(1, 7)) != 0
            && (::geteuid() == 0 || !QFile::link(QStringLiteral("/dev/full"), device)))
            QSKIP("neither a device node nor a link to /dev/full can be made here");
        const LogExportResult result = exportToZip({writeFile(sub("a.log"), noise(100000), 0)}, device);
        QCOMPARE(result.failure, LogExportResult::Failure::WriteFailed);
        QCOMPARE(result.detail, QStringLiteral("No space left on device"));
        struct stat info = {};
        QVERIFY(::stat(QFile::encodeName(device).constData(), &info) == 0 && S_ISCHR(info.st_mode));   // left alone
        QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("full*")}, QDir::AllEntries | QDir::System),
                 QStringList{QStringLiteral("full")});
    }

    void diskFillingUpLeavesNoArchive_data()
    {
        QTest::addColumn<QByteArray>("earlier");
        QTest::newRow("new file") << QByteArray();
        QTest::newRow("over an earlier archive") << noise(8000);
    }

    // A disk that fills up while the archive is written (a file-size limit of 16 KiB): no broken
    // archive stays behind, and a file the export was to replace is left as it was.
    void diskFillingUpLeavesNoArchive()
    {
        QFETCH(QByteArray, earlier);
        const QStringList sources = {writeFile(sub("a.log"), noise(40000), 0), writeFile(sub("b.log"), noise(40000), 0),
                                     writeFile(sub("c.log"), noise(40000), 0)};
        if (!earlier.isEmpty())
            QVERIFY(!writeFile(sub("out.zip"), earlier, 0).isEmpty());
        LogExportResult result;
        {
            const zvtest::FileSizeLimit limit(16 * 1024);
            QVERIFY(limit.isSet());
            result = exportToZip(sources, sub("out.zip"));
        }

        QCOMPARE(result.failure, LogExportResult::Failure::WriteFailed);
        QVERIFY(!result.detail.isEmpty());
        QStringList left = {"a.log", "b.log", "c.log"};
        if (!earlier.isEmpty())
            left << "out.zip";
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), left);
        QVERIFY(contentOf(sub("out.zip")) == earlier);
    }
};

QTEST_APPLESS_MAIN(TestLogExport)
#include "tst_log_export.moc"
