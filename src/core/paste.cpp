// Moving text about: copying the region into another buffer, the paste
// buffer that kills and copies fill, deleting the region, rectangles, the
// user marks scripts hold as values, and the kill array.
#include "core/paste.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/cmds.h"
#include "core/ins.h"
#include "core/report.h"
#include "core/view.h"
#include "kiln/klclass.h"
#include "kiln/klerr.h"
#include "kiln/kltypes.h"

static Buffer *Paste_Buffer;
static Buffer *Rectangle_Buffer;
int Kill_Array_Size = KILL_ARRAY_REGISTERS;

static const char Paste_Buffer_Name[] = " <paste>";
static const char Rect_Buffer_Name[] = " <rect>";

// ---- Helpers ---------------------------------------------------------------

static int read_only_refused(Buffer *b) {
  if (!(b->flags & BUFFER_READ_ONLY)) return 0;
  msg_error(Read_Only_Error);
  return 1;
}

// A script may delete the hidden buffers (delbuf): trust the reference only
// while it is in the ring under its name, else look the name up again.
static Buffer *live_buffer(Buffer **ref, const char *name) {
  Buffer *b = *ref;
  if (b == nullptr || !buffer_exists(b) || strcmp(b->name, name) != 0) b = find_buffer(name);
  *ref = b;
  return b;
}

Buffer *paste_buffer(void) { return live_buffer(&Paste_Buffer, Paste_Buffer_Name); }
static Buffer *rect_buffer(void) { return live_buffer(&Rectangle_Buffer, Rect_Buffer_Name); }

// Replace the hidden buffer *ref by a new empty one named name (no lines
// yet, not current). The old one is freed unless it is current or shown;
// then it stays in the ring as an ordinary hidden buffer under old_name.
static Buffer *replace_hidden_buffer(Buffer **ref, const char *name, const char *old_name) {
  Buffer *old = live_buffer(ref, name);
  if (old != nullptr) {
    if (old != CBuf && !buffer_visible(old)) {
      if (Last_Buffer == old) Last_Buffer = nullptr;
      delete_buffer(old);
    } else {
      Buffer *save = CBuf;
      switch_to_buffer(old);
      uniquely_name_buffer(old_name);
      switch_to_buffer(save);
    }
  }
  Buffer *b = make_buffer();
  // The name is free now: names are unique and its holder is gone or renamed.
  snprintf(b->name, sizeof b->name, "%s", name);
  *ref = b;
  return b;
}

// Insert ch n times in runs the byte primitive accepts (it stops at 255).
static void insert_run(unsigned char ch, int n) {
  while (n > 0) {
    int k = n > 255 ? 255 : n;
    ins_char_n_times(ch, k);
    n -= k;
  }
}

static void go_to(Line *line, int point, int linenum) {
  CLine = line;
  Point = point;
  LineNum = linenum;
}

// ---- Regions and the paste buffer --------------------------------------------

int copy_region_to_buffer(Buffer *target) {
  if (read_only_refused(target)) return 0;
  clamp_point();
  if (!check_region(1)) return 0;
  Line *end_line = CLine;
  int end_point = Point;
  pop_mark(1);
  if (target == CBuf) {
    msg_error("A buffer cannot be inserted upon itself.");
    pop_spot();
    return 0;
  }
  Line *start_line = CLine;
  int start_point = Point;
  int mini = minibuffer_is_current();
  Buffer *source = CBuf;
  // The source lines stay put while the target changes: they are another buffer's.
  switch_to_buffer(target);
  Suspend_Screen_Update++;
  if (start_line == end_line) {
    if (mini) ins_chars(start_line->data + start_point, end_point - start_point);
    else quick_insert(start_line->data + start_point, end_point - start_point);
  } else {
    quick_insert(start_line->data + start_point, start_line->len - start_point);
    for (Line *l = start_line->next; l != end_line && l != nullptr; l = l->next) quick_insert(l->data, l->len);
    quick_insert(end_line->data, end_point);
  }
  Suspend_Screen_Update--;
  switch_to_buffer(source);
  Display_Hooks.touch_screen_for_buffer(target);
  pop_spot();
  return 1;
}

