// tev386's console: terminal hooks on the PC text screen through the PC
// console layer, colour objects as attribute bytes, the bell, and the
// translation of BIOS keys into the bytes the default bindings expect.
#include "dos/doscons.h"

#include <string.h>

#include "core/charwidth.h"
#include "pc/pc.h"

// Carries out the display's drawing calls on the PC text cells and turns key codes into input
// bytes. Drawing shares an output position, counted from the scroll region's top, and a current
// attribute looked up from a colour object. dos_goto_rc sets the position, and abs_row turns it
// into a screen row for the functions that change cells. dos_init_tty opens the console and
// dos_reset_tty closes it. The key functions at the end use none of the drawing state.
int PC_Alt_Char = 27;
// Bits: 1 sounds the speaker, 2 flashes the whole screen, 4 flashes one row and wins over 2. The
// default 3 sounds and flashes the screen.
int PC_Ignore_Beep = 3;
unsigned char PC_Attributes[256];
int PC_Bright_Backgrounds;
int PC_Colour_Allowed;

const char *const PC_Colour_Names[16] = {
    "black", "blue",      "green",      "cyan",      "red",       "magenta",
    "brown", "lightgray", "gray",       "brightblue", "brightgreen", "brightcyan",
    "brightred", "brightmagenta", "yellow", "white"};

static int Current_Attr = 7;
static int Current_Object = -1;  // the colour object Current_Attr came from; -1 = a fixed attribute
static int Cur_Row, Cur_Col;     // relative to the scroll region's top
static int Region_Top, Region_Bottom;

static void init_attributes(void) {
  // Runs once, so that later calls do not overwrite colours set through dos_set_color.
  static int done;
  if (done) return;
  done = 1;
  memset(PC_Attributes, 7, sizeof PC_Attributes);
  for (int obj = 1; obj <= 4; obj++) PC_Attributes[obj] = 112;  // cursor, status, region, menu
}

static int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

static void select_object(int obj) {
  init_attributes();
  Current_Object = obj;
  // A copy: redefining the object later does not change the current attribute until it is selected
  // again.
  Current_Attr = PC_Attributes[obj & 0xFF];
}

static void select_normal_if_coloured(void) {
  if (Current_Object > 0) select_object(0);
}

static void place_cursor(void) { pc_set_cursor(Region_Top + Cur_Row, Cur_Col); }

static int colour_number(const char *name) {
  for (int i = 0; name && i < 16; i++)
    if (strcmp(name, PC_Colour_Names[i]) == 0) return i;
  return -1;
}

void dos_set_color(int obj, const char *name, const char *fg, const char *bg) {
  init_attributes();
  if (!PC_Colour_Allowed || obj < 0 || obj > 255) return;
  int f = colour_number(fg), b = colour_number(bg);
  // Unknown or null names leave the object as it was.
  if (f < 0 || b < 0) return;
  if (!PC_Bright_Backgrounds) b &= 7;
  // Refuses text that would be invisible. The test follows the masking, so black on gray is
  // refused without bright backgrounds: 8 & 7 is 0, the same as black.
  if (f == b) return;
  // Background in the high four bits, foreground in the low four: yellow on blue is 1 * 16 + 14 =
  // 30.
  PC_Attributes[obj] = (unsigned char)(b * 16 + f);
  if (obj == 0 && Current_Attr == 0) dos_normal_video();
}

void dos_goto_rc(int r, int c) {
  Cur_Row = clamp(r, 0, PC_Rows - 1);
  Cur_Col = clamp(c, 0, PC_Cols - 1);
  place_cursor();
}

static int abs_row(void) { return clamp(Region_Top + Cur_Row, 0, PC_Rows - 1); }

void dos_begin_insert(void) {
  PC_Cell *row = PC_Video + abs_row() * PC_Cols;
  // The row's last cell drops off. At column 78 of 80 just one cell moves, from 78 to 79; Cur_Col
  // is clamped below PC_Cols, so the count cannot go negative.
  memmove(row + Cur_Col + 1, row + Cur_Col, sizeof(PC_Cell) * (PC_Cols - Cur_Col - 1));
  row[Cur_Col] = PC_CELL(' ', Current_Attr);
  pc_hint_shift(abs_row(), Cur_Col, 1);
}

void dos_end_insert(void) {}

void dos_delete_char(void) {
  PC_Cell *row = PC_Video + abs_row() * PC_Cols;
  memmove(row + Cur_Col, row + Cur_Col + 1, sizeof(PC_Cell) * (PC_Cols - Cur_Col - 1));
  row[PC_Cols - 1] = PC_CELL(' ', PC_Attributes[0]);
  pc_hint_shift(abs_row(), Cur_Col, -1);
}

