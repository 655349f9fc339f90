// Buffers: the buffer record and ring, the current-position globals, the
// motion primitives, the mark and spot stacks with their in-buffer pools,
// regions, and narrowing to lines or to a region.
#include "core/buffer.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "core/cmds.h"
#include "core/filename.h"
#include "core/ins.h"
#include "core/paste.h"
#include "core/report.h"
#include "core/undo.h"
#include "core/view.h"
#include "hostconf.h"

// Keeps the ring of buffers and the editing position inside the current one. The position of CBuf
// lives in the globals below; the copies in its record are stale until switch_to_buffer writes
// them back. Motion works on those globals by following line links until a null link stops it.
// Marks and spots are two stacks of saved positions, with line numbers that count hidden lines
// too. Narrowing relies on both: it cuts the links around a stretch of lines and stacks what it
// cut in a Narrow_Type, and widening joins them again, innermost first.
Buffer *CBuf;
Line *CLine;
int Point;
// Counts from 1 within the lines now visible; adding CBuf->hidden_above gives the number in the
// whole buffer, which is what marks store.
int LineNum;
int Max_LineNum;
Buffer_Local_Type Buffer_Local = {8, 0};
int Goal_Column = 1;
const char *Read_Only_Error = "Buffer is read only!";
Buffer *MiniBuffer;
int MiniBuffer_Active;
Buffer *Last_Buffer;
Buffer_Defaults_Type Buffer_Defaults;
int New_Buffer_CRLF = HOST_NEW_BUFFER_CRLF;

// ---- What other modules give a new buffer ---------------------------------

static void *default_keymap(void) { return Buffer_Defaults.keymap ? Buffer_Defaults.keymap() : nullptr; }
static Syntax_Table *default_syntax_table(void) {
  return Buffer_Defaults.syntax_table ? Buffer_Defaults.syntax_table() : nullptr;
}
static int tab_default(void) { return User_Vars.tab_default; }
// Reading the prefix argument also clears it, so it acts on one command only.
static int take_prefix_argument(void) {
  if (Repeat_Factor == nullptr) return 0;
  Repeat_Factor = nullptr;
  return 1;
}
static int invoked_from_key(void) { return 0; }     // Last_Key_Function is this command (command loop)

// ---- Buffers ---------------------------------------------------------------

int minibuffer_is_current(void) { return MiniBuffer != nullptr && CBuf == MiniBuffer; }

// The new buffer goes into the ring just before CBuf, or is linked to itself when it is the first.
// CBuf stays as it was, and the text line is left to switch_to_buffer.
Buffer *make_buffer(void) {
  Buffer *b = new (std::nothrow) Buffer();
  if (b == nullptr) exit_error("make_buffer: malloc error", 0);
  b->keymap = default_keymap();
  b->c_time = (unsigned long)time(nullptr);
  b->tab = tab_default();
  b->abbrev_table = -1;
  b->flags = New_Buffer_CRLF ? BUFFER_CRLF : 0;
  b->syntax_table = default_syntax_table();
  if (CBuf == nullptr) {
    b->next = b->prev = b;
  } else {
    b->next = CBuf;
    b->prev = CBuf->prev;
    CBuf->prev->next = b;
    CBuf->prev = b;
  }
  return b;
}

// Give a narrowing's hidden lines back to the buffer without touching text;
// the buffer is about to be freed.
static void relink_for_free(Buffer *b) {
  while (Narrow_Type *nr = b->narrow) {
    // The current end is replaced only when lines were hidden below; otherwise it is already the
    // buffer's last line.
    if (nr->after != nullptr) {
      b->end->next = nr->after;
      nr->after->prev = b->end;
      b->end = nr->end;
    }
    if (nr->before != nullptr) {
      nr->before->next = b->beg;
      b->beg->prev = nr->before;
    }
    b->beg = nr->beg;
    b->narrow = nr->prev;
    delete nr;
  }
}

static void free_stack(Mark *top, Mark *pool, int *in_pool) {
  while (top != nullptr) {
    Mark *below = top->next;
    // Pool marks are part of the buffer record and go with it; only marks from the heap are
    // deleted one by one.
    if (top < pool || top >= pool + 4) delete top;
    else if (*in_pool > 0) (*in_pool)--;
    top = below;
  }
}

