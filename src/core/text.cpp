// Text mode: paragraph boundaries (with the buffer's "par_sep" hook), line
// formatting for wrapping and filling, centring, smart quotes, the case and
// table transforms of the region, and the word-character class.
#include "core/text.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/buffer.h"
#include "core/cmds.h"
#include "core/ins.h"
#include "core/report.h"
#include "core/view.h"
#include "host/sysdep.h"
#include "kiln/kiln.h"
#include "kiln/klerr.h"
#include "kiln/klkeymap.h"
#include "kiln/klsearch.h"
#include "kiln/kltypes.h"

char Tev_Word_Range[256] = "0-9a-zA-Z";
unsigned char Translate_Table[256];

// ---- Helpers ---------------------------------------------------------------

static int read_only_refused(void) {
  if (!(CBuf->flags & BUFFER_READ_ONLY)) return 0;
  msg_error(Read_Only_Error);
  return 1;
}

static int is_blank(unsigned char c) { return c == ' ' || c == '\t'; }

// Length of the current line without its final newline.
static int text_length(void) {
  int len = CLine->len;
  if (len > 0 && CLine->data[len - 1] == '\n' && !minibuffer_is_current()) len--;
  return len;
}

// Offset of the first byte after the current line's leading blanks.
static int indentation_end(void) {
  int i = 0, len = text_length();
  while (i < len && is_blank(CLine->data[i])) i++;
  return i;
}

// Overwrite the byte at the point as replace_char does (newlines and equal
// bytes stay), but deleting with deln: a hook error pending during a fill
// must not leave the inserted byte beside the old one.
static void put_byte(unsigned char c) {
  unsigned char old = CLine->data[Point];
  if (c == '\n' || old == '\n' || old == c) return;
  ins(c);
  deln(1);
  Point--;
}

// ---- Paragraph separators ------------------------------------------------------

// The hook's integer decides; a failing hook is dropped from the buffer and
// its line counts as a separator. While an error is pending the built-in
// rule serves, so that one failure does not make every line a separator.
static int run_par_sep_hook(Kiln_Name_Record *hook) {
  Buffer *b = CBuf;
  push_spot();
  KLexecute_function(hook);
  int result = 1;
  int failed = Kiln_Error != 0 || Kiln_pop_integer(&result) != 0;
  if (CBuf != b) switch_to_buffer(b);
  pop_spot();
  if (!failed) return result != 0;
  b->par_sep = nullptr;
  return 1;
}

static int is_paragraph_separator(void) {
  if (CBuf->par_sep == nullptr && !Kiln_Error) CBuf->par_sep = Kiln_get_function("is_paragraph_separator");
  if (CBuf->par_sep != nullptr && !Kiln_Error) return run_par_sep_hook(CBuf->par_sep);
  if (CLine->len == 0) return 1;
  unsigned char c = CLine->data[0];
  return c == '\n' || c == '\\' || c == '%';
}

// Trailing blanks go as motion passes, so blank-looking lines become empty.
static void trim_line_end(void) {
  eol();
  if (!(CBuf->flags & BUFFER_READ_ONLY)) trim_whitespace();
}

int backward_paragraph(void) {
  clamp_point();
  Point = 0;
  if (CLine->prev == nullptr) return 0;
  do {
    prevline(1);
    trim_line_end();
  } while (CLine->prev != nullptr && !is_paragraph_separator());
  Point = 0;
  return 1;
}

int forward_paragraph(void) {
  clamp_point();
  while (CLine->next != nullptr) {
    nextline(1);
    trim_line_end();
    if (is_paragraph_separator()) break;
  }
  eol();
  return 1;
}

// ---- Formatting one line -------------------------------------------------------

// Runs of blanks after the indentation shrink to one space, except that two
// stay after ".", "?" and "!".
static void normalise_blanks(void) {
  int start = indentation_end();
  for (int i = text_length() - 1; i > start; i--) {
    const unsigned char *d = CLine->data;
    if (!is_blank(d[i]) || !is_blank(d[i - 1])) continue;
    unsigned char before = d[i - 2];  // i - 1 > start: the indentation ends on a non-blank
    if (before == '.' || before == '?' || before == '!') continue;
    Point = i;
    deln(1);
    if (CLine->data[i - 1] == '\t') {
      Point = i - 1;
      put_byte(' ');
    }
  }
}

// Break the current line at a blank before WRAP; 1 when a break was made.
// The point ends at the end of the first part.
static int format_line(int normalise) {
  int start = 0;
  if (normalise) {
    normalise_blanks();
    start = indentation_end();
  }
  eol();
  if (Display_Hooks.calculate_column() < User_Vars.wrap) return 0;
  Display_Hooks.point_column(User_Vars.wrap - 1);
  const unsigned char *d = CLine->data;
  int len = text_length();
  int p = Point < len ? Point : len - 1;
  while (p >= start && !is_blank(d[p])) p--;
  if (p < start) {
    p = start;
    while (p < len && !is_blank(d[p])) p++;
    if (p >= len) return 0;  // no blank: the line stays long
  }
  Point = p;
  trim_whitespace();
  newline();
  prevline(1);
  return 1;
}

void wrap_line(int format) {
  clamp_point();
  push_spot();
  format_line(format);
  pop_spot();
}

void run_wrap_hook(void) {
  if (CBuf->wrap_hook == nullptr) return;
  KLexecute_function(CBuf->wrap_hook);
  if (Kiln_Error) Kiln_doerror(nullptr);
}

