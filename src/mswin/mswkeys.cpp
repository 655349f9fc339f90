// wtev's keyboard and mouse: key-down messages through the PC BIOS code
// tables into the byte sequences the editor's bindings expect, characters,
// Alt+letter as the ESC form, mouse messages as ESC NUL event button, and
// the key reader and input wait that pump the window's messages.
#include <string.h>

#include "core/buffer.h"
#include "core/cmds.h"
#include "input/keymap.h"
#include "input/misc.h"
#include "kiln/klkeymap.h"
#include "kiln/kiln.h"
#include "kiln/klerr.h"
#include "mswin/mswin.h"
#include "startup/main.h"

// ---- Translation tables (PC BIOS codes; rows none, Shift, Ctrl, Alt) ---------------

// F1..F10, F11, F12: NUL + code.
static const unsigned char Function_Keys[4][12] = {
    {59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 133, 134},
    {84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 135, 136},
    {94, 95, 96, 97, 98, 99, 100, 101, 102, 103, 137, 138},
    {104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 139, 140},
};

// The grey cursor keys in this order, by key code (extended bit = 256):
// 224 + code, with Alt NUL + code.
static const int Grey_Key_Codes[10] = {327, 328, 329, 331, 333, 335, 336, 337, 338, 339};
static const unsigned char Grey_Keys[4][10] = {
    {71, 72, 73, 75, 77, 79, 80, 81, 82, 83},
    {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'},
    {119, 141, 132, 115, 116, 117, 145, 118, 146, 147},
    {151, 152, 153, 155, 157, 159, 160, 161, 162, 163},
};

// The keypad with Num Lock off, in this order by key code: ESC O + code
// with no modifier or Shift, NUL + code with Ctrl or Alt.
static const int Keypad_Codes[11] = {71, 72, 73, 75, 76, 77, 79, 80, 81, 82, 83};
static const unsigned char Keypad_Keys[4][11] = {
    {'w', 'x', 'y', 't', 'u', 'v', 'q', 'r', 's', 'p', 'n'},
    {'0', '1', '2', '3', 0, '4', '5', '6', '7', '8', '9'},
    {119, 141, 132, 115, 143, 116, 117, 145, 118, 146, 147},
    {'w', 'x', 'y', 't', 'u', 'v', 'q', 'r', 's', 'p', 'n'},
};

// Keys with one fixed translation: {code, row it needs (-1 any), bytes, count}.
struct Msw_Fixed_Key {
  int code, row;
  unsigned char bytes[3];
  int n;
};
static const Msw_Fixed_Key Fixed_Keys[] = {
    {3, MSW_ROW_CTRL, {0}, 1},             // Ctrl+2
    {12, MSW_ROW_CTRL, {31}, 1},           // Ctrl+-
    {14, -1, {127}, 1},                    // Backspace
    {55, -1, {27, 'O', 'R'}, 3},           // keypad *
    {57, MSW_ROW_CTRL, {0, 3}, 2},         // Ctrl+Space
    {74, -1, {27, 'O', 'S'}, 3},           // keypad -
    {78, -1, {27, 'O', 'm'}, 3},           // keypad +
    {284, MSW_ROW_ALT, {0, 166}, 2},       // Alt+keypad Enter
    {284, -1, {27, 'O', 'M'}, 3},          // keypad Enter
};

static int put2(unsigned char out[3], int a, int b) {
  out[0] = (unsigned char)a;
  out[1] = (unsigned char)b;
  return 2;
}

static int put3(unsigned char out[3], int a, int b, int c) {
  out[2] = (unsigned char)c;
  put2(out, a, b);
  return 3;
}

static int index_of(const int *codes, int n, int code) {
  for (int i = 0; i < n; i++)
    if (codes[i] == code) return i;
  return -1;
}

int msw_key_bytes(int code, int row, int num_lock, unsigned char out[3]) {
  for (const Msw_Fixed_Key &k : Fixed_Keys) {
    if (k.code != code || (k.row >= 0 && k.row != row)) continue;
    memcpy(out, k.bytes, 3);
    return k.n;
  }
  int f = code >= 59 && code <= 68 ? code - 59 : code == 87 ? 10 : code == 88 ? 11 : -1;
  if (f >= 0) {
    if (f == 3 && row == MSW_ROW_ALT) return 0;  // Alt+F4 closes the window through Windows
    return put2(out, 0, Function_Keys[row][f]);
  }
  int g = index_of(Grey_Key_Codes, 10, code);
  if (g >= 0) return put2(out, row == MSW_ROW_ALT ? 0 : 224, Grey_Keys[row][g]);
  int k = index_of(Keypad_Codes, 11, code);
  if (k >= 0 && !num_lock) {
    if (row == MSW_ROW_NONE || row == MSW_ROW_SHIFT) return put3(out, 27, 'O', Keypad_Keys[row][k]);
    return put2(out, 0, Keypad_Keys[row][k]);
  }
  return 0;  // digits with Num Lock on, and every other key: Windows makes the character
}

// ---- Keyboard messages ------------------------------------------------------------------

static int Swallow;  // the key-down made its sequence: drop the character Windows makes of it

static int key_down(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

static int modifier_row(void) {
  if (key_down(VK_MENU)) return MSW_ROW_ALT;
  if (key_down(VK_CONTROL)) return MSW_ROW_CTRL;
  if (key_down(VK_SHIFT)) return MSW_ROW_SHIFT;
  return MSW_ROW_NONE;
}

static void queue_bytes(const unsigned char *bytes, int n) { buffer_keystring((const char *)bytes, n); }

LRESULT msw_key_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, int *handled) {
  *handled = 0;
  switch (message) {
  case WM_KEYDOWN:
  case WM_SYSKEYDOWN: {
    Swallow = 0;
    unsigned char bytes[3];
    int n = msw_key_bytes((int)(lparam >> 16) & 0x1FF, modifier_row(), GetKeyState(VK_NUMLOCK) & 1, bytes);
    if (n == 0) return 0;
    queue_bytes(bytes, n);
    Swallow = 1;
    // Windows still sees the Alt combination, or releasing Alt would open the menu.
    if (message == WM_SYSKEYDOWN && (lparam & (1L << 29))) DefWindowProcA(hwnd, message, wparam, lparam);
    *handled = 1;
    return 0;
  }
  case WM_KEYUP:
  case WM_SYSKEYUP:
    Swallow = 0;
    return 0;
  case WM_CHAR:
    if (Swallow) return 0;
    {
      unsigned char c[2] = {(unsigned char)wparam, (unsigned char)wparam};
      queue_bytes(c, c[0] == 224 ? 2 : 1);  // 224 alone would lead a grey key
    }
    *handled = 1;
    return 0;
  case WM_MENUCHAR: {
    unsigned char c[2] = {27, (unsigned char)LOWORD(wparam)};
    queue_bytes(c, 2);
    *handled = 1;
    return MAKELRESULT(0, MNC_CLOSE);
  }
  }
  return 0;
}

// ---- Mouse ---------------------------------------------------------------------------------

Msw_Mouse_Type Msw_Mouse;
static int Buttons_Held;   // presses in the window not yet released
static int Last_Letter;    // the button letter of the last button event

void msw_mouse_reset(void) {
  Buttons_Held = 0;
  Last_Letter = 0;
}

static int state_bit(int button) { return button == 1 ? 1 : button == 2 ? 2 : button == 3 ? 4 : 0; }

static void mouse_event(int type, int letter, WPARAM wparam, LPARAM lparam) {
  int alt = key_down(VK_MENU);
  int button = 0;
  if (letter == 'l' && alt) letter = 'm';
  if (letter == 'l') button = 1;
  else if (letter == 'm') button = 2;
  else if (letter == 'r') button = 3;
  int state = (wparam & MK_LBUTTON ? 1 : 0) | (wparam & MK_MBUTTON ? 2 : 0) | (wparam & MK_RBUTTON ? 4 : 0);
  if (wparam & MK_CONTROL) state |= 8;
  if (wparam & MK_SHIFT) state |= 16;
  if (letter && (state & 16)) letter -= 32;
  if (letter && (state & 8)) letter &= 31;
  int x = (short)LOWORD(lparam), y = (short)HIWORD(lparam);
  int col = This_Window.cell_w > 0 ? x / This_Window.cell_w + 1 : 1;
  int row = This_Window.cell_h > 0 ? y / This_Window.cell_h + 1 : 1;
  if (type == 0 && col == Msw_Mouse.x && row == Msw_Mouse.y) return;
  if (type == 'U' && !(Msw_Mouse.state & state_bit(button))) return;
  Msw_Mouse.state = state;
  Msw_Mouse.x = col;
  Msw_Mouse.y = row;
  if (button) Msw_Mouse.button = button;
  unsigned char bytes[4] = {27, 0, (unsigned char)type, (unsigned char)letter};
  queue_bytes(bytes, 4);
}

void msw_mouse_message(UINT message, WPARAM wparam, LPARAM lparam) {
  int letter = 0, type = 0;
  switch (message) {
  case WM_MOUSEMOVE:
    if (!(wparam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON))) return;
    mouse_event(0, Last_Letter, wparam, lparam);
    return;
  case WM_LBUTTONDOWN: letter = 'l'; type = 'D'; break;
  case WM_MBUTTONDOWN: letter = 'm'; type = 'D'; break;
  case WM_RBUTTONDOWN: letter = 'r'; type = 'D'; break;
  case WM_LBUTTONUP: letter = 'l'; type = 'U'; break;
  case WM_MBUTTONUP: letter = 'm'; type = 'U'; break;
  case WM_RBUTTONUP: letter = 'r'; type = 'U'; break;
  default: return;
  }
  Last_Letter = letter;
  if (type == 'D') {
    if (Buttons_Held++ == 0) SetCapture(This_Window.w);  // drags leaving the window still end
    mouse_event('D', letter, wparam, lparam);
    return;
  }
  if (Buttons_Held <= 0) return;
  mouse_event('U', letter, wparam, lparam);
  if (--Buttons_Held == 0) ReleaseCapture();
}

// ---- Key reader and input wait ----------------------------------------------------------

int msw_sys_getkey(void) {
  while (!KLKeyBoard_Quit && Input_Buffer_Len == 0)
    if (!msw_dispatch_one()) WaitMessage();
  if (KLKeyBoard_Quit) return Abort_Char;
  int c = my_getkey();
  KLKeyBoard_Quit = 0;
  return c;
}

int msw_input_pending(int tsecs) {
  DWORD start = GetTickCount(), limit = 100u * (DWORD)(tsecs > 0 ? tsecs : 0);
  for (;;) {
    while (Input_Buffer_Len == 0 && msw_dispatch_one()) {
    }
    if (Input_Buffer_Len > 0) return 1;
    DWORD spent = GetTickCount() - start;
    if (spent >= limit) return 0;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, limit - spent, QS_ALLINPUT);
  }
}

// Keypad Home and End move to the buffer's ends; 224 224 is a typed 224.
void msw_define_keys(KLKeyMap_List_Type *map) {
  KLkm_define_key("\033Ow", bob, map);
  KLkm_define_key("\033Oq", eob, map);
  KLkm_define_key("\xE0\xE0", ins_char_cmd, map);
}
