// The terminal hook table with its no-op defaults, the capability
// variables, and the operations that move the virtual screen's rows as the
// terminal scrolls or shifts cells, including the pending-scroll batching.
#include "display/vterm.h"

#include <string.h>

#include <map>
#include <vector>

#include "core/charwidth.h"
#include "display/window.h"

// ---- Clusters --------------------------------------------------------------
// A character with combining marks needs more than a cell's 21 bits: such a
// cell holds a number into this table. The table only grows (cells showing
// a number may be on the screen at any time); past its bound marks are
// dropped and the base character is shown alone.

enum { MAX_CLUSTERS = 1 << 16 };
// Entry i belongs to the cell number CELL_CLUSTER_FIRST + i. Entries are neither removed nor
// reordered, so a number once handed out keeps its meaning.
static std::vector<std::vector<uint32_t>> Clusters;
// Reverse lookup from a character sequence to its number, so that equal sequences share one entry
// and give equal cell values.
static std::map<std::vector<uint32_t>, unsigned> Cluster_Index;

// Returns null for a number that is not in the table, and then leaves *n unset, so test the
// pointer before reading the count.
const uint32_t *cell_cluster(unsigned c, int *n) {
  // The first test has to come first: the subtraction is unsigned and would wrap for a plain
  // character.
  if (c < CELL_CLUSTER_FIRST || c - CELL_CLUSTER_FIRST >= Clusters.size()) return nullptr;
  const std::vector<uint32_t> &v = Clusters[c - CELL_CLUSTER_FIRST];
  *n = (int)v.size();
  return v.data();
}

// An empty sequence becomes a space and a single character stands for itself; only two or more
// characters take a table entry.
unsigned cell_make_cluster(const uint32_t *chars, int n) {
  if (n <= 1) return n == 1 ? chars[0] : ' ';
  std::vector<uint32_t> key(chars, chars + n);
  auto found = Cluster_Index.find(key);
  // Looked up before the bound is tested, so sequences already stored still work once the table is
  // full.
  if (found != Cluster_Index.end()) return found->second;
  if (Clusters.size() >= MAX_CLUSTERS) return chars[0];
  unsigned c = CELL_CLUSTER_FIRST + (unsigned)Clusters.size();
  Clusters.push_back(key);
  Cluster_Index[key] = c;
  return c;
}

// Writes the whole encoding or nothing: 0 means it did not fit in size bytes. No terminating null
// is added.
static int put_utf8(uint32_t cp, char *out, int size) {
  unsigned char b[4];
  int n = utf8_encode(cp, b);
  if (n > size) return 0;
  memcpy(out, b, (size_t)n);
  return n;
}

// Returns the number of bytes written, without a terminator. The tail of a wide character yields
// 0, because the cell before it already supplies the text.
int cell_utf8(unsigned c, char *out, int size) {
  if (c == CELL_WIDE_TAIL) return 0;
  int n;
  const uint32_t *chars = cell_cluster(c, &n);
  // A value beyond the Unicode range that is not a stored cluster comes out as the replacement
  // character U+FFFD.
  if (chars == nullptr) return put_utf8(c > 0x10FFFF ? 0xFFFD : c, out, size);
  int len = 0;
  for (int i = 0; i < n; i++) {
    int k = put_utf8(chars[i], out + len, size - len);
    // Stops at a character boundary when room runs out. With size 2, an 'e' followed by U+0301
    // writes one byte for the 'e'; the mark needs two, so the result is 1.
    if (k == 0) break;
    len += k;
  }
  return len;
}

// ---- Hooks ----------------------------------------------------------------

static void no_op(void) {}
static void no_op_i(int) {}
static void no_op_ii(int, int) {}
static void no_op_puts(const Screen_Cell *, const Screen_Cell *, int, int) {}
static void no_op_s(const char *) {}
static void no_op_color(int, const char *, const char *, const char *) {}
static void no_op_dims(int *, int *) {}

