// Terminal input decoding into BIOS key events. The tables below are the
// PC keyboard: scan codes of the printable keys, the grey keys with their
// Ctrl and Alt scan codes, the function keys and the keypad.
#include "pc/pckeys.h"

#include <string.h>

#include "pc/pc.h"

// Printable ASCII: the key's scan code, unshifted and shifted rows.
struct Key_Row {
  // Scan code of the row's first key; the rest count up from it, so 'e', at index 2 of the q row,
  // is 0x10 + 2 = 0x12.
  int first_scan;
  const char *plain;
  const char *shifted;
};
static const Key_Row Key_Rows[] = {
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
    {0x39, " ", " "},
};

// The order must match the rows of Grey_Keys, which these values index.
enum Grey { G_HOME, G_UP, G_PGUP, G_LEFT, G_RIGHT, G_END, G_DOWN, G_PGDN, G_INS, G_DEL, G_COUNT };
struct Grey_Key {
  int plain, ctrl, alt;  // scan codes
};
static const Grey_Key Grey_Keys[G_COUNT] = {
    {0x47, 0x77, 0x97}, {0x48, 0x8D, 0x98}, {0x49, 0x84, 0x99}, {0x4B, 0x73, 0x9B},
    {0x4D, 0x74, 0x9D}, {0x4F, 0x75, 0x9F}, {0x50, 0x91, 0xA0}, {0x51, 0x76, 0xA1},
    {0x52, 0x92, 0xA2}, {0x53, 0x93, 0xA3},
};

// F1..F12: scan codes plain, with Shift, Ctrl, Alt.
static const int Fkey_Scan[4][12] = {
    {0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x85, 0x86},
    {0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x87, 0x88},
    {0x5E, 0x5F, 0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x89, 0x8A},
    {0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71, 0x8B, 0x8C},
};

// Keypad application mode: SS3 letter -> BIOS key.
struct Keypad_Key {
  char letter;
  int ax;
};
static const Keypad_Key Keypad_Keys[] = {
    {'w', 0x4700}, {'x', 0x4800}, {'y', 0x4900}, {'t', 0x4B00}, {'u', 0x4C00},
    {'v', 0x4D00}, {'q', 0x4F00}, {'r', 0x5000}, {'s', 0x5100}, {'p', 0x5200},
    {'n', 0x5300}, {'M', 0xE00D}, {'j', 0x372A}, {'k', 0x4E2B}, {'m', 0x4A2D},
    {'o', 0xE02F},
};

// CSI n ~ : the key for n.
struct Tilde_Key {
  int n;
  int grey;   // a Grey index, or -1
  int fkey;   // a function key index from 0, or -1
};
// Terminals differ in their numbers, so Home is both 1 and 7 and End both 4 and 8. Numbers not
// listed produce no key.
static const Tilde_Key Tilde_Keys[] = {
    {1, G_HOME, -1}, {7, G_HOME, -1}, {2, G_INS, -1},  {3, G_DEL, -1},   {4, G_END, -1},
    {8, G_END, -1},  {5, G_PGUP, -1}, {6, G_PGDN, -1}, {11, -1, 0},      {12, -1, 1},
    {13, -1, 2},     {14, -1, 3},     {15, -1, 4},     {17, -1, 5},      {18, -1, 6},
    {19, -1, 7},     {20, -1, 8},     {21, -1, 9},     {23, -1, 10},     {24, -1, 11},
};

// The result 1 is the count of bytes used, which pc_decode_key returns directly for a lone Esc.
static int key_event(PC_Key_Event *ev, int ax, int shift) {
  ev->kind = PCK_KEY;
  ev->ax = ax & 0xFFFF;
  ev->shift = shift;
  return 1;
}

// Returns 0 for a character on no key. The rows' plain and shifted strings must line up index by
// index.
static int scan_of_char(int c, int *shifted) {
  for (const Key_Row &row : Key_Rows) {
    const char *p = strchr(row.plain, c);
    // strchr also finds the string's closing zero, so c = 0 has to be ruled out.
    if (c && p) {
      *shifted = 0;
      return row.first_scan + (int)(p - row.plain);
    }
    p = strchr(row.shifted, c);
    if (c && p) {
      *shifted = 1;
      return row.first_scan + (int)(p - row.shifted);
    }
  }
  *shifted = 0;
  return 0;
}

