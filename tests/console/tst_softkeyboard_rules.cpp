// The on-screen keyboard from tables: where each key sits in the grid, its size, the rows that
// stay empty, and the text a click emits.
#include <QtTest>

#include <QSet>

#include "console/softkeyboard_rules.h"

namespace {

// The result points into the caller's list, which must outlive it. An empty text finds the spacer,
// and null means that there are fewer matches than asked for.
const SoftKeyCell *cellOf(const QList<SoftKeyCell> &cells, const QString &text, int occurrence = 0)
{
    for (const SoftKeyCell &c : cells) {
        if (c.text == text && occurrence-- == 0)
            return &c;
    }
    return nullptr;
}

}   // namespace

class TestSoftKeyboardRules : public QObject
{
    Q_OBJECT

private slots:
    // 87 entries less 8 breaks leave 79, the number of keys. The spacer is not counted on top of
    // these, although the grid has a cell for it.
    void layoutHas87Entries()
    {
        const QList<SoftKeyEntry> layout = softKeyLayout();
        QCOMPARE(layout.size(), 87);
        int breaks = 0;
        // Adds 1 for an entry that has both marks of a break, span -1 and an empty label, and 0
        // for the others.
        for (const SoftKeyEntry &e : layout)
            breaks += e.span == -1 && e.label.isEmpty();
        QCOMPARE(breaks, 8);
    }

    // Every row of the grid as its keys' texts from left to right.
    void rows_data()
    {
        // The keys of a row are written as one string joined by spaces. That stays unambiguous
        // because no key text contains a space; the space bar's own text is the word "Space".
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("keys");
        QTest::newRow("0") << 0 << "CTRL+ALT+DEL";
        QTest::newRow("3") << 3 << "ESC F1 F2 F3 F4 F5 F6 F7 F8 F9 F10 F11 F12 \u23FB";
        QTest::newRow("4") << 4 << "` 1 2 3 4 5 6 7 8 9 0 - = Backspace";
        QTest::newRow("6") << 6 << "Tab Q W E R T Y U I O P [ ] \\";
        QTest::newRow("8") << 8 << "Caps A S D F G H J K L ; ' Enter";
        QTest::newRow("10") << 10 << "Shift Z X C V B N M , . / Shift \u2191";
        QTest::newRow("11") << 11 << "Fn Ctrl Alt Cmd Space Cmd Alt \u2190 \u2193 \u2192";
    }
    // Walks the cells in the order softKeyGrid() returns them and adds up their spans, so that a
    // row has to start at column 0 and come from left to right. In row 11 Fn spans 2, so Ctrl is
    // expected at 2; Space starts at 5 with span 5, so the next Cmd is expected at 10.
    void rows()
    {
        QFETCH(int, row);
        QFETCH(QString, keys);
        QStringList texts;
        int column = 0;
        for (const SoftKeyCell &c : softKeyGrid(softKeyLayout())) {
            // Cells of other rows are skipped before the column is compared, so they do not
            // disturb the running sum.
            if (c.row != row)
                continue;
            QCOMPARE(c.column, column);   // no gap, no overlap
            texts << c.text;
            column += c.span;
        }
        QCOMPARE(texts.join(QLatin1Char(' ')), keys);
    }

    void keyPlace_data()
    {
        // Sizes follow the column span at 32 px a column: 96 is three columns, 64 two and 160
        // five. The height is 35 for these keys.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("occurrence");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<QSize>("size");
        QTest::newRow("CTRL+ALT+DEL") << "CTRL+ALT+DEL" << 0 << 0 << 0 << QSize(96, 35);
        QTest::newRow("ESC") << "ESC" << 0 << 3 << 0 << QSize(32, 35);
        QTest::newRow("F12") << "F12" << 0 << 3 << 12 << QSize(32, 35);
        QTest::newRow("power") << "\u23FB" << 0 << 3 << 13 << QSize(32, 35);
        QTest::newRow("backtick") << "`" << 0 << 4 << 0 << QSize(32, 35);
        // Thirteen keys of one column fill 0 to 12, so Backspace takes 13 and 14, the last two of
        // the 15 columns.
        QTest::newRow("Backspace") << "Backspace" << 0 << 4 << 13 << QSize(64, 35);
        QTest::newRow("Tab") << "Tab" << 0 << 6 << 0 << QSize(64, 35);
        QTest::newRow("Q") << "Q" << 0 << 6 << 2 << QSize(32, 35);
        QTest::newRow("backslash") << "\\" << 0 << 6 << 14 << QSize(32, 35);
        QTest::newRow("Caps") << "Caps" << 0 << 8 << 0 << QSize(64, 35);
        QTest::newRow("Enter") << "Enter" << 0 << 8 << 13 << QSize(64, 35);
        QTest::newRow("left Shift") << "Shift" << 0 << 10 << 0 << QSize(64, 35);
        // Unlike the left one, the right Shift is a single column wide, which leaves column 13 to
        // the up arrow.
        QTest::newRow("right Shift") << "Shift" << 1 << 10 << 12 << QSize(32, 35);
        QTest::newRow("up") << "\u2191" << 0 << 10 << 13 << QSize(32, 35);
        QTest::newRow("Fn") << "Fn" << 0 << 11 << 0 << QSize(64, 35);
        QTest::newRow("Space") << "Space" << 0 << 11 << 5 << QSize(160, 35);
        QTest::newRow("right Cmd") << "Cmd" << 1 << 11 << 10 << QSize(32, 35);
        QTest::newRow("right arrow") << "\u2192" << 0 << 11 << 14 << QSize(32, 35);
    }
    void keyPlace()
    {
        QFETCH(QString, text);
        QFETCH(int, occurrence);
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(QSize, size);
        // Kept in a local because cellOf() returns a pointer into this list; a temporary would be
        // gone before the comparisons.
        const QList<SoftKeyCell> cells = softKeyGrid(softKeyLayout());
        const SoftKeyCell *cell = cellOf(cells, text, occurrence);
        QVERIFY(cell);
        QCOMPARE(cell->row, row);
        QCOMPARE(cell->column, column);
        QCOMPARE(cell->size, size);
    }

