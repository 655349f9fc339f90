// wtev's main window: its class and creation, the [WTEV] settings of the
// profile, colours and the font, the display's terminal hooks drawn with
// TextOut, the cursor, painting from the virtual screen, the window
// messages other than keys, mouse and menus, and the exit handler.
#include "mswin/mswin.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bindings/intrin.h"
#include "display/screen.h"
#include "display/vterm.h"
#include "display/window.h"
#include "input/keymap.h"
#include "input/misc.h"
#include "input/sysdep.h"
#include "kiln/kiln.h"
#include "startup/main.h"

// The state that the drawing hooks, the cursor code and the window messages share: window handle,
// counted display context, font, cell size, scroll region, output position and the position where
// the cursor was last drawn. The handle w is null before creation and again during exit, so
// drawing code tests it first: GetDC of a null window would give the context of the whole screen.
Msw_Window_Type This_Window;
// Both counters are raised in text_out, so background fills, pixel scrolls and the cursor frame do
// not count.
long Msw_TextOut_Calls;
long Msw_Cells_Drawn;

const char Msw_Section[] = "WTEV";
// The period is in milliseconds, so the timer fires every 30 seconds. MSW_MAX_RUN is both the size
// of the buffer in draw_cells and the chunk length in msw_write_string.
enum { MSW_TIMER_ID = 42, MSW_TIMER_PERIOD = 30000, MSW_MAX_RUN = 255 };

// ---- Colours ---------------------------------------------------------------------

struct Msw_Colour_Type {
  COLORREF bg, fg;
  HBRUSH brush;  // solid, of bg
};
// Indexed by colour object, 0 to 127. draw_cells masks the object number of a cell with 0x7F,
// which keeps it inside this array.
static Msw_Colour_Type Msw_Colours[128];
static int Current_Colour;  // the colour object following output uses

struct Msw_Named_Colour {
  const char *name, *rgb;
};
static const Msw_Named_Colour Msw_Named_Colours[] = {
    {"black", "0,0,0"},          {"blue", "0,0,192"},        {"green", "0,128,0"},
    {"cyan", "0,192,192"},       {"red", "192,0,0"},         {"magenta", "192,0,192"},
    {"lightgray", "192,192,192"}, {"gray", "128,128,128"},   {"brightblue", "0,0,255"},
    {"brightred", "255,0,0"},    {"brightgreen", "0,255,0"}, {"brightcyan", "0,255,255"},
    {"brightmagenta", "255,0,255"}, {"yellow", "255,255,0"}, {"white", "255,255,255"},
    {"brown", "110,74,32"},
};

// One decimal number of a colour triple, and the blanks after it.
static const char *colour_number(const char *p, int *value) {
  if (*p < '0' || *p > '9') return nullptr;
  int v = 0;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + (*p++ - '0');
    if (v > 255) return nullptr;  // not a colour: 256 would spill into the next byte
  }
  while (*p == ' ' || *p == '\t') p++;
  *value = v;
  return p;
}

// Reads "r,g,b" and writes *out only on success, so a caller's default survives bad text. Red goes
// in the low byte, as COLORREF wants: "110,74,32" gives 110 + 256 * 74 + 65536 * 32 = 0x204A6E.
// Blanks may surround the commas, but text after the third number makes it fail.
static int parse_triple(const char *p, COLORREF *out) {
  int rgb[3];
  for (int i = 0; i < 3; i++) {
    if (i > 0 && *p++ != ',') return 0;
    while (i > 0 && (*p == ' ' || *p == '\t')) p++;
    p = colour_number(p, &rgb[i]);
    if (p == nullptr) return 0;
  }
  if (*p != 0) return 0;
  *out = (COLORREF)(rgb[0] + 256 * rgb[1] + 65536 * rgb[2]);
  return 1;
}

// Text that starts with a digit is read as a triple; other text is taken as a key of the [WTEV]
// section whose value must be a triple. The lookup goes one step deep, so a name whose value is
// another name gives dflt, as do null, empty and malformed text.
COLORREF msw_parse_colour(const char *text, COLORREF dflt) {
  COLORREF c = dflt;
  if (text == nullptr) return dflt;
  while (*text == ' ' || *text == '\t') text++;
  if (*text >= '0' && *text <= '9') return parse_triple(text, &c) ? c : dflt;
  if (*text == 0) return dflt;
  char value[64];
  GetProfileStringA(Msw_Section, text, "", value, sizeof value);
  return parse_triple(value, &c) ? c : dflt;
}

