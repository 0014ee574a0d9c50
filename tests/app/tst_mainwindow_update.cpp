// The main window's side of the update check: the badge follows the results and settingBtn's
// size, and the about box leads to the new-version dialog with the kept manifest.
#include "app/aboutdialog.h"
#include "app/mainwindow.h"
#include "app/newversiondialog.h"
#include "link/dbmanager.h"
#include "zv_test_main.h"

#include <QLabel>
#include <QToolButton>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Every test passes this same valid manifest, even along with a result of false, so differences in
// behaviour come from the result flag and not from the data.
AppVersionManifest offered()
{
    AppVersionManifest m;
    m.VersionNo = QStringLiteral("0.9.1");
    m.FileName = QStringLiteral("Zavrion-0.9.1.bin");
    m.md5 = QStringLiteral("0123456789abcdef0123456789abcdef");
    m.Url = QStringLiteral("http://127.0.0.1:1/Zavrion-0.9.1.bin");
    m.ChangeLog = QStringLiteral("notes");
    m.valid = true;
    return m;
}

}   // namespace

// Results are fed in by calling onUpdateCheckFinished directly, and Qt Test runs the private
// slots, with init and cleanup around each test.
class TstMainWindowUpdate : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainWindow> m_window;

    // Both lookups go by object name and give null when no child has it, so renaming either widget
    // in the window breaks these tests.
    QToolButton *settingBtn() const { return m_window->findChild<QToolButton *>(QStringLiteral("settingBtn")); }
    QLabel *badge() const { return m_window->findChild<QLabel *>(QStringLiteral("settingBadge")); }

    // Runs the about box as a click on settingBtn does; act answers each dialog that opens and
    // returns the class names of the dialogs seen, in order.
    QStringList runAbout(const std::function<void(QDialog *)> &act)
    {
        QStringList seen;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            // A dialog stays active over many ticks, so one with the same class name as the last
            // entry is skipped and act answers it once. Two dialogs of one class in a row would
            // therefore count as one.
            if (!dialog || !dialog->isVisible()
                || (!seen.isEmpty() && seen.last() == dialog->metaObject()->className()))
                return;
            seen << dialog->metaObject()->className();
            act(dialog);
        });
        // The polling has to start before the click, because click() returns only once the modal
        // dialogs are done and the timer fires from inside their event loops.
        poll.start(10);
        settingBtn()->click();
        return seen;
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("Zavrion"));
        // A failure here makes Qt Test skip all the test functions.
        QVERIFY(DBManager::instance()->initDatabase());
    }
    void init()
    {
        // A fresh window for each test keeps a manifest from one test out of the next. It must
        // also be shown, since isVisible() is false for a child of a hidden window.
        m_window = std::make_unique<MainWindow>();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void cleanup() { m_window.reset(); }

    void badgeFollowsResultsAndButtonSize()
    {
        // As a child of the button, the badge has coordinates relative to the button's top left
        // corner.
        QVERIFY(badge() && badge()->parentWidget() == settingBtn());
        QCOMPARE(badge()->text(), QStringLiteral("🔴"));
        // Clicks that land on the badge must still reach the button beneath it.
        QVERIFY(badge()->testAttribute(Qt::WA_TransparentForMouseEvents));
        QVERIFY(!badge()->isVisible());

        m_window->onUpdateCheckFinished(true, offered());
        QVERIFY(badge()->isVisible());
        QCOMPARE(badge()->y(), 5);
        QCOMPARE(badge()->x() + badge()->width(), settingBtn()->width() - 5);

        settingBtn()->setFixedSize(80, 60);
        // The layout may apply the new size only after events are processed, so the width is
        // polled first. The badge's right edge then belongs at 80 - 5 = 75.
        QTRY_COMPARE(settingBtn()->width(), 80);
        QCOMPARE(badge()->x() + badge()->width(), 75);
        QCOMPARE(badge()->y(), 5);
        // At width 4 the right-aligned x would be 4 - 5 minus the badge's width, which is
        // negative, so x is held at 0 while y stays 5.
        settingBtn()->setFixedSize(4, 30);
        QTRY_COMPARE(settingBtn()->width(), 4);
        QCOMPARE(badge()->pos(), QPoint(0, 5));

        m_window->onUpdateCheckFinished(false, offered());
        QVERIFY(!badge()->isVisible());
    }

    void updateLinkOpensTheKeptManifest()
    {
        m_window->onUpdateCheckFinished(true, offered());
        QString versionLine, fileName;
        const QStringList seen = runAbout([&](QDialog *dialog) {
            if (auto *about = qobject_cast<AboutDialog *>(dialog)) {
                auto *label = about->findChild<QLabel *>(QStringLiteral("versionLabel"));
                versionLine = label->text();
                // Emitting the signal by hand stands in for a user's click on the link.
                emit label->linkActivated(QStringLiteral("zvc://update"));
            } else {
                fileName = dialog->findChild<QLabel *>(QStringLiteral("fileNameLabel"))->text();
                dialog->reject();
            }
        });
        QCOMPARE(seen, (QStringList{"AboutDialog", "NewVersionDialog"}));
        QVERIFY(versionLine.endsWith(QStringLiteral(">[有更新]</a>")));
        QCOMPARE(fileName, QStringLiteral("Zavrion-0.9.1.bin"));
    }

    // A later result of false clears the kept manifest and the about box's link.
    void laterFalseClearsTheManifest()
    {
        m_window->onUpdateCheckFinished(true, offered());
        m_window->onUpdateCheckFinished(false, offered());
        // The start value "unset" shows that the empty name compared below was really read from
        // the dialog.
        QString versionLine, fileName = QStringLiteral("unset");
        const QStringList seen = runAbout([&](QDialog *dialog) {
            if (auto *about = qobject_cast<AboutDialog *>(dialog)) {
                auto *label = about->findChild<QLabel *>(QStringLiteral("versionLabel"));
                versionLine = label->text();
                // The text holds no link by now, yet the signal still opens the new-version
                // dialog, this time with an empty file name.
                emit label->linkActivated(QStringLiteral("zvc://update"));
            } else {
                fileName = dialog->findChild<QLabel *>(QStringLiteral("fileNameLabel"))->text();
                dialog->reject();
            }
        });
        QVERIFY(!versionLine.contains(QStringLiteral("<a")));
        QCOMPARE(seen, (QStringList{"AboutDialog", "NewVersionDialog"}));
        QCOMPARE(fileName, QString());
    }

    void aboutClosedOpensNothingMore()
    {
        m_window->onUpdateCheckFinished(true, offered());
        // Even accept() with a manifest kept leads nowhere further; only the link does.
        const QStringList seen = runAbout([](QDialog *dialog) { dialog->accept(); });
        QCOMPARE(seen, QStringList{"AboutDialog"});
        QVERIFY(!QApplication::activeModalWidget());
    }
};

ZV_TEST_MAIN(TstMainWindowUpdate)
#include "tst_mainwindow_update.moc"
