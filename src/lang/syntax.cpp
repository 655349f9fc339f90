// Syntax tables and their script interface, bracket matching across lines,
// the delimiter blink, parse_to_point, and the row highlighter with the
// colour objects and per-column colours it reads.
#include "lang/syntax.h"

#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>

#include "core/cmds.h"
#include "core/ins.h"
#include "core/keys.h"
#include "core/line.h"
#include "core/report.h"
#include "display/screen.h"
#include "display/window.h"
#include "kiln/klerr.h"
#include "kiln/klsearch.h"
#include "kiln/klstd.h"
#include "kiln/kltypes.h"

// This table serves buffers that have no table of their own, and it stays off the Syntax_Tables
// list, so find_syntax_table cannot reach it and scripts cannot change it by name.
Syntax_Table Default_Syntax_Table;
static Syntax_Table *Syntax_Tables;
int Blink_Flag = 1;
int C_Bra_Newline = 1;
int C_Comment_Hint = 0;

static const char Undefined_Table[] = "Syntax table undefined.";

// Bytes the matchers look at; every other byte is skipped.
static const int Match_Classes = SYN_QUOTE | SYN_STRING | SYN_OPEN | SYN_CLOSE | SYN_COMMENT |
                                 SYN_OPERATOR | SYN_TAG_OPEN | SYN_TAG_CLOSE;

static void malloc_error(void) {
  // An error that is already pending is kept, so the first cause is the one reported.
  if (!Kiln_Error) Kiln_Error = KL_MALLOC_ERROR;
}

// ---- Tables -------------------------------------------------------------------------

static void pair_brackets(Syntax_Table *t, unsigned char open, unsigned char close) {
  // Both directions are recorded, so the matchers can start from either end. An entry of 0 in
  // matching means the byte is no bracket, which the callers test before they scan.
  t->char_flags[open] |= SYN_OPEN;
  t->char_flags[close] |= SYN_CLOSE;
  t->matching[open] = close;
  t->matching[close] = open;
}

static void syntax_highlight(Screen_Cell *cells, Screen_Cell *end);  // colour a row
static void highlight_hook_init(void) { init_syntax_highlight(); }
static void highlight_hook_cells(Line *, Screen_Cell *cells, int n, int) { syntax_highlight(cells, cells + n); }

void init_syntax_tables(void) {
  Syntax_Table *t = &Default_Syntax_Table;
  for (int i = 0; i < 2; i++)
    for (int n = 0; n < SYN_MAX_KEYWORD; n++) {
      // The lists are freed before the memset below, which would otherwise wipe the pointers and
      // leak them when this runs a second time. On the first run the static table holds nulls, and
      // free accepts those.
      free(t->keywords[i][n]);
      t->keywords[i][n] = nullptr;
    }
  memset(t, 0, sizeof *t);
  pair_brackets(t, '(', ')');
  pair_brackets(t, '[', ']');
  pair_brackets(t, '{', '}');
  Kiln_init_case_tables();
  // The display reaches the highlighter through these two hooks: the first caches the current
  // buffer's settings, and the second colours a row from that cache, so the init hook has to run
  // first.
  Display_Sources.highlight_init = highlight_hook_init;
  Display_Sources.highlight_cells = highlight_hook_cells;
}

Syntax_Table *find_syntax_table(const char *name) {
  // The comparison stops at SYN_NAME_LEN bytes, in step with the truncation in
  // create_syntax_table. Two names that differ only after that length therefore mean the same
  // table.
  for (Syntax_Table *t = Syntax_Tables; t != nullptr; t = t->next)
    if (strncmp(t->name, name, SYN_NAME_LEN) == 0) return t;
  return nullptr;
}

static Syntax_Table *buffer_syntax_table(const Buffer *b) {
  if (b == nullptr) return nullptr;
  return b->syntax_table != nullptr ? b->syntax_table : &Default_Syntax_Table;
}

static Syntax_Table *table_or_error(const char *name) {
  Syntax_Table *t = find_syntax_table(name);
  if (t == nullptr) msg_error(Undefined_Table);
  return t;
}

void create_syntax_table(const char *name) {
  // Creating a table that already exists leaves it as it was, so a mode script can be loaded twice
  // without losing its definitions.
  if (find_syntax_table(name) != nullptr) return;
  Syntax_Table *t = new (std::nothrow) Syntax_Table();
  if (t == nullptr) {
    malloc_error();
    return;
  }
  strncpy(t->name, name, SYN_NAME_LEN);
  // strncpy adds no terminator when the name fills the whole length, so the last byte is set by
  // hand.
  t->name[SYN_NAME_LEN] = 0;
  t->next = Syntax_Tables;
  Syntax_Tables = t;
}

void use_syntax_table(const char *name) {
  Syntax_Table *t = table_or_error(name);
  if (t != nullptr) CBuf->syntax_table = t;
}

void set_syntax_flags(const char *name, int flags) {
  Syntax_Table *t = table_or_error(name);
  // Bits are only added here. A flag that was set earlier, including those define_comments sets,
  // survives a later call with 0.
  if (t != nullptr) t->flags |= flags & 0xFF;
}

// ---- define_syntax ------------------------------------------------------------------------
// The name is on top, the selector under it, and the selector's own
// arguments under that (the last written on top).

struct Syntax_Args {
  int c;                   // the integer argument
  std::string s1, s2;      // the string arguments in the order written
};

