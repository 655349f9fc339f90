// The editing commands and the text utilities scripts build on: messages
// at the buffer ends, read-only refusals, the goal column, overwrite, wrap
// while typing, line kill into the paste buffer, indentation and paging.
#include "core/cmds.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/ins.h"
#include "core/keys.h"
#include "core/paste.h"
#include "core/report.h"
#include "core/text.h"
#include "core/charwidth.h"
#include "core/view.h"
#include "kiln/kiln.h"
#include "kiln/klerr.h"
#include "kiln/klsearch.h"

User_Vars_Type User_Vars = {78, 8, 3, 2, 300};
int Kill_Line_Feature = 1;
int Indented_Text_Mode = 0;
int Case_Sensitive;
int *Repeat_Factor;
KL_Command_Type Last_Key_Function;
Command_Hooks_Type Command_Hooks;

static const char Top_Of_Buffer[] = "Top Of Buffer.";
static const char End_Of_Buffer[] = "End Of Buffer.";

// ---- Columns as the display draws them -------------------------------------

// Screen column (from 1) of byte offset to of the current line.
static int column_at(int to) { return CLine != nullptr ? Display_Hooks.column_at(to) : 1; }
static int column_of_point(void) { return column_at(Point); }

// Length of CLine without its final newline.
static int text_length(const Line *l) {
  int len = l->len;
  if (len > 0 && l->data[len - 1] == '\n' && !minibuffer_is_current()) len--;
  return len;
}

// Column just past the line's last character.
static int line_end_column(void) { return column_at(text_length(CLine)); }

// Whether a tab follows the point before column limit: a character typed
// before it would change its width.
static int tab_follows_within(int limit) {
  const void *tab = memchr(CLine->data + Point, '\t', CLine->len - Point);
  return tab != nullptr && column_at((int)((const unsigned char *)tab - CLine->data)) <= limit;
}

// Bytes of the character after (before) the point: a whole UTF-8
// character in UTF-8 mode, else one byte; 1 on the line's newline.
static int char_after_point(void) {
  return Point < CLine->len ? char_bytes_forward(CLine->data + Point, CLine->len - Point) : 1;
}
static int char_before_point(void) { return Point > 0 ? char_bytes_backward(CLine->data, Point) : 1; }

// Delete the character at the point (a whole one: a multi-byte character
// never holds the newline, so it never joins lines).
static void delete_one_char(void) {
  int k = char_after_point();
  if (k > 1) deln(k);
  else del();
}

// Script hooks of the buffer: 0 means not run, and the built-in behaviour
// follows.
static int run_buffer_hook(Kiln_Name_Record *hook) {
  if (hook == nullptr) return 0;
  KLexecute_function(hook);
  return 1;
}
static int run_indent_hook(void) { return run_buffer_hook(CBuf->indent_hook); }
static int run_newline_indent_hook(void) { return run_buffer_hook(CBuf->newline_indent_hook); }

static void expand_abbrev_before_point(void) {
  if (Command_Hooks.expand_abbrev != nullptr) Command_Hooks.expand_abbrev(Kiln_Last_Key_Char & 0xFF);
}
static void blink_matching_delimiter(unsigned char c) {
  if (Command_Hooks.blink_match != nullptr) Command_Hooks.blink_match(c);
}
static int exit_minibuffer_cmd(void) { return Command_Hooks.exit_prompt != nullptr ? Command_Hooks.exit_prompt() : 1; }
static int page_in_minibuffer(int down) {
  return Command_Hooks.page_prompt != nullptr ? Command_Hooks.page_prompt(down) : 1;
}

// ---- The window the page commands move -------------------------------------

// Window row (from 1) of the current line, 0 outside the window.
static int window_row_of_point(const Window *w) {
  int row = LineNum + CBuf->hidden_above - w->beg.n + 1;
  return (row >= 1 && row <= w->rows) ? row : 0;
}

// The window's top line back lines before the current one (fewer at the start).
static void window_top_back(Window *w, int back) {
  Line *l = CLine;
  int n = LineNum;
  while (back-- > 0 && l->prev != nullptr) { l = l->prev; n--; }
  w->beg.line = l;
  w->beg.point = 0;
  w->beg.n = n + CBuf->hidden_above;
  w->trashed = 1;
}

// ---- Shared helpers --------------------------------------------------------