    void spacerAndEmptyRows()
    {
        const QList<SoftKeyCell> cells = softKeyGrid(softKeyLayout());
        QCOMPARE(cells.size(), 80);   // 79 keys and the spacer
        // The spacer is found by its empty text, as it has no label to search for.
        const SoftKeyCell *spacer = cellOf(cells, QString());
        QVERIFY(spacer);
        QCOMPARE(spacer->row, 2);
        QCOMPARE(spacer->column, 0);
        QCOMPARE(spacer->size.height(), 15);
        // A set folds the many cells of a row into one number, so comparing it shows both that the
        // listed rows are filled and that no other row holds a cell.
        QSet<int> rows;
        for (const SoftKeyCell &c : cells)
            rows.insert(c.row);
        // The parentheses keep the commas inside the braces from being read as further macro
        // arguments.
        QCOMPARE(rows, (QSet<int>{0, 2, 3, 4, 6, 8, 10, 11}));
    }

    void emitted_data()
    {
        // Three kinds of result are covered: characters for the editing keys, names for modifiers,
        // arrows and power, and the unchanged text for the rest.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("emitted");
        QTest::newRow("Space") << "Space"
                               << " ";
        QTest::newRow("Enter") << "Enter"
                               << "\n";
        QTest::newRow("Backspace") << "Backspace" << QString(QChar(0x08));
        QTest::newRow("Tab") << "Tab"
                             << "\t";
        // ESC and the F keys pass through as they are, with no control character in their place.
        QTest::newRow("ESC") << "ESC"
                             << "ESC";
        QTest::newRow("F7") << "F7"
                            << "F7";
        QTest::newRow("power") << "\u23FB"
                               << "POWER";
        // The name is more than the label in capitals: "Caps" becomes "CAPS_LOCK", while "Shift"
        // becomes plain "SHIFT".
        QTest::newRow("Caps") << "Caps"
                              << "CAPS_LOCK";
        QTest::newRow("Shift") << "Shift"
                               << "SHIFT";
        QTest::newRow("Ctrl") << "Ctrl"
                              << "CTRL";
        QTest::newRow("Alt") << "Alt"
                             << "ALT";
        QTest::newRow("Cmd") << "Cmd"
                             << "CMD";
        QTest::newRow("Fn") << "Fn"
                            << "FN";
        QTest::newRow("CTRL+ALT+DEL") << "CTRL+ALT+DEL"
                                      << "ctrl+alt+del";
        // This combination is matched without regard to case and comes out in lower case, whatever
        // the spelling of the label.
        QTest::newRow("ctrl+alt+del in any case") << "Ctrl+Alt+Del"
                                                  << "ctrl+alt+del";
        QTest::newRow("up") << "\u2191"
                            << "UP_ARROW";
        QTest::newRow("down") << "\u2193"
                              << "DOWN_ARROW";
        QTest::newRow("left") << "\u2190"
                              << "LEFT_ARROW";
        QTest::newRow("right") << "\u2192"
                               << "RIGHT_ARROW";
        QTest::newRow("Q") << "Q"
                           << "Q";
        QTest::newRow("digit") << "7"
                               << "7";
        QTest::newRow("backslash") << "\\"
                                   << "\\";
        // Lower-case "space" is not the key "Space", so it falls through unchanged instead of
        // becoming a blank.
        QTest::newRow("space is case-sensitive") << "space"
                                                 << "space";
    }
    void emitted()
    {
        QFETCH(QString, text);
        QFETCH(QString, emitted);
        QCOMPARE(softKeyEmittedText(text), emitted);
    }
};

// No application object is created: the tables and functions under test work on plain values and
// need neither widgets nor an event loop.
QTEST_APPLESS_MAIN(TestSoftKeyboardRules)
#include "tst_softkeyboard_rules.moc"
