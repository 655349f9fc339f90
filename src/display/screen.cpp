// Screen update: the virtual screen JScreen, change notification, the top
// line of each window, scroll planning, rendering lines into cells, the
// message line, the cursor, and the status lines and the top line.
#include "display/screen.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "core/cmds.h"
#include "core/ins.h"
#include "core/charwidth.h"
#include "core/keys.h"
#include "core/report.h"
#include "core/view.h"
#include "display/window.h"
#include "kiln/kiln.h"
#include "kiln/klerr.h"
#include "kiln/klkeymap.h"
#include "kiln/klstd.h"

// ---- Variables ----------------------------------------------------------------

int Tev_Dollar = '$';
int Wants_HScroll = 20;
int Wants_Attributes = 1;
int Want_Eob;
int Display_Eight_Bit;
int TEV_CSI = -1;
int Display_Time = 1;
int Wants_Syntax_Highlight;
int Mode_Has_Syntax_Highlight;
int User_Prefers_Line_Numbers;
char Default_Status_Line[80] = " ^Ke: quit, ^Kg: get file, ^K^W: write file | %b  (%m%n%o) %p";
unsigned char Char_Widths[256];

static unsigned char Eob_Text[] = "[EOB]";
Line EOB_Line = {nullptr, nullptr, line_text_for(Eob_Text), 5};

int Point_On_Char;
int Mini_Ghost;
int Message_Colour;
int Screen_Written;
int HScroll_Pan;
Line *HScroll_Line;
Line *Last_Panned_Line;
int Last_Column = 1;
void (*X_Update_Open_Hook)(void);
void (*X_Update_Close_Hook)(void);

static char Top_Line[131] = "If you see this, you have an installation problem.";
static int Display_Ready;          // init_display has allocated JScreen
static unsigned Screen_Generation; // counts the allocations of JScreen: rows taken before are gone
static Screen_Cell *Cell_Store;    // every row's two images, one block

// Clock state: the time last read (also drives the update timer), when the
// clock text was built and when a status line last showed it.
static unsigned long Clock_Read, Clock_Built, Clock_Shown, Timer_Last;
static char Clock_Text[16];

// ---- Default sources ------------------------------------------------------------

static const char *default_error_text(void) { return Error_Buffer; }
static const char *default_message_text(void) { return Message_Buffer; }
static void default_clear_messages(void) {
  Error_Buffer[0] = 0;
  Message_Buffer[0] = 0;
}
static int answer_no(void) { return 0; }
static int default_prefix_pending(void) { return Repeat_Factor != nullptr; }
static const char *no_prompt(void) { return nullptr; }
static void no_highlight_init(void) {}

Display_Sources_Type Display_Sources = {
    default_error_text, default_message_text, default_clear_messages, answer_no, answer_no,
    answer_no,          default_prefix_pending, no_prompt,            no_highlight_init, nullptr,
};

// ---- Small helpers ---------------------------------------------------------------

static int screen_ready(void) { return Display_Ready && JScreen != nullptr && !Batch; }
static Screen_Type *row_of(int row) { return &JScreen[row - 1]; }
static int valid_row(int row) { return JScreen != nullptr && row >= 1 && row <= JScreen_Rows; }
static Line *row_line(int row) { return valid_row(row) ? JScreen[row - 1].line : nullptr; }
static int window_width(const Window *w) { return w->width < JScreen_Cols ? (w->width < 1 ? 1 : w->width) : JScreen_Cols; }
static int is_plain_space(Screen_Cell c) { return c == CELL(' ', 0); }
static int input_waiting(void) { return Input_Buffer_Len > 0 || input_pending(0); }

static void swap_images(Screen_Type *s) {
  Screen_Cell *t = s->old;
  s->old = s->neew;
  s->neew = t;
}

static int window_bottom(const Window *w) { return w->top + w->rows - 1; }

// Flag every row of every window that shows line.
static void flag_rows_showing(const Line *line) {
  if (JScreen == nullptr || line == nullptr) return;
  for (int r = 1; r <= JScreen_Rows; r++)
    if (JScreen[r - 1].line == line) JScreen[r - 1].flags = 1;
}

// ---- The width table --------------------------------------------------------------

static int Built_Eight_Bit = -100, Built_Csi = -1, Built_Sd = -32767;

static int csi_byte(void) { return TEV_CSI >= 1 && TEV_CSI <= 255 ? TEV_CSI : -1; }

static void build_width_table(void) {
  if (Built_Eight_Bit == Display_Eight_Bit && Built_Csi == TEV_CSI && Built_Sd == Buffer_Local.sd) return;
  Built_Eight_Bit = Display_Eight_Bit;
  Built_Csi = TEV_CSI;
  Built_Sd = Buffer_Local.sd;
  for (int c = 0; c < 256; c++) Char_Widths[c] = 2;
  for (int c = 32; c < 127; c++) Char_Widths[c] = 1;
  for (int c = 128; c < 160; c++) Char_Widths[c] = 3;
  Char_Widths[255] = 3;
  if (Display_Eight_Bit > 0)
    for (int c = Display_Eight_Bit < 128 ? 128 : Display_Eight_Bit; c < 256; c++) Char_Widths[c] = 1;
  if (Buffer_Local.sd < 0) Char_Widths[13] = 3;
  if (csi_byte() > 0) Char_Widths[csi_byte()] = 0;
}

// ---- Lifecycle ----------------------------------------------------------------------

void blank_line(int row) {
  if (!valid_row(row)) return;
  Screen_Cell *c = row_of(row)->old;
  for (int i = 0; i < JScreen_Cols; i++) c[i] = CELL(' ', 0);
  c[JScreen_Cols] = 0;
}

static void free_screen(void) {
  free(Cell_Store);
  free(JScreen);
  Cell_Store = nullptr;
  JScreen = nullptr;
  JScreen_Rows = 0;
  Display_Ready = 0;
}

void init_display(int ask_size) {
  if (Batch) return;
  if (ask_size) {
    int cols = *tt_Screen_Cols, rows = *tt_Screen_Rows;
    get_term_dimensions(&cols, &rows);
    rows = clamp_screen_rows(rows);
    cols = clamp_screen_cols(cols);
    // Windows outlive a reset (suspend): they are fitted to the size found.
    if (JWindow != nullptr) {
      change_screen_size(cols, rows);
      return;
    }
    *tt_Screen_Rows = rows;
    *tt_Screen_Cols = cols;
  }
  *tt_Screen_Rows = clamp_screen_rows(*tt_Screen_Rows);
  *tt_Screen_Cols = clamp_screen_cols(*tt_Screen_Cols);
  free_screen();
  tt_init_video();
  int rows = *tt_Screen_Rows, cols = *tt_Screen_Cols;
  size_t per_image = (size_t)cols + 3;
  JScreen = (Screen_Type *)calloc((size_t)rows, sizeof(Screen_Type));
  Cell_Store = (Screen_Cell *)calloc((size_t)rows * 2 * per_image, sizeof(Screen_Cell));
  if (JScreen == nullptr || Cell_Store == nullptr) exit_error("init_display(): malloc error.", 0);
  JScreen_Rows = rows;
  JScreen_Cols = cols;
  for (int r = 1; r <= rows; r++) {
    Screen_Type *s = row_of(r);
    s->old = Cell_Store + (size_t)(r - 1) * 2 * per_image;
    s->neew = s->old + per_image;
    s->flags = 1;
    blank_line(r);
  }
  reset_pending_scroll();
  Screen_Generation++;
  Display_Ready = 1;
}

void reset_display(void) {
  if (!Display_Ready || Batch) return;
  tt_reset_video();
  free_screen();
}

// Keep the virtual screen the size the variables say (front ends and
// scripts may store a new size; it is clamped here on its way in).
static void follow_screen_size(void) {
  int rows = clamp_screen_rows(*tt_Screen_Rows), cols = clamp_screen_cols(*tt_Screen_Cols);
  if (rows == JScreen_Rows && cols == JScreen_Cols) {
    *tt_Screen_Rows = rows;
    *tt_Screen_Cols = cols;
    return;
  }
  *tt_Screen_Rows = JScreen_Rows;
  *tt_Screen_Cols = JScreen_Cols;
  change_screen_size(cols, rows);
}

