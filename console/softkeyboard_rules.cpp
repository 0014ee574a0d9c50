/*
 * Describes the on-screen keyboard as data, without making widgets. A flat list of labels, widths
 * and row breaks is turned into grid cells, and a button's text is later translated into the text
 * it emits. The label is the only link between these steps, so a label changed in the layout needs
 * the same change in the name table.
 */
#include "console/softkeyboard_rules.h"

#include <QStringList>

namespace {

void addRow(QList<SoftKeyEntry> &layout, const QStringList &labels)
{
    for (const QString &label : labels)
        layout.append({label, 1});
}

void addWide(QList<SoftKeyEntry> &layout, const char *label, int span)
{
    layout.append({QString::fromUtf8(label), span});
}

void addBreak(QList<SoftKeyEntry> &layout)
{
    // A span of -1 marks the end of a row; softKeyGrid makes no cell for it.
    layout.append({QString(), -1});
}

QStringList singleCharacters(const char *text)
{
    QStringList labels;
    for (const QChar c : QString::fromLatin1(text))
        labels << QString(c);
    return labels;
}

}   // namespace

QList<SoftKeyEntry> softKeyLayout()
{
    QList<SoftKeyEntry> l;
    addWide(l, "ctrl+alt+del", 3);
    addBreak(l);
    // The second break leads to grid row 2, which softKeyGrid turns into the gap below the first
    // key.
    addBreak(l);
    addRow(l, {QStringLiteral("ESC")});
    for (int f = 1; f <= 12; ++f)
        addRow(l, {QStringLiteral("F%1").arg(f)});
    addRow(l, {QStringLiteral("\u23FB")});
    addBreak(l);
    addRow(l, singleCharacters("`1234567890-="));
    addWide(l, "Backspace", 2);
    addBreak(l);
    addWide(l, "Tab", 2);
    // Tab's 2 units and 13 single keys make 15, as wide as the number row.
    addRow(l, singleCharacters("QWERTYUIOP[]\\"));
    addBreak(l);
    addWide(l, "Caps", 2);
    addRow(l, singleCharacters("ASDFGHJKL;'"));
    addWide(l, "Enter", 2);
    addBreak(l);
    addWide(l, "Shift", 2);
    addRow(l, singleCharacters("ZXCVBNM,./"));
    addRow(l, {QStringLiteral("Shift"), QStringLiteral("\u2191")});
    addBreak(l);
    addWide(l, "Fn", 2);
    addRow(l, {QStringLiteral("Ctrl"), QStringLiteral("Alt"), QStringLiteral("Cmd")});
    addWide(l, "Space", 5);
    addRow(l,
           {QStringLiteral("Cmd"), QStringLiteral("Alt"), QStringLiteral("\u2190"), QStringLiteral("\u2193"),
            QStringLiteral("\u2192")});
    addBreak(l);
    return l;
}

QList<SoftKeyCell> softKeyGrid(const QList<SoftKeyEntry> &layout)
{
    QList<SoftKeyCell> cells;
    int row = 0;
    int column = 0;
    for (const SoftKeyEntry &entry : layout) {
        if (entry.span == -1) {
            ++row;
            // Rows 0 and 1 are passed by the two breaks after the first key. The gap takes row 2,
            // so ESC starts in row 3; its empty text and zero width set it apart from a key.
            if (row == 2) {
                cells.append({QString(), 2, 0, 1, QSize(0, kSoftKeySpacerHeight)});
                row = 3;
            }
            column = 0;
            continue;
        }
        const QString text = entry.label == QLatin1String("ctrl+alt+del") ? QStringLiteral("CTRL+ALT+DEL")
                                                                          : entry.label;
        cells.append({text, row, column, entry.span, QSize(entry.span * kSoftKeyUnitWidth, kSoftKeyHeight)});
        // Backspace, for example, follows 13 single keys: it starts at column 13 and moves the
        // column on to 15.
        column += entry.span;
        // A full row wraps without a break; a break that follows it moves down one more row.
        if (column >= kSoftKeyColumns) {
            column = 0;
            ++row;
        }
    }
    return cells;
}

QString softKeyEmittedText(const QString &buttonText)
{
    struct Name
    {
        const char *text;
        const char *emitted;
    };
    // Compared exactly, including case. Keys that share a label, such as the two Shift keys, emit
    // the same text and cannot be told apart.
    static const Name names[] = {
        {"Space", " "},
        {"Enter", "\n"},
        {"Backspace", "\b"},
        {"Tab", "\t"},
        {"\u23FB", "POWER"},
        {"Caps", "CAPS_LOCK"},
        {"Shift", "SHIFT"},
        {"Ctrl", "CTRL"},
        {"Alt", "ALT"},
        {"Cmd", "CMD"},
        {"Fn", "FN"},
        {"\u2191", "UP_ARROW"},
        {"\u2193", "DOWN_ARROW"},
        {"\u2190", "LEFT_ARROW"},
        {"\u2192", "RIGHT_ARROW"},
    };
    // Ignoring case accepts both the layout's spelling and the capitals shown on the button.
    if (buttonText.compare(QLatin1String("CTRL+ALT+DEL"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("ctrl+alt+del");
    for (const Name &name : names) {
        // The symbols in the table are narrow literals, so they match only when the compiler
        // stores such literals as UTF-8.
        if (buttonText == QString::fromUtf8(name.text))
            return QString::fromUtf8(name.emitted);
    }
    return buttonText;   // ESC, F1 to F12, digits, letters and punctuation as they are
}
