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

// A new current buffer holding sample without its "|", the point at the "|"
// (the start when there is none).
inline void point_text_setup(const std::string &sample) {
  std::string s(sample);
  size_t bar = s.find('|');
  if (bar == std::string::npos) bar = 0;
  else s.erase(bar, 1);
  switch_to_buffer(make_buffer());
  ins_chars((const unsigned char *)s.data(), (int)s.size());
  goto_line(1 + (int)std::count(s.begin(), s.begin() + bar, '\n'));
  size_t nl = bar == 0 ? std::string::npos : s.rfind('\n', bar - 1);
  Point = (int)(nl == std::string::npos ? bar : bar - nl - 1);
  clear_editor_errors();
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
