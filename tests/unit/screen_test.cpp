// The screen update through a recording terminal: the hooks are applied to
// a cell grid the test owns, every call and every cell sent is counted, and
// after each update the virtual screen must equal the grid. Screen images
// are compared with expected rows, most of them as tables of cases.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/buffer.h"
#include "core/cmds.h"
#include "core/report.h"
#include "core/ins.h"
#include "core/charwidth.h"
#include "display/screen.h"
#include "display/vterm.h"
#include "display/window.h"
#include "dos/dosinit.h"
#include "input/keymap.h"
#include "input/ledit.h"
#include "input/misc.h"
#include "input/prompt.h"
#include "kiln/klerr.h"
#include "kiln/klkeymap.h"
#include "pc/pc.h"

// ---- The recording terminal ------------------------------------------------------

struct Recorder {
  int rows = 24, cols = 80;
  std::vector<Screen_Cell> grid;
  int r = 0, c = 0, top = 0, bottom = 23;
  std::map<std::string, int> calls;
  long cells = 0;     // cells sent by tt_smart_puts (whole rows that differ)
  int last_scroll = 0; // n of the last tt_delete_nlines (+) or tt_reverse_index (-)
  int out_of_step = 0; // smart_puts calls whose old image was not the terminal's row

  Screen_Cell &at(int row, int col) { return grid[(size_t)row * cols + col]; }
  void reset(int nrows, int ncols) {
    rows = nrows;
    cols = ncols;
    grid.assign((size_t)rows * cols, CELL(' ', 0));
    r = c = top = 0;
    bottom = rows - 1;
    calls.clear();
    cells = 0;
    out_of_step = 0;
  }
  void blank_row(int row) {
    for (int i = 0; i < cols; i++) at(row, i) = CELL(' ', 0);
  }
  void scroll(int n) {  // n > 0 up, n < 0 down, inside the region
    std::vector<Screen_Cell> old(grid);
    int span = bottom - top + 1;
    for (int row = top; row <= bottom; row++) {
      int from = row + n;
      if (from >= top && from <= bottom) {
        for (int i = 0; i < cols; i++) at(row, i) = old[(size_t)from * cols + i];
      } else if (!Scroll_By_Copying) {
        blank_row(row);
      }
    }
    (void)span;
  }
};
static Recorder T;

static int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
static void rec_goto(int row, int col) {
  T.calls["goto_rc"]++;
  T.r = clampi(T.top + row, 0, T.rows - 1);
  T.c = clampi(col, 0, T.cols - 1);
}
static void rec_begin_insert(void) {
  T.calls["begin_insert"]++;
  for (int i = T.cols - 1; i > T.c; i--) T.at(T.r, i) = T.at(T.r, i - 1);
  T.at(T.r, T.c) = CELL(' ', 0);
}
static void rec_end_insert(void) { T.calls["end_insert"]++; }
static void rec_del_eol(void) {
  T.calls["del_eol"]++;
  for (int i = T.c; i < T.cols; i++) T.at(T.r, i) = CELL(' ', 0);
}
static void rec_delete_nlines(int n) {
  T.calls["delete_nlines"]++;
  T.last_scroll = n;
  T.scroll(n);
}
static void rec_reverse_index(int n) {
  T.calls["reverse_index"]++;
  T.last_scroll = -n;
  T.scroll(-n);
}
static void rec_delete_char(void) {
  T.calls["delete_char"]++;
  for (int i = T.c; i < T.cols - 1; i++) T.at(T.r, i) = T.at(T.r, i + 1);
  T.at(T.r, T.cols - 1) = CELL(' ', 0);
}
static void rec_cls(void) {
  T.calls["cls"]++;
  T.grid.assign(T.grid.size(), CELL(' ', 0));
}
static void rec_beep(void) { T.calls["beep"]++; }
static void rec_smart_puts(const Screen_Cell *nw, const Screen_Cell *old, int n, int row) {
  T.calls["smart_puts"]++;
  int same = 1;
  for (int i = 0; i < n && i < T.cols; i++) {
    if (old[i] != T.at(row, i)) T.out_of_step++;
    if (nw[i] != old[i]) same = 0;
  }
  if (same) return;
  T.cells += n;
  for (int i = 0; i < n && i < T.cols; i++) T.at(row, i) = nw[i];
}
static void rec_putchar(int ch) {
  T.calls["putchar"]++;
  if (ch == 8) {
    if (T.c > 0) T.at(T.r, --T.c) = CELL(' ', 0);
    return;
  }
  T.at(T.r, T.c) = CELL(ch, 0);
  if (T.c < T.cols - 1) T.c++;
}
static void rec_set_region(int top, int bottom) {
  T.calls["set_scroll_region"]++;
  T.top = top;
  T.bottom = bottom;
}
static void rec_reset_region(void) {
  T.calls["reset_scroll_region"]++;
  T.top = 0;
  T.bottom = T.rows - 1;
}
static void rec_normal(void) {}

static void install_recorder(void) {
  reset_terminal_hooks();
  tt_goto_rc = rec_goto;
  tt_begin_insert = rec_begin_insert;
  tt_end_insert = rec_end_insert;
  tt_del_eol = rec_del_eol;
  tt_delete_nlines = rec_delete_nlines;
  tt_reverse_index = rec_reverse_index;
  tt_delete_char = rec_delete_char;
  tt_cls = rec_cls;
  tt_beep = rec_beep;
  tt_smart_puts = rec_smart_puts;
  tt_putchar = rec_putchar;
  tt_set_scroll_region = rec_set_region;
  tt_reset_scroll_region = rec_reset_region;
  tt_normal_video = rec_normal;
}

// ---- Fixture ------------------------------------------------------------------------

static void free_windows(void) {
  if (JWindow == nullptr) return;
  Window *w = JWindow->next;
  while (w != JWindow) {
    Window *next = w->next;
    delete w;
    w = next;
  }
  delete JWindow;
  JWindow = nullptr;
}

// A screen of rows x cols showing a new buffer holding text, point at 1.
static void start_screen(const std::string &text, int rows = 24, int cols = 80) {
  free_windows();
  reset_display();
  Top_Window_Row = 2;
  *tt_Screen_Rows = rows;
  *tt_Screen_Cols = cols;
  Scroll_By_Copying = 0;
  Wants_HScroll = 20;
  Wants_Attributes = 1;
  Want_Eob = 0;
  Display_Eight_Bit = 0;
  TEV_CSI = -1;
  Display_Time = 0;
  User_Prefers_Line_Numbers = 0;
  Cursor_Motion = 0;
  Error_Buffer[0] = Message_Buffer[0] = 0;
  Kiln_Error = 0;
  KLKeyBoard_Quit = 0;
  install_recorder();
  T.reset(rows, cols);
  init_display(0);
  Buffer *b = make_buffer();
  switch_to_buffer(b);
  ins_chars((const unsigned char *)text.data(), (int)text.size());
  bob();
  b->flags = 0;
  Buffer_Local.tab = 8;
  Buffer_Local.sd = 0;
  window_buffer(CBuf);
}