static int read_only_refused(void) {
  if (!(CBuf->flags & BUFFER_READ_ONLY)) return 0;
  msg_error(Read_Only_Error);
  return 1;
}

static int is_blank(unsigned char c) { return c == ' ' || c == '\t'; }

// Insert ch n times in runs the byte primitive accepts (it stops at 255).
static void insert_run(unsigned char ch, int n) {
  while (n > 0) {
    int k = n > 255 ? 255 : n;
    ins_char_n_times(ch, k);
    n -= k;
  }
}

// Commands that may have drawn on the terminal themselves.
static int last_was_fast_path_command(void) {
  KL_Command_Type f = Last_Key_Function;
  return f != nullptr && (f == ins_char_cmd || f == delete_char_cmd ||
                          f == backward_delete_char_cmd || f == backward_delete_char_untabify);
}

static void motion_after_fast_path(void) {
  if (last_was_fast_path_command()) Display_Hooks.register_change(0);
}

// ---- Direct terminal update ------------------------------------------------

enum { FAST_INSERT, FAST_DELETE, FAST_BACKWARD_DELETE };

static int fast_path_applies(int kind, unsigned char c) {
  Window *w = JWindow;
  if (Repeat_Factor != nullptr || w == nullptr || w->trashed || w->buffer != CBuf) return 0;
  if (c < 32 || c > 126 || (kind == FAST_INSERT && c == ' ')) return 0;
  if (Suspend_Screen_Update || Batch || w->column != 1 || CLine->len == 0) return 0;
  if (CBuf->marks != nullptr && Display_Hooks.shows_attributes()) return 0;
  // Only the part of the line inside the window matters, and only that is scanned.
  int col = column_of_point();
  if (Buffer_Local.tab != 0 && col <= w->width && tab_follows_within(w->width)) return 0;
  if (col >= w->width - 2) return 0;
  if (kind == FAST_INSERT) {
    if (CBuf->flags & BUFFER_OVERWRITE) return 0;
    if (Point < text_length(CLine) && !Display_Hooks.can_insert()) return 0;
  } else {
    if (line_end_column() >= w->width - 1 || !Display_Hooks.can_insert()) return 0;
  }
  if (!Display_Hooks.draws_directly()) return 0;
  return Input_Buffer_Len == 0 && !input_pending(0);
}

// Result: 1 when the status line must change (the buffer was unmodified).
static int fast_self_insert(unsigned char c) {
  int result = !(CBuf->flags & BUFFER_MODIFIED);
  int inside = Point < text_length(CLine);
  int end_fits = line_end_column() < JWindow->width - 1;
  fast_ins(c);
  Display_Hooks.typed_char(c, inside || !end_fits);
  if (Display_Hooks.shows_line_numbers() >= 2) result = 1;
  if (!end_fits) {
    result = 1;
    Display_Hooks.register_change(0);
  }
  return result;
}

static int fast_delete(int backward) {
  int result = !(CBuf->flags & BUFFER_MODIFIED);
  if (backward) {
    Display_Hooks.backspace();
    backwchars(1);
  }
  fast_del();
  Display_Hooks.deleted_char();
  return result;
}

// ---- Character and line motion ---------------------------------------------

int previous_char_cmd(void) {
  clamp_point();
  Cursor_Motion = 1;
  motion_after_fast_path();
  if (bobp()) {
    msg_error(Top_Of_Buffer);
    return 0;
  }
  backwchars(char_before_point());
  Goal_Column = column_of_point();
  return 1;
}

int next_char_cmd(void) {
  clamp_point();
  Cursor_Motion = 1;
  motion_after_fast_path();
  if (forwchars(char_after_point()) == 0) {
    msg_error(End_Of_Buffer);
    return 0;
  }
  Goal_Column = column_of_point();
  return 1;
}

// 1 when the window must be redrawn: the line left was at its edge.
static int left_window_edge(const Line *left, int up) {
  Window *w = JWindow;
  if (w == nullptr || w->buffer != CBuf || w->trashed) return 1;
  if (up) return w->beg.line == left;
  const Line *l = w->beg.line;
  for (int i = 1; i < w->rows && l != nullptr; i++) l = l->next;
  return l == left;
}

