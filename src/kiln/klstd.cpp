// Kiln's standard intrinsics: the `_Basic` table (strings, the stack,
// formatting, lists, the environment, loading, matching), `init_Kiln`, and
// the string routines the host shares.
#include "kiln/klstd.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>

#include "kiln/kiln.h"
#include "kiln/klarray.h"
#include "kiln/klclass.h"
#include "kiln/klconfig.h"
#include "kiln/klerr.h"
#include "kiln/klmisc.h"
#include "kiln/klparse.h"
#include "kiln/klprepr.h"
#include "kiln/klregexp.h"
#include "kiln/klsearch.h"
#include "kiln/kltoken.h"
#include "relay/relay.h"

// The system intrinsic calls through this pointer, so a host can install its own command runner;
// Kiln_system is the default.
int (*Kiln_System_Routine)(const char *command) = Kiln_system;
// Room for 15 characters and the NUL; set_float_format cuts longer formats to fit.
char Kiln_Float_Format[16] = "%f";

static int Kiln_Version = 9930;
static int Int_Type_Value = INT_TYPE;
static int String_Type_Value = STRING_TYPE;

// The first error wins: a code already in Kiln_Error stays, so a later failure caused by the first
// one does not hide it.
static void set_error(int code) {
  if (Kiln_Error == 0) Kiln_Error = code;
}

static void report(int code, const char *text) {
  set_error(code);
  Kiln_doerror(text);
}

// ---- Shared routines ---------------------------------------------------------

char *KLmake_nstring(const char *text, int n) {
  // A negative length counts as 0 and gives an empty string. Otherwise n bytes are copied without
  // looking for a NUL, so text must hold at least n readable bytes. The caller frees the result;
  // null means the allocation failed and the error is already set.
  if (n < 0) n = 0;
  char *s = (char *)malloc((size_t)n + 1);
  if (s == NULL) {
    set_error(KL_MALLOC_ERROR);
    return NULL;
  }
  memcpy(s, text, (size_t)n);
  s[n] = 0;
  return s;
}

char *KLmake_string(const char *text) { return KLmake_nstring(text, (int)strlen(text)); }

// Returns a malloced string the caller must free. A null string value gives "", other types go
// through their class's string_fun, and an object with no value, no class or no string_fun result
// gives "?". Null comes back only when memory runs out.
char *KLstringize_object(Kiln_Object *obj) {
  char buf[32];
  if (obj->main_type != KL_NO_VALUE) {
    if (obj->data_type == INT_TYPE) {
      snprintf(buf, sizeof buf, "%d", obj->v.i_val);
      return KLmake_string(buf);
    }
    if (obj->data_type == STRING_TYPE) return KLmake_string(obj->v.s_val ? obj->v.s_val : "");
    Kiln_Class *cl = Kiln_Registered_Types[obj->data_type];
    if (cl && cl->string_fun) {
      char *s = cl->string_fun(obj);
      if (s) return s;
    }
  }
  return KLmake_string("?");
}

// Elements count from 0: "a,b,c" with n 1 and a comma gives "b". The result lives in one static
// buffer that the next call overwrites, and it is cut at 255 bytes.
char *Kiln_extract_list_element(const char *list, int n, int delim) {
  static char elem[256];
  elem[0] = 0;
  while (n > 0 && *list) {
    if ((unsigned char)*list++ == (unsigned char)delim) n--;
  }
  // The list ended before enough delimiters were passed, so the element does not exist and the
  // result is empty. For "a,b" and n 2, one comma brings n down to 1 and the text runs out.
  if (n > 0) return elem;
  int k = 0;
  while (*list && (unsigned char)*list != (unsigned char)delim && k < 255) elem[k++] = *list++;
  elem[k] = 0;
  return elem;
}

char *KLcurrent_time_string(void) {
  // One buffer serves every call, so a caller that keeps the text must copy it before the next
  // call.
  static char buf[32];
  KLformat_local_time(buf, sizeof buf, time(NULL));
  return buf;
}

// Marks the bytes of set with 1 and the rest with 0, or the reverse when invert is set. "a-z" is a
// range with both ends included.
void KLmake_lut(unsigned char *table, const unsigned char *set, int invert) {
  unsigned char on = invert ? 0 : 1;
  memset(table, invert ? 1 : 0, 256);
  while (*set) {
    unsigned char a = *set++;
    // A dash makes a range only when a byte follows it, so in "a-" the dash stands for itself and
    // the scan never steps past the NUL. A range whose end is below its start marks nothing.
    if (*set == '-' && set[1]) {
      unsigned char b = set[1];
      set += 2;
      // c is an int so that a range ending at 255 can finish; an unsigned char would wrap to 0 and
      // loop forever.
      for (int c = a; c <= b; c++) table[c] = on;
    } else {
      table[a] = on;
    }
  }
}

// The second string is on top of the stack, so b is popped before a. On -1 the caller owns
// nothing, because b is freed here when a cannot be popped. On 0 the caller must free each string
// whose owned flag is set.
int KLpop_two_strings(char **a, int *a_owned, char **b, int *b_owned) {
  if (Kiln_pop_string(b, b_owned)) return -1;
  if (Kiln_pop_string(a, a_owned)) {
    if (*b_owned) free(*b);
    return -1;
  }
  return 0;
}

