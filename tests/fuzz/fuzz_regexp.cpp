// Fuzzes the regular-expression compiler and matcher and the fixed-string
// search. Input: one flag byte (bit 0 case mode, the rest the code-buffer
// size), the pattern up to a NUL byte, then the subject.
// Each compiled pattern is matched by the engine and by a plain reference
// interpreter of the same code (no memo, no shortcuts, no minimum length);
// the literal search is checked against a naive scan.
#include "kiln/klerr.h"
#include "kiln/klregexp.h"
#include "kiln/klsearch.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Refused patterns and exhausted limits are ordinary outcomes here, so their messages are dropped;
// the checks look at Kiln_Error and the return values instead.
void quiet(const char *) {}

// ---- reference matcher: the instruction matcher read literally ----------

struct Ref {
  const unsigned char *text, *end;
  // Offsets from text, where a negative start marks a group that is not set; len counts only for a
  // group that is set.
  int start[KL_REGEXP_REGISTERS], len[KL_REGEXP_REGISTERS];
  // The group that the next OPEN or CLOSE applies to. It begins at 1, since entry 0 stands for the
  // whole match; CLOSE advances it and backtracking puts it back.
  int group;
  long budget;  // beyond it the reference gives up and nothing is compared
};

// Bytes that follow the opcode: a class carries a 256-bit map, 256 / 8 = 32 bytes; a literal
// carries its byte, a back-reference its group number.
int operand_size(int base) { return base == KLRE_CLASS ? 32 : (base == KLRE_LITERAL || base == KLRE_BACKREF) ? 1 : 0; }

int fold(int cs, unsigned char c) { return cs ? c : Chg_UCase_Lut[c]; }

bool one(const unsigned char *pc, const unsigned char *s, const Ref &r, int cs) {
  int base = pc[0] & 0x0F;
  if (s >= r.end) return false;
  switch (base) {
    case KLRE_LITERAL: return fold(cs, *s) == fold(cs, pc[1]);
    // The folded byte picks one bit of the map. With case kept, 'a' is 97: map byte 97 >> 3 = 12,
    // so pc[13], and there bit 97 & 7 = 1.
    case KLRE_CLASS: return (pc[1 + (fold(cs, *s) >> 3)] >> (fold(cs, *s) & 7)) & 1;
    case KLRE_ANY: return *s != '\n';
    case KLRE_DIGIT: return *s >= '0' && *s <= '9';
  }
  return false;
}

bool word(unsigned char c) { return KLregexp_is_word_char(c) != 0; }