// Every hook starts on a no-op of its own signature, so callers may call through it without a null
// test.
void (*tt_goto_rc)(int, int) = no_op_ii;
void (*tt_begin_insert)(void) = no_op;
void (*tt_end_insert)(void) = no_op;
void (*tt_del_eol)(void) = no_op;
void (*tt_delete_nlines)(int) = no_op_i;
void (*tt_delete_char)(void) = no_op;
void (*tt_erase_line)(void) = no_op;
void (*tt_tt_normal_video)(void) = no_op;
void (*tt_normal_video)(void) = no_op;
void (*tt_cls)(void) = no_op;
void (*tt_beep)(void) = no_op;
void (*tt_reverse_index)(int) = no_op_i;
void (*tt_smart_puts)(const Screen_Cell *, const Screen_Cell *, int, int) = no_op_puts;
void (*tt_write_string)(const char *) = no_op_s;
void (*tt_putchar)(int) = no_op_i;
void (*tt_init_video)(void) = no_op;
void (*tt_reset_video)(void) = no_op;
void (*tt_set_scroll_region)(int, int) = no_op_ii;
void (*tt_reset_scroll_region)(void) = no_op;
void (*tt_get_terminfo)(void) = no_op;
void (*tt_set_color)(int, const char *, const char *, const char *) = no_op_color;
void (*tt_wide_width)(void) = no_op;
void (*tt_narrow_width)(void) = no_op;
void (*tt_enable_cursor_keys)(void) = no_op;
void (*tt_set_term_vtxxx)(void) = no_op;
void (*flush_output)(void) = no_op;
void (*get_term_dimensions)(int *, int *) = no_op_dims;

// Repeats the initial values above; a hook added there needs its line here too, or it would keep
// pointing at the old device's function.
void reset_terminal_hooks(void) {
  tt_goto_rc = no_op_ii;
  tt_begin_insert = no_op;
  tt_end_insert = no_op;
  tt_del_eol = no_op;
  tt_delete_nlines = no_op_i;
  tt_delete_char = no_op;
  tt_erase_line = no_op;
  tt_tt_normal_video = no_op;
  tt_normal_video = no_op;
  tt_cls = no_op;
  tt_beep = no_op;
  tt_reverse_index = no_op_i;
  tt_smart_puts = no_op_puts;
  tt_write_string = no_op_s;
  tt_putchar = no_op_i;
  tt_init_video = no_op;
  tt_reset_video = no_op;
  tt_set_scroll_region = no_op_ii;
  tt_reset_scroll_region = no_op;
  tt_get_terminfo = no_op;
  tt_set_color = no_op_color;
  tt_wide_width = no_op;
  tt_narrow_width = no_op;
  tt_enable_cursor_keys = no_op;
  tt_set_term_vtxxx = no_op;
  flush_output = no_op;
  get_term_dimensions = no_op_dims;
}

// ---- Capability and size variables --------------------------------------

static int Rows_Value = 24, Cols_Value = 80;
static int Cannot_Scroll_Value, Cannot_Insert_Value;
static int Ignore_Beep_Value = 3, Ansi_Colors_Value = 1, Baud_Rate_Value;
// These are read through pointers, which start out on this file's own defaults and can be aimed at
// other storage.
int *tt_Screen_Rows = &Rows_Value;
int *tt_Screen_Cols = &Cols_Value;
int *tt_Term_Cannot_Scroll = &Cannot_Scroll_Value;
int *tt_Term_Cannot_Insert = &Cannot_Insert_Value;
int *tt_Ignore_Beep = &Ignore_Beep_Value;
int *tt_Use_Ansi_Colors = &Ansi_Colors_Value;
int *tt_Baud_Rate = &Baud_Rate_Value;
int Scroll_By_Copying;

Screen_Type *JScreen;
int JScreen_Rows;
int JScreen_Cols;
// Rows and columns count from 1 here, while the image arrays count from 0, hence the "- 1" in the
// indexing below.
int Screen_Row = 1;
int Screen_Col = 1;

int Scroll_Region_1 = 1;
int Scroll_Region_2 = 24;
// Lines waiting to be scrolled within the region: positive moves text up, negative down, 0 means
// nothing is pending.
int Scroll_Lines;

// ---- Row helpers ------------------------------------------------------------