int copy_to_pastebuffer(void) {
  // Nothing is given up before the copy can happen.
  if (CBuf->marks == nullptr) return check_region(0);
  Buffer *old = paste_buffer();
  if (old != nullptr && read_only_refused(old)) return 0;
  Buffer *pb = replace_hidden_buffer(&Paste_Buffer, Paste_Buffer_Name, " <old paste>");
  return copy_region_to_buffer(pb);
}

int copy_region_to_named_buffer(const char *name) {
  Buffer *b = name != nullptr ? find_buffer(name) : nullptr;
  if (b == nullptr) {
    msg_error("Unable to find buffer.");
    return 0;
  }
  return copy_region_to_buffer(b);
}

int yank(void) {
  if (read_only_refused(CBuf)) return 0;
  Buffer *pb = paste_buffer();
  if (pb == nullptr) return 0;
  clamp_point();
  insert_buffer(pb);
  return 1;
}

int delete_region(void) {
  if (read_only_refused(CBuf)) return 0;
  clamp_point();
  if (!check_region(0)) return 0;
  Line *end_line = CLine;
  int end_point = Point, end_num = LineNum;
  pop_mark(1);
  Line *start_line = CLine;
  int start_point = Point;
  if (start_line == end_line) {
    generic_deln(end_point - start_point);
    return 1;
  }
  // From the bottom up, so that every join is short.
  go_to(end_line, 0, end_num);
  deln(end_point);
  for (prevline(1); CLine != start_line && CLine->prev != nullptr; prevline(1)) {
    Point = 0;
    generic_deln(CLine->len);
  }
  Point = start_point;
  generic_deln(CLine->len - start_point);
  return 1;
}

int kill_region(void) {
  if (read_only_refused(CBuf)) return 0;
  clamp_point();
  if (CBuf->marks == nullptr) return check_region(0);
  push_spot();
  pop_mark(1);
  push_mark();  // for the copy
  push_mark();  // for the deletion
  pop_spot();
  if (!copy_to_pastebuffer()) {
    // Text that did not reach the paste buffer stays; one mark is left where it was.
    pop_mark(0);
    return 0;
  }
  return delete_region();
}

// ---- Rectangles ----------------------------------------------------------------

// The rectangle of the region: its last line, left column and width. The
// region is ordered and a spot pushed; the point is left at the region end.
struct Rect_Type {
  Line *end_line;
  int left;   // screen column, from 1
  int width;  // columns
};

static int rectangle_of_region(Rect_Type *r) {
  clamp_point();
  if (!check_region(1)) return 0;
  r->end_line = CLine;
  int point_col = Display_Hooks.calculate_column();
  Line *here = CLine;
  int here_point = Point, here_num = LineNum;
  goto_mark(CBuf->marks);
  int mark_col = Display_Hooks.calculate_column();
  go_to(here, here_point, here_num);
  r->left = mark_col < point_col ? mark_col : point_col;
  r->width = mark_col < point_col ? point_col - mark_col : mark_col - point_col;
  return 1;
}

// The row of one line: its bytes from the left column to the right one,
// padded with spaces; a kill takes those bytes out of the line.
static Line *cut_row(int left, int width, int kill) {
  Line *row = make_line1(width == 1 ? 2 : width);  // never the shared newline byte
  memset(row->data, ' ', width);
  row->len = width;
  if (goto_column1(left) != left) return row;  // too short, or a tab covers the left column
  int from = Point;
  goto_column1(left + width);
  int n = Point - from;
  if (n > width) n = width;
  memcpy(row->data, CLine->data + from, n);
  Point = from;
  if (kill) deln(n);
  return row;
}

static int cut_rectangle(int kill) {
  if (kill && read_only_refused(CBuf)) return 0;
  Rect_Type r;
  if (!rectangle_of_region(&r)) return 0;
  Buffer *rb = replace_hidden_buffer(&Rectangle_Buffer, Rect_Buffer_Name, " <old rect>");
  pop_mark(1);
  if (r.width == 0) {
    msg_error("Rectangle has 0 width.");
    pop_spot();
    return 0;
  }
  Line *first = nullptr, *last = nullptr;
  int rows = 0;
  for (;;) {
    Line *row = cut_row(r.left, r.width, kill);
    row->prev = last;
    if (last != nullptr) last->next = row;
    else first = row;
    last = row;
    rows++;
    if (CLine == r.end_line || CLine->next == nullptr) break;
    nextline(1);
  }
  rb->beg = rb->line = first;
  rb->end = last;
  rb->point = 0;
  rb->linenum = 1;
  rb->max_linenum = rows;
  pop_spot();
  return 1;
}