// ---- Change notification ----------------------------------------------------------

static void flag_window_rows(Window *w) {
  for (int r = w->top; r <= window_bottom(w); r++)
    if (valid_row(r)) row_of(r)->flags = 1;
  w->trashed = 1;
}

void touch_window(void) {
  if (Suspend_Screen_Update || JWindow == nullptr) return;
  flag_window_rows(JWindow);
}

void touch_screen(void) {
  No_Screen_Update = 0;
  if (Suspend_Screen_Update || JWindow == nullptr) return;
  Window *w = JWindow;
  do {
    flag_window_rows(w);
    w = w->next;
  } while (w != JWindow);
  if (Top_Window_Row > 1 && valid_row(1)) row_of(1)->flags = 1;
}

void register_change(int kind) {
  Window *w = JWindow;
  if (w == nullptr) return;
  w->trashed = 1;
  if (Suspend_Screen_Update) return;
  Window *stop = w;  // the loop runs until it is back here
  if (No_Screen_Update) {
    // the fast path drew the current window itself: only the others remain
    No_Screen_Update = 0;
    if ((kind == CHANGE_DELETE_BYTES || kind == CHANGE_INSERT_BYTES) && w->next == w) return;
    w = w->next;
    if (w == stop) return;
  }
  if (JScreen == nullptr) return;
  do {
    for (int r = w->top; r <= window_bottom(w); r++) {
      if (!valid_row(r) || row_of(r)->line != CLine) continue;
      row_of(r)->flags = 1;
      if (kind == CHANGE_DELETE_LINE || kind == CHANGE_DELETE_NEWLINE) row_of(r)->line = nullptr;
      w->trashed = 1;
    }
    w = w->next;
  } while (w != stop);
}

// ---- Columns --------------------------------------------------------------------------

// The column after a tab at col (from 1); TAB is script-writable, so the
// arithmetic is wide and the result bounded.
static int next_tab_stop(int col, int tab) {
  long long next = (long long)tab * ((col - 1) / tab + 1) + 1;
  return next > (1 << 30) ? (1 << 30) : (int)next;
}

// The columns the prompt takes before the minibuffer's text.
static int prompt_width(void) {
  const char *p = window_is_minibuffer(JWindow) ? Display_Sources.prompt() : nullptr;
  if (p == nullptr) return 0;
  int n = (int)strlen(p);
  return text_column((const unsigned char *)p, n, n, 1 << 30) - 1;
}

// One character of the text in UTF-8 mode: a valid sequence, with the
// column after it; *base tells whether a combining mark can join the cell
// before (a character was drawn there). 0 when p is no valid sequence of a
// shown character (a byte then, drawn as in byte mode).
enum { LOOK_CHAR = 1, LOOK_MARK, LOOK_LONE_MARK, LOOK_C1 };
struct Char_Look {
  int kind;     // LOOK_*
  int used;     // bytes
  int width;    // columns
  uint32_t cp;
};

static int look_at(const unsigned char *p, int left, int base, Char_Look *ch) {
  if (!UTF8_Mode || p[0] < 0x80) return 0;
  ch->used = utf8_sequence(p, left, &ch->cp);
  if (ch->used == 0) return 0;
  if (ch->cp < 0xA0) {
    // C1 controls: the notation of the byte with their number
    ch->kind = LOOK_C1;
    ch->width = Char_Widths[ch->cp] == 1 ? 1 : 3;
    return 1;
  }
  ch->width = unicode_width(ch->cp);
  ch->kind = ch->width > 0 ? LOOK_CHAR : base ? LOOK_MARK : LOOK_LONE_MARK;
  if (ch->kind == LOOK_LONE_MARK) ch->width = 1;  // on a space of its own
  return 1;
}

// A byte's display class counts as its width (the second byte of a hidden
// pair is skipped by the caller).
static int draws_a_base(const unsigned char *p, const Char_Look *ch, int looked) {
  return looked ? ch->kind != LOOK_C1 : Char_Widths[*p] == 1;
}

// The column after the character at p drawn at col (tabs, the width
// table, UTF-8 characters); *used its bytes.
static int column_after_char(const unsigned char *p, int left, int col, int *base, int *used) {
  int tab = Buffer_Local.tab;
  if (*p == '\t' && tab > 0) {
    *used = 1;
    *base = 0;
    return next_tab_stop(col, tab);
  }
  Char_Look ch;
  int looked = look_at(p, left, *base, &ch);
  *base = draws_a_base(p, &ch, looked);
  int w;
  if (looked) {
    *used = ch.used;
    w = ch.width;
  } else {
    w = Char_Widths[*p];
    *used = w == 0 && left > 1 ? 2 : 1;
  }
  return col < (1 << 30) ? col + w : col;
}

int calculate_column(void) {
  build_width_table();
  int col = 1, tab = Buffer_Local.tab;
  int end = Point < CLine->len ? Point : CLine->len;
  const unsigned char *p = CLine->data;
  if (UTF8_Mode) {
    int base = 0;
    for (int i = 0, used; i < end; i += used) {
      if (p[i] == '\r' && Buffer_Local.sd != 0) break;
      int next = column_after_char(p + i, CLine->len - i, col, &base, &used);
      if (i + used > end) break;  // the point inside a character: the cursor is on it
      col = next;
    }
  } else {
    for (int i = 0; i < end; i++) {
      unsigned char c = p[i];
      if (c == '\t' && tab > 0) {
        col = next_tab_stop(col, tab);
      } else if (c == '\r' && Buffer_Local.sd != 0) {
        break;
      } else {
        int w = Char_Widths[c];
        if (w == 0) i++;
        if (col < (1 << 30)) col += w;
      }
    }
  }
  Last_Column = col;
  Screen_Col = col + (JWindow != nullptr ? prompt_width() : 0);
  return col;
}

int text_column(const unsigned char *text, int to, int len, int limit) {
  build_width_table();
  int col = 1, base = 0;
  for (int i = 0, used; i < to && i < len && col <= limit; i += used) {
    if (text[i] == '\r' && Buffer_Local.sd != 0) break;
    int next = column_after_char(text + i, len - i, col, &base, &used);
    if (i + used > to) break;
    col = next;
  }
  return col <= limit ? col : limit + 1;
}

int text_offset_of_column(const unsigned char *text, int len, int goal) {
  build_width_table();
  int col = 0, i = 0, base = 0, used;
  for (; i < len; i += used) {
    if (text[i] == '\r' && Buffer_Local.sd < 0) break;
    int next = column_after_char(text + i, len - i, col + 1, &base, &used) - 1;
    if (next > goal - 1) break;
    col = next;
  }
  return i < len ? i : len;
}

void point_column(int goal) {
  build_width_table();
  if (JWindow != nullptr) goal -= prompt_width();
  int len = CLine->len;
  if (len > 0 && CLine->data[len - 1] == '\n') len--;
  if (len <= 0) {
    Point = 0;
    return;
  }
  if (UTF8_Mode) {
    Point = text_offset_of_column(CLine->data, len, goal);
    return;
  }
  int col = 0, tab = Buffer_Local.tab, i = 0;
  for (; i < len; i++) {
    unsigned char c = CLine->data[i];
    if (c == '\r' && Buffer_Local.sd < 0) break;
    int next;
    if (c == '\t' && tab > 0) next = next_tab_stop(col + 1, tab) - 1;
    else next = col + Char_Widths[c];
    if (next > goal - 1) break;
    col = next;
    if (Char_Widths[c] == 0 && i + 1 < len) i++;
  }
  Point = i;
}

// ---- Top line choice ----------------------------------------------------------------

// The line k lines before C (fewer at the buffer's start); *got the count.
static Line *lines_before(Line *c, int k, int *got) {
  int n = 0;
  while (n < k && c->prev != nullptr) {
    c = c->prev;
    n++;
  }
  *got = n;
  return c;
}

static Line *top_with_back(int k, int *back) { return lines_before(CLine, k, back); }