static void refresh(int force = 1) {
  JWindow->trashed = 1;
  update(nullptr, force, 0);
}

static std::string row_text(int row) {  // screen row from 1
  std::string s;
  for (int i = 0; i < T.cols; i++) s += (char)(T.at(row - 1, i) & 0xFF);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

static int colour_at(int row, int col) { return CELL_COLOUR(T.at(row - 1, col - 1)); }

// The virtual screen equals the terminal, row by row.
static void expect_in_step(void) {
  EXPECT_EQ(T.out_of_step, 0);
  for (int r = 1; r <= JScreen_Rows; r++)
    for (int c = 0; c < JScreen_Cols; c++)
      ASSERT_EQ(JScreen[r - 1].old[c], T.at(r - 1, c)) << "row " << r << " column " << c + 1;
}

class Screen : public ::testing::Test {
 protected:
  void TearDown() override {
    free_windows();
    reset_display();
    reset_terminal_hooks();
  }
};

// ---- Rendering a line -----------------------------------------------------------------

struct Render_Case {
  const char *name;
  std::string text;
  int eight_bit, csi, sd;
  std::string row;  // row 2 as shown
};

TEST_F(Screen, LinesRenderTheirBytesInTheirNotation) {
  const Render_Case cases[] = {
      {"plain", "hello", 0, -1, 0, "hello"},
      {"tab", "a\tb", 0, -1, 0, "a       b"},
      {"controls", "\x01x\x7f", 0, -1, 0, "^Ax^?"},
      {"byte 200", "\xc8", 0, -1, 0, "~H"},
      {"byte 130", "\x82", 0, -1, 0, "~^B"},
      {"byte 255", "\xff", 0, -1, 0, "~^?"},
      {"eight bit shown", "\xc8", 200, -1, 0, "\xc8"},
      {"eight bit above", "\xc8", 201, -1, 0, "~H"},
      {"selective display", "ab\rcd", 0, -1, -1, "ab..."},
      {"carriage return shown", "ab\rcd", 0, -1, 0, "ab^Mcd"},
      {"csi hides two bytes", "a\x1b[b", 0, 27, 0, "ab"},
      {"csi out of range ignored", "a\x1b[b", 0, 1000, 0, "a^[[b"},
  };
  for (const Render_Case &k : cases) {
    start_screen(k.text + "\nnext\n");
    Display_Eight_Bit = k.eight_bit;
    TEV_CSI = k.csi;
    Buffer_Local.sd = k.sd;
    refresh();
    EXPECT_EQ(row_text(2), k.row) << k.name;
    EXPECT_EQ(row_text(3), "next") << k.name;
    expect_in_step();
  }
}

// ---- UTF-8 mode --------------------------------------------------------------------

// A row as UTF-8: each cell's character (a wide character's tail adds nothing).
static std::string utf8_row(int row) {
  std::string s;
  for (int i = 0; i < T.cols; i++) {
    char buf[64];
    s.append(buf, (size_t)cell_utf8(CELL_CHAR(T.at(row - 1, i)), buf, (int)sizeof buf));
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Every wide character has its tail right after it, and a tail nothing else.
static void expect_wide_pairs(int row) {
  for (int i = 0; i < T.cols; i++) {
    int tail = CELL_CHAR(T.at(row - 1, i)) == CELL_WIDE_TAIL;
    int head = i > 0 && CELL_CHAR(T.at(row - 1, i - 1)) < CELL_WIDE_TAIL &&
               unicode_width(CELL_CHAR(T.at(row - 1, i - 1))) == 2;
    EXPECT_EQ(tail, head) << "row " << row << " cell " << i;
  }
}

struct Utf8_Case {
  const char *name;
  std::string text;
  int eight_bit, cols;
  std::string row;     // row 2 as shown
  int point, column;   // the point's column at that offset
};

TEST_F(Screen, Utf8ModeShowsCharactersInTheirWidth) {
  const Utf8_Case cases[] = {
      {"two bytes", "caf\xc3\xa9!", 0, 80, "caf\xc3\xa9!", 5, 5},
      {"three bytes", "\xe2\x82\xac" "5", 0, 80, "\xe2\x82\xac" "5", 3, 2},
      {"four bytes, wide", "a\xf0\x9f\x98\x80" "b", 0, 80, "a\xf0\x9f\x98\x80" "b", 5, 4},
      {"combining mark joins its base", "e\xcc\x81x", 0, 80, "e\xcc\x81x", 3, 2},
      {"combining mark with no base", "\xcc\x81" "a", 0, 80, " \xcc\x81" "a", 2, 2},
      {"wide characters", "\xe4\xb8\xad\xe6\x96\x87", 0, 80, "\xe4\xb8\xad\xe6\x96\x87", 3, 3},
      {"tab after a wide character", "\xe4\xb8\xad\tx", 0, 80, "\xe4\xb8\xad      x", 4, 9},
      {"invalid byte", "\xc3(", 0, 80, "~C(", 1, 3},
      {"truncated sequence", "a\xe2\x82", 0, 80, "a~b~^B", 3, 7},
      {"overlong form", "\xc0\xaf", 0, 80, "~@~/", 2, 5},
      {"C1 control", "\xc2\x85z", 0, 80, "~^Ez", 2, 4},
      {"eight bit: invalid byte as itself", "\xe9|\xc3\xa9", 128, 80, "\xc3\xa9|\xc3\xa9", 4, 4},
      {"wide character at the right edge", "abcdefgh\xe4\xb8\xad", 0, 10, "abcdefgh $", 8, 9},
  };
  for (const Utf8_Case &k : cases) {
    start_screen(k.text + "\nnext\n", 24, k.cols);
    UTF8_Mode = 1;
    Display_Eight_Bit = k.eight_bit;
    refresh();
    EXPECT_EQ(utf8_row(2), k.row) << k.name;
    EXPECT_EQ(row_text(3), "next") << k.name;
    expect_wide_pairs(2);
    expect_in_step();
    Point = k.point;
    EXPECT_EQ(calculate_column(), k.column) << k.name;
    point_column(k.column);
    EXPECT_EQ(Point, k.point) << k.name;
    UTF8_Mode = 0;
  }
}

TEST_F(Screen, Utf8ModeTruncatesAndPansWideCharacters) {
  std::string wide;
  for (int i = 0; i < 60; i++) wide += "\xe4\xb8\xad";  // 120 columns
  start_screen(wide + "\nshort\n", 24, 41);
  UTF8_Mode = 1;
  refresh();
  std::string shown = utf8_row(2);
  EXPECT_EQ(shown.substr(shown.size() - 1), "$");  // 40 cells of text: 20 characters, then the mark
  EXPECT_EQ(CELL_CHAR(T.at(1, 40)), (unsigned)'$');
  expect_wide_pairs(2);
  for (int pos = 90; pos <= 93; pos++) {  // a pan of either parity
    Point = (pos / 3) * 3;
    refresh();
    EXPECT_EQ(CELL_CHAR(T.at(1, 0)), (unsigned)'$');
    expect_wide_pairs(2);
    EXPECT_EQ(CELL_CHAR(T.at(T.r, T.c)), 0x4E2Du) << "the cursor on a character";
    expect_in_step();
    Wants_HScroll = pos % 2 ? 7 : 20;
  }
  UTF8_Mode = 0;
}

TEST_F(Screen, LongLineIsCutWithDollarAndPannedAroundThePoint) {
  std::string longline;
  for (int i = 0; i < 120; i++) longline += (char)('a' + i % 26);
  start_screen(longline + "\nshort\n");
  refresh();
  std::string shown = row_text(2);
  ASSERT_EQ(shown.size(), 80u);
  EXPECT_EQ(shown.substr(0, 79), longline.substr(0, 79));
  EXPECT_EQ(shown[79], '$');
  EXPECT_EQ(colour_at(2, 80), COLOR_DOLLAR);

  Point = 100;  // past the right edge: the line alone pans
  refresh();
  shown = row_text(2);
  EXPECT_EQ(shown[0], '$');
  EXPECT_EQ(colour_at(2, 1), COLOR_DOLLAR);
  int pan = HScroll_Pan;
  EXPECT_GT(pan, 0);
  EXPECT_EQ(shown.substr(1, 10), longline.substr(pan + 1, 10));
  EXPECT_EQ(row_text(3), "short");
  EXPECT_EQ(T.c, 100 - pan);  // cursor on the point's cell
  EXPECT_EQ((char)(T.at(T.r, T.c) & 0xFF), longline[100]);

  Point = 3;  // back in view: the pan is dropped
  refresh();
  EXPECT_EQ(row_text(2).substr(0, 79), longline.substr(0, 79));
  expect_in_step();
}

// A motion off a panned line redraws that line unpanned, although a motion
// alone does not redraw the window.
TEST_F(Screen, MotionOffAPannedLineDrawsItUnpanned) {
  std::string longline(120, 'x');
  start_screen(longline + "\nshort\n");
  Point = 100;
  refresh();
  ASSERT_EQ(row_text(2)[0], '$');
  if (next_line_cmd()) JWindow->trashed = 1;  // as the command loop does
  update(nullptr, 0, 0);
  EXPECT_EQ(row_text(2).substr(0, 79), longline.substr(0, 79));
  EXPECT_EQ(row_text(3), "short");
  expect_in_step();
}

TEST_F(Screen, RegionBetweenMarkAndPointIsColoured) {
  start_screen("0123456789\nabcdefghij\nxyz\n");
  Point = 2;
  set_mark_cmd();
  ASSERT_GT(CBuf->vis_marks, 0);
  nextline(1);
  Point = 4;
  refresh();
  for (int c = 1; c <= 10; c++) EXPECT_EQ(colour_at(2, c), c >= 3 ? COLOR_REGION : 0) << "row 2 col " << c;
  for (int c = 1; c <= 10; c++) EXPECT_EQ(colour_at(3, c), c <= 4 ? COLOR_REGION : 0) << "row 3 col " << c;
  EXPECT_EQ(colour_at(4, 1), 0);
  EXPECT_EQ(row_text(2), "0123456789");

  Wants_Attributes = 0;
  touch_screen();
  refresh();
  EXPECT_EQ(colour_at(2, 5), 0);
  expect_in_step();
}

TEST_F(Screen, EobShownOncePerWindowExceptReadOnly) {
  start_screen("one\ntwo");
  Want_Eob = 1;
  refresh();
  EXPECT_EQ(row_text(3), "two");
  EXPECT_EQ(row_text(4), "[EOB]");
  EXPECT_EQ(row_text(5), "");
  start_screen("one\n");  // an empty last line becomes the mark
  Want_Eob = 1;
  refresh();
  EXPECT_EQ(row_text(3), "[EOB]");
  EXPECT_EQ(row_text(4), "");
  CBuf->flags |= BUFFER_READ_ONLY;
  touch_screen();
  refresh();
  EXPECT_EQ(row_text(3), "");
  expect_in_step();
}

// ---- Scrolling -----------------------------------------------------------------------------

static std::string numbered_lines(int n) {
  std::string s;
  for (int i = 1; i <= n; i++) s += "line " + std::to_string(i) + "\n";
  return s;
}

TEST_F(Screen, MovingPastTheLastRowIsOneLineScroll) {
  start_screen(numbered_lines(100));
  refresh();
  EXPECT_EQ(row_text(2), "line 1");
  EXPECT_EQ(row_text(22), "line 21");
  nextline(21);  // line 22: one below the window
  T.calls.clear();
  T.cells = 0;
  refresh(0);
  EXPECT_EQ(T.calls["delete_nlines"], 1);
  EXPECT_EQ(T.last_scroll, 1);
  EXPECT_EQ(T.calls["reverse_index"], 0);
  EXPECT_EQ(row_text(2), "line 2");
  EXPECT_EQ(row_text(22), "line 22");
  // only the new bottom row and the status line are sent
  EXPECT_EQ(T.cells, 2L * 80);
  expect_in_step();

  prevline(21);  // line 1 again: one line down
  T.calls.clear();
  refresh(0);
  EXPECT_EQ(T.calls["reverse_index"], 1);
  EXPECT_EQ(T.last_scroll, -1);
  EXPECT_EQ(row_text(2), "line 1");
  EXPECT_EQ(row_text(22), "line 21");
  expect_in_step();
}

TEST_F(Screen, JumpingFarAwayCentresTheLine) {
  start_screen(numbered_lines(200));
  refresh();
  goto_line(150);
  refresh(0);
  EXPECT_EQ(row_text(2 + 10), "line 150");  // 21 rows: (21 - 1) / 2 lines above
  EXPECT_EQ(row_text(2), "line 140");
  EXPECT_EQ(window_line(), 11);
  expect_in_step();
}

TEST_F(Screen, ScrollByCopyingKeepsTheScreenInStep) {
  start_screen(numbered_lines(100));
  Scroll_By_Copying = 1;
  refresh();
  nextline(21);
  refresh(0);
  EXPECT_EQ(T.calls["delete_nlines"], 1);
  EXPECT_EQ(row_text(2), "line 2");
  EXPECT_EQ(row_text(22), "line 22");
  expect_in_step();
}

// ---- Two windows -----------------------------------------------------------------------------

TEST_F(Screen, TwoWindowsOnOneBufferFollowAnEdit) {
  start_screen(numbered_lines(30));
  refresh();
  ASSERT_EQ(split_window(), 1);
  refresh();
  // both windows show line 1 on their first rows
  int lower = JWindow->top == 2 ? JWindow->next->top : JWindow->top;
  EXPECT_EQ(row_text(2), "line 1");
  EXPECT_EQ(row_text(lower), "line 1");
  bob();
  ins_chars((const unsigned char *)"NEW ", 4);
  refresh(0);
  EXPECT_EQ(row_text(2), "NEW line 1");
  EXPECT_EQ(row_text(lower), "NEW line 1");
  expect_in_step();
  eol();
  del();  // join lines 1 and 2: the line below vanishes from both windows
  refresh(0);
  EXPECT_EQ(row_text(2), "NEW line 1line 2");
  EXPECT_EQ(row_text(3), "line 3");
  EXPECT_EQ(row_text(lower), "NEW line 1line 2");
  EXPECT_EQ(row_text(lower + 1), "line 3");
  expect_in_step();
}

// ---- Status line ---------------------------------------------------------------------------------

static std::string status_text_of(int row) { return row_text(row); }

struct Status_Case {
  const char *format;
  int line_numbers;
  std::string expect_prefix;  // after the eight indicator cells
};

TEST_F(Screen, StatusFormatFields) {
  const Status_Case cases[] = {
      {"%b", 0, "*test*-"},
      {"[%m%n%o]", 0, "[Text]-"},
      {"%p", 0, "All-"},
      {"%p", 1, "1/2-"},
      {"a,%c|", 1, "a|-"},   // the comma goes with the column directive
      {"%c|", 1, "|-"},      // nothing to take back at the format's start
      {"a,%c|", 2, "a,1|-"},
      {"x%", 0, "x-"},       // a lone percent ends the format
      {"x%qy", 0, "x-"},     // so does an unknown directive
      {"100%%", 0, "100%-"},
      {"%v", 0, "0.97.14-"},
  };
  for (const Status_Case &k : cases) {
    start_screen("ab\ncd");
    snprintf(CBuf->name, sizeof CBuf->name, "*test*");
    snprintf(CBuf->mode_name, sizeof CBuf->mode_name, "Text");
    CBuf->flags |= BUFFER_CRLF;
    User_Prefers_Line_Numbers = k.line_numbers;
    set_status_line(k.format, 0);
    refresh();
    EXPECT_EQ(status_text_of(23).substr(0, 8 + k.expect_prefix.size()), "--------" + k.expect_prefix)
        << k.format;
    EXPECT_EQ(colour_at(23, 1), COLOR_STATUS);
    EXPECT_EQ(row_text(23).size(), 80u);
  }
}

TEST_F(Screen, StatusIndicators) {
  start_screen("ab\n");
  set_status_line("", 0);
  set_status_line("|", 1);
  refresh();
  EXPECT_EQ(row_text(23).substr(0, 9), "------L-|");  // LF line ends on this host
  CBuf->flags |= BUFFER_MODIFIED | BUFFER_READ_ONLY | BUFFER_UNDO | BUFFER_FILE_CHANGED | BUFFER_CRLF;
  push_mark();
  push_spot();
  JWindow->column = 5;
  refresh();
  EXPECT_EQ(row_text(23).substr(0, 9), "<%%mds-+|");
  CBuf->flags &= ~BUFFER_READ_ONLY;
  CBuf->flags |= BUFFER_BINARY;
  refresh();
  EXPECT_EQ(row_text(23).substr(0, 9), "<**mdsB+|");
  pop_spot();
  pop_mark(0);
}

TEST_F(Screen, StatusPositionTopBotAndPercent) {
  start_screen(numbered_lines(100));
  set_status_line("%p", 0);
  refresh();
  EXPECT_EQ(row_text(23).substr(8, 4), "Top-");
  goto_line(50);  // of 101 lines (the last one empty)
  refresh(0);
  EXPECT_EQ(row_text(23).substr(8, 4), "49%-");
  eob();
  refresh(0);
  EXPECT_EQ(row_text(23).substr(8, 4), "Bot-");
}

TEST_F(Screen, PercentDoesNotOverflowOnHugeLineNumbers) {
  start_screen(numbered_lines(100));
  set_status_line("%p", 0);
  goto_line(50);
  refresh();
  // a count past what an int times 100 can hold
  LineNum = 30000000;
  Max_LineNum = 40000000;
  JWindow->trashed = 1;
  draw_status_line(0);
  EXPECT_EQ(row_text(23).substr(8, 4), "75%-");
  goto_line(50);
}

TEST_F(Screen, TopLineShowsItsTextInMenuColour) {
  start_screen("x\n");
  std::string before = set_top_status_line("Top \x1b text");
  EXPECT_EQ(before, "If you see this, you have an installation problem.");
  refresh();
  EXPECT_EQ(row_text(1), "Top \x1b text");  // bytes pass as cells
  EXPECT_EQ(colour_at(1, 1), COLOR_MENU);
  enable_top_status_line(0);
  refresh();
  EXPECT_EQ(Top_Window_Row, 1);
  EXPECT_EQ(JWindow->top, 1);
  EXPECT_EQ(JWindow->rows, 22);
  EXPECT_EQ(row_text(1), "x");
  enable_top_status_line(1);
  refresh();
  EXPECT_EQ(JWindow->top, 2);
  EXPECT_EQ(row_text(1), "Top \x1b text");
  set_top_status_line("If you see this, you have an installation problem.");
  expect_in_step();
}

// ---- Status line, top line, messages and prompts in UTF-8 mode ----------------------------------

// Row 23 of a 24-row screen is the status line, row 24 the message line.
static std::string shown_row(int row, int utf8) { return utf8 ? utf8_row(row) : row_text(row); }
static std::string dashes(int n) { return std::string((size_t)n, '-'); }
static const char *const Default_Format = " ^Ke: quit, ^Kg: get file, ^K^W: write file | %b  (%m%n%o) %p";
static const char *const Cjk_Name = "\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87"
                                    "\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87.md";  // 10 wide, then .md

struct Status_Utf8_Case {
  const char *what;
  int utf8, cols;
  const char *name, *format;
  std::string row;  // the status line as shown (UTF-8 mode: as UTF-8; byte mode: the cells' bytes)
};

TEST_F(Screen, StatusLineShowsNamesInTheirDisplayWidth) {
  const Status_Utf8_Case cases[] = {
      {"UTF-8 name", 1, 40, "caf\xc3\xa9.txt", "%b (%m) %p", "--------caf\xc3\xa9.txt (Text) All" + dashes(13)},
      {"combining mark and wide characters", 1, 40, "cafe\xcc\x81 \xe4\xb8\xad\xe6\x96\x87.md", "%b (%m) %p",
       "--------cafe\xcc\x81 \xe4\xb8\xad\xe6\x96\x87.md (Text) All" + dashes(9)},
      {"invalid bytes as on a buffer line", 1, 40, "a\xc3(b\xff\x01", "%b (%m) %p",
       "--------a~C(b~^?^A (Text) All" + dashes(11)},
      {"the hint gives way, the name fits", 1, 40, "\xe4\xb8\xad\xe6\x96\x87.md", Default_Format,
       "-------- \xe4\xb8\xad\xe6\x96\x87.md  (Text) All" + dashes(12)},
      // 19 columns of room: "..." and 15 of the 16 left, no half character
      {"a long name cut by columns", 1, 40, Cjk_Name, Default_Format,
       "-------- ...\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87.md  (Text) All-"},
      {"a wide character at the edge", 1, 20, "x", "%mabcdefg\xe4\xb8\xad", "--------Textabcdefg-"},
      {"a column taken back with a wide character", 1, 40, "\xe4\xb8\xad", "%b%c|", "--------|" + dashes(31)},
      // byte mode as ever: bytes, the high controls in notation, names cut by bytes
      {"byte mode: UTF-8 name", 0, 40, "caf\xc3\xa9.txt", "%b (%m) %p", "--------caf\xc3\xa9.txt (Text) All" + dashes(12)},
      {"byte mode: invalid bytes", 0, 40, "a\xc3(b\xff\x01", "%b (%m) %p", "--------a\xc3(b~^?^A (Text) All" + dashes(12)},
      {"byte mode: hint gives way", 0, 40, "\xe4\xb8\xad\xe6\x96\x87.md", Default_Format,
       "-------- \xe4\xb8\xad\xe6~^V~^G.md  (Text) All" + dashes(6)},
      {"byte mode: a long name cut by bytes", 0, 40, Cjk_Name, Default_Format,
       "-------- ...~^V~^G.md  (Text) All" + dashes(7)},
      {"byte mode: a wide character at the edge", 0, 20, "x", "%mabcdefg\xe4\xb8\xad", "--------Textabcdefg\xe4"},
      {"byte mode: a column taken back", 0, 40, "\xe4\xb8\xad", "%b%c|", "--------\xe4\xb8|" + dashes(29)},
  };
  for (const Status_Utf8_Case &k : cases) {
    SCOPED_TRACE(k.what);
    start_screen("ab\n", 24, k.cols);
    UTF8_Mode = k.utf8;
    snprintf(CBuf->name, sizeof CBuf->name, "%s", k.name);
    CBuf->file = k.name;
    snprintf(CBuf->mode_name, sizeof CBuf->mode_name, "Text");
    CBuf->flags |= BUFFER_CRLF;
    set_status_line(k.format, 0);
    refresh();
    EXPECT_EQ(shown_row(23, k.utf8), k.row);
    EXPECT_EQ(colour_at(23, k.cols), COLOR_STATUS);
    expect_wide_pairs(23);
    expect_in_step();
    UTF8_Mode = 0;
  }
}

static const char *Test_Prompt;
static const char *test_prompt(void) { return Test_Prompt; }

// A prompt as the minibuffer shows it: its window current, holding answer.
static void show_prompt(const char *prompt, const std::string &answer) {
  Window *mini = create_window(JScreen_Rows, 1, 1, JScreen_Cols);
  mini->next = JWindow->next;
  JWindow->next = mini;
  The_MiniWindow = mini;
  JWindow = mini;
  switch_to_buffer(make_buffer());
  window_buffer(CBuf);
  ins_chars((const unsigned char *)answer.data(), (int)answer.size());
  MiniBuffer_Active = 1;
  Test_Prompt = prompt;
  const char *(*saved)(void) = Display_Sources.prompt;
  Display_Sources.prompt = test_prompt;
  refresh();
  Display_Sources.prompt = saved;
  MiniBuffer_Active = 0;
  The_MiniWindow = nullptr;
}

struct Line_Utf8_Case {
  const char *what;
  char where;  // 't' the top line, 'm' a message, 'p' a prompt (text: the prompt, then the answer)
  int utf8, cols;
  std::string text, row;
  int cursor;  // the cursor's cell (from 0) after a prompt, -1 unchecked
};

TEST_F(Screen, TopLineMessagesAndPromptsShowCharacters) {
  const Line_Utf8_Case cases[] = {
      {"top line", 't', 1, 40, "Caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87 e\xcc\x81", "Caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87 e\xcc\x81", -1},
      {"top line: invalid byte, control as itself", 't', 1, 40, "a\xc3(\x1b", "a~C(\x1b", -1},
      {"top line: a wide character at the edge", 't', 1, 10, "abcdefghi\xe4\xb8\xad", "abcdefghi", -1},
      {"message", 'm', 1, 40, "Caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87", "Caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87", -1},
      {"message: a wide character at the edge", 'm', 1, 10, "abcdefgh\xe4\xb8\xad", "abcdefgh $", -1},
      {"message: invalid bytes", 'm', 1, 40, "x\xe4\xb8|\xff", "x~d~8|~^?", -1},
      {"prompt", 'p', 1, 40, "Caf\xc3\xa9 \xe4\xb8\xad: |\xc3\xa9", "Caf\xc3\xa9 \xe4\xb8\xad: \xc3\xa9", 10},
      {"byte mode: top line", 't', 0, 40, "Caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87", "Caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87", -1},
      {"byte mode: top line at the edge", 't', 0, 10, "abcdefghi\xe4\xb8\xad", "abcdefghi\xe4", -1},
      {"byte mode: message", 'm', 0, 40, "Caf\xc3\xa9 \xe4\xb8\xad", "Caf~C~) ~d~8~-", -1},
      {"byte mode: message at the edge", 'm', 0, 10, "abcdefgh\xe4\xb8\xad", "abcdefgh~$", -1},
      {"byte mode: prompt", 'p', 0, 40, "Caf\xc3\xa9: |\xc3\xa9", "Caf~C~): ~C~)", 13},
      {"prompt: ASCII", 'p', 0, 40, "Find file: |/tmp/", "Find file: /tmp/", 16},
      {"prompt: an answer that fits only without it pans", 'p', 0, 40,
       "Name: |abcdefghijklmnopqrstuvwxyzabcdefghij", "$stuvwxyzabcdefghij", 19},
  };
  for (const Line_Utf8_Case &k : cases) {
    SCOPED_TRACE(k.what);
    start_screen("x\n", 24, k.cols);
    UTF8_Mode = k.utf8;
    int row = k.where == 't' ? 1 : 24;
    if (k.where == 't') {
      set_top_status_line(k.text.c_str());
      refresh();
    } else if (k.where == 'm') {
      refresh();
      message(k.text.c_str());
      refresh(0);
    } else {
      size_t bar = k.text.find('|');
      std::string prompt = k.text.substr(0, bar);
      show_prompt(prompt.c_str(), k.text.substr(bar + 1));
    }
    EXPECT_EQ(shown_row(row, k.utf8), k.row);
    expect_wide_pairs(row);
    expect_in_step();
    if (k.cursor >= 0) {
      EXPECT_EQ(T.c, k.cursor) << "the cursor after the answer";
    }
    UTF8_Mode = 0;
  }
  set_top_status_line("If you see this, you have an installation problem.");
}

// The stored format and top-line text keep whole characters in UTF-8 mode.
TEST_F(Screen, FormatAndTopLineAreCutBetweenCharacters) {
  start_screen("x\n");
  const std::string wide = "\xe4\xb8\xad";
  for (int utf8 = 0; utf8 <= 1; utf8++) {
    UTF8_Mode = utf8;
    set_top_status_line((std::string(129, 'a') + wide).c_str());
    EXPECT_EQ(std::string(top_line_text()), std::string(129, 'a') + (utf8 ? "" : "\xe4"));
    set_status_line((std::string(77, 'b') + wide).c_str(), 0);
    EXPECT_EQ(std::string(CBuf->status_line), std::string(77, 'b') + (utf8 ? "" : "\xe4\xb8"));
  }
  UTF8_Mode = 0;
  set_top_status_line("If you see this, you have an installation problem.");
}

// ---- Messages -------------------------------------------------------------------------------------

TEST_F(Screen, MessageShownByOneUpdateAndClearedByTheNext) {
  start_screen("x\n");
  refresh();
  message("hello");
  refresh(0);
  EXPECT_EQ(row_text(24), "hello");
  EXPECT_EQ(colour_at(24, 1), COLOR_MESSAGE);
  EXPECT_EQ(Message_Buffer[0], 0);
  refresh(0);
  EXPECT_EQ(row_text(24), "");
  expect_in_step();
}

TEST_F(Screen, ErrorIsRedRingsAndRepaints) {
  start_screen("x\n");
  refresh();
  msg_error("Oops");
  T.calls.clear();
  refresh(0);
  EXPECT_EQ(row_text(24), "Oops");
  EXPECT_EQ(colour_at(24, 1), COLOR_ERROR);
  EXPECT_EQ(T.calls["beep"], 1);
  EXPECT_EQ(Kiln_Error, 0);
  EXPECT_EQ(Error_Buffer[0], 0);
  expect_in_step();

  KLKeyBoard_Quit = 1;  // an abort without a text says so
  refresh(0);
  EXPECT_EQ(row_text(24), "Quit!");
  EXPECT_EQ(KLKeyBoard_Quit, 0);
}

// ---- Screen size ------------------------------------------------------------------------------------

TEST_F(Screen, ScreenSizeChangeResizesAndRedraws) {
  start_screen(numbered_lines(100));
  refresh();
  ASSERT_EQ(split_window(), 1);
  T.reset(30, 100);
  change_screen_size(100, 30);
  EXPECT_EQ(JScreen_Rows, 30);
  EXPECT_EQ(JScreen_Cols, 100);
  EXPECT_EQ(*tt_Screen_Rows, 30);
  Window *w = JWindow;
  int bottom_status = 0;
  do {
    EXPECT_EQ(w->width, 100);
    if (window_status_row(w) > bottom_status) bottom_status = window_status_row(w);
    w = w->next;
  } while (w != JWindow);
  EXPECT_EQ(bottom_status, 29);
  expect_in_step();

  // far taller than any screen: clamped, and every row is usable
  T.reset(MAX_SCREEN_ROWS, 100);
  change_screen_size(100, 5000);
  EXPECT_EQ(JScreen_Rows, MAX_SCREEN_ROWS);
  EXPECT_EQ(*tt_Screen_Rows, MAX_SCREEN_ROWS);
  refresh();
  expect_in_step();

  // so short the bottom window would have a row or less: one window
  T.reset(6, 100);
  change_screen_size(100, 6);
  EXPECT_EQ(nwindows(), 1);
  EXPECT_EQ(JWindow->rows, 3);
  expect_in_step();
}

// The terminal's size as a front end reports it when asked.
static int Device_Rows = 24, Device_Cols = 80;
static void device_dims(int *cols, int *rows) {
  *cols = Device_Cols;
  *rows = Device_Rows;
}

// A suspend resets the display; the terminal may be resized meanwhile, and
// the windows must fit the size found on resuming.
TEST_F(Screen, ResumeIntoAResizedTerminalFitsTheWindows) {
  start_screen(numbered_lines(100), 30, 100);
  refresh();
  ASSERT_EQ(split_window(), 1);
  refresh();
  reset_display();
  Device_Rows = 20;
  Device_Cols = 80;
  get_term_dimensions = device_dims;
  T.reset(20, 80);
  init_display(1);
  EXPECT_EQ(JScreen_Rows, 20);
  EXPECT_EQ(JScreen_Cols, 80);
  int bottom_status = 0;
  Window *w = JWindow;
  do {
    EXPECT_EQ(w->width, 80);
    if (window_status_row(w) > bottom_status) bottom_status = window_status_row(w);
    w = w->next;
  } while (w != JWindow);
  EXPECT_EQ(bottom_status, 19);
  refresh();
  expect_in_step();
}

TEST_F(Screen, SizeStoredByTheFrontEndIsClampedAtTheNextUpdate) {
  start_screen("x\n");
  refresh();
  T.reset(MAX_SCREEN_ROWS, 80);
  *tt_Screen_Rows = 100000;
  refresh();
  EXPECT_EQ(JScreen_Rows, MAX_SCREEN_ROWS);
  EXPECT_EQ(*tt_Screen_Rows, MAX_SCREEN_ROWS);
  EXPECT_EQ(window_status_row(JWindow), MAX_SCREEN_ROWS - 1);
  expect_in_step();
}

// ---- The typing fast path and the display's costs ---------------------------------------------------

TEST_F(Screen, TypedCharacterDrawnDirectlyStaysInStep) {
  start_screen("abcdef\n");
  Point = 3;
  Cursor_Motion = 1;
  refresh();
  ASSERT_EQ(T.c, 3);
  ASSERT_TRUE(display_draws_directly());
  T.calls.clear();
  T.cells = 0;
  fast_ins('X');
  display_typed_char('X', 1);
  EXPECT_EQ(row_text(2), "abcXdef");
  EXPECT_EQ(T.cells, 0);
  EXPECT_EQ(T.calls["smart_puts"], 0);
  expect_in_step();
  // the next update sends nothing for the row the fast path drew
  refresh(0);
  EXPECT_EQ(row_text(2), "abcXdef");
  expect_in_step();

  Point = 4;  // backward delete of the X
  Screen_Col = 5;
  display_backspace();
  backwchars(1);
  fast_del();
  display_deleted_char();
  EXPECT_EQ(row_text(2), "abcdef");
  expect_in_step();
}

// Whether the typed character is drawn directly depends only on the part of
// the line inside the window: a tab far past its edge does not matter, one
// inside does (its width would change).
TEST_F(Screen, TypingOnALongLineLooksOnlyInsideTheWindow) {
  struct {
    const char *name;
    std::string line;
    int direct;
  } cases[] = {
      {"a tab far past the edge", "abc" + std::string(200, 'x') + "\tend", 1},
      {"a tab inside the window", "abc  \tdef", 0},
      {"the end just past the edge", "abc" + std::string(77, 'y'), 1},
  };
  for (const auto &k : cases) {
    start_screen(k.line + "\nnext\n");
    Point = 1;
    Cursor_Motion = 1;
    refresh();
    T.calls.clear();
    Kiln_Last_Key_Char = 'Q';
    int redraw = ins_char_cmd();
    EXPECT_EQ(T.calls["begin_insert"], k.direct) << k.name;
    if (redraw) refresh(0);
    EXPECT_EQ(row_text(2).substr(0, 5), ("aQ" + k.line.substr(1)).substr(0, 5)) << k.name;
    EXPECT_EQ(row_text(3), "next") << k.name;
    expect_in_step();
  }
}

TEST_F(Screen, CostOfAPageScrollAndOfATypedCharacter) {
  start_screen(numbered_lines(1000));
  refresh();
  T.calls.clear();
  T.cells = 0;
  nextline(21);
  nextline(10);  // a whole page further: nothing on the screen is reused
  refresh(0);
  int page_calls = 0;
  for (auto &kv : T.calls) page_calls += kv.second;
  EXPECT_LE(T.cells, 22L * 80);  // the window's rows and its status line at most
  expect_in_step();
  RecordProperty("page_calls", page_calls);
  RecordProperty("page_cells", (int)T.cells);

  T.calls.clear();
  T.cells = 0;
  ins('z');  // an ordinary insertion through the update
  refresh(0);
  EXPECT_EQ(T.cells, 2L * 80);  // the line and the status line ("*" appears)
  expect_in_step();
}

// ---- Odd values from scripts and message lifetimes ------------------------------------------------

TEST_F(Screen, OutOfRangeScriptValuesDrawSafely) {
  start_screen("a\tb\nsecond\n");
  Buffer_Local.tab = 2147483647;
  Point = 10000;  // a POINT far past the line's end
  refresh();
  EXPECT_EQ(Point, 3);  // the cursor went to the line's end, before its newline
  std::string shown = row_text(2);  // the point's column is far right: the line pans to it
  EXPECT_EQ(shown.front(), '$');
  EXPECT_EQ(shown.back(), 'b');
  EXPECT_EQ(row_text(3), "second");
  expect_in_step();

  Buffer_Local.tab = -5;  // no tab expansion: caret notation
  Wants_HScroll = -2147483647 - 1;
  touch_screen();
  refresh();
  EXPECT_EQ(row_text(2), "a^Ib");
  EXPECT_EQ(JWindow->column, 1);
  Point = 1000;
  ins_chars((const unsigned char *)std::string(100, 'x').data(), 100);
  refresh();  // whole-window pan by the bounded step
  EXPECT_EQ(row_text(3), "$");
  EXPECT_GT(JWindow->column, 1);
  expect_in_step();
}

TEST_F(Screen, MessageDrawnAtOnceSurvivesOneUpdate) {
  start_screen("x\n");
  refresh();
  do_dialog("now");
  EXPECT_EQ(row_text(24), "now");
  EXPECT_LT(Mini_Ghost, 0);
  refresh(0);
  EXPECT_EQ(row_text(24), "now");
  refresh(0);
  EXPECT_EQ(row_text(24), "");
  expect_in_step();
}

// A question shown at once (the editor waits for its answer) outlives a
// redraw of the whole screen, as a resize makes.
TEST_F(Screen, MessageDrawnAtOnceSurvivesAResize) {
  start_screen("x\n");
  refresh();
  do_dialog("Save it? (y/n)");
  T.reset(20, 80);
  change_screen_size(80, 20);
  EXPECT_EQ(row_text(20), "Save it? (y/n)");
  EXPECT_LT(Mini_Ghost, 0);
  expect_in_step();
}

// Input waits through the sim PC's console layer, which acts on a pending
// screen-size change there and then (resize and redraw, as the terminal
// does); the recorder follows each new size.
// The terminal changes size during the wait after a given number of waits.
static void recorder_follows_size(void) { T.reset(*tt_Screen_Rows, *tt_Screen_Cols); }
static int Waits_Before_Resize, Resize_Rows;
static int wait_then_resize(int tsecs) {
  if (Waits_Before_Resize-- == 0) pc_sim_resize(Resize_Rows, 80);
  return dos_input_pending(tsecs);
}
struct Sim_Input {
  Sim_Input(int waits, int rows) {
    pc_sim_set_size(*tt_Screen_Rows, *tt_Screen_Cols);
    pc_open(&PC_Sim_Device);
    Waits_Before_Resize = waits;
    Resize_Rows = rows;
    Sys_Input_Pending_Function = wait_then_resize;
    tt_init_video = recorder_follows_size;
  }
  ~Sim_Input() {
    Sys_Input_Pending_Function = nullptr;
    pc_close();
  }
};

// A resize found while a message is on the last row (the ^G "Quit!", or a
// message shown while a prompt waits) or between the windows of an update
// frees every screen row and may delete windows: nothing from before it may
// be used afterwards (ASan sees any such use).
TEST_F(Screen, ResizeFoundWhileDrawingFreesNothingInUse) {
  struct Case {
    const char *what;
    int rows;      // the size the terminal changes to
    int split;     // two windows, the lower one current
    int prompt;    // 1: a message while the minibuffer is active (it waits a moment);
                   // 0: ^G; -1: an ordinary update
    int waits;     // input waits before the one the resize comes in
  } cases[] = {
      {"^G, then taller", 30, 0, 0, 0},
      {"^G, then shorter", 10, 0, 0, 0},
      {"^G with two windows, then too short for them", 6, 1, 0, 0},
      {"message during a prompt, then taller", 30, 0, 1, 0},
      {"between the windows of an update, then too short for them", 6, 1, -1, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    start_screen(numbered_lines(100));
    if (c.split) {
      ASSERT_EQ(split_window(), 1);
      while (JWindow->top == Top_Window_Row) other_window();
    }
    refresh();
    Sim_Input sim(c.waits, c.rows);
    if (c.prompt > 0) {
      MiniBuffer_Active = 1;
      do_dialog("hello");
      MiniBuffer_Active = 0;
    } else if (c.prompt == 0) {
      KLKeyBoard_Quit = 1;
      refresh(0);
      EXPECT_EQ(row_text(c.rows), "Quit!");
    } else {
      goto_line(90);  // a change the update draws without being forced
      update(nullptr, 0, 0);
    }
    EXPECT_LT(Waits_Before_Resize, 0) << "the resize came";
    EXPECT_EQ(JScreen_Rows, c.rows);
    if (c.split) {
      EXPECT_EQ(nwindows(), 1);
    }
    refresh();
    expect_in_step();
  }
}

// ---- A resize during a prompt ------------------------------------------------------

// The minibuffer and the keymaps as start-up makes them, once per process.
static void prepare_prompts(void) {
  static int done;
  if (done++) return;
  init_keymaps();
  init_minibuffer();
  KLKeyMap_List_Type *map = Kiln_create_keymap("Mini_Map", Global_Map);
  ASSERT_NE(map, nullptr);
  Kiln_undefine_key("^M", map);
  KLkm_define_key("^M", exit_minibuffer, map);
  The_MiniBuffer->keymap = map;
}

// Keys typed at the prompt; RESIZE_HERE has the terminal change size and the
// front end's input wait act on it before the next key is read.
enum { RESIZE_HERE = -1 };
struct Out_Of_Keys {};
static std::vector<int> Prompt_Keys;
static size_t Next_Key;
static int scripted_getkey(void) {
  while (Next_Key < Prompt_Keys.size() && Prompt_Keys[Next_Key] == RESIZE_HERE) {
    Next_Key++;
    pc_sim_resize(Resize_Rows, 80);
    dos_input_pending(0);
  }
  if (Next_Key == Prompt_Keys.size()) throw Out_Of_Keys();
  return Prompt_Keys[Next_Key++];
}

static std::string whole_text(const Buffer *b) {
  std::string s;
  for (Line *l = b->beg; l; l = l->next) s.append((const char *)l->data, (size_t)l->len);
  return s;
}

// After a failure: the minibuffer window out of the ring, no prompt active.
static void abandon_prompt(void) {
  Window *p = JWindow;
  while (p->next != The_MiniWindow && p->next != JWindow) p = p->next;
  if (p->next == The_MiniWindow) {
    p->next = The_MiniWindow->next;
    The_MiniWindow->next = The_MiniWindow;
  }
  if (JWindow == The_MiniWindow) JWindow = p;
  switch_to_buffer(JWindow->buffer);
  MiniBuffer_Active = 0;
  MiniBuffer = nullptr;
}

// A prompt outlives a resize that removes windows, the one it was started
// from included: the keys after it still edit the answer and Enter ends it.
TEST_F(Screen, PromptStaysActiveThroughAResize) {
  struct Case {
    const char *what;
    int start_rows, rows; // the terminal's size before and after
    int from_lower; // the prompt starts from the lower window
    int read_only;  // the lower window shows a read-only buffer of its own
    int windows;    // windows left
  } cases[] = {
      {"too short for two, started from the upper window", 24, 15, 0, 0, 1},
      {"too short for two, started from the lower window", 24, 15, 1, 0, 1},
      {"30 rows to 17, started from the lower window", 30, 17, 1, 0, 1},
      {"too short for two, read-only lower window current", 24, 15, 1, 1, 1},
      {"too short for two, read-only lower window not current", 24, 15, 0, 1, 1},
      {"both still fit", 24, 20, 1, 0, 2},
  };
  prepare_prompts();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    start_screen("int main(int argc, char **argv);\n", c.start_rows);
    Buffer *text = CBuf, *other = text;
    ASSERT_EQ(split_window(), 1);
    while (JWindow->top == Top_Window_Row) other_window();
    if (c.read_only) {
      other = make_buffer();
      switch_to_buffer(other);
      uniquely_name_buffer("*help*");
      ins_chars((const unsigned char *)"help text\n", 10);
      other->flags = BUFFER_READ_ONLY;
      window_buffer(other);
    }
    if (!c.from_lower) other_window();
    refresh();
    Sim_Input sim(1 << 30, c.rows);
    Prompt_Keys = {'a', 'r', 'g', RESIZE_HERE, 'v', '\r'};
    Next_Key = 0;
    Sys_Getkey_Function = scripted_getkey;
    char *answer = nullptr;
    jmp_buf *recovery = Jump_Buffer_Ptr;
    try {
      answer = read_from_minibuffer("Search forward:", nullptr, nullptr, nullptr);
    } catch (Out_Of_Keys &) {
      ADD_FAILURE() << "Enter did not end the prompt";
      abandon_prompt();
    }
    Jump_Buffer_Ptr = recovery;
    Sys_Getkey_Function = nullptr;
    EXPECT_EQ(Next_Key, Prompt_Keys.size());
    EXPECT_STREQ(answer != nullptr ? answer : "(none)", "argv");
    free(answer);
    EXPECT_EQ(JScreen_Rows, c.rows);
    EXPECT_EQ(whole_text(text), "int main(int argc, char **argv);\n");
    EXPECT_EQ(text->flags & BUFFER_MODIFIED, 0);
    if (c.read_only) {
      EXPECT_EQ(whole_text(other), "help text\n");
    }
    // The minibuffer window has left the ring; the windows kept tile the screen.
    EXPECT_EQ(MiniBuffer_Active, 0);
    EXPECT_EQ(nwindows(), c.windows);
    EXPECT_EQ(CBuf, JWindow->buffer);
    Window *w = JWindow;
    int rows_tiled = 0;
    do {
      ASSERT_FALSE(window_is_minibuffer(w));
      rows_tiled += w->rows + 1;
      w = w->next;
    } while (w != JWindow);
    EXPECT_EQ(rows_tiled, c.rows - Top_Window_Row);
    if (c.windows == 1) {
      EXPECT_EQ(JWindow->top, Top_Window_Row);
    }
    refresh();
    expect_in_step();
  }
}

TEST_F(Screen, RecenterPutsTheLineOnTheGivenRow) {
  start_screen(numbered_lines(100));
  refresh();
  goto_line(50);
  recenter(3);
  EXPECT_EQ(row_text(2 + 2), "line 50");
  recenter(0);
  EXPECT_EQ(row_text(2 + 10), "line 50");
  EXPECT_EQ(T.calls["cls"], 1);
  expect_in_step();
}

TEST_F(Screen, CursorMotionWithLineNumbersRedrawsOnlyTheStatusLine) {
  start_screen(numbered_lines(50));
  User_Prefers_Line_Numbers = 1;
  set_status_line("%p", 0);
  refresh();
  EXPECT_EQ(row_text(23).substr(8, 5), "1/51-");
  T.calls.clear();
  T.cells = 0;
  nextline(1);
  Cursor_Motion = 2;  // a line motion inside the window: nothing trashed
  update(nullptr, 0, 0);
  EXPECT_EQ(row_text(23).substr(8, 5), "2/51-");
  EXPECT_EQ(T.calls["smart_puts"], 1);
  EXPECT_EQ(T.cells, 80);
  EXPECT_EQ(T.r, 2);  // the cursor followed the point
  expect_in_step();
}