// The brush has to follow the bg of its object, so this must run after each change of bg. The old
// brush is deleted first, or each colour change would leak a GDI object.
static void make_brush(int obj) {
  if (Msw_Colours[obj].brush) DeleteObject(Msw_Colours[obj].brush);
  Msw_Colours[obj].brush = CreateSolidBrush(Msw_Colours[obj].bg);
}

// The present colours serve as defaults, so a null or unreadable fg or bg leaves that half
// unchanged. Without a window just the colours are stored; msw_init_tty makes the brushes for all
// 128 objects later.
static void msw_set_color(int obj, const char *name, const char *fg, const char *bg) {
  if (obj < 0 || obj > 127) return;
  Msw_Colours[obj].fg = msw_parse_colour(fg, Msw_Colours[obj].fg);
  Msw_Colours[obj].bg = msw_parse_colour(bg, Msw_Colours[obj].bg);
  if (This_Window.w) make_brush(obj);
}

// ---- Settings ----------------------------------------------------------------------

enum { INI_STRING = 1, INI_INTEGER = 2, INI_COLOUR = 3 };
static char Msw_Font_Name[LF_FACESIZE];
static char Msw_Title[128];
static int Msw_Font_Height, Msw_Font_Bold, Msw_X, Msw_Y, Msw_Width, Msw_Height;

// The kind decides what dest points to: a char array of size bytes, an int or a COLORREF.
// read_settings casts by kind alone, so a wrong kind in the list would overwrite other memory.
struct Msw_Ini_Entry {
  const char *key;
  int kind;
  const char *dflt;
  void *dest;
  int size;  // bytes of a string's destination
};
// Makes two entries that fill bg and fg of one colour object. The second macro fills the same
// fields and differs in the order of its keys and texts.
#define INI_COLOUR_PAIR(bgkey, fgkey, bgtext, fgtext, obj) \
  {bgkey, INI_COLOUR, bgtext, &Msw_Colours[obj].bg, 0}, {fgkey, INI_COLOUR, fgtext, &Msw_Colours[obj].fg, 0}
#define INI_COLOUR_PAIR_FG_FIRST(fgkey, bgkey, fgtext, bgtext, obj) \
  {fgkey, INI_COLOUR, fgtext, &Msw_Colours[obj].fg, 0}, {bgkey, INI_COLOUR, bgtext, &Msw_Colours[obj].bg, 0}
// The list covers colour objects 0 to 15. The others start as zero, black on black, until
// msw_set_color changes them. A colour default must be a triple and not a name, because
// read_settings gives it straight to parse_triple.
static const Msw_Ini_Entry Msw_Ini_List[] = {
    {"Font", INI_STRING, "fixed", Msw_Font_Name, sizeof Msw_Font_Name},
    {"FontHeight", INI_INTEGER, "12", &Msw_Font_Height, 0},
    {"FontBold", INI_INTEGER, "-1", &Msw_Font_Bold, 0},
    INI_COLOUR_PAIR("Background", "Foreground", "0,0,0", "192,192,192", 0),
    INI_COLOUR_PAIR("StatusBG", "StatusFG", "0,0,128", "255,255,0", 2),
    INI_COLOUR_PAIR("RegionBG", "RegionFG", "255,0,255", "255,255,255", 3),
    INI_COLOUR_PAIR("OperatorBG", "OperatorFG", "0,0,0", "255,255,255", 5),
    INI_COLOUR_PAIR("NumberBG", "NumberFG", "0,0,0", "0,0,192", 6),
    INI_COLOUR_PAIR("StringBG", "StringFG", "0,0,0", "0,192,255", 7),
    INI_COLOUR_PAIR("CommentBG", "CommentFG", "0,0,0", "0,128,0", 8),
    INI_COLOUR_PAIR("KeywordBG", "KeywordFG", "0,0,0", "255,255,255", 14),
    INI_COLOUR_PAIR("Keyword1BG", "Keyword1FG", "0,0,0", "255,255,255", 15),
    INI_COLOUR_PAIR("DelimiterBG", "DelimiterFG", "0,0,0", "255,255,255", 9),
    INI_COLOUR_PAIR("PreprocessBG", "PreprocessFG", "0,0,0", "0,255,0", 10),
    INI_COLOUR_PAIR("MessageBG", "MessageFG", "0,0,0", "255,255,0", 11),
    INI_COLOUR_PAIR_FG_FIRST("ErrorFG", "ErrorBG", "255,0,0", "0,0,0", 12),
    INI_COLOUR_PAIR_FG_FIRST("MenuFG", "MenuBG", "0,0,0", "0,255,255", 4),
    INI_COLOUR_PAIR_FG_FIRST("CursorFG", "CursorBG", "0,255,0", "255,0,0", 1),
    INI_COLOUR_PAIR_FG_FIRST("DollarFG", "DollarBG", "0,0,255", "0,0,0", 13),
    {"Title", INI_STRING, "WTEV", Msw_Title, sizeof Msw_Title},
    {"X", INI_INTEGER, "0", &Msw_X, 0},
    {"Y", INI_INTEGER, "0", &Msw_Y, 0},
    {"Width", INI_INTEGER, "700", &Msw_Width, 0},
    {"Height", INI_INTEGER, "500", &Msw_Height, 0},
};