Line *find_top_back(int *back) {
  Window *w = JWindow;
  Line *c = CLine;
  *back = 0;
  if (w == nullptr || c == nullptr) return c;
  int R = w->rows;
  if (R <= 1 || JScreen == nullptr) return c;
  // T and B come from the window's own top line (commands such as paging
  // set it); the rows of the virtual screen serve the later steps.
  Line *T = w->buffer == CBuf ? w->beg.line : nullptr, *B = T, *P = c->prev, *N = c->next;
  for (int i = 1; i < R && B != nullptr; i++) B = B->next;

  Line *l = c;
  for (int k = 0; k < R && l != nullptr; k++, l = l->prev)
    if (l == T) {
      *back = k;
      return T;
    }

  int cannot = *tt_Term_Cannot_Scroll;
  if (cannot) {
    if (cannot == -1 && N != nullptr && N == T) return c;
    if (cannot == -1 && P != nullptr && P == B) return top_with_back(R - 1, back);
    return top_with_back((R - 1) / 2, back);
  }

  l = c;
  for (int k = 0; k < R && l != nullptr; k++, l = l->next)
    if (l == B) return top_with_back(R - 1 - k, back);

  for (int i = 0; i < R; i++) {
    Line *x = row_line(w->top + i);
    if (x == nullptr) continue;
    if (x == c || x == P || x == N) {
      Line *t = top_with_back(i, back);
      if (*back < i && x == c) {
        *back = 0;
        return c;
      }
      return t;
    }
  }

  if (N != nullptr && row_line(w->top) == N) return c;
  if (P != nullptr && row_line(window_bottom(w)) == P) return top_with_back(R - 1, back);
  return top_with_back((R - 1) / 2, back);
}

Line *find_top(void) {
  int back;
  return find_top_back(&back);
}

// ---- Rendering -----------------------------------------------------------------------

// One row being rendered: cells are written for line columns from start
// up to end - 1; the last cell of the width keeps the truncation mark.
struct Render_Type {
  Screen_Cell *cells;  // null: the columns are only counted
  int width;       // window width
  int col;         // line column of the next cell, from 1
  int start, end;  // first column shown, end column
  int emitted;     // cells written (index of the next one)
  int truncated;   // a column fell past end - 1
  int stop;        // the line ended early ("...")
  int base;        // a character was drawn last: a combining mark joins it
  int tail_last;   // the last cell put was the right half of a wide character
};

static int put_cell(Render_Type *r, uint32_t ch) {
  if (r->col >= r->end) {
    r->truncated = 1;
    return 0;
  }
  if (r->col >= r->start && r->cells != nullptr) {
    r->cells[r->col - r->start] = CELL(ch, 0);
    r->emitted = r->col - r->start + 1;
  }
  r->tail_last = ch == CELL_WIDE_TAIL;
  r->col++;
  return 1;
}

static void put_string(Render_Type *r, const char *s) {
  while (*s && put_cell(r, (unsigned char)*s)) s++;
}

// A byte (or a C1 control's number) in its notation, not a tab.
static void put_notation(Render_Type *r, unsigned char c) {
  switch (Char_Widths[c]) {
  case 1: put_cell(r, c); return;
  case 3:
  case 0:  // a C1 control that is the hidden byte: shown all the same
    put_cell(r, '~') && put_cell(r, '^') && put_cell(r, c == 255 ? '?' : (unsigned char)(c - 128 + 64));
    return;
  }
  if (c >= 128) put_cell(r, '~') && put_cell(r, (unsigned char)(c - 128));
  else put_cell(r, '^') && put_cell(r, c == 127 ? '?' : (unsigned char)(c + 64));
}

// A combining mark joins the cell of the column before; left of the window
// it is not shown.
static void join_mark(Render_Type *r, uint32_t mark) {
  int at = r->col - 1 - r->start;
  if (at < 0 || at >= r->emitted) return;
  if (CELL_CHAR(r->cells[at]) == CELL_WIDE_TAIL && at > 0) at--;
  uint32_t chars[8];
  int n;
  unsigned base = CELL_CHAR(r->cells[at]);
  const uint32_t *had = cell_cluster(base, &n);
  if (had == nullptr) {
    chars[0] = base;
    n = 1;
  } else {
    for (int k = 0; k < n && k < 7; k++) chars[k] = had[k];
  }
  if (n >= 7) return;  // enough marks on one character
  chars[n++] = mark;
  r->cells[at] = CELL(cell_make_cluster(chars, n), CELL_COLOUR(r->cells[at]));
}

// A UTF-8 character; a wide one that does not fit before the end column
// truncates the line (the mark is drawn in its place).
static void put_look(Render_Type *r, const Char_Look *ch) {
  switch (ch->kind) {
  case LOOK_C1: put_notation(r, (unsigned char)ch->cp); return;
  case LOOK_MARK: join_mark(r, ch->cp); return;
  case LOOK_LONE_MARK: {
    uint32_t chars[2] = {' ', ch->cp};
    put_cell(r, cell_make_cluster(chars, 2));
    return;
  }
  }
  if (ch->width < 2) {
    put_cell(r, ch->cp);
    return;
  }
  if (r->col + 1 >= r->end) {
    r->truncated = 1;
    return;
  }
  if (r->col + 1 == r->start) {  // only its right half is in the window
    r->col++;
    put_cell(r, ' ');
    return;
  }
  put_cell(r, ch->cp) && put_cell(r, CELL_WIDE_TAIL);
}

// The UTF-8 character at p (UTF-8 mode); its bytes, 0 when p starts none.
static int put_utf8_char(Render_Type *r, const unsigned char *p, int left) {
  Char_Look ch;
  if (!look_at(p, left, r->base, &ch)) return 0;
  put_look(r, &ch);
  r->base = ch.kind != LOOK_C1;
  return ch.used;
}

// Emit one character in its notation; returns how many text bytes it used.
static int put_byte(Render_Type *r, const unsigned char *p, int left) {
  unsigned char c = *p;
  int used = put_utf8_char(r, p, left);
  if (used > 0) return used;
  r->base = Char_Widths[c] == 1;
  switch (Char_Widths[c]) {
  case 0: return left > 1 ? 2 : 1;
  case 1: put_cell(r, c); return 1;
  case 3:
    if (c == '\r') {
      put_string(r, "...");
      r->stop = 1;
      return 1;
    }
    put_notation(r, c);
    return 1;
  }
  int tab = Buffer_Local.tab;
  if (c == '\t' && tab > 0) {
    int next = next_tab_stop(r->col, tab);
    while (r->col < next) {
      if (r->col < r->start) {  // columns left of the window: no cells to write
        r->col = next < r->start ? next : r->start;
        continue;
      }
      if (!put_cell(r, ' ')) break;
    }
  } else {
    put_notation(r, c);
  }
  return 1;
}

// One character of a text that is no buffer line (the status and top
// lines) in UTF-8 mode: a character or an invalid byte as a buffer line
// shows it, ASCII as itself, its controls in caret notation when asked.
// Returns the bytes used.
static int put_text_char(Render_Type *r, const unsigned char *p, int left, int carets) {
  int used = put_utf8_char(r, p, left);
  if (used > 0) return used;
  unsigned char c = *p;
  if (c >= 0x80) {
    r->base = Char_Widths[c] == 1;
    put_notation(r, c);
  } else if (carets && (c < 32 || c == 127)) {
    r->base = 0;
    put_cell(r, '^') && put_cell(r, c == 127 ? '?' : (unsigned char)(c + 64));
  } else {
    r->base = 1;
    put_cell(r, c);
  }
  return 1;
}

static int clamp_index(int i, int width) { return i < 0 ? 0 : i > width - 1 ? width - 1 : i; }

static int count_visible(const Screen_Cell *cells, int width) {
  int n = 0;
  for (int i = 0; i < width; i++)
    if (!is_plain_space(cells[i])) n++;
  return n;
}

