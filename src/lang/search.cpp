// Owns the editor's searches over buffer text (literal, line-start and
// regular-expression), the search key and regular-expression record they
// share, the match registers as the editor reads them, and the file scans.
#include "lang/search.h"

#include <stdlib.h>
#include <string.h>

#include <string>

#include "core/buffer.h"
#include "core/cmds.h"
#include "core/ins.h"
#include "core/report.h"
#include "files/vfile.h"
#include "kiln/klerr.h"
#include "kiln/kltypes.h"

// Finds text in the current buffer and in files, and keeps the registers of the last
// regular-expression match for later use. Literal and line-start searches move the point only on
// success; a regular-expression search moves it while working, so re_search saves it and puts it
// back on failure. A pattern is compiled into one shared record, run, and then detached from its
// buffers, while the registers stay for regexp_match_usable and regexp_group. The literal search
// also serves patterns that are plain strings, and lets other patterns skip lines that lack a
// required string.
static KLsearch_Key Search_Key;
static KLregexp_Record Regexp_Record;
int Regexp_Search_Made = 0;

static const char *Compile_Error = "Unable to compile pattern.";

// End of a line's text: before its newline, if it has one.
static int text_end(const Line *l) {
  return l->len > 0 && l->data[l->len - 1] == '\n' ? l->len - 1 : l->len;
}

static int clamped_point(void) {
  if (Point < 0) return 0;
  return Point > CLine->len ? CLine->len : Point;
}

// ---- Literal searches --------------------------------------------------------

int search(const char *str, int dir, int n) {
  if (CLine == nullptr || (dir != 1 && dir != -1)) return 0;
  int k = KLsearch_init(str, dir, Case_Sensitive, &Search_Key);
  if (k <= 0) return 0;

  Line *line = CLine;
  int p = clamped_point(), from, to;
  if (dir > 0) {
    from = p;
    to = line->len;
  } else {
    from = 0;
    // A backward match must start before the point but may run past it. With the point at 5 and a
    // 3-byte key, the region ends at 7, so the last possible start is 4.
    to = p > 0 ? (p + k - 1 < line->len ? p + k - 1 : line->len) : 0;
  }
  int count = 0;
  for (;;) {
    const unsigned char *m = to > from ? KLsearch(line->data + from, line->data + to, &Search_Key) : nullptr;
    if (m != nullptr) {
      CLine = line;
      // Position and line number change only here, so a failed search leaves them as they were.
      LineNum += dir > 0 ? count : -count;
      Point = (int)(m - line->data);
      return k;
    }
    // The current line counts towards n: 1 stops after it, while 0 means no limit.
    if (n > 0 && --n == 0) return 0;
    line = dir > 0 ? line->next : line->prev;
    if (line == nullptr) return 0;
    count++;
    from = 0;
    to = line->len;
  }
}

int search_forward(const char *str) { return search(str, 1, 0); }
int search_backward(const char *str) { return search(str, -1, 0); }
int forward_search_line(const char *str) { return search(str, 1, 1); }
int backward_search_line(const char *str) { return search(str, -1, 1); }

// Reads k bytes from both arrays, so the caller checks the line's length first.
static int prefix_equal(const unsigned char *a, const unsigned char *b, int k) {
  for (int i = 0; i < k; i++) {
    if (Case_Sensitive ? a[i] != b[i] : Chg_UCase_Lut[a[i]] != Chg_UCase_Lut[b[i]]) return 0;
  }
  return 1;
}

// Explicit length, so that the _char form can look for a NUL byte.
static int bol_search(const unsigned char *s, int k, int dir) {
  if (CLine == nullptr) return 0;
  Kiln_init_case_tables();
  Line *line = CLine;
  int count = 0;
  // Going forward, a point beyond column 0 has already passed this line's start. Going backward, a
  // point at column 0 sits on it, so the search begins one line earlier.
  if (dir > 0 ? Point > 0 : Point == 0) {
    line = dir > 0 ? line->next : line->prev;
    count = 1;
  }
  for (; line != nullptr; line = dir > 0 ? line->next : line->prev, count++) {
    if (line->len >= k && prefix_equal(line->data, s, k)) {
      CLine = line;
      Point = 0;
      LineNum += dir > 0 ? count : -count;
      return k;
    }
  }
  return 0;
}

int bol_fsearch(const char *str) { return bol_search((const unsigned char *)str, (int)strlen(str), 1); }
int bol_bsearch(const char *str) { return bol_search((const unsigned char *)str, (int)strlen(str), -1); }

int search_char(int c, int dir, int n) {
  char s[2] = {(char)(c & 0xFF), 0};
  return search(s, dir, n);
}

int bol_search_char(int c, int dir) {
  unsigned char s = (unsigned char)(c & 0xFF);
  return bol_search(&s, 1, dir);
}

// ---- Regular expressions ---------------------------------------------------

