// The window ring: window records, showing a buffer, moving between
// windows, splitting, joining, enlarging and deleting them, touching them
// for redisplay, and resizing them when the screen size changes.
#include "display/window.h"

#include <stdlib.h>
#include <string.h>

#include <new>

#include "core/report.h"
#include "display/screen.h"
#include "display/vterm.h"
#include "kiln/klerr.h"

// Keeps the windows in a circular list through next, with JWindow the current one, and tiles the
// screen with them. Each takes rows text rows from top plus one status row, so the window below
// starts at top + rows + 1. Commands change the ring and these numbers, then touch rows for
// redisplay. A window's mark holds its point while another window is current: other_window saves
// it and enter_window restores it. Ring order has to follow the screen downwards, because
// enlarge_window and delete_window find neighbours by it.
Window *The_MiniWindow;
int Top_Window_Row = 2;

// ---- Helpers ------------------------------------------------------------------

int clamp_screen_rows(int rows) {
  return rows < MIN_SCREEN_ROWS ? MIN_SCREEN_ROWS : rows > MAX_SCREEN_ROWS ? MAX_SCREEN_ROWS : rows;
}

int clamp_screen_cols(int cols) {
  return cols < MIN_SCREEN_COLS ? MIN_SCREEN_COLS : cols > MAX_SCREEN_COLS ? MAX_SCREEN_COLS : cols;
}

// The screen height the windows tile: the virtual screen's once it exists.
static int screen_rows(void) { return JScreen != nullptr ? JScreen_Rows : clamp_screen_rows(*tt_Screen_Rows); }
static int screen_cols(void) { return JScreen != nullptr ? JScreen_Cols : clamp_screen_cols(*tt_Screen_Cols); }

int window_is_minibuffer(const Window *w) {
  return w != nullptr && (w == The_MiniWindow || w->top >= screen_rows());
}

static Mark point_mark(void) {
  // Reads the current buffer's point, so the window's buffer must be current before this is
  // called.
  Mark here = {CLine, Point, LineNum + CBuf->hidden_above, nullptr, 0};
  return here;
}

// Make w's buffer current with the point w last left it at.
static void enter_window(Window *w) {
  JWindow = w;
  switch_to_buffer(w->buffer);
  // Without a saved line, the point stays where switch_to_buffer left it.
  if (w->mark.line != nullptr) {
    goto_mark(&w->mark);
    clamp_point();
  }
}

// The ring has no back links, so this walks round until it meets w again. A lone window is its own
// predecessor; w must be linked in, or the loop would not end.
static Window *window_before(Window *w) {
  Window *p = w;
  while (p->next != w) p = p->next;
  return p;
}

// Number the top line of w: it lies back lines before the current line.
static void set_top(Window *w, Line *top, int back) {
  w->beg.line = top;
  w->beg.point = 0;
  // With the current line numbered 120 and back 10, the top line is number 110.
  w->beg.n = LineNum + CBuf->hidden_above - back;
}

// ---- Creating and showing ------------------------------------------------------

Window *create_window(int top, int rows, int column, int width) {
  Window *w = new (std::nothrow) Window();
  if (w == nullptr) exit_error("create_window: malloc error.", 0);
  w->top = top < 1 ? 1 : top;
  w->rows = rows < 1 ? 1 : rows;
  w->width = width < 1 ? 1 : width;
  w->column = column;
  w->next = w;
  return w;
}

// A buffer newly shown has its point's line in the middle of the window,
// with the lines before it above (as many as there are).
static Mark centred_top(const Mark &here, const Buffer *buffer, int rows) {
  // For 21 rows the loop goes back at most (21 - 1) / 2 = 10 lines, and n falls with each step so
  // that it stays the number of top.line.
  Mark top = here;
  top.point = 0;
  for (int k = 0; k < (rows - 1) / 2 && top.line != nullptr && top.line != buffer->beg && top.line->prev != nullptr;
       k++) {
    top.line = top.line->prev;
    top.n--;
  }
  return top;
}

// The point is read from CLine and Point without switching buffers, so buffer must already be the
// current one.
void window_buffer(Buffer *buffer) {
  if (JWindow == nullptr) {
    JWindow = create_window(Top_Window_Row, screen_rows() - Top_Window_Row - 1, 1, screen_cols());
  }
  touch_window();
  Mark here = {CLine, Point, LineNum + buffer->hidden_above, nullptr, 0};
  JWindow->beg = centred_top(here, buffer, JWindow->rows);
  JWindow->mark = here;
  JWindow->buffer = buffer;
  JWindow->trashed = 1;
}

// ---- Moving and touching ---------------------------------------------------------

int other_window(void) {
  Window *w = JWindow;
  if (w == nullptr) return 0;
  // Makes the window's own buffer current first, so that the saved mark is a place in that buffer.
  switch_to_buffer(w->buffer);
  w->mark = point_mark();
  enter_window(w->next);
  return 1;
}