// A plain byte below 128.
static void ascii_event(PC_Key_Event *ev, int c, int erase_byte) {
  int shifted;
  switch (c) {
    case 0: key_event(ev, 0x0300, PC_SHIFT_CTRL); return;
    case 9: key_event(ev, 0x0F09, 0); return;
    case 13: key_event(ev, 0x1C0D, 0); return;
    case 27: key_event(ev, 0x011B, 0); return;
    case 28: key_event(ev, 0x2B1C, PC_SHIFT_CTRL); return;
    case 29: key_event(ev, 0x1B1D, PC_SHIFT_CTRL); return;
    case 30: key_event(ev, 0x071E, PC_SHIFT_CTRL); return;
    case 31: key_event(ev, 0x0C1F, PC_SHIFT_CTRL); return;
    case 8:
      // erase_byte is the byte the terminal's Backspace sends. If it is 8, byte 8 is Backspace;
      // otherwise it is Ctrl+H, whose scan code is 0x23. Byte 127 is treated the same way below.
      if (erase_byte == 8) key_event(ev, 0x0E08, 0);
      else key_event(ev, 0x2308, PC_SHIFT_CTRL);
      return;
    case 127:
      if (erase_byte == 127) key_event(ev, 0x0E08, 0);
      else key_event(ev, 0x0E7F, 0);
      return;
  }
  if (c < 32) {  // Ctrl+letter
    // Byte 3 becomes 'c', scan code 0x2E, so AX is 0x2E03.
    int scan = scan_of_char('a' + c - 1, &shifted);
    key_event(ev, scan << 8 | c, PC_SHIFT_CTRL);
    return;
  }
  int scan = scan_of_char(c, &shifted);
  // 'A' gives 0x1E41. The byte cannot tell which Shift was held, so the left one is reported.
  key_event(ev, scan << 8 | c, shifted ? PC_SHIFT_LEFT : 0);
}

// Modifier parameter m of the xterm forms: 1 + Shift 1 + Alt 2 + Ctrl 4.
static int shift_of_modifier(int m) {
  // m = 6 gives bits 5, Shift and Ctrl. A missing parameter (-1), 0 and 1 all mean no modifier.
  int bits = m > 1 ? m - 1 : 0, shift = 0;
  if (bits & 1) shift |= PC_SHIFT_LEFT;
  if (bits & 2) shift |= PC_SHIFT_ALT;
  if (bits & 4) shift |= PC_SHIFT_CTRL;
  return shift;
}

// Ctrl wins over Alt. Shift alone keeps the plain scan code and shows only in ev->shift. Ctrl+Up
// is 0x8DE0, Alt+Up 0x9800.
static void grey_event(PC_Key_Event *ev, int g, int shift) {
  const Grey_Key &k = Grey_Keys[g];
  if (shift & PC_SHIFT_CTRL) key_event(ev, k.ctrl << 8 | 0xE0, shift);
  else if (shift & PC_SHIFT_ALT) key_event(ev, k.alt << 8, shift);
  else key_event(ev, k.plain << 8 | 0xE0, shift);
}

static void fkey_event(PC_Key_Event *ev, int f, int shift) {
  // Ctrl wins over Alt and Alt over Shift, but ev->shift keeps them all. f must be 0..11, as it is
  // not checked.
  int set = (shift & PC_SHIFT_CTRL) ? 2 : (shift & PC_SHIFT_ALT) ? 3 : (shift & PC_SHIFT_LEFT) ? 1 : 0;
  key_event(ev, Fkey_Scan[set][f] << 8, shift);
}