// Compile into the shared record with the code in the caller's buffer.
static int compile_pattern(const char *pattern, unsigned char *code) {
  // The record only points at the pattern and the code buffer, so both must stay alive until
  // matching is over.
  Regexp_Record.pat = pattern;
  Regexp_Record.buf = code;
  Regexp_Record.buf_len = REGEXP_CODE_SIZE;
  Regexp_Record.case_sensitive = Case_Sensitive;
  Regexp_Search_Made = 1;
  if (Kiln_regexp_compile(&Regexp_Record) == 0) return 1;
  msg_error(Compile_Error);
  return 0;
}

// The pattern and its code live only for one call.
static void release_pattern(void) {
  // The code is a local array of re_search or search_file, so these pointers would dangle after
  // the return. The registers and the offset are left alone for later group lookups.
  Regexp_Record.pat = nullptr;
  Regexp_Record.buf = nullptr;
}

// Try the current line; on success set the offset and the point.
static int match_line(int dir) {
  KLregexp_Record *rec = &Regexp_Record;
  const unsigned char *data = CLine->data;
  if (dir > 0) {
    if (Kiln_regexp_match(data + Point, CLine->len - Point, rec) == nullptr) return 0;
    // Registers count from the start of the text given to the matcher; the offset turns them into
    // positions in the line.
    rec->offset = Point;
  } else {
    if (Kiln_regexp_match(data, Point, rec) == nullptr) return 0;
    // An empty match right at the point does not lie before it. At column 0 it is let through, so
    // an empty line can still match.
    if (Point > 0 && rec->group_start[0] >= Point) return 0;
    rec->offset = 0;
    if (!rec->anchored) {
      // The match above may be the leftmost one, so starts are tried from the right to find the
      // nearest. For fo+ in "foo foo" with the point at 7, starts 6 and 5 fail and 4 matches. An
      // anchored pattern has only one possible start.
      for (int c = Point - 1; c >= 0; c--) {
        if (Kiln_regexp_match(data + c, Point - c, rec) != nullptr) {
          rec->offset = c;
          break;
        }
      }
    }
  }
  Point = rec->offset + rec->group_start[0];
  return 1;
}

// The search proper, with the pattern compiled; 0 leaves the point wherever.
static int re_search_compiled(int dir) {
  KLregexp_Record *rec = &Regexp_Record;
  if (rec->plain_string) {
    if (!search(rec->pat, dir, 0)) return 0;
    rec->group_start[0] = Point;
    rec->group_len[0] = (int)strlen(rec->pat);
    rec->offset = 0;
    // One more than the length, so that an empty match still differs from failure.
    return rec->group_len[0] + 1;
  }
  Point = clamped_point();
  if (rec->anchored) {
    // An anchored pattern can match only at a line start. Forward from mid-line that start is
    // already behind, and backward from column 0 only earlier lines remain.
    if (dir > 0 && Point > 0) {
      if (CLine->next == nullptr) return 0;
      CLine = CLine->next;
      LineNum++;
      Point = 0;
    } else if (dir < 0 && Point == 0) {
      if (!backwchars(1)) return 0;
    }
  }
  const char *must = (const char *)rec->must_match_str;
  // Lines without the required string can be skipped by the faster literal search. A single byte
  // is too common to be worth the extra pass.
  int prefilter = rec->must_match && strlen(must) >= 2;
  for (;;) {
    if (prefilter) {
      Line *line = CLine;
      int p = Point;
      if (!search(must, dir, 0)) return 0;
      // The literal search leaves the point on the required string, but the whole match may begin
      // before it. A new line is therefore tried from its edge, and the same line from the old
      // point.
      if (CLine != line) Point = dir > 0 ? 0 : text_end(CLine);
      else Point = p;
    }
    if (match_line(dir)) return rec->group_len[0] + 1;
    if (Kiln_Error) return 0;  // a matcher limit or an abort ends the search
    if (dir > 0) {
      if (CLine->next == nullptr) return 0;
      CLine = CLine->next;
      LineNum++;
      Point = 0;
    } else {
      if (CLine->prev == nullptr) return 0;
      CLine = CLine->prev;
      LineNum--;
      Point = text_end(CLine);
    }
  }
}

static int re_search(const char *pattern, int dir) {
  if (CLine == nullptr) return 0;
  Line *line = CLine;
  int point = Point, linenum = LineNum;
  unsigned char code[REGEXP_CODE_SIZE];
  int r = compile_pattern(pattern, code) ? re_search_compiled(dir) : 0;
  release_pattern();
  // The search steps through lines by moving the real point, so a failure has to restore all three
  // values.
  if (r == 0) {
    CLine = line;
    Point = point;
    LineNum = linenum;
  }
  return r;
}

int re_search_forward(const char *pattern) { return re_search(pattern, 1); }
int re_search_backward(const char *pattern) { return re_search(pattern, -1); }

