// Regular expressions: the compiler from pattern text to byte code in the
// caller's buffer (with the must-match string and the plain-string flag), the
// backtracking matcher with its match registers, and the word-character table.
#include "kiln/klregexp.h"

#include "kiln/klerr.h"
#include "kiln/klsearch.h"

#include <climits>
#include <cstring>

// ---------------------------------------------------------------------------
// Word characters of \< and \>

struct KLbyte_Range {
  unsigned char from, to;
};
// "_0-9a-zA-Z", then the letters of the character set in use.
static const KLbyte_Range Word_Ranges[] = {{'_', '_'}, {'0', '9'}, {'a', 'z'}, {'A', 'Z'}};
static const KLbyte_Range PC_Word_Ranges[] = {{128, 154}, {160, 165}, {225, 235}};
// On a POSIX host every byte of a UTF-8 sequence is a word byte, so a word
// boundary never falls inside a character.
static const KLbyte_Range Host_Word_Ranges[] = {{128, 255}};

static unsigned char Word_Table[256];
int KLregexp_Word_Table_Ready = 0;
// About a tenth of a second of work: far beyond any ordinary pattern on a
// long line, reached only by the exponential kinds.
long KLregexp_Step_Limit = 20000000;

static void kl_mark_ranges(const KLbyte_Range *r, int n) {
  for (int i = 0; i < n; i++)
    for (int c = r[i].from; c <= r[i].to; c++) Word_Table[c] = 1;
}

static void kl_init_word_table(void) {
  if (KLregexp_Word_Table_Ready) return;
  memset(Word_Table, 0, sizeof Word_Table);
  kl_mark_ranges(Word_Ranges, sizeof Word_Ranges / sizeof Word_Ranges[0]);
  if (Kiln_PC_Charset)
    kl_mark_ranges(PC_Word_Ranges, sizeof PC_Word_Ranges / sizeof PC_Word_Ranges[0]);
  else
    kl_mark_ranges(Host_Word_Ranges, sizeof Host_Word_Ranges / sizeof Host_Word_Ranges[0]);
  KLregexp_Word_Table_Ready = 1;
}

int KLregexp_is_word_char(unsigned char c) {
  kl_init_word_table();
  return Word_Table[c];
}

// ---------------------------------------------------------------------------
// Code layout

// Operand bytes of an atom (before any count bytes).
static int kl_operand_size(int base) {
  switch (base) {
    case KLRE_LITERAL: return 1;
    case KLRE_CLASS: return 32;
    case KLRE_BACKREF: return 1;
    default: return 0;
  }
}

static int kl_is_atom(int base) {
  return base == KLRE_LITERAL || base == KLRE_CLASS || base == KLRE_ANY || base == KLRE_DIGIT ||
         base == KLRE_BACKREF;
}

// Size of the instruction at pc, operands and count bytes included.
static int kl_insn_size(const unsigned char *pc) {
  int op = *pc;
  if (op == KLRE_CASE_ON || op == KLRE_CASE_OFF) return 1;
  return 1 + kl_operand_size(op & 0x0F) + ((op & KLRE_COUNT) ? 2 : 0);
}

static int kl_is_repeat(int op) {
  return op != KLRE_CASE_ON && op != KLRE_CASE_OFF && (op & 0xF0) != 0;
}

// ---------------------------------------------------------------------------
// Compiler

// State of one compilation. Literal runs are runs of consecutive literal
// tokens; the longest one gives the must-match string.
struct KLre_Compiler {
  KLregexp_Record *rec;
  const unsigned char *pat;
  int i;            // index of the next pattern byte
  unsigned char *code;
  int size;         // code buffer size
  int n;            // bytes emitted; one byte is always kept for END
  int cs;           // current case mode
  int last_atom;    // code offset of the atom an operator applies to, -1 none
  int group_open;   // 1 while a \( is not closed
  int groups;       // groups opened so far
  int closed;       // groups closed so far
  int min_len;
  int plain;        // still an ordinary string
  int literals;     // literal instructions emitted
  int fail_at;      // 0-based index of the byte where compilation stopped
  int too_large;    // the code did not fit
  int run_at, run_tokens, run_usable;  // the current literal run
  int best_at, best_tokens;            // the longest usable run of two or more
  int single_at;                       // the last usable single literal, -1 none
};

