// Kiln's preprocessor: the defined-symbol list and the per-load state that
// decides, line by line, what reaches the lexer (#if..., #el..., #else, #endif).
#include "kiln/klprepr.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

// Symbols defined by the host at start-up; never removed.
struct KLSymbol {
  unsigned char len;               // 0 = free entry
  char name[KL_SYMBOL_MAX + 1];
};
static KLSymbol KL_Symbols[KL_MAX_SYMBOLS];

// Environment names and the values they are tested against.
enum { KL_ENV_WORD_MAX = 31 };

int KLprep_open_prep(KLprep *state) {
  state->level = 0;
  state->active_level = 0;
  state->taken_level = 0;
  state->directive_char = '#';
  state->comment_char = '%';
  return 0;
}

void KLprep_close_prep(KLprep *state) { (void)state; }

int KLdefine_for_ifdef(const char *name) {
  if (name == nullptr || *name == 0) return 0;
  for (KLSymbol &s : KL_Symbols) {
    if (s.len != 0) continue;
    size_t n = strlen(name);
    if (n > KL_SYMBOL_MAX) n = KL_SYMBOL_MAX;
    memcpy(s.name, name, n);
    s.name[n] = 0;
    s.len = (unsigned char)n;
    return 1;
  }
  return 0;
}

static int kl_blank(char c) { return c == ' ' || c == '\t'; }

// A word ends at a space, a control character or the comment character.
static int kl_word_end(char c, char comment) {
  return (unsigned char)c <= ' ' || c == comment;
}

static const char *kl_skip_blanks(const char *p) {
  while (kl_blank(*p)) p++;
  return p;
}

static int kl_symbol_defined(const char *p, char comment) {
  for (const KLSymbol &s : KL_Symbols)
    if (s.len != 0 && strncmp(p, s.name, s.len) == 0 && kl_word_end(p[s.len], comment))
      return 1;
  return 0;
}

// #ifdef A B C: true when any of the names is defined.
static int kl_test_defined(const char *p, char comment) {
  for (p = kl_skip_blanks(p); !kl_word_end(*p, comment); p = kl_skip_blanks(p)) {
    if (kl_symbol_defined(p, comment)) return 1;
    while (!kl_word_end(*p, comment)) p++;
  }
  return 0;
}

// text, text*, *text, *text* against the value.
static int kl_value_matches(const char *pat, size_t n, const char *value) {
  size_t vlen = strlen(value);
  int head = n > 0 && pat[0] == '*';
  int tail = n > (size_t)head && pat[n - 1] == '*';
  const char *text = pat + head;
  size_t tlen = n - (size_t)head - (size_t)tail;
  if (head && tail) {
    std::string_view v(value, vlen);
    return v.find(std::string_view(text, tlen)) != std::string_view::npos;
  }
  if (tlen > vlen) return 0;
  if (head) return memcmp(value + vlen - tlen, text, tlen) == 0;
  if (tail) return memcmp(value, text, tlen) == 0;
  return tlen == vlen && memcmp(value, text, tlen) == 0;
}

// #if$NAME values: the variable is set and, when values follow, matches one.
static int kl_test_env(const char *p, char comment) {
  const char *start = p;
  while (!kl_word_end(*p, comment)) p++;
  size_t n = (size_t)(p - start);
  if (n == 0 || n > KL_ENV_WORD_MAX) return 0;
  char name[KL_ENV_WORD_MAX + 1];
  memcpy(name, start, n);
  name[n] = 0;
  const char *value = getenv(name);
  if (value == nullptr) return 0;

  p = kl_skip_blanks(p);
  if (kl_word_end(*p, comment)) return 1;
  for (; !kl_word_end(*p, comment); p = kl_skip_blanks(p)) {
    const char *w = p;
    while (!kl_word_end(*p, comment)) p++;
    size_t wlen = (size_t)(p - w);
    if (wlen <= KL_ENV_WORD_MAX && kl_value_matches(w, wlen, value)) return 1;
  }
  return 0;
}

// Condition after "if": [n] def names | true | false | $NAME values.
// Returns 1 or 0, or -1 when the condition is not recognised.
static int kl_condition(const char *p, char comment) {
  int negate = 0;
  if (*p == 'n') {
    negate = 1;
    p++;
  }
  int result;
  if (strncmp(p, "def", 3) == 0) result = kl_test_defined(p + 3, comment);
  else if (strncmp(p, "true", 4) == 0) result = 1;
  else if (strncmp(p, "false", 5) == 0) result = 0;
  else if (*p == '$') result = kl_test_env(p + 1, comment);
  else return -1;
  return negate ? !result : result;
}

// An #if... directive on the working copy s; p points at "if". 0 when the
// condition is not recognised (the line then goes to the lexer).
static int kl_directive_if(const char *p, KLprep *s) {
  if (s->active_level != s->level) {
    s->level++;
    return 1;
  }
  s->level++;
  int r = kl_condition(p + 2, s->comment_char);
  if (r < 0) return 0;
  if (r) {
    s->active_level = s->level;
    s->taken_level = s->level;
  }
  return 1;
}

static int kl_directive_el(const char *p, KLprep *s) {
  if (s->active_level != s->level - 1 || s->taken_level == s->level) {
    if (s->active_level == s->level) s->active_level--;
    return 1;
  }
  if (strncmp(p, "else", 4) == 0) {
    s->active_level = s->level;
    return 1;
  }
  if (strncmp(p, "elif", 4) != 0) return 0;
  s->level--;
  return kl_directive_if(p + 2, s);
}

static void kl_directive_endif(KLprep *s) {
  if (s->active_level == s->level) {
    s->active_level--;
    s->taken_level = s->active_level;
  }
  s->level--;
  if (s->taken_level > s->level) s->taken_level = s->level;
}

int KLprep_line_ok(const char *line, KLprep *state) {
  if (line == nullptr || state == nullptr) return 1;
  if (line[0] == '\n' || line[0] == state->comment_char) return 0;
  int active = state->active_level == state->level;
  if (line[0] != state->directive_char) return active;
  if (line[1] == '!') return 0;

  const char *p = kl_skip_blanks(line + 1);
  if (*p < 'a' || *p > 'z') return active;

  KLprep s = *state;
  int known;
  if (strncmp(p, "endif", 5) == 0) {
    kl_directive_endif(&s);
    known = 1;
  } else if (strncmp(p, "el", 2) == 0) {
    known = kl_directive_el(p, &s);
  } else if (strncmp(p, "if", 2) == 0) {
    known = kl_directive_if(p, &s);
  } else {
    known = 0;
  }
  if (!known) return active;
  // An #endif or #else without its #if goes to the lexer, which reports it.
  if (s.active_level < 0) return 1;
  *state = s;
  return 0;
}
