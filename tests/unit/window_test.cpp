// The window ring: splitting, enlarging, deleting and joining windows, moving
// between them, and the queries, on a virtual screen with no terminal.
#include <gtest/gtest.h>

#include <string>

#include "core/buffer.h"
#include "core/ins.h"
#include "display/screen.h"
#include "display/vterm.h"
#include "display/window.h"
#include "input/ledit.h"
#include "kiln/klerr.h"

static void free_windows(void) {
  if (JWindow == nullptr) return;
  for (Window *w = JWindow->next; w != JWindow;) {
    Window *next = w->next;
    delete w;
    w = next;
  }
  delete JWindow;
  JWindow = nullptr;
}

// A screen of rows lines (one window of rows - 3 text rows) on a new
// buffer of numbered lines, drawn once so the rows know their lines.
static void start(int rows, int lines = 100) {
  free_windows();
  reset_display();
  reset_terminal_hooks();
  Top_Window_Row = 2;
  *tt_Screen_Rows = rows;
  *tt_Screen_Cols = 80;
  init_display(0);
  Buffer *b = make_buffer();
  switch_to_buffer(b);
  std::string text;
  for (int i = 1; i <= lines; i++) text += "line " + std::to_string(i) + "\n";
  ins_chars((const unsigned char *)text.data(), (int)text.size());
  bob();
  window_buffer(CBuf);
  Error_Buffer[0] = 0;
  Kiln_Error = 0;
  update(nullptr, 1, 0);
}

// "top:rows" of every window in ring order from the top one.
static std::string layout(void) {
  Window *w = JWindow;
  while (w->top != Top_Window_Row) w = w->next;
  std::string s;
  Window *first = w;
  do {
    if (!s.empty()) s += " ";
    s += std::to_string(w->top) + ":" + std::to_string(w->rows);
    w = w->next;
  } while (w != first);
  return s;
}

class Windows : public ::testing::Test {
 protected:
  void TearDown() override {
    free_windows();
    reset_display();
    *tt_Screen_Rows = 24;
  }
};

struct Split_Case {
  int screen_rows;
  int result;
  const char *layout;
};

TEST_F(Windows, SplitHalvesTheRowsAndGivesOneToTheStatusLine) {
  const Split_Case cases[] = {
      {24, 1, "2:10 13:10"},  // 21 rows
      {8, 1, "2:2 5:2"},      // 5 rows
      {7, 0, "2:4"},          // 4 rows: too small
  };
  for (const Split_Case &k : cases) {
    start(k.screen_rows);
    EXPECT_EQ(split_window(), k.result) << k.screen_rows;
    EXPECT_EQ(layout(), k.layout) << k.screen_rows;
    if (!k.result) {
      EXPECT_STREQ(Error_Buffer, "Window too small.");
    }
  }
}

TEST_F(Windows, SplitKeepsTheCursorInTheHalfThatShowedIt) {
  start(24);
  goto_line(15);  // screen row 16: the lower half after the split
  update(nullptr, 1, 0);
  ASSERT_EQ(split_window(), 1);
  EXPECT_EQ(JWindow->top, 13);
  EXPECT_EQ(LineNum, 15);
  update(nullptr, 1, 0);
  EXPECT_EQ(is_line_visible(15), 1);
  EXPECT_GE(window_line(), 2);  // the rows around it were reused, not recentred

  start(24);
  goto_line(3);
  update(nullptr, 1, 0);
  ASSERT_EQ(split_window(), 1);
  EXPECT_EQ(JWindow->top, 2);
}

TEST_F(Windows, EnlargeTakesARowFromANeighbour) {
  start(24);
  split_window();  // the cursor was on row 2: the upper window is current
  EXPECT_EQ(JWindow->top, 2);
  EXPECT_EQ(enlarge_window(), 1);  // from the window below
  EXPECT_EQ(layout(), "2:11 14:9");
  other_window();
  EXPECT_EQ(JWindow->top, 14);
  EXPECT_EQ(enlarge_window(), 1);  // from the window above
  EXPECT_EQ(layout(), "2:10 13:10");
  EXPECT_EQ(JWindow->top, 13);

  start(8);
  split_window();  // 2 and 2 rows: no window can give one
  EXPECT_EQ(enlarge_window(), 0);
  EXPECT_EQ(layout(), "2:2 5:2");
  one_window();
  EXPECT_EQ(enlarge_window(), 0);
}

TEST_F(Windows, DeleteGivesTheRowsToANeighbour) {
  start(24);
  split_window();
  other_window();
  ASSERT_EQ(JWindow->top, 13);
  EXPECT_EQ(delete_window(), 1);  // the bottom one: the window above grows
  EXPECT_EQ(layout(), "2:21");
  EXPECT_EQ(JWindow->top, 2);
  EXPECT_EQ(delete_window(), 0);  // the only window stays

  update(nullptr, 1, 0);
  split_window();
  ASSERT_EQ(JWindow->top, 2);
  EXPECT_EQ(delete_window(), 1);  // the top one: the window below moves up
  EXPECT_EQ(layout(), "2:21");
}

TEST_F(Windows, OneWindowKeepsTheCurrentAtFullSize) {
  start(24);
  split_window();
  split_window();
  EXPECT_EQ(nwindows(), 3);
  EXPECT_EQ(one_window(), 1);
  EXPECT_EQ(nwindows(), 1);
  EXPECT_EQ(layout(), "2:21");
  EXPECT_EQ(one_window(), 1);  // already alone: given the full size again
}

TEST_F(Windows, EachWindowKeepsItsOwnPoint) {
  start(24);
  split_window();
  goto_line(40);
  Point = 3;
  other_window();
  goto_line(5);
  other_window();
  EXPECT_EQ(LineNum, 40);
  EXPECT_EQ(Point, 3);
  other_window();
  EXPECT_EQ(LineNum, 5);
  EXPECT_EQ(buffer_visible(CBuf), 2);
  EXPECT_EQ(buffer_visible(nullptr), 0);
}

TEST_F(Windows, QueriesAboutTheCurrentWindow) {
  start(24);
  EXPECT_EQ(window_info('r'), 21);
  EXPECT_EQ(window_info('t'), 2);
  EXPECT_EQ(window_info('w'), 80);
  EXPECT_EQ(window_info('c'), 1);
  EXPECT_EQ(Kiln_Error, 0);
  EXPECT_EQ(window_info('x'), 0);
  EXPECT_NE(Kiln_Error, 0);
  Kiln_Error = 0;
  EXPECT_EQ(is_line_visible(21), 1);
  EXPECT_EQ(is_line_visible(22), 0);
  EXPECT_EQ(LineNum, 1);  // the point is left where it was
}

TEST_F(Windows, TopLineOnAOneRowWindowCollapsesFirst) {
  start(24);
  enable_top_status_line(0);
  EXPECT_EQ(layout(), "1:22");
  // make the top window a single row, below it a big one
  split_window();
  while (JWindow->top != 1) other_window();
  while (JWindow->rows > 1) {
    JWindow->rows--;
    JWindow->next->top--;
    JWindow->next->rows++;
  }
  EXPECT_EQ(layout(), "1:1 3:20");
  enable_top_status_line(1);
  EXPECT_EQ(nwindows(), 1);
  EXPECT_EQ(layout(), "2:21");
  EXPECT_EQ(Top_Window_Row, 2);
}
