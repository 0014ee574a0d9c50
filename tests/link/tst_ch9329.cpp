/*
 * Checks how key and mouse events are turned into CH9329 frames, what a refused call returns, and
 * when key logging is switched on. Each table function lists inputs with their expected results,
 * and the test of the same name runs once per row. The code under test keeps state between calls,
 * the held keys and the last screen size, so every run begins with a reset and some tests first
 * make a call that builds up state. Frames are compared whole, checksum included. The error cases
 * also fill the output buffer beforehand, to show that a refused call wrote nothing into it.
 */
#include <QtTest>

#include <cstring>

#include "link/ch9329.h"
#include "link/keylog_policy.h"

using Steps = QList<QPair<int, int>>;   // (key, action)

namespace {

// Builds an expected frame from its hex digits without the last byte, which is the sum of all
// bytes before it. The rows named "literal frame" spell that byte out instead, so the checksum is
// not tested by this helper alone.
QByteArray withSum(const char *hex)
{
    QByteArray frame = QByteArray::fromHex(hex);
    // The cast back to unsigned char drops the carry at each step: 0x57 + 0xAB = 0x102 is kept as
    // 0x02.
    unsigned char sum = 0;
    for (char c : frame)
        sum = static_cast<unsigned char>(sum + static_cast<unsigned char>(c));
    return frame.append(static_cast<char>(sum));
}

// Copies the buffer, so a result taken here stays as it was when the test overwrites the buffer
// later; keyboardErrors() relies on that.
QByteArray bytes(const unsigned char *data, int len)
{
    return QByteArray(reinterpret_cast<const char *>(data), len);
}

}   // namespace

// QtTest runs each private slot as a test, except init() and the _data slots, which it pairs with
// their tests by name. Renaming a test without its _data slot separates it from its rows.
class TstCh9329 : public QObject
{
    Q_OBJECT
private slots:
    // QtTest calls this before every row, not just once per test function. Without it a key held
    // in one row would still fill a slot in the next, and the rows that expect no screen size
    // would find one.
    void init() { ch9329_reset_state(); }

    void keyboardFrame_data();
    void keyboardFrame();
    void keyMap_data();
    void keyMap();
    void keyboardErrors_data();
    void keyboardErrors();
    void shiftedCharactersShareTheirBaseKey_data();
    void shiftedCharactersShareTheirBaseKey();
    void mouseFrame_data();
    void mouseFrame();
    void mouseNullArguments();
    void sizeKeptByRejectedCall();
    void protoSum_data();
    void protoSum();
    void keyLoggingSwitch_data();
    void keyLoggingSwitch();
};

