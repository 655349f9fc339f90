// Buffers written as text with "|" at the point, for tables of editing and
// searching cases: set one up, and show one back in the same notation.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <string>

#include "core/buffer.h"
#include "core/ins.h"
#include "input/misc.h"
#include "kiln/klerr.h"
#include "kiln/kltypes.h"

inline void clear_editor_errors(void) {
  Kiln_Error = 0;
  Error_Buffer[0] = 0;
  Message_Buffer[0] = 0;
}

// The point onto byte offset at of the text s (the current buffer's text).
inline void point_text_goto(const std::string &s, size_t at) {
  goto_line(1 + (int)std::count(s.begin(), s.begin() + at, '\n'));
  size_t nl = at == 0 ? std::string::npos : s.rfind('\n', at - 1);
  Point = (int)(nl == std::string::npos ? at : at - nl - 1);
}

// A new current buffer holding sample without its markers, not modified:
// "|" is the point (the start when there is none); with marks set, a "^"
// pushes a mark there.
inline Buffer *point_text_setup(const std::string &sample, int marks = 0) {
  std::string s(sample);
  size_t mark = marks ? s.find('^') : std::string::npos;
  if (mark != std::string::npos) s.erase(mark, 1);
  size_t bar = s.find('|');
  if (bar != std::string::npos) {
    s.erase(bar, 1);
    if (mark != std::string::npos && mark > bar) mark--;
  } else {
    bar = 0;
  }
  Buffer *b = make_buffer();
  switch_to_buffer(b);
  ins_chars((const unsigned char *)s.data(), (int)s.size());
  if (mark != std::string::npos) {
    point_text_goto(s, mark);
    push_mark();
  }
  point_text_goto(s, bar);
  b->flags &= ~BUFFER_MODIFIED;
  clear_editor_errors();
  return b;
}

// A buffer's whole text.
inline std::string buffer_lines(const Buffer *b) {
  std::string s;
  for (const Line *l = b->beg; l != nullptr; l = l->next) s.append((const char *)l->data, l->len);
  return s;
}

// The buffer's text with "|" at the point; "?" when LineNum is not CLine's number.
inline std::string point_text_show(void) {
  std::string s;
  int n = 1, at = 0;
  for (const Line *l = CBuf->beg; l != nullptr; l = l->next, n++) {
    std::string t((const char *)l->data, l->len);
    if (l == CLine) {
      t.insert((size_t)Point, "|");
      at = n;
    }
    s += t;
  }
  return at == LineNum ? s : s + "?";
}

// The string on top of the interpreter's stack, popped; "<none>" when there is none.
inline std::string pop_string_text(void) {
  char *text;
  int owned;
  if (KLstack_depth() == 0 || Kiln_pop_string(&text, &owned)) return "<none>";
  std::string s(text);
  if (owned) free(text);
  return s;
}
