// The virtual screen's scroll and cell operations on a small screen, and
// the pending-scroll batching seen through a log of the hooks it calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/line.h"
#include "display/screen.h"
#include "display/vterm.h"
#include "display/window.h"
#include "startup/main.h"

// The hooks append in the order they are called, so comparing the whole list checks the sequence
// of device operations as well as their arguments.
static std::vector<std::string> Log;
static void log_region(int t, int b) { Log.push_back("region " + std::to_string(t) + " " + std::to_string(b)); }
static void log_reset(void) { Log.push_back("reset"); }
static void log_goto(int r, int c) { Log.push_back("goto " + std::to_string(r) + " " + std::to_string(c)); }
static void log_delete(int n) { Log.push_back("delete_nlines " + std::to_string(n)); }
static void log_reverse(int n) { Log.push_back("reverse_index " + std::to_string(n)); }

static Line Lines[6];  // stand-ins for the lines shown on rows 1..6

class Vterm : public ::testing::Test {
 protected:
  // Gives each test the same 6 by 10 screen. The hooks are reset before the logging ones go in,
  // and the size is set before init_display, which builds JScreen from it. The first test also
  // calls this by hand to start each of its cases afresh.
  void SetUp() override {
    JWindow = nullptr;
    reset_terminal_hooks();
    tt_set_scroll_region = log_region;
    tt_reset_scroll_region = log_reset;
    tt_goto_rc = log_goto;
    tt_delete_nlines = log_delete;
    tt_reverse_index = log_reverse;
    Log.clear();
    *tt_Screen_Rows = 6;
    *tt_Screen_Cols = 10;
    Scroll_By_Copying = 0;
    init_display(0);
    // row r shows Lines[r - 1] and the letter 'A' + r - 1 in every cell
    for (int r = 1; r <= 6; r++) {
      JScreen[r - 1].line = &Lines[r - 1];
      JScreen[r - 1].flags = 0;
      // Any count but 0 will do here: rows with n at 0 are taken for blank, and a range of them is
      // not scrolled.
      JScreen[r - 1].n = r;
      for (int c = 0; c < 10; c++) JScreen[r - 1].old[c] = CELL('A' + r - 1, 0);
    }
  }
  void TearDown() override {
    reset_display();
    reset_terminal_hooks();
    *tt_Screen_Rows = 24;
    *tt_Screen_Cols = 80;
  }
};

// One cell stands for its row, since SetUp fills a row with a single letter. The mask keeps the
// character and drops the attribute part of the cell.
static std::string rows_text(void) {  // first cell of each row, "." for a blank
  std::string s;
  for (int r = 1; r <= 6; r++) {
    char ch = (char)(JScreen[r - 1].old[0] & 0xFF);
    s += ch == ' ' ? '.' : ch;
  }
  return s;
}

static std::string lines_shown(void) {  // index of each row's line, "-" for none
  std::string s;
  for (int r = 1; r <= 6; r++) {
    Line *l = JScreen[r - 1].line;
    // The pointer's distance from the start of Lines gives the digit, so a row must show one of
    // those six lines or none.
    s += l == nullptr ? '-' : (char)('1' + (l - Lines));
  }
  return s;
}

// Rows count from 1 and top and bottom are both included; the three strings have one character for
// each of the six rows.
struct Scroll_Case {
  const char *name;
  int up, copying, top, bottom, n;
  const char *rows, *lines, *flags;
};

TEST_F(Vterm, ExecutedScrollsMoveImagesAsTheDeviceDoes) {
  // Scrolling rows 2 to 5 up by 2 brings D and E to rows 2 and 3. Blanking then empties rows 4 and
  // 5, while copying leaves the old D and E there and sets the flags of just those two rows.
  const Scroll_Case cases[] = {
      {"up, blanking", 1, 0, 2, 5, 2, "ADE..F", "145--6", "000000"},
      {"up, copying", 1, 1, 2, 5, 2, "ADEDEF", "145--6", "000110"},
      {"down, blanking", 0, 0, 2, 5, 1, "A.BCDF", "1-2346", "000000"},
      {"down, copying", 0, 1, 2, 5, 1, "ABBCDF", "1-2346", "010000"},
  };
  for (const Scroll_Case &k : cases) {
    SetUp();
    // Has to follow SetUp, which puts it back to 0.
    Scroll_By_Copying = k.copying;
    if (k.up) {
      // Both calls are needed: the first moves the line pointers, the second the cell images.
      vscroll_up(k.top, k.bottom, k.n);
      execute_vscroll_up(k.top, k.bottom, k.n);
    } else {
      vscroll_down(k.top, k.bottom, k.n);
      execute_vscroll_down(k.top, k.bottom, k.n);
    }
    EXPECT_EQ(rows_text(), k.rows) << k.name;
    EXPECT_EQ(lines_shown(), k.lines) << k.name;
    std::string flags;
    for (int r = 1; r <= 6; r++) flags += (char)('0' + JScreen[r - 1].flags);
    EXPECT_EQ(flags, k.flags) << k.name;
    if (!k.copying) {
      // An upward scroll vacates rows at the bottom of the region, a downward one at the top.
      int vacated = k.up ? k.bottom : k.top;
      EXPECT_EQ(JScreen[vacated - 1].n, 0) << k.name;
    }
    TearDown();
  }
}

