// Counts the lines of a file that match a regular expression ("re") or hold
// a literal string ("lit"), the way the editor's file search does: the
// literal prefilter first, then the matcher over the whole line. "scan"
// runs the matcher on every line with no prefilter, to time the engine alone.
#include "kiln/klregexp.h"
#include "kiln/klsearch.h"

#include <cstdio>
#include <cstring>

// Count the matching lines among the whole lines in [p, end). With a key,
// the key is searched across lines and only a line holding it is looked at.
static long count_lines(const unsigned char *p, const unsigned char *end, const KLsearch_Key *key,
                        KLregexp_Record *rec) {
  long count = 0;
  while (p < end) {
    const unsigned char *bol = p;
    if (key != nullptr) {
      const unsigned char *hit = KLsearch(p, end, key);
      if (hit == nullptr) break;
      bol = (const unsigned char *)memrchr(p, '\n', (size_t)(hit - p));
      bol = bol != nullptr ? bol + 1 : p;
    }
    const unsigned char *nl = (const unsigned char *)memchr(bol, '\n', (size_t)(end - bol));
    const unsigned char *eol = nl != nullptr ? nl + 1 : end;
    if (rec == nullptr || Kiln_regexp_match(bol, (int)(eol - bol), rec) != nullptr) count++;
    p = eol;
  }
  return count;
}

int main(int argc, char **argv) {
  if (argc != 4 || (strcmp(argv[1], "re") != 0 && strcmp(argv[1], "lit") != 0 &&
                    strcmp(argv[1], "scan") != 0)) {
    fprintf(stderr, "usage: regexp_bench re|scan|lit PATTERN FILE\n");
    return 2;
  }
  int scan = strcmp(argv[1], "scan") == 0;
  int regexp = scan || strcmp(argv[1], "re") == 0;
  unsigned char code[512];
  KLregexp_Record rec = KLregexp_Record();
  rec.pat = argv[2];
  rec.buf = code;
  rec.buf_len = sizeof code;
  rec.case_sensitive = 1;
  if (regexp && Kiln_regexp_compile(&rec) != 0) {
    fprintf(stderr, "Unable to compile pattern.\n");
    return 2;
  }
  // The prefilter key: the string itself, a plain pattern, or the must-match string.
  const char *key_text = scan                        ? nullptr
                         : !regexp || rec.plain_string ? argv[2]
                         : rec.must_match            ? (const char *)rec.must_match_str
                                                     : nullptr;
  int matcher = scan || (regexp && !rec.plain_string);
  KLsearch_Key key;
  int k = key_text != nullptr ? KLsearch_init(key_text, 1, 1, &key) : 0;
  if (key_text != nullptr && k <= 0) return 2;

  FILE *f = fopen(argv[3], "rb");
  if (f == nullptr) return 2;
  static unsigned char buf[1 << 20];
  size_t have = 0, n;
  long count = 0;
  const KLsearch_Key *kp = k > 0 ? &key : nullptr;
  KLregexp_Record *rp = matcher ? &rec : nullptr;
  // Whole lines of each buffer-full; the partial last line moves to the front.
  while ((n = fread(buf + have, 1, sizeof buf - have, f)) > 0 || have > 0) {
    have += n;
    const unsigned char *last = n > 0 ? (const unsigned char *)memrchr(buf, '\n', have) : nullptr;
    size_t whole = last != nullptr ? (size_t)(last - buf) + 1 : have;
    if (last == nullptr && n > 0 && have < sizeof buf) continue;
    count += count_lines(buf, buf + whole, kp, rp);
    memmove(buf, buf + whole, have - whole);
    have -= whole;
    if (n == 0) break;
  }
  fclose(f);
  printf("%ld\n", count);
  return 0;
}