// CBuf is not changed here, so another buffer must be current before the call. The hidden lines
// are linked back first, because the loop frees only what it can reach from beg.
void delete_buffer(Buffer *buffer) {
  relink_for_free(buffer);
  for (Line *l = buffer->beg; l != nullptr;) {
    Line *next = l->next;
    free_line(l);
    l = next;
  }
  free_stack(buffer->marks, buffer->mark_pool, &buffer->marks_in_pool);
  free_stack(buffer->spots, buffer->spot_pool, &buffer->spots_in_pool);
  free_user_marks(buffer);
  delete_undo_ring(buffer);
  free(buffer->column_colors);
  buffer->prev->next = buffer->next;
  buffer->next->prev = buffer->prev;
  if (MiniBuffer == buffer) MiniBuffer = nullptr;
  delete buffer;
}

// The current buffer is skipped, so it can be given the name it already has.
static int name_taken(const char *name) {
  Buffer *b = CBuf;
  do {
    if (b != CBuf && strcmp(b->name, name) == 0) return 1;
    b = b->next;
  } while (b != CBuf);
  return 0;
}

// The base is cut so that base + "<n>" always fits the 50-byte name.
void uniquely_name_buffer(const char *name) {
  char base[46], cand[sizeof CBuf->name];
  snprintf(base, sizeof base, "%s", name);
  CBuf->name[0] = 0;
  snprintf(cand, sizeof cand, "%s", base);
  for (int i = 1; name_taken(cand); i++) {
    char suffix[16];
    int sl = snprintf(suffix, sizeof suffix, "<%d>", i);
    // A longer suffix takes its space from the base: "<1>" leaves 46 characters, enough for the
    // longest base of 45, while "<100>" leaves 44 and cuts such a base by one.
    int room = (int)sizeof cand - 1 - sl;
    snprintf(cand, sizeof cand, "%.*s%s", room, base, suffix);
  }
  strcpy(CBuf->name, cand);
}

// Names the current buffer. Without a file, the directory argument is taken as a full path and
// split where extract_file points; the file part must be copied out before dir is shortened.
void buffer_filename(const char *directory, const char *file) {
  std::string dir = directory != nullptr ? directory : "";
  if (file != nullptr && *file) {
    CBuf->file = file;
  } else {
    size_t cut = extract_file(dir.c_str()) - dir.c_str();
    CBuf->file = dir.substr(cut);
    dir.resize(cut);
  }
  CBuf->dir = dir;
  std::string name = CBuf->file;
  uniquely_name_buffer(name.c_str());
}

Buffer *find_buffer(const char *name) {
  Buffer *b = CBuf;
  if (b == nullptr) return nullptr;
  do {
    if (strcmp(b->name, name) == 0) return b;
    b = b->next;
  } while (b != CBuf);
  return nullptr;
}

// Compares addresses and never reads through the argument, so it can be asked about a buffer that
// may already have been deleted.
int buffer_exists(Buffer *buffer) {
  Buffer *b = CBuf;
  if (b == nullptr) return 0;
  do {
    if (b == buffer) return 1;
    b = b->next;
  } while (b != CBuf);
  return 0;
}

// Every visit looks its file up among all buffers: the file name, which
// tells buffers apart sooner than their often shared directory, is compared
// first, lengths before bytes.
Buffer *find_file_buffer(const char *path) {
  const char *f = extract_file(path);
  size_t dlen = f - path, flen = strlen(f);
  Buffer *b = CBuf;
  if (b == nullptr) return nullptr;
  do {
    if (b->file.size() == flen && b->dir.size() == dlen && memcmp(b->file.data(), f, flen) == 0 &&
        memcmp(b->dir.data(), path, dlen) == 0)
      return b;
    b = b->next;
  } while (b != CBuf);
  return nullptr;
}

int switch_to_buffer(Buffer *buffer) {
  if (CBuf != nullptr) {
    CBuf->line = CLine;
    CBuf->point = Point;
    CBuf->linenum = LineNum;
    CBuf->max_linenum = Max_LineNum;
    CBuf->tab = Buffer_Local.tab;
    CBuf->sd = Buffer_Local.sd;
  }
  // The saving above comes before this test on purpose: switching to the buffer that is already
  // current just brings its record up to date.
  if (buffer == CBuf) return 0;
  CBuf = buffer;
  CLine = buffer->line;
  Point = buffer->point;
  LineNum = buffer->linenum;
  Max_LineNum = buffer->max_linenum;
  Buffer_Local.tab = buffer->tab;
  Buffer_Local.sd = buffer->sd;
  // A buffer that has no line yet gets its first one here, as the motion and editing code works on
  // CLine.
  if (CLine == nullptr) {
    make_line(25);
    Point = 0;
  }
  buffer->line = CLine;
  buffer->point = Point;
  return 1;
}