static int pop_text(std::string *out) {
  char *s;
  int owned;
  // The text is copied before the free, and it is freed only when the pop handed over ownership;
  // otherwise the string still belongs to the interpreter.
  if (Kiln_pop_string(&s, &owned)) return -1;
  *out = s;
  if (owned) free(s);
  return 0;
}

static void set_class_exactly(Syntax_Table *t, int cls, const std::string &range) {
  unsigned char lut[256];
  // The lookup table decides both ways: bytes in the range gain the class and the rest lose it. A
  // second definition thus replaces the first, while the other classes of a byte are untouched.
  KLmake_lut(lut, (const unsigned char *)range.c_str(), 0);
  for (int c = 0; c < 256; c++) {
    if (lut[c]) t->char_flags[c] |= cls;
    else t->char_flags[c] &= (unsigned short)~cls;
  }
}

static void give_class_only_to(Syntax_Table *t, int cls, const std::string &chars) {
  // The class is cleared from the whole table first, so the new string replaces the old set. The
  // string is taken byte by byte, with no range notation.
  for (int c = 0; c < 256; c++) t->char_flags[c] &= (unsigned short)~cls;
  for (unsigned char c : chars) t->char_flags[c] |= cls;
}

static void define_comments(Syntax_Table *t, const std::string &start, const std::string &end) {
  unsigned char s1 = (unsigned char)start.c_str()[0], e1 = (unsigned char)end.c_str()[0];
  unsigned char s2 = s1 ? (unsigned char)start.c_str()[1] : 0;
  unsigned char e2 = e1 ? (unsigned char)end.c_str()[1] : 0;
  t->comment_start1 = s1;
  t->comment_start2 = s2;
  t->comment_end1 = e1;
  t->comment_end2 = e2;
  t->char_flags[s1] |= SYN_COMMENT;
  t->char_flags[e1] |= SYN_COMMENT;
  if (s1) t->char_flags[s2] |= SYN_COMMENT;
  if (e1) t->char_flags[e2] |= SYN_COMMENT;
  if (s2) t->flags |= SYN_TWO_BYTE;
  if (e1 == 0 || e1 == '\n') t->flags |= SYN_EOL_COMMENT;
}

static void define_brackets(Syntax_Table *t, const std::string &open, const std::string &close) {
  // Unequal strings raise an error, but the common prefix is still paired: "([" with ")" defines
  // the round brackets and leaves "[" alone.
  size_t n = open.size() < close.size() ? open.size() : close.size();
  if (open.size() != close.size()) msg_error("Delimiter set does not match.");
  for (size_t i = 0; i < n; i++) pair_brackets(t, (unsigned char)open[i], (unsigned char)close[i]);
}

static void define_tags(Syntax_Table *t, const std::string &pairs) {
  // Bytes are read in opener and closer pairs, so "<>" marks one pair, and an odd byte at the end
  // is ignored.
  for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
    t->char_flags[(unsigned char)pairs[i]] |= SYN_TAG_OPEN;
    t->char_flags[(unsigned char)pairs[i + 1]] |= SYN_TAG_CLOSE;
  }
}

// Sets *c to a byte argument; values outside a byte keep only the low 8 bits.
static void set_byte_char(Syntax_Table *t, unsigned char *field, int c, int cls) {
  *field = (unsigned char)(c & 0xFF);
  // A zero byte means the role is unused, so it gets no class. The preprocess character passes
  // class 0 because the highlighter compares it directly with the first cell of a row.
  if (*field && cls) t->char_flags[*field] |= cls;
}

// How many arguments a selector takes: 'i' an integer, 's' one string, '2' two.
static int selector_kind(int sel) {
  switch (sel) {
  case '"': case '\'': case '#': case '\\': return 'i';
  case '%': case '(': case ')': return '2';
  case '+': case ',': case '0': case 'w': case '<': case '>': return 's';
  }
  return 0;
}

static void apply_syntax(Syntax_Table *t, int sel, const Syntax_Args &a) {
  switch (sel) {
  case '"': set_byte_char(t, &t->string_char1, a.c, SYN_STRING); break;
  case '\'': set_byte_char(t, &t->string_char2, a.c, SYN_STRING); break;
  case '#': set_byte_char(t, &t->preprocess_char, a.c, 0); break;
  case '\\': set_byte_char(t, &t->quote_char, a.c, SYN_QUOTE); break;
  case '%': define_comments(t, a.s1, a.s2); break;
  case '(': case ')': define_brackets(t, a.s1, a.s2); break;
  case '+': give_class_only_to(t, SYN_OPERATOR, a.s1); break;
  case ',': give_class_only_to(t, SYN_DELIM, a.s1); break;
  case '0': set_class_exactly(t, SYN_NUMBER, a.s1); break;
  case 'w': set_class_exactly(t, SYN_WORD, a.s1); break;
  case '<': case '>': define_tags(t, a.s1); break;
  }
}

void define_syntax(void) {
  std::string name;
  int sel;
  Syntax_Args a;
  a.c = 0;
  // Pops run in the reverse of the written order: name, selector, then the selector's arguments,
  // with s2 before s1. An unknown selector stops at once, because the number of arguments below it
  // is not known.
  if (pop_text(&name) || Kiln_pop_integer(&sel)) return;
  int kind = selector_kind(sel);
  if (kind == 0) {
    msg_error("Bad parameter to define_syntax");
    return;
  }
  if (kind == 'i' && Kiln_pop_integer(&a.c)) return;
  if (kind == 's' && pop_text(&a.s1)) return;
  if (kind == '2' && (pop_text(&a.s2) || pop_text(&a.s1))) return;
  // The table is looked up after the arguments are popped, so an undefined name leaves none of
  // them behind on the stack.
  Syntax_Table *t = table_or_error(name.c_str());
  if (t != nullptr) apply_syntax(t, sel, a);
}