TEST_F(Vterm, PlanningMovesLinePointersOnly) {
  vscroll_up(2, 5, 1);
  // Row 5 keeps its old pointer, hence the double 5; planning clears nothing. The downward move by
  // 2 then copies rows 1 to 4 into rows 3 to 6 and leaves 1 and 3 in the first two.
  EXPECT_EQ(lines_shown(), "134556");
  EXPECT_EQ(rows_text(), "ABCDEF");
  vscroll_down(1, 6, 2);
  EXPECT_EQ(lines_shown(), "131345");
  EXPECT_EQ(rows_text(), "ABCDEF");
}

TEST_F(Vterm, OneLineUpwardRequestsOverOneRegionMerge) {
  reset_pending_scroll();
  EXPECT_EQ(scroll_up(1, 2, 5), 1);
  EXPECT_EQ(scroll_up(1, 2, 5), 1);
  EXPECT_TRUE(Log.empty());  // nothing reaches the device while planning
  finish_pending_scroll();
  // The device counts rows from 0, so rows 2 to 5 become region 1 4, and the goto is relative to
  // the region's top. Two requests for one line end as a single deletion of two.
  std::vector<std::string> want = {"region 1 4", "goto 0 0", "delete_nlines 2", "reset"};
  EXPECT_EQ(Log, want);
  EXPECT_EQ(rows_text(), "ADE..F");
}

TEST_F(Vterm, DownwardRequestsFollowingTheGapMerge) {
  reset_pending_scroll();
  queue_scroll(-1, 2, 4);
  // The merged region is the union of both requests, rows 2 to 5, and the two single lines add up
  // to a reverse index of 2.
  queue_scroll(-1, 3, 5);  // the next gap one row lower, reaching one row further
  finish_pending_scroll();
  std::vector<std::string> want = {"region 1 4", "goto 0 0", "reverse_index 2", "reset"};
  EXPECT_EQ(Log, want);
}

TEST_F(Vterm, OtherRegionCarriesThePendingScrollOut) {
  reset_pending_scroll();
  queue_scroll(1, 2, 5);
  // Rows 1 to 3 do not match the pending region, so the first scroll goes out on its own. The
  // region is reset once, after the last scroll.
  queue_scroll(1, 1, 3);
  finish_pending_scroll();
  std::vector<std::string> want = {"region 1 4", "goto 0 0", "delete_nlines 1",
                                   "region 0 2", "goto 0 0", "delete_nlines 1", "reset"};
  EXPECT_EQ(Log, want);
}

TEST_F(Vterm, BlankRangeIsNotScrolled) {
  for (int r = 2; r <= 4; r++) JScreen[r - 1].n = 0;
  reset_pending_scroll();
  EXPECT_EQ(scroll_up(1, 2, 4), 0);
  finish_pending_scroll();
  EXPECT_TRUE(Log.empty());
  // A refused scroll must not move the line pointers either.
  EXPECT_EQ(lines_shown(), "123456");
}

TEST_F(Vterm, OutOfRangeRequestsAreIgnored) {
  // Row 0 and row 7 lie just outside the six rows, and the third request wants 5 lines from a
  // range of two.
  execute_vscroll_up(0, 6, 1);
  execute_vscroll_down(2, 7, 1);
  vscroll_up(3, 4, 5);
  EXPECT_EQ(rows_text(), "ABCDEF");
  EXPECT_EQ(lines_shown(), "123456");
}

TEST_F(Vterm, CellsInsertedAndDeletedAtTheCursor) {
  Screen_Row = 2;
  for (int c = 0; c < 10; c++) JScreen[1].old[c] = CELL('a' + c, 0);
  // Columns count from 1, so this is index 2. The cursor does not advance with vins: the blank
  // goes in front of the X, and each insertion pushes the last cell out of the row.
  Screen_Col = 3;
  int n = JScreen[1].n;
  vins('X');
  vins(' ');
  EXPECT_EQ(JScreen[1].n, n + 1);  // only the printable one counts
  std::string s;
  for (int c = 0; c < 10; c++) s += (char)(JScreen[1].old[c] & 0xFF);
  EXPECT_EQ(s, "ab Xcdefgh");
  vdel();
  s.clear();
  for (int c = 0; c < 10; c++) s += (char)(JScreen[1].old[c] & 0xFF);
  EXPECT_EQ(s, "abXcdefgh ");
  Screen_Col = 5;
  // Clears from column 5, index 4, to the end and leaves "abXc".
  vdel_eol();
  s.clear();
  for (int c = 0; c < 10; c++) s += (char)(JScreen[1].old[c] & 0xFF);
  EXPECT_EQ(s, "abXc      ");
  Screen_Col = 11;  // outside the row: nothing happens
  vins('Y');
  vdel();
  // The last cell is still the blank that vdel_eol left.
  EXPECT_EQ(JScreen[1].old[9], CELL(' ', 0));
}

// A plain TEST without the fixture, so no screen exists: update and do_dialog have to cope with
// JScreen being null.
TEST(VtermDefaults, BatchModeNeverDraws) {
  reset_terminal_hooks();
  // Batch is global and is put back once the batch calls are done.
  int batch = Batch;
  Batch = 1;
  init_display(0);
  EXPECT_EQ(JScreen, nullptr);
  update(nullptr, 1, 0);
  do_dialog("message");
  Batch = batch;
  // the defaults are callable no-ops
  tt_goto_rc(0, 0);
  tt_smart_puts(nullptr, nullptr, 0, 0);
  tt_putchar(8);
  flush_output();
  int cols = 1, rows = 1;
  get_term_dimensions(&cols, &rows);
  EXPECT_EQ(cols, 1);
}