void dos_del_eol(void) {
  // A fixed attribute (object -1) is kept, which dos_reset_video relies on to blank with 7.
  if (Current_Object > 0) select_object(0);
  for (int c = Cur_Col; c < PC_Cols; c++) pc_write_cell(abs_row(), c, ' ', Current_Attr);
}

void dos_erase_line(void) {
  for (int c = 0; c < PC_Cols; c++) pc_write_cell(abs_row(), c, ' ', 7);
}

void dos_delete_nlines(int n) {
  // The vacated rows are blanked in object 0's colour, which stays selected afterwards.
  select_object(0);
  pc_scroll_up(Region_Top, 0, Region_Bottom, PC_Cols - 1, n, Current_Attr);
}

void dos_reverse_index(int n) {
  select_object(0);
  pc_scroll_down(Region_Top, 0, Region_Bottom, PC_Cols - 1, n, Current_Attr);
}

void dos_normal_video(void) { select_object(0); }

void dos_cls(void) {
  dos_normal_video();
  // The region goes first, so that position 0, 0 is the screen's corner and not the region's.
  dos_reset_scroll_region();
  dos_goto_rc(0, 0);
  pc_scroll_up(0, 0, PC_Rows - 1, PC_Cols - 1, PC_Rows, Current_Attr);
}

static void flash_rows(int from, int to) {
  for (int r = from; r <= to; r++)
    for (int c = 0; c < PC_Cols; c++) {
      PC_Cell &cell = PC_Video[r * PC_Cols + c];
      // Inverting every attribute bit turns 7 into 248, and a second pass turns it back. dos_beep
      // therefore flashes the same rows twice.
      cell = PC_CELL(PC_CELL_CHAR(cell), ~PC_CELL_ATTR(cell));
    }
}

void dos_beep(void) {
  int f = PC_Ignore_Beep;
  if (f == 0) return;
  int from = -1, to = -1;
  if (f & 4) from = to = PC_Rows - 2;
  else if (f & 2) from = 0, to = PC_Rows - 1;
  if (from >= 0) flash_rows(from, to);
  pc_flush();
  if (f & 1) pc_sound(1500);
  pc_delay(100);
  if (f & 1) pc_nosound();
  if (from >= 0) flash_rows(from, to);
  pc_flush();
}

// The display's characters are the PC cells' characters (a byte, or in
// UTF-8 mode a Unicode character, a wide character's tail or a cluster).
void dos_smart_puts(const Screen_Cell *new_cells, const Screen_Cell *old_cells, int n, int row) {
  init_attributes();
  // row counts from the top of the screen, but the position is relative: row 8 in a region
  // starting at 5 is stored as 3.
  dos_goto_rc(row - Region_Top, 0);
  row = clamp(row, 0, PC_Rows - 1);
  if (n > PC_Cols) n = PC_Cols;
  for (int c = 0; c < n; c++) {
    Screen_Cell cell = new_cells[c];
    pc_write_cell(row, c, (int)CELL_CHAR(cell), PC_Attributes[CELL_COLOUR(cell)]);
  }
}

// On the PC screen a string goes where the cursor is, in the current colour.
void dos_write_string(const char *s) {
  for (; *s; s++) dos_putchar((unsigned char)*s);
}

void dos_putchar(int c) {
  select_normal_if_coloured();
  switch (c) {
    case 7: dos_beep(); break;
    case 8:  // the display's contract: one cell left, blanked
      if (Cur_Col > 0) {
        Cur_Col--;
        pc_write_cell(abs_row(), Cur_Col, ' ', Current_Attr);
      }
      break;
    case 13: Cur_Col = 0; break;
    default:
      pc_write_cell(abs_row(), Cur_Col, c, Current_Attr);
      // No wrapping: at the last column, further characters overwrite the same cell.
      if (Cur_Col < PC_Cols - 1) Cur_Col++;
      break;
  }
  place_cursor();
}

void dos_init_video(void) {
  init_attributes();
  PC_Cell_Text = cell_utf8;
  if (Current_Attr == 0) Current_Attr = 23;
  PC_Colour_Allowed = 1;
  // With blinking off, the attribute's top bit selects a bright background, so all 16 colours can
  // serve as backgrounds.
  pc_set_blink(0);
  PC_Bright_Backgrounds = 1;
  dos_reset_scroll_region();
}

void dos_reset_video(void) {
  Current_Attr = 7;
  Current_Object = -1;
  dos_reset_scroll_region();
  dos_goto_rc(PC_Rows - 1, 0);
  dos_del_eol();
  pc_flush();
}