static int kl_fail(KLre_Compiler *c, int at) {
  c->fail_at = at;
  return 0;
}

static int kl_large(KLre_Compiler *c, int at) {
  c->too_large = 1;
  return kl_fail(c, at);
}

// Room for k more bytes, keeping one for END.
static int kl_room(KLre_Compiler *c, int k) { return c->n + k <= c->size - 1; }

static int kl_emit1(KLre_Compiler *c, int op) {
  if (!kl_room(c, 1)) return kl_large(c, c->i - 1);
  c->code[c->n++] = (unsigned char)op;
  return 1;
}

static int kl_emit2(KLre_Compiler *c, int op, int arg) {
  if (!kl_room(c, 2)) return kl_large(c, c->i - 1);
  c->code[c->n++] = (unsigned char)op;
  c->code[c->n++] = (unsigned char)arg;
  return 1;
}

// A literal run is usable for the must-match string unless it was compiled
// case-insensitively inside a case-sensitive pattern: the caller searches
// the string in the record's mode and would miss the other case.
static void kl_run_end(KLre_Compiler *c) {
  if (c->run_tokens == 0) return;
  if (c->run_usable) {
    if (c->run_tokens >= 2 && c->run_tokens > c->best_tokens) {
      c->best_at = c->run_at;
      c->best_tokens = c->run_tokens;
    }
    if (c->run_tokens == 1) c->single_at = c->run_at;
  }
  c->run_tokens = 0;
}

static void kl_run_add(KLre_Compiler *c, int at) {
  if (c->run_tokens == 0) {
    c->run_at = at;
    c->run_usable = !(c->rec->case_sensitive && !c->cs);
  }
  c->run_tokens++;
}

static int kl_literal(KLre_Compiler *c, int b) {
  if (!kl_emit2(c, KLRE_LITERAL, c->cs ? b : Chg_UCase_Lut[b])) return 0;
  c->last_atom = c->n - 2;
  c->min_len++;
  c->literals++;
  kl_run_add(c, c->n - 2);
  return 1;
}

// Any token but a literal: it ends the literal run and the plain string.
static void kl_operator_token(KLre_Compiler *c) {
  kl_run_end(c);
  c->plain = 0;
}

static int kl_atom(KLre_Compiler *c, int op, int arg, int has_arg) {
  kl_operator_token(c);
  int at = c->n;
  if (!(has_arg ? kl_emit2(c, op, arg) : kl_emit1(c, op))) return 0;
  c->last_atom = at;
  if (op != KLRE_BACKREF) c->min_len++;
  return 1;
}

static void kl_class_set(KLre_Compiler *c, unsigned char *map, int b) {
  if (c->cs) {
    map[b >> 3] |= (unsigned char)(1 << (b & 7));
    return;
  }
  int u = Chg_UCase_Lut[b], l = Chg_LCase_Lut[b];
  map[u >> 3] |= (unsigned char)(1 << (u & 7));
  map[l >> 3] |= (unsigned char)(1 << (l & 7));
}

// [...] after the '['. A '-' just before the closing ']' is a member, not
// the start of a range up to ']'.
static int kl_class(KLre_Compiler *c) {
  kl_operator_token(c);
  int at = c->n;
  if (c->size - (c->n + 1) <= 34 || !kl_room(c, 33)) return kl_large(c, c->i - 1);
  c->code[c->n++] = KLRE_CLASS;
  unsigned char *map = c->code + c->n;
  memset(map, 0, 32);
  c->n += 32;
  const unsigned char *p = c->pat;
  int negate = 0;
  if (p[c->i] == '^') {
    negate = 1;
    c->i++;
    map['\n' >> 3] |= (unsigned char)(1 << ('\n' & 7));
  }
  int first = 1;
  for (;;) {
    int b = p[c->i];
    if (b == 0) return kl_fail(c, c->i);
    if (b == ']' && !first) {
      c->i++;
      break;
    }
    first = 0;
    c->i++;
    if (b == '\\') {
      b = p[c->i];
      if (b == 0) return kl_fail(c, c->i);
      if (b == 'n') b = '\n';
      else if (b == 't') b = '\t';
      c->i++;
    }
    if (p[c->i] == '-' && p[c->i + 1] != 0 && p[c->i + 1] != ']') {
      int to = p[c->i + 1];
      for (int x = b; x <= to; x++) kl_class_set(c, map, x);
      kl_class_set(c, map, b);
      c->i++;  // the end byte is read again as the next member
    } else {
      kl_class_set(c, map, b);
    }
  }
  if (negate)
    for (int k = 0; k < 32; k++) map[k] = (unsigned char)~map[k];
  c->last_atom = at;
  c->min_len++;
  return 1;
}