void touch_window_hard(Window *w, int all) {
  if (w == nullptr) return;
  Window *start = w;
  do {
    for (int r = w->top; r < w->top + w->rows && r <= JScreen_Rows; r++) {
      if (JScreen == nullptr || r < 1) continue;
      // Clearing line as well makes row_showing_point find nothing on this row until a line is
      // recorded there again.
      JScreen[r - 1].flags = 1;
      JScreen[r - 1].line = nullptr;
    }
    w->trashed = 1;
    w = w->next;
  } while (all && w != start);
}

void touch_screen_for_buffer(Buffer *b) {
  Window *w = JWindow;
  if (w == nullptr) return;
  do {
    if (w->buffer == b) touch_window_hard(w, 0);
    w = w->next;
  } while (w != JWindow);
}

// ---- Splitting, joining, resizing ----------------------------------------------

// The screen row that shows the current line inside the current window, or 0.
static int row_showing_point(void) {
  Window *w = JWindow;
  if (JScreen == nullptr) return 0;
  // The bound leaves out the last two screen rows, the bottom status line and the minibuffer line.
  for (int r = w->top; r < w->top + w->rows && r <= JScreen_Rows - 2; r++)
    if (JScreen[r - 1].line == CLine) return r;
  return 0;
}

static void choose_top(Window *w) {
  int back = 0;
  Line *top = find_top_back(&back);
  if (top == nullptr) {
    top = CLine;
    back = 0;
  }
  set_top(w, top, back);
}

int split_window(void) {
  Window *w = JWindow;
  if (w == nullptr) return 0;
  if (w->rows < 5) {
    msg_error("Window too small.");
    return 0;
  }
  int n = w->rows, t = w->top;
  // Taken before rows is halved, because the scan covers the window's full old height.
  int cursor_row = row_showing_point();
  switch_to_buffer(w->buffer);
  Mark old_top = w->beg;
  w->rows = n / 2;
  choose_top(w);
  w->mark = point_mark();

  // One text row becomes the upper half's status line. Of 21 rows from row 2, w keeps 10 (2 to 11,
  // status 12) and the new window gets 10 from row 13, with its status line still on 23.
  Window *nw = create_window(t + n / 2 + 1, n - n / 2 - 1, w->column, w->width);
  nw->next = w->next;
  w->next = nw;
  nw->buffer = w->buffer;
  nw->mark = w->mark;
  nw->beg = old_top;
  JWindow = nw;
  touch_window();
  choose_top(nw);

  if (cursor_row != 0) {
    // Ends in the window that covers the cursor's old row. If that row is now the new status line,
    // no window matches and a full turn of the ring comes back to the new window.
    for (int i = nwindows(); i > 0; i--) {
      Window *c = JWindow;
      if (c->buffer == CBuf && cursor_row >= c->top && cursor_row < c->top + c->rows) break;
      other_window();
    }
  }
  return 1;
}

int one_window(void) {
  Window *keep = JWindow;
  if (keep == nullptr || window_is_minibuffer(keep)) return 0;
  int mini_in_ring = 0;
  for (Window *w = keep->next; w != keep;) {
    Window *next = w->next;
    // The minibuffer window is never deleted here; it is linked back in after the loop.
    if (w == The_MiniWindow) {
      mini_in_ring = 1;
    } else {
      if (w->buffer != keep->buffer) touch_window_hard(w, 0);
      delete w;
    }
    w = next;
  }
  keep->next = keep;
  if (mini_in_ring) {
    keep->next = The_MiniWindow;
    The_MiniWindow->next = keep;
  }
  keep->top = Top_Window_Row;
  keep->rows = screen_rows() - Top_Window_Row - 1;
  if (keep->rows < 1) keep->rows = 1;
  touch_window();
  return 1;
}

int enlarge_window(void) {
  Window *cur = JWindow;
  if (cur == nullptr || window_is_minibuffer(cur) || cur->next == cur) return 0;
  // A donor must have 3 rows or more so that it keeps at least 2. Coming back to cur means there
  // is none.
  Window *donor = cur->next;
  while (donor != cur && (donor->rows < 3 || window_is_minibuffer(donor))) donor = donor->next;
  if (donor == cur) return 0;
  if (donor->top < cur->top) {
    // Donor above: the windows after it, down to cur, move up one row. With 10 rows each from 2
    // and 13, the donor keeps 9 and cur has 11 from row 12, its status line still on 23.
    donor->rows--;
    cur->rows++;
    for (Window *w = donor->next;; w = w->next) {
      w->top--;
      if (w == cur) break;
    }
  } else {
    // Donor below: the windows after cur, down to the donor, move down one row, and the donor's
    // lost row keeps its status line in place.
    cur->rows++;
    for (Window *w = cur->next;; w = w->next) {
      w->top++;
      if (w == donor) break;
    }
    donor->rows--;
  }
  touch_window_hard(cur, 1);
  return 1;
}