static void free_if(char *s, int owned) {
  if (owned) free(s);
}

// Null means the allocation failed and the error is already set, so nothing is pushed. Otherwise
// the text is handed over and the caller must not free it.
static void push_result(char *owned_text) {
  if (owned_text) Kiln_push_malloced_string(owned_text);
}

// Swaps the top n objects end for end by plain struct copies, so no string is duplicated or
// released. With n 0 or 1 nothing moves. The caller makes sure that n objects are there.
static void reverse_top(int n) {
  Kiln_Object *lo = KLStack_Pointer - n, *hi = KLStack_Pointer - 1;
  for (; lo < hi; lo++, hi--) {
    Kiln_Object t = *lo;
    *lo = *hi;
    *hi = t;
  }
}

// The relay's messages of a failed start reach the error routine's reader.
static void kl_relay_report(const char *text) {
  if (Kiln_Error_Routine) Kiln_Error_Routine(text);
  else fprintf(stderr, "%s\n", text);
}

int Kiln_system(const char *command) {
  return relay_command(command, kl_relay_report);
}

// ---- Strings ------------------------------------------------------------------

static int kl_strcmp(void) {
  char *a, *b;
  int ao, bo;
  if (KLpop_two_strings(&a, &ao, &b, &bo)) return 0;
  int r = strcmp(a, b);
  free_if(a, ao);
  free_if(b, bo);
  return r;
}

static int kl_strncmp(void) {
  int n;
  // The count was pushed last, so it comes off before the two strings.
  if (Kiln_pop_integer(&n)) return 0;
  char *a, *b;
  int ao, bo;
  if (KLpop_two_strings(&a, &ao, &b, &bo)) return 0;
  int r = 0;
  // A negative count is refused before the cast, which would turn it into a huge size_t and
  // compare the whole strings.
  if (n < 0) set_error(KL_INVALID_PARAM);
  else r = strncmp(a, b, (size_t)n);
  free_if(a, ao);
  free_if(b, bo);
  return r;
}

// An owned first string is ours to grow: s = strcat(s, x) then copies s
// once (its read) instead of twice.
static void kl_strcat(void) {
  char *a, *b;
  int ao, bo;
  if (KLpop_two_strings(&a, &ao, &b, &bo)) return;
  size_t la = strlen(a), lb = strlen(b);
  char *r;
  if (ao) {
    r = (char *)realloc(a, la + lb + 1);
    // After a successful realloc the old pointer is dead, so a and its flag are cleared to keep
    // free_if below from freeing it. When realloc fails, a is still valid and still owned, and is
    // freed at the end.
    if (r != NULL) a = NULL, ao = 0;  // a lives on as r
  } else {
    r = (char *)malloc(la + lb + 1);
    if (r != NULL) memcpy(r, a, la);
  }
  if (r == NULL) {
    set_error(KL_MALLOC_ERROR);
  } else {
    // lb + 1 bytes bring b's NUL along, which ends the joined string.
    memcpy(r + la, b, lb + 1);
    Kiln_push_malloced_string(r);
  }
  free_if(a, ao);
  free_if(b, bo);
}

void *const KLStrcat_Function = (void *)kl_strcat;

static int kl_strlen(void) {
  char *s;
  int o;
  if (Kiln_pop_string(&s, &o)) return 0;
  int n = (int)strlen(s);
  free_if(s, o);
  return n;
}

// A piece with its quote characters removed: each quote keeps the byte after it.
static char *unquote_piece(const char *p, int n, int quote) {
  // Unquotes in place in the copy: the write pointer never passes the read pointer. With a
  // backslash as quote, a\,b becomes a,b. A quote that is the last byte has nothing to protect and
  // is kept. Quote 0 turns unquoting off.
  char *s = KLmake_nstring(p, n);
  if (s == NULL || quote == 0) return s;
  char *w = s;
  for (char *r = s; *r; r++) {
    if ((unsigned char)*r == (unsigned char)quote && r[1]) r++;
    *w++ = *r;
  }
  *w = 0;
  return s;
}

// Splits a string at each delimiter, pushes the pieces and returns their number, which ends up on
// top of them. Empty pieces count: "a,,b" gives 3, "a," gives 2 and "" gives 1. Without reverse
// the last piece is nearest the top, with reverse the first.
static int chop(int reverse) {
  int quote, delim;
  char *s;
  int o;
  if (Kiln_pop_integer(&quote) || Kiln_pop_integer(&delim) || Kiln_pop_string(&s, &o)) return 0;
  // Delimiter 0 is refused because it could not be told from the end of the string; quote 0 is
  // allowed and means no quoting.
  if (quote < 0 || quote > 255 || delim < 1 || delim > 255) {
    free_if(s, o);
    set_error(KL_TYPE_MISMATCH);
    return 0;
  }
  int count = 0;
  const char *p = s;
  for (;;) {
    const char *start = p;
    while (*p && (unsigned char)*p != (unsigned char)delim) {
      // Steps over a quote so that the byte after it cannot end the piece. The p[1] test keeps the
      // scan from running past the NUL when the quote is the last byte.
      if (quote && (unsigned char)*p == (unsigned char)quote && p[1]) p++;
      p++;
    }
    char *piece = unquote_piece(start, (int)(p - start), quote);
    if (piece == NULL || Kiln_Error) break;
    Kiln_push_malloced_string(piece);
    if (Kiln_Error) break;
    count++;
    // This test comes after the push, so the piece that ends at the NUL is counted too, even when
    // it is empty.
    if (*p == 0) break;
    p++;
  }
  free_if(s, o);
  // On failure the pieces pushed so far are taken off again, so a script never sees a partial
  // list.
  if (Kiln_Error) {
    while (count-- > 0) KLdo_pop();
    return 0;
  }
  if (reverse) reverse_top(count);
  return count;
}