// Decimal count of at most 255 at pattern index c->i; -1 when there is none
// or it is larger (fail_at is then the offending byte).
static int kl_count(KLre_Compiler *c) {
  const unsigned char *p = c->pat;
  if (p[c->i] < '0' || p[c->i] > '9') {
    kl_fail(c, c->i);
    return -1;
  }
  int v = 0;
  while (p[c->i] >= '0' && p[c->i] <= '9') {
    v = v * 10 + (p[c->i] - '0');
    if (v > 255) {  // a count byte would wrap
      kl_fail(c, c->i);
      return -1;
    }
    c->i++;
  }
  return v;
}

// \{n\}, \{n,\}, \{n,m\} after an atom, c->i just after the '{'. The two
// count bytes go right after the atom's operands, wherever the atom is
// (an operator after \) applies to the last atom inside the group).
static int kl_counted(KLre_Compiler *c) {
  const unsigned char *p = c->pat;
  int lo = kl_count(c), hi;
  if (lo < 0) return 0;
  if (p[c->i] == '\\') {
    hi = lo;
  } else if (p[c->i] == ',') {
    c->i++;
    if (p[c->i] == '\\') {
      hi = 255;
    } else {
      hi = kl_count(c);
      if (hi < 0) return 0;
      if (p[c->i] != '\\') return kl_fail(c, c->i);
    }
  } else {
    return kl_fail(c, c->i);
  }
  c->i++;
  if (p[c->i] != '}') return kl_fail(c, c->i);
  c->i++;
  if (hi < lo) hi = lo;  // \{n,m\} with m < n: exactly n
  if (!kl_room(c, 2)) return kl_large(c, c->i - 1);
  int at = c->last_atom;
  int op = c->code[at];
  int after = at + 1 + kl_operand_size(op);
  memmove(c->code + after + 2, c->code + after, (size_t)(c->n - after));
  c->code[after] = (unsigned char)lo;
  c->code[after + 1] = (unsigned char)hi;
  c->n += 2;
  c->code[at] = (unsigned char)(op | KLRE_COUNT);
  // A back-reference may be empty, so its count adds nothing to the minimum.
  if (op != KLRE_BACKREF) c->min_len += lo - 1;
  c->last_atom = -1;
  return 1;
}

static int kl_apply(KLre_Compiler *c, int bit) {
  kl_operator_token(c);
  c->code[c->last_atom] |= (unsigned char)bit;
  if (bit != KLRE_PLUS) c->min_len--;
  c->last_atom = -1;
  return 1;
}

// The byte after a backslash, c->i on it.
static int kl_escape(KLre_Compiler *c) {
  int at = c->i;
  int d = c->pat[c->i++];
  switch (d) {
    case 0: return kl_fail(c, at);
    case '(':
      if (c->group_open || c->groups >= KL_REGEXP_REGISTERS - 1) return kl_fail(c, at);
      kl_operator_token(c);
      if (!kl_emit1(c, KLRE_OPEN)) return 0;
      c->group_open = 1;
      c->groups++;
      return 1;
    case ')':
      if (!c->group_open) return kl_fail(c, at);
      kl_operator_token(c);
      if (!kl_emit1(c, KLRE_CLOSE)) return 0;
      c->group_open = 0;
      c->closed++;
      return 1;
    case '{':
      if (c->last_atom < 0) return kl_literal(c, '{');
      kl_operator_token(c);
      return kl_counted(c);
    case '<':
    case '>':
      kl_operator_token(c);
      c->last_atom = -1;
      return kl_emit1(c, d == '<' ? KLRE_WORD_START : KLRE_WORD_END);
    case 'd': return kl_atom(c, KLRE_DIGIT, 0, 0);
    case 'c':
    case 'C':
      kl_operator_token(c);
      c->cs = d == 'c';
      return kl_emit1(c, d == 'c' ? KLRE_CASE_ON : KLRE_CASE_OFF);
    case 'e': return kl_literal(c, 27);
    case 'n': return kl_literal(c, '\n');
    case 't': return kl_literal(c, '\t');
    default:
      if (d >= '1' && d <= '9') {
        if (d - '0' > c->closed) return kl_fail(c, at);
        return kl_atom(c, KLRE_BACKREF, d - '0', 1);
      }
      return kl_literal(c, d);
  }
}