// Puts the built-in names into the profile, where msw_parse_colour looks names up; it does not
// search the table itself. A name that already has a value keeps it, so the user can redefine a
// colour.
static void write_missing_colour_names(void) {
  char value[64];
  for (const Msw_Named_Colour &c : Msw_Named_Colours) {
    GetProfileStringA(Msw_Section, c.name, "", value, sizeof value);
    if (value[0] == 0) WriteProfileStringA(Msw_Section, c.name, c.rgb);
  }
}

static void read_settings(void) {
  // Has to come before the loop: a setting such as a foreground of "yellow" is resolved through
  // the profile entries written here.
  write_missing_colour_names();
  char value[256];
  for (const Msw_Ini_Entry &e : Msw_Ini_List) {
    // An absent key yields the default text, which then takes the same path as a value from the
    // profile.
    GetProfileStringA(Msw_Section, e.key, e.dflt, value, sizeof value);
    switch (e.kind) {
    case INI_STRING:
      // A longer value is cut to fit, with its ending zero kept.
      snprintf((char *)e.dest, e.size, "%s", value);
      break;
    case INI_INTEGER:
      *(int *)e.dest = atoi(value);
      break;
    case INI_COLOUR: {
      // The default is parsed separately because the key may be present but hold an unknown name
      // or a bad triple; the setting then falls back to the default colour.
      COLORREF dflt = 0;
      parse_triple(e.dflt, &dflt);
      *(COLORREF *)e.dest = msw_parse_colour(value, dflt);
      break;
    }
    }
  }
}

static void write_integer_setting(const char *key, int value) {
  char text[16];
  snprintf(text, sizeof text, "%d", value);
  WriteProfileStringA(Msw_Section, key, text);
}

// ---- Display context ---------------------------------------------------------------

void msw_acquire_dc(void) {
  if (This_Window.ndc++ == 0) {
    This_Window.dc = GetDC(This_Window.w);
    SelectObject(This_Window.dc, This_Window.font);
  }
}

// The last release of a nest gives the context back. A release without an acquire ends the program
// through exit_error, since the count would otherwise go negative and the next acquire would not
// fetch a context.
void msw_release_dc(void) {
  if (This_Window.ndc <= 0) {
    char text[128];
    snprintf(text, sizeof text, "Assertion failed: %s, file %s, line %d", "This_Window.ndc", "mswin", __LINE__);
    exit_error(text, 0);
  }
  if (--This_Window.ndc == 0) {
    ReleaseDC(This_Window.w, This_Window.dc);
    This_Window.dc = nullptr;
  }
}

// ---- Drawing -------------------------------------------------------------------------

static void text_out(int row, int col, const char *text, int n, int obj) {
  SetTextColor(This_Window.dc, Msw_Colours[obj].fg);
  SetBkColor(This_Window.dc, Msw_Colours[obj].bg);
  TextOutA(This_Window.dc, col * This_Window.cell_w, row * This_Window.cell_h, text, n);
  Msw_TextOut_Calls++;
  Msw_Cells_Drawn += n;
}

// n cells from column col of a row, one TextOut for each run of one colour
// object (at most MSW_MAX_RUN characters each).
static void draw_cells(int row, int col, const Screen_Cell *cells, int n) {
  if (!This_Window.w || n <= 0) return;
  msw_acquire_dc();
  char run[MSW_MAX_RUN];
  int len = 0, obj = CELL_COLOUR(cells[0]) & 0x7F, start = col;
  for (int i = 0; i < n; i++) {
    int o = CELL_COLOUR(cells[i]) & 0x7F;
    // With cells of colours 0 0 7 7 7 from column 4, the run of two goes out at column 4 when i is
    // 2, start becomes 6, and the last three go out after the loop.
    if ((o != obj || len == MSW_MAX_RUN) && len > 0) {
      text_out(row, start, run, len, obj);
      start += len;
      len = 0;
    }
    obj = o;
    unsigned ch = CELL_CHAR(cells[i]);
    run[len++] = (char)(ch < 256 ? ch : '?');  // the font's code page holds bytes only
  }
  if (len > 0) text_out(row, start, run, len, obj);
  msw_release_dc();
}