// Removes the line after the first until none is left, then empties the first, so the buffer keeps
// one line. The undo ring is dropped as well, so the erasure cannot be undone.
int erase_buffer(void) {
  Suspend_Screen_Update++;
  bob();
  Line *first = CBuf->beg;
  while (first != nullptr && first->next != nullptr) {
    Line *l = first->next;
    CLine = l;
    LineNum = 2;
    update_marks(CHANGE_DELETE_LINE, 1);
    first->next = l->next;
    if (l->next != nullptr) l->next->prev = first;
    free_line(l);
    Max_LineNum--;
  }
  CLine = first;
  LineNum = 1;
  Point = 0;
  if (first != nullptr) {
    update_marks(CHANGE_DELETE_BYTES, first->len);
    first->len = 0;
  }
  Suspend_Screen_Update--;
  delete_undo_ring(CBuf);
  CBuf->end = first;
  Display_Hooks.touch_screen_for_buffer(CBuf);
  return 1;
}

void mark_buffer_modified(int flag) {
  if (flag) CBuf->flags |= BUFFER_MODIFIED;
  else CBuf->flags &= ~BUFFER_MODIFIED;
}

// ---- Motion ----------------------------------------------------------------

int clamp_point(void) {
  if (Point < 0 || CLine == nullptr) {
    Point = 0;
    return 0;
  }
  int max = CLine->len;
  if (max > 0 && CLine->data[max - 1] == '\n' && !minibuffer_is_current()) max--;
  if (Point > max) Point = max;
  return Point;
}

int bob(void) {
  CLine = CBuf->beg;
  Point = 0;
  LineNum = 1;
  return 1;
}

int eob(void) {
  CLine = CBuf->end;
  LineNum = Max_LineNum;
  if (CLine == nullptr) {
    Point = 0;
    return 0;
  }
  eol();
  return 1;
}

int bol(void) {
  Point = 0;
  Goal_Column = 1;
  return 1;
}

// Stops on the newline, or after the last character when there is none; in the minibuffer it steps
// past the newline. An empty line gives Point 0 and returns 0.
int eol(void) {
  if (CLine == nullptr) {
    Point = 0;
    return 0;
  }
  Point = CLine->len - 1;
  if (Point < 0) {
    Point = 0;
    return 0;
  }
  if (CLine->data[Point] == '\n') {
    if (minibuffer_is_current()) Point++;
  } else {
    Point = CLine->len;
  }
  return 1;
}

int bobp(void) { return CLine == CBuf->beg && Point == 0; }

int eolp(void) {
  if (CLine == nullptr || CLine->len == 0) return 1;
  int len = CLine->len;
  if (Point < len - 1) return 0;
  if (minibuffer_is_current()) return Point >= len;
  if (CLine->data[len - 1] == '\n' || Point == len) return 1;
  // Reached on the last character of a line without a newline, or with Point beyond the line,
  // which is pulled back onto that character.
  Point = len - 1;
  return 0;
}

int eobp(void) { return CLine == CBuf->end && eolp(); }

int bolp(void) { return Point == 0; }

// Returns the lines actually moved, which may be fewer than n. Point goes to the line's start only
// if there was a move.
int nextline(int n) {
  int moved = 0;
  if (CLine == nullptr) return 0;
  while (moved < n && CLine->next != nullptr) {
    CLine = CLine->next;
    moved++;
  }
  if (moved) Point = 0;
  LineNum += moved;
  return moved;
}

// Unlike nextline, it lands at the end of the line reached, and sets Point to 0 when it cannot
// move. backwchars depends on both.
int prevline(int n) {
  int moved = 0;
  Point = 0;
  if (CLine == nullptr) return 0;
  while (moved < n && CLine->prev != nullptr) {
    CLine = CLine->prev;
    moved++;
  }
  if (moved) eol();
  LineNum -= moved;
  return moved;
}