// One token starting at pattern byte c->i.
static int kl_token(KLre_Compiler *c) {
  int b = c->pat[c->i++];
  switch (b) {
    case '.': return kl_atom(c, KLRE_ANY, 0, 0);
    case '[': return kl_class(c);
    case '*':
    case '+':
    case '?':
      if (c->last_atom < 0) return kl_literal(c, b);
      return kl_apply(c, b == '*' ? KLRE_STAR : b == '+' ? KLRE_PLUS : KLRE_QUERY);
    case '$':
      if (c->pat[c->i] != 0) return kl_literal(c, b);
      kl_operator_token(c);
      return kl_emit1(c, KLRE_EOL);
    case '\\': return kl_escape(c);
    default: return kl_literal(c, b);
  }
}

// Copy up to 15 unmodified literals of the chosen run into the must-match string.
static void kl_must_match(KLre_Compiler *c) {
  KLregexp_Record *rec = c->rec;
  int at = c->best_tokens >= 2 ? c->best_at : c->single_at;
  int tokens = c->best_tokens >= 2 ? c->best_tokens : 1;
  int k = 0;
  if (at >= 0)
    while (k < 15 && k < tokens && c->code[at] == KLRE_LITERAL) {
      rec->must_match_str[k++] = c->code[at + 1];
      at += 2;
    }
  rec->must_match_str[k] = 0;
  rec->must_match = k > 0;
}

static void kl_reset_registers(KLregexp_Record *rec) {
  rec->group_start[0] = 0;
  rec->group_len[0] = 0;
  for (int k = 1; k < KL_REGEXP_REGISTERS; k++) {
    rec->group_start[k] = -1;
    rec->group_len[k] = 0;
  }
}

int Kiln_regexp_compile(KLregexp_Record *rec) {
  if (rec == nullptr) return 1;
  kl_reset_registers(rec);
  Kiln_init_case_tables();
  kl_init_word_table();
  rec->must_match = rec->anchored = rec->plain_string = rec->min_length = 0;
  rec->must_match_str[0] = 0;
  if (rec->pat == nullptr) return 1;

  KLre_Compiler c;
  memset(&c, 0, sizeof c);
  c.rec = rec;
  c.pat = (const unsigned char *)rec->pat;
  c.code = rec->buf;
  c.size = rec->buf != nullptr ? rec->buf_len : 0;
  c.cs = rec->case_sensitive != 0;
  c.last_atom = -1;
  c.plain = strchr(rec->pat, '\\') == nullptr;
  c.best_at = c.single_at = -1;

  if (c.size < 1) {
    Kiln_doerror("Pattern large to be compiled.");
    rec->min_length = INT_MAX;
    return 1;
  }
  int ok = 1;
  if (c.pat[0] == '^') {
    c.i = 1;
    rec->anchored = 1;
    kl_operator_token(&c);
    ok = kl_emit1(&c, KLRE_BOL);
  }
  while (ok && c.pat[c.i] != 0) {
    if (c.size - c.n <= 5) {
      ok = kl_large(&c, c.i);
      break;
    }
    ok = kl_token(&c);
  }
  if (ok && c.group_open) ok = kl_fail(&c, c.i);  // a \( never closed
  kl_run_end(&c);
  if (!ok) {
    if (c.too_large) Kiln_doerror("Pattern large to be compiled.");
    // Leave code that matches nothing, should the caller match anyway.
    c.code[0] = KLRE_END;
    rec->anchored = 0;
    rec->min_length = INT_MAX;
    // Just past the byte where it stopped; the end of the pattern counts as
    // its last byte.
    return c.fail_at + (c.pat[c.fail_at] != 0);
  }
  c.code[c.n++] = KLRE_END;
  rec->min_length = c.min_len > 0 ? c.min_len : 0;
  if (c.plain && c.literals > 0) {
    rec->plain_string = 1;
    size_t k = strlen(rec->pat);
    if (k > 15) k = 15;
    memcpy(rec->must_match_str, rec->pat, k);
    rec->must_match_str[k] = 0;
    rec->must_match = 1;
    return 0;
  }
  kl_must_match(&c);
  return 0;
}