// The end row and column are exclusive. A negative one means the edge of the client area, which
// also covers the strip beyond the last whole cell.
static void fill_cells(int row0, int col0, int row1, int col1, int obj) {
  if (!This_Window.w) return;
  RECT r;
  SetRect(&r, col0 * This_Window.cell_w, row0 * This_Window.cell_h,
          col1 < 0 ? This_Window.client_w : col1 * This_Window.cell_w,
          row1 < 0 ? This_Window.client_h : row1 * This_Window.cell_h);
  msw_acquire_dc();
  FillRect(This_Window.dc, &r, Msw_Colours[obj].brush);
  msw_release_dc();
}

// The cell the virtual screen shows at (row, col), a blank when it has none.
static Screen_Cell screen_cell(int row, int col) {
  if (JScreen == nullptr || row < 0 || row >= JScreen_Rows || col < 0 || col >= JScreen_Cols + 3) return ' ';
  return JScreen[row].old[col];
}

// ---- Cursor ---------------------------------------------------------------------------

static void show_cursor(void) {
  if (!This_Window.w) return;
  This_Window.cursor_row = This_Window.row;
  This_Window.cursor_col = This_Window.col;
  This_Window.cursor_on = 1;
  if (This_Window.focus) {
    Screen_Cell c = CELL(CELL_CHAR(screen_cell(This_Window.row, This_Window.col)), COLOR_CURSOR);
    draw_cells(This_Window.row, This_Window.col, &c, 1);
  } else {
    RECT r;
    SetRect(&r, This_Window.col * This_Window.cell_w, This_Window.row * This_Window.cell_h,
            (This_Window.col + 1) * This_Window.cell_w, (This_Window.row + 1) * This_Window.cell_h);
    msw_acquire_dc();
    FrameRect(This_Window.dc, &r, Msw_Colours[COLOR_CURSOR].brush);
    msw_release_dc();
  }
}

// Restores the cell at the remembered position from the virtual screen, which removes block and
// frame alike. It does nothing when no cursor is shown, so the hooks can call it freely before
// they draw or scroll.
static void hide_cursor(void) {
  if (!This_Window.cursor_on) return;
  This_Window.cursor_on = 0;
  Screen_Cell c = screen_cell(This_Window.cursor_row, This_Window.cursor_col);
  draw_cells(This_Window.cursor_row, This_Window.cursor_col, &c, 1);
}

// The cursor's shape depends on the focus, so the old shape is removed before the flag changes and
// the new one drawn after.
static void set_focus(int focus) {
  hide_cursor();
  This_Window.focus = focus;
  show_cursor();
}

// ---- Terminal hooks -------------------------------------------------------------------

static void msw_goto_rc(int r, int c) {
  hide_cursor();
  if (r >= This_Window.rows) r = This_Window.rows - 1;
  if (c >= This_Window.cols) c = This_Window.cols - 1;
  if (r < 0) r = 0;
  if (c < 0) c = 0;
  This_Window.row = r + This_Window.top;
  if (This_Window.row >= This_Window.rows) This_Window.row = This_Window.rows - 1;
  This_Window.col = c;
  if (!This_Window.updating) show_cursor();
}

// Moves pixels of the client area; what is uncovered keeps its old pixels,
// as the display expects with Scroll_By_Copying.
static void scroll_pixels(int x0, int y0, int x1, int y1, int dx, int dy) {
  if (!This_Window.w || x1 <= x0 || y1 <= y0) return;
  RECT r;
  SetRect(&r, x0, y0, x1, y1);
  // On the display context: ScrollWindowEx has the whole window repainted under Wine.
  msw_acquire_dc();
  ScrollDC(This_Window.dc, dx, dy, &r, &r, nullptr, nullptr);
  msw_release_dc();
}

// Shifts the rest of the row one cell to the right. The cell at the cursor keeps its old pixels
// until the inserted character is drawn over it.
static void msw_begin_insert(void) {
  hide_cursor();
  int cw = This_Window.cell_w, y = This_Window.row * This_Window.cell_h;
  scroll_pixels(This_Window.col * cw, y, This_Window.cols * cw, y + This_Window.cell_h, cw, 0);
}

static void msw_delete_char(void) {
  hide_cursor();
  int cw = This_Window.cell_w, y = This_Window.row * This_Window.cell_h;
  scroll_pixels(This_Window.col * cw, y, This_Window.cols * cw, y + This_Window.cell_h, -cw, 0);
  // The shift to the left leaves the old pixels in the last column, so that cell is filled with
  // the background.
  fill_cells(This_Window.row, This_Window.cols - 1, This_Window.row + 1, This_Window.cols, 0);
}

static void msw_nothing(void) {}