// A newline counts as one character. From Point 1 in "ab\n" with n 3, one step reaches the
// newline, one crosses it and one goes into the next line. The newline of the last line is not
// crossed.
int forwchars(int n) {
  if (n < 0 || CLine == nullptr) return 0;
  clamp_point();
  if (minibuffer_is_current()) {
    int k = CLine->len - Point < n ? CLine->len - Point : n;
    Point += k;
    return k;
  }
  int moved = 0;
  while (n > 0) {
    int len = CLine->len;
    int has_nl = len > 0 && CLine->data[len - 1] == '\n';
    int lim = has_nl ? len - 1 : len;
    if (Point < lim) {
      int k = lim - Point < n ? lim - Point : n;
      Point += k;
      n -= k;
      moved += k;
    } else if (has_nl && CLine->next != nullptr) {
      CLine = CLine->next;
      LineNum++;
      Point = 0;
      n--;
      moved++;
    } else {
      break;
    }
  }
  return moved;
}

int backwchars(int n) {
  if (n < 0 || CLine == nullptr) return 0;
  clamp_point();
  if (minibuffer_is_current()) {
    int k = Point < n ? Point : n;
    Point -= k;
    return k;
  }
  int moved = 0;
  while (n > Point) {
    int p = Point;
    if (!prevline(1)) return moved + p;
    // Crossing into the previous line costs the p characters before Point plus its newline. From
    // Point 1 below "ab\n" with n 3, this takes 2, and the last step goes from Point 2 to 1.
    moved += p + 1;
    n -= p + 1;
  }
  Point -= n;
  return moved + n;
}

int goto_line(int n) {
  unsigned t = n < 2 ? 1u : (unsigned)n;
  unsigned c = (unsigned)LineNum, max = (unsigned)Max_LineNum;
  if (t < c) {
    if (t <= c / 2) {
      bob();
      nextline((int)(t - 1));
    } else {
      prevline((int)(c - t));
    }
  } else if ((unsigned long long)t < ((unsigned long long)c + max) / 2) {
    nextline((int)(t - c));
  } else {
    eob();
    if (t < max) prevline((int)(max - t));
  }
  return LineNum;
}

// ---- Marks and spots -------------------------------------------------------

static Mark *push_position(Mark **top, Mark *pool, int *in_pool, const char *fail) {
  Mark *m;
  if (*in_pool < 4) {
    m = &pool[(*in_pool)++];
  } else {
    m = new (std::nothrow) Mark();
    if (m == nullptr) exit_error(fail, 0);
  }
  m->line = CLine;
  m->point = Point;
  m->n = LineNum + CBuf->hidden_above;
  m->flags = 0;
  m->next = *top;
  *top = m;
  return m;
}

static void pop_position(Mark **top, Mark *pool, int *in_pool) {
  Mark *m = *top;
  *top = m->next;
  if (m < pool || m >= pool + 4) delete m;
  else if (*in_pool > 0 && m == &pool[*in_pool - 1]) (*in_pool)--;
}

void push_mark(void) { push_position(&CBuf->marks, CBuf->mark_pool, &CBuf->marks_in_pool, "push_mark: malloc error!"); }

void push_spot(void) { push_position(&CBuf->spots, CBuf->spot_pool, &CBuf->spots_in_pool, "push_spot: malloc error!"); }

// A position hidden by narrowing becomes the nearest visible end. With 10 lines hidden above and 5
// visible, numbers 11 to 15 are inside: 13 gives LineNum 3, 10 goes to the top and 16 to the
// bottom.
void goto_mark(Mark *position) {
  if (position->n <= CBuf->hidden_above) {
    bob();
  } else if (position->n > CBuf->hidden_above + Max_LineNum) {
    eob();
  } else {
    CLine = position->line;
    Point = position->point;
    LineNum = position->n - CBuf->hidden_above;
  }
}

int pop_mark(int go) {
  Mark *m = CBuf->marks;
  if (m == nullptr) return 0;
  if (go) goto_mark(m);
  if (m->flags & MARK_VISIBLE) {
    if (--CBuf->vis_marks <= 0) {
      CBuf->vis_marks = 0;
      Display_Hooks.touch_screen();
    }
  }
  pop_position(&CBuf->marks, CBuf->mark_pool, &CBuf->marks_in_pool);
  return 1;
}

