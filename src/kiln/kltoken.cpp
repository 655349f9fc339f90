// Kiln's tokenizer: cuts one line into tokens, expands backslash escapes,
// guesses whether a token is an integer and converts integer literals.
// Owns no state; malformed literals set Syntax Error in Kiln_Error.
#include "kiln/kltoken.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "kiln/klerr.h"
#include "kiln/kltypes.h"

// Delimiters: tab, space, % ( ) * , / : ; [ ] { }. A delimiter that starts a
// token is the token; one met inside a word ends the word.
static const unsigned char KL_Delimiters[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0,  //   0: tab
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //  16
    1, 0, 0, 0, 0, 1, 0, 0, 1, 1, 1, 0, 1, 0, 0, 1,  //  32: space % ( ) * , /
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0,  //  48: : ;
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //  64
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0,  //  80: [ ]
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //  96
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0,  // 112: { }
    // 128-255: word characters
};

static void kl_syntax_error(void) {
  if (Kiln_Error == 0) Kiln_Error = KL_SYNTAX_ERROR;
}

static int kl_is_digit(int c) { return c >= '0' && c <= '9'; }

// Value of c as a digit of base, or -1.
static int kl_digit_value(int c, int base) {
  int d = -1;
  if (c >= '0' && c <= '9') d = c - '0';
  else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
  return d < base ? d : -1;
}

// One escape; text follows the backslash. Digits are read only before end
// (null: up to the NUL), so a length-bounded word never reads past itself.
static const char *kl_expand_escape(const char *text, const char *end, char *result) {
  if ((end != nullptr && text >= end) || *text == 0) {
    *result = 0;
    return text;
  }
  int c = (unsigned char)*text++;
  int base = 0, count = 0;
  unsigned value = 0;
  switch (c) {
    case 'a': *result = 7; return text;
    case 'b': *result = 8; return text;
    case 't': *result = 9; return text;
    case 'n': *result = 10; return text;
    case 'v': *result = 11; return text;
    case 'f': *result = 12; return text;
    case 'r': *result = 13; return text;
    case 'e': case 'E': *result = 27; return text;
    case 'd': base = 10; count = 3; break;
    case 'x': base = 16; count = 2; break;
    default:
      if (c >= '0' && c <= '7') {
        base = 8;
        count = 2;
        value = (unsigned)(c - '0');
      } else {
        *result = (char)c;
        return text;
      }
  }
  while (count > 0 && (end == nullptr || text < end)) {
    int d = kl_digit_value((unsigned char)*text, base);
    if (d < 0) break;
    value = value * (unsigned)base + (unsigned)d;
    text++;
    count--;
  }
  *result = (char)(unsigned char)(value & 0xFF);
  return text;
}

const char *KLexpand_escaped_char(const char *text, char *result) {
  return kl_expand_escape(text, nullptr, result);
}

void KLexpand_escaped_string(char *dest, const char *src, const char *src_end) {
  while (src < src_end) {
    if (*src == '\\' && src + 1 < src_end) {
      src = kl_expand_escape(src + 1, src_end, dest++);
    } else {
      *dest++ = *src++;
    }
  }
  *dest = 0;
}

static int kl_line_end(int c) { return c == 0 || c == '\n'; }

// 'c' or '\e': the token becomes the decimal code of the character.
static void kl_char_literal(const char **pos, char *token) {
  const char *p = *pos;  // just after the opening quote
  char ch = *p;
  if (kl_line_end((unsigned char)ch)) {
    kl_syntax_error();
    strcpy(token, "'");
    return;
  }
  if (ch == '\\') p = KLexpand_escaped_char(p + 1, &ch);
  else p++;
  if (*p != '\'') {
    kl_syntax_error();
    size_t n = (size_t)(p - *pos);
    if (n > KL_TOKEN_MAX - 1) n = KL_TOKEN_MAX - 1;
    token[0] = '\'';
    memcpy(token + 1, *pos, n);
    token[n + 1] = 0;
    *pos = p;
    return;
  }
  snprintf(token, KL_TOKEN_SIZE, "%d", (unsigned char)ch);
  *pos = p + 1;
}