// The registers refer to the current line. A match that takes in the line's
// newline is refused; on a last line without one, the match may end at the
// line's end (otherwise the final text of a buffer could never be replaced).
int regexp_match_usable(void) {
  const KLregexp_Record *rec = &Regexp_Record;
  if (!Regexp_Search_Made || CLine == nullptr || rec->group_start[0] < 0) return 0;
  long start = (long)rec->offset + rec->group_start[0];
  long end = start + rec->group_len[0];
  if (start < 0) return 0;
  // On a line holding "ab" and a newline, an end of 2 passes and 3 does not.
  if (end < CLine->len) return 1;
  return end == CLine->len && text_end(CLine) == CLine->len;
}

// Positions are indexes into the matched line and are not checked against its length, so callers
// ask regexp_match_usable first. On 0 the outputs stay unset.
int regexp_group(int n, int *from, int *len) {
  const KLregexp_Record *rec = &Regexp_Record;
  if (n < 0 || n >= KL_REGEXP_REGISTERS || rec->group_start[n] < 0) return 0;
  *from = rec->offset + rec->group_start[n];
  *len = rec->group_len[n];
  return 1;
}

void regexp_nth_match(int n) {
  if (!regexp_match_usable()) {
    // An error already pending is kept rather than overwritten.
    if (!Kiln_Error) Kiln_Error = KL_UNKNOWN_ERROR;
    return;
  }
  int from = 0, len = 0;
  std::string text;
  // A group that took no part in the match leaves the text empty, so one string is pushed all the
  // same.
  if (n >= 1 && regexp_group(n, &from, &len)) text.assign((const char *)CLine->data + from, (size_t)len);
  Kiln_push_string(text.c_str());
}

// ---- Files -------------------------------------------------------------------

// The lines that match, pushed while the file is read.
static int scan_file(VFILE *v, int prefilter, int max) {
  KLregexp_Record *rec = &Regexp_Record;
  int count = 0, len;
  unsigned char *line;
  while ((line = vgets(v, &len)) != nullptr) {
    if (prefilter && (len < Search_Key.key_len || KLsearch(line, line + len, &Search_Key) == nullptr)) continue;
    // A null result can also mean that the matcher failed, which ends the scan instead of skipping
    // the line. Plain strings were already decided by the literal test.
    if (!rec->plain_string && Kiln_regexp_match(line, len, rec) == nullptr) {
      if (Kiln_Error) break;
      continue;
    }
    char *copy = (char *)malloc((size_t)len + 1);
    if (copy != nullptr) {
      memcpy(copy, line, (size_t)len);
      // The line comes with a length, and the string pushed needs its own NUL.
      copy[len] = 0;
    }
    Kiln_push_malloced_string(copy);
    // A full stack raises an error here; the line is then not counted, so the count agrees with
    // what the caller can pop.
    if (Kiln_Error) break;
    count++;
    if (--max <= 0) break;
  }
  return count;
}

static int search_file_compiled(const char *file, int max) {
  KLregexp_Record *rec = &Regexp_Record;
  // A plain pattern is its own key, and its literal test is the whole test. Otherwise the required
  // string, if there is one, only filters lines before the matcher runs.
  const char *key = rec->plain_string ? rec->pat : rec->must_match ? (const char *)rec->must_match_str : nullptr;
  if (key != nullptr && KLsearch_init(key, 1, Case_Sensitive, &Search_Key) <= 0) return 0;
  VFILE *v = vopen(file, 0, 0);
  if (v == nullptr) return 0;
  int count = scan_file(v, key != nullptr, max);
  vclose(v);
  return count;
}

// Returns how many lines were pushed. The matcher runs on the shared record, so registers from an
// earlier buffer search cannot be relied on afterwards.
int search_file(const char *file, const char *pattern, int max) {
  unsigned char code[REGEXP_CODE_SIZE];
  int count = compile_pattern(pattern, code) ? search_file_compiled(file, max) : 0;
  release_pattern();
  return count;
}

// Compares exact bytes, whatever Case_Sensitive says; an empty prefix fits any line.
static int begins_with(const unsigned char *line, int len, const char *s, int k) {
  return len >= k && memcmp(line, s, (size_t)k) == 0;
}

// Inserts from the first line starting with begin up to, but not including, the next one starting
// with end. A begin line, two more and then the end line give 3. Without an end line the rest of
// the file goes in.
int insert_file_region(const char *file, const char *begin, const char *end) {
  VFILE *v = vopen(file, 0, 0);
  if (v == nullptr) return -1;
  // Checked after the open, so an unopenable file gives -1 even in a read-only buffer, and the
  // file must be closed here.
  if (CBuf->flags & BUFFER_READ_ONLY) {
    vclose(v);
    msg_error(Read_Only_Error);
    return 0;
  }
  int kb = (int)strlen(begin), ke = (int)strlen(end), len, count = 0;
  unsigned char *line;
  while ((line = vgets(v, &len)) != nullptr && !begins_with(line, len, begin, kb)) {
  }
  if (line != nullptr) {
    Suspend_Screen_Update = 1;
    quick_insert(line, len);
    count = 1;
    while ((line = vgets(v, &len)) != nullptr && !begins_with(line, len, end, ke)) {
      quick_insert(line, len);
      if (Kiln_Error) break;
      count++;
    }
  }
  vclose(v);
  return count;
}