// An Alt+key combination reported by the terminal as one sequence.
static void alt_char_event(PC_Key_Event *ev, int c, int shift, int erase_byte) {
  // Masking with 0x1F turns 'c' (0x63) into byte 3, as a terminal sends Ctrl+C. The shift state is
  // then replaced so that Alt or Shift held as well is not lost.
  if ((shift & PC_SHIFT_CTRL) && c >= '@' && c < 127) {
    ascii_event(ev, c & 0x1F, erase_byte);
    ev->shift = shift;
    return;
  }
  if (!(shift & PC_SHIFT_ALT) || c < 32 || c > 126) {
    ascii_event(ev, c, erase_byte);
    ev->shift |= shift;
    return;
  }
  static const char top_row[] = "1234567890-=";
  const char *p = strchr(top_row, c);
  int shifted;
  // Alt with the top row has scan codes of its own, from 0x78 for '1' to 0x83 for '='. Other keys
  // keep their usual code, and the character byte is 0.
  int scan = p ? 0x78 + (int)(p - top_row) : scan_of_char(c, &shifted);
  key_event(ev, scan << 8, shift);
}

// Returns the bytes read, stopping at the first that is neither digit nor semicolon. "5;;2" gives
// 5, -1, 2; an empty parameter at the very end is not counted, and those beyond max are read but
// dropped.
static int digit_params(const unsigned char *p, int n, int *params, int max, int *count) {
  int i = 0, k = 0, v = 0, any = 0;
  for (; i < n; i++) {
    if (p[i] >= '0' && p[i] <= '9') {
      // Stops growing at six digits, so a long run of digits cannot overflow.
      if (v < 100000) v = v * 10 + (p[i] - '0');
      any = 1;
    } else if (p[i] == ';') {
      if (k < max) params[k++] = any ? v : -1;
      v = 0;
      any = 0;
    } else {
      break;
    }
  }
  if (any && k < max) params[k++] = v;
  *count = k;
  return i;
}