// Each row is a sequence of presses and releases with the frame that must stand after the last. A
// frame is 14 bytes: the five bytes 57 AB 00 02 08, a modifier byte, a zero byte, six key slots
// and the sum.
void TstCh9329::keyboardFrame_data()
{
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<QByteArray>("frame");   // frame after the last step
    const int P = KEY_ACTION_PRESS, R = KEY_ACTION_RELEASE;

    // Shift sets 02 in the modifier byte and A puts usage 04 in the first slot. The bytes add up
    // to 0x112, so the sum is 12.
    QTest::newRow("shift+A, literal frame")
        << Steps{{Qt::Key_Shift, P}, {Qt::Key_A, P}} << QByteArray::fromHex("57AB000208020004000000000012");
    // The character alone gives the usage of its base key, 1E as for the digit 1. The Shift bit
    // comes only from a Shift press of its own, as the next row shows.
    QTest::newRow("! alone has no Shift bit") << Steps{{'!', P}} << withSum("57AB00020800001E0000000000");
    QTest::newRow("! after Shift") << Steps{{Qt::Key_Shift, P}, {'!', P}} << withSum("57AB00020802001E0000000000");
    // In the HID modifier byte bit 0 is left Control, bit 1 left Shift, bit 2 left Alt and bit 3
    // left GUI. Control therefore gives 08 and Meta 01, crosswise to their names.
    QTest::newRow("Control is left GUI") << Steps{{Qt::Key_Control, P}} << withSum("57AB0002080800000000000000");
    QTest::newRow("Meta is left Control") << Steps{{Qt::Key_Meta, P}} << withSum("57AB0002080100000000000000");
    QTest::newRow("Alt is left Alt") << Steps{{Qt::Key_Alt, P}} << withSum("57AB0002080400000000000000");
    // The bits are combined: 02 + 08 + 01 + 04 = 0F.
    QTest::newRow("four modifiers") << Steps{{Qt::Key_Shift, P},
                                             {Qt::Key_Control, P},
                                             {Qt::Key_Meta, P},
                                             {Qt::Key_Alt, P}}
                                    << withSum("57AB0002080F00000000000000");
    QTest::newRow("modifier release clears only its bit")
        << Steps{{Qt::Key_Shift, P}, {Qt::Key_Alt, P}, {Qt::Key_Shift, R}} << withSum("57AB0002080400000000000000");
    QTest::newRow("modifier takes no slot")
        << Steps{{Qt::Key_Control, P}, {Qt::Key_C, P}} << withSum("57AB0002080800060000000000");
    QTest::newRow("repeated press keeps one slot")
        << Steps{{Qt::Key_A, P}, {Qt::Key_A, P}} << withSum("57AB0002080000040000000000");
    // G would be 0A. With all six slots taken it appears nowhere, the held keys stay, and the call
    // still returns 0.
    QTest::newRow("six held, seventh dropped")
        << Steps{{'A', P}, {'B', P}, {'C', P}, {'D', P}, {'E', P}, {'F', P}, {'G', P}}
        << withSum("57AB0002080000040506070809");
    // B leaves a zero in the second slot and the keys after it do not move up. The next row shows
    // G (0A) taking that gap.
    QTest::newRow("release keeps slot places")
        << Steps{{'A', P}, {'B', P}, {'C', P}, {'D', P}, {'E', P}, {'F', P}, {'B', R}}
        << withSum("57AB0002080000040006070809");
    QTest::newRow("next key fills the freed slot")
        << Steps{{'A', P}, {'B', P}, {'C', P}, {'D', P}, {'E', P}, {'F', P}, {'B', R}, {'G', P}}
        << withSum("57AB0002080000040A06070809");
    QTest::newRow("release of a key not held") << Steps{{'A', P}, {'B', R}} << withSum("57AB0002080000040000000000");
    QTest::newRow("all released") << Steps{{'A', P}, {'B', P}, {'A', R}, {'B', R}}
                                  << withSum("57AB0002080000000000000000");
    // A lower-case letter has no usage (see keyMap_data()), so it adds nothing beside the held A.
    // Letters have to arrive as upper-case codes, which are also the values of Qt::Key_A to
    // Qt::Key_Z.
    QTest::newRow("lower-case letter takes no slot")
        << Steps{{'A', P}, {'a', P}} << withSum("57AB0002080000040000000000");
    // Such a call returns 0 and still writes the present frame. keyboardErrors() uses this to read
    // the held keys without changing them.
    QTest::newRow("unknown action changes nothing")
        << Steps{{'A', P}, {'A', 2}, {Qt::Key_Shift, 2}} << withSum("57AB0002080000040000000000");
    QTest::newRow("line feed is Return") << Steps{{'\n', P}} << withSum("57AB0002080000280000000000");
    QTest::newRow("code 0 is ScrollLock") << Steps{{0, P}} << withSum("57AB0002080000470000000000");
}

void TstCh9329::keyboardFrame()
{
    QFETCH(Steps, steps);
    QFETCH(QByteArray, frame);
    unsigned char out[CH9329_KB_FRAME_LEN];
    // Each step must succeed and rewrites the whole buffer, so only the frame of the last step is
    // compared below.
    for (const auto &step : steps)
        QCOMPARE(key_convert(UART_PROTOCOL_CH9329, step.first, step.second, out), 0);
    QCOMPARE(bytes(out, CH9329_KB_FRAME_LEN).toHex(' '), frame.toHex(' '));
    // The shared ch9329_kb_data must hold the same finished frame as the caller's buffer, sum
    // included.
    QCOMPARE(bytes(ch9329_kb_data, CH9329_KB_FRAME_LEN), frame);
}

