// Every change of buffer text: insertion and deletion at the point, and
// update_marks, which moves spots, marks, user marks and window positions,
// prepares undo and tells the display what changed.
#include "core/ins.h"

#include <climits>
#include <cstring>
#include <string>

#include "core/buffer.h"
#include "core/paste.h"
#include "core/report.h"
#include "core/undo.h"
#include "core/view.h"
#include "kiln/klerr.h"

// Edits happen at Point in CLine and go through a few primitives: ins, quick_insert and deln
// change the bytes of one line, while splitting and joining lines is left to split_line and
// splice_line. Longer insertions are cut into pieces for quick_insert, and generic_deln alternates
// deln with del_newline. Insertions call update_marks before record_insertion and move Point last,
// because marks are compared with the old Point.
int Cursor_Motion;
int Suspend_Screen_Update;
int No_Screen_Update;

// ---- update_marks ----------------------------------------------------------

// One position moved by one change; a is the absolute number of CLine.
static void adjust_position(Mark *m, int kind, int n, int a) {
  switch (kind) {
  case CHANGE_INSERT_BYTES:
    // A mark exactly at Point stays in front of the inserted text; only later ones shift.
    if (m->line == CLine && m->point > Point) m->point += n;
    break;
  case CHANGE_DELETE_BYTES:
    if (m->line == CLine && m->point > Point) {
      m->point -= n;
      // A mark inside the deleted span lands on its start: with Point 4 and n 3, offset 5 becomes
      // 2, then 4, while offset 9 becomes 6.
      if (m->point < Point) m->point = Point;
    }
    break;
  case CHANGE_DELETE_LINE:
    if (m->line == CLine) {
      m->line = CLine->prev != nullptr ? CLine->prev : CBuf->beg;
      m->point = 0;
    }
    if (a <= m->n) m->n--;
    break;
  case CHANGE_INSERT_NEWLINE:
    // Tested before m->point changes below. CLine->next must already be the new line: with Point
    // 3, offset 8 here becomes offset 5 there.
    if (a < m->n || (a == m->n && m->point > Point)) m->n++;
    if (m->line == CLine && m->point > Point) {
      Line *next = CLine->next;
      m->line = next;
      m->point -= Point;
      if (m->point > next->len) m->point = next->len;
    }
    break;
  case CHANGE_DELETE_NEWLINE:
    if (m->line == CLine) {
      m->line = CLine->prev;
      // CLine is the line being absorbed and Point the join offset in the line before it: with
      // Point 10, offset 4 becomes 14.
      m->point += Point;
    }
    if (a <= m->n) m->n--;
    break;
  }
}

static void adjust_stack(Mark *top, int kind, int n, int a) {
  for (Mark *m = top; m != nullptr; m = m->next) adjust_position(m, kind, n, a);
}

static void adjust_windows(int kind, int n, int a) {
  Window *w = JWindow;
  if (w == nullptr) return;
  // The windows form a ring, so the walk ends on returning to JWindow.
  do {
    if (w->buffer == CBuf) {
      adjust_position(&w->beg, kind, n, a);
      adjust_position(&w->mark, kind, n, a);
    }
    w = w->next;
  } while (w != JWindow);
}

void update_marks(int kind, int n) {
  if (n == 0) return;
  Cursor_Motion = 0;
  if (CBuf->flags & BUFFER_UNDO) {
    if (CBuf->undo == nullptr) create_undo_ring();
    // Must be read before mark_buffer_modified, or the buffer would no longer show as unchanged.
    Undo_Buf_Unch_Flag = !(CBuf->flags & BUFFER_MODIFIED);
  }
  mark_buffer_modified(1);
  int a = LineNum + CBuf->hidden_above;
  adjust_stack(CBuf->spots, kind, n, a);
  adjust_stack(CBuf->marks, kind, n, a);
  for (User_Mark_Type *um = CBuf->user_marks; um != nullptr; um = um->next) adjust_position(&um->m, kind, n, a);
  adjust_windows(kind, n, a);
  if (!Suspend_Screen_Update) Display_Hooks.register_change(kind);
}

// ---- Insertion -------------------------------------------------------------

// Open a gap of n bytes at Point in CLine (growing its block) and fill it.
static void put_bytes(const unsigned char *text, int n) {
  // Summed in 64 bits so that a length beyond INT_MAX reaches remake_line as -1, not as a wrapped
  // value.
  long long size = (long long)CLine->len + n;
  unsigned char *data = remake_line(size > INT_MAX ? -1 : (int)size);
  memmove(data + Point + n, data + Point, CLine->len - Point);
  memcpy(data + Point, text, n);
  CLine->len += n;
}

void ins(unsigned char c) {
  if (CLine == nullptr) exit_error("ins: CLine is NULL", 1);
  clamp_point();
  put_bytes(&c, 1);
  update_marks(CHANGE_INSERT_BYTES, 1);
  if (c != '\n' || minibuffer_is_current()) record_insertion(1);
  Point++;
}