// ---- Keyword lists ------------------------------------------------------------------------

void define_keywords_n(const char *name, const char *words, int length, int table) {
  Syntax_Table *t = table_or_error(name);
  if (t == nullptr) return;
  if (table < 0 || table > 1) {
    msg_error("Table number too high.");
    return;
  }
  if (length < 1 || length > SYN_MAX_KEYWORD) {
    msg_error("Keyword length not supported.");
    return;
  }
  // A list is words of one length run together without separators: "doifin" with length 2 holds
  // three words, while "doi" is refused. The order is not checked here, yet keyword_in_list
  // depends on ascending order.
  if (strlen(words) % (size_t)length != 0) {
    msg_error("Keyword list is improperly formed.");
    return;
  }
  // The copy is made before the slot changes, so a failed allocation keeps the old list in use.
  char *copy = strdup(words);
  if (copy == nullptr) {
    malloc_error();
    return;
  }
  // Lists are indexed by word length minus one. The previous list goes back to the script together
  // with its ownership, or an empty string does when there was none, so a successful call pushes
  // exactly one value; the error paths push none.
  char *old = t->keywords[table][length - 1];
  t->keywords[table][length - 1] = copy;
  if (old != nullptr) Kiln_push_malloced_string(old);
  else Kiln_push_string("");
}

// ---- Positions ---------------------------------------------------------------------------

// Where a scan stands: the line, its number and an offset in it.
struct Scan_Pos {
  Line *line;
  int n;
  int i;
};

static void go_to(const Scan_Pos &p) {
  CLine = p.line;
  LineNum = p.n;
  // The scans can stop one step outside the text, at -1 or past the end, so the offset is clamped
  // to the line before it becomes the point.
  Point = p.i < 0 ? 0 : p.i;
  if (Point > CLine->len) Point = CLine->len;
}

// Length of a line's text without its newline.
static int text_len(const Line *l) {
  int n = l->len;
  if (n > 0 && l->data[n - 1] == '\n') n--;
  return n;
}

static int is_two_byte(const Syntax_Table *t) { return (t->flags & SYN_TWO_BYTE) != 0; }

// Offsets outside the line read as 0, which lets the two-byte checks look one byte ahead or behind
// without testing the line's edges first.
static unsigned char byte_at(const Line *l, int i) { return i >= 0 && i < l->len ? l->data[i] : 0; }

// ---- Forward matching ----------------------------------------------------------------------

static int match_forward(const Syntax_Table *t, unsigned char w) {
  // Scans from the byte after the point to the end of the buffer, counting brackets of every kind
  // in one depth. From the first byte of "(a[b])" the depth rises to 2 at "[", falls to 1 at "]",
  // and ")" then ends the scan with 1. In "(a]" the "]" ends it with 0, because w is ")". Without
  // an ending bracket the result is -1 inside a string, -2 inside a comment, else 0.
  int depth = 1, two = is_two_byte(t);
  unsigned char in_string = 0;
  int in_comment = 0;
  Scan_Pos p = {CLine, LineNum, Point + 1};
  for (;;) {
    while (p.i < p.line->len) {
      unsigned char c = p.line->data[p.i];
      int k = t->char_flags[c];
      if (!(k & Match_Classes)) {
        p.i++;
        continue;
      }
      unsigned char next = byte_at(p.line, p.i + 1);
      if ((k & SYN_COMMENT) && !in_string) {
        if (in_comment && c == t->comment_end1 && (!two || next == t->comment_end2)) {
          in_comment = 0;
          p.i += two ? 2 : 1;
          continue;
        }
        if (!in_comment && c == t->comment_start1 && (!two || next == t->comment_start2)) {
          if (t->flags & SYN_EOL_COMMENT) p.i = p.line->len;
          else {
            in_comment = 1;
            p.i += two ? 2 : 1;
          }
          continue;
        }
      }
      if (k & SYN_STRING) {
        if (!in_comment) {
          if (!in_string) in_string = c;
          else if (c == in_string) in_string = 0;
        }
      } else if ((k & SYN_OPEN) && !in_string && !in_comment) {
        depth++;
      } else if ((k & SYN_CLOSE) && !in_string && !in_comment) {
        if (depth == 1) {
          go_to(p);
          return c == w ? 1 : 0;
        }
        depth--;
      } else if (k & SYN_QUOTE) {
        // The byte after a quote character is skipped together with it, so an escaped delimiter
        // neither closes a string nor changes the depth. The offset may pass the line's end, which
        // the loop condition handles.
        p.i++;
      }
      p.i++;
    }
    if (p.line->next == nullptr) break;
    p.line = p.line->next;
    p.n++;
    p.i = 0;
  }
  // No bracket ended the scan, so the point is left at the end of the last line's text.
  p.i = text_len(p.line);
  go_to(p);
  return in_string ? -1 : in_comment ? -2 : 0;
}

// ---- Backward matching ---------------------------------------------------------------------