// Key codes with the HID usage each must give; 0 means the key has none and cannot be sent in a
// slot.
void TstCh9329::keyMap_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("usage");
    // The keypad codes do not form one unbroken run. Qt::Key_Menu (0x01000055) lies between keypad
    // / and keypad -, and the gap rows must give 0, so a plain offset over the whole range would
    // fail here. From keypad 1 to keypad 9 both sides advance by 8: 0x65 to 0x6D and 0x59 to 0x61.
    const struct
    {
        const char *name;
        int key;
        int usage;
    } rows[] = {
        {"A", Qt::Key_A, 0x04},
        {"Z", Qt::Key_Z, 0x1D},
        {"1", Qt::Key_1, 0x1E},
        {"9", Qt::Key_9, 0x26},
        {"0", Qt::Key_0, 0x27},
        {"Return", Qt::Key_Return, 0x28},
        {"Escape", Qt::Key_Escape, 0x29},
        {"Backspace", Qt::Key_Backspace, 0x2A},
        {"Tab", Qt::Key_Tab, 0x2B},
        {"space", ' ', 0x2C},
        {"minus", '-', 0x2D},
        {"equal", '=', 0x2E},
        {"[", '[', 0x2F},
        {"]", ']', 0x30},
        {"backslash", '\\', 0x31},
        {";", ';', 0x33},
        {"apostrophe", '\'', 0x34},
        {"grave", '`', 0x35},
        {",", ',', 0x36},
        {".", '.', 0x37},
        {"/", '/', 0x38},
        {"tilde", '~', 0x35},
        {"?", '?', 0x38},
        {"double quote", '"', 0x34},
        {"CapsLock", Qt::Key_CapsLock, 0x39},
        {"F1", Qt::Key_F1, 0x3A},
        {"F12", Qt::Key_F12, 0x45},
        {"F13", Qt::Key_F13, 0x46},
        {"ScrollLock", Qt::Key_ScrollLock, 0x47},
        {"Pause", Qt::Key_Pause, 0x48},
        {"Insert", Qt::Key_Insert, 0x49},
        {"Help", Qt::Key_Help, 0x49},
        {"Home", Qt::Key_Home, 0x4A},
        {"PageUp", Qt::Key_PageUp, 0x4B},
        {"Delete", Qt::Key_Delete, 0x4C},
        {"End", Qt::Key_End, 0x4D},
        {"PageDown", Qt::Key_PageDown, 0x4E},
        {"Right", Qt::Key_Right, 0x4F},
        {"Left", Qt::Key_Left, 0x50},
        {"Down", Qt::Key_Down, 0x51},
        {"Up", Qt::Key_Up, 0x52},
        {"NumLock", Qt::Key_NumLock, 0x53},
        {"Mac keypad Clear", 0xF739, 0x53},
        {"keypad /", 0x01000054, 0x54},
        {"keypad *", 0x01000064, 0x55},
        {"keypad -", 0x01000056, 0x56},
        {"keypad +", 0x01000057, 0x57},
        {"Enter", Qt::Key_Enter, 0x58},
        {"keypad 1", 0x01000065, 0x59},
        {"keypad 9", 0x0100006D, 0x61},
        {"keypad 0", 0x0100006E, 0x62},
        {"keypad .", 0x01000063, 0x63},
        {"Menu", Qt::Key_Menu, 0x65},
        {"lower-case a", 'a', 0},
        {"control char", 0x01, 0},
        {"DEL", 0x7F, 0},
        {"Latin-1", 0xE9, 0},
        {"F14", Qt::Key_F14, 0},
        {"Backtab", Qt::Key_Backtab, 0},
        {"Print", Qt::Key_Print, 0},
        {"SysReq", Qt::Key_SysReq, 0},
        {"Clear", Qt::Key_Clear, 0},
        {"gap 0x01000059", 0x01000059, 0},
        {"gap 0x01000062", 0x01000062, 0},
        {"above keypad", 0x0100006F, 0},
        {"Shift is no usage", Qt::Key_Shift, 0},
    };
    for (const auto &r : rows)
        QTest::newRow(r.name) << r.key << r.usage;
}