// ---------------------------------------------------------------------------
// Matcher

enum { KLRE_MEMO_REPS = 64 };  // repetitions with a memo of their own

// What one match call has learnt about a repetition (offsets from the text
// start; an interval with lo > hi is empty).
struct KLre_Rep {
  int fail_lo, fail_hi;  // the rest of the pattern fails at every position in here
  int run_from, run_to;  // the atom matches every byte in [from, to) and not at to
};

// State of one match call; nothing outlives it but the registers it commits.
struct KLre_Matcher {
  const unsigned char *code, *text, *end;
  int start[KL_REGEXP_REGISTERS];  // working registers, committed on success
  int len[KL_REGEXP_REGISTERS];
  int group;      // the group counter
  long steps;     // work done, against KLregexp_Step_Limit
  int depth;      // open choices, against KLRE_DEPTH_LIMIT
  int aborted;    // a limit was reached
  int memo_from;  // repetitions at or after this code offset read no group text later
  KLre_Rep rep[KLRE_MEMO_REPS];
};

static inline int kl_fold(int cs, unsigned char c) { return cs ? c : Chg_UCase_Lut[c]; }

// One occurrence of a one-byte atom at s.
static inline int kl_one(int base, const unsigned char *arg, unsigned char b, int cs) {
  switch (base) {
    case KLRE_LITERAL: return kl_fold(cs, b) == kl_fold(cs, arg[0]);
    case KLRE_CLASS: {
      int f = kl_fold(cs, b);
      return (arg[f >> 3] >> (f & 7)) & 1;
    }
    case KLRE_ANY: return b != '\n';
    case KLRE_DIGIT: return b >= '0' && b <= '9';
    default: return 0;
  }
}

// The first position at or after s, up to limit, where the atom fails.
static const unsigned char *kl_run(KLre_Matcher *m, int base, const unsigned char *arg,
                                   const unsigned char *s, const unsigned char *limit, int cs,
                                   int ri) {
  KLre_Rep *r = ri < KLRE_MEMO_REPS ? &m->rep[ri] : nullptr;
  int so = (int)(s - m->text);
  if (r != nullptr && so >= r->run_from && so <= r->run_to) {
    const unsigned char *q = m->text + r->run_to;
    return q < limit ? q : limit;
  }
  // A scan that reaches the known run from below joins it (backtracking
  // tries positions from right to left).
  const unsigned char *stop = limit;
  int joins = r != nullptr && r->run_from <= r->run_to && so < r->run_from &&
              m->text + r->run_from < limit;
  if (joins) stop = m->text + r->run_from;
  const unsigned char *q = s;
  while (q < stop && kl_one(base, arg, *q, cs)) q++;
  m->steps += q - s;
  if (joins && q == stop) {
    r->run_from = so;
    q = m->text + r->run_to;
    return q < limit ? q : limit;
  }
  if (r != nullptr && (q < limit || q == m->end)) {
    r->run_from = so;
    r->run_to = (int)(q - m->text);
  }
  return q;
}

static int kl_backref_at(KLre_Matcher *m, int n, const unsigned char *s) {
  int l = m->len[n];
  if (m->end - s < l) return 0;
  m->steps += l;
  return memcmp(m->text + m->start[n], s, (size_t)l) == 0;
}

static const unsigned char *kl_match(KLre_Matcher *m, const unsigned char *pc,
                                     const unsigned char *s, int cs, int ri);