// Offset of the first comment opener outside strings on a line, or its text length.
static int first_comment_opener(const Syntax_Table *t, const Line *l) {
  // Reads forward from the line's start, because only that direction tells whether an opener lies
  // inside a string. In a "%" comment mode, the line a "%" b % c gives the offset of the second
  // "%".
  int two = is_two_byte(t), len = text_len(l);
  unsigned char in_string = 0;
  for (int i = 0; i < len; i++) {
    unsigned char c = l->data[i];
    if (t->quote_char && c == t->quote_char) {
      i++;
      continue;
    }
    if (in_string) {
      if (c == in_string) in_string = 0;
      continue;
    }
    if (t->char_flags[c] & SYN_STRING) in_string = c;
    else if (c == t->comment_start1 && (!two || byte_at(l, i + 1) == t->comment_start2)) return i;
  }
  return len;
}

// The line before ends in the quote char and its newline: a continued string.
static int continues_string(const Syntax_Table *t, const Line *l) {
  return l != nullptr && t->quote_char && l->len >= 2 && l->data[l->len - 1] == '\n' &&
         l->data[l->len - 2] == t->quote_char;
}

struct Back_Scan {
  const Syntax_Table *t;
  unsigned char w;
  int depth, in_comment;
  unsigned char in_string;
  Scan_Pos opened;  // where the scan last entered a string
  // The comment delimiters as met when reading backward: the _b byte comes first and the _a byte
  // lies before it. With one-byte delimiters both hold the same byte.
  unsigned char start_a, start_b, end_a, end_b;
};

// One byte of the backward scan at s->p; returns 1 when the scan ended with
// *result set, else 0 with p.i moved on.
static int back_step(Back_Scan *s, Scan_Pos *p, int *result) {
  const Syntax_Table *t = s->t;
  int two = is_two_byte(t);
  unsigned char c = p->line->data[p->i];
  int k = t->char_flags[c];
  if (!(k & Match_Classes)) {
    p->i--;
    return 0;
  }
  if (t->quote_char && byte_at(p->line, p->i - 1) == t->quote_char) {
    int j = p->i - 1;
    while (j >= 0 && p->line->data[j] == t->quote_char) j--;
    // Going backward, an escape is known only from the run of quote characters before the byte. An
    // odd run escapes it, and the scan jumps to before the run; with two backslashes before a
    // quotation mark they escape each other, and the mark counts as a real delimiter.
    if ((p->i - 1 - j) % 2 == 1) {
      p->i = j;
      return 0;
    }
  }
  int width = two ? 2 : 1;
  unsigned char before = byte_at(p->line, p->i - 1);
  if ((k & SYN_COMMENT) && !(s->in_string && !s->in_comment)) {
    int at_end = c == s->end_b && (!two || (p->i > 0 && before == s->end_a));
    int at_start = c == s->start_b && (!two || (p->i > 0 && before == s->start_a));
    // Backward, a closer enters a comment and an opener leaves it. It counts only outside a
    // comment, so a second closer further left in the same comment changes nothing.
    if (!s->in_comment && at_end) {
      s->in_comment = 1;
      p->i -= width;
      return 0;
    }
    if (at_start) {
      if (s->in_comment && !s->in_string) {
        s->in_comment = 0;
        p->i -= width;
        return 0;
      }
      // An opener met outside a comment means the scan began inside one. The point goes to the
      // opener's first byte, which for a two-byte opener is one to the left, and the result is -2.
      p->i -= width - 1;
      go_to(*p);
      *result = -2;
      return 1;
    }
  }
  if (k & SYN_STRING) {
    if (!s->in_comment) {
      if (!s->in_string) {
        s->in_string = c;
        s->opened = *p;
      } else if (c == s->in_string) {
        s->in_string = 0;
      }
    }
  } else if ((k & SYN_OPEN) && !s->in_string && !s->in_comment) {
    // The roles of the brackets are swapped here: closers add depth and openers remove it. The
    // opener met at depth 1 ends the scan, whether or not it is the expected kind.
    if (s->depth == 1) {
      go_to(*p);
      *result = c == s->w ? 1 : 0;
      return 1;
    }
    s->depth--;
  } else if ((k & SYN_CLOSE) && !s->in_string && !s->in_comment) {
    s->depth++;
  }
  p->i--;
  return 0;
}

// Where the scan of a previous line starts: its text end, or just before a trailing comment.
static int back_line_start(const Syntax_Table *t, const Line *l) {
  // Reading a line backward would meet the text of a trailing comment before its opener, so with
  // line comments the scan starts to the left of that opener. An empty line, or one that is
  // entirely comment, gives -1 and is passed over.
  if (t->flags & SYN_EOL_COMMENT) return first_comment_opener(t, l) - 1;
  return text_len(l) - 1;
}

static int match_backward(const Syntax_Table *t, unsigned char w, int count) {
  Back_Scan s = {};
  s.t = t;
  s.w = w;
  s.depth = 1;
  int two = is_two_byte(t);
  // With one-byte comments the _b fields take the only byte there is, so back_step can compare the
  // current byte with them in both modes.
  s.start_b = two ? t->comment_start2 : t->comment_start1;
  s.start_a = t->comment_start1;
  s.end_b = two ? t->comment_end2 : t->comment_end1;
  s.end_a = t->comment_end1;
  Scan_Pos p = {CLine, LineNum, Point - 1};
  int result;
  for (;;) {
    while (p.i >= 0)
      if (back_step(&s, &p, &result)) return result;
    // A string still open at the start of its line is taken as a stray mark, such as the
    // apostrophe in a comment's "don't". The scan resumes to the left of the mark, so each retry
    // has less of the line to read and the loop ends.
    if (s.in_string && !s.in_comment && !continues_string(t, p.line->prev)) {
      // An unbalanced delimiter: resume just before it, taking it as inside a comment
      // unless its line is itself continued.
      p = s.opened;
      if (!continues_string(t, p.line)) s.in_comment = 1;
      s.in_string = 0;
      p.i--;
      continue;
    }
    if (p.line->prev == nullptr) break;
    // The count includes the starting line: with 1000, the scan gives up after the thousandth
    // line, returns 2 and leaves the point at the start of that line. Callers can thus tell a
    // search cut short from a mismatch, which is 0.
    if (--count <= 0) {
      p.i = 0;
      go_to(p);
      return 2;
    }
    p.line = p.line->prev;
    p.n--;
    p.i = back_line_start(t, p.line);
  }
  p.i = 0;
  go_to(p);
  return s.in_string ? -1 : s.in_comment ? -2 : 0;
}