void TstCh9329::keyMap()
{
    QFETCH(int, key);
    QFETCH(int, usage);
    QCOMPARE(ch9329_kb_hid_mapping(key), usage);
}

// The buffer is checked before the protocol: a null buffer gives -1 even with protocol 1, which
// otherwise gives -3. The other protocols tried, 2 and -1, give -4.
void TstCh9329::keyboardErrors_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<bool>("nullOut");
    QTest::addColumn<int>("result");
    QTest::newRow("null buffer") << 0 << true << -1;
    QTest::newRow("null buffer wins over protocol") << 1 << true << -1;
    QTest::newRow("device protocol") << 1 << false << -3;
    QTest::newRow("unknown protocol") << 2 << false << -4;
    QTest::newRow("negative protocol") << -1 << false << -4;
}

void TstCh9329::keyboardErrors()
{
    QFETCH(int, protocol);
    QFETCH(bool, nullOut);
    QFETCH(int, result);
    unsigned char out[CH9329_KB_FRAME_LEN];
    // A is held first, so that a wrongly accepted release or Shift press below would show in the
    // frame.
    QCOMPARE(key_convert(0, 'A', KEY_ACTION_PRESS, out), 0);
    const QByteArray before = bytes(out, CH9329_KB_FRAME_LEN);

    // 0xEE is a filler: a single byte written by a refused call would break the comparison after
    // the two calls.
    std::memset(out, 0xEE, sizeof out);
    QCOMPARE(key_convert(protocol, Qt::Key_Shift, KEY_ACTION_PRESS, nullOut ? nullptr : out), result);
    QCOMPARE(key_convert(protocol, 'A', KEY_ACTION_RELEASE, nullOut ? nullptr : out), result);
    QCOMPARE(bytes(out, CH9329_KB_FRAME_LEN), QByteArray(CH9329_KB_FRAME_LEN, '\xEE'));

    QCOMPARE(key_convert(0, 'Z', 2, out), 0);   // state unchanged: A held, no Shift
    QCOMPARE(bytes(out, CH9329_KB_FRAME_LEN), before);
}

// The shifted characters of a US keyboard, their base key and that key's HID usage.
void TstCh9329::shiftedCharactersShareTheirBaseKey_data()
{
    QTest::addColumn<int>("shifted");
    QTest::addColumn<int>("base");
    QTest::addColumn<int>("usage");
    QTest::newRow("~ on `") << int('~') << int('`') << 0x35;
    QTest::newRow("! on 1") << int('!') << int('1') << 0x1E;
    QTest::newRow("@ on 2") << int('@') << int('2') << 0x1F;
    QTest::newRow("# on 3") << int('#') << int('3') << 0x20;
    QTest::newRow("$ on 4") << int('$') << int('4') << 0x21;
    QTest::newRow("% on 5") << int('%') << int('5') << 0x22;
    QTest::newRow("^ on 6") << int('^') << int('6') << 0x23;
    QTest::newRow("& on 7") << int('&') << int('7') << 0x24;
    QTest::newRow("* on 8") << int('*') << int('8') << 0x25;
    QTest::newRow("( on 9") << int('(') << int('9') << 0x26;
    QTest::newRow(") on 0") << int(')') << int('0') << 0x27;
    QTest::newRow("_ on -") << int('_') << int('-') << 0x2D;
    QTest::newRow("+ on =") << int('+') << int('=') << 0x2E;
    QTest::newRow("{ on [") << int('{') << int('[') << 0x2F;
    QTest::newRow("} on ]") << int('}') << int(']') << 0x30;
    QTest::newRow("| on \\") << int('|') << int('\\') << 0x31;
    QTest::newRow(": on ;") << int(':') << int(';') << 0x33;
    QTest::newRow("\" on '") << int('\"') << int('\'') << 0x34;
    QTest::newRow("< on ,") << int('<') << int(',') << 0x36;
    QTest::newRow("> on .") << int('>') << int('.') << 0x37;
    QTest::newRow("? on /") << int('?') << int('/') << 0x38;
    QTest::newRow("line feed on Return") << 0x0A << int(Qt::Key_Return) << 0x28;
}