static void msw_normal_video(void) { Current_Colour = 0; }

static void msw_reset_video(void) { msw_normal_video(); }

static void msw_del_eol(void) {
  hide_cursor();
  fill_cells(This_Window.row, This_Window.col, This_Window.row + 1, -1, 0);
}

static void msw_erase_line(void) {
  hide_cursor();
  fill_cells(This_Window.row, 0, This_Window.row + 1, -1, 0);
}

static void msw_delete_nlines(int n) {
  hide_cursor();
  int ch = This_Window.cell_h;
  scroll_pixels(0, (This_Window.row + n) * ch, This_Window.client_w, (This_Window.bottom + 1) * ch, 0, -n * ch);
}

static void msw_reverse_index(int n) {
  hide_cursor();
  int ch = This_Window.cell_h;
  scroll_pixels(0, This_Window.top * ch, This_Window.client_w, (This_Window.bottom + 1 - n) * ch, 0, n * ch);
}

// Both rows count from 0 and bottom belongs to the region. msw_goto_rc adds top to the rows it is
// given, so a region also moves the origin of later positioning.
static void msw_set_scroll_region(int t, int b) {
  This_Window.top = t < 0 ? 0 : t;
  This_Window.bottom = b >= This_Window.rows ? This_Window.rows - 1 : b;
}

static void msw_reset_scroll_region(void) {
  This_Window.top = 0;
  This_Window.bottom = This_Window.rows - 1;
}

static void msw_cls(void) {
  hide_cursor();
  fill_cells(0, 0, -1, -1, 0);
}

// Bit 1 sounds the beep and bit 2 flashes the window; 3 does both. The display reaches this value
// through tt_Ignore_Beep.
static int Msw_Ignore_Beep = 3;

static void msw_beep(void) {
  if (Msw_Ignore_Beep & 1) MessageBeep(0);
  if ((Msw_Ignore_Beep & 2) && This_Window.w) {
    RECT r;
    GetClientRect(This_Window.w, &r);
    msw_acquire_dc();
    InvertRect(This_Window.dc, &r);
    msw_release_dc();
    // The inverted picture stays until the next WM_PAINT, when paint draws the cells again from
    // the virtual screen.
    InvalidateRect(This_Window.w, nullptr, FALSE);
  }
}

// Output does not wrap: with 80 columns, five characters written from column 78 leave the position
// at 79.
static void advance(int n) {
  This_Window.col += n;
  if (This_Window.col >= This_Window.cols) This_Window.col = This_Window.cols - 1;
}

static void msw_putchar(int c) {
  hide_cursor();
  // A backspace moves one column left and blanks that cell; at column 0 there is nothing to step
  // back over.
  if (c == 8) {
    if (This_Window.col == 0) return;
    This_Window.col--;
    Screen_Cell blank = CELL(' ', 0);
    draw_cells(This_Window.row, This_Window.col, &blank, 1);
    return;
  }
  Current_Colour = 0;
  Screen_Cell cell = CELL(c, 0);
  draw_cells(This_Window.row, This_Window.col, &cell, 1);
  advance(1);
  show_cursor();
}

static void msw_write_string(const char *s) {
  hide_cursor();
  int n = (int)strlen(s);
  // Long text goes out in pieces of at most MSW_MAX_RUN characters, with the column advanced after
  // each so that the next piece continues there.
  for (int i = 0; i < n; i += MSW_MAX_RUN) {
    int k = n - i < MSW_MAX_RUN ? n - i : MSW_MAX_RUN;
    if (This_Window.w) {
      msw_acquire_dc();
      text_out(This_Window.row, This_Window.col, s + i, k, Current_Colour);
      msw_release_dc();
    }
    advance(k);
  }
  if (!This_Window.updating) show_cursor();
}

// Only the cells that differ are drawn: a typed character costs one short
// run, not the whole row.
static void msw_smart_puts(const Screen_Cell *new_cells, const Screen_Cell *old_cells, int n, int row) {
  int first = 0, last = n - 1;
  while (first < n && new_cells[first] == old_cells[first]) first++;
  // Leaves before hide_cursor, so an unchanged row costs no drawing and does not move the output
  // position.
  if (first == n) return;
  while (last > first && new_cells[last] == old_cells[last]) last--;
  hide_cursor();
  This_Window.row = row;
  This_Window.col = first;
  draw_cells(row, first, new_cells + first, last - first + 1);
  advance(last - first + 1);
}

