#pragma once
// CH9329 keyboard and absolute-mouse frames.
// Free functions over process-wide state: the held modifiers and key slots, and the kept target
// screen size. GUI thread only; no allocation, no I/O.

#include <cstdint>

// Argument values of the frame builders.
enum KeyAction : int { KEY_ACTION_PRESS = 0, KEY_ACTION_RELEASE = 1 };
enum UartProtocol : int { UART_PROTOCOL_CH9329 = 0, UART_PROTOCOL_ZAVRION = 1 };
enum CoordMode : int { COORD_MODE_ABSOLUTE = 0 };
enum MouseButtonBits : unsigned int {
    MOUSE_BUTTON_LEFT = 0x01,
    MOUSE_BUTTON_RIGHT = 0x02,
    MOUSE_BUTTON_MIDDLE = 0x04,
    MOUSE_BUTTON_BACK = 0x08,
    MOUSE_BUTTON_FORWARD = 0x10,
    MOUSE_BUTTON_OTHER = 0x20
};

constexpr int CH9329_KB_FRAME_LEN = 14;
constexpr int CH9329_MOUSE_FRAME_LEN = 13;
// The fixed start of each frame: head, address, command, length (and the absolute-mouse mark).
constexpr unsigned char CH9329_KB_HEADER[5] = {0x57, 0xAB, 0x00, 0x02, 0x08};
constexpr unsigned char CH9329_MOUSE_HEADER[6] = {0x57, 0xAB, 0x00, 0x04, 0x07, 0x02};
constexpr int SHIFT_KEYS_COUNT = 22;
constexpr int COMMON_VAL_COUNT = 10;

// Process-wide keyboard state.
extern unsigned char ch9329_kb_data[16];   // last keyboard frame; bytes 0..4 are the fixed header
extern unsigned char ch9329_kb_ctl_val;    // HID modifier bits of the held modifier keys
extern unsigned char report_key_data[6];   // six key slots, 0 = empty, no compaction

// (shifted character, unshifted key on a US keyboard)
extern const uint32_t shift_keys[SHIFT_KEYS_COUNT][2];
// Punctuation typed without Shift, ended by 0.
extern const uint16_t common_val[COMMON_VAL_COUNT];

// 0, or -1 (out null), -3 (protocol 1), -4 (other protocol).
int key_convert(int protocol, int key, int action, unsigned char out[CH9329_KB_FRAME_LEN]);
// 0, or -1 (point or out null), -2 (no screen size kept), -3 (protocol 1), -4 (other protocol).
int coord_convert(int protocol, int coordMode, const unsigned short screen[2], const unsigned short point[2],
                  unsigned int buttons, unsigned int wheel, unsigned char *out);

int ch9329_kb_hid_mapping(int key);
int get_shift_origin_val(int key);   // base code, or -1 (0xFFFFFFFF) for no shifted character
bool is_control_key(int key);
void ch9329_kb_set_ctrl(int key);
void ch9329_kb_clr_ctrl(int key);
int ch9329_proto_sum(const unsigned char *data, unsigned int len);

// Kept for the chip's interface; they do nothing.
void uart_print_system_info();
void set_shift_key_side(int side);
void set_win_key_side(int side);
void set_alt_key_side(int side);
void set_ctrl_key_side(int side);

// Back to the start-up state: no key held, no screen size kept (for tests).
void ch9329_reset_state();