// Render text into row's new image and send it when it shows anything;
// returns the row's visible count (0: nothing shown).
static int render_line(Line *line, const unsigned char *text, int len, int row, int end, int start,
                       const unsigned char *hs, const unsigned char *he) {
  Screen_Type *s = row_of(row);
  Render_Type r = {s->neew, window_width(JWindow), 1, start, end, 0, 0, 0, 0, 0};
  if (r.width > JScreen_Cols) r.width = JScreen_Cols;
  for (int i = 0; i < r.width; i++) r.cells[i] = CELL(' ', 0);
  const char *prompt = row == JScreen_Rows && window_is_minibuffer(JWindow) ? Display_Sources.prompt() : nullptr;
  if (prompt != nullptr) {
    // in byte mode each of the prompt's bytes is drawn alone
    const unsigned char *p = (const unsigned char *)prompt;
    for (int left = (int)strlen(prompt); left > 0 && !r.truncated;) {
      int used = put_byte(&r, p, UTF8_Mode ? left : 1);
      p += used;
      left -= used;
    }
  }

  int hs_at = -1, he_at = -1;
  int i = 0;
  while (i < len && !r.truncated && !r.stop) {
    if (UTF8_Mode) {
      // a bound inside a character counts at its start
      int used = char_bytes_forward(text + i, len - i);
      if (hs >= text + i && hs < text + i + used) hs_at = r.col - r.start;
      if (he >= text + i && he < text + i + used) he_at = r.col - r.start;
    }
    if (text + i == hs) hs_at = r.col - r.start;
    if (text + i == he) he_at = r.col - r.start;
    i += put_byte(&r, text + i, len - i);
  }
  if (!r.truncated && !r.stop) {
    if (text + len == hs) hs_at = r.col - r.start;
    if (text + len == he) he_at = r.col - r.start;
  }

  if (Wants_Syntax_Highlight && Mode_Has_Syntax_Highlight && line != &EOB_Line && Display_Sources.highlight_cells)
    Display_Sources.highlight_cells(line, r.cells, r.emitted, start);
  else if (Message_Colour)
    for (int k = 0; k < r.emitted; k++)
      r.cells[k] = CELL(CELL_CHAR(r.cells[k]), CELL_COLOUR(r.cells[k]) | Message_Colour);

  Screen_Cell dollar = CELL(Tev_Dollar, COLOR_DOLLAR);
  if (r.emitted == 0 || start > 1) {
    r.cells[0] = dollar;
    if (CELL_CHAR(r.cells[1]) == CELL_WIDE_TAIL) r.cells[1] = CELL(' ', CELL_COLOUR(r.cells[1]));
  }
  if (r.truncated) {
    r.cells[r.width - 1] = dollar;
    if (hs != nullptr && hs_at < 0) hs_at = r.width - 1;
  }
  r.cells[r.width] = 0;

  int count = count_visible(r.cells, r.width);
  if (Wants_Attributes && hs != nullptr && hs_at >= 0) {
    int from = clamp_index(hs_at, r.width);
    int to = he_at >= 0 ? he_at : r.emitted + 1;
    if (to > r.width) to = r.width;
    for (int k = from; k < to; k++) r.cells[k] = CELL(CELL_CHAR(r.cells[k]), COLOR_REGION);
    if (to > from) count++;
  }
  if (count == 0) return 0;
  for (int k = r.width; k < JScreen_Cols; k++) r.cells[k] = CELL(' ', 0);
  r.cells[JScreen_Cols] = 0;
  tt_smart_puts(s->neew, s->old, JScreen_Cols, row - 1);
  s->n = count;
  Screen_Written = 1;
  swap_images(s);
  return count;
}

static int minibuffer_row_with_prompt(int row) {
  return row == JScreen_Rows && window_is_minibuffer(JWindow) && Display_Sources.prompt() != nullptr;
}

// Blank a row on the terminal (when it shows anything) and in its image.
static void clear_row(Screen_Type *s, int row) {
  if (s->n != 0) {
    tt_goto_rc(row - 1, 0);
    tt_del_eol();
    Screen_Written = 1;
  }
  blank_line(row);
  s->n = 0;
}

static void display_line(Line *line, int row) {
  if (!valid_row(row)) return;
  Window *w = JWindow;
  Screen_Type *s = row_of(row);
  int start = w->column;
  if (Wants_HScroll > 0 && line != nullptr && line == HScroll_Line) start += HScroll_Pan;
  if (start < 1) start = 1;
  const unsigned char *text = line != nullptr ? line->data : nullptr;
  int len = line != nullptr ? line->len : 0;
  const unsigned char *he = s->hi_end;
  if (len > 0 && text[len - 1] == '\n' && row != JScreen_Rows) {
    len--;
    if (he == text + len + 1) he--;
  }
  int shown = 0;
  if (len > 0 || start > 1 || minibuffer_row_with_prompt(row))
    shown = render_line(line, text, len, row, start + window_width(w) - 1, start, s->hi_start, he);
  if (!shown) clear_row(s, row);
  s->line = line;
  s->flags = 0;
}

// ---- Region bounds ----------------------------------------------------------------------

static Mark *visible_mark(void) {
  if (CBuf->vis_marks <= 0) return nullptr;
  for (Mark *m = CBuf->marks; m != nullptr; m = m->next)
    if (m->flags & MARK_VISIBLE) return m;
  return nullptr;
}

static void set_bounds(int row, unsigned char *from, unsigned char *to, int always) {
  Screen_Type *s = row_of(row);
  if (s->hi_start != from || s->hi_end != to || always) s->flags = 1;
  s->hi_start = from;
  s->hi_end = to;
}

static void compute_region_bounds(int show, Line *top) {
  Window *w = JWindow;
  Mark *m = show && Wants_Attributes ? visible_mark() : nullptr;
  int here = LineNum + CBuf->hidden_above;
  int lo = m == nullptr ? 0 : (m->n < here ? m->n : here);
  int hi = m == nullptr ? -1 : (m->n < here ? here : m->n);
  Line *l = top;
  for (int r = w->top, n = w->beg.n; r <= window_bottom(w) && valid_row(r); r++, n++) {
    if (l == nullptr || n < lo || n > hi) {
      set_bounds(r, nullptr, nullptr, 0);
    } else {
      unsigned char *d = l->data, *e = l->data + l->len;
      int mark_above = m->n < here || (m->n == here && m->point < Point);
      if (l == CLine && l == m->line) {
        int a = m->point < Point ? m->point : Point, b = m->point < Point ? Point : m->point;
        set_bounds(r, d + a, d + b, 1);
      } else if (l == CLine) {
        set_bounds(r, mark_above ? d : d + Point, mark_above ? d + Point : e, 0);
      } else if (l == m->line) {
        set_bounds(r, mark_above ? d + m->point : d, mark_above ? e : d + m->point, 0);
      } else {
        set_bounds(r, d, e, 0);
      }
    }
    if (l != nullptr) l = l->next;
  }
}

// ---- Scroll planning ---------------------------------------------------------------------

static int row_has_line(int top, int bottom, const Line *l) {
  for (int r = top; r <= bottom; r++)
    if (row_line(r) == l) return r;
  return 0;
}

// 1 when no sampled line of the new contents is on the window's rows.
static int window_unrelated(const std::vector<Line *> &want, int t, int b) {
  int R = (int)want.size();
  Line *c = CLine, *p = CLine->prev;
  Line *samples[3] = {nullptr, nullptr, nullptr};
  for (int k = 0; k < 2; k++)
    for (int i = (k + 1) * (R / 3); i < R; i++)
      if (want[i] != nullptr && want[i] != c && want[i] != p) {
        samples[k] = want[i];
        break;
      }
  if (want[R - 1] != nullptr && want[R - 1]->len > 4) samples[2] = want[R - 1];
  for (Line *s : samples)
    if (s != nullptr && s->len > 0 && row_has_line(t, b, s)) return 0;
  return 1;
}

// The row where a gap opened at row i ends (the rows i..it move down one).
static int gap_end(const Line *l, int i, int b) {
  for (int r = i; r <= b - 1; r++)
    if (row_line(r) == nullptr || row_line(r) == &EOB_Line) return r;
  const Line *s = l->next;
  for (int r = i + 1; r <= b && s != nullptr; r++, s = s->next)
    if (row_line(r) == s) return r - 1;
  return b;
}

