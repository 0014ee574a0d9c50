#pragma once
// The on-screen keyboard's layout, the grid its keys take, and the text each key emits. No widgets.

#include <QList>
#include <QSize>
#include <QString>

struct SoftKeyEntry
{
    QString label;   // empty for a row break
    int span = 1;    // grid columns; -1 marks a row break
};

// The 87 entries of the keyboard, row breaks included, in order.
QList<SoftKeyEntry> softKeyLayout();

// One cell of the grid: a key (text non-empty) or the spacer under the first row.
struct SoftKeyCell
{
    QString text;   // the button's text ("CTRL+ALT+DEL" for "ctrl+alt+del"); empty for the spacer
    int row = 0;
    int column = 0;
    int span = 1;
    QSize size;   // fixed size of the key, or the spacer's height
};

inline constexpr int kSoftKeyColumns = 15;   // a key that reaches this column wraps the row
inline constexpr int kSoftKeyUnitWidth = 32;
inline constexpr int kSoftKeyHeight = 35;
inline constexpr int kSoftKeySpacerHeight = 15;

// The cells of the layout, in layout order.
QList<SoftKeyCell> softKeyGrid(const QList<SoftKeyEntry> &layout);

// What a click on a key with this text emits.
QString softKeyEmittedText(const QString &buttonText);