// A repeated atom at pc: take the mandatory part, then as many more as
// allowed, and try the rest of the pattern from the longest choice down.
// Returns null with *done = 0 when there is no choice to make (s updated).
static const unsigned char *kl_repeat(KLre_Matcher *m, const unsigned char *pc,
                                      const unsigned char **sp, int cs, int ri, int *done) {
  int op = *pc, base = op & 0x0F;
  const unsigned char *arg = pc + 1;
  const unsigned char *next = pc + kl_insn_size(pc);
  const unsigned char *s = *sp;
  int min, max;
  if (op & KLRE_STAR) min = 0, max = INT_MAX;
  else if (op & KLRE_PLUS) min = 1, max = INT_MAX;
  else if (op & KLRE_QUERY) min = 0, max = 1;
  else min = next[-2], max = next[-1] > next[-2] ? next[-1] : next[-2];

  const unsigned char *lo, *hi;
  int w = 1;
  *done = 1;
  if (base == KLRE_BACKREF) {
    int n = arg[0];
    if (n > m->group || n >= KL_REGEXP_REGISTERS || m->start[n] < 0) return nullptr;
    w = m->len[n];
    if (w > 0) {
      for (int k = 0; k < min; k++, s += w)
        if (!kl_backref_at(m, n, s)) return nullptr;
      lo = s;
      for (int k = min; k < max && kl_backref_at(m, n, s); k++) s += w;
      hi = s;
    } else {
      lo = hi = s;  // an empty group repeats as empty, once and for all
    }
  } else {
    const unsigned char *limit = m->end;
    if (max != INT_MAX && m->end - s > max) limit = s + max;
    const unsigned char *q = kl_run(m, base, arg, s, limit, cs, ri);
    if (q - s < min) return nullptr;
    lo = s + min;
    hi = q;
  }
  if (lo == hi) {
    *sp = hi;
    *done = 0;
    return nullptr;
  }
  if (++m->depth > KLRE_DEPTH_LIMIT) {
    m->aborted = 1;
    return nullptr;
  }
  KLre_Rep *r = ri < KLRE_MEMO_REPS && pc - m->code >= m->memo_from ? &m->rep[ri] : nullptr;
  int lo_o = (int)(lo - m->text), hi_o = (int)(hi - m->text);
  int saved = m->group;
  for (int x = hi_o; x >= lo_o;) {
    if (r != nullptr && x >= r->fail_lo && x <= r->fail_hi) {
      x = r->fail_lo - 1;
      continue;
    }
    m->group = saved;
    const unsigned char *res = kl_match(m, next, m->text + x, cs, ri + 1);
    if (res != nullptr || m->aborted) {
      m->depth--;
      return res;
    }
    x -= w;
  }
  m->depth--;
  m->group = saved;
  if (r != nullptr) {
    if (r->fail_lo <= r->fail_hi && lo_o <= r->fail_hi + 1 && hi_o >= r->fail_lo - 1) {
      if (lo_o < r->fail_lo) r->fail_lo = lo_o;
      if (hi_o > r->fail_hi) r->fail_hi = hi_o;
    } else {
      r->fail_lo = lo_o;
      r->fail_hi = hi_o;
    }
  }
  return nullptr;
}

// The instruction matcher: the rest of the pattern from pc at s; the end of
// the match or null. ri numbers the repeated atoms met so far.
static const unsigned char *kl_match(KLre_Matcher *m, const unsigned char *pc,
                                     const unsigned char *s, int cs, int ri) {
  for (;;) {
    if (++m->steps > KLregexp_Step_Limit) {
      m->aborted = 1;
      return nullptr;
    }
    int op = *pc;
    switch (op) {
      case KLRE_END: return s;
      case KLRE_EOL: return s == m->end || *s == '\n' ? s : nullptr;
      case KLRE_BOL:
        if (s != m->text) return nullptr;
        pc++;
        continue;
      case KLRE_OPEN: {
        int k = m->group;
        if (k < KL_REGEXP_REGISTERS) m->start[k] = (int)(s - m->text);
        if (k + 1 < KL_REGEXP_REGISTERS) m->start[k + 1] = -1;
        pc++;
        continue;
      }
      case KLRE_CLOSE: {
        int k = m->group;
        if (k < KL_REGEXP_REGISTERS) m->len[k] = (int)(s - m->text) - m->start[k];
        m->group++;
        pc++;
        continue;
      }
      case KLRE_WORD_START:
        if (s != m->text &&
            !(s < m->end && !Word_Table[s[-1]] && Word_Table[*s]))
          return nullptr;
        pc++;
        continue;
      case KLRE_WORD_END:
        if (s < m->end && Word_Table[*s]) return nullptr;
        pc++;
        continue;
      case KLRE_CASE_ON:
      case KLRE_CASE_OFF:
        cs = op == KLRE_CASE_ON;
        pc++;
        continue;
    }
    int base = op & 0x0F;
    if (!kl_is_atom(base)) return nullptr;
    if (kl_is_repeat(op)) {
      int done;
      const unsigned char *res = kl_repeat(m, pc, &s, cs, ri, &done);
      if (done) return res;
      pc += kl_insn_size(pc);
      ri++;
      continue;
    }
    if (base == KLRE_BACKREF) {
      int n = pc[1];
      if (n > m->group || n >= KL_REGEXP_REGISTERS || m->start[n] < 0) return nullptr;
      if (!kl_backref_at(m, n, s)) return nullptr;
      s += m->len[n];
    } else {
      if (s >= m->end || !kl_one(base, pc + 1, *s, cs)) return nullptr;
      s++;
    }
    pc += kl_insn_size(pc);
  }
}