static void plan_window_scroll(Line *top) {
  Window *w = JWindow;
  int t = w->top, b = window_bottom(w), R = w->rows;
  if (b > JScreen_Rows) b = JScreen_Rows;
  reset_pending_scroll();
  std::vector<Line *> want(R);
  Line *l = top;
  for (int i = 0; i < R; i++) {
    want[i] = l;
    if (l != nullptr) l = l->next;
  }
  int unrelated = window_unrelated(want, t, b);
  for (int i = t; i <= b; i++) {
    Line *wl = want[i - t];
    if (wl == nullptr) break;
    int k = row_has_line(i, b, wl);
    if (k != 0) {
      if (k > i) scroll_up(k - i, i, b);
      continue;
    }
    if (unrelated) continue;
    int j = gap_end(wl, i, b);
    int shown = 0;
    for (int r = i; r <= j && !shown; r++) shown = row_of(r)->n != 0;
    if (shown && j > i) {
      queue_scroll(-1, i, j);
      vscroll_down(i, j, 1);
    }
  }
  finish_pending_scroll();
  if (unrelated) touch_window();
}

// ---- Horizontal pan -----------------------------------------------------------------------

static void compute_pan(int point_col) {
  Window *w = JWindow;
  // HORIZONTAL_PAN is script-writable: a step beyond any line is no step.
  int s = Wants_HScroll < -(1 << 20) || Wants_HScroll > (1 << 20) ? (1 << 20) : abs(Wants_HScroll);
  int c0 = w->column - 1, W = window_width(w) - 1, d = point_col - 1 - c0;
  if (Last_Panned_Line != nullptr) {
    // a change, as for an edit: a motion alone would not redraw the window
    flag_rows_showing(Last_Panned_Line);
    w->trashed = 1;
    if (Last_Panned_Line != CLine) HScroll_Pan = 0;
    Last_Panned_Line = nullptr;
  }
  int pan = HScroll_Pan;
  if (!(pan < d && d - W < pan)) {
    if (d >= W) pan = d - W + s;
    else if ((d == 0 && c0 == 0) || d > 1) pan = 0;
    else pan = d - s - 1;
  }
  if (pan != 0 && c0 + pan < 0) pan = -c0;
  if (Wants_HScroll < 0) {
    if (pan != 0) {
      w->column += pan;
      touch_window();
    }
    HScroll_Pan = 0;
    return;
  }
  HScroll_Pan = pan;
  if (pan != 0) {
    flag_rows_showing(CLine);
    w->trashed = 1;
    HScroll_Line = CLine;
    Last_Panned_Line = CLine;
  }
}

// ---- Clock ----------------------------------------------------------------------------------

static void read_clock(void) { Clock_Read = sys_time(); }

// Build "9:05am" or "[21:30]" from a time string of the standard library.
static void build_clock_text(const char *t) {
  while (*t && !(*t >= '1' && *t <= '9')) t++;
  while (*t && *t != ' ') t++;
  while (*t == ' ') t++;
  if (*t == '0') t++;
  int h = atoi(t);
  const char *colon = strchr(t, ':');
  char mm[3] = {'0', '0', 0};
  if (colon != nullptr && colon[1] && colon[2]) {
    mm[0] = colon[1];
    mm[1] = colon[2];
  }
  if (Display_Time > 0) {
    int h12 = h % 12 == 0 ? 12 : h % 12;
    snprintf(Clock_Text, sizeof Clock_Text, "%d:%s%s", h12, mm, h < 12 ? "am" : "pm");
  } else {
    snprintf(Clock_Text, sizeof Clock_Text, "[%d:%s]", h, mm);
  }
}

const char *clock_text(void) {
  if (Display_Time == 0) return "";
  if (Clock_Read == 0) read_clock();
  if (Clock_Built == 0 || Clock_Read >= Clock_Built + 30 || Clock_Read < Clock_Built) {
    build_clock_text(KLcurrent_time_string());
    Clock_Built = Clock_Read;
  }
  Clock_Shown = Clock_Read;
  return Clock_Text;
}

// ---- Status line ------------------------------------------------------------------------------

struct Status_Type {
  Render_Type r;  // the line's columns from 1 to the width; null cells: only counted
  int name_room;  // columns a name may take ("%b", "%f"); -1 for any number
};

static Status_Type status_start(Screen_Cell *cells, int width, int at, int name_room) {
  Status_Type s = {};
  s.r.cells = cells;
  s.r.width = width;
  s.r.col = at + 1;
  s.r.start = 1;
  s.r.end = width + 1;
  s.name_room = name_room;
  return s;
}

static int status_at(const Status_Type *s) { return s->r.col - 1; }
static int status_full(const Status_Type *s) { return s->r.col >= s->r.end || s->r.truncated; }
static void status_put(Status_Type *s, unsigned char c) { put_cell(&s->r, c); }

// The cell written last goes again (with its left half when it ends a wide
// character).
static void status_take_back(Status_Type *s) {
  s->r.col -= s->r.tail_last ? 2 : 1;
  s->r.tail_last = 0;
  s->r.truncated = 0;
}

// One character of n bytes of text at p, with control characters made
// visible when carets is set; its bytes. In UTF-8 mode characters have
// their width, as on a buffer line.
static int status_char(Status_Type *s, const unsigned char *p, int n, int carets) {
  if (UTF8_Mode) return put_text_char(&s->r, p, n, carets);
  unsigned char c = *p, low = c & 0x7F;
  if (carets && (low < 32 || low == 127)) {
    if (c & 0x80) status_put(s, '~');
    status_put(s, '^');
    status_put(s, low == 127 ? '?' : (unsigned char)(low + 64));
  } else {
    status_put(s, c);
  }
  return 1;
}

static void status_bytes(Status_Type *s, const char *text, int n, int carets) {
  const unsigned char *p = (const unsigned char *)text;
  for (int i = 0; i < n && !status_full(s);) i += status_char(s, p + i, n - i, carets);
}

static void status_text(Status_Type *s, const char *text) { status_bytes(s, text, (int)strlen(text), 1); }

// The columns n bytes of a name take: in byte mode one a byte.
static int name_width(const char *name, int n) {
  if (!UTF8_Mode) return n;
  Status_Type m = status_start(nullptr, 1 << 20, 0, -1);
  status_bytes(&m, name, n, 1);
  return status_at(&m);
}

// Where the end of a name that takes at most keep columns starts (whole
// characters only).
static int name_end(const char *name, int n, int keep) {
  if (!UTF8_Mode) return n - keep;
  int at = n, cols = 0;
  while (at > 0) {
    int k = char_bytes_backward((const unsigned char *)name, at);
    int w = name_width(name + at - k, k);
    if (cols + w > keep) break;
    cols += w;
    at -= k;
  }
  return at;
}

// A name cut to the room left for it: "..." and its end, which tells
// names apart best.
static void status_name(Status_Type *s, const char *name) {
  int n = (int)strlen(name);
  if (s->name_room < 0 || name_width(name, n) <= s->name_room) {
    status_text(s, name);
    return;
  }
  int keep = s->name_room > 3 ? s->name_room - 3 : 1;
  status_text(s, "...");
  status_text(s, name + name_end(name, n, keep));
}

static void status_indicators(Status_Type *s, const Window *w) {
  int f = CBuf->flags;
  char mod = (f & BUFFER_READ_ONLY) ? '%' : (f & BUFFER_MODIFIED) ? '*' : '-';
  status_put(s, w->column != 1 ? '<' : '-');
  status_put(s, mod);
  status_put(s, mod);
  status_put(s, CBuf->marks != nullptr ? 'm' : '-');
  status_put(s, (f & BUFFER_FILE_CHANGED) ? 'd' : '-');
  status_put(s, CBuf->spots != nullptr ? 's' : '-');
  status_put(s, (f & BUFFER_BINARY) ? 'B' : !(f & BUFFER_CRLF) ? 'L' : '-');
  status_put(s, (f & BUFFER_UNDO) ? '+' : '-');
}

