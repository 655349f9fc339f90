// Case tables (Chg_UCase_Lut, Chg_LCase_Lut, define_case) and the skip-table
// string search KLsearch used by the editor's searches and as the prefilter of
// regular-expression searches.
#include "kiln/klsearch.h"

#include "kiln/klconfig.h"
#include "kiln/klerr.h"

#include <cstddef>
#include <cstring>

unsigned char Chg_UCase_Lut[256];
unsigned char Chg_LCase_Lut[256];
int Kiln_Case_Tables_Ready = 0;
int Kiln_PC_Charset = KL_CONFIG_PC_CHARSET;

// Code page 437 letters, upper form first: C-cedilla, A-diaeresis, A-ring,
// E-acute, AE, O-diaeresis, U-diaeresis, N-tilde.
struct KLcase_Pair {
  unsigned char upper, lower;
};
static const KLcase_Pair PC_Case_Pairs[] = {
    {128, 135}, {142, 132}, {143, 134}, {144, 130},
    {146, 145}, {153, 148}, {154, 129}, {165, 164},
};
static_assert(sizeof PC_Case_Pairs / sizeof PC_Case_Pairs[0] == 8, "eight PC pairs");

void Kiln_init_case_tables(void) {
  if (Kiln_Case_Tables_Ready) return;
  for (int c = 0; c < 256; c++) Chg_UCase_Lut[c] = Chg_LCase_Lut[c] = (unsigned char)c;
  for (int c = 'A'; c <= 'Z'; c++) {
    Chg_UCase_Lut[c + 32] = (unsigned char)c;
    Chg_LCase_Lut[c] = (unsigned char)(c + 32);
  }
  if (Kiln_PC_Charset)
    for (const KLcase_Pair &p : PC_Case_Pairs) {
      Chg_UCase_Lut[p.lower] = p.upper;
      Chg_LCase_Lut[p.upper] = p.lower;
    }
  Kiln_Case_Tables_Ready = 1;
}

void Kiln_define_case(int upper, int lower) {
  Kiln_init_case_tables();
  upper &= 0xFF;
  lower &= 0xFF;
  Chg_LCase_Lut[upper] = (unsigned char)lower;
  Chg_UCase_Lut[lower] = (unsigned char)upper;
}

// The skip of every text byte is taken from its folded form, so that a byte
// folding to a key byte is never skipped over, however define_case has left
// the tables (with consistent tables this is the pairwise rule exactly).
static void kl_fill_skip(KLsearch_Key *key, const unsigned char *s, int len, int dir) {
  int by_byte[256];
  for (int c = 0; c < 256; c++) by_byte[c] = len;
  for (int i = 1; i <= len; i++) {
    unsigned char b = dir > 0 ? s[i - 1] : s[len - i];
    if (!key->cs) b = Chg_UCase_Lut[b];
    by_byte[b] = len - i;
  }
  for (int c = 0; c < 256; c++)
    key->skip[c] = key->cs ? by_byte[c] : by_byte[Chg_UCase_Lut[c]];
}

int KLsearch_init(const char *str, int dir, int cs, KLsearch_Key *key) {
  size_t n = str != nullptr ? strlen(str) : 0;
  if (n >= 256) {
    Kiln_doerror("Search string too long.");
    return -1;
  }
  int len = (int)n;
  const unsigned char *s = (const unsigned char *)str;
  key->dir = dir;
  key->cs = cs;
  Kiln_init_case_tables();
  for (int i = 0; i < len; i++) key->key[i] = cs ? s[i] : Chg_UCase_Lut[s[i]];
  key->key[len] = 0;
  key->key_len = len;
  if (len > 0) kl_fill_skip(key, s, len, dir);
  return len;
}

static inline unsigned char kl_fold(const KLsearch_Key *key, unsigned char c) {
  return key->cs ? c : Chg_UCase_Lut[c];
}

// Offsets, not pointers, so that a skip past the end never forms a wild pointer.
static const unsigned char *kl_search_forward(const unsigned char *beg, const unsigned char *end,
                                              const KLsearch_Key *key) {
  int len = key->key_len;
  unsigned char last = key->key[len - 1];
  ptrdiff_t n = end - beg;
  ptrdiff_t p = len - 1;
  const int *skip = key->skip;
  for (;;) {
    // The skip is 0 exactly for the bytes that fold to the last key byte
    // (kl_fill_skip), so the scan stops only on candidates and always moves.
    int d;
    while (p < n && (d = skip[beg[p]]) != 0) p += d;
    if (p >= n) return nullptr;
    if (kl_fold(key, beg[p]) != last) {
      p++;
      continue;
    }
    const unsigned char *start = beg + p - len + 1;
    int j = 0;
    while (j < len && kl_fold(key, start[j]) == key->key[j]) j++;
    if (j == len) return start;
    p++;
  }
}

static const unsigned char *kl_search_backward(const unsigned char *beg, const unsigned char *end,
                                               const KLsearch_Key *key) {
  int len = key->key_len;
  unsigned char first = key->key[0];
  const unsigned char *p = end - len;
  for (;;) {
    while (p >= beg) {
      unsigned char c = *p;
      if (kl_fold(key, c) == first) break;
      int d = key->skip[c];
      if (d < 1) d = 1;
      if (p - beg < d) return nullptr;
      p -= d;
    }
    if (p < beg) return nullptr;
    int j = 1;
    while (j < len && kl_fold(key, p[j]) == key->key[j]) j++;
    if (j == len) return p;
    if (p == beg) return nullptr;
    p--;
  }
}

const unsigned char *KLsearch(const unsigned char *beg, const unsigned char *end,
                              const KLsearch_Key *key) {
  int len = key->key_len;
  if (len <= 0 || beg == nullptr || end < beg || end - beg < len) return nullptr;
  return key->dir > 0 ? kl_search_forward(beg, end, key) : kl_search_backward(beg, end, key);
}