static int kl_strchop(void) { return chop(0); }
static int kl_strchopr(void) { return chop(1); }

// Replaces the first occurrence only. "a-b-c" with "-" and "+" pushes "a+b-c" and returns 1.
// Without a match it returns 0 and pushes no string, so the script must test the result before it
// pops one.
static int kl_str_replace(void) {
  char *s, *old_s, *new_s;
  int so, oo, no;
  if (Kiln_pop_string(&new_s, &no)) return 0;
  if (KLpop_two_strings(&s, &so, &old_s, &oo)) {
    free_if(new_s, no);
    return 0;
  }
  int result = 0;
  // strstr finds an empty string at the start of any text, so an empty search string is ruled out
  // here and counts as not found.
  const char *at = *old_s ? strstr(s, old_s) : NULL;
  if (at) {
    std::string r(s, (size_t)(at - s));
    r += new_s;
    r += at + strlen(old_s);
    char *text = KLmake_string(r.c_str());
    if (text) {
      Kiln_push_malloced_string(text);
      result = 1;
    }
  }
  free_if(s, so);
  free_if(old_s, oo);
  free_if(new_s, no);
  return result;
}

static int kl_is_defined(char *name) { return Kiln_is_defined(name); }

static void kl_string(void) {
  Kiln_Object obj;
  if (Kiln_pop(&obj)) return;
  push_result(KLstringize_object(&obj));
  KLrelease_object(&obj);
}

static void kl_getenv(char *name) {
  const char *v = getenv(name);
  Kiln_push_string(v ? v : "");
}

static void kl_putenv(void) {
  char *s;
  int o;
  if (Kiln_pop_string(&s, &o)) return;
  // putenv stores the pointer itself, so the string must stay allocated after success. A string
  // this function does not own is duplicated first, and only the failure path frees it.
  char *kept = o ? s : strdup(s);  // the environment keeps the string
  if (kept == NULL || strchr(kept, '=') == NULL || putenv(kept) != 0) {
    set_error(KL_INTRINSIC_ERROR);
    if (kept) free(kept);
  }
}

static int kl_evalfile(char *file) { return Kiln_load_file(file); }
static void kl_eval(char *text) { Kiln_load_string(text); }

static void kl_char(void) {
  int c;
  if (Kiln_pop_integer(&c)) return;
  char buf[2] = {(char)(c & 0xFF), 0};
  Kiln_push_string(buf);
}

static void kl_dup(void) {
  Kiln_Object obj, copy;
  if (Kiln_pop(&obj)) return;
  Kiln_push(&obj);
  // The original is back on the stack before the copy is tried, so a failed copy leaves the stack
  // as it was.
  if (KLcopy_object(&copy, &obj) == 0) Kiln_push(&copy);
}

// Positions start at 1: "hello" with start 2 and count 3 gives "ell". A start below 1 is an error,
// but a start or count beyond the end is only trimmed.
static void kl_substr(void) {
  int start, count;
  char *s;
  int o;
  if (Kiln_pop_integer(&count) || Kiln_pop_integer(&start) || Kiln_pop_string(&s, &o)) return;
  int len = (int)strlen(s);
  if (start < 1) {
    set_error(KL_INVALID_PARAM);
  } else {
    // start is limited before count, so that len - (start - 1) cannot go negative. For "hello" and
    // start 9, start becomes 6, the room left is 0 and the result is "".
    if (start > len + 1) start = len + 1;
    if (count < 0) count = 0;
    if (count > len - (start - 1)) count = len - (start - 1);
    push_result(KLmake_nstring(s + start - 1, count));
  }
  free_if(s, o);
}

static int kl_integer(void) {
  char *s;
  int o;
  if (Kiln_pop_string(&s, &o)) return 0;
  int value = KLatoi(s);
  free_if(s, o);
  if (Kiln_Error) {
    // KLatoi reports failure through Kiln_Error. It is cleared here because set_error keeps an
    // earlier code, and KL_INTRINSIC_ERROR would otherwise not be recorded.
    Kiln_Error = 0;
    report(KL_INTRINSIC_ERROR, "The string cannot be converted to an integer.");
    return 0;
  }
  return value;
}

static int kl_is_substr(void) {
  char *a, *b;
  int ao, bo;
  if (KLpop_two_strings(&a, &ao, &b, &bo)) return 0;
  const char *at = strstr(a, b);
  // The position counts from 1, which leaves 0 free to mean not found. An empty b is found at 1.
  int r = at ? (int)(at - a) + 1 : 0;
  free_if(a, ao);
  free_if(b, bo);
  return r;
}

