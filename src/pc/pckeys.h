// Terminal input decoding: the byte sequences that terminals send become the
// BIOS key events (AX = scan * 256 + character, plus the shift state) that a
// PC keyboard gives for the same key, and mouse reports become mouse states.
#pragma once

// PCK_DROP: input that is no key (beep); PCK_PASTE_BEGIN and PCK_PASTE_END:
// the markers around a bracketed paste.
enum { PCK_NONE, PCK_KEY, PCK_MOUSE, PCK_DROP, PCK_PASTE_BEGIN, PCK_PASTE_END };

struct PC_Key_Event {
  int kind;                 // PCK_*
  int ax;                   // PCK_KEY: scan * 256 + character
  int shift;                // PCK_KEY: PC_SHIFT_* bits
  unsigned ch;              // PCK_KEY: the typed Unicode character beyond ASCII (ax 0 past U+00FF), else 0
  int x, y, buttons;        // PCK_MOUSE: cell column and row from 0, button bits (1 left, 2 right, 4 middle)
};

// Decodes the event at the front of buf[0..n). Returns the bytes it used,
// or 0 when they are only the start of a longer sequence and more may come;
// with at_end set nothing more is coming (the wait for the rest of an ESC
// sequence ran out), so a lone ESC is the Esc key. erase_byte is the
// terminal's erase character (0x7F or 0x08); utf8 says input is UTF-8.
int pc_decode_key(const unsigned char *buf, int n, int at_end, int erase_byte, int utf8,
                  PC_Key_Event *ev);