// Counts whole cells: a client width of 645 with cells of 8 gives 80 columns and 5 pixels over.
// Until the font is measured the cell size is 0, and the stored rows and columns are returned
// instead of dividing by it.
static void msw_get_term_dimensions(int *cols, int *rows) {
  if (This_Window.cell_w <= 0 || This_Window.cell_h <= 0) {
    *cols = This_Window.cols;
    *rows = This_Window.rows;
    return;
  }
  *cols = This_Window.client_w / This_Window.cell_w;
  *rows = This_Window.client_h / This_Window.cell_h;
}

static void msw_flush_output(void) {
  // GDI may hold drawing calls back in a batch; this sends them to the screen.
  if (This_Window.w) GdiFlush();
}

// While updating is set, msw_goto_rc and msw_write_string leave the cursor off, so it does not
// flicker at each step of an update. update_close shows it again, unless JWindow is marked
// trashed.
static void update_open(void) {
  hide_cursor();
  This_Window.updating = 1;
}

static void update_close(void) {
  This_Window.updating = 0;
  if (JWindow == nullptr || !(JWindow->trashed)) show_cursor();
}

// Long script runs let the window repaint and take keys now and then.
static void msw_interrupt_hook(void) {
  static unsigned counter;
  if (Batch || (++counter & 255) != 0) return;
  while (msw_dispatch_one()) {
  }
}

static int Msw_Terminfo_Done;
int msw_get_terminfo_done(void) { return Msw_Terminfo_Done; }

static int Msw_Rows = 24, Msw_Cols = 80;

// Installs the hooks and needs no window yet; they work on This_Window, which msw_init_tty fills
// later. The size pointers lead into This_Window, so the display and the hooks share one pair of
// numbers.
void msw_get_terminfo(void) {
  This_Window.rows = Msw_Rows;
  This_Window.cols = Msw_Cols;
  tt_Screen_Rows = &This_Window.rows;
  tt_Screen_Cols = &This_Window.cols;
  tt_Ignore_Beep = &Msw_Ignore_Beep;
  Scroll_By_Copying = 1;
  tt_goto_rc = msw_goto_rc;
  tt_begin_insert = msw_begin_insert;
  tt_end_insert = msw_nothing;
  tt_del_eol = msw_del_eol;
  tt_delete_nlines = msw_delete_nlines;
  tt_delete_char = msw_delete_char;
  tt_erase_line = msw_erase_line;
  tt_tt_normal_video = msw_normal_video;
  tt_normal_video = msw_normal_video;
  tt_cls = msw_cls;
  tt_beep = msw_beep;
  tt_reverse_index = msw_reverse_index;
  tt_smart_puts = msw_smart_puts;
  tt_write_string = msw_write_string;
  tt_putchar = msw_putchar;
  tt_init_video = msw_nothing;
  tt_reset_video = msw_reset_video;
  tt_set_scroll_region = msw_set_scroll_region;
  tt_reset_scroll_region = msw_reset_scroll_region;
  tt_set_color = msw_set_color;
  tt_wide_width = msw_nothing;
  tt_narrow_width = msw_nothing;
  tt_enable_cursor_keys = msw_nothing;
  tt_set_term_vtxxx = msw_nothing;
  flush_output = msw_flush_output;
  get_term_dimensions = msw_get_term_dimensions;
  X_Update_Open_Hook = update_open;
  X_Update_Close_Hook = update_close;
  Sys_Getkey_Function = msw_sys_getkey;
  Sys_Input_Pending_Function = msw_input_pending;
  Kiln_Interrupt = msw_interrupt_hook;
  Stdin_Is_TTY = -1;
  // Takes bottom from This_Window.rows, so the rows must be set first; with 24 rows bottom becomes
  // 23.
  msw_reset_scroll_region();
  Msw_Terminfo_Done = 1;
}

// ---- Window messages -------------------------------------------------------------------

static void paint(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  HDC saved_dc = This_Window.dc;
  int saved_ndc = This_Window.ndc;
  This_Window.dc = dc;
  This_Window.ndc = 1;
  SelectObject(dc, This_Window.font);
  This_Window.updating++;
  if (This_Window.cell_w > 0 && This_Window.cell_h > 0) {
    int c0 = ps.rcPaint.left / This_Window.cell_w;
    // The 2 makes up for cells cut at either edge. With cells of 8 pixels and a rectangle from 12
    // to 30, c0 is 1 and c1 is 1 + 2 + 2 = 5, so columns 1 to 4 are drawn.
    int c1 = c0 + (ps.rcPaint.right - ps.rcPaint.left) / This_Window.cell_w + 2;
    int r0 = ps.rcPaint.top / This_Window.cell_h;
    int r1 = r0 + (ps.rcPaint.bottom - ps.rcPaint.top) / This_Window.cell_h + 2;
    // The virtual screen and the window may differ in size for a time; the smaller limit keeps the
    // loop inside the rows and columns of both.
    int rows = JScreen != nullptr && JScreen_Rows < This_Window.rows ? JScreen_Rows : This_Window.rows;
    int cols = JScreen != nullptr && JScreen_Cols < This_Window.cols ? JScreen_Cols : This_Window.cols;
    if (c1 > cols) c1 = cols;
    if (r1 > rows) r1 = rows;
    for (int r = r0; JScreen != nullptr && r < r1; r++)
      if (c1 > c0) draw_cells(r, c0, JScreen[r].old + c0, c1 - c0);
  }
  This_Window.updating--;
  This_Window.cursor_on = 0;  // painted over with the cell's own colour
  This_Window.dc = saved_dc;
  This_Window.ndc = saved_ndc;
  EndPaint(hwnd, &ps);
  // Drawn after EndPaint with the former context restored, because the paint context is clipped to
  // the update region and could cut the cursor off.
  if (JScreen != nullptr && !This_Window.updating) show_cursor();
}