int pop_spot(void) {
  if (CBuf->spots == nullptr) return 0;
  goto_mark(CBuf->spots);
  pop_position(&CBuf->spots, CBuf->spot_pool, &CBuf->spots_in_pool);
  return 1;
}

int mark_spot(void) {
  push_spot();
  message("Spot Marked.");
  return 1;
}

static void set_position(Mark *m, Line *line, int point, int n) {
  m->line = line;
  m->point = point;
  m->n = n;
}

// Moves the top mark here instead of stacking another, and counts it as visible only once. With a
// prefix argument it removes every mark.
int set_mark_cmd(void) {
  if (take_prefix_argument()) {
    while (pop_mark(0)) {}
    return 1;
  }
  if (CBuf->marks == nullptr) push_mark();
  Mark *m = CBuf->marks;
  set_position(m, CLine, Point, LineNum + CBuf->hidden_above);
  if (!(m->flags & MARK_VISIBLE)) {
    m->flags |= MARK_VISIBLE;
    CBuf->vis_marks++;
  }
  if (invoked_from_key()) message("Mark Set.");
  return 1;
}

int exchange_point_mark(void) {
  Mark *m = CBuf->marks;
  if (m == nullptr) return 0;
  Line *line = CLine;
  int point = Point, n = LineNum + CBuf->hidden_above;
  // The old position was copied out first, since this jump overwrites the globals; the mark is
  // rewritten only after it has been read.
  goto_mark(m);
  set_position(m, line, point, n);
  return 1;
}

// On success the mark is at or before point, swapped if need be. With push set, a spot holds the
// position from before any swap, and the caller must pop it; on failure none is pushed.
int check_region(int push) {
  Mark *m = CBuf->marks;
  if (m == nullptr) {
    msg_error("Set mark first.");
    return 0;
  }
  if (push) push_spot();
  if (m->line == CLine) {
    if (Point < m->point) exchange_point_mark();
  } else {
    // Searches forward from the mark; not meeting the current line means the mark lies after it.
    Line *l = m->line;
    while (l != nullptr && l != CLine) l = l->next;
    if (l == nullptr) exchange_point_mark();
  }
  return 1;
}

// ---- Narrowing -------------------------------------------------------------

static int line_in_stretch(const Line *line, Line *from) {
  for (Line *l = from; l != nullptr; l = l->next)
    if (l == line) return 1;
  return 0;
}

// Windows other than the current one that show this buffer may start on a line now hidden; those
// are moved to the current position. The links must already be cut, since the search runs to the
// null link.
static void refit_other_windows(Line *first) {
  Window *w = JWindow;
  if (w == nullptr) return;
  do {
    if (w != JWindow && w->buffer == CBuf) {
      if (!line_in_stretch(w->beg.line, first)) set_position(&w->beg, CLine, Point, LineNum + CBuf->hidden_above);
      Display_Hooks.touch_window_hard(w, 0);
    }
    w = w->next;
  } while (w != JWindow);
}

int narrow_to_lines(void) {
  if (!check_region(1)) return 0;
  Narrow_Type *nr = new (std::nothrow) Narrow_Type();
  if (nr == nullptr) {
    msg_error("Malloc Error during narrow.");
    pop_spot();
    return 0;
  }
  pop_mark(1);
  push_mark();
  nr->ntop = LineNum - 1;
  Line *first = CLine;
  goto_mark(CBuf->spots);  // the region end; the spot itself is popped below
  // With 100 lines, the first kept being 20 and the last 30, ntop is 19, nbot is 70, and LineNum
  // and Max_LineNum both become 11.
  nr->nbot = Max_LineNum - LineNum;
  LineNum = Max_LineNum = LineNum - nr->ntop;
  CBuf->hidden_above += nr->ntop;
  CBuf->hidden_below += nr->nbot;
  nr->prev = CBuf->narrow;
  nr->before = first->prev;
  nr->after = CLine->next;
  nr->beg = CBuf->beg;
  nr->end = CBuf->end;
  nr->is_region = 0;
  CBuf->narrow = nr;
  CBuf->beg = first;
  CBuf->end = CLine;
  // These null links are what keeps motion inside the narrowed part; before and after remember the
  // neighbours for widening.
  first->prev = nullptr;
  CLine->next = nullptr;
  // The last visible line loses its newline so that the end of the buffer looks like one; widening
  // puts it back if lines follow.
  if (CLine->len > 0 && CLine->data[CLine->len - 1] == '\n') CLine->len--;
  pop_spot();
  refit_other_windows(CBuf->marks->line);
  pop_mark(0);
  return 1;
}