// CSI sequences: buf starts with ESC [.
static int decode_csi(const unsigned char *buf, int n, int at_end, int erase_byte, PC_Key_Event *ev) {
  // An unfinished sequence longer than this is given up instead of waiting for more bytes.
  enum { MAX_SEQ = 40 };
  if (n >= 3 && buf[2] == '[') {  // the Linux console's F1..F5: CSI [ A..E
    if (n < 4) return at_end ? -1 : 0;
    if (buf[3] >= 'A' && buf[3] <= 'E') fkey_event(ev, buf[3] - 'A', 0);
    else ev->kind = PCK_NONE;
    return 4;
  }
  int i = 2;
  int private_mark = (i < n && (buf[i] == '<' || buf[i] == '?' || buf[i] == '>')) ? buf[i++] : 0;
  int params[4] = {-1, -1, -1, -1}, count = 0;
  i += digit_params(buf + i, n - i, params, 4, &count);
  // 0 asks the caller for more bytes; -1 makes pc_decode_key report a plain Esc.
  if (i >= n) return (at_end || n > MAX_SEQ) ? -1 : 0;
  int final = buf[i];
  int used = i + 1;
  // '$' is let through although it is below 0x40, because rxvt ends its Shift sequences with it.
  if (final < 0x40 && final != '$') {  // not a sequence we know: skip through its final byte
    while (i < n && !(buf[i] >= 0x40 && buf[i] <= 0x7E)) i++;
    if (i >= n) return (at_end || n > MAX_SEQ) ? -1 : 0;
    ev->kind = PCK_NONE;
    return i + 1;
  }
  if (private_mark == '<') {  // SGR mouse: CSI < b ; x ; y M|m
    if ((final != 'M' && final != 'm') || count < 3) {
      ev->kind = PCK_NONE;
      return used;
    }
    // Static because a report names a single button while the event carries the state of all of
    // them.
    static int buttons;  // the mouse's button state as the reports tell it
    // Removes the Shift, Alt and Ctrl bits (4, 8, 16).
    int b = params[0] & ~(4 | 8 | 16);
    // Reports number the buttons left, middle, right; the PC's mask is left 1, right 2, middle 4.
    int bit = (b & 3) == 0 ? 1 : (b & 3) == 1 ? 4 : (b & 3) == 2 ? 2 : 0;
    // Motion (32) and wheel (64) reports leave the button state alone. A press "2;10;5M" adds bit
    // 2 at x = 9, y = 4.
    if (!(params[0] & 32) && !(params[0] & 64) && bit) {
      if (final == 'M') buttons |= bit;
      else buttons &= ~bit;
    }
    ev->kind = PCK_MOUSE;
    ev->shift = (params[0] & 4 ? PC_SHIFT_LEFT : 0) | (params[0] & 8 ? PC_SHIFT_ALT : 0) |
                (params[0] & 16 ? PC_SHIFT_CTRL : 0);
    // Reports count cells from 1, events from 0.
    ev->x = params[1] > 0 ? params[1] - 1 : 0;
    ev->y = params[2] > 0 ? params[2] - 1 : 0;
    ev->buttons = buttons;
    return used;
  }
  if (private_mark) {  // replies to queries: nothing for the editor
    ev->kind = PCK_NONE;
    return used;
  }
  // The modifier is the second parameter: CSI 1;5A is Ctrl+Up.
  int shift = shift_of_modifier(count >= 2 ? params[1] : 1);
  switch (final) {
    case 'A': grey_event(ev, G_UP, shift); return used;
    case 'B': grey_event(ev, G_DOWN, shift); return used;
    case 'C': grey_event(ev, G_RIGHT, shift); return used;
    case 'D': grey_event(ev, G_LEFT, shift); return used;
    case 'H': grey_event(ev, G_HOME, shift); return used;
    case 'F': grey_event(ev, G_END, shift); return used;
    // The lower-case letters themselves mean Shift here; after ESC O, in decode_ss3, the same
    // letters mean Ctrl.
    case 'a': grey_event(ev, G_UP, PC_SHIFT_LEFT); return used;
    case 'b': grey_event(ev, G_DOWN, PC_SHIFT_LEFT); return used;
    case 'c': grey_event(ev, G_RIGHT, PC_SHIFT_LEFT); return used;
    case 'd': grey_event(ev, G_LEFT, PC_SHIFT_LEFT); return used;
    case 'Z': key_event(ev, 0x0F00, PC_SHIFT_LEFT); return used;
    case 'P': case 'Q': case 'R': case 'S': fkey_event(ev, final - 'P', shift); return used;
    case '$': shift = PC_SHIFT_LEFT; break;               // rxvt: Shift
    case '^': shift = PC_SHIFT_CTRL; break;               // rxvt: Ctrl
    case '@': shift = PC_SHIFT_CTRL | PC_SHIFT_LEFT; break; // rxvt: Ctrl+Shift
    case '~': break;
    default: ev->kind = PCK_NONE; return used;
  }
  if (final == '~' && count == 1 && (params[0] == 200 || params[0] == 201)) {  // bracketed paste
    ev->kind = params[0] == 200 ? PCK_PASTE_BEGIN : PCK_PASTE_END;
    return used;
  }
  // CSI 27;5;99~ is Ctrl with 'c' and gives 0x2E03.
  if (params[0] == 27 && count >= 3) {  // CSI 27 ; m ; code ~
    alt_char_event(ev, params[2], shift_of_modifier(params[1]), erase_byte);
    return used;
  }
  for (const Tilde_Key &t : Tilde_Keys) {
    if (t.n != params[0]) continue;
    if (t.grey >= 0) grey_event(ev, t.grey, shift);
    else fkey_event(ev, t.fkey, shift);
    return used;
  }
  ev->kind = PCK_NONE;
  return used;
}

// SS3 sequences: buf starts with ESC O.
static int decode_ss3(const unsigned char *buf, int n, int at_end, PC_Key_Event *ev) {
  // The letter after ESC O is still to come, so wait unless the input has ended.
  if (n < 3) return at_end ? -1 : 0;
  int c = buf[2];
  switch (c) {
    case 'A': grey_event(ev, G_UP, 0); return 3;
    case 'B': grey_event(ev, G_DOWN, 0); return 3;
    case 'C': grey_event(ev, G_RIGHT, 0); return 3;
    case 'D': grey_event(ev, G_LEFT, 0); return 3;
    case 'H': grey_event(ev, G_HOME, 0); return 3;
    case 'F': grey_event(ev, G_END, 0); return 3;
    case 'a': grey_event(ev, G_UP, PC_SHIFT_CTRL); return 3;
    case 'b': grey_event(ev, G_DOWN, PC_SHIFT_CTRL); return 3;
    case 'c': grey_event(ev, G_RIGHT, PC_SHIFT_CTRL); return 3;
    case 'd': grey_event(ev, G_LEFT, PC_SHIFT_CTRL); return 3;
    case 'P': case 'Q': case 'R': case 'S': fkey_event(ev, c - 'P', 0); return 3;
  }
  for (const Keypad_Key &k : Keypad_Keys) {
    if (k.letter == c) {
      key_event(ev, k.ax, 0);
      return 3;
    }
  }
  // An unknown letter is swallowed with its prefix, so it does not turn up as typed text.
  ev->kind = PCK_NONE;
  return 3;
}