void quick_insert(const unsigned char *text, int n) {
  if (n <= 0) return;
  if (CLine == nullptr) exit_error("ins: CLine is NULL", 1);
  clamp_point();
  int end_line = 0;
  // Only a final newline splits the line; an earlier one would be stored inside it, so callers
  // pass at most one line at a time.
  if (text[n - 1] == '\n' && !minibuffer_is_current()) {
    n--;
    end_line = 1;
  }
  if (n > 0) {
    put_bytes(text, n);
    update_marks(CHANGE_INSERT_BYTES, n);
    record_insertion(n);
    Point += n;
  }
  if (end_line) {
    // After the split CLine is still the upper half; ins ends it with the newline, then the point
    // moves to the start of the lower half.
    split_line();
    ins('\n');
    CLine = CLine->next;
    LineNum++;
    Point = 0;
  }
}

void ins_chars(const unsigned char *text, int n) {
  // Outside the minibuffer "a\nb\nc" goes in as pieces of 2, 2 and 1 bytes; in it newlines are
  // ordinary bytes.
  unsigned char sep = minibuffer_is_current() ? 0 : '\n';
  while (n > 0) {
    const unsigned char *p = (const unsigned char *)memchr(text, sep, n);
    int piece = p != nullptr ? (int)(p - text) + 1 : n;
    quick_insert(text, piece);
    text += piece;
    n -= piece;
  }
}

void ins_char_n_times(unsigned char c, int n) {
  unsigned char scratch[256];
  if (n <= 0) return;
  // Larger counts are cut to 255.
  if (n > 255) n = 255;
  memset(scratch, c, n);
  ins_chars(scratch, n);
}

// The whole text of another buffer, line by line, at the point.
void insert_buffer(Buffer *buffer) {
  if (buffer == CBuf) return;
  Buffer *target = CBuf;
  switch_to_buffer(buffer);
  // Gathered in full first, because quick_insert writes to whichever buffer is current.
  std::string text;
  for (Line *l = CBuf->beg; l != nullptr; l = l->next) text.append((const char *)l->data, l->len);
  switch_to_buffer(target);
  const unsigned char *p = (const unsigned char *)text.data();
  int n = (int)text.size();
  while (n > 0) {
    const unsigned char *nl = (const unsigned char *)memchr(p, '\n', n);
    int piece = nl != nullptr ? (int)(nl - p) + 1 : n;
    quick_insert(p, piece);
    p += piece;
    n -= piece;
  }
  Display_Hooks.touch_window();
}

// ---- Deletion --------------------------------------------------------------

int deln(int n) {
  if (n <= 0 || CLine == nullptr || CLine->len == 0) return 0;
  clamp_point();
  int len = CLine->len;
  int avail = len - Point;
  // The line's own newline is left for del_newline: in "hello\n" at Point 2, at most 3 bytes go.
  if (!minibuffer_is_current() && CLine->data[len - 1] == '\n') avail--;
  int k = n < avail ? n : avail;
  if (k <= 0) return 0;
  update_marks(CHANGE_DELETE_BYTES, k);
  // Recorded before the memmove overwrites these bytes.
  record_deletion(CLine->data + Point, k);
  memmove(CLine->data + Point, CLine->data + Point + k, len - Point - k);
  CLine->len -= k;
  return k;
}

void del_newline(void) {
  if (CBuf->flags & BUFFER_READ_ONLY) {
    msg_error(Read_Only_Error);
    return;
  }
  if (!eol() || eobp()) return;
  CLine->len--;
  update_marks(CHANGE_DELETE_BYTES, 1);
  record_deletion((const unsigned char *)"\n", 1);
  splice_line();
}

void generic_deln(int n) {
  if (CBuf->flags & BUFFER_READ_ONLY) {
    msg_error(Read_Only_Error);
    return;
  }
  // From the start of "ab\ncd\n" with n 4, deln takes "ab", del_newline the newline, and the next
  // round takes "c".
  while (n > 0 && !Kiln_Error) {
    if (eobp()) {
      msg_error("End of Buffer.");
      return;
    }
    n -= deln(n);
    if (n > 0) del_newline();
    n--;
  }
}

void del(void) { generic_deln(1); }

// ---- Single characters -----------------------------------------------------

void fast_ins(unsigned char c) {
  // Set only when the ring holds a single window.
  if (JWindow != nullptr && JWindow->next == JWindow) No_Screen_Update = 1;
  Display_Hooks.mirror_insert(c);
  ins(c);
}

void fast_del(void) {
  if (JWindow != nullptr && JWindow->next == JWindow) No_Screen_Update = 1;
  Display_Hooks.mirror_delete();
  del();
}

void replace_char(unsigned char c) {
  if (c == '\n' || CLine == nullptr) return;
  clamp_point();
  if (Point < CLine->len && CLine->data[Point] == c) return;
  // ins steps past the new byte, so del removes the old one: "cat" at Point 1 with 'u' becomes
  // "cuat", then "cut", and Point returns to 1.
  ins(c);
  del();
  Point--;
}