int copy_rectangle(void) { return cut_rectangle(0); }
int kill_rectangle(void) { return cut_rectangle(1); }

int insert_rectangle(void) {
  if (read_only_refused(CBuf)) return 0;
  Buffer *rb = rect_buffer();
  if (rb == nullptr || rb->beg == nullptr) return 0;
  // Copied first: the rectangle may be inserted into its own buffer.
  std::vector<std::string> rows;
  for (Line *l = rb->beg; l != nullptr; l = l->next)
    rows.emplace_back((const char *)l->data, (size_t)l->len);
  clamp_point();
  Suspend_Screen_Update++;
  int c = Display_Hooks.calculate_column();
  for (size_t i = 0; i < rows.size(); i++) {
    goto_column(c);
    ins_chars((const unsigned char *)rows[i].data(), (int)rows[i].size());
    if (i + 1 == rows.size()) break;
    if (CLine->next != nullptr) {
      nextline(1);
    } else {
      eol();
      newline();
    }
  }
  Suspend_Screen_Update--;
  Display_Hooks.touch_window();
  return 1;
}

// Each line of the rectangle at its left column (short lines padded first).
static int for_each_rect_line(int open) {
  if (read_only_refused(CBuf)) return 0;
  Rect_Type r;
  if (!rectangle_of_region(&r)) return 0;
  goto_mark(CBuf->marks);
  for (;;) {
    if (r.width > 0) {
      goto_column(r.left);
      int n = r.width;
      if (!open) {
        int avail = CLine->len - Point;
        if (avail > 0 && CLine->data[CLine->len - 1] == '\n') avail--;
        if (avail < n) n = avail;
        deln(n);
      }
      insert_run(' ', n);
    }
    if (CLine == r.end_line || CLine->next == nullptr) break;
    nextline(1);
  }
  pop_spot();
  return 1;
}

int open_rectangle(void) { return for_each_rect_line(1); }
int blank_rectangle(void) { return for_each_rect_line(0); }

// ---- User marks -------------------------------------------------------------------

User_Mark_Type *create_user_mark_at_point(void) {
  User_Mark_Type *um = new (std::nothrow) User_Mark_Type();
  if (um == nullptr) return nullptr;
  um->m.line = CLine;
  um->m.point = Point;
  um->m.n = LineNum + CBuf->hidden_above;
  um->buffer = CBuf;
  um->next = CBuf->user_marks;
  CBuf->user_marks = um;
  return um;
}

// The records stay alive for the script values that hold them.
void free_user_marks(Buffer *buffer) {
  User_Mark_Type *um = buffer->user_marks;
  while (um != nullptr) {
    User_Mark_Type *next = um->next;
    um->flags |= USER_MARK_INVALID;
    um->buffer = nullptr;
    um->m.line = nullptr;
    um->next = nullptr;
    um = next;
  }
  buffer->user_marks = nullptr;
}

void release_user_mark(User_Mark_Type *um) {
  if (um == nullptr) return;
  if (!(um->flags & USER_MARK_INVALID) && um->buffer != nullptr) {
    User_Mark_Type **p = &um->buffer->user_marks;
    while (*p != nullptr && *p != um) p = &(*p)->next;
    if (*p == um) *p = um->next;
  }
  delete um;
}

static int user_mark_usable(User_Mark_Type *um) {
  if (um == nullptr || (um->flags & USER_MARK_INVALID)) {
    msg_error("Mark is invalid.");
    return 0;
  }
  if (um->buffer != CBuf) {
    msg_error("Mark not in buffer.");
    return 0;
  }
  return 1;
}

int goto_user_mark(User_Mark_Type *um) {
  if (!user_mark_usable(um)) return 0;
  goto_mark(&um->m);
  return 1;
}

int move_user_mark(User_Mark_Type *um) {
  if (!user_mark_usable(um)) return 0;
  clamp_point();
  um->m.line = CLine;
  um->m.point = Point;
  um->m.n = LineNum + CBuf->hidden_above;
  return 1;
}

const char *user_mark_buffer(User_Mark_Type *um) {
  if (um == nullptr || (um->flags & USER_MARK_INVALID)) {
    msg_error("Mark is invalid.");
    return "";
  }
  return um->buffer->name;
}

