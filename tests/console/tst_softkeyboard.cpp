// The on-screen keyboard as a widget: its grid, what a click emits, that it never takes the focus
// or the activation, where it shows beside its parent, and one hidden() per hiding.
#include <QtTest>

#include <QGridLayout>
#include <QPushButton>

#include "console/newsoftkeyboard.h"
#include "zv_test_main.h"

namespace {

// Null comes back both for an empty cell and for a cell whose widget is not a push button.
QPushButton *keyAt(QGridLayout *grid, int row, int column)
{
    QLayoutItem *item = grid->itemAtPosition(row, column);
    return item ? qobject_cast<QPushButton *>(item->widget()) : nullptr;
}

// The count drops only on a text match, because && stops before occurrence-- otherwise. Occurrence
// 1 therefore skips the first "Shift" and returns the second, in findChildren order.
QPushButton *keyNamed(NewSoftKeyboard &keyboard, const QString &text, int occurrence = 0)
{
    for (QPushButton *b : keyboard.findChildren<QPushButton *>())
        if (b->text() == text && occurrence-- == 0)
            return b;
    return nullptr;
}

}   // namespace

class TstSoftKeyboard : public QObject
{
    Q_OBJECT

private slots:
    void grid();
    void clickEmits_data();
    void clickEmits();
    void neverTakesFocus();
    void showsBelowTheParentsCentre();
    void oneHiddenPerHiding();
};

void TstSoftKeyboard::grid()
{
    NewSoftKeyboard keyboard;
    auto *grid = keyboard.findChild<QGridLayout *>();
    QVERIFY(grid);
    QCOMPARE(keyAt(grid, 3, 0)->text(), QStringLiteral("ESC"));
    // Fn takes columns 0 and 1, then Ctrl, Alt and Cmd one each, so Space starts at 5. It spans
    // five columns of 32 px: 5 * 32 = 160.
    QPushButton *space = keyAt(grid, 11, 5);
    QCOMPARE(space->text(), QStringLiteral("Space"));
    QCOMPARE(space->size(), QSize(160, 35));
    QCOMPARE(keyAt(grid, 0, 0)->text(), QStringLiteral("CTRL+ALT+DEL"));
    QCOMPARE(keyAt(grid, 0, 0)->size(), QSize(96, 35));
    // The point size differs by key: 11 here, 10 on F1 and 9 on Backspace.
    QCOMPARE(keyAt(grid, 0, 0)->font().pointSize(), 11);
    QCOMPARE(keyAt(grid, 3, 1)->font().pointSize(), 10);
    QCOMPARE(keyAt(grid, 4, 13)->size(), QSize(64, 35));
    QCOMPARE(keyAt(grid, 4, 13)->font().pointSize(), 9);
    // The gap must be a real widget: for a plain spacer item, widget() would be null and there
    // would be no height to check.
    QLayoutItem *spacer = grid->itemAtPosition(2, 0);
    QVERIFY(spacer && spacer->widget());
    QCOMPARE(spacer->widget()->maximumHeight(), 15);
    for (int row : {1, 5, 7, 9, 12})
        for (int column = 0; column < 15; ++column)
            QVERIFY2(!grid->itemAtPosition(row, column), qPrintable(QStringLiteral("%1,%2").arg(row).arg(column)));
    QCOMPARE(keyboard.findChildren<QPushButton *>().size(), 80);   // 79 keys and the close button
}

void TstSoftKeyboard::clickEmits_data()
{
    // Column names must match the QFETCH names in clickEmits(), which looks them up by string.
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("occurrence");
    QTest::addColumn<QString>("emitted");
    QTest::newRow("Q") << "Q" << 0 << "Q";
    QTest::newRow("Space") << "Space" << 0 << " ";
    QTest::newRow("Enter") << "Enter" << 0 << "\n";
    QTest::newRow("Backspace") << "Backspace" << 0 << QString(QChar(0x08));
    QTest::newRow("Tab") << "Tab" << 0 << "\t";
    QTest::newRow("CTRL+ALT+DEL") << "CTRL+ALT+DEL" << 0 << "ctrl+alt+del";
    // Both Shift keys carry the same text and emit the same one, so the occurrence is what makes
    // the two rows click different buttons.
    QTest::newRow("left Shift") << "Shift" << 0 << "SHIFT";
    QTest::newRow("right Shift") << "Shift" << 1 << "SHIFT";
    QTest::newRow("power") << "\u23FB" << 0 << "POWER";
}

void TstSoftKeyboard::clickEmits()
{
    QFETCH(QString, key);
    QFETCH(int, occurrence);
    QFETCH(QString, emitted);
    NewSoftKeyboard keyboard;
    keyboard.show();
    QSignalSpy pressed(&keyboard, &NewSoftKeyboard::keyPressed);
    QPushButton *button = keyNamed(keyboard, key, occurrence);
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
    // The count comes first, so that a click emitting nothing fails here instead of reading an
    // entry the spy does not have.
    QCOMPARE(pressed.count(), 1);
    QCOMPARE(pressed.first().first().toString(), emitted);
}

void TstSoftKeyboard::neverTakesFocus()
{
    NewSoftKeyboard keyboard;
    QVERIFY(keyboard.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    QVERIFY(keyboard.windowFlags().testFlag(Qt::Tool));
    QVERIFY(keyboard.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(keyboard.testAttribute(Qt::WA_ShowWithoutActivating));
    // The search covers the close button as well as the keys, since a click on either could
    // otherwise move the focus.
    for (const QPushButton *b : keyboard.findChildren<QPushButton *>())
        QCOMPARE(b->focusPolicy(), Qt::NoFocus);
}

void TstSoftKeyboard::showsBelowTheParentsCentre()
{
    QWidget parent;
    // Odd sizes give the rectangle an exact middle pixel: x runs from 100 to 900, centre 500, and
    // y from 80 to 680, centre 380. Even sizes would bring rounding into the expected position.
    parent.setGeometry(100, 80, 801, 601);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    NewSoftKeyboard keyboard(&parent);
    // A fixed size makes the halves known, 300 and 200, so the top left corner is expected at
    // (200, 230).
    keyboard.resize(600, 400);
    keyboard.show();
    // Centre (100 + 400, 80 + 300) = (500, 380); the keyboard's centre 50 px below it.
    QCOMPARE(keyboard.pos(), QPoint(500 - 300, 380 + 50 - 200));
}

void TstSoftKeyboard::oneHiddenPerHiding()
{
    NewSoftKeyboard keyboard;
    QSignalSpy hidden(&keyboard, &NewSoftKeyboard::hidden);
    keyboard.show();
    keyboard.hide();
    QCOMPARE(hidden.count(), 1);
    keyboard.show();
    keyboard.hide();
    QCOMPARE(hidden.count(), 2);
    // A handler that shows and hides the keyboard again: that hiding emits nothing more.
    bool again = true;
    // The spy was connected before this handler and records the nested hiding too, if that one
    // emits.
    connect(&keyboard, &NewSoftKeyboard::hidden, &keyboard, [&] {
        if (!again)
            return;
        // Cleared before the nested hide(), so that an emission from it would return at once
        // instead of recursing.
        again = false;
        keyboard.show();
        keyboard.hide();
    });
    keyboard.show();
    keyboard.hide();
    QCOMPARE(hidden.count(), 3);
    // Proves that the handler ran; without it a count of 3 could also mean that no nested hiding
    // took place.
    QVERIFY(!again);
}

// The moc include after this line is needed because the Q_OBJECT class is defined in a .cpp file.
ZV_TEST_MAIN(TstSoftKeyboard)
#include "tst_softkeyboard.moc"