// A shifted character must lead back to its base key, and both must map to the same usage: '!'
// gives '1', and both give 0x1E.
void TstCh9329::shiftedCharactersShareTheirBaseKey()
{
    QFETCH(int, shifted);
    QFETCH(int, base);
    QFETCH(int, usage);
    QCOMPARE(get_shift_origin_val(shifted), base);
    QCOMPARE(ch9329_kb_hid_mapping(shifted), usage);
    QCOMPARE(ch9329_kb_hid_mapping(base), usage);
    // Neither a letter nor the base key itself has a shift origin.
    QCOMPARE(get_shift_origin_val('a'), -1);
    // -1 is the answer for a character without a shift origin, so looking up a base key a second
    // time finds nothing.
    QCOMPARE(get_shift_origin_val(base), -1);

    // common_val ends with a zero entry, which stops the loop. Its order counts too, since the
    // collected text is compared as a whole, with the space last.
    QString punctuation;
    for (int i = 0; common_val[i] != 0; ++i)
        punctuation += QChar(common_val[i]);
    QCOMPARE(punctuation, QStringLiteral("[]\\;',./ "));
}

// A mouse frame is 13 bytes: 57 AB 00 04 07 02, the buttons, x and y with the low byte first, the
// wheel and the sum. A coordinate is the point * 4096 / the screen side, so 960 of 1920 gives 2048
// = 0x0800, written 00 08.
void TstCh9329::mouseFrame_data()
{
    QTest::addColumn<QSize>("prior");   // size given by an earlier call; empty for none
    QTest::addColumn<bool>("nullScreen");
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<uint>("buttons");
    QTest::addColumn<uint>("wheel");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("frame");
    const QSize none, fhd(1920, 1080);
    const QByteArray noFrame;

    QTest::newRow("centre, literal frame") << none << false << fhd << QPoint(960, 540) << 0u << 0u << 0 << 0 << 0
                                           << QByteArray::fromHex("57AB000407020000080008001F");
    QTest::newRow("far corner is 4096") << none << false << fhd << QPoint(1920, 1080) << 0u << 0u << 0 << 0 << 0
                                        << withSum("57AB00040702000010001000");
    // Points outside the screen are not clamped: 3840 * 4096 / 1920 = 8192 = 0x2000.
    QTest::newRow("beyond the size") << none << false << fhd << QPoint(3840, 2160) << 0u << 0u << 0 << 0 << 0
                                     << withSum("57AB00040702000020002000");
    QTest::newRow("origin") << none << false << fhd << QPoint(0, 0) << 0u << 0u << 0 << 0 << 0
                            << withSum("57AB00040702000000000000");
    // 4096 / 1920 = 2.13 gives 2 and 4096 / 1080 = 3.79 gives 3; rounding to nearest would make
    // the second 4.
    QTest::newRow("rounds down") << none << false << fhd << QPoint(1, 1) << 0u << 0u << 0 << 0 << 0
                                 << withSum("57AB00040702000200030000");
    QTest::newRow("left+right, wheel up")
        << none << false << fhd << QPoint(0, 0) << 0x03u << 0x01u << 0 << 0 << 0 << withSum("57AB00040702030000000001");
    QTest::newRow("wheel down") << none << false << fhd << QPoint(0, 0) << 0x1Fu << 0xFFu << 0 << 0 << 0
                                << withSum("57AB000407021F00000000FF");
    // 0x120 is cut to 20 and 0x101 to 01.
    QTest::newRow("low 8 bits of buttons and wheel") << none << false << fhd << QPoint(0, 0) << 0x120u << 0x101u << 0
                                                     << 0 << 0 << withSum("57AB00040702200000000001");
    QTest::newRow("no size yet, zero size")
        << none << false << QSize(0, 0) << QPoint(1, 1) << 0u << 0u << 0 << 0 << -2 << noFrame;
    QTest::newRow("no size yet, null screen")
        << none << true << QSize() << QPoint(1, 1) << 0u << 0u << 0 << 0 << -2 << noFrame;
    QTest::newRow("no size yet, one side zero")
        << none << false << QSize(1920, 0) << QPoint(1, 1) << 0u << 0u << 0 << 0 << -2 << noFrame;
    QTest::newRow("kept size, null screen")
        << fhd << true << QSize() << QPoint(960, 540) << 0u << 0u << 0 << 0 << 0 << withSum("57AB00040702000008000800");
    QTest::newRow("kept size, zero size") << fhd << false << QSize(0, 0) << QPoint(960, 540) << 0u << 0u << 0 << 0 << 0
                                          << withSum("57AB00040702000008000800");
    // A size with one zero side is ignored as a whole. Had the height 720 been taken over, y would
    // be 540 * 4096 / 720 = 3072 = 0x0C00 instead of 0x0800.
    QTest::newRow("kept size, one side zero") << fhd << false << QSize(0, 720) << QPoint(960, 540) << 0u << 0u << 0 << 0
                                              << 0 << withSum("57AB00040702000008000800");
    // Both sides now scale by the new size: 960 * 4096 / 1280 and 540 * 4096 / 720 are both 3072 =
    // 0x0C00.
    QTest::newRow("new size replaces kept") << fhd << false << QSize(1280, 720) << QPoint(960, 540) << 0u << 0u << 0
                                            << 0 << 0 << withSum("57AB0004070200000C000C00");
    // The missing size is reported before the protocol; with a size the same protocol gives -3, as
    // in the next two rows.
    QTest::newRow("device protocol without size is -2")
        << none << true << QSize() << QPoint(1, 1) << 0u << 0u << 1 << 0 << -2 << noFrame;
    QTest::newRow("device protocol with size is -3")
        << none << false << fhd << QPoint(1, 1) << 0u << 0u << 1 << 0 << -3 << noFrame;
    QTest::newRow("device protocol with kept size")
        << fhd << true << QSize() << QPoint(1, 1) << 0u << 0u << 1 << 0 << -3 << noFrame;
    QTest::newRow("unknown protocol") << fhd << true << QSize() << QPoint(1, 1) << 0u << 0u << 7 << 0 << -4 << noFrame;
    // With mode 1 the size passed in is not used. With none kept the call still succeeds, but both
    // coordinates are 0.
    QTest::newRow("other mode keeps no size")
        << none << false << fhd << QPoint(960, 540) << 0u << 0u << 0 << 1 << 0 << withSum("57AB00040702000000000000");
    // The result is 0x0800 from the kept 1920x1080; the 1280x720 passed in would have given
    // 0x0C00.
    QTest::newRow("other mode uses kept size") << fhd << false << QSize(1280, 720) << QPoint(960, 540) << 0u << 0u << 0
                                               << 1 << 0 << withSum("57AB00040702000008000800");
}