// Restores the read-only bit alone, so a modified flag set in the meantime survives.
static void keep_read_only(int saved_flags) {
  CBuf->flags = (CBuf->flags & ~BUFFER_READ_ONLY) | (saved_flags & BUFFER_READ_ONLY);
}

static void insert_line_end(void) { quick_insert((const unsigned char *)"\n", 1); }

// Puts the region on lines of its own, then narrows to those: for "cd" in "abcdef" the text
// becomes "ab", "cd", "ef" and only "cd" stays visible. An empty region gets an empty line.
// Read-only is lifted for these inserts.
int narrow_to_region(void) {
  if (!check_region(1)) return 0;
  int saved = CBuf->flags;
  CBuf->flags &= ~BUFFER_READ_ONLY;
  push_spot();
  pop_mark(1);
  Mark *end = CBuf->spots;
  int empty = end->line == CLine && end->point == Point;
  if (empty) {
    pop_spot();
    pop_spot();
    insert_line_end();
    push_mark();
    insert_line_end();
    prevline(1);
  } else {
    insert_line_end();
    push_mark();
    pop_spot();
    insert_line_end();
    prevline(1);
  }
  int ok = narrow_to_lines();
  if (ok) CBuf->narrow->is_region = 1;
  if (!empty) pop_spot();
  keep_read_only(saved);
  return ok;
}

static int widen_buffer_lines(Buffer *buffer) {
  Narrow_Type *nr = buffer->narrow;
  if (nr == nullptr) return 0;
  Buffer *save = CBuf;
  switch_to_buffer(buffer);
  push_spot();
  eob();
  Line *last = CBuf->end;
  // Hidden lines are about to follow this one, so it must end in a newline again. The flags are
  // put back because this is not an edit by the user.
  if (nr->after != nullptr && (last->len == 0 || last->data[last->len - 1] != '\n')) {
    int flags = CBuf->flags;
    ins('\n');
    CBuf->flags = flags;
  }
  pop_spot();
  if (nr->after != nullptr) {
    nr->after->prev = CBuf->end;
    CBuf->end->next = nr->after;
  }
  if (nr->before != nullptr) {
    nr->before->next = CBuf->beg;
    CBuf->beg->prev = nr->before;
  }
  CBuf->beg = nr->beg;
  if (nr->after != nullptr) CBuf->end = nr->end;
  Max_LineNum += nr->ntop + nr->nbot;
  LineNum += nr->ntop;
  CBuf->hidden_above -= nr->ntop;
  CBuf->hidden_below -= nr->nbot;
  CBuf->narrow = nr->prev;
  delete nr;
  switch_to_buffer(save);
  return 1;
}

// Undo the innermost narrowing; a region narrowing also loses its two line ends.
static int widen_innermost(Buffer *buffer) {
  Narrow_Type *nr = buffer->narrow;
  if (nr == nullptr) return 0;
  if (!nr->is_region) return widen_buffer_lines(buffer);
  Buffer *save = CBuf;
  int saved = buffer->flags;
  buffer->flags &= ~BUFFER_READ_ONLY;
  switch_to_buffer(buffer);
  push_spot();
  bob();
  push_spot();
  eob();
  widen_buffer_lines(CBuf);
  // Point is at the region's end, so this deletes the line end after it; the spot then leads back
  // to the region's start, where the one before it goes. "ab", "cd", "ef" becomes "abcdef" again.
  del();
  pop_spot();
  prevline(1);
  del();
  pop_spot();
  // Acts on CBuf, so it must come before the switch back to the saved buffer.
  keep_read_only(saved);
  switch_to_buffer(save);
  return 1;
}

// Undoes all nested narrowings, innermost first, because each record holds the ends of the one
// around it. Returns 0 if there was nothing to widen.
int widen_buffer(Buffer *buffer) {
  if (buffer->narrow == nullptr) return 0;
  while (buffer->narrow != nullptr) widen_innermost(buffer);
  return 1;
}

// A region narrowing's two line ends go whichever command widens it.
int widen(void) { return widen_innermost(CBuf); }

int widen_region(void) { return widen_innermost(CBuf); }