// ---- Matching commands ---------------------------------------------------------------------

int find_matching_delimiter(int ch) {
  Syntax_Table *t = buffer_syntax_table(CBuf);
  if (t == nullptr || CLine == nullptr) return 0;
  // A zero argument stands for the byte at the point. The range check after it keeps ch a valid
  // index for the 256-entry tables, and 0 is also what the end of the line yields.
  if (ch == 0) ch = Point < CLine->len ? CLine->data[Point] : 0;
  if (ch <= 0 || ch > 255) return 0;
  unsigned char w = t->matching[ch];
  if (w == 0) return 0;
  // Both matchers move the point whatever they return, so a caller that wants to stay in place has
  // to save the line, offset and line number itself, as blink_match does.
  if (t->char_flags[ch] & SYN_OPEN) return match_forward(t, w);
  return match_backward(t, w, 5000);
}

int goto_match(void) {
  Syntax_Table *t = buffer_syntax_table(CBuf);
  int result = 0;
  if (t != nullptr && CLine != nullptr && Point < CLine->len) {
    unsigned char ch = CLine->data[Point], w = t->matching[ch];
    if (w != 0) result = (t->char_flags[ch] & SYN_OPEN) ? match_forward(t, w) : match_backward(t, w, LineNum);
  }
  // Only 1 counts as success here; a mismatch, an unclosed string or comment and a byte that is no
  // bracket share one message, which is withheld in the minibuffer.
  if (result == 1) return 1;
  if (!window_is_minibuffer(JWindow)) msg_error("Mismatch!!");
  return 0;
}

static int line_shown(const Window *w, const Line *target) {
  // Walks at most as many lines as the window has rows, starting at its top line, and compares
  // line pointers rather than numbers.
  const Line *l = w->beg.line;
  for (int i = 0; i < w->rows && l != nullptr; i++, l = l->next)
    if (l == target) return 1;
  return 0;
}

static std::string line_text(const Line *l) {
  return l == nullptr ? std::string() : std::string((const char *)l->data, (size_t)text_len(l));
}

static int first_non_blank(const Line *l, int at) {
  for (int i = 0; i < at; i++)
    if (l->data[i] != ' ' && l->data[i] != '\t') return 0;
  return 1;
}

// Shows where a match ended: the cursor on a visible opener, else its line as a message.
static void show_match(int result) {
  if (result == 1) {
    if (JWindow != nullptr && JWindow->buffer == CBuf && line_shown(JWindow, CLine)) {
      Cursor_Motion = 1;  // the update places the cursor only after a motion
      update(nullptr, 0, 1);
      input_pending(10);
      return;
    }
    std::string text = line_text(CLine);
    // An opener that begins its line says little alone, so the line before is put in front: "if
    // (x)" followed by a line "{" gives "Matches if (x){".
    if (first_non_blank(CLine, Point)) text = line_text(CLine->prev) + text;
    message(("Matches " + text).c_str());
  } else if (result == 0 && CBuf->modes != 1 && !window_is_minibuffer(JWindow)) {
    message("Mismatch??");
  }
}

void blink_match(void) {
  if (!Blink_Flag || Repeat_Factor != nullptr || Batch) return;
  Syntax_Table *t = buffer_syntax_table(CBuf);
  if (t == nullptr || CLine == nullptr || Point == 0) return;
  // A window that needs redrawing is updated first, because show_match decides from its top line
  // whether the opener is visible. If the update leaves it trashed, the blink is dropped.
  if (JWindow != nullptr && JWindow->trashed) {
    update(nullptr, 0, 1);
    if (JWindow->trashed) return;
  }
  Line *line = CLine;
  int point = Point, n = LineNum;
  // The closer is the byte just before the point, hence the step back; Point was checked to be
  // non-zero above. The matcher then starts left of the closer.
  Point--;
  unsigned char w = t->matching[CLine->data[Point]];
  int result = w != 0 ? match_backward(t, w, 1000) : 0;
  show_match(result);
  // The position is put back whatever the matcher found, and Cursor_Motion is set so that the next
  // update also returns the cursor.
  CLine = line;
  Point = point;
  LineNum = n;
  Cursor_Motion = 1;
}

static void blink_if_closer(unsigned char c) {
  if (!Blink_Flag || Batch) return;  // no need to look at the keyboard
  Syntax_Table *t = buffer_syntax_table(CBuf);
  // The keyboard is asked last, after the cheap class test, and waiting input cancels the blink so
  // that fast typing is not held up.
  if (t != nullptr && (t->char_flags[c] & SYN_CLOSE) && !input_pending(0)) blink_match();
}