static int line_motion(int up) {
  clamp_point();
  motion_after_fast_path();
  Line *left = CLine;
  if (up ? left->prev == nullptr : left->next == nullptr) {
    msg_error(up ? Top_Of_Buffer : End_Of_Buffer);
    return 0;
  }
  check_line();
  int col = column_of_point();
  if (Cursor_Motion <= 0 || col > Goal_Column) Goal_Column = col;
  Cursor_Motion = 2;
  if (up) {
    CLine = left->prev;
    LineNum--;
  } else {
    CLine = left->next;
    LineNum++;
  }
  Display_Hooks.point_column(Goal_Column);
  return left_window_edge(left, up);
}

int previous_line_cmd(void) { return line_motion(1); }
int next_line_cmd(void) { return line_motion(0); }

int eol_cmd(void) {
  clamp_point();
  eol();
  if (!(CBuf->flags & BUFFER_READ_ONLY)) trim_whitespace();
  return 1;
}

// ---- Paging -----------------------------------------------------------------

// Where each page command started, for the opposite command to return to.
struct Page_Start_Type {
  int linenum;  // absolute line number
  int point;
};
static Page_Start_Type Page_Start[2];  // [0] page up, [1] page down

static int line_visible(const Window *w, int absolute) {
  return absolute >= w->beg.n && absolute < w->beg.n + w->rows;
}

static int page_cmd(int down) {
  Cursor_Motion = -1;
  if (minibuffer_is_current()) return page_in_minibuffer(down);
  clamp_point();
  if (down ? eobp() : bobp()) {
    msg_error(down ? End_Of_Buffer : Top_Of_Buffer);
    return 0;
  }
  Window *w = JWindow;
  int rows = w != nullptr ? w->rows : 0;
  if (w == nullptr || w->buffer != CBuf || rows <= 1) {
    if (down) nextline(rows);
    else prevline(rows);
    return 1;
  }
  if (w->trashed) Display_Hooks.update();
  if (w->trashed) {
    if (down) nextline(rows);
    else prevline(rows);
    return 1;
  }
  Page_Start_Type here = {LineNum + CBuf->hidden_above, Point};
  int col = column_of_point();
  int row = window_row_of_point(w);
  if (row < 1) row = 1;
  if (down) {
    int want = rows - row;
    if (nextline(want) == want) window_top_back(w, 0);
  } else {
    prevline(row - 1);
    window_top_back(w, rows - 1);
  }
  goto_column1(col);
  KL_Command_Type opposite = down ? pageup_cmd : pagedown_cmd;
  const Page_Start_Type &back = Page_Start[down ? 0 : 1];
  if (Last_Key_Function == opposite && line_visible(w, back.linenum)) {
    goto_line(back.linenum - CBuf->hidden_above);
    Point = back.point;
    clamp_point();
  } else if (down && CLine->next == nullptr) {
    eol();
  } else {
    Point = 0;
  }
  Page_Start[down ? 1 : 0] = here;
  return 1;
}

int pageup_cmd(void) { return page_cmd(0); }
int pagedown_cmd(void) { return page_cmd(1); }

int scroll_right(void) {
  Window *w = JWindow;
  if (w == nullptr || w->column == 1) return 1;
  w->column -= w->width / 2;
  if (w->column < 1) w->column = 1;
  Display_Hooks.touch_window();
  w->trashed = 1;
  return 1;
}

int scroll_left(void) {
  Window *w = JWindow;
  if (w == nullptr) return 1;
  w->column += w->width / 2;
  Display_Hooks.touch_window();
  w->trashed = 1;
  return 1;
}

// ---- Typing -----------------------------------------------------------------

// Whether byte k can follow the n bytes of a UTF-8 character begun in seq
// (no overlong form, no surrogate, nothing past U+10FFFF).
static int continues_utf8(const unsigned char *seq, int n, int k) {
  if ((k & 0xC0) != 0x80) return 0;
  if (n != 1) return 1;
  switch (seq[0]) {
  case 0xE0: return k >= 0xA0;
  case 0xED: return k <= 0x9F;
  case 0xF0: return k >= 0x90;
  case 0xF4: return k <= 0x8F;
  }
  return 1;
}

static int utf8_length_of_lead(unsigned char c) {
  return c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 1;
}