// i++ becomes ++i and count-- becomes --count; +++ stays.
static void kl_rotate_postfix(char *token, size_t len) {
  if (len <= 2) return;
  char a = token[len - 2], b = token[len - 1];
  if (a != b || (a != '+' && a != '-')) return;
  memmove(token + 2, token, len - 2);
  token[0] = a;
  token[1] = a;
}

int Kiln_extract_token(const char **pos, char *token, int raw_escapes) {
  const char *p = *pos;
  while (*p == ' ' || *p == '\t') p++;
  if (kl_line_end((unsigned char)*p)) {
    *pos = p;
    *token = 0;
    return 0;
  }
  int c = (unsigned char)*p++;
  size_t len = 0;
  token[len++] = (char)c;

  if (c == '-' && *p != '-' && *p != '=' && !kl_is_digit((unsigned char)*p)) {
    token[len] = 0;
    *pos = p;
    return 1;
  }
  if (c == '\'') {
    kl_char_literal(&p, token);
    *pos = p;
    return 1;
  }
  if (KL_Delimiters[c]) {
    token[len] = 0;
    *pos = p;
    return 1;
  }

  int in_string = c == '"';
  while (!kl_line_end((unsigned char)*p) && *p != '"') {
    char ch = *p;
    if (!in_string && KL_Delimiters[(unsigned char)ch]) break;
    if (len >= KL_TOKEN_MAX) {
      Kiln_doerror("Token to large.");
      break;
    }
    if (in_string && ch == '\\') {
      if (kl_line_end((unsigned char)p[1])) {
        p++;
        break;
      }
      if (raw_escapes) {
        if (len + 2 > KL_TOKEN_MAX) {
          Kiln_doerror("Token to large.");
          break;
        }
        token[len++] = '\\';
        token[len++] = p[1];
        p += 2;
      } else {
        p = KLexpand_escaped_char(p + 1, &token[len++]);
      }
      continue;
    }
    token[len++] = ch;
    p++;
  }

  if (*p == '"') {
    p++;
    if (in_string) token[len++] = '"';
  } else if (in_string) {
    kl_syntax_error();
  }
  token[len] = 0;
  *pos = p;
  kl_rotate_postfix(token, len);
  return 1;
}

int Kiln_guess_type(const char *text) {
  const char *p = text;
  if (*p == '-') p++;
  const char *digits = p;
  while (kl_is_digit((unsigned char)*p)) p++;
  if (p == digits) return STRING_TYPE;
  if (p - digits == 1 && *p == 'x') {
    p++;
    while (kl_digit_value((unsigned char)*p, 16) >= 0) p++;
  }
  return *p == 0 ? INT_TYPE : STRING_TYPE;
}

// Decimal with optional sign; wraps in unsigned arithmetic, as 32-bit ints do.
static int kl_atoi_decimal(const char *p) {
  while (*p == ' ' || *p == '\t') p++;
  int negative = 0;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  uint32_t value = 0;
  while (kl_is_digit((unsigned char)*p)) value = value * 10u + (uint32_t)(*p++ - '0');
  if (negative) value = 0u - value;
  return (int)value;
}

int KLatoi(const char *text) {
  if (*text != '0') return kl_atoi_decimal(text);
  const char *p = text + 1;
  uint32_t base = 8;
  if (*p == 'x' || *p == 'X') {
    base = 16;
    p++;
    if (*p == 0) {
      kl_syntax_error();
      return -1;
    }
  }
  uint32_t value = 0;
  for (; *p != 0; p++) {
    int c = (unsigned char)*p;
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    int d = kl_digit_value(c, 16);
    if (d < 0) {
      kl_syntax_error();
      break;
    }
    if ((uint32_t)d >= base) kl_syntax_error();
    value = value * base + (uint32_t)d;
  }
  return (int)value;
}