static void kl_strsub(void) {
  int pos, code;
  char *s;
  int o;
  if (Kiln_pop_integer(&code) || Kiln_pop_integer(&pos) || Kiln_pop_string(&s, &o)) return;
  int len = (int)strlen(s);
  if (pos < 1 || pos > len) {
    set_error(KL_INVALID_PARAM);
  } else {
    // The change is made in a fresh copy, as the popped string may not be owned and could still be
    // in use elsewhere.
    char *r = KLmake_string(s);
    if (r) {
      r[pos - 1] = (char)(code & 0xFF);
      Kiln_push_malloced_string(r);
    }
  }
  free_if(s, o);
}

static char *kl_extract_element(char *list, int *n, int *delim) {
  return Kiln_extract_list_element(list, *n, *delim);
}

// Only the delimiter's low byte counts; 0 there means the list is one element.
static int kl_is_list_element(char *list, char *elem, int *delim) {
  int d = *delim & 0xFF;
  size_t n = strlen(elem);
  int pos = 1;
  for (const char *p = list;; pos++) {
    const char *end = d ? strchr(p, d) : NULL;
    size_t len = end ? (size_t)(end - p) : strlen(p);
    // The lengths are compared first, so "ab" does not match the element "abc". Looking for "cd"
    // in "ab,cd,e" fails at position 1 and returns 2.
    if (len == n && strncmp(p, elem, n) == 0) return pos;
    if (end == NULL) return 0;
    p = end + 1;
  }
}

// Values of different types are never equal. Strings compare by content and integers by value;
// other types compare by pointer, so two separate objects with the same content differ.
static int kl_case(void) {
  Kiln_Object a, b;
  if (Kiln_pop_non_object(&b)) return 0;
  if (Kiln_pop_non_object(&a)) {
    KLrelease_object(&b);
    return 0;
  }
  int equal = 0;
  if (a.data_type == b.data_type) {
    if (a.data_type == STRING_TYPE) equal = strcmp(a.v.s_val, b.v.s_val) == 0;
    else if (a.data_type == INT_TYPE) equal = a.v.i_val == b.v.i_val;
    else equal = a.v.p_val == b.v.p_val;
  }
  KLrelease_object(&a);
  KLrelease_object(&b);
  return equal;
}

// The pattern and registers of the last string_match.
static unsigned char Match_Buf[512];
static KLregexp_Record Match_Rec;
// Set once a pattern has compiled; until then string_match_nth refuses every register.
static int Match_Ready;
static int Match_Base;  // offset of the searched text in its string

// start counts from 1, and the result is a position counted from start, or 0 for no match. For
// "xxab", pattern "ab" and start 3, Match_Base is 2 and the result is 1; string_match_nth(0) then
// pushes offset 2 and returns length 2.
static int kl_string_match(char *s, char *pattern, int *start) {
  // Starts from a zeroed record so that nothing from the previous pattern carries over into this
  // compile.
  Match_Rec = KLregexp_Record();
  Match_Rec.pat = pattern;
  Match_Rec.buf = Match_Buf;
  Match_Rec.buf_len = (int)sizeof Match_Buf;
  Match_Rec.case_sensitive = 1;
  Match_Ready = 0;
  if (Kiln_regexp_compile(&Match_Rec) != 0) {
    report(KL_INTRINSIC_ERROR, "Unable to compile pattern.");
    return 0;
  }
  Match_Ready = 1;
  int len = (int)strlen(s);
  // An empty string fails this test for any start, so it is an error and not a failed match.
  if (*start < 1 || *start > len) {
    set_error(KL_INVALID_PARAM);
    return 0;
  }
  Match_Base = *start - 1;
  const unsigned char *text = (const unsigned char *)s + Match_Base;
  const unsigned char *at = Kiln_regexp_match(text, len - Match_Base, &Match_Rec);
  if (at == NULL) {
    // Marks every register as not set, so that string_match_nth reports an error after a failed
    // match.
    for (int i = 0; i < KL_REGEXP_REGISTERS; i++) Match_Rec.group_start[i] = -1;
    return 0;
  }
  return (int)(at - text) + 1;
}

// Gives two values: the group's offset from the start of the whole string, counted from 0, is
// pushed first, and its length ends on top as the return value.
static int kl_string_match_nth(int *n) {
  if (*n < 0 || *n > 9 || !Match_Ready || Match_Rec.group_start[*n] < 0) {
    set_error(KL_INVALID_PARAM);
    return 0;
  }
  // The registers count from the start of the searched text, so Match_Base is added to make the
  // offset fit the script's full string.
  Kiln_push_integer(Match_Base + Match_Rec.group_start[*n]);
  return Match_Rec.group_len[*n];
}

static int kl_system(char *command) { return Kiln_System_Routine(command); }

static void push_borrowed_name(char *name) {
  Kiln_Object obj;
  obj.main_type = KL_BORROWED;
  obj.data_type = STRING_TYPE;
  obj.v.s_val = name;
  Kiln_push(&obj);
}

// Records with hash 0 and names whose first byte is 1 are passed over. An empty pattern matches
// every other name; matching is by plain substring and case counts.
static int apropos_matches(const Kiln_Name_Record *r, const char *pattern) {
  return r->hash != 0 && r->name[0] != 1 && (*pattern == 0 || strstr(r->name, pattern));
}