// Keys of the character being typed are waiting (the front end queues a
// character's bytes together; macros and keyboard strings hold them too).
// Without the key reader's hooks each byte is inserted on its own.
static int more_keys_waiting(void) {
  return Command_Hooks.key_waiting != nullptr && Command_Hooks.read_key != nullptr &&
         Command_Hooks.unget_key != nullptr && Command_Hooks.key_waiting();
}

// The character typed, into out (its length): the last key's byte and, in
// UTF-8 mode, the rest of the UTF-8 character it begins (after the 0xE0
// prefix key, the character that key and this one begin), read as further
// keys. A key that does not continue it is given back to the key reader.
static int typed_character(unsigned char out[4]) {
  unsigned char c = (unsigned char)(Kiln_Last_Key_Char & 0xFF);
  int n = 0, want = 1;
  if (UTF8_Mode && c >= 0x80) {
    int first = Command_Hooks.sequence_first != nullptr ? Command_Hooks.sequence_first() : -1;
    if (first == 0xE0 && continues_utf8((const unsigned char *)"\xE0", 1, c)) {
      out[n++] = 0xE0;
      want = 3;
    } else {
      want = utf8_length_of_lead(c);
    }
  }
  out[n++] = c;
  while (n < want && more_keys_waiting()) {
    int k = Command_Hooks.read_key() & 0xFF;
    if (!continues_utf8(out, n, k)) {
      Command_Hooks.unget_key(k);
      break;
    }
    out[n++] = (unsigned char)k;
  }
  return n;
}

int ins_char_cmd(void) {
  clamp_point();
  if (read_only_refused()) return 1;
  unsigned char typed[4];
  int n = typed_character(typed);
  unsigned char c = typed[0];
  if (c == '\n') return newline();
  if (CBuf->flags & BUFFER_ABBREV) expand_abbrev_before_point();
  if ((CBuf->flags & BUFFER_OVERWRITE) && Point < text_length(CLine)) delete_one_char();
  if ((CBuf->modes & WRAP_MODE) && (c == ' ' || Point >= User_Vars.wrap) &&
      column_of_point() > User_Vars.wrap) {
    ins_chars(typed, n);
    wrap_line(0);
    if (Indented_Text_Mode) indent_line();
    run_wrap_hook();
    return 1;
  }
  if (n > 1) {
    ins_chars(typed, n);
    return 1;
  }
  if (fast_path_applies(FAST_INSERT, c)) return fast_self_insert(c);
  ins(c);
  blink_matching_delimiter(c);
  return 1;
}

int (*X_Take_Paste_Hook)(char **text, int *len);

int paste_from_terminal(void) {
  char *text;
  int len;
  if (X_Take_Paste_Hook == nullptr || !X_Take_Paste_Hook(&text, &len)) return 0;
  int result = insert_pasted_text((const unsigned char *)text, len);
  free(text);
  return result;
}

int insert_pasted_text(const unsigned char *text, int len) {
  clamp_point();
  if (read_only_refused()) return 1;
  std::string t;
  t.reserve((size_t)len);
  for (int i = 0; i < len; i++) {
    if (text[i] != '\r') {
      t += (char)text[i];
      continue;
    }
    t += '\n';
    if (i + 1 < len && text[i + 1] == '\n') i++;
  }
  if (minibuffer_is_current()) {
    size_t end = t.find('\n');
    if (end != std::string::npos) t.resize(end);
  }
  ins_chars((const unsigned char *)t.data(), (int)t.size());
  Display_Hooks.touch_window();
  return 1;
}

int newline(void) {
  if (minibuffer_is_current()) return exit_minibuffer_cmd();
  if (read_only_refused()) return 1;
  clamp_point();
  ins_chars((const unsigned char *)"\n", 1);
  return 1;
}

int newline_and_indent(void) {
  static int running;
  if (CBuf->newline_indent_hook != nullptr) {
    if (running) return -1;
    running = 1;
    int ran = run_newline_indent_hook();
    running = 0;
    if (ran) return 1;
  }
  newline();
  indent_line();
  return 1;
}

int get_current_indent(int *first) {
  int tab = Buffer_Local.tab, col = 0, i = 0, len = CLine->len;
  for (; i < len; i++) {
    unsigned char c = CLine->data[i];
    if (c == ' ') col++;
    else if (c == '\t' && tab > 0) col = tab * (col / tab + 1);
    else break;
  }
  if (first != nullptr) *first = i;
  return col;
}

