// The UTF-8 mode setting, UTF-8 sequences and character widths; the width
// ranges are generated from Unicode data (tools/gen_charwidth.py).
#include "core/charwidth.h"

#include "core/charwidth_data.h"

int UTF8_Mode;

static int in_ranges(uint32_t cp, const Width_Range *r, int n) {
  int lo = 0, hi = n - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    if (cp < r[mid].first) hi = mid - 1;
    else if (cp > r[mid].last) lo = mid + 1;
    else return 1;
  }
  return 0;
}

int unicode_width(uint32_t cp) {
  if (cp < 0x300) return 1;
  if (in_ranges(cp, Zero_Width, (int)(sizeof Zero_Width / sizeof Zero_Width[0]))) return 0;
  if (cp >= 0x1100 && in_ranges(cp, Double_Width, (int)(sizeof Double_Width / sizeof Double_Width[0]))) return 2;
  return 1;
}

int utf8_sequence(const unsigned char *p, int n, uint32_t *cp) {
  if (n < 2) return 0;
  unsigned c = p[0];
  int len;
  uint32_t v;
  unsigned lo = 0x80, hi = 0xBF;  // the second byte's range: no overlong form, no surrogate
  if (c >= 0xC2 && c <= 0xDF) len = 2, v = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF) len = 3, v = c & 0x0F, lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
  else if (c >= 0xF0 && c <= 0xF4) len = 4, v = c & 0x07, lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
  else return 0;
  if (n < len || p[1] < lo || p[1] > hi) return 0;
  for (int i = 1; i < len; i++) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    v = v << 6 | (p[i] & 0x3F);
  }
  *cp = v;
  return len;
}

// One sequence (or byte) at p; *mark says it is a combining or format character.
static int one_forward(const unsigned char *p, int n, int *mark) {
  uint32_t cp;
  int len = p[0] >= 0x80 ? utf8_sequence(p, n, &cp) : 0;
  *mark = len > 0 && unicode_width(cp) == 0;
  return len > 0 ? len : 1;
}

static int one_backward(const unsigned char *text, int pos, int *mark) {
  uint32_t cp;
  *mark = 0;
  if (text[pos - 1] < 0x80) return 1;
  for (int len = 2; len <= 4 && len <= pos; len++)
    if (utf8_sequence(text + pos - len, len, &cp) == len) {
      *mark = unicode_width(cp) == 0;
      return len;
    }
  return 1;
}

// A character is stepped over with the combining marks that follow it,
// which the display draws in its cell.
int char_bytes_forward(const unsigned char *p, int n) {
  if (n <= 0) return 0;
  if (!UTF8_Mode) return 1;
  int mark, used = one_forward(p, n, &mark);
  while (used < n && p[used] >= 0x80) {
    int k = one_forward(p + used, n - used, &mark);
    if (!mark) break;
    used += k;
  }
  return used;
}

int char_bytes_backward(const unsigned char *text, int pos) {
  if (pos <= 0) return 0;
  if (!UTF8_Mode) return 1;
  int mark, used = 0;
  do {
    used += one_backward(text, pos - used, &mark);
  } while (mark && used < pos);
  return used;
}

int utf8_encode(uint32_t cp, unsigned char out[4]) {
  if (cp < 0x80) {
    out[0] = (unsigned char)cp;
    return 1;
  }
  if (cp < 0x800) {
    out[0] = (unsigned char)(0xC0 | (cp >> 6));
    out[1] = (unsigned char)(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = (unsigned char)(0xE0 | (cp >> 12));
    out[1] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
    out[2] = (unsigned char)(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = (unsigned char)(0xF0 | (cp >> 18));
  out[1] = (unsigned char)(0x80 | ((cp >> 12) & 0x3F));
  out[2] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
  out[3] = (unsigned char)(0x80 | (cp & 0x3F));
  return 4;
}