static int utf8_length(int lead) {
  // 0xC0 and 0xC1 could only start overlong forms, and lead bytes above 0xF4 would pass U+10FFFF;
  // those and continuation bytes give 0.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

static void latin1_event(PC_Key_Event *ev, int c) {
  // grey_event uses 0xE0 as the low byte of grey keys, so this character also gets 0xE0 as its
  // scan code, which no entry in Grey_Keys has.
  key_event(ev, c == 0xE0 ? 0xE0E0 : c, 0);
}

// A typed character beyond ASCII: the Latin-1 key up to U+00FF, then no
// BIOS key at all; the character itself goes with the event.
static int char_event(PC_Key_Event *ev, unsigned cp, int used) {
  if (cp <= 0xFF) latin1_event(ev, (int)cp);
  else key_event(ev, 0, 0);
  ev->ch = cp;
  return used;
}

// Decodes one event from the front of buf and returns the bytes it used; the caller removes them
// and calls again. 0 means that more bytes are needed, which for n > 0 happens only while at_end
// is 0.
int pc_decode_key(const unsigned char *buf, int n, int at_end, int erase_byte, int utf8,
                  PC_Key_Event *ev) {
  memset(ev, 0, sizeof *ev);
  if (n <= 0) return 0;
  int c = buf[0];
  if (c == 27) {
    if (n == 1) {
      // A lone Esc may be the start of a sequence, so it counts as the key only once at_end says
      // nothing follows.
      if (!at_end) return 0;
      return key_event(ev, 0x011B, 0);
    }
    int used = 0;
    if (buf[1] == '[') used = decode_csi(buf, n, at_end, erase_byte, ev);
    else if (buf[1] == 'O') used = decode_ss3(buf, n, at_end, ev);
    else return key_event(ev, 0x011B, 0);  // Esc, then the next key on its own
    // Uses up just the Esc; the bytes after it are decoded as keys of their own by later calls.
    if (used < 0) return key_event(ev, 0x011B, 0);  // a sequence that never finished
    return used;
  }
  if (c < 128) {
    ascii_event(ev, c, erase_byte);
    return 1;
  }
  if (!utf8) {
    latin1_event(ev, c);
    return 1;
  }
  int len = utf8_length(c);
  if (len == 0) {  // a stray byte: take it as Latin-1
    latin1_event(ev, c);
    return 1;
  }
  // At the end of input only the lead byte is taken, as Latin-1, and the rest are decoded next.
  if (n < len) return at_end ? (latin1_event(ev, c), 1) : 0;
  for (int i = 1; i < len; i++)
    if ((buf[i] & 0xC0) != 0x80) {
      latin1_event(ev, c);
      return 1;
    }
  // Keeps the lead byte's payload bits. E2 82 AC gives 2, then 0x82, then 0x20AC.
  unsigned cp = (unsigned)c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (int i = 1; i < len; i++) cp = cp << 6 | (buf[i] & 0x3F);
  // Two-byte forms need no test, since utf8_length already refuses 0xC0 and 0xC1. E0 80 80 would
  // give 0, below 0x800, and is dropped whole.
  int shortest = len == 2 || (len == 3 && cp >= 0x800) || (len == 4 && cp >= 0x10000 && cp <= 0x10FFFF);
  if (!shortest || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ev->kind = PCK_DROP;  // not a character: overlong, a surrogate, past U+10FFFF
    return len;
  }
  return char_event(ev, cp, len);
}
