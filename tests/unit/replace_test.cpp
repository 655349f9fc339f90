// Replacement as tables of cases: the buffer text with "|" at the point, the
// replacement, its result, and the text with the point afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/buffer.h"
#include "core/cmds.h"
#include "core/ins.h"
#include "input/misc.h"
#include "kiln/klerr.h"
#include "kiln/klstd.h"
#include "lang/replace.h"
#include "lang/search.h"
#include "point_text.h"

namespace {

void setup(const std::string &sample) {
  point_text_setup(sample);
  Case_Sensitive = 0;
  Replace_Preserve_Case = 0;
}

std::string show(void) { return point_text_show(); }

class Replace : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int ready = init_Kiln();
    ASSERT_EQ(ready, 1);
  }
};

TEST_F(Replace, Characters) {
  struct {
    const char *before;
    int n;
    const char *s;
    int preserve, result;
    const char *after;
  } rows[] = {
      {"|abc", 2, "xy", 0, 2, "xy|c"},
      {"|Abc", 3, "xyz", 1, 3, "Xyz|"},
      {"|a1C", 3, "XYZ", 1, 3, "xYZ|"},   // a digit leaves the new byte as it is
      {"|Abc", 2, "xyz", 1, 3, "xyz|c"},  // n is not the new length: inserted unchanged
      {"|Ab", 3, "xyz", 1, 3, "xyz|"},    // the buffer ended early: unchanged
      {"a|b\ncd", 3, "XYZ", 0, 3, "aXYZ|d"},
      {"a|b", 5, "xy", 0, 2, "axy|"},
      {"a|b", 0, "x", 0, 1, "ax|b"},
      {"a|b", -1, "x", 0, 0, "a|b"},
  };
  for (auto &r : rows) {
    setup(r.before);
    Replace_Preserve_Case = r.preserve;
    EXPECT_EQ(replace_chars(r.n, r.s), r.result) << r.before << " " << r.n << " " << r.s;
    EXPECT_EQ(show(), r.after) << r.before << " " << r.n << " " << r.s;
    EXPECT_STREQ(Error_Buffer, "");
  }
}

TEST_F(Replace, EveryOccurrenceFromThePoint) {
  struct {
    const char *before, *old, *text;
    int preserve, cs;
    const char *after;
  } rows[] = {
      {"x|aXa\na", "a", "bb", 0, 0, "x|bbXbb\nbb"},  // the point stays where it was
      {"a|a", "a", "b", 0, 0, "a|b"},
      {"|aa", "a", "aa", 0, 0, "|aaaa"},             // a replacement holding the string does not loop
      {"|Ab ab AB", "ab", "xy", 0, 0, "|xy xy xy"},
      {"|Ab ab AB", "ab", "xy", 1, 0, "|Xy xy XY"},
      {"|Ab ab AB", "ab", "xy", 0, 1, "|Ab xy AB"},
      {"|abc", "", "x", 0, 0, "|abc"},
      {"|abc", "q", "x", 0, 0, "|abc"},
  };
  for (auto &r : rows) {
    setup(r.before);
    Replace_Preserve_Case = r.preserve;
    Case_Sensitive = r.cs;
    replace_cmd(r.old, r.text);
    EXPECT_EQ(show(), r.after) << r.before << " " << r.old;
  }
}

int fwd(const char *p) { return re_search_forward(p); }
int bwd(const char *p) { return re_search_backward(p); }

TEST_F(Replace, TheLastMatch) {
  struct {
    const char *before;
    int (*search)(const char *);
    const char *pattern, *text;
    int literal, result;
    const char *after;
  } rows[] = {
      {"|xabcx\n", fwd, "\\(ab\\)c", "<\\1>", 0, 1, "x<ab>|x\n"},
      {"|xabcx\n", fwd, "b", "\\1", 1, 1, "xa\\1|cx\n"},
      {"|xabc\n", fwd, "b", "[\\&;\\0;\\\\;\\q;\n\\9]\\", 0, 1, "xa[b;b;\\;;]|c\n"},
      {"|xabc\n", fwd, "b", "1\n2", 1, 1, "xa1\n2|c\n"},  // a literal text keeps its newline
      {"aXa|\n", bwd, "a", "b", 1, 1, "aXb|\n"},
      {"|ab\n", fwd, "b\\n", "x", 0, 0, "a|b\n"},        // the match takes in the newline
      {"|xab", fwd, "ab", "Z", 0, 1, "xZ|"},              // a last line without one may end in the match
      {"|ab\nq", fwd, "$", "Z", 0, 1, "abZ|\nq"},
  };
  for (auto &r : rows) {
    setup(r.before);
    ASSERT_GT(r.search(r.pattern), 0) << r.pattern;
    EXPECT_EQ(replace_match(r.text, r.literal), r.result) << r.pattern;
    EXPECT_EQ(show(), r.after) << r.pattern;
  }
}

TEST_F(Replace, MatchFarIntoALongLine) {
  std::string xs(40000, 'x');
  setup("|" + xs + "abc\n");
  ASSERT_EQ(re_search_forward("b\\(c\\)"), 3);
  EXPECT_EQ(Point, 40001);
  EXPECT_EQ(replace_match("<\\1>", 0), 1);
  EXPECT_EQ(show(), xs + "a<c>|\n");
}

TEST_F(Replace, RefusedWithoutAMatchOrInAReadOnlyBuffer) {
  setup("|ab\n");
  Regexp_Search_Made = 0;
  EXPECT_EQ(replace_match("x", 0), 0);
  EXPECT_EQ(show(), "|ab\n");

  ASSERT_EQ(re_search_forward("a"), 2);
  CBuf->flags |= BUFFER_READ_ONLY;
  EXPECT_EQ(replace_match("x", 0), 0);
  EXPECT_STREQ(Error_Buffer, "Buffer is read only!");
  Error_Buffer[0] = 0;
  EXPECT_EQ(replace_chars(1, "x"), 1);
  EXPECT_STREQ(Error_Buffer, "Buffer is read only!");
  Error_Buffer[0] = 0;
  replace_cmd("a", "x");
  EXPECT_STREQ(Error_Buffer, "Buffer is read only!");
  EXPECT_EQ(show(), "|ab\n");
}

}  // namespace