int delete_window(void) {
  Window *w = JWindow;
  if (w == nullptr || w->next == w || window_is_minibuffer(w)) return 0;
  if (MiniBuffer_Active && nwindows() <= 2) return 0;
  Window *above = window_before(w);
  Window *recv;
  // The bottom window's rows go to the window above; otherwise the window below takes over w's top
  // and grows upwards.
  if (window_status_row(w) == screen_rows() - 1) {
    recv = above;
  } else {
    recv = w->next;
    recv->top = w->top;
  }
  // The extra row is the status line that disappears: 10 + 10 + 1 gives 21.
  recv->rows += w->rows + 1;
  above->next = w->next;
  switch_to_buffer(w->buffer);
  // Moves JWindow off w before w is deleted.
  enter_window(recv);
  touch_window_hard(recv, 0);
  delete w;
  return 1;
}

// ---- Queries ----------------------------------------------------------------------

int nwindows(void) {
  if (JWindow == nullptr) return 0;
  int n = 0;
  Window *w = JWindow;
  do {
    n++;
    w = w->next;
  } while (w != JWindow);
  return n;
}

int window_info(int code) {
  Window *w = JWindow;
  if (w == nullptr) return 0;
  switch (code) {
  case 'r': return w->rows;
  case 'c': return w->column;
  case 't': return w->top;
  case 'w': return w->width;
  }
  // An error already pending is kept.
  if (Kiln_Error == 0) Kiln_Error = KL_INTRINSIC_ERROR;
  return 0;
}

int is_line_visible(int n) {
  Window *w = JWindow;
  if (w == nullptr || w->buffer != CBuf) return 0;
  // The point moves only to find the line's record, and pop_spot brings it back.
  push_spot();
  goto_line(n);
  Line *target = CLine;
  pop_spot();
  Line *l = w->beg.line;
  for (int i = 0; i < w->rows && l != nullptr; i++, l = l->next)
    if (l == target) return 1;
  return 0;
}

// ---- Screen size -------------------------------------------------------------------

// Each buffer's per-column colours follow the new width, repeating the last.
static void resize_column_colors(int old_cols, int cols) {
  Buffer *b = CBuf;
  if (b == nullptr) return;
  do {
    if (b->column_colors != nullptr) {
      unsigned char *c = (unsigned char *)realloc(b->column_colors, (size_t)cols + 1);
      if (c != nullptr) {
        unsigned char last = old_cols > 0 ? c[old_cols - 1] : 0;
        for (int i = old_cols; i <= cols; i++) c[i] = last;
        b->column_colors = c;
      }
    }
    b = b->next;
  } while (b != CBuf && b != nullptr);
}

static Window *window_with_top(int top) {
  Window *w = JWindow;
  do {
    if (w->top == top && !window_is_minibuffer(w)) return w;
    w = w->next;
  } while (w != JWindow);
  return nullptr;
}

static Window *window_with_status_row(int row) {
  Window *w = JWindow;
  do {
    if (window_status_row(w) == row && !window_is_minibuffer(w)) return w;
    w = w->next;
  } while (w != JWindow);
  return nullptr;
}

// Keeps only window keep (and the minibuffer window while it is in the ring).
// During a prompt the minibuffer window stays current with its buffer: the
// prompt's own command loop goes on editing it.
static void keep_only(Window *keep) {
  Window *cur = JWindow;
  if (window_is_minibuffer(cur)) {
    // one_window works on JWindow, so keep takes that place for the call.
    JWindow = keep;
    one_window();
    JWindow = cur;
    return;
  }
  if (keep != cur) {
    switch_to_buffer(cur->buffer);
    cur->mark = point_mark();
    enter_window(keep);
  }
  one_window();
}

void change_screen_size(int cols, int rows) {
  if (JWindow == nullptr) return;
  cols = clamp_screen_cols(cols < 5 ? 5 : cols);
  rows = clamp_screen_rows(rows < 5 ? 5 : rows);
  // Read before the display is set up again, because both helpers answer from the existing virtual
  // screen.
  int old_rows = screen_rows(), old_cols = screen_cols();
  if (rows != old_rows) {
    // Only the bottom window takes up a height change. Going from 24 to 30 rows, one with top 13
    // gets 30 - 13 - 1 = 16 rows; going to 14 would leave it 0, so the windows collapse into the
    // top one with 14 - 2 - 1 = 11.
    Window *bottom = window_with_status_row(old_rows - 1);
    if (bottom != nullptr && rows - bottom->top - 1 > 1) {
      bottom->rows = rows - bottom->top - 1;
    } else if (bottom != nullptr) {
      Window *top = window_with_top(Top_Window_Row);
      if (top == nullptr) top = bottom;
      keep_only(top);
      // one_window used the old screen height, so the rows are worked out again from the new one.
      top->rows = rows - Top_Window_Row - 1;
      if (top->rows < 1) top->rows = 1;
    }
  }
  if (cols != old_cols) resize_column_colors(old_cols, cols);
  reset_display();
  *tt_Screen_Cols = cols;
  *tt_Screen_Rows = rows;
  init_display(0);
  Window *w = JWindow;
  do {
    w->width = cols;
    w = w->next;
  } while (w != JWindow);
  // The minibuffer window may be outside the ring, where the loop above does not reach it.
  if (The_MiniWindow != nullptr) {
    The_MiniWindow->top = rows;
    The_MiniWindow->width = cols;
  }
  redraw_screen(1);
}
