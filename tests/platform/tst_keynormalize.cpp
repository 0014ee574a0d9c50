/*
 * Feeds tables of host keys and modifier flags through normalizeKeyForTarget and
 * normalizeModifiersForTarget. For the layout Other, Control and Meta trade places, the Super keys
 * join Meta and AltGr becomes Alt; for MacOS the values pass unchanged, since Qt there already
 * reports Command as Control and Control as Meta. Both functions must swap the same way, or a key
 * event would disagree with its own modifiers. Each _data function fills the table that the test
 * of the same name reads.
 */
#include "platform/core/keynormalize.h"

#include <QtTest>

// Makes the type known to Qt's meta-type system, through which test columns store their values.
Q_DECLARE_METATYPE(HostKeyLayout)

class TstKeyNormalize : public QObject
{
    Q_OBJECT
private slots:
    void keys_data();
    void keys();
    void modifiers_data();
    void modifiers();
};

void TstKeyNormalize::keys_data()
{
    QTest::addColumn<HostKeyLayout>("host");
    // Keys travel as int, hence the casts in the rows: QTest wants a value of exactly the column's
    // type.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("expected");
    const HostKeyLayout other = HostKeyLayout::Other;
    const HostKeyLayout mac = HostKeyLayout::MacOS;
    // Results use Qt's macOS naming, where Key_Meta is the control key and Key_Control the command
    // (gui) key.
    QTest::newRow("ctrl is the target's control") << other << int(Qt::Key_Control) << int(Qt::Key_Meta);
    QTest::newRow("super left is gui") << other << int(Qt::Key_Super_L) << int(Qt::Key_Control);
    QTest::newRow("super right is gui") << other << int(Qt::Key_Super_R) << int(Qt::Key_Control);
    QTest::newRow("meta is gui") << other << int(Qt::Key_Meta) << int(Qt::Key_Control);
    QTest::newRow("alt stays") << other << int(Qt::Key_Alt) << int(Qt::Key_Alt);
    QTest::newRow("altgr as alt") << other << int(Qt::Key_AltGr) << int(Qt::Key_Alt);
    QTest::newRow("shift stays") << other << int(Qt::Key_Shift) << int(Qt::Key_Shift);
    QTest::newRow("letter stays") << other << int(Qt::Key_A) << int(Qt::Key_A);
    QTest::newRow("space stays") << other << int(Qt::Key_Space) << int(Qt::Key_Space);
    QTest::newRow("menu stays") << other << int(Qt::Key_Menu) << int(Qt::Key_Menu);
    QTest::newRow("mac command") << mac << int(Qt::Key_Control) << int(Qt::Key_Control);
    QTest::newRow("mac control") << mac << int(Qt::Key_Meta) << int(Qt::Key_Meta);
    // The Super mapping belongs to the other layout only; there the same key becomes Key_Control.
    QTest::newRow("mac super code untouched") << mac << int(Qt::Key_Super_R) << int(Qt::Key_Super_R);
}

void TstKeyNormalize::keys()
{
    QFETCH(HostKeyLayout, host);
    QFETCH(int, key);
    QFETCH(int, expected);
    QCOMPARE(normalizeKeyForTarget(key, host), expected);
}

void TstKeyNormalize::modifiers_data()
{
    QTest::addColumn<HostKeyLayout>("host");
    QTest::addColumn<Qt::KeyboardModifiers>("in");
    QTest::addColumn<Qt::KeyboardModifiers>("expected");
    const HostKeyLayout other = HostKeyLayout::Other;
    using M = Qt::KeyboardModifiers;
    // M() turns a single enum value into the flags type of the column.
    QTest::newRow("ctrl") << other << M(Qt::ControlModifier) << M(Qt::MetaModifier);
    QTest::newRow("super") << other << M(Qt::MetaModifier) << M(Qt::ControlModifier);
    // The swap has to happen in one go. Turning Control into Meta and then Meta into Control would
    // leave Control alone.
    QTest::newRow("ctrl and super") << other << (Qt::ControlModifier | Qt::MetaModifier)
                                    << (Qt::ControlModifier | Qt::MetaModifier);
    // Only the Control bit moves; Shift, Alt and Keypad must come through with it.
    QTest::newRow("others kept") << other
                                 << (Qt::ShiftModifier | Qt::AltModifier | Qt::KeypadModifier | Qt::ControlModifier)
                                 << (Qt::ShiftModifier | Qt::AltModifier | Qt::KeypadModifier | Qt::MetaModifier);
    QTest::newRow("none") << other << M() << M();
    QTest::newRow("mac identity") << HostKeyLayout::MacOS << M(Qt::ControlModifier | Qt::ShiftModifier)
                                  << M(Qt::ControlModifier | Qt::ShiftModifier);
}

void TstKeyNormalize::modifiers()
{
    QFETCH(HostKeyLayout, host);
    QFETCH(Qt::KeyboardModifiers, in);
    QFETCH(Qt::KeyboardModifiers, expected);
    QCOMPARE(normalizeModifiersForTarget(in, host), expected);
}

// No application object is created, as the functions under test work on plain values.
QTEST_APPLESS_MAIN(TstKeyNormalize)
#include "tst_keynormalize.moc"