void indent_to(int column) {
  if (get_current_indent(nullptr) == column) return;
  Point = 0;
  trim_whitespace();
  if (column >= 0) insert_whitespace(column);
}

int indent_line(void) {
  static int running;
  if (CBuf->indent_hook != nullptr) {
    if (running) return -1;
    running = 1;
    int ran = run_indent_hook();
    running = 0;
    if (ran) return 1;
  }
  clamp_point();
  if (read_only_refused()) return 1;
  if (CLine->prev == nullptr) return 0;
  Line *here = CLine;
  CLine = here->prev;
  int column = get_current_indent(nullptr);
  CLine = here;
  push_spot();
  indent_to(column);
  pop_spot();
  int first;
  get_current_indent(&first);
  if (Point < first) Point = first;
  return 1;
}

void insert_whitespace(int n) {
  if (n <= 0) return;
  clamp_point();
  if (read_only_refused()) return;
  int c = column_of_point() - 1;
  if (n > INT_MAX - c) n = INT_MAX - c;
  int e = c + n, tab = Buffer_Local.tab;
  if (tab > 0 && e / tab > c / tab) {
    insert_run('\t', e / tab - c / tab);
    insert_run(' ', e % tab);
  } else {
    insert_run(' ', n);
  }
}

// The next key, read as the rest of a key sequence; an abort it causes is
// taken back so that the abort character itself can be inserted.
static int read_quoted_key(void) {
  int error = Kiln_Error;
  Kiln_Key_TimeOut_Flag = 1;
  int key = Command_Hooks.read_key != nullptr ? Command_Hooks.read_key() : ABORT_KEY;
  Kiln_Key_TimeOut_Flag = 0;
  if (KLKeyBoard_Quit) {
    KLKeyBoard_Quit = 0;
    Kiln_Error = error;
  }
  return key;
}

int quoted_insert(void) {
  if (read_only_refused()) return 1;
  if (Error_Buffer[0] != 0 || KLKeyBoard_Quit) return 0;
  int key;
  if (Repeat_Factor != nullptr) {
    key = *Repeat_Factor;
    Repeat_Factor = nullptr;
  } else {
    key = read_quoted_key();
  }
  unsigned char c = (unsigned char)(key & 0xFF);
  clamp_point();
  if (c == '\n' && minibuffer_is_current()) ins(c);
  else ins_char_n_times(c, 1);
  blink_matching_delimiter(c);
  return 1;
}

// ---- Deleting ---------------------------------------------------------------

int delete_char_cmd(void) {
  clamp_point();
  if (read_only_refused()) return 1;
  if (eobp()) {
    msg_error(End_Of_Buffer);
    return 0;
  }
  if (Point < CLine->len && char_after_point() == 1 && fast_path_applies(FAST_DELETE, CLine->data[Point]))
    return fast_delete(0);
  if (Point == 0 && CLine->len == 1 && CLine->data[0] == '\n' && CLine->prev != nullptr) {
    // An empty line (only its newline; the last line may hold one other
    // character): join it onto the previous one, ending on the next line.
    backwchars(1);
    del();
    forwchars(1);
  } else {
    delete_one_char();
  }
  return 1;
}

int backward_delete_char_cmd(void) {
  clamp_point();
  if (read_only_refused()) return 1;
  if (bobp()) {
    msg_error(Top_Of_Buffer);
    return 0;
  }
  if (Point == 0) {
    backwchars(1);
    return delete_char_cmd();
  }
  int k = char_before_point();
  if (k == 1 && fast_path_applies(FAST_BACKWARD_DELETE, CLine->data[Point - 1])) return fast_delete(1);
  backwchars(k);
  delete_one_char();
  return 1;
}

int backward_delete_char_untabify(void) {
  clamp_point();
  if (read_only_refused()) return 1;
  if (Point > 0 && CLine->data[Point - 1] == '\t' && Buffer_Local.tab > 0) {
    int col = column_of_point();
    backwchars(1);
    del();
    insert_run(' ', col - column_of_point() - 1);
    return 1;
  }
  return backward_delete_char_cmd();
}