static int valid_range(int top, int bottom, int n) {
  // Rows are 1-based and inclusive. For rows 3 to 10, n may be at most 8, which scrolls out the
  // whole region.
  return JScreen != nullptr && n > 0 && top >= 1 && bottom <= JScreen_Rows && top + n <= bottom + 1;
}

static int image_width(void) {
  // The current window's width counts only if it lies within the screen; otherwise the full width
  // is used.
  int w = JWindow != nullptr ? JWindow->width : JScreen_Cols;
  return w > JScreen_Cols || w < 1 ? JScreen_Cols : w;
}

static void blank_cells(Screen_Cell *cells, int n) {
  for (int i = 0; i < n; i++) cells[i] = CELL(' ', 0);
}

// ---- Planning scrolls: line pointers and flags only -------------------------

void vscroll_up(int top, int bottom, int n) {
  if (!valid_range(top, bottom, n)) return;
  // Runs from the top so that each source row is read before it is overwritten. The last n rows
  // keep their old line and flags.
  for (int d = top; d <= bottom - n; d++) {
    JScreen[d - 1].line = JScreen[d - 1 + n].line;
    JScreen[d - 1].flags = JScreen[d - 1 + n].flags;
  }
}

void vscroll_down(int top, int bottom, int n) {
  if (!valid_range(top, bottom, n)) return;
  // Runs from the bottom for the same reason, now that the sources lie above their destinations.
  for (int d = bottom; d >= top + n; d--) {
    JScreen[d - 1].line = JScreen[d - 1 - n].line;
    JScreen[d - 1].flags = JScreen[d - 1 - n].flags;
  }
}

// ---- Carrying scrolls out: the images move with the terminal ---------------

// Row d takes what row s showed; s keeps a copy when the device copies.
static void take_row(int d, int s) {
  Screen_Type *dst = &JScreen[d - 1], *src = &JScreen[s - 1];
  dst->n = src->n;
  dst->hi_start = src->hi_start;
  dst->hi_end = src->hi_end;
  // The buffers are exchanged, not copied, so each row still owns exactly one. Line and flags stay
  // put, since the planning functions move those.
  Screen_Cell *cells = dst->old;
  dst->old = src->old;
  src->old = cells;
  if (Scroll_By_Copying) {
    int w = image_width();
    for (int i = 0; i < w; i++) src->old[i] = dst->old[i];
  }
}

static void vacate_row(int r) {
  Screen_Type *row = &JScreen[r - 1];
  row->line = nullptr;
  // When the device copies, the old text is still visible in the vacated row, so its image is kept
  // and the row is flagged. Otherwise the row is blank on the device and the image is blanked to
  // match.
  row->flags = Scroll_By_Copying;
  if (Scroll_By_Copying) return;
  row->n = 0;
  row->hi_start = row->hi_end = nullptr;
  blank_cells(row->old, JScreen_Cols);
}

void execute_vscroll_up(int top, int bottom, int n) {
  if (!valid_range(top, bottom, n)) return;
  for (int d = top; d <= bottom - n; d++) take_row(d, d + n);
  for (int r = bottom - n + 1; r <= bottom; r++) vacate_row(r);
}

void execute_vscroll_down(int top, int bottom, int n) {
  if (!valid_range(top, bottom, n)) return;
  for (int d = bottom; d >= top + n; d--) take_row(d, d - n);
  for (int r = top; r < top + n; r++) vacate_row(r);
}

// ---- Pending scroll batching -------------------------------------------------

void reset_pending_scroll(void) {
  Scroll_Region_1 = 1;
  Scroll_Region_2 = JScreen_Rows;
  Scroll_Lines = 0;
}

// Moves the images and the terminal together. The scroll region stays set on the device
// afterwards; finish_pending_scroll restores it.
void do_pending_scroll(void) {
  int n = Scroll_Lines, top = Scroll_Region_1, bottom = Scroll_Region_2;
  if (n == 0) return;
  // Cleared before the range test, so a request that no longer fits the screen is dropped and not
  // retried.
  Scroll_Lines = 0;
  if (!valid_range(top, bottom, n > 0 ? n : -n)) return;
  // The hook takes 0-based rows.
  tt_set_scroll_region(top - 1, bottom - 1);
  if (n > 0) {
    execute_vscroll_up(top, bottom, n);
    tt_goto_rc(0, 0);
    tt_delete_nlines(n);
  } else {
    execute_vscroll_down(top, bottom, -n);
    tt_goto_rc(0, 0);
    tt_reverse_index(-n);
  }
}

