/*
 * Builds the real main window and checks what a user would see in its status bar. Each test gets a
 * new window from init(), finds the labels by object name or by text, emits the console's signals
 * and reads the labels they should end in. Tests about transient messages take hold of the
 * window's own timer instead of waiting six seconds. The database is opened once, before the first
 * window is made.
 */
#include "app/mainwindow.h"
#include "console/getqssstring.h"
#include "console/orbelvideo.h"
#include "link/dbmanager.h"
#include "platform/gui/outside_text.h"
#include "zv_test_main.h"

#include <QFrame>
#include <QStatusBar>
#include <QTextDocument>
#include <QtTest>

#include <algorithm>
#include <memory>

// The main window's status bar and the console's status signals, its style sheet, and the
// delayed centring and font steps.
class TestMainWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainWindow> m_window;

    OrbelVideo *console() const { return m_window->findChild<OrbelVideo *>(); }
    QTimer *tipTimer() const { return m_window->findChild<QTimer *>(QStringLiteral("statusTipTimer")); }
    QLabel *statusLabel(const QString &name) const { return m_window->statusBar()->findChild<QLabel *>(name); }
    // Two of the labels have no object name, so the text they show at the moment is the only way
    // to find them. The text must match exactly; null when no label has it.
    QLabel *labelWithText(const QString &text) const
    {
        const QList<QLabel *> labels = m_window->statusBar()->findChildren<QLabel *>();
        const auto it = std::find_if(labels.begin(), labels.end(),
                                     [&](QLabel *label) { return label->text() == text; });
        return it == labels.end() ? nullptr : *it;
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("Zavrion"));
        QVERIFY(DBManager::instance()->initDatabase());
    }

    // Runs before each test function and each data row, so no text or running timer carries over
    // from the one before.
    void init() { m_window = std::make_unique<MainWindow>(); }
    void cleanup() { m_window.reset(); }

    void statusBarHoldsLabelsAndSeparatorsInOrder()
    {
        // The labels get their places from the layout only once the window is shown, and the order
        // below is judged by these places.
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QStatusBar *bar = m_window->statusBar();

        QList<QLabel *> labels = bar->findChildren<QLabel *>();
        QList<QFrame *> separators;
        // QLabel is itself a QFrame, so the search returns the labels too and they have to be
        // sorted out.
        for (QFrame *frame : bar->findChildren<QFrame *>()) {
            if (!qobject_cast<QLabel *>(frame))
                separators << frame;
        }
        // findChildren() follows the object tree, not the screen, so both lists are sorted from
        // left to right.
        const auto byX = [](QWidget *a, QWidget *b) { return a->x() < b->x(); };
        std::sort(labels.begin(), labels.end(), byX);
        std::sort(separators.begin(), separators.end(), byX);

        QStringList names, texts;
        for (QLabel *label : labels) {
            names << label->objectName();
            texts << label->text();
        }
        QCOMPARE(names,
                 QStringList({QStringLiteral("statusSection1"), QStringLiteral("statusSection2"), QString(), QString(),
                              QStringLiteral("statuSection5"), QStringLiteral("statusTipLabel")}));
        // Texts may already have been replaced by the console; the fixed ones are those it
        // only writes through signals before a camera runs.
        QCOMPARE(texts.at(1), QStringLiteral("Mouse: N/A"));
        QVERIFY(texts.at(5).isEmpty());

        QCOMPARE(separators.size(), 4);
        // Line i stands between labels i and i + 1. Four lines for six labels leave none between
        // statuSection5 and statusTipLabel.
        for (int i = 0; i < 4; ++i) {
            QFrame *line = separators.at(i);
            QCOMPARE(line->frameShape(), QFrame::VLine);
            QCOMPARE(line->frameShadow(), QFrame::Sunken);
            QCOMPARE(line->height(), 18);
            QVERIFY(labels.at(i)->x() < line->x() && line->x() < labels.at(i + 1)->x());
        }

        QLabel *tip = statusLabel(QStringLiteral("statusTipLabel"));
        QCOMPARE(tip->minimumWidth(), 160);
        QCOMPARE(tip->maximumWidth(), 520);
        QCOMPARE(tip->alignment(), Qt::AlignRight | Qt::AlignVCenter);
        QVERIFY(bar->testAttribute(Qt::WA_OpaquePaintEvent));
    }

    void initialTextsBeforeTheConsoleWrites()
    {
        // Read straight after construction: the window is not shown and the test has not run the
        // event loop.
        QCOMPARE(statusLabel(QStringLiteral("statusSection1"))->text(), QStringLiteral("..."));
        QCOMPARE(statusLabel(QStringLiteral("statusSection2"))->text(), QStringLiteral("Mouse: N/A"));
        QCOMPARE(statusLabel(QStringLiteral("statuSection5"))->text(), QStringLiteral("UART: unknown"));
        QVERIFY(labelWithText(QStringLiteral("Freq: N/A")));
        QVERIFY(labelWithText(QStringLiteral("Delta: 0, 0")));
        // The name in use is statuSection5, and the style sheet selects by that spelling; changing
        // it in one place only would lose the style.
        QVERIFY(!statusLabel(QStringLiteral("statusSection5")));
    }

    void styleSheetIsMainSheetThenCheckboxSheet()
    {
        const QString main = getQssString(QStringLiteral(":/res/qss/mainwindow.css"));
        QVERIFY(main.contains(QStringLiteral("QFrame#statuSection5")));
        // Comparing the whole string fixes the order too. In Qt style sheets the later of two
        // equally specific rules wins, so swapping the sheets could change the look.
        QCOMPARE(m_window->styleSheet(), main + getCheckboxQssString());
        QVERIFY(m_window->windowFlags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(m_window->size(), QSize(1500, 800));
    }

    void consoleSignalsReachTheirLabels()
    {
        // Both labels are looked up before the signals go out, because their first text is gone
        // afterwards. mouseChanged ends in the one that began as "Delta: 0, 0", not in the "Mouse:
        // N/A" label.
        QLabel *calc = labelWithText(QStringLiteral("Freq: N/A"));
        QLabel *mouse = labelWithText(QStringLiteral("Delta: 0, 0"));
        QVERIFY(calc && mouse);
        emit console()->calcChanged(QStringLiteral("1920x1080"));
        QCOMPARE(calc->text(), QStringLiteral("1920x1080"));
        emit console()->mouseChanged(QStringLiteral("12,34"));
        QCOMPARE(mouse->text(), QStringLiteral("12,34"));
    }

    void uartStatusShownUnchanged_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("cut");
        QTest::newRow("connected") << true << QStringLiteral("UART: connected") << false;
        QTest::newRow("disconnected") << false << QStringLiteral("UART: disconnected") << false;
        QTest::newRow("with port") << true << QStringLiteral("ttyACM0: connected") << false;
        QTest::newRow("port with markup") << true << QStringLiteral("<b>ttyZV & x: connected") << false;
        // 300 characters and ": connected" make 311, too wide for the label.
        QTest::newRow("port of 300 characters") << true << QString(300, QLatin1Char('n')) + ": connected" << true;
    }

    // As plain text; a long one cut in the middle, whole in the tooltip.
    void uartStatusShownUnchanged()
    {
        QFETCH(bool, connected);
        QFETCH(QString, status);
        QFETCH(bool, cut);
        emit console()->uartStatusChanged(connected, status);
        QLabel *label = statusLabel(QStringLiteral("statuSection5"));
        QCOMPARE(label->textFormat(), Qt::PlainText);
        if (!cut) {
            QCOMPARE(label->text(), status);
        } else {
            // U+2026 is the ellipsis that marks the cut. Both sides must be pieces of the real
            // status, and the end must not be lost.
            const QStringList parts = label->text().split(QChar(0x2026));
            QCOMPARE(parts.size(), 2);
            QVERIFY(status.startsWith(parts.at(0)) && status.endsWith(parts.at(1)) && !parts.at(1).isEmpty());
            // The tooltip is rich text, so it is turned back to plain text before it is compared;
            // markup in a port name has to survive that round trip.
            QTextDocument tip;
            tip.setHtml(label->toolTip());
            QCOMPARE(tip.toPlainText(), status);
        }
        // The status bar widens by the cut name's width at most (the offscreen screen is narrower
        // than the window itself).
        QVERIFY(label->sizeHint().width() <= kNameMaxWidthPx + 2 * label->margin() + 8);
    }

    void messageIsTrimmedAndClearedAfterSixSeconds()
    {
        QLabel *tip = statusLabel(QStringLiteral("statusTipLabel"));
        QTimer *timer = tipTimer();
        QVERIFY(timer);
        // No message has been shown yet, so the timer must still be at rest.
        QVERIFY(!timer->isActive());

        emit console()->statusBarMessageRequested(QStringLiteral("  图片已保存 "));
        QCOMPARE(tip->text(), QStringLiteral("图片已保存"));
        QVERIFY(timer->isActive());
        QVERIFY(timer->isSingleShot());
        QCOMPARE(timer->interval(), 6000);

        timer->start(0);   // let the 6000 ms elapse at once
        QTRY_VERIFY(tip->text().isEmpty());
        QVERIFY(!timer->isActive());
    }

    // The timer is put into a state of the test's own (running with another interval, or
    // stopped); a message must then restart the full 6000 ms, a blank one must leave it alone.
    void blankMessageChangesNothing()
    {
        QLabel *tip = statusLabel(QStringLiteral("statusTipLabel"));
        QTimer *timer = tipTimer();
        m_window->showTransientStatusMessage(QStringLiteral("first"));
        // 1000000 ms cannot run out during the test and cannot be taken for 6000, so an unchanged
        // interval proves that the timer was not started again.
        timer->start(1000000);

        m_window->showTransientStatusMessage(QStringLiteral("   "));
        QCOMPARE(tip->text(), QStringLiteral("first"));
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 1000000);

        // The other half: a stopped timer must not be started by an empty message, here a null
        // string instead of blanks.
        timer->stop();
        m_window->showTransientStatusMessage(QString());
        QCOMPARE(tip->text(), QStringLiteral("first"));
        QVERIFY(!timer->isActive());
    }

    void newMessageRestartsTheFullTime()
    {
        QLabel *tip = statusLabel(QStringLiteral("statusTipLabel"));
        QTimer *timer = tipTimer();
        m_window->showTransientStatusMessage(QStringLiteral("one"));
        timer->start(1000000);

        m_window->showTransientStatusMessage(QStringLiteral("two"));
        QCOMPARE(tip->text(), QStringLiteral("two"));
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 6000);
        // The limit is 6300 ms; time left over from the 1000000 ms set above would be far beyond
        // it.
        QVERIFY(timer->remainingTime() <= 6000 * 105 / 100);   // coarse timers may round by 5%
    }

    void delayedStepsCentreAndSetTheFont()
    {
        // The application font belongs to the process and outlives a window, so it is reset in
        // case an earlier test's window has already changed it.
        QApplication::setFont(QFont());
        QVERIFY(!QApplication::font().fixedPitch());
        m_window->show();
        // Moved away first, so that arriving at 0, 0 must be the work of the delayed step.
        m_window->move(300, 300);
        QCOMPARE(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 800, 800));   // the offscreen screen
        // Plain centring of 1500 in 800 would give x = -350; the expected 0 shows that the
        // window's corner is kept on the screen.
        QTRY_COMPARE(m_window->pos(), QPoint(0, 0));   // 1500 x 800 is larger both ways

        QTRY_VERIFY(QApplication::font().fixedPitch());
        QCOMPARE(QApplication::font().styleHint(), QFont::Monospace);
    }
};

ZV_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
