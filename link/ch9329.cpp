/*
 * Builds the keyboard and mouse frames of the CH9329 serial protocol; sending them is left to the
 * caller. key_convert folds each key event into a modifier byte and six key slots that persist
 * between calls, then writes a report of everything held, so every press needs its matching
 * release. coord_convert scales a pointer position by a screen size that is likewise remembered.
 * This state is global and shared by all callers, so calls must not overlap, and
 * ch9329_reset_state returns it to the start.
 */
#include "link/ch9329.h"

#include <cstring>

namespace {

constexpr int kKeyShift = 0x01000020;
constexpr int kKeyControl = 0x01000021;
constexpr int kKeyMeta = 0x01000022;
constexpr int kKeyAlt = 0x01000023;

// Last non-zero screen size given in absolute mode, so that later calls may pass a null or zero
// size.
unsigned short kept_width = 0;
unsigned short kept_height = 0;

// Returns the key's bit in the HID modifier byte. The 0 for other keys is what is_control_key
// tests, and it makes setting or clearing such a key a no-op.
unsigned char modifier_bit(int key)
{
    switch (key) {
    case kKeyShift: return 0x02;     // Left Shift
    case kKeyControl: return 0x08;   // Left GUI (Command on a Mac)
    case kKeyMeta: return 0x01;      // Left Control
    case kKeyAlt: return 0x04;       // Left Alt
    default: return 0;
    }
}

// HID usage (Keyboard/Keypad page) of a Qt key code or character code; 0 when it has none.
int usage_of(int code)
{
    // Letters, 1..9 and the F keys run in the same order in both codings, so an offset is enough:
    // 'C' gives 0x04 + 2 = 0x06. The digit 0 is listed apart because its HID usage follows that of
    // 9.
    if (code >= 'A' && code <= 'Z')
        return 0x04 + (code - 'A');
    if (code >= '1' && code <= '9')
        return 0x1E + (code - '1');
    if (code >= 0x01000030 && code <= 0x0100003B)   // F1..F12
        return 0x3A + (code - 0x01000030);
    if (code >= 0x01000065 && code <= 0x0100006D)   // keypad 1..9
        return 0x59 + (code - 0x01000065);
    switch (code) {
    case '0': return 0x27;
    case 0x01000004: return 0x28;   // Return
    case 0x01000000: return 0x29;   // Escape
    case 0x01000003: return 0x2A;   // Backspace
    case 0x01000001: return 0x2B;   // Tab
    case ' ': return 0x2C;
    case '-': return 0x2D;
    case '=': return 0x2E;
    case '[': return 0x2F;
    case ']': return 0x30;
    case '\\': return 0x31;
    case ';': return 0x33;
    case '\'': return 0x34;
    case '`': return 0x35;
    case ',': return 0x36;
    case '.': return 0x37;
    case '/': return 0x38;
    case 0x01000024: return 0x39;   // CapsLock
    case 0x0100003C: return 0x46;   // F13 as Print Screen
    case 0x01000026:                // ScrollLock
    case 0: return 0x47;
    case 0x01000008: return 0x48;   // Pause
    case 0x01000006:                // Insert
    case 0x01000058: return 0x49;   // Help
    case 0x01000010: return 0x4A;   // Home
    case 0x01000016: return 0x4B;   // PageUp
    case 0x01000007: return 0x4C;   // Delete
    case 0x01000011: return 0x4D;   // End
    case 0x01000017: return 0x4E;   // PageDown
    case 0x01000014: return 0x4F;   // Right
    case 0x01000012: return 0x50;   // Left
    case 0x01000015: return 0x51;   // Down
    case 0x01000013: return 0x52;   // Up
    case 0x01000025:                // NumLock
    case 0xF739: return 0x53;       // keypad Clear of a Mac
    case 0x01000054: return 0x54;   // keypad /
    case 0x01000064: return 0x55;   // keypad *
    case 0x01000056: return 0x56;   // keypad -
    case 0x01000057: return 0x57;   // keypad +
    case 0x01000005: return 0x58;   // Enter
    case 0x0100006E: return 0x62;   // keypad 0
    case 0x01000063: return 0x63;   // keypad .
    case 0x01000055: return 0x65;   // Menu as Application
    default: return 0;
    }
}

// Slot value 0 means free, so a key without a usage is ignored. A repeated press of a held key
// changes nothing, and a seventh key is dropped while all six slots are taken.
void press_slot(unsigned char usage)
{
    if (usage == 0)
        return;
    for (unsigned char slot : report_key_data)
        if (slot == usage)
            return;
    for (unsigned char &slot : report_key_data) {
        if (slot == 0) {
            slot = usage;
            return;
        }
    }
}

// Leaves a gap instead of moving the other keys up; the next new press fills the first gap.
// Releasing a key that holds no slot changes nothing.
void release_slot(unsigned char usage)
{
    for (unsigned char &slot : report_key_data) {
        if (slot == usage) {
            slot = 0;
            return;
        }
    }
}

void put_le16(unsigned char *at, uint32_t value)
{
    at[0] = static_cast<unsigned char>(value & 0xFF);
    at[1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}

}   // namespace

// Bytes 0 to 4 are the header, 5 the modifiers, 6 stays zero, 7 to 12 are the key slots and 13 is
// the checksum.
unsigned char ch9329_kb_data[16] = {0x57, 0xAB, 0x00, 0x02, 0x08};
unsigned char ch9329_kb_ctl_val = 0;
unsigned char report_key_data[6] = {};

// Each pair is a character typed with Shift on a US layout and the key that carries it, such as
// '~' and '`'. The last pair maps a line feed to Return.
const uint32_t shift_keys[SHIFT_KEYS_COUNT][2] = {
    {0x7E, 0x60}, {0x21, 0x31}, {0x40, 0x32}, {0x23, 0x33},       {0x24, 0x34}, {0x25, 0x35},
    {0x5E, 0x36}, {0x26, 0x37}, {0x2A, 0x38}, {0x28, 0x39},       {0x29, 0x30}, {0x5F, 0x2D},
    {0x2B, 0x3D}, {0x7B, 0x5B}, {0x7D, 0x5D}, {0x7C, 0x5C},       {0x3A, 0x3B}, {0x22, 0x27},
    {0x3C, 0x2C}, {0x3E, 0x2E}, {0x3F, 0x2F}, {0x0A, 0x01000004},
};

const uint16_t common_val[COMMON_VAL_COUNT] = {
    0x5B, 0x5D, 0x5C, 0x3B, 0x27, 0x2C, 0x2E, 0x2F, 0x20, 0,
};

int get_shift_origin_val(int key)
{
    for (const auto &pair : shift_keys)
        if (pair[0] == static_cast<uint32_t>(key))
            return static_cast<int>(pair[1]);
    return -1;
}

// '!' is first turned into '1' and so gives 0x1E, the same usage as '1' itself. Shift is not added
// here: it has to be pressed as a key of its own.
int ch9329_kb_hid_mapping(int key)
{
    const int base = get_shift_origin_val(key);
    return usage_of(base == -1 ? key : base);
}

bool is_control_key(int key)
{
    return modifier_bit(key) != 0;
}

void ch9329_kb_set_ctrl(int key)
{
    ch9329_kb_ctl_val |= modifier_bit(key);
}

void ch9329_kb_clr_ctrl(int key)
{
    ch9329_kb_ctl_val &= static_cast<unsigned char>(~modifier_bit(key));
}

// The sum wraps at 256: the five header bytes 57 AB 00 02 08 add up to 0x10C and give 0x0C. Null
// data or a length of 0 gives 0.
int ch9329_proto_sum(const unsigned char *data, unsigned int len)
{
    if (!data || static_cast<int>(len) < 1)
        return 0;
    unsigned char sum = 0;
    for (unsigned int i = 0; i < len; ++i)
        sum = static_cast<unsigned char>(sum + data[i]);
    return sum;
}

// Returns 0 once out holds a frame, -1 for a null out, and -3 or -4 for a protocol it does not
// encode. These checks come before any change of state, so a refused call leaves the held keys as
// they were. An action that is neither press nor release also changes no key, but still yields a
// frame of the current state.
int key_convert(int protocol, int key, int action, unsigned char out[CH9329_KB_FRAME_LEN])
{
    if (!out)
        return -1;
    if (protocol == UART_PROTOCOL_ZAVRION)
        return -3;
    if (protocol != UART_PROTOCOL_CH9329)
        return -4;

    if (is_control_key(key)) {
        if (action == KEY_ACTION_PRESS)
            ch9329_kb_set_ctrl(key);
        else if (action == KEY_ACTION_RELEASE)
            ch9329_kb_clr_ctrl(key);
    } else {
        const auto usage = static_cast<unsigned char>(ch9329_kb_hid_mapping(key));
        if (action == KEY_ACTION_PRESS)
            press_slot(usage);
        else if (action == KEY_ACTION_RELEASE)
            release_slot(usage);
    }

    ch9329_kb_data[5] = ch9329_kb_ctl_val;
    ch9329_kb_data[6] = 0x00;
    std::memcpy(ch9329_kb_data + 7, report_key_data, sizeof report_key_data);
    // The checksum covers bytes 0 to 12, so it is computed after the modifiers and slots are in
    // place.
    ch9329_kb_data[13] = static_cast<unsigned char>(ch9329_proto_sum(ch9329_kb_data, 13));
    std::memcpy(out, ch9329_kb_data, CH9329_KB_FRAME_LEN);
    return 0;
}

// out must hold 13 bytes. Absolute mode returns -2 until a call has supplied a non-zero screen
// size. That size is stored before the protocol is checked, so it is kept even when the call then
// returns -3 or -4.
int coord_convert(int protocol, int coordMode, const unsigned short screen[2], const unsigned short point[2],
                  unsigned int buttons, unsigned int wheel, unsigned char *out)
{
    if (!point || !out)
        return -1;
    if (coordMode == COORD_MODE_ABSOLUTE) {
        if (screen && screen[0] != 0 && screen[1] != 0) {
            kept_width = screen[0];
            kept_height = screen[1];
        }
        if (kept_width == 0 || kept_height == 0)
            return -2;
    }
    if (protocol == UART_PROTOCOL_ZAVRION)
        return -3;
    if (protocol != UART_PROTOCOL_CH9329)
        return -4;

    // Maps the screen width to 4096 steps: x = 960 on a 1920 wide screen gives 2048, and a point
    // inside the screen stays at or below 4095. The product of a 16-bit value and 4096 fits in 32
    // bits. The zero test matters outside absolute mode, where no size may have been kept yet.
    const uint32_t x = kept_width ? (uint32_t(point[0]) * 4096u) / kept_width : 0;
    const uint32_t y = kept_height ? (uint32_t(point[1]) * 4096u) / kept_height : 0;
    std::memcpy(out, CH9329_MOUSE_HEADER, sizeof CH9329_MOUSE_HEADER);
    out[6] = static_cast<unsigned char>(buttons & 0xFF);
    put_le16(out + 7, x);
    put_le16(out + 9, y);
    out[11] = static_cast<unsigned char>(wheel & 0xFF);
    out[12] = static_cast<unsigned char>(ch9329_proto_sum(out, 12));
    return 0;
}

void uart_print_system_info()
{ }
void set_shift_key_side(int)
{ }
void set_win_key_side(int)
{ }
void set_alt_key_side(int)
{ }
void set_ctrl_key_side(int)
{ }

// Forgets held keys without producing a release frame; the next key_convert reports the cleared
// state. The header is written back after the wipe because key_convert fills the frame only from
// byte 5 on.
void ch9329_reset_state()
{
    std::memset(ch9329_kb_data, 0, sizeof ch9329_kb_data);
    std::memcpy(ch9329_kb_data, CH9329_KB_HEADER, sizeof CH9329_KB_HEADER);
    ch9329_kb_ctl_val = 0;
    std::memset(report_key_data, 0, sizeof report_key_data);
    kept_width = 0;
    kept_height = 0;
}