// The client size is stored even when the display does not exist yet, since
// msw_get_term_dimensions needs it later. After that the screen size changes first, then the
// scroll region, which depends on the row count, and last everything is redrawn.
static void resized(int width, int height) {
  This_Window.client_w = width;
  This_Window.client_h = height;
  if (JScreen == nullptr || This_Window.cell_w <= 0 || This_Window.cell_h <= 0) return;
  int cols, rows;
  msw_get_term_dimensions(&cols, &rows);
  if (cols < MIN_SCREEN_COLS) cols = MIN_SCREEN_COLS;
  if (rows < MIN_SCREEN_ROWS) rows = MIN_SCREEN_ROWS;
  // The remembered cursor position belongs to the old size, so it is dropped rather than restored
  // by a later hide_cursor.
  This_Window.cursor_on = 0;
  change_screen_size(cols, rows);
  msw_reset_scroll_region();
  update(nullptr, 1, 1);
}

LRESULT CALLBACK TEVWNDPROC(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  int handled = 0;
  // Keys get the first look at each message; one they report as handled goes no further.
  LRESULT result = msw_key_message(hwnd, message, wparam, lparam, &handled);
  if (handled) return result;
  switch (message) {
  case WM_CREATE:
    // Set here because messages can arrive before CreateWindow returns to msw_init_tty.
    This_Window.w = hwnd;
    msw_mouse_reset();
    return 0;
  case WM_SIZE:
    // Minimising reports a size of zero, which would shrink the screen to its minimum, so it is
    // ignored.
    if (wparam != SIZE_MINIMIZED) resized(LOWORD(lparam), HIWORD(lparam));
    return 0;
  case WM_PAINT:
    paint(hwnd);
    return 0;
  case WM_ERASEBKGND: {
    RECT r;
    GetClientRect(hwnd, &r);
    FillRect((HDC)wparam, &r, Msw_Colours[0].brush);
    // The window class has no background brush, so the erasing is done here; 1 tells Windows that
    // it is done.
    return 1;
  }
  case WM_SETFOCUS:
    set_focus(1);
    return 0;
  case WM_KILLFOCUS:
    set_focus(0);
    return 0;
  case WM_CLOSE:
    // The message is not passed to DefWindowProc, which would destroy the window at once. If
    // exit_tev returns, the program carries on and the display is updated.
    exit_tev();
    update(nullptr, 0, 0);
    return 0;
  case WM_TIMER:
    if (wparam == MSW_TIMER_ID && Display_Time && JScreen != nullptr) {
      touch_window();
      update(nullptr, 0, 1);
    }
    return 0;
  case WM_MOUSEMOVE: case WM_LBUTTONDOWN: case WM_MBUTTONDOWN: case WM_RBUTTONDOWN:
  case WM_LBUTTONUP: case WM_MBUTTONUP: case WM_RBUTTONUP:
    msw_mouse_message(message, wparam, lparam);
    return 0;
  case WM_COMMAND:
    msw_menu_command(LOWORD(wparam));
    return 0;
  case WM_INITMENUPOPUP:
    msw_init_menu_popup((HMENU)wparam);
    return 0;
  }
  return DefWindowProcA(hwnd, message, wparam, lparam);
}

// Takes one message without waiting and returns 0 when the queue is empty, so callers can loop
// until it is drained.
int msw_dispatch_one(void) {
  MSG msg;
  if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) return 0;
  // Must precede the dispatch: it turns key presses into character messages, which are posted to
  // the queue.
  TranslateMessage(&msg);
  DispatchMessageA(&msg);
  return 1;
}

// ---- Start-up and exit -------------------------------------------------------------------