// Runs the code from pc at s and returns the end of the match, or null. Null also comes back when
// the budget runs out, so a caller must look at r.budget before taking it for a mismatch. cs is
// passed by value, so a case switch inside a recursive call does not carry over to the next
// alternative.
const unsigned char *ref_match(Ref &r, const unsigned char *pc, const unsigned char *s, int cs) {
  for (;;) {
    if (--r.budget < 0) return nullptr;
    int op = *pc;
    if (op == KLRE_END) return s;
    // This ends the match at once, and the newline is not part of it.
    if (op == KLRE_EOL) return s == r.end || *s == '\n' ? s : nullptr;
    if (op == KLRE_CASE_ON || op == KLRE_CASE_OFF) {
      cs = op == KLRE_CASE_ON;
      pc++;
      continue;
    }
    if (op == KLRE_BOL) {
      if (s != r.text) return nullptr;
      pc++;
      continue;
    }
    if (op == KLRE_OPEN) {
      if (r.group < KL_REGEXP_REGISTERS) r.start[r.group] = (int)(s - r.text);
      // With the following group marked unset, a back-reference to it fails until it is opened,
      // whatever an earlier attempt left there.
      if (r.group + 1 < KL_REGEXP_REGISTERS) r.start[r.group + 1] = -1;
      pc++;
      continue;
    }
    if (op == KLRE_CLOSE) {
      if (r.group < KL_REGEXP_REGISTERS) r.len[r.group] = (int)(s - r.text) - r.start[r.group];
      r.group++;
      pc++;
      continue;
    }
    if (op == KLRE_WORD_START) {
      // The start of the subject passes whatever byte stands there. Elsewhere a non-word byte must
      // be followed by a word byte, so the end of a non-empty subject fails.
      if (s != r.text && !(s < r.end && !word(s[-1]) && word(*s))) return nullptr;
      pc++;
      continue;
    }
    if (op == KLRE_WORD_END) {
      if (s < r.end && word(*s)) return nullptr;
      pc++;
      continue;
    }
    int base = op & 0x0F, mod = op & 0xF0;
    // A counted literal takes 1 + 1 + 2 = 4 bytes; its last two, next[-2] and next[-1], are the
    // smallest and the largest count.
    const unsigned char *next = pc + 1 + operand_size(base) + ((mod & KLRE_COUNT) ? 2 : 0);
    // One occurrence: its width, or -1.
    auto occ = [&](const unsigned char *at) -> int {
      if (base != KLRE_BACKREF) return one(pc, at, r, cs) ? 1 : -1;
      int n = pc[1];
      if (n > r.group || r.start[n] < 0) return -1;
      int l = r.len[n];
      if (r.end - at < l || memcmp(r.text + r.start[n], at, (size_t)l) != 0) return -1;
      return l;
    };
    if (mod == 0) {
      int w = occ(s);
      if (w < 0) return nullptr;
      s += w;
      pc = next;
      continue;
    }
    long min, max;
    if (mod & KLRE_STAR) min = 0, max = 1L << 40;
    else if (mod & KLRE_PLUS) min = 1, max = 1L << 40;
    else if (mod & KLRE_QUERY) min = 0, max = 1;
    else min = next[-2], max = next[-1];
    int w = 1;
    // A required occurrence may be empty, as with a back-reference to an empty group; only a
    // mismatch fails the path.
    for (long k = 0; k < min; k++) {
      w = occ(s);
      if (w < 0) return nullptr;
      s += w;
    }
    const unsigned char *lo = s;
    // Each place where the item may stop is kept, and the rest of the code is tried from the
    // longest down. For a* on "aaab" the stops are offsets 0, 1, 2, 3, tried as 3, 2, 1, 0.
    std::vector<const unsigned char *> stops{s};
    for (long k = min; k < max; k++) {
      int x = occ(s);
      if (x <= 0) break;  // an empty occurrence adds nothing
      s += x;
      stops.push_back(s);
    }
    if (s == lo) {
      pc = next;
      continue;
    }
    int saved = r.group;
    for (size_t k = stops.size(); k-- > 0;) {
      // A failed attempt may have closed groups and moved the counter; without this reset the next
      // one would record into the wrong registers.
      r.group = saved;
      const unsigned char *res = ref_match(r, next, stops[k], cs);
      if (res != nullptr || r.budget < 0) return res;
    }
    return nullptr;
  }
}

// ---- checks --------------------------------------------------------------

void check_regexp(const std::string &pat, const std::string &subj, int cs, int size) {
  std::vector<unsigned char> buf((size_t)size);
  KLregexp_Record rec = KLregexp_Record();
  rec.pat = pat.c_str();
  rec.buf = buf.data();
  rec.buf_len = size;
  rec.case_sensitive = cs;
  Kiln_Error = 0;
  if (Kiln_regexp_compile(&rec) != 0) return;
  const unsigned char *t = (const unsigned char *)subj.data();
  const unsigned char *e = t + subj.size();
  // Copied after compiling and before matching: a failed match must leave group_start as it was,
  // and the reference begins from the same registers, so groups neither side touches compare
  // equal.
  KLregexp_Record before = rec;
  const unsigned char *got = Kiln_regexp_match(t, (int)subj.size(), &rec);
  if (Kiln_Error != 0) return;  // a limit was reached
  if (got == nullptr) {
    if (memcmp(before.group_start, rec.group_start, sizeof rec.group_start) != 0) abort();
  } else {
    if (got < t || got > e || rec.group_start[0] != got - t) abort();
    if (rec.group_len[0] < 0 || got + rec.group_len[0] > e) abort();
  }

  Ref r;
  r.text = t;
  r.end = e;
  // One budget for the whole search, not one for each starting position.
  r.budget = 200000;
  const unsigned char *want = nullptr, *want_end = nullptr;
  int start[KL_REGEXP_REGISTERS], len[KL_REGEXP_REGISTERS];
  const unsigned char *p = t;
  // An anchored pattern is tried at offset 0 alone. Any other is not tried at the very end, so on
  // an empty subject the expected answer is no match.
  for (; rec.anchored ? p == t : p < e; p++) {
    memcpy(r.start, before.group_start, sizeof r.start);
    memcpy(r.len, before.group_len, sizeof r.len);
    r.group = 1;
    want_end = ref_match(r, rec.buf, p, cs);
    if (r.budget < 0) return;
    if (want_end != nullptr) {
      want = p;
      memcpy(start, r.start, sizeof start);
      memcpy(len, r.len, sizeof len);
      break;
    }
    if (rec.anchored) break;
  }
  if ((want == nullptr) != (got == nullptr)) abort();
  if (want == nullptr) return;
  if (want != got || rec.group_len[0] != want_end - want) abort();
  for (int k = 1; k < KL_REGEXP_REGISTERS; k++)
    if (rec.group_start[k] != start[k] || (start[k] >= 0 && rec.group_len[k] != len[k])) abort();
}