static void status_position(Status_Type *s, const Window *w) {
  char buf[48];
  if (User_Prefers_Line_Numbers) {
    snprintf(buf, sizeof buf, "%d/%d", LineNum, Max_LineNum);
  } else {
    Line *B = row_line(window_bottom(w)), *T = row_line(w->top);
    int b_absent = B == nullptr || B == &EOB_Line || B == CBuf->end;
    if (T == CBuf->beg) snprintf(buf, sizeof buf, "%s", b_absent ? "All" : "Top");
    else if (b_absent) snprintf(buf, sizeof buf, "Bot");
    else snprintf(buf, sizeof buf, "%lld%%", Max_LineNum > 0 ? (long long)LineNum * 100 / Max_LineNum : 0LL);
  }
  status_text(s, buf);
}

// Expand one directive; 0 when the letter ends the format.
static int status_directive(Status_Type *s, const Window *w, char d, int first_cell, int recompute) {
  char buf[32];
  switch (d) {
  case '%': status_put(s, '%'); break;
  case 'a': if (CBuf->flags & BUFFER_ABBREV) status_text(s, " abbrev"); break;
  case 'b': status_name(s, CBuf->name); break;
  case 'c':
    if (User_Prefers_Line_Numbers > 1) {
      snprintf(buf, sizeof buf, "%d", recompute ? calculate_column() : Last_Column);
      status_text(s, buf);
    } else if (s->r.col > first_cell) {
      status_take_back(s);
    }
    break;
  case 'f': status_name(s, CBuf->file.c_str()); break;
  case 'm': status_text(s, CBuf->mode_name); break;
  case 'n': if (CBuf->narrow != nullptr) status_text(s, " Narrow"); break;
  case 'o': if (CBuf->flags & BUFFER_OVERWRITE) status_text(s, " Ovwrt"); break;
  case 'p': status_position(s, w); break;
  case 't': status_text(s, clock_text()); break;
  case 'v': status_text(s, Tev_Version); break;
  default: return 0;
  }
  return 1;
}

// The hint of a format: its text before the first directive (the default
// format's key reminders), the first thing to give way when the line is
// too narrow.
static int hint_length(const char *fmt) {
  const char *p = strchr(fmt, '%');
  return p != nullptr ? (int)(p - fmt) : 0;
}

// Expands the format after the indicators: without its hint (one blank in
// its place) when skip_hint is set.
static void expand_status_format(Status_Type *s, const Window *w, const char *fmt, int skip_hint, int recompute) {
  int first_cell = s->r.col;
  const char *p = fmt;
  if (skip_hint && hint_length(fmt) > 0) {
    p += hint_length(fmt);
    status_put(s, ' ');
  }
  while (*p && !status_full(s)) {
    if (*p != '%') {
      p += status_char(s, (const unsigned char *)p, (int)strlen(p), 0);
      continue;
    }
    if (p[1] == 0 || !status_directive(s, w, p[1], first_cell, recompute)) break;
    p += 2;
  }
  if (Display_Sources.macro_defining()) status_text(s, " [Macro]");
}

// The cells the status line takes when nothing is cut.
static int status_length(const Window *w, const char *fmt, int skip_hint, int name_room) {
  Status_Type m = status_start(nullptr, 1 << 20, 8, name_room);
  expand_status_format(&m, w, fmt, skip_hint, 0);
  return status_at(&m);
}

static int longest_name(void) {
  int b = name_width(CBuf->name, (int)strlen(CBuf->name));
  int f = name_width(CBuf->file.c_str(), (int)CBuf->file.size());
  return b > f ? b : f;
}

// When the line does not fit, the hint goes first, then the names are cut
// so that the mode and the position stay.
static void build_status_line(Screen_Cell *cells, int width, const Window *w, int recompute) {
  const char *fmt = CBuf->status_line[0] ? CBuf->status_line : Default_Status_Line;
  int skip_hint = 0, name_room = -1;
  if (status_length(w, fmt, 0, -1) > width) {
    skip_hint = 1;
    int over = status_length(w, fmt, 1, -1) - width;
    if (over > 0) {
      name_room = longest_name() - over;
      if (name_room < 8) name_room = 8;
    }
  }
  Status_Type s = status_start(cells, width, 0, name_room);
  status_indicators(&s, w);
  expand_status_format(&s, w, fmt, skip_hint, recompute);
  while (status_at(&s) < width) status_put(&s, '-');
  for (int i = 0; i < width; i++) cells[i] = CELL(CELL_CHAR(cells[i]), COLOR_STATUS);
  cells[width] = 0;
}

void draw_status_line(int recompute_column) {
  Window *w = JWindow;
  if (!screen_ready() || w == nullptr || window_is_minibuffer(w)) return;
  int row = window_status_row(w);
  if (!valid_row(row)) return;
  build_width_table();
  Screen_Type *s = row_of(row);
  build_status_line(s->neew, window_width(w), w, recompute_column);
  for (int k = window_width(w); k < JScreen_Cols; k++) s->neew[k] = CELL(' ', 0);
  s->neew[JScreen_Cols] = 0;
  tt_smart_puts(s->neew, s->old, JScreen_Cols, row - 1);
  Screen_Written = 1;
  swap_images(s);
  s->n = JScreen_Cols;
  s->line = nullptr;
  s->flags = 0;
}

// Copy at most room bytes of text into out (room + 1 bytes), in whole
// characters: a UTF-8 sequence is not cut.
static void copy_whole_chars(char *out, const char *text, int room) {
  const unsigned char *p = (const unsigned char *)text;
  int len = (int)strnlen(text, (size_t)room + 4), n = 0;
  while (n < len) {
    int k = char_bytes_forward(p + n, len - n);
    if (n + k > room) break;
    n += k;
  }
  memmove(out, text, (size_t)n);
  out[n] = 0;
}

void set_status_line(const char *format, int default_flag) {
  char *target = default_flag || CBuf == nullptr ? Default_Status_Line : CBuf->status_line;
  copy_whole_chars(target, format, 79);
}

// ---- Top line -----------------------------------------------------------------------------------

const char *top_line_text(void) { return Top_Line; }

std::string set_top_status_line(const char *text) {
  std::string previous = Top_Line;
  copy_whole_chars(Top_Line, text, (int)sizeof Top_Line - 1);
  if (Top_Window_Row > 1 && valid_row(1)) row_of(1)->flags = 1;
  return previous;
}

void draw_top_line(void) {
  if (!screen_ready()) return;
  build_width_table();
  Screen_Type *s = row_of(1);
  int width = JScreen_Cols;
  Status_Type t = status_start(s->neew, width, 0, -1);
  status_bytes(&t, Top_Line, (int)strlen(Top_Line), 0);  // no caret notation here
  while (status_at(&t) < width) status_put(&t, ' ');
  for (int i = 0; i < width; i++) s->neew[i] = CELL(CELL_CHAR(s->neew[i]), COLOR_MENU);
  s->neew[width] = 0;
  tt_smart_puts(s->neew, s->old, JScreen_Cols, 0);
  Screen_Written = 1;
  swap_images(s);
  s->n = JScreen_Cols;
  s->line = nullptr;
  s->flags = 0;
}

static Window *top_window(void) {
  Window *w = JWindow;
  if (w == nullptr) return nullptr;
  do {
    if (w->top == Top_Window_Row && !window_is_minibuffer(w)) return w;
    w = w->next;
  } while (w != JWindow);
  return nullptr;
}

void enable_top_status_line(int flag) {
  Window *w = top_window();
  if (w == nullptr) return;
  if (flag) {
    if (Top_Window_Row == 2) return;
    if (w->rows < 3) {
      one_window();
      w = JWindow;
      if (w->rows < 3) return;
    }
    Top_Window_Row = 2;
    w->top = 2;
    w->rows--;
  } else {
    if (Top_Window_Row == 1) return;
    Top_Window_Row = 1;
    w->top = 1;
    w->rows++;
  }
  touch_screen();
}

// ---- Message line ---------------------------------------------------------------------------------

