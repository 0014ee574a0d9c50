/*
 * Drives a CustomTitleBar inside a real QWidget and judges it from outside, by the window's state,
 * position and size. Every test calls makeWindow first, acts through the dots or through mouse
 * events on the bar, and leaves the window to cleanup. The bar applies part of a restore a little
 * later, so tests that compare geometry after one call waitPastDeferredStep first.
 */
#include "app/customtitlebar.h"
#include "zv_test_main.h"

#include <QtTest>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

// The title bar on a plain top-level window (offscreen, where maximize takes the screen): its
// dots, maximize and restore with the deferred geometry, a maximized start, dragging and the
// double click.
class TestTitleBar : public QObject
{
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;
    // Not owned here: the bar is a child of m_window and dies with it, so the pointer is valid
    // only from makeWindow until cleanup.
    CustomTitleBar *m_bar = nullptr;

    QPushButton *button(const char *name) const { return m_bar->findChild<QPushButton *>(QString::fromLatin1(name)); }

    void makeWindow(Qt::WindowStates state = Qt::WindowNoState)
    {
        m_window = std::make_unique<QWidget>();
        m_window->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        m_window->setGeometry(60, 50, 500, 300);
        // Set before the bar is constructed, so the bar is already created on a maximized window
        // when a test asks for that start.
        m_window->setWindowState(state);
        m_bar = new CustomTitleBar(m_window.get());
        auto *layout = new QVBoxLayout(m_window.get());
        // Without margins the bar's origin is the window's origin, which lets the drag tests use
        // bar coordinates as window offsets.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_bar);
        layout->addStretch();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    // A precise single shot started after the bar's 10 ms step fires after it: once it has fired,
    // the bar's deferred step has run.
    static void waitPastDeferredStep()
    {
        bool fired = false;
        QTimer::singleShot(15, Qt::PreciseTimer, [&fired] { fired = true; });
        // The retry loop runs the event loop; without it neither this timer nor the bar's own
        // could fire.
        QTRY_VERIFY(fired);
    }

    // The local position is mapped anew from the global one on each call, so it stays right after
    // the window has moved. Delivery is synchronous: the effect can be compared on the next line.
    void sendMouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, const QPoint &global)
    {
        QMouseEvent event(type, QPointF(m_bar->mapFromGlobal(global)), QPointF(global), button, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(m_bar, &event);
    }

private slots:
    void cleanup() { m_window.reset(); }

    void dotsHugTheLeftEnd()
    {
        makeWindow();
        QCOMPARE(m_bar->objectName(), QStringLiteral("customTitleBar"));
        QCOMPARE(m_bar->height(), 35);
        const QStringList names = {"closeButton", "minimizeButton", "maximizeButton"};
        const QStringList texts = {"x", "-", "\u25A1"};
        for (int i = 0; i < 3; ++i) {
            QPushButton *dot = button(qPrintable(names.at(i)));
            QVERIFY(dot);
            QCOMPARE(dot->text(), texts.at(i));
            QCOMPARE(dot->size(), QSize(16, 16));   // the style sheet wins over the fixed 30 x 30
            QCOMPARE(dot->x(), 16 * i);             // touching, from the left end
        }
    }

    void maximizeThenRestoreGivesTheOldGeometry()
    {
        makeWindow();
        const QRect before = m_window->geometry();
        QTest::mouseClick(button("maximizeButton"), Qt::LeftButton);
        QVERIFY(m_window->isMaximized());
        QVERIFY(m_bar->isMaximizedByBar());
        QCOMPARE(button("maximizeButton")->text(), QStringLiteral("\u25AB"));
        // The geometry may follow the state change late. It has to differ at some point, or the
        // comparison after the restore would prove nothing.
        QTRY_VERIFY(m_window->geometry() != before);

        QTest::mouseClick(button("maximizeButton"), Qt::LeftButton);
        QVERIFY(!m_window->isMaximized());
        QCOMPARE(button("maximizeButton")->text(), QStringLiteral("\u25A1"));
        waitPastDeferredStep();
        QCOMPARE(m_window->geometry(), before);
    }

    // The saved geometry stays invalid until the bar maximizes: the first restore sets none.
    void maximizedStartRestoresWithoutGeometry()
    {
        makeWindow(Qt::WindowMaximized);
        QVERIFY(m_bar->isMaximizedByBar());
        QCOMPARE(button("maximizeButton")->text(), QStringLiteral("\u25AB"));

        QTest::mouseClick(button("maximizeButton"), Qt::LeftButton);
        QVERIFY(!m_window->isMaximized());
        // Set between the click and the deferred step, so a step that applied any rectangle would
        // overwrite it and fail the comparison.
        const QRect mine(120, 90, 410, 260);
        m_window->setGeometry(mine);
        waitPastDeferredStep();
        QCOMPARE(m_window->geometry(), mine);
    }

    void doubleClickTwiceReturnsToTheFirstState()
    {
        makeWindow();
        const QRect before = m_window->geometry();
        // x = 200 lies right of the dots, which end at 48, so the bar itself gets the double
        // click.
        QTest::mouseDClick(m_bar, Qt::LeftButton, Qt::NoModifier, QPoint(200, 10));
        QVERIFY(m_window->isMaximized());
        QTest::mouseDClick(m_bar, Qt::LeftButton, Qt::NoModifier, QPoint(200, 10));
        QVERIFY(!m_window->isMaximized());
        waitPastDeferredStep();
        QCOMPARE(m_window->geometry(), before);
    }

    // With the window at (60, 50) the press is at (260, 60) on the screen; the move to (297, 81)
    // takes the window to (97, 71). The later move without a button must leave it there.
    void leftDragMovesByTheDelta()
    {
        makeWindow();
        const QPoint start = m_window->frameGeometry().topLeft();
        const QPoint press = m_bar->mapToGlobal(QPoint(200, 10));
        sendMouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, press);
        sendMouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, press + QPoint(37, 21));
        QCOMPARE(m_window->frameGeometry().topLeft(), start + QPoint(37, 21));
        sendMouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, press + QPoint(37, 21));
        sendMouse(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, press + QPoint(90, 90));
        QCOMPARE(m_window->frameGeometry().topLeft(), start + QPoint(37, 21));
    }

    void rightDragMovesNothing()
    {
        makeWindow();
        const QPoint start = m_window->frameGeometry().topLeft();
        const QPoint press = m_bar->mapToGlobal(QPoint(200, 10));
        sendMouse(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, press);
        sendMouse(QEvent::MouseMove, Qt::NoButton, Qt::RightButton, press + QPoint(40, 40));
        QCOMPARE(m_window->frameGeometry().topLeft(), start);
    }

    // Dragging a maximized window restores it under the cursor at half the bar's size; the
    // deferred step then applies the saved geometry and the next move places it again.
    void draggingAMaximizedWindowRestoresIt()
    {
        makeWindow();
        const QSize normalSize = m_window->size();
        QTest::mouseClick(button("maximizeButton"), Qt::LeftButton);
        // Either dimension may be the one that grows. The wait matters because the next line reads
        // the maximized width.
        QTRY_VERIFY(m_window->width() > normalSize.width() || m_window->height() > normalSize.height());
        // Taken while maximized: after the restore the bar is 500 wide and this would give 250.
        const int half = m_bar->width() / 2;

        const QPoint press = m_bar->mapToGlobal(QPoint(300, 10));
        sendMouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, press);
        sendMouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, press + QPoint(10, 10));
        QVERIFY(!m_bar->isMaximizedByBar());
        QVERIFY(!m_window->isMaximized());
        // The cursor ends up at the bar's middle, 17 being 35 / 2 rounded down. No event loop has
        // run since the move, so the deferred step is still pending.
        QCOMPARE(m_window->frameGeometry().topLeft(), press + QPoint(10, 10) - QPoint(half, 17));

        waitPastDeferredStep();
        QCOMPARE(m_window->geometry(), QRect(QPoint(60, 50), normalSize));
        // The drag goes on with the offset from the maximized width, although the window has its
        // old size again.
        sendMouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, press + QPoint(20, 30));
        QCOMPARE(m_window->frameGeometry().topLeft(), press + QPoint(20, 30) - QPoint(half, 17));
    }

    void closeAndMinimizeDots()
    {
        makeWindow();
        QTest::mouseClick(button("minimizeButton"), Qt::LeftButton);
        QVERIFY(m_window->isMinimized());
        // Qt counts a minimized window as visible, so the final check really depends on the close.
        m_window->showNormal();
        QTest::mouseClick(button("closeButton"), Qt::LeftButton);
        QVERIFY(!m_window->isVisible());
    }

    // A window that refuses to close stays.
    void closeIsARequest()
    {
        makeWindow();
        struct Refuser : QObject
        {
            bool eventFilter(QObject *, QEvent *event) override
            {
                if (event->type() != QEvent::Close)
                    return false;
                // close() goes by the event's accepted flag, so ignoring it is what refuses.
                // Returning true keeps the event from the window, whose default handler would
                // accept it again.
                event->ignore();
                return true;
            }
        } refuser;
        m_window->installEventFilter(&refuser);
        QTest::mouseClick(button("closeButton"), Qt::LeftButton);
        QVERIFY(m_window->isVisible());
        // The window outlives refuser, which ends with this function.
        m_window->removeEventFilter(&refuser);
    }
};

ZV_TEST_MAIN(TestTitleBar)
#include "tst_title_bar.moc"