int parse_to_point(void) {
  Syntax_Table *t = buffer_syntax_table(CBuf);
  if (t == nullptr || CLine == nullptr) return 0;
  int two = is_two_byte(t), in_comment = 0;
  unsigned char in_string = 0;
  int end = Point < CLine->len ? Point : CLine->len;
  for (int i = 0; i < end; i++) {
    unsigned char c = CLine->data[i], next = byte_at(CLine, i + 1);
    if (in_comment) {
      if (c != t->comment_end1 || (two && next != t->comment_end2)) continue;
      in_comment = 0;
      if (two) i++;
      continue;
    }
    if (in_string) {
      // Inside a string the quote character swallows the byte after it; outside strings and
      // comments it has no effect here.
      if (t->quote_char && c == t->quote_char) i++;
      else if (c == in_string) in_string = 0;
      continue;
    }
    if (t->comment_start1 && c == t->comment_start1 && (!two || next == t->comment_start2)) {
      in_comment = 1;
      if (two) i++;
    } else if (c && (c == t->string_char1 || c == t->string_char2)) {
      in_string = c;
    }
  }
  return in_string ? -1 : in_comment ? -2 : 0;
}

// ---- Colour objects ------------------------------------------------------------------------

struct Color_Name {
  const char *name;
  int object;
};

// The colour objects in number order.
static const Color_Name Color_Names[] = {
    {"normal", 0},   {"cursor", 1},  {"status", 2},     {"region", 3},     {"menu", 4},
    {"operator", 5}, {"number", 6},  {"string", 7},     {"comment", 8},    {"delimiter", 9},
    {"preprocess", 10}, {"message", 11}, {"error", 12}, {"dollar", 13},
};
static_assert(sizeof Color_Names / sizeof Color_Names[0] == 14, "objects 0..13 by name");

int color_number(const char *name) {
  // Prefixes are enough for these two: "delim" and "delimiter" give the same object, and
  // "keyword3" gives COLOR_KEYWORD + 3, while "keyword" without a digit is the base object. Other
  // names have to match in full, and an unknown one gives -1.
  if (strncmp(name, "delim", 5) == 0) return COLOR_DELIMITER;
  if (strncmp(name, "keyword", 7) == 0) {
    char d = name[7];
    return d >= '0' && d <= '9' ? COLOR_KEYWORD + (d - '0') : COLOR_KEYWORD;
  }
  for (const Color_Name &c : Color_Names)
    if (strcmp(c.name, name) == 0) return c.object;
  return -1;
}

void set_color(const char *name, const char *fg, const char *bg) {
  if (tt_set_color != nullptr) tt_set_color(color_number(name), name, fg, bg);
}

void set_color_object(int n, const char *fg, const char *bg) {
  if (n >= 0 && n < 128 && tt_set_color != nullptr) tt_set_color(n, nullptr, fg, bg);
}

static int screen_cols(void) { return tt_Screen_Cols != nullptr && *tt_Screen_Cols > 0 ? *tt_Screen_Cols : 80; }

void set_column_colors(int colour, int first, int last) {
  if (colour < 0 || colour > 127) return;
  int cols = screen_cols();
  if (CBuf->column_colors == nullptr) {
    // The array is created zeroed on first use, so columns that were not given a colour hold 0.
    unsigned char *a = (unsigned char *)calloc((size_t)cols + 1, 1);
    if (a == nullptr) return;
    CBuf->column_colors = a;
  }
  CBuf->column_colors_on = 1;
  // Columns count from 1 and both ends are included: 3 to 5 fills entries 2 to 4. The range is
  // clamped to the screen, and an empty range still switches the column colours on.
  if (last > cols) last = cols;
  if (first < 1) first = 1;
  for (int c = first; c <= last; c++) CBuf->column_colors[c - 1] = (unsigned char)colour;
}

// ---- Highlighting --------------------------------------------------------------------------

// What init_syntax_highlight cached for the buffer being drawn.
static const Syntax_Table *Hl_Table;
static const unsigned char *Hl_Columns; // column colours while on, else null
static int Hl_Columns_Width;
static int Hl_Has_Keywords;

void init_syntax_highlight(void) {
  Syntax_Table *t = buffer_syntax_table(CBuf);
  Hl_Columns = CBuf != nullptr && CBuf->column_colors_on ? CBuf->column_colors : nullptr;
  Hl_Columns_Width = screen_cols();
  Hl_Table = t;
  Hl_Has_Keywords = 0;
  if (t != nullptr)
    for (int i = 0; i < 2; i++)
      for (int n = 0; n < SYN_MAX_KEYWORD; n++)
        if (t->keywords[i][n] != nullptr) Hl_Has_Keywords = 1;
  // The default table does not count as highlighting, so a buffer without its own table is
  // coloured only while its column colours are on.
  Mode_Has_Syntax_Highlight = Hl_Columns != nullptr || (t != nullptr && t != &Default_Syntax_Table);
}

// A character beyond a byte (UTF-8 mode) counts as the word byte 0xFF.
static unsigned char ch_of(Screen_Cell c) { return CELL_CHAR(c) < 256 ? (unsigned char)CELL_CHAR(c) : 0xFF; }
// The character is kept and its colour replaced, so when two rules touch the same cell the later
// one wins.
static void paint(Screen_Cell *c, int obj) { *c = CELL(CELL_CHAR(*c), obj); }
static void paint_run(Screen_Cell *from, Screen_Cell *to, int obj) {
  for (; from < to; from++) paint(from, obj);
}