void TstCh9329::mouseFrame()
{
    QFETCH(QSize, prior);
    QFETCH(bool, nullScreen);
    QFETCH(QSize, screen);
    QFETCH(QPoint, point);
    QFETCH(uint, buttons);
    QFETCH(uint, wheel);
    QFETCH(int, protocol);
    QFETCH(int, mode);
    QFETCH(int, result);
    QFETCH(QByteArray, frame);

    unsigned char out[CH9329_MOUSE_FRAME_LEN];
    const unsigned short origin[2] = {0, 0};
    // A default QSize is -1 by -1 and so counts as empty, which means no earlier call. Otherwise a
    // successful call at the origin leaves its size behind for the call under test.
    if (!prior.isEmpty()) {
        const unsigned short size[2] = {ushort(prior.width()), ushort(prior.height())};
        QCOMPARE(coord_convert(0, 0, size, origin, 0, 0, out), 0);
    }
    std::memset(out, 0xEE, sizeof out);
    // A default QSize would turn into 65535 by 65535 here. The rows that have one also set
    // nullScreen, so these values are not passed on.
    const unsigned short size[2] = {ushort(screen.width()), ushort(screen.height())};
    const unsigned short pt[2] = {ushort(point.x()), ushort(point.y())};
    QCOMPARE(coord_convert(protocol, mode, nullScreen ? nullptr : size, pt, buttons, wheel, out), result);
    const QByteArray written = bytes(out, CH9329_MOUSE_FRAME_LEN);
    if (result == 0)
        QCOMPARE(written.toHex(' '), frame.toHex(' '));
    else
        QCOMPARE(written, QByteArray(CH9329_MOUSE_FRAME_LEN, '\xEE'));
}