void dos_set_scroll_region(int top, int bottom) {
  // Cur_Row is left alone, so the output position shifts with the region until the next
  // dos_goto_rc. The bottom is never above the top, which leaves at least one row.
  Region_Top = clamp(top, 0, PC_Rows - 1);
  Region_Bottom = clamp(bottom, Region_Top, PC_Rows - 1);
}

void dos_reset_scroll_region(void) {
  Region_Top = 0;
  Region_Bottom = PC_Rows - 1;
}

static int Saved_Ctrl_Break = 1;

int dos_init_tty(void) {
  init_attributes();
  if (!pc_is_open() && pc_open(PC_Current_Device) != 0) return -1;
  Saved_Ctrl_Break = pc_get_ctrl_break();
  pc_set_ctrl_break(0);
  dos_reset_scroll_region();
  return 0;
}

void dos_reset_tty(void) {
  pc_set_ctrl_break(Saved_Ctrl_Break);
  pc_close();
}

void dos_get_term_dimensions(int *cols, int *rows) {
  *cols = PC_Cols;
  *rows = PC_Rows;
}

// ---- Key translation ----------------------------------------------------------

// BIOS keys that become fixed byte sequences.
struct Fixed_Key {
  int ax;
  const char *bytes;
};
static const Fixed_Key Fixed_Keys[] = {
    {0x0E08, "\x7f"},  {0x0EFF, "\x08"},  {0x372A, "\033OR"}, {0x4700, "\033Ow"},
    {0x4800, "\033Ox"}, {0x4900, "\033Oy"}, {0x4A2D, "\033OS"}, {0x4B00, "\033Ot"},
    {0x4C00, "\033Ou"}, {0x4D00, "\033Ov"}, {0x4E2B, "\033Om"}, {0x4F00, "\033Oq"},
    {0x5000, "\033Or"}, {0x5100, "\033Os"}, {0x5200, "\033Op"}, {0x5300, "\033On"},
    {0xE00D, "\033OM"}, {0xE02F, "\033OQ"},
};

// Alt with a key: the byte its scan code stands for.
static int alt_translation(int scan) {
  static const unsigned char top_row[12] = {33, 64, 35, 36, 37, 94, 38, 42, 40, 41, 45, 61};
  // Indexed by scan - 14, so scan 16 gives Q. The literal is split before ASDF because A would
  // otherwise be read as part of the hex escape.
  static const char from_14[] =
      "\x0f\x37QWERTYUIOP[]\x0d\x2a" "ASDFGHJKL;'\x60\x2a\\" "ZXCVBNM<>/";
  if (scan >= 120 && scan <= 131) return top_row[scan - 120];
  if (scan == 165) return 9;
  if (scan >= 14 && scan <= 53) return (unsigned char)from_14[scan - 14];
  return scan;
}

int dos_key_bytes(int ax, int shift, unsigned char out[3]) {
  ax &= 0xFFFF;
  int scan = ax >> 8, ch = ax & 0xFF;
  // Fixed keys come first, since some, such as 0x0E08, carry a character that would otherwise be
  // returned as it is.
  for (const Fixed_Key &k : Fixed_Keys) {
    if (k.ax == ax) {
      int n = (int)strlen(k.bytes);
      memcpy(out, k.bytes, (size_t)n);
      return n;
    }
  }
  if (ax == 0x3920) {  // Space: Ctrl+Space is NUL 3
    if (shift & 4) {
      out[0] = 0;
      out[1] = 3;
      return 2;
    }
    out[0] = ' ';
    return 1;
  }
  // A low byte of 0 or 224 marks a key without a character, which is told apart by its scan code
  // below.
  if (ch != 0 && ch != 224) {
    out[0] = (unsigned char)ch;
    return 1;
  }
  // Alt without Shift or Ctrl: 0x1000 gives 27 and Q. With PC_Alt_Char 0 the key falls through to
  // the pair 0, 16.
  if (PC_Alt_Char && (shift & 0x0F) == 8) {  // Alt alone
    out[0] = (unsigned char)PC_Alt_Char;
    out[1] = (unsigned char)alt_translation(scan);
    return 2;
  }
  out[0] = (unsigned char)ch;
  out[1] = (unsigned char)scan;
  return 2;
}

// In UTF-8 mode a character from 0x80 up is encoded from ch, and ax is ignored. In byte mode one
// above 0xFF yields no bytes.
int dos_char_bytes(int ax, unsigned ch, int shift, unsigned char out[4]) {
  if (ch >= 0x80 && UTF8_Mode) return utf8_encode(ch, out);
  if (ch > 0xFF) return 0;
  return dos_key_bytes(ax, shift, out);
}