// Whether n cells starting at word are in a list of n-byte keywords (sorted ascending).
static int keyword_in_list(const char *list, const Screen_Cell *word, int n, int fold) {
  if (list == nullptr) return 0;
  size_t len = strlen(list);
  // Compares the word with each n-byte entry and relies on the ascending order to stop early. For
  // "go" in "doif", "do" is smaller and is passed, then "i" is greater than "g" and the search
  // ends. Folding lowers the word but not the list, so a case-folding table needs its keywords in
  // lower case.
  for (size_t at = 0; at + (size_t)n <= len; at += (size_t)n) {
    const unsigned char *e = (const unsigned char *)list + at;
    int k = 0;
    unsigned char wc = 0;
    for (; k < n; k++) {
      wc = ch_of(word[k]);
      if (fold) wc = Chg_LCase_Lut[wc];
      if (e[k] != wc) break;
    }
    if (k == n) return 1;
    if (e[k] > wc) return 0;
  }
  return 0;
}

// Colours a comment from its opener at p; returns the cell after its closer.
static Screen_Cell *colour_comment(const Syntax_Table *t, Screen_Cell *p, Screen_Cell *end) {
  int two = is_two_byte(t);
  Screen_Cell *q = p + (two && p + 1 < end ? 2 : 1);
  paint_run(p, q, COLOR_COMMENT);
  for (; q < end; q++) {
    paint(q, COLOR_COMMENT);
    if (ch_of(*q) != t->comment_end1) continue;
    if (!two) return q + 1;
    if (q + 1 < end && ch_of(q[1]) == t->comment_end2) {
      paint(q + 1, COLOR_COMMENT);
      return q + 2;
    }
  }
  return end;
}

static Screen_Cell *colour_string(const Syntax_Table *t, Screen_Cell *p, Screen_Cell *end) {
  unsigned char delim = ch_of(*p);
  paint(p++, COLOR_STRING);
  for (; p < end; p++) {
    paint(p, COLOR_STRING);
    unsigned char c = ch_of(*p);
    if (c == delim) return p + 1;
    // The escaped cell is painted and passed in one step, so an escaped delimiter does not end the
    // string. A quote character in the last cell has nothing after it to take.
    if (t->quote_char && c == t->quote_char && p + 1 < end) paint(++p, COLOR_STRING);
  }
  return end;
}

static int is_word(const Syntax_Table *t, Screen_Cell c) { return t->char_flags[ch_of(c)] & SYN_WORD; }

static Screen_Cell *colour_word(const Syntax_Table *t, Screen_Cell *p, Screen_Cell *end) {
  Screen_Cell *q = p;
  while (q < end && is_word(t, *q)) q++;
  int n = (int)(q - p);
  // The caller has already seen a word byte, so n is at least 1 and n - 1 is a valid index. Longer
  // words have no list and keep their colour; list 0 is tried before list 1.
  if (n <= SYN_MAX_KEYWORD && Hl_Has_Keywords) {
    int fold = t->flags & SYN_CASE_FOLD;
    if (keyword_in_list(t->keywords[0][n - 1], p, n, fold)) paint_run(p, q, COLOR_KEYWORD);
    else if (keyword_in_list(t->keywords[1][n - 1], p, n, fold)) paint_run(p, q, COLOR_KEYWORD1);
  }
  return q;
}

static Screen_Cell *colour_number(const Syntax_Table *t, Screen_Cell *p, Screen_Cell *end) {
  if (ch_of(*p) == '-') {
    // A minus sign in the number class belongs to a number only when a number byte follows: "-5"
    // is painted as one number, while the sign in "- 5" becomes an operator.
    if (!(p + 1 < end && (t->char_flags[ch_of(p[1])] & SYN_NUMBER))) {
      paint(p, COLOR_OPERATOR);
      return p + 1;
    }
    paint_run(p, p + 2, COLOR_NUMBER);
    p += 2;
  }
  while (p < end && (t->char_flags[ch_of(*p)] & SYN_NUMBER)) paint(p++, COLOR_NUMBER);
  return p;
}

static Screen_Cell *colour_tag(const Syntax_Table *t, Screen_Cell *p, Screen_Cell *end) {
  paint(p++, COLOR_KEYWORD);
  for (; p < end; p++) {
    paint(p, COLOR_KEYWORD);
    if (t->char_flags[ch_of(*p)] & SYN_TAG_CLOSE) return p + 1;
  }
  return end;
}

static Screen_Cell *colour_sequence(const Syntax_Table *t, Screen_Cell *p, Screen_Cell *end) {
  paint(p++, COLOR_KEYWORD);
  // A quote character takes a whole run of word bytes after it, as in \alpha, or else just one
  // other cell, as in \%.
  if (p < end && is_word(t, *p)) {
    while (p < end && is_word(t, *p)) paint(p++, COLOR_KEYWORD);
  } else if (p < end) {
    paint(p++, COLOR_KEYWORD);
  }
  return p;
}

