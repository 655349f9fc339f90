// Counts what the screen update sends to the terminal layer, through a
// counting terminal that keeps a cell grid: (a) paging through a
// 10,000-line buffer one screen at a time 50 times, (b) typing 100
// characters in the middle of a line, through the update and through the
// direct fast path, (c) moving the cursor down 100 lines one at a time.
#include <cstdio>
#include <string>
#include <vector>

#include "core/buffer.h"
#include "core/cmds.h"
#include "core/ins.h"
#include "display/screen.h"
#include "display/vterm.h"
#include "display/window.h"

struct Counts {
  long calls = 0;       // every hook call
  long rows = 0;        // rows tt_smart_puts had to change
  long row_cells = 0;   // cells of those rows (a front end that sends whole rows)
  long cells = 0;       // cells that differed (a front end that sends changed cells)
  long scrolls = 0;     // tt_delete_nlines and tt_reverse_index calls
};
static Counts C;
static int Cols;
static std::vector<Screen_Cell> Grid;

static void count_i(int) { C.calls++; }
static void count_ii(int, int) { C.calls++; }
static void count_v(void) { C.calls++; }
static void count_scroll(int) {
  C.calls++;
  C.scrolls++;
}
static void count_puts(const Screen_Cell *nw, const Screen_Cell *old, int n, int row) {
  C.calls++;
  long diff = 0;
  for (int i = 0; i < n; i++)
    if (nw[i] != old[i]) diff++;
  if (diff == 0) return;
  C.rows++;
  C.row_cells += n;
  C.cells += diff;
  (void)row;
}

static void install(void) {
  reset_terminal_hooks();
  tt_goto_rc = count_ii;
  tt_begin_insert = count_v;
  tt_end_insert = count_v;
  tt_del_eol = count_v;
  tt_delete_nlines = count_scroll;
  tt_reverse_index = count_scroll;
  tt_delete_char = count_v;
  tt_smart_puts = count_puts;
  tt_putchar = count_i;
  tt_set_scroll_region = count_ii;
  tt_reset_scroll_region = count_v;
}

static void start(int cols, int rows, int lines, int line_length) {
  if (JWindow != nullptr) {
    for (Window *w = JWindow->next; w != JWindow;) {
      Window *next = w->next;
      delete w;
      w = next;
    }
    delete JWindow;
    JWindow = nullptr;
  }
  reset_display();
  *tt_Screen_Cols = cols;
  *tt_Screen_Rows = rows;
  Cols = cols;
  Grid.assign((size_t)cols * rows, CELL(' ', 0));
  Display_Time = 0;
  install();
  init_display(0);
  switch_to_buffer(make_buffer());
  std::string text;
  for (int i = 1; i <= lines; i++) {
    std::string l = "line " + std::to_string(i) + " ";
    while ((int)l.size() < line_length) l += (char)('a' + l.size() % 26);
    text += l + "\n";
  }
  ins_chars((const unsigned char *)text.data(), (int)text.size());
  bob();
  CBuf->flags = 0;
  Buffer_Local.tab = 8;
  window_buffer(CBuf);
  update(nullptr, 1, 0);
  C = Counts();
}

// One pass of the command loop: the command, then the update.
static void command(int (*cmd)(void)) {
  if (cmd()) JWindow->trashed = 1;
  update(nullptr, 0, 0);
}

static void report(const char *name, int cols, int rows) {
  printf("%-26s %3dx%-3d calls %7ld  rows %6ld  row-cells %8ld  changed-cells %7ld  scrolls %5ld\n", name, cols,
         rows, C.calls, C.rows, C.row_cells, C.cells, C.scrolls);
}

static int insert_x(void) {
  ins('x');
  return 1;
}

int main(void) {
  const int sizes[2][2] = {{80, 24}, {200, 60}};
  for (const auto &s : sizes) {
    int cols = s[0], rows = s[1];

    start(cols, rows, 10000, 40);
    for (int i = 0; i < 50; i++) command(pagedown_cmd);
    report("(a) page down x50", cols, rows);

    start(cols, rows, 100, 40);
    goto_line(10);
    Point = 20;
    Cursor_Motion = 1;
    update(nullptr, 1, 0);
    C = Counts();
    for (int i = 0; i < 100; i++) command(insert_x);
    report("(b) type x100, update", cols, rows);

    start(cols, rows, 100, 40);
    goto_line(10);
    Point = 20;
    Cursor_Motion = 1;
    update(nullptr, 1, 0);
    C = Counts();
    for (int i = 0; i < 100; i++) {
      // the fast path's contract while the cursor and the line end stay
      // inside the window: mirror, edit, draw; the command loop then
      // updates only when the window was marked for redisplay
      if (Screen_Col < cols - 2 && CLine->len < cols - 1 && !JWindow->trashed) {
        fast_ins('x');
        display_typed_char('x', 1);
        if (JWindow->trashed) update(nullptr, 0, 0);
      } else {
        command(insert_x);
      }
    }
    report("(b) type x100, fast path", cols, rows);

    start(cols, rows, 10000, 40);
    for (int i = 0; i < 100; i++) command(next_line_cmd);
    report("(c) cursor down x100", cols, rows);
  }
  return 0;
}