static void free_user_mark_value(void *data) { release_user_mark((User_Mark_Type *)data); }

int register_user_mark_class(void) {
  if (Kiln_Registered_Types[USER_MARK_CLASS] != nullptr) return 1;  // an earlier start registered it
  return Kiln_register_class(USER_MARK_CLASS, free_user_mark_value, nullptr);
}

void create_user_mark(void) {
  Kiln_User_Object *obj = Kiln_create_user_object(USER_MARK_CLASS);
  if (obj == nullptr) return;
  User_Mark_Type *um = create_user_mark_at_point();
  if (um == nullptr) {
    Kiln_free_user_object(obj);
    if (!Kiln_Error) Kiln_Error = KL_MALLOC_ERROR;
    return;
  }
  obj->data = um;
  Kiln_push_user_object(obj);
}

// The mark popped from the stack; the caller gives the reference back.
static Kiln_User_Object *pop_user_mark(User_Mark_Type **um) {
  Kiln_User_Object *obj = Kiln_pop_user_object(USER_MARK_CLASS);
  *um = obj != nullptr ? (User_Mark_Type *)obj->data : nullptr;
  return obj;
}

void goto_user_mark_value(void) {
  User_Mark_Type *um;
  Kiln_User_Object *obj = pop_user_mark(&um);
  if (obj == nullptr) return;
  goto_user_mark(um);
  Kiln_free_user_object(obj);
}

void move_user_mark_value(void) {
  User_Mark_Type *um;
  Kiln_User_Object *obj = pop_user_mark(&um);
  if (obj == nullptr) return;
  move_user_mark(um);
  Kiln_free_user_object(obj);
}

const char *user_mark_buffer_value(void) {
  User_Mark_Type *um;
  Kiln_User_Object *obj = pop_user_mark(&um);
  if (obj == nullptr) return "";
  const char *name = user_mark_buffer(um);  // a buffer name outlives the value
  Kiln_free_user_object(obj);
  return name;
}

// ---- Kill array -------------------------------------------------------------------

struct Kill_Register_Type {
  char *text;  // owned, not NUL-terminated; null when empty
  int len;     // bytes
};
static Kill_Register_Type Kill_Array[KILL_ARRAY_REGISTERS];

static Kill_Register_Type *kill_register(int n) { return &Kill_Array[n < 0 ? 0 : n % KILL_ARRAY_REGISTERS]; }

// The region as text; an error without a mark.
std::string region_text(void) {
  std::string text;
  if (!check_region(1)) return text;
  Mark *m = CBuf->marks;  // check_region put the mark at the start, the point at the end
  Line *line = m->line;
  int from = m->point;
  while (line) {
    int to = line == CLine ? Point : line->len;
    if (to > line->len) to = line->len;
    if (to > from) text.append((const char *)line->data + from, (size_t)(to - from));
    if (line == CLine) break;
    line = line->next;
    from = 0;
  }
  pop_spot();
  return text;
}

void copy_region_to_kill_array(int n) {
  Kill_Register_Type *r = kill_register(n);
  free(r->text);
  r->text = nullptr;
  r->len = 0;
  std::string text = region_text();
  if (text.empty() || text.size() > (size_t)INT_MAX) return;
  r->text = (char *)malloc(text.size());
  if (r->text == nullptr) {
    if (!Kiln_Error) Kiln_Error = KL_MALLOC_ERROR;
    return;
  }
  memcpy(r->text, text.data(), text.size());
  r->len = (int)text.size();
}

void append_region_to_kill_array(int n) {
  Kill_Register_Type *r = kill_register(n);
  std::string text = region_text();
  if (text.empty() || text.size() > (size_t)(INT_MAX - 1 - r->len)) return;  // the length stays an int
  char *grown = (char *)realloc(r->text, (size_t)r->len + text.size() + 1);
  if (grown == nullptr) return;  // the register keeps its old text
  memcpy(grown + r->len, text.data(), text.size());
  r->text = grown;
  r->len += (int)text.size();
}

void insert_from_kill_array(int n) {
  if (read_only_refused(CBuf)) return;
  Kill_Register_Type *r = kill_register(n);
  if (r->text == nullptr || r->len == 0) return;
  clamp_point();
  ins_chars((const unsigned char *)r->text, r->len);
}