// Pushes the matching names of the global table, then those of each table in the chain, and last
// their number. The loops stop at the first error, such as one raised by a push.
static void kl_klapropos(char *pattern) {
  int count = 0;
  for (int i = 0; Kiln_Name_Table && i < KL_MAX_GLOBALS && !Kiln_Error; i++) {
    if (!apropos_matches(&Kiln_Name_Table[i], pattern)) continue;
    push_borrowed_name(Kiln_Name_Table[i].name);
    count++;
  }
  for (KLName_Table *t = KLName_Table_Root; t && !Kiln_Error; t = t->next) {
    for (int i = 0; i < t->count && !Kiln_Error; i++) {
      if (!apropos_matches(&t->table[i], pattern)) continue;
      push_borrowed_name(t->table[i].name);
      count++;
    }
  }
  Kiln_push_integer(count);
}

static void kl_trace_function(char *name) { Kiln_trace_fun(name); }

// ---- Case and character classes -----------------------------------------------

static void map_string(const unsigned char *lut) {
  char *s;
  int o;
  if (Kiln_pop_string(&s, &o)) return;
  char *r = KLmake_string(s);
  if (r) {
    // Bytes are read as unsigned so that those from 128 up index the upper half of the table and
    // not memory before it.
    for (unsigned char *p = (unsigned char *)r; *p; p++) *p = lut[*p];
    Kiln_push_malloced_string(r);
  }
  free_if(s, o);
}

static void kl_strlow(void) { map_string(Chg_LCase_Lut); }
static void kl_strup(void) { map_string(Chg_UCase_Lut); }

static int kl_tolower(void) {
  int c;
  if (Kiln_pop_integer(&c)) return 0;
  // Values outside 0..255, negative ones included, come back unchanged, which also keeps the table
  // index in range.
  return (c & ~0xFF) ? c : Chg_LCase_Lut[c];
}

static int kl_toupper(void) {
  int c;
  if (Kiln_pop_integer(&c)) return 0;
  return (c & ~0xFF) ? c : Chg_UCase_Lut[c];
}

// Looks at the first byte only; an empty string gives 0.
static int kl_isdigit(char *s) { return *s >= '0' && *s <= '9'; }

// s without the characters of the class at both ends; inner runs kept or squeezed.
static char *trim_with(const char *s, const unsigned char *white, int squeeze) {
  size_t len = strlen(s);
  size_t a = 0, b = len;
  while (a < b && white[(unsigned char)s[a]]) a++;
  while (b > a && white[(unsigned char)s[b - 1]]) b--;
  std::string r;
  for (size_t i = a; i < b; i++) {
    unsigned char c = (unsigned char)s[i];
    // Drops a class byte that follows another one, so each inner run shrinks to its first byte.
    // With space and tab as the class, "  a \t b " is trimmed to the part from a to b and becomes
    // "a b".
    if (squeeze && white[c] && i > a && white[(unsigned char)s[i - 1]]) continue;
    r += (char)c;
  }
  return KLmake_string(r.c_str());
}

static void kl_strtrim(void) {
  unsigned char white[256];
  KLmake_lut(white, (const unsigned char *)" \t\n", 0);
  char *s;
  int o;
  if (Kiln_pop_string(&s, &o)) return;
  push_result(trim_with(s, white, 0));
  free_if(s, o);
}

static void kl_strcompress(void) {
  char *s, *w;
  int so, wo;
  if (KLpop_two_strings(&s, &so, &w, &wo)) return;
  unsigned char white[256];
  // The class goes through KLmake_lut, so a script can pass ranges such as "a-z".
  KLmake_lut(white, (const unsigned char *)w, 0);
  push_result(trim_with(s, white, 1));
  free_if(s, so);
  free_if(w, wo);
}

// A string yields the code of its first byte, 0 when empty, and is not parsed as a number: "7"
// gives 55 here, while integer gives 7.
static int kl_int(void) {
  Kiln_Object obj;
  if (Kiln_pop_non_object(&obj)) return 0;
  int r = 0;
  if (obj.data_type == STRING_TYPE) r = (unsigned char)obj.v.s_val[0];
  else if (obj.data_type == INT_TYPE) r = obj.v.i_val;
  else set_error(KL_TYPE_MISMATCH);
  KLrelease_object(&obj);
  return r;
}

static void kl_str_quote_string(void) {
  int escape;
  if (Kiln_pop_integer(&escape)) return;
  char *s, *chars;
  int so, co;
  if (KLpop_two_strings(&s, &so, &chars, &co)) return;
  if (escape < 0 || escape > 255) {
    set_error(KL_INVALID_PARAM);
  } else {
    std::string r;
    for (const char *p = s; *p; p++) {
      // The escape character is escaped as well, so the quoting can be undone without doubt. With
      // "." in chars and a backslash as escape, a.b becomes a\.b.
      if ((unsigned char)*p == (unsigned char)escape || strchr(chars, *p)) r += (char)escape;
      r += *p;
    }
    push_result(KLmake_string(r.c_str()));
  }
  free_if(s, so);
  free_if(chars, co);
}