void check_search(const std::string &key, const std::string &subj, int cs) {
  KLsearch_Key k;
  Kiln_Error = 0;
  int n = KLsearch_init(key.c_str(), 1, cs, &k);
  if (n <= 0) return;
  const unsigned char *t = (const unsigned char *)subj.data();
  const unsigned char *e = t + subj.size();
  auto at = [&](size_t i) {
    for (int j = 0; j < n; j++)
      if (fold(cs, t[i + j]) != fold(cs, (unsigned char)key[j])) return false;
    return true;
  };
  long first = -1, last = -1;
  // Written as a sum because subj.size() - n would wrap around for a key longer than the subject.
  for (size_t i = 0; i + n <= subj.size(); i++)
    if (at(i)) {
      if (first < 0) first = (long)i;
      last = (long)i;
    }
  const unsigned char *f = KLsearch(t, e, &k);
  if ((f ? f - t : -1) != first) abort();
  // Prepared for the other direction, the same span must give the last hit: for "aa" in "aaa"
  // forward expects 0 and backward 1.
  KLsearch_init(key.c_str(), -1, cs, &k);
  const unsigned char *b = KLsearch(t, e, &k);
  if ((b ? b - t : -1) != last) abort();
}

// A quoted string matches itself literally.
void check_quote(const std::string &pat, const std::string &subj) {
  char q[600];
  if (pat.empty() || KLregexp_quote_string(pat.c_str(), q, sizeof q) == nullptr) return;
  std::vector<unsigned char> buf(2048);
  KLregexp_Record rec = KLregexp_Record();
  rec.pat = q;
  rec.buf = buf.data();
  rec.buf_len = (int)buf.size();
  // std::string::find below compares exact bytes, so case has to count here too.
  rec.case_sensitive = 1;
  if (Kiln_regexp_compile(&rec) != 0) abort();
  const unsigned char *t = (const unsigned char *)subj.data();
  const unsigned char *got = Kiln_regexp_match(t, (int)subj.size(), &rec);
  size_t want = subj.find(pat);
  if ((got ? (size_t)(got - t) : std::string::npos) != want) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  Kiln_Error_Routine = quiet;
  KLregexp_Step_Limit = 200000;  // keep runs fast; the limit's own path is still taken
  int flags = data[0];
  int cs = flags & 1;
  // Flag values 0 and 1 give 512 bytes; the others give 4 (flags 2 or 3) up to 127 * 4 = 508, so
  // small buffers are tried as well.
  int buf_size = (flags >> 1) == 0 ? 512 : (flags >> 1) * 4;
  const uint8_t *z = (const uint8_t *)memchr(data + 1, 0, size - 1);
  size_t plen = z ? (size_t)(z - data - 1) : size - 1;
  if (plen > 300) return 0;
  std::string pat((const char *)data + 1, plen);
  // The flag byte and the NUL account for the 2. Five bytes holding flag, "ab", NUL, "x" give plen
  // 2 and a subject of 5 - 2 - 2 = 1 byte. Without a NUL the subject is empty.
  std::string subj = z ? std::string((const char *)z + 1, size - plen - 2) : std::string();
  if (subj.size() > 256) subj.resize(256);

  check_regexp(pat, subj, cs, buf_size);
  check_search(pat, subj, cs);
  check_quote(pat, subj);
  return 0;
}