// The text do_dialog last drew: while Mini_Ghost is negative it was drawn
// outside an update (a question waiting for its key) and a full redraw must
// show it again.
static std::string Ghost_Text;

void do_dialog(const char *text) {
  if (Batch || !screen_ready()) return;
  int quit = KLKeyBoard_Quit;
  const char *err = Display_Sources.error_text();
  int is_error = (err[0] && strcmp(text, err) == 0) || (text[0] == 0 && quit);
  if (text[0] == 0 && quit) text = "Quit!";
  if (text[0] == 0) return;
  Window *save = JWindow;
  static Window dialog;  // renders across the whole last row, no prompt
  dialog.top = JScreen_Rows;
  dialog.rows = 1;
  dialog.width = JScreen_Cols;
  dialog.column = 1;
  dialog.next = &dialog;
  JWindow = &dialog;
  Message_Colour = is_error ? COLOR_ERROR : COLOR_MESSAGE;
  int row = JScreen_Rows;
  Screen_Type *s = row_of(row);
  s->hi_start = s->hi_end = nullptr;
  int len = (int)strlen(text);
  const char *(*prompt)(void) = Display_Sources.prompt;
  Display_Sources.prompt = no_prompt;
  int shown = render_line(nullptr, (const unsigned char *)text, len, row, JScreen_Cols, 1, nullptr, nullptr);
  Display_Sources.prompt = prompt;
  Message_Colour = 0;
  JWindow = save;
  if (!shown) {
    tt_goto_rc(row - 1, 0);
    tt_del_eol();
    blank_line(row);
    s->n = 0;
  }
  s->line = nullptr;
  Mini_Ghost = -shown;
  if (shown) Ghost_Text = text;
  // Reading input may act on a resize, which frees every row: the row is
  // done with before it, and nothing of it is used after.
  if (is_error) {
    touch_screen();
    tt_beep();
    flush_input();
  }
  if (shown && MiniBuffer_Active) {
    flush_output();
    input_pending(10);
  }
}

static int have_messages(void) { return Display_Sources.error_text()[0] || Display_Sources.message_text()[0]; }

static void update_minibuffer_row(void) {
  if (Display_Sources.macro_running()) return;
  // A message shown during a prompt stays a moment. The wait may act on a
  // resize (rows and windows change), so it comes before anything is taken.
  if (MiniBuffer_Active && The_MiniWindow != nullptr && Mini_Ghost < 0) input_pending(10);
  int row = JScreen_Rows;
  if (MiniBuffer_Active && The_MiniWindow != nullptr) {
    Window *save = JWindow;
    Buffer *save_buf = CBuf;
    switch_to_buffer(The_MiniWindow->buffer != nullptr ? The_MiniWindow->buffer : CBuf);
    JWindow = The_MiniWindow;
    The_MiniWindow->beg.line = CLine;
    compute_region_bounds(1, CLine);
    display_line(CLine, row);
    JWindow = save;
    switch_to_buffer(save_buf);
    Mini_Ghost = 1;
    return;
  }
  if (Mini_Ghost != 0 && !have_messages()) {
    if (Mini_Ghost < 0) {
      Mini_Ghost = 1;
      return;
    }
    Screen_Type *s = row_of(row);
    clear_row(s, row);
    s->line = nullptr;
    Mini_Ghost = 0;
    return;
  }
  Mini_Ghost = have_messages() ? 1 : 0;
}

// ---- Updating the windows -------------------------------------------------------------------------

static int eob_wanted_for(Line *l, int eob_drawn) {
  return Want_Eob && !eob_drawn && (l == nullptr || l->len == 0) && !(CBuf->flags & BUFFER_READ_ONLY);
}

static void draw_window_rows(Line *top) {
  Window *w = JWindow;
  int eob_drawn = 0;
  Line *l = top;
  for (int r = w->top; r <= window_bottom(w) && valid_row(r); r++) {
    Line *show = l;
    if (eob_wanted_for(l, eob_drawn)) {
      show = &EOB_Line;
      eob_drawn = 1;
    }
    Screen_Type *s = row_of(r);
    if (s->line != show || s->flags) display_line(show, r);
    if (l != nullptr) l = l->next;
  }
}

static void save_point_in_window(Window *w) {
  Mark here = {CLine, Point, LineNum + CBuf->hidden_above, nullptr, 0};
  w->mark = here;
  CBuf->linenum = LineNum;
  CBuf->max_linenum = Max_LineNum;
}

static int stale_clock(void) {
  if (!Display_Time) return 0;
  read_clock();
  return Clock_Read > Clock_Shown + 45;
}

// given when the current line lies within rows lines after it; *back the count.
static Line *lines_to_point(Line *given, int rows, int *back) {
  int k = 0;
  for (Line *l = given; l != nullptr && k < rows; l = l->next, k++)
    if (l == CLine) {
      *back = k;
      return given;
    }
  return nullptr;
}

static void update_one_window(Line *given, Window *first, int force) {
  Window *w = JWindow;
  if (Wants_Syntax_Highlight) Display_Sources.highlight_init();
  int back = 0;
  Line *top = given != nullptr ? lines_to_point(given, w->rows, &back) : nullptr;
  if (top == nullptr) top = find_top_back(&back);
  if (top == nullptr) top = CLine;
  w->beg.line = top;
  w->beg.point = 0;
  w->beg.n = LineNum + CBuf->hidden_above - back;
  if (!*tt_Term_Cannot_Scroll) plan_window_scroll(top);
  compute_region_bounds(w == first || w->buffer != first->buffer, top);
  draw_window_rows(top);
}

// Whether typed keys stop an update between windows. Asking may act on a
// resize, which redraws the whole screen itself and may delete windows
// (first among them): it is asked with first current, as between
// commands, and after a resize nothing from before it is used.
static int keys_stop_update(Window *first, int drawn) {
  while (JWindow != first) other_window();
  unsigned generation = Screen_Generation;
  int waiting = input_waiting();
  if (generation != Screen_Generation) return 1;
  if (waiting) {
    first->trashed = 1;
    return 1;
  }
  for (int i = 0; i < drawn; i++) other_window();
  return 0;
}

int update_windows(Line *top, int force) {
  if (Batch || !screen_ready() || JWindow == nullptr) return 0;
  if (!force && (Display_Sources.macro_running() || Display_Sources.prefix_pending() || input_waiting() ||
                 Display_Sources.keystring_running()))
    return 0;
  Window *first = JWindow;
  if (first->buffer != CBuf) return 0;
  if (Suspend_Screen_Update) {
    Suspend_Screen_Update = 0;
    touch_screen();
  }
  save_point_in_window(first);
  if (Wants_Attributes && visible_mark() != nullptr) first->trashed = 1;
  int stale = stale_clock();

  if (!force && !first->trashed) {
    if (first->next == first || (User_Prefers_Line_Numbers && Cursor_Motion)) {
      if (User_Prefers_Line_Numbers || stale) {
        draw_status_line(0);
        return 1;
      }
    }
  }
  if (!first->trashed && Cursor_Motion) return 1;

  Line *given = top;
  int drawn = 0;  // windows after first already done
  do {
    update_one_window(given, first, force);
    given = nullptr;
    HScroll_Line = nullptr;
    Mode_Has_Syntax_Highlight = 0;
    if (!force && keys_stop_update(first, drawn)) return 0;
    draw_status_line(JWindow != first);
    JWindow->trashed = 0;
    other_window();
    drawn++;
  } while (JWindow != first);
  return 1;
}

// ---- update ---------------------------------------------------------------------------------------

// 1 when "update_timer_hook" ran (its messages must then be shown).
static int run_timer(void) {
  if (!Display_Time || Clock_Read == 0) return 0;
  if (Timer_Last == 0) {
    Timer_Last = Clock_Read;
    return 0;
  }
  if (Clock_Read <= Timer_Last + 30) return 0;
  Timer_Last = Clock_Read;
  return Kiln_run_hooks("update_timer_hook", nullptr, nullptr);
}