// begin and end are paired by position: with begin "%(" and end "\n)", a % runs to the newline and
// a ( to the next ). Both delimiters go with the comment, so "a%x\nb(c)d" becomes "abd". Comments
// do not nest.
static void kl_str_uncomment_string(char *s, char *begin, char *end) {
  // The opener's index in begin is used to index end, so unequal lengths would pick a wrong closer
  // or read past the string.
  if (strlen(begin) != strlen(end)) {
    report(KL_INTRINSIC_ERROR, "Comment delimiter length mismatch.");
    return;
  }
  std::string r;
  for (const char *p = s; *p;) {
    const char *open = strchr(begin, *p);
    if (open == NULL) {
      r += *p++;
      continue;
    }
    char close = end[open - begin];
    const char *q = strchr(p + 1, close);
    if (q == NULL) break;  // an unclosed comment runs to the end
    p = q + 1;
  }
  Kiln_push_string(r.c_str());
}

static void kl_make_printable_string(char *s) {
  std::string r = "\"";
  for (const char *p = s; *p; p++) {
    if (*p == '\n') r += "\\n";
    else {
      if (*p == '"' || *p == '\\') r += '\\';
      r += *p;
    }
  }
  r += '"';
  Kiln_push_string(r.c_str());
}

// The pair goes into the process-wide tables, so strup, strlow, toupper, tolower and
// case-insensitive searches all change with it.
static void kl_define_case(int *upper, int *lower) { Kiln_define_case(*upper, *lower); }
static void kl_clear_error(void) { Kiln_clear_error(); }

static void kl_set_float_format(char *format) {
  strncpy(Kiln_Float_Format, format, sizeof Kiln_Float_Format - 1);
  // strncpy leaves no NUL when the format has 15 characters or more, so the last byte is set by
  // hand.
  Kiln_Float_Format[sizeof Kiln_Float_Format - 1] = 0;
}

static int kl_guess_type(char *text) { return Kiln_guess_type(text); }
static char *kl_time(void) { return KLcurrent_time_string(); }

// ---- The stack -------------------------------------------------------------------

static int kl_stkdepth(void) { return KLstack_depth(); }
static void kl_stk_roll(int *n) { KLroll_stack(*n); }

static void kl_print_stack(void) {
  char line[64];
  for (Kiln_Object *obj = KLStack_Pointer - 1; obj >= KLRun_Stack; obj--) {
    const char *tag = obj->data_type == INT_TYPE      ? "(Int)"
                      : obj->data_type == KL_REF_TYPE  ? "(Ptr)"
                      : obj->data_type == STRING_TYPE  ? "(Str)"
                      : obj->data_type == ARRAY_TYPE   ? "(Array)"
                                                       : "(Unknown)";
    snprintf(line, sizeof line, "(%d) %s:", (int)(obj - KLRun_Stack), tag);
    Kiln_Dump_Routine(line);
    if (obj->data_type == INT_TYPE) {
      snprintf(line, sizeof line, "%d", obj->v.i_val);
      Kiln_Dump_Routine(line);
    } else if (obj->data_type == KL_REF_TYPE && obj->v.n_val) {
      Kiln_Dump_Routine(obj->v.n_val->name);
    } else if (obj->data_type == STRING_TYPE && obj->v.s_val) {
      // The string goes to the dump routine directly, not through line, so its length does not
      // matter.
      Kiln_Dump_Routine(obj->v.s_val);
    }
    Kiln_Dump_Routine("\n");
  }
}

// ---- Sprintf -----------------------------------------------------------------------

enum { MAX_FIELD = 4096 };  // widths and precisions beyond this are refused

// Returns -1 so that a parser can report and leave in one statement.
static int bad_format(void) {
  report(KL_INTRINSIC_ERROR, "Invalid Format.");
  return -1;
}

// A width or precision: digits, or * which pops an integer.
static int read_count(const char **p, int *value) {
  if (**p == '*') {
    (*p)++;
    // kl_sprintf has reversed the arguments, so the pop for * takes the one that stands before the
    // value to be formatted.
    if (Kiln_pop_integer(value)) return -1;
    if (*value < -MAX_FIELD || *value > MAX_FIELD) return bad_format();
    return 0;
  }
  int v = 0;
  while (**p >= '0' && **p <= '9') {
    v = v * 10 + (*(*p)++ - '0');
    // Checked after each digit, so v stays small and a long run of digits cannot overflow the int.
    if (v > MAX_FIELD) return bad_format();
  }
  *value = v;
  return 0;
}