static void exit_handler(void) {
  if (!This_Window.w) return;
  WINDOWPLACEMENT wp;
  wp.length = sizeof wp;
  RECT r;
  // The normal position is that of the restored window, so leaving while minimised or maximised
  // does not save the icon's or the full screen's size.
  if (GetWindowPlacement(This_Window.w, &wp)) r = wp.rcNormalPosition;
  else GetWindowRect(This_Window.w, &r);
  write_integer_setting("X", r.left);
  write_integer_setting("Y", r.top);
  write_integer_setting("Width", r.right - r.left);
  write_integer_setting("Height", r.bottom - r.top);
  KillTimer(This_Window.w, MSW_TIMER_ID);
  HWND w = This_Window.w;
  // Cleared before DestroyWindow, which sends messages such as the loss of focus; with w null the
  // drawing code they reach does nothing.
  This_Window.w = nullptr;
  DestroyWindow(w);
  DeleteObject(This_Window.font);
  for (Msw_Colour_Type &c : Msw_Colours)
    if (c.brush) DeleteObject(c.brush);
}

static HFONT create_font(void) {
  // A negative setting gives weight 0, which leaves the choice to the font; 0 asks for normal and
  // a positive value for bold.
  int weight = Msw_Font_Bold < 0 ? 0 : Msw_Font_Bold == 0 ? FW_NORMAL : FW_BOLD;
  // A height no screen can show is taken as the default: the window would
  // hold no cell at all.
  int height = Msw_Font_Height > 0 && Msw_Font_Height <= 200 ? Msw_Font_Height : 12;
  // The minus sign asks for the height of the characters without their internal leading, so the
  // cell height that measure_font finds can be larger than the setting.
  return CreateFontA(-height, 0, 0, 0, weight, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, Msw_Font_Name);
}

// Needs both the window and the font, since the metrics come from a context with the font
// selected. The fallbacks of 8 and 16 keep later divisions by the cell size from being by zero.
static void measure_font(void) {
  msw_acquire_dc();
  TEXTMETRICA tm;
  GetTextMetricsA(This_Window.dc, &tm);
  msw_release_dc();
  This_Window.cell_w = tm.tmAveCharWidth > 0 ? tm.tmAveCharWidth : 8;
  This_Window.cell_h = tm.tmHeight > 0 ? tm.tmHeight : 16;
}

// Does nothing in batch mode or when the window exists. The settings come first because they give
// the font, title, position and colours. The brushes must exist before the window is shown, as
// WM_ERASEBKGND uses that of object 0, and the cell size must be known before UpdateWindow asks
// for the first paint.
void msw_init_tty(void) {
  if (Batch || This_Window.w) return;
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA wc;
  if (!GetClassInfoA(instance, "wtev", &wc)) {
    memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = TEVWNDPROC;
    wc.hInstance = instance;
    wc.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = "wtev";
    RegisterClassA(&wc);
  }
  msw_clear_menu_commands();
  read_settings();
  This_Window.font = create_font();
  for (int i = 0; i < 128; i++) make_brush(i);
  msw_normal_video();
  HWND w = CreateWindowA("wtev", Msw_Title, WS_OVERLAPPEDWINDOW, Msw_X, Msw_Y, Msw_Width, Msw_Height, nullptr,
                         nullptr, instance, nullptr);
  if (w == nullptr) exit_error("Unable to create the window.", 0);
  This_Window.w = w;
  // Registered once the window exists, so a failed creation leaves the saved position and size
  // untouched.
  atexit(exit_handler);
  measure_font();
  RECT r;
  GetClientRect(w, &r);
  This_Window.client_w = r.right;
  This_Window.client_h = r.bottom;
  ShowWindow(w, SW_SHOWNORMAL);
  UpdateWindow(w);
  SetTimer(w, MSW_TIMER_ID, MSW_TIMER_PERIOD, nullptr);
}

void msw_reset_tty(void) {}

// The suspend of this build: the window goes to an icon, or back from one.
int msw_shell_escape(void) {
  if (!This_Window.w) return 0;
  ShowWindow(This_Window.w, IsIconic(This_Window.w) ? SW_RESTORE : SW_MINIMIZE);
  return 0;
}

void msw_set_window_name(const char *name) {
  if (This_Window.w) SetWindowTextA(This_Window.w, name);
}

// The initialisers go by position and must keep the field order of Front_End; a null entry holds
// its place.
const Front_End Mswin_Front_End = {
    "mswin",
    TEV_BUILD_WIN,
    nullptr,
    msw_get_terminfo,
    msw_init_tty,
    msw_reset_tty,
    msw_shell_escape,
    msw_System,
    msw_define_keys,
    msw_init_intrinsics,
    nullptr,  // holds no keys beyond the queue
};
