// Owns replacement at the point: replace_chars with its case preservation,
// replace-all, and replace_match with its template of group references.
#include "lang/replace.h"

#include <string.h>

#include <string>

#include "core/buffer.h"
#include "core/ins.h"
#include "core/report.h"
#include "kiln/klerr.h"
#include "kiln/klsearch.h"
#include "lang/search.h"

int Replace_Preserve_Case = 0;

// m bytes from a position on, line ends included.
static std::string text_from(const Line *line, int point, int m) {
  std::string text;
  while (m > 0 && line != nullptr) {
    int k = line->len - point < m ? line->len - point : m;
    if (k > 0) text.append((const char *)line->data + point, (size_t)k);
    m -= k > 0 ? k : 0;
    line = line->next;
    point = 0;
  }
  return text;
}

// The new text in the old text's case, byte by byte.
static std::string case_preserved(const std::string &old, const char *s) {
  std::string out(s);
  for (size_t i = 0; i < out.size() && i < old.size(); i++) {
    unsigned char o = (unsigned char)old[i], c = (unsigned char)out[i];
    if (Chg_UCase_Lut[o] != o) out[i] = (char)Chg_LCase_Lut[c];
    else if (Chg_LCase_Lut[o] != o) out[i] = (char)Chg_UCase_Lut[c];
  }
  return out;
}

int replace_chars(int n, const char *s) {
  if (CBuf->flags & BUFFER_READ_ONLY) {
    msg_error(Read_Only_Error);
    return 1;
  }
  if (n < 0) return 0;
  int len = (int)strlen(s);
  int preserve = Replace_Preserve_Case != 0 && len == n;
  clamp_point();
  Line *start_line = CLine;
  int start_point = Point;
  push_mark();
  int m = forwchars(n);
  std::string old;
  if (preserve && m == len) {
    Kiln_init_case_tables();
    old = text_from(start_line, start_point, m);
  } else {
    preserve = 0;
  }
  pop_mark(1);
  generic_deln(m);
  if (preserve) {
    std::string text = case_preserved(old, s);
    ins_chars((const unsigned char *)text.data(), len);
  } else {
    ins_chars((const unsigned char *)s, len);
  }
  return len;
}

static int replace_next(const char *old, const char *text) {
  if (!search(old, 1, 0)) return 0;
  replace_chars((int)strlen(old), text);
  return 1;
}

void replace_cmd(const char *old, const char *text) {
  if (CBuf->flags & BUFFER_READ_ONLY) {
    msg_error(Read_Only_Error);
    return;
  }
  push_spot();
  // Each search starts after the text just inserted, so it cannot loop.
  while (!Kiln_Error && replace_next(old, text)) {
  }
  pop_spot();
}

// The template: \\ a backslash, \& and \0 the match, \1..\9 a group; other
// escapes and newlines insert nothing.
static std::string expand_template(const char *s) {
  std::string out;
  for (const char *p = s; *p; p++) {
    if (*p == '\n') continue;
    if (*p != '\\') {
      out += *p;
      continue;
    }
    char c = *++p;
    if (c == 0) break;
    if (c == '\\') {
      out += '\\';
      continue;
    }
    int n = c == '&' ? 0 : c >= '0' && c <= '9' ? c - '0' : -1;
    int from, len;
    if (n >= 0 && regexp_group(n, &from, &len)) out.append((const char *)CLine->data + from, (size_t)len);
  }
  return out;
}

int replace_match(const char *s, int literal) {
  if (!regexp_match_usable()) return 0;
  if (CBuf->flags & BUFFER_READ_ONLY) {
    msg_error(Read_Only_Error);
    return 0;
  }
  int start, len;
  regexp_group(0, &start, &len);
  if (literal) {
    Point = start;
    deln(len);
    ins_chars((const unsigned char *)s, (int)strlen(s));
    return 1;
  }
  // The groups are read from the match, still in place before the point.
  std::string text = expand_template(s);
  Point = start + len;
  quick_insert((const unsigned char *)text.data(), (int)text.size());
  push_spot();
  Point = start;
  deln(len);
  pop_spot();
  return 1;
}