// One conversion from the % on; appends the formatted value. -1 stops formatting.
static int format_one(const char **pp, std::string &out) {
  // Builds a new format from the parts it recognises and does not hand the script's text to
  // snprintf, so the conversion always matches the type of the value passed. The l and h modifiers
  // are dropped because that value is an int or a double.
  const char *p = *pp + 1;
  std::string fmt = "%";
  // The *p test is needed because strchr also finds the terminating NUL, and p would then move
  // past the end of the format.
  if (*p && strchr("-+ #", *p)) fmt += *p++;
  if (*p == '0') fmt += *p++;
  int width = -1, precision = -1;
  if (*p == '*' || (*p >= '0' && *p <= '9')) {
    if (read_count(&p, &width)) return -1;
    fmt += std::to_string(width);
  }
  if (*p == '.') {
    p++;
    if (read_count(&p, &precision)) return -1;
    fmt += "." + std::to_string(precision < 0 ? 0 : precision);
  }
  while (*p == 'l' || *p == 'h') p++;
  char conv = *p ? *p++ : 0;
  *pp = p;
  // Width and precision are each at most 4096, and an int turned into a double has at most 10
  // digits before the point, so a formatted number fits.
  char buf[2 * MAX_FIELD + 64];
  int iv;
  switch (conv) {
    case '%': out += '%'; return 0;
    case 'd': case 'i': case 'o': case 'u': case 'x': case 'X': case 'c':
      if (Kiln_pop_integer(&iv)) return -1;
      snprintf(buf, sizeof buf, (fmt + conv).c_str(), iv);
      out += buf;
      return 0;
    case 'e': case 'E': case 'f': case 'g': case 'G':
      if (Kiln_pop_integer(&iv)) return -1;
      // The floating conversions take an integer from the stack as well: 3 with %.2f gives "3.00".
      snprintf(buf, sizeof buf, (fmt + conv).c_str(), (double)iv);
      out += buf;
      return 0;
    case 'p':
      if (Kiln_pop_integer(&iv)) return -1;
      snprintf(buf, sizeof buf, "%#x", (unsigned)iv);
      out += buf;
      return 0;
    case 's': {
      char *s;
      int o;
      if (Kiln_pop_string(&s, &o)) return -1;
      // Precision cuts the text first, so the buffer bound holds for any string.
      std::string text = precision >= 0 ? std::string(s, strnlen(s, (size_t)precision)) : std::string(s);
      free_if(s, o);
      // Strings are padded by hand and not through buf, since without a precision they can be
      // longer than it.
      int pad = width > (int)text.size() ? width - (int)text.size() : 0;
      if (fmt.find('-') != std::string::npos) out += text + std::string((size_t)pad, ' ');
      else out += std::string((size_t)pad, ' ') + text;
      return 0;
    }
    default:
      return bad_format();
  }
}

// Expects the format, then n arguments, then n on top. Reversing the n + 1 objects brings the
// format to the top with the first argument next: format, 7, "x" becomes "x", 7, format, and later
// pops run in the order of the conversions.
static void kl_sprintf(void) {
  int n;
  if (Kiln_pop_integer(&n)) return;
  if (n < 0 || n + 1 > KLstack_depth()) {
    set_error(KL_STACK_UNDERFLOW);
    return;
  }
  // The stack height below the format; popping back to it removes arguments the conversions did
  // not use.
  Kiln_Object *base = KLStack_Pointer - (n + 1);
  reverse_top(n + 1);
  char *fmt;
  int fo;
  if (Kiln_pop_string(&fmt, &fo)) return;
  char format[256];
  // Only the first 255 bytes of the format are used, to suit the 256-byte buffer.
  size_t flen = strnlen(fmt, 255);
  KLexpand_escaped_string(format, fmt, fmt + flen);
  free_if(fmt, fo);
  std::string out;
  for (const char *p = format; *p && !Kiln_Error;) {
    if (*p != '%') {
      out += *p++;
      continue;
    }
    if (format_one(&p, out)) break;
  }
  while (KLStack_Pointer > base) KLdo_pop();
  // The result takes the place of the format and its arguments; after an error they are gone and
  // nothing is pushed.
  if (!Kiln_Error) Kiln_push_string(out.c_str());
}

// ---- The table ---------------------------------------------------------------------
// Order matters: byte-compiled files address these records by position.

enum { R_NONE = KL_VOID_TYPE, R_INT = INT_TYPE, R_STR = STRING_TYPE };

