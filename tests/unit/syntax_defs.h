// The stack forms of define_syntax, as scripts call it: the values, the
// selector, then the table's name.
#pragma once

#include "kiln/kltypes.h"
#include "lang/syntax.h"

inline void syntax_int(int c, int sel, const char *name) {
  Kiln_push_integer(c);
  Kiln_push_integer(sel);
  Kiln_push_string(name);
  define_syntax();
}

inline void syntax_str(const char *s, int sel, const char *name) {
  Kiln_push_string(s);
  Kiln_push_integer(sel);
  Kiln_push_string(name);
  define_syntax();
}

inline void syntax_two(const char *a, const char *b, int sel, const char *name) {
  Kiln_push_string(a);
  Kiln_push_string(b);
  Kiln_push_integer(sel);
  Kiln_push_string(name);
  define_syntax();
}
