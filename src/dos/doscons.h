// The console front end of tev386: the terminal hooks drawn into the PC text
// screen, colour objects as PC attributes, the bell, and the keyboard reader
// that turns BIOS keys into the byte sequences the default bindings expect.
#pragma once

#include "display/vterm.h"

// ---- Script variables ----------------------------------------------------------
extern int PC_Alt_Char;        // "ALT_CHAR": prefix byte for Alt keys (27), 0 = NUL + scan
extern int PC_Ignore_Beep;     // "IGNORE_BEEP": 1 speaker, 2 flash screen, 4 flash one row (3)

// ---- Attributes and colours ----------------------------------------------------
extern unsigned char PC_Attributes[256]; // PC attribute byte of each colour object
extern const char *const PC_Colour_Names[16];
extern int PC_Bright_Backgrounds;        // set by dos_init_video
extern int PC_Colour_Allowed;
void dos_set_color(int obj, const char *name, const char *fg, const char *bg);

// ---- Terminal hooks (contract of the display's hook table) ---------------------
void dos_goto_rc(int r, int c);
void dos_begin_insert(void);   // shifts the row right from the cursor (the typing fast path relies on it)
void dos_end_insert(void);
void dos_delete_char(void);    // shifts the row left from the cursor
void dos_del_eol(void);
void dos_erase_line(void);
void dos_delete_nlines(int n);
void dos_reverse_index(int n);
void dos_normal_video(void);
void dos_cls(void);
void dos_beep(void);
void dos_smart_puts(const Screen_Cell *new_cells, const Screen_Cell *old_cells, int n, int row);
void dos_write_string(const char *s);
void dos_putchar(int c);
void dos_init_video(void);
void dos_reset_video(void);
void dos_set_scroll_region(int top, int bottom);
void dos_reset_scroll_region(void);

// ---- Platform entry points ------------------------------------------------------
int dos_init_tty(void);        // 0, or -1 when there is no terminal
void dos_reset_tty(void);
void dos_get_term_dimensions(int *cols, int *rows);

// ---- Keyboard --------------------------------------------------------------------
// The bytes a BIOS key (AX, shift state) becomes; returns their count (1 to 3).
int dos_key_bytes(int ax, int shift, unsigned char out[3]);
// The bytes a key with a Unicode character becomes: in UTF-8 mode the
// character's UTF-8 (U+0080-U+00FF too), else the BIOS key's bytes (a
// character beyond a byte then has none). Returns their count (0 to 4).
int dos_char_bytes(int ax, unsigned ch, int shift, unsigned char out[4]);