// Each intrinsic gives its argument count, result type and argument letters. With letters, the
// function receives its arguments as pointers, "s" as char * and "i" as int *. With a null string
// it receives none and pops what it needs itself, so its C signature must stay in step with its
// record.
Kiln_Name_Record KL_Basic_Table[] = {
    MAKE_INTRINSIC("autoload", Kiln_autoload, 2, R_NONE, "ss"),
    MAKE_INTRINSIC("pop", KLdo_pop, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("strcmp", kl_strcmp, 0, R_INT, nullptr),
    MAKE_INTRINSIC("strcat", kl_strcat, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("strlen", kl_strlen, 0, R_INT, nullptr),
    MAKE_INTRINSIC("strchop", kl_strchop, 0, R_INT, nullptr),
    MAKE_INTRINSIC("strchopr", kl_strchopr, 0, R_INT, nullptr),
    MAKE_INTRINSIC("str_replace", kl_str_replace, 0, R_INT, nullptr),
    MAKE_INTRINSIC("is_defined", kl_is_defined, 1, R_INT, "s"),
    MAKE_INTRINSIC("string", kl_string, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("getenv", kl_getenv, 1, R_NONE, "s"),
    MAKE_INTRINSIC("putenv", kl_putenv, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("evalfile", kl_evalfile, 1, R_INT, "s"),
    MAKE_INTRINSIC("char", kl_char, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("eval", kl_eval, 1, R_NONE, "s"),
    MAKE_INTRINSIC("dup", kl_dup, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("substr", kl_substr, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("integer", kl_integer, 0, R_INT, nullptr),
    MAKE_INTRINSIC("is_substr", kl_is_substr, 0, R_INT, nullptr),
    MAKE_INTRINSIC("strsub", kl_strsub, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("extract_element", kl_extract_element, 3, R_STR, "sii"),
    MAKE_INTRINSIC("is_list_element", kl_is_list_element, 3, R_INT, "ssi"),
    MAKE_INTRINSIC("case", kl_case, 0, R_INT, nullptr),
    MAKE_INTRINSIC("string_match", kl_string_match, 3, R_INT, "ssi"),
    MAKE_INTRINSIC("string_match_nth", kl_string_match_nth, 1, R_INT, "i"),
    MAKE_INTRINSIC("system", kl_system, 1, R_INT, "s"),
    MAKE_INTRINSIC("klapropos", kl_klapropos, 1, R_NONE, "s"),
    MAKE_INTRINSIC("kiln_trace_function", kl_trace_function, 1, R_NONE, "s"),
    MAKE_INTRINSIC("create_array", KLdo_create_array, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("aget", KLdo_aget, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("aput", KLdo_aput, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("strncmp", kl_strncmp, 0, R_INT, nullptr),
    MAKE_INTRINSIC("strlow", kl_strlow, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("tolower", kl_tolower, 0, R_INT, nullptr),
    MAKE_INTRINSIC("toupper", kl_toupper, 0, R_INT, nullptr),
    MAKE_INTRINSIC("strup", kl_strup, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("isdigit", kl_isdigit, 1, R_INT, "s"),
    MAKE_INTRINSIC("strtrim", kl_strtrim, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("strcompress", kl_strcompress, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("int", kl_int, 0, R_INT, nullptr),
    MAKE_INTRINSIC("array_sort", KLdo_array_sort, 1, R_NONE, "s"),
    MAKE_INTRINSIC("_stkdepth", kl_stkdepth, 0, R_INT, nullptr),
    MAKE_INTRINSIC("print_stack", kl_print_stack, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("_stk_roll", kl_stk_roll, 1, R_NONE, "i"),
    MAKE_INTRINSIC("Sprintf", kl_sprintf, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("init_char_array", KLdo_init_char_array, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("byte_compile_file", KLdo_byte_compile_file, 2, R_NONE, "si"),
    MAKE_INTRINSIC("make_printable_string", kl_make_printable_string, 1, R_NONE, "s"),
    MAKE_INTRINSIC("str_quote_string", kl_str_quote_string, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("str_uncomment_string", kl_str_uncomment_string, 3, R_NONE, "sss"),
    MAKE_INTRINSIC("define_case", kl_define_case, 2, R_NONE, "ii"),
    MAKE_INTRINSIC("_clear_error", kl_clear_error, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("set_float_format", kl_set_float_format, 1, R_NONE, "s"),
    MAKE_INTRINSIC("copy_array", KLdo_copy_array, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("array_info", KLdo_array_info, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("_kiln_guess_type", kl_guess_type, 1, R_INT, "s"),
    MAKE_INTRINSIC("time", kl_time, 0, R_STR, nullptr),
    MAKE_VARIABLE("_traceback", &Kiln_Traceback, INT_TYPE, 0),
    MAKE_VARIABLE("_kilntrace", &Kiln_Trace, INT_TYPE, 0),
    MAKE_VARIABLE("_kiln_version", &Kiln_Version, INT_TYPE, 1),
    MAKE_VARIABLE("INT_TYPE", &Int_Type_Value, INT_TYPE, 1),
    MAKE_VARIABLE("STRING_TYPE", &String_Type_Value, INT_TYPE, 1),
    KILN_END_TABLE,
};
// The 63 entries are the 62 records plus the end marker; a new record needs both numbers changed.
static_assert(sizeof KL_Basic_Table / sizeof KL_Basic_Table[0] == 63, "_Basic has 62 records");

// ---- Start-up --------------------------------------------------------------------

int init_Kiln(void) {
  // Each guarded step runs only while no error is set, so the first failure skips the later ones.
  // The result is 1 on success and 0 on failure, the opposite of the 0-for-success helpers.
  Kiln_Error = 0;
  if (KLregister_types() != 0) set_error(KL_MALLOC_ERROR);
  if (!Kiln_Error) Kiln_add_table(KL_Basic_Table, "_Basic");
  if (!Kiln_Error) Kiln_add_global_variable("_IBMPC");
  KLdefine_for_ifdef("MSDOS");
#ifdef _WIN32
  KLdefine_for_ifdef("MSWINDOWS");
#else
  KLdefine_for_ifdef("UNIX");
#endif
  char name[3] = "$0";
  for (int i = 0; i < 10 && !Kiln_Error; i++) {
    // Only the digit changes, giving the ten globals $0 to $9.
    name[1] = (char)('0' + i);
    Kiln_add_global_variable(name);
  }
  KLinit_stupid_hash();
  // The tables are filled only once, so a host that wants another Kiln_PC_Charset must set it
  // before this call. Until they are filled every entry is 0, and strlow or strup would yield
  // empty strings.
  Kiln_init_case_tables();
  return Kiln_Error == 0;
}
