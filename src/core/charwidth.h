// The UTF-8 mode and what it needs of the text: valid UTF-8 sequences and
// the display width of Unicode characters. Buffers stay bytes in both
// modes; the mode decides how bytes are shown, measured and stepped over.
#pragma once

#include <stdint.h>

// UTF8_MODE: 0 byte mode (every byte one character, the PC code page way);
// non-zero: a valid UTF-8 sequence is one character. The front end sets it
// at start-up from the locale.
extern int UTF8_Mode;

int unicode_width(uint32_t cp);  // cells: 0 combining or format, 2 wide, else 1
// The bytes of the valid UTF-8 sequence of 2 to 4 bytes at p (n bytes
// there) and its character in *cp; 0 when p does not start one.
int utf8_sequence(const unsigned char *p, int n, uint32_t *cp);
// Bytes of the character at p, or of the one ending at text + pos: a valid
// sequence in UTF-8 mode, else 1 (0 at the ends).
int char_bytes_forward(const unsigned char *p, int n);
int char_bytes_backward(const unsigned char *text, int pos);
int utf8_encode(uint32_t cp, unsigned char out[4]);  // its length