// One walk over the code: where the memo may be used, and how many
// repetitions there are.
static int kl_prepare(KLre_Matcher *m) {
  int reps = 0, last_backref = -1;
  for (const unsigned char *pc = m->code; *pc != KLRE_END; pc += kl_insn_size(pc)) {
    if (kl_is_repeat(*pc)) reps++;
    if ((*pc & 0x0F) == KLRE_BACKREF && *pc != KLRE_CASE_ON && *pc != KLRE_CASE_OFF)
      last_backref = (int)(pc - m->code);
  }
  m->memo_from = last_backref + 1;
  if (reps > KLRE_MEMO_REPS) reps = KLRE_MEMO_REPS;
  for (int k = 0; k < reps; k++) {
    m->rep[k].fail_lo = m->rep[k].run_from = 1;
    m->rep[k].fail_hi = m->rep[k].run_to = 0;
  }
  return reps;
}

// The next start position from p whose byte is the leading literal.
static const unsigned char *kl_next_start(const unsigned char *p, const unsigned char *end,
                                          int lit, int cs) {
  if (cs) return (const unsigned char *)memchr(p, lit, (size_t)(end - p));
  int f = kl_fold(0, (unsigned char)lit);
  for (; p < end; p++)
    if (Chg_UCase_Lut[*p] == f) return p;
  return nullptr;
}

const unsigned char *Kiln_regexp_match(const unsigned char *str, int len, KLregexp_Record *rec) {
  if (rec == nullptr || rec->buf == nullptr || str == nullptr || len < 0) return nullptr;
  if (len < rec->min_length) return nullptr;
  Kiln_init_case_tables();
  kl_init_word_table();

  KLre_Matcher m;
  m.code = rec->buf;
  m.text = str;
  m.end = str + len;
  memcpy(m.start, rec->group_start, sizeof m.start);
  memcpy(m.len, rec->group_len, sizeof m.len);
  m.steps = 0;
  m.depth = 0;
  m.aborted = 0;
  kl_prepare(&m);

  int cs = rec->case_sensitive != 0;
  const unsigned char *p = str, *res = nullptr;
  if (rec->anchored) {
    m.group = 1;
    res = kl_match(&m, m.code, str, cs, 0);
  } else {
    const unsigned char *pc = m.code;
    if (*pc == KLRE_CASE_OFF) cs = 0, pc++;
    if (*pc == KLRE_CASE_ON) cs = 1, pc++;
    int lit = -1;
    if (pc[0] == KLRE_LITERAL) lit = pc[1];
    else if (pc[0] == KLRE_OPEN && pc[1] == KLRE_LITERAL) lit = pc[2];
    for (; p < m.end; p++) {
      if (lit >= 0 && (p = kl_next_start(p, m.end, lit, cs)) == nullptr) break;
      m.group = 1;
      res = kl_match(&m, pc, p, cs, 0);
      if (res != nullptr || m.aborted) break;
    }
  }
  if (m.aborted) {
    Kiln_doerror("Pattern too complex to match.");
    return nullptr;
  }
  if (res == nullptr) return nullptr;
  memcpy(rec->group_start, m.start, sizeof m.start);
  memcpy(rec->group_len, m.len, sizeof m.len);
  rec->group_start[0] = (int)(p - str);
  rec->group_len[0] = (int)(res - p);
  return p;
}

// ---------------------------------------------------------------------------
// Quoting

char *KLregexp_quote_string(const char *str, char *buf, int size) {
  if (str == nullptr || buf == nullptr || size <= 0) return nullptr;
  int n = 0;
  for (const char *p = str; *p != 0; p++) {
    int q = strchr("$*+.?[\\]^", *p) != nullptr;
    if (n + q + 1 >= size) return nullptr;
    if (q) buf[n++] = '\\';
    buf[n++] = *p;
  }
  buf[n] = 0;
  return buf;
}