void point_cursor(int column) {
  Window *w = JWindow;
  if (w == nullptr || w->trashed || !screen_ready()) return;
  int row = 0;
  for (int r = w->top; r <= window_bottom(w) && valid_row(r); r++) {
    Line *l = row_line(r);
    if (l == nullptr) break;
    if (l == CLine || l == &EOB_Line) {
      row = r;
      break;
    }
  }
  if (window_is_minibuffer(w) && valid_row(w->top)) row = w->top;
  if (Point >= CLine->len) {
    Point = CLine->len - 1;
    if (Point < 0) Point = 0;
    else if (!(CLine->data[Point] == '\n' && !window_is_minibuffer(w))) Point++;
  }
  int col = 1;
  if (row != 0) {
    col = column - w->column + 1;
    if (CLine == HScroll_Line) col -= HScroll_Pan;
    col += prompt_width();  // the minibuffer's text follows its prompt
    if (col < 1) col = 1;
    if (col > window_width(w)) col = window_width(w);
    Point_On_Char = row_of(row)->old[col - 1];
    tt_goto_rc(row - 1, col - 1);
    Screen_Row = row;
    Screen_Col = col;
  }
  flush_output();
  if (Cursor_Motion <= 0) Goal_Column = row != 0 ? col : 1;
}

void update(Line *top, int force, int keep_message) {
  if (Batch || !screen_ready() || JWindow == nullptr) return;
  follow_screen_size();
  int abort = KLKeyBoard_Quit;
  const char *err = Display_Sources.error_text();
  if (!force && !Kiln_Error && !abort && !err[0] && input_waiting()) {
    JWindow->trashed = 1;
    return;
  }
  if (Display_Time) read_clock();
  if (run_timer()) keep_message = 0;
  if (Suspend_Screen_Update) {
    Suspend_Screen_Update = 0;
    touch_screen();
  }
  if (X_Update_Open_Hook) X_Update_Open_Hook();
  build_width_table();
  int column = calculate_column();
  HScroll_Line = nullptr;
  if (Wants_HScroll) compute_pan(column + prompt_width());  // a prompt takes the first columns
  else HScroll_Pan = 0;
  Line *panned = HScroll_Line;

  static char Interp_Text[128];
  if (Kiln_Error) {
    keep_message = 0;
    if (!Display_Sources.error_text()[0] && !abort) {
      const char *t = Kiln_error_text(Kiln_Error);
      snprintf(Interp_Text, sizeof Interp_Text, "%s", t != nullptr ? t : "Unknown Error.");
      msg_error(Interp_Text);
    }
  }
  err = Display_Sources.error_text();
  int place_cursor = 0, interrupted = 0;
  if ((err[0] || abort) && !keep_message) {
    do_dialog(err);
    KLKeyBoard_Quit = 0;
    Kiln_restart(0);
    Kiln_Error = 0;
    // "Quit!" has no pending text to keep it: let it survive this update.
    Mini_Ghost = err[0] ? 1 : -1;
    update_windows(top, 1);
    update_minibuffer_row();
  } else if (Display_Sources.message_text()[0] && !keep_message) {
    if (!update_windows(top, force)) {
      interrupted = 1;
    } else {
      Mini_Ghost = 1;
      do_dialog(Display_Sources.message_text());
      update_minibuffer_row();
    }
  } else {
    place_cursor = JWindow->trashed || JWindow->next != JWindow || Cursor_Motion;
    if (!keep_message) update_minibuffer_row();
    if (!update_windows(top, force)) interrupted = 1;
  }
  if (!interrupted) {
    if (!keep_message) Display_Sources.clear_messages();
    if (Top_Window_Row > 1 && row_of(1)->flags) draw_top_line();
  }
  HScroll_Line = panned;
  if (Screen_Written || place_cursor) point_cursor(column);
  Screen_Written = 0;
  if (X_Update_Close_Hook) X_Update_Close_Hook();
  flush_output();
}

// ---- Redraw, recenter, window_line ------------------------------------------------------------------

void redraw_screen(int force) {
  if (!screen_ready() || JWindow == nullptr) return;
  tt_normal_video();
  tt_cls();
  for (int r = 1; r <= JScreen_Rows; r++) {
    Screen_Type *s = row_of(r);
    s->line = nullptr;
    s->n = 0;
    s->flags = 1;
    s->hi_start = s->hi_end = nullptr;
    blank_line(r);
  }
  Line *top = nullptr;
  int was_trashed = JWindow->trashed;
  Window *w = JWindow;
  do {
    w->trashed = 1;
    w = w->next;
  } while (w != JWindow);
  if (!was_trashed && JWindow->buffer == CBuf) top = JWindow->beg.line;
  int ghost = Mini_Ghost;
  std::string text = Ghost_Text;
  update(top, force, 0);
  if (ghost < 0 && !MiniBuffer_Active && !have_messages()) do_dialog(text.c_str());
}

void update_from_script(int force) {
  if (Batch || JWindow == nullptr) return;
  JWindow->trashed = 1;
  update(nullptr, force, 0);
}

int redraw_cmd(void) {
  redraw_screen(1);
  return 0;
}

void recenter(int n) {
  Window *w = JWindow;
  if (w == nullptr) return;
  w->trashed = 1;
  if (n != 0) {
    if (w->buffer != CBuf) return;
    if (n <= 0 || n > w->rows) n = w->rows / 2;
    int got;
    Line *top = lines_before(CLine, n - 1, &got);
    update(top, 0, 0);
    return;
  }
  int got;
  Line *top = lines_before(CLine, w->rows / 2, &got);
  w->beg.line = top;
  w->beg.point = 0;
  w->beg.n = LineNum + CBuf->hidden_above - got;
  for (int r = w->top; r <= window_bottom(w) && valid_row(r); r++) row_of(r)->line = nullptr;
  redraw_screen(0);
}

int window_line(void) {
  Window *w = JWindow;
  if (w == nullptr || w->buffer != CBuf) return 0;
  int back;
  find_top_back(&back);
  return back + 1;
}

// ---- The typing fast path ------------------------------------------------------------------------------

int display_draws_directly(void) {
  return screen_ready() && !Display_Sources.macro_running() && !Display_Sources.keystring_running();
}

void display_typed_char(unsigned char c, int insert) {
  if (!screen_ready()) return;
  tt_goto_rc(Screen_Row - 1, Screen_Col - 1);
  if (insert) tt_begin_insert();
  tt_putchar(c);
  if (insert) tt_end_insert();
  if (JWindow != nullptr && Screen_Col < window_width(JWindow)) Screen_Col++;
  flush_output();
}

void display_backspace(void) {
  if (!screen_ready() || Screen_Col <= 1) return;
  tt_goto_rc(Screen_Row - 1, Screen_Col - 1);
  tt_putchar(8);
  Screen_Col--;
}

void display_deleted_char(void) {
  if (!screen_ready()) return;
  tt_goto_rc(Screen_Row - 1, Screen_Col - 1);
  tt_delete_char();
  flush_output();
}

// ---- What core reaches through its hooks -----------------------------------------------------------

static void update_now(void) { update(nullptr, 0, 0); }

// calculate_column for another offset, leaving the point and the cursor
// column as they were.
static int column_at(int offset) {
  int point = Point, last = Last_Column, col = Screen_Col;
  Point = offset;
  int c = calculate_column();
  Point = point;
  Last_Column = last;
  Screen_Col = col;
  return c;
}

static int terminal_can_insert(void) { return !*tt_Term_Cannot_Insert; }
static int shows_attributes(void) { return Wants_Attributes; }
static int shows_line_numbers(void) { return User_Prefers_Line_Numbers; }
static int screen_shown(void) { return JScreen != nullptr; }

// In place before any code runs: tests and batch runs edit without init_display.
[[maybe_unused]] static const bool Display_Hooks_Installed = (
  Display_Hooks = {register_change, touch_window, touch_screen, touch_window_hard, touch_screen_for_buffer,
                   update_now, calculate_column, point_column, column_at,
                   display_draws_directly, terminal_can_insert, shows_attributes, shows_line_numbers,
                   display_typed_char, display_backspace, display_deleted_char, vins, vdel},
  Report_Hooks.screen_shown = screen_shown, true);