// ---- Filling ---------------------------------------------------------------------

// Bytes of the next line's first word, its leading blanks removed first.
static int next_line_first_word(void) {
  nextline(1);
  int b = indentation_end();
  Point = 0;
  deln(b);
  int w = 0;
  while (w < CLine->len && CLine->data[w] > ' ') w++;
  prevline(1);
  return w;
}

static void fill_lines(Line *end, int indent) {
  int first = 1;
  for (;;) {
    eol();
    if (!first) indent_to(indent);
    if (format_line(1)) {
      nextline(1);
      indent_to(indent);
      first = 0;
      continue;
    }
    if (CLine->next == end || CLine->next == nullptr) return;
    int word = next_line_first_word();
    if (Display_Hooks.calculate_column() + word < User_Vars.wrap - 1) {
      del_newline();
      ins(' ');
    } else {
      nextline(1);
      first = 0;
    }
  }
}

int text_format_paragraph(void) {
  if (read_only_refused()) return 0;
  clamp_point();
  push_spot();
  if (is_paragraph_separator()) {
    pop_spot();
    return 0;
  }
  int indent = get_current_indent(nullptr);
  forward_paragraph();
  Line *end = is_paragraph_separator() ? CLine : nullptr;  // none: the buffer's end
  backward_paragraph();
  if (is_paragraph_separator()) nextline(1);
  Point = 0;
  fill_lines(end, indent);
  if (Repeat_Factor != nullptr) {
    Kiln_execute_function("format_paragraph_hook");
    Repeat_Factor = nullptr;
  }
  pop_spot();
  return 1;
}

int narrow_paragraph(void) {
  if (read_only_refused()) return 0;
  clamp_point();
  int wrap = User_Vars.wrap;
  int indent = get_current_indent(nullptr);
  if (wrap / 2 >= wrap - indent) return 0;
  User_Vars.wrap = wrap - indent;
  int result = text_format_paragraph();
  User_Vars.wrap = wrap;
  return result;
}

// ---- Centring and quotes ------------------------------------------------------------

int center_line(void) {
  if (read_only_refused()) return 1;
  clamp_point();
  push_spot();
  eol_cmd();
  int first = 0;
  while (first < Point && CLine->data[first] <= ' ') first++;
  int column = (User_Vars.wrap - (Point - first)) / 2;
  indent_to(column < 0 ? 0 : column);
  pop_spot();
  return 1;
}

int text_smart_quote(void) {
  Display_Hooks.touch_window();
  clamp_point();
  int key = Kiln_Last_Key_Char;
  int before = Point > 0 ? CLine->data[Point - 1] : -1;
  if (!(CBuf->modes & WRAP_MODE) || before == '\\') return ins_char_cmd();
  int opening = before < 0 || before <= ' ' || before == 127 || before == '(' || before == '[' ||
                before == '{' || before >= 128;
  Kiln_Last_Key_Char = opening ? '`' : '\'';
  int result = ins_char_cmd();
  if ((key & 0xFF) == '"') result = ins_char_cmd();
  Kiln_Last_Key_Char = key;
  return result;
}

// ---- Region transforms ---------------------------------------------------------------

enum { BY_CASE, BY_TABLE };

// Every byte from the region start to its end through the transform; the
// first byte of each line's part is told apart for kind 'c'.
static unsigned char transformed(int how, int kind, unsigned char c, int first) {
  if (how == BY_TABLE) return Translate_Table[c];
  switch (kind) {
    case 'u': return Chg_UCase_Lut[c];
    case 'd': return Chg_LCase_Lut[c];
    case 'c': return first ? Chg_UCase_Lut[c] : Chg_LCase_Lut[c];
  }
  return Chg_LCase_Lut[c] == c ? Chg_UCase_Lut[c] : Chg_LCase_Lut[c];
}

static void transform(int how, int kind) {
  if (read_only_refused()) return;
  clamp_point();
  if (!check_region(1)) return;
  if (!Kiln_Case_Tables_Ready) Kiln_init_case_tables();
  Line *end_line = CLine;
  int end_point = Point;
  goto_mark(CBuf->marks);
  for (;;) {
    int from = Point, to = CLine == end_line ? end_point : CLine->len;
    for (int i = from; i < to; i++) {
      Point = i;
      put_byte(transformed(how, kind, CLine->data[i], i == from));
    }
    if (CLine == end_line || CLine->next == nullptr) break;
    nextline(1);
  }
  pop_spot();
}

void transform_region(int kind) { transform(BY_CASE, kind); }

void translate_region(void) {
  Translate_Table[(unsigned char)'\n'] = '\n';
  Suspend_Screen_Update++;
  transform(BY_TABLE, 0);
  Suspend_Screen_Update--;
  Display_Hooks.touch_window();
}

// ---- Word characters -------------------------------------------------------------------

void define_word(const char *chars) { snprintf(Tev_Word_Range, sizeof Tev_Word_Range, "%s", chars ? chars : ""); }

const char *default_word_chars(void) { return sys_word_chars(); }

// The class as skip_chars reads it: "\" keeps a leading "^" literal.
static std::string word_class(int negate) { return std::string(negate ? "^" : "\\") + Tev_Word_Range; }

void skip_word_chars(void) { skip_chars(word_class(0).c_str()); }
void skip_non_word_chars(void) { skip_chars(word_class(1).c_str()); }
void bskip_word_chars(void) { bskip_chars(word_class(0).c_str()); }
void bskip_non_word_chars(void) { bskip_chars(word_class(1).c_str()); }