void finish_pending_scroll(void) {
  do_pending_scroll();
  // A region other than the full screen means the device may still be restricted to it, even when
  // no lines were left to scroll.
  if (Scroll_Region_1 != 1 || Scroll_Region_2 != JScreen_Rows) {
    tt_reset_scroll_region();
    reset_pending_scroll();
  }
}

void queue_scroll(int n, int top, int bottom) {
  // Same region: the counts add up, so 2 and then 1 go out as a single scroll by 3.
  if (top == Scroll_Region_1 && bottom == Scroll_Region_2) {
    Scroll_Lines += n;
    return;
  }
  // Opening lines one below the other also merges. With -1 pending on rows 5 to 20, a request of
  // -1 on 6 to 21 fits, as 6 - 1 = 5, and becomes -2 on 5 to 21: both ways leave rows 5 and 6
  // vacated and old row 19 on row 21.
  if (n == -1 && top + Scroll_Lines == Scroll_Region_1 &&
      (bottom == Scroll_Region_2 || bottom == Scroll_Region_2 + 1)) {
    Scroll_Region_2 = bottom;
    Scroll_Lines -= 1;
    return;
  }
  // Anything else cannot be combined, so the earlier scroll is carried out before the new one
  // replaces it.
  do_pending_scroll();
  Scroll_Region_1 = top;
  Scroll_Region_2 = bottom;
  Scroll_Lines = n;
}

// Returns 1 if the scroll was queued, 0 if the range is invalid or no row in it shows anything, in
// which case nothing changes.
int scroll_up(int n, int top, int bottom) {
  if (!valid_range(top, bottom, n)) return 0;
  int shown = 0;
  for (int r = top; r <= bottom && !shown; r++) shown = JScreen[r - 1].n != 0;
  if (!shown) return 0;
  // Queue before planning: queueing may carry out an earlier scroll, which resets the line and
  // flags of the rows it vacates and would overwrite this plan.
  queue_scroll(n, top, bottom);
  vscroll_up(top, bottom, n);
  return 1;
}

void scroll_down(int n, int top, int bottom) {
  if (!valid_range(top, bottom, n)) return;
  tt_set_scroll_region(top - 1, bottom - 1);
  tt_goto_rc(0, 0);
  tt_reverse_index(n);
  tt_reset_scroll_region();
  vscroll_down(top, bottom, n);
}

// ---- Direct drawing ------------------------------------------------------------

static Screen_Type *cursor_row(void) {
  // Null when the cursor is off the screen or beyond the window's width; the drawing functions
  // below then do nothing.
  if (JScreen == nullptr || Screen_Row < 1 || Screen_Row > JScreen_Rows) return nullptr;
  if (Screen_Col < 1 || Screen_Col > image_width()) return nullptr;
  return &JScreen[Screen_Row - 1];
}

void vins(unsigned char c) {
  Screen_Type *row = cursor_row();
  if (row == nullptr) return;
  Screen_Cell *cells = row->old;
  // Shifts from the right end so no cell is overwritten before it is read; the last cell drops
  // off. In the last column the loop does not run and only that cell is replaced.
  for (int i = image_width() - 1; i >= Screen_Col; i--) cells[i] = cells[i - 1];
  cells[Screen_Col - 1] = CELL(c, 0);
  if (c > 32 && c <= 127) row->n++;
}

void vdel(void) {
  Screen_Type *row = cursor_row();
  if (row == nullptr) return;
  Screen_Cell *cells = row->old;
  int w = image_width();
  for (int i = Screen_Col - 1; i < w - 1; i++) cells[i] = cells[i + 1];
  // The shift leaves the last column with a duplicate of its old cell, so it is blanked.
  cells[w - 1] = CELL(' ', 0);
}

void vdel_eol(void) {
  Screen_Type *row = cursor_row();
  if (row == nullptr) return;
  for (int i = Screen_Col - 1; i < image_width(); i++) row->old[i] = CELL(' ', 0);
}