// The comment rules of one cell; returns the next cell, or null when the rule
// does not apply. *done is set when the rest of the row was coloured.
static Screen_Cell *comment_rule(const Syntax_Table *t, Screen_Cell *p, Screen_Cell *end, Screen_Cell **mark,
                                 int *done) {
  unsigned char c = ch_of(*p);
  int f = t->flags;
  if (f & SYN_TWO_BYTE) {
    if (p + 1 >= end) return nullptr;
    unsigned char next = ch_of(p[1]);
    if (c == t->comment_start1 && next == t->comment_start2) return colour_comment(t, p, end);
    if (c == t->comment_end1 && next == t->comment_end2) {
      paint_run(*mark, p + 2, COLOR_COMMENT);
      *mark = p + 2;
      return p + 2;
    }
    if ((f & SYN_C_EXTRAS) && c == '/' && next == '/') {
      paint_run(p, end, COLOR_COMMENT);
      *done = 1;
      return end;
    }
    return nullptr;
  }
  if (f & SYN_EOL_COMMENT) {
    paint_run(p, end, COLOR_COMMENT);
    *done = 1;
    return end;
  }
  if (c == t->comment_start1) return colour_comment(t, p, end);
  if (c == t->comment_end1) {
    paint_run(*mark, p + 1, COLOR_COMMENT);
    *mark = p + 1;
    return p + 1;
  }
  return nullptr;
}

// One cell of the walk; returns the cell to go on from (end when the row is done).
static Screen_Cell *highlight_cell(const Syntax_Table *t, Screen_Cell *p, Screen_Cell *end, Screen_Cell **mark) {
  unsigned char c = ch_of(*p);
  int k = t->char_flags[c];
  // A digit that is in both classes starts a number, while a letter in both starts a word. So "x1"
  // is one word, and "0x1F" is one number when x and F are also in the number class.
  if ((k & SYN_WORD) && (c > '9' || !(k & SYN_NUMBER))) return colour_word(t, p, end);
  if (k == 0) return p + 1;
  if (k & SYN_DELIM) {
    paint(p, COLOR_DELIMITER);
    return p + 1;
  }
  if (k & SYN_STRING) return colour_string(t, p, end);
  if (k & SYN_COMMENT) {
    int done = 0;
    Screen_Cell *q = comment_rule(t, p, end, mark, &done);
    // A null result means the byte is no comment delimiter here, so it falls through to the later
    // rules: a lone "/" that is also an operator gets the operator colour.
    if (q != nullptr) return done ? end : q;
  }
  if (k & SYN_OPERATOR) {
    paint(p, COLOR_OPERATOR);
    return p + 1;
  }
  if (k & SYN_NUMBER) return colour_number(t, p, end);
  if (k & SYN_TAG_OPEN) return colour_tag(t, p, end);
  if (k & SYN_TAG_CLOSE) {
    paint_run(*mark, p + 1, COLOR_KEYWORD);
    *mark = p;
    return p + 1;
  }
  if (k & (SYN_OPEN | SYN_CLOSE)) {
    paint(p, COLOR_DELIMITER);
    return p + 1;
  }
  if ((k & SYN_QUOTE) && (t->flags & SYN_QUOTE_SEQUENCE)) return colour_sequence(t, p, end);
  return p + 1;
}

static void column_colours(Screen_Cell *row, Screen_Cell *end) {
  int n = (int)(end - row);
  if (n > Hl_Columns_Width) n = Hl_Columns_Width;
  // The column colour is combined by OR with the colour already in the cell, so an entry of 0
  // changes nothing.
  for (int k = 0; k < n; k++) row[k] = CELL(CELL_CHAR(row[k]), CELL_COLOUR(row[k]) | Hl_Columns[k]);
}

// A "*" continuation line of a block comment: a run of "*" then a blank or the row end.
static int continues_comment(Screen_Cell *p, Screen_Cell *end) {
  if (p >= end || ch_of(*p) != '*') return 0;
  while (p < end && ch_of(*p) == '*') p++;
  return p == end || ch_of(*p) == ' ' || ch_of(*p) == '\t';
}

static void syntax_highlight(Screen_Cell *row, Screen_Cell *end) {
  // Column colours take the place of syntax colouring; while they are on, the table is not
  // consulted.
  if (Hl_Columns != nullptr) {
    column_colours(row, end);
    return;
  }
  const Syntax_Table *t = Hl_Table;
  if (t == nullptr || row >= end) return;
  unsigned char first = ch_of(*row);
  // The preprocess character counts only in the very first cell, before blanks are skipped, so an
  // indented one gets the ordinary rules.
  if (t->preprocess_char && first == t->preprocess_char) {
    paint_run(row, end, COLOR_PREPROCESS);
    return;
  }
  // In this mode a row is a comment when its first cell is neither blank nor a digit; the other
  // rows go on to the cell rules.
  if ((t->flags & SYN_COLUMN1_COMMENT) && first != ' ' && first != '\t' && !(first >= '0' && first <= '9')) {
    paint_run(row, end, COLOR_COMMENT);
    return;
  }
  Screen_Cell *p = row;
  while (p < end && ch_of(*p) == ' ') p++;
  if (p == end) return;
  if ((t->flags & SYN_C_EXTRAS) && continues_comment(p, end)) p = colour_comment(t, p, end);
  // The mark starts after the leading blanks and after a continued comment, so a stray closer
  // further on repaints from there.
  Screen_Cell *mark = p;
  while (p < end) p = highlight_cell(t, p, end, &mark);
}

// A new buffer starts with the default table; in place before any code runs.
static Syntax_Table *default_table(void) { return &Default_Syntax_Table; }
[[maybe_unused]] static const bool Buffer_Syntax_Installed = (Buffer_Defaults.syntax_table = default_table, true);
[[maybe_unused]] static const bool Blink_Hook_Installed = (Command_Hooks.blink_match = blink_if_closer, true);