int trim_whitespace(void) {
  clamp_point();
  if (read_only_refused()) return 1;
  if (CLine->len == 0) return 1;
  // The blanks on both sides of the point go; without any the point stays.
  const unsigned char *d = CLine->data;
  int len = text_length(CLine), a = Point, b = Point;
  while (a > 0 && is_blank(d[a - 1])) a--;
  while (b < len && is_blank(d[b])) b++;
  Point = a;
  deln(b - a);
  return 1;
}

int kill_line(void) {
  clamp_point();
  if (read_only_refused()) return 1;
  if (eobp()) {
    msg_error(End_Of_Buffer);
    return 0;
  }
  int append = Last_Key_Function == kill_line && paste_buffer() != nullptr;
  push_mark();
  Mark *ours = CBuf->marks;
  push_spot();
  int p = Point;
  eol();
  int n = Point - p, whole = 0;
  if ((p != 0 || !Kill_Line_Feature) && n > 0) {
    // the text to the line end, without the newline
  } else if (p == 0 && CLine->prev != nullptr && CLine->next != nullptr) {
    whole = 1;
    forwchars(1);
  } else {
    n += forwchars(1);
  }
  int copied = append ? copy_region_to_buffer(paste_buffer()) : copy_to_pastebuffer();
  pop_spot();
  if (!copied) {
    // Text that did not reach the paste buffer stays, and so does no mark.
    if (CBuf->marks == ours) pop_mark(0);
    return 1;
  }
  if (whole) {
    // Delete the previous line's newline and this line's text: the same
    // text as deleting the line with its own newline.
    backwchars(1);
    n++;
  }
  generic_deln(n);
  if (whole) forwchars(1);
  return 1;
}

// ---- Columns ------------------------------------------------------------------

int goto_column1(int n) {
  clamp_point();
  if (n < 1) n = 1;
  eol();
  int c = column_of_point();
  if (n >= c) return c;
  Display_Hooks.point_column(n);
  return column_of_point();
}

void goto_column(int n) {
  int c = goto_column1(n);
  if (c < n) insert_whitespace(n - c);
}

// ---- Skipping and testing -----------------------------------------------------

void skip_whitespace(void) {
  clamp_point();
  if (CLine->len == 0) return;
  while (Point < CLine->len && is_blank(CLine->data[Point])) Point++;
}

// A character class in the lookup-table notation: single bytes and ranges
// "a-z"; a leading "^" negates (never taking the newline), a leading "\" is
// dropped so that a class can begin with "^".
static void make_char_class(const char *set, unsigned char lut[256]) {
  const unsigned char *s = (const unsigned char *)(set != nullptr ? set : "");
  int invert = 0;
  if (*s == '^') {
    invert = 1;
    s++;
  } else if (*s == '\\') {
    s++;
  }
  memset(lut, invert, 256);
  while (*s) {
    unsigned char lo = *s, hi = *s;
    if (s[1] == '-' && s[2] != 0) {
      hi = s[2];
      s += 3;
    } else {
      s++;
    }
    for (int c = lo; c <= hi; c++) lut[c] = (unsigned char)!invert;
  }
  if (invert) lut[(unsigned char)'\n'] = 0;
}

void skip_chars(const char *set) {
  unsigned char lut[256];
  make_char_class(set, lut);
  clamp_point();
  while (!eobp() && Point < CLine->len && lut[CLine->data[Point]]) {
    if (forwchars(1) == 0) break;
  }
}

void bskip_chars(const char *set) {
  unsigned char lut[256];
  make_char_class(set, lut);
  clamp_point();
  while (!bobp()) {
    unsigned char c = Point > 0 ? CLine->data[Point - 1] : '\n';
    if (!lut[c] || backwchars(1) == 0) break;
  }
}

int looking_at(const char *text) {
  if (text == nullptr) return 0;
  if (!Kiln_Case_Tables_Ready) Kiln_init_case_tables();
  clamp_point();
  const unsigned char *t = (const unsigned char *)text;
  const Line *l = CLine;
  int p = Point;
  for (; *t; t++) {
    while (l != nullptr && p >= l->len) {
      l = l->next;
      p = 0;
    }
    if (l == nullptr) return 0;
    unsigned char a = l->data[p++], b = *t;
    if (Case_Sensitive ? a != b : Chg_UCase_Lut[a] != Chg_UCase_Lut[b]) return 0;
  }
  return 1;
}

int buffer_visible_by_name(const char *name) {
  return buffer_visible(name != nullptr ? find_buffer(name) : nullptr);
}