// The order matters: the first two calls bring a valid size but fail with -1, and the last one,
// without a size, shows by its -2 that none was stored.
void TstCh9329::mouseNullArguments()
{
    unsigned char out[CH9329_MOUSE_FRAME_LEN];
    const unsigned short size[2] = {1920, 1080}, pt[2] = {1, 1};
    QCOMPARE(coord_convert(0, 0, size, nullptr, 0, 0, out), -1);
    QCOMPARE(coord_convert(0, 0, size, pt, 0, 0, nullptr), -1);
    QCOMPARE(coord_convert(0, 0, nullptr, pt, 0, 0, out), -2);   // the rejected calls kept no size
}

// Unlike a call with a null argument, one refused for its protocol (-3) does store the size. The
// second call passes none and still scales 960 and 540 to 0x0800.
void TstCh9329::sizeKeptByRejectedCall()
{
    unsigned char out[CH9329_MOUSE_FRAME_LEN];
    const unsigned short size[2] = {1920, 1080}, pt[2] = {960, 540};
    QCOMPARE(coord_convert(1, 0, size, pt, 0, 0, out), -3);
    QCOMPARE(coord_convert(0, 0, nullptr, pt, 0, 0, out), 0);
    QCOMPARE(bytes(out, CH9329_MOUSE_FRAME_LEN), withSum("57AB00040702000008000800"));
}

void TstCh9329::protoSum_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<uint>("length");
    QTest::addColumn<int>("sum");
    const QByteArray shiftA = QByteArray::fromHex("57AB00020802000400000000000000");
    QTest::newRow("zero bytes") << QByteArray("\x01", 1) << 0u << 0;
    // As a signed int this length is negative and must count as nothing to add. Read as unsigned
    // it would run far past the single byte.
    QTest::newRow("negative as signed") << QByteArray("\x01", 1) << 0x80000000u << 0;
    // 0xFF + 0x01 + 0x05 = 0x105, of which 5 remains.
    QTest::newRow("wraps at 8 bits") << QByteArray("\xFF\x01\x05", 3) << 3u << 5;
    // The array has 15 bytes, but only the first 13, five of header and eight of data, are summed:
    // 0x112 gives 0x12.
    QTest::newRow("shift+A header and data") << shiftA << 13u << 0x12;
}

void TstCh9329::protoSum()
{
    QFETCH(QByteArray, data);
    QFETCH(uint, length);
    QFETCH(int, sum);
    QCOMPARE(ch9329_proto_sum(reinterpret_cast<const unsigned char *>(data.constData()), length), sum);
}

// Only the exact value 1 switches logging on. Since the rows run in one process with different
// values, the variable has to be read at each call and not remembered from the first.
void TstCh9329::keyLoggingSwitch_data()
{
    QTest::addColumn<QByteArray>("value");   // null: variable not set
    QTest::addColumn<bool>("enabled");
    QTest::newRow("unset") << QByteArray() << false;
    QTest::newRow("1") << QByteArray("1") << true;
    QTest::newRow("0") << QByteArray("0") << false;
    QTest::newRow("true") << QByteArray("true") << false;
    QTest::newRow("padded") << QByteArray(" 1") << false;
    QTest::newRow("empty") << QByteArray("") << false;
}

void TstCh9329::keyLoggingSwitch()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, enabled);
    // An empty QByteArray made from "" is not null, so the "empty" row sets the variable to
    // nothing while "unset" removes it. Each row puts the variable in place itself and does not
    // depend on the row before.
    if (value.isNull())
        qunsetenv("ZAVRION_DEBUG_KEYS");
    else
        qputenv("ZAVRION_DEBUG_KEYS", value);
    QCOMPARE(zvKeyLoggingEnabled(), enabled);
    qunsetenv("ZAVRION_DEBUG_KEYS");
}

// The guiless main creates a QCoreApplication, so these tests need no display. The moc include
// after it is needed because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TstCh9329)
#include "tst_ch9329.moc"
