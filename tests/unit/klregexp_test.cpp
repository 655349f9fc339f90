// The regular-expression compiler and matcher: match spans and groups,
// compile errors, the code-buffer bound, must-match strings, the limits of
// one match call, and quoting.
#include "kiln/klregexp.h"

#include "kiln/klerr.h"
#include "kiln/klsearch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Reports;
void capture(const char *text) { Reports += std::string(text) + "\n"; }

class KLregexpTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_tables(0); }
  void TearDown() override {
    Kiln_Error_Routine = nullptr;
    reset_tables(0);
  }
  static void reset_tables(int pc) {
    Kiln_PC_Charset = pc;
    Kiln_Case_Tables_Ready = 0;
    KLregexp_Word_Table_Ready = 0;
    Kiln_init_case_tables();
    Kiln_Error = 0;
    Reports.clear();
    Kiln_Error_Routine = capture;
  }
  // The code buffer is exactly buf_len bytes on the heap, so that the
  // sanitizer sees any write past it.
  int compile(const char *pat, int cs = 1, int buf_len = 512) {
    buf.assign((size_t)buf_len, 0xEE);
    pattern = pat;
    rec = KLregexp_Record();
    rec.pat = pattern.c_str();
    rec.buf = buf_len > 0 ? buf.data() : nullptr;
    rec.buf_len = buf_len;
    rec.case_sensitive = cs;
    return Kiln_regexp_compile(&rec);
  }
  // Start of the match in text, or -1; the span is then register 0.
  int match(const std::string &text) {
    subject = text;
    const unsigned char *t = (const unsigned char *)subject.data();
    const unsigned char *r = Kiln_regexp_match(t, (int)subject.size(), &rec);
    return r ? (int)(r - t) : -1;
  }
  std::vector<unsigned char> buf;
  std::string pattern, subject;
  KLregexp_Record rec;
};

struct MatchCase {
  const char *pat;
  int cs;
  const char *text;
  int start, len;  // start -1: no match
};

TEST_F(KLregexpTest, MatchSpans) {
  static const MatchCase cases[] = {
      {"a*b", 1, "xaab", 1, 3},
      {"x*", 1, "abc", 0, 0},
      {"x*", 1, "", -1, 0},  // an empty text is never matched
      {"b+", 1, "abbb", 1, 3},
      {"a.*b", 1, "axbyb", 0, 5},
      {".*foo", 1, "afoo foo", 0, 8},
      {"^ab", 1, "abab", 0, 2},
      {"^ab", 1, "xab", -1, 0},
      {"a^b", 1, "xa^b", 1, 3},
      {"a$b", 1, "a$b", 0, 3},
      {"ab$", 1, "ab\n", 0, 2},
      {"ab$", 1, "ab", 0, 2},
      {"ab$", 1, "abc", -1, 0},
      {"b$", 1, "ab\ncd", 1, 1},
      {"[^a]", 1, "a\na", -1, 0},  // a negated class never takes a newline
      {"[^a]", 1, "a\nb", 2, 1},
      {"[]a]", 1, "x]", 1, 1},
      {"[]a]", 1, "xa", 1, 1},
      {"[a-c]", 0, "xB", 1, 1},
      {"[a-c]", 1, "xB", -1, 0},
      {"[c-a]", 1, "b", -1, 0},  // a falling range is its two ends
      {"[c-a]", 1, "xa", 1, 1},
      {"[+-]", 1, "5-", 1, 1},   // a '-' before ']' is a member
      {"[+-]", 1, "5+", 1, 1},
      {"[+-]", 1, "5A", -1, 0},
      {"[\\]x]", 1, "a]", 1, 1},
      {"[\\t]", 1, "a\tb", 1, 1},
      {"\\d?x", 1, "5x", 0, 2},
      {"\\d?x", 1, "x", 0, 1},
      {"\\d+", 1, "ab", -1, 0},
      {"a\\{2,3\\}", 1, "aaaa", 0, 3},
      {"a\\{2,3\\}", 0, "AAA", 0, 3},
      {"a\\{2,3\\}", 0, "aAa", 0, 3},
      {"a\\{2,3\\}", 1, "aAa", -1, 0},
      {"a\\{2,\\}", 1, "baaaaab", 1, 5},
      {"a\\{0,1\\}b", 1, "aab", 1, 2},
      {"a\\{3,1\\}", 1, "aaaa", 0, 3},  // m < n: exactly n
      {"a\\{3,1\\}", 1, "aa", -1, 0},
      {".\\{3\\}", 1, "abcd", 0, 3},    // counted ., \d and back-references match
      {"\\d\\{2,3\\}", 1, "x1234", 1, 3},
      {"\\(ab\\)\\1\\{2\\}", 1, "xabababab", 1, 6},
      {"\\(a\\)x\\1\\{2\\}", 1, "axaa", 0, 4},
      {"\\(ab\\)\\1*b", 1, "ababx", -1, 0},  // back-reference repeats whole texts
      {"\\(ab\\)\\1*", 1, "abababa", 0, 6},
      {"\\(x*\\)\\1*y", 1, "y", 0, 1},        // an empty group repeats as empty
      {"\\(ab\\)\\1", 1, "abab", 0, 4},
      {"\\(ab\\)\\1", 1, "abAB", -1, 0},
      {"\\(ab\\)\\1", 0, "abAB", -1, 0},     // back-references compare exactly
      {"**a", 1, "a", 0, 1},
      {"**a", 1, "x**a", 1, 3},
      {"\\{2\\}", 1, "x{2}", 1, 3},
      {"\\<cd", 1, "abcd cd", 5, 2},
      {"ab\\>", 1, "abc ab", 4, 2},
      {"\\Cabc", 1, "xABC", 1, 3},
      {"a\\Cb\\cc", 1, "aBc", 0, 3},
      {"a\\Cb\\cc", 1, "aBC", -1, 0},
      {"\\Cx\\cy", 1, "Xy", 0, 2},
      {"a\\.b", 1, "axb a.b", 4, 3},
      {"\\t\\e\\n", 1, "a\t\x1b\n", 1, 3},
      {"\\(a\\)*b", 1, "aaab", 0, 4},  // an operator after \) applies inside
      {"", 1, "abc", 0, 0},
  };
  for (const MatchCase &c : cases) {
    SCOPED_TRACE(std::string(c.pat) + " on " + c.text);
    ASSERT_EQ(compile(c.pat, c.cs), 0);
    int at = match(c.text);
    EXPECT_EQ(at, c.start);
    if (at >= 0 && c.start >= 0) {
      EXPECT_EQ(rec.group_start[0], c.start);
      EXPECT_EQ(rec.group_len[0], c.len);
    }
  }
  EXPECT_EQ(Kiln_Error, 0);
}

TEST_F(KLregexpTest, GroupRegisters) {
  ASSERT_EQ(compile("\\(a\\)\\(b\\)"), 0);
  ASSERT_EQ(match("xab"), 1);
  EXPECT_EQ(rec.group_start[1], 1);
  EXPECT_EQ(rec.group_len[1], 1);
  EXPECT_EQ(rec.group_start[2], 2);
  EXPECT_EQ(rec.group_len[2], 1);

  ASSERT_EQ(compile("\\(a\\)x"), 0);
  ASSERT_EQ(match("ax"), 0);
  EXPECT_EQ(rec.group_start[2], -1);

  // The count after \) applies to b inside the group, which holds "abb".
  ASSERT_EQ(compile("\\(ab\\)\\{2\\}"), 0);
  ASSERT_EQ(match("xabbb"), 1);
  EXPECT_EQ(rec.group_start[1], 1);
  EXPECT_EQ(rec.group_len[1], 3);

  // Backtracking leaves the registers of the match that succeeded.
  ASSERT_EQ(compile("\\(a*\\)\\(a*\\)b"), 0);
  ASSERT_EQ(match("aab"), 0);
  EXPECT_EQ(rec.group_len[1], 2);
  EXPECT_EQ(rec.group_start[2], 2);
  EXPECT_EQ(rec.group_len[2], 0);
}

TEST_F(KLregexpTest, FailedMatchLeavesRegisters) {
  ASSERT_EQ(compile("\\(a\\)\\(a*\\)b"), 0);
  ASSERT_EQ(match("xab"), 1);
  const KLregexp_Record before = rec;
  EXPECT_EQ(match("aaac"), -1);  // several attempts set groups on the way
  for (int k = 0; k < KL_REGEXP_REGISTERS; k++) {
    EXPECT_EQ(rec.group_start[k], before.group_start[k]) << k;
    EXPECT_EQ(rec.group_len[k], before.group_len[k]) << k;
  }
}

TEST_F(KLregexpTest, RegistersPastSixteenBits) {
  std::string text(70000, 'x');
  text += "foo123;";
  ASSERT_EQ(compile("foo\\([0-9]+\\)"), 0);
  ASSERT_EQ(match(text), 70000);
  EXPECT_EQ(rec.group_len[0], 6);
  EXPECT_EQ(rec.group_start[1], 70003);
  EXPECT_EQ(rec.group_len[1], 3);
}

TEST_F(KLregexpTest, WordStartAtTheStartOfTheText) {
  // The byte before the text is a word byte; \< still succeeds there.
  ASSERT_EQ(compile("\\<b"), 0);
  const std::string s = "ab cd";
  const unsigned char *t = (const unsigned char *)s.data();
  EXPECT_EQ(Kiln_regexp_match(t + 1, 4, &rec), t + 1);
  EXPECT_EQ(match("ab"), -1);
}

struct ErrorCase {
  const char *pat;
  int pos;  // just past the byte where compilation stopped
};

TEST_F(KLregexpTest, CompileErrors) {
  static const ErrorCase cases[] = {
      {"a\\", 2},          {"[ab", 3},           {"[a\\", 3},
      {"\\)", 2},          {"\\(\\(", 4},        {"\\1", 2},
      {"\\(a\\1\\)", 5},   {"\\(a", 3},          {"a\\{\\}", 4},
      {"a\\{2", 4},        {"a\\{2,x\\}", 6},    {"a\\{2\\x", 6},
      {"a\\{300\\}", 6},   {"a\\{2,256\\}", 8},  {"a\\{9999999999\\}", 6},
  };
  for (const ErrorCase &c : cases) {
    SCOPED_TRACE(c.pat);
    EXPECT_EQ(compile(c.pat), c.pos);
    EXPECT_EQ(match("aaaa"), -1);  // a failed record matches nothing
  }
  EXPECT_EQ(Kiln_Error, 0);  // syntax errors are the caller's to report
}

TEST_F(KLregexpTest, CountsUpTo255) {
  ASSERT_EQ(compile("a\\{255\\}"), 0);
  EXPECT_EQ(match(std::string(254, 'a')), -1);
  EXPECT_EQ(match("b" + std::string(256, 'a')), 1);
  EXPECT_EQ(rec.group_len[0], 255);
  ASSERT_EQ(compile("a\\{0,255\\}b"), 0);
  EXPECT_EQ(match(std::string(255, 'a') + "b"), 0);
}

TEST_F(KLregexpTest, NineGroupsAndNoMore) {
  std::string nine, ten;
  for (int k = 0; k < 9; k++) nine += "\\(x\\)";
  ten = nine + "\\(x\\)";
  ASSERT_EQ(compile(nine.c_str()), 0);
  ASSERT_EQ(match("yxxxxxxxxx"), 1);
  EXPECT_EQ(rec.group_start[9], 9);
  EXPECT_EQ(rec.group_len[9], 1);
  EXPECT_EQ(compile(ten.c_str()), (int)nine.size() + 2);
}

TEST_F(KLregexpTest, StarAfterStarCompilesAsLiteral) {
  ASSERT_EQ(compile("**a"), 0);
  const unsigned char code[] = {KLRE_LITERAL | KLRE_STAR, '*', KLRE_LITERAL, 'a', KLRE_END};
  EXPECT_EQ(std::vector<unsigned char>(buf.begin(), buf.begin() + sizeof code),
            std::vector<unsigned char>(code, code + sizeof code));
}

TEST_F(KLregexpTest, CodeBufferIsNeverOverrun) {
  // Every size from nothing up to enough: either the pattern fits and
  // matches, or the overrun is reported; the exact-size buffer shows any
  // write past it.
  static const char *pats[] = {"abcdefgh", "[a-z]x[0-9]", "\\(ab\\)\\{2,3\\}c", "a\\{2\\}\\{3\\}$",
                               "[^x]*\\d\\{4\\}"};
  for (const char *p : pats)
    for (int size = 0; size <= 80; size++) {
      SCOPED_TRACE(std::string(p) + " in " + std::to_string(size));
      Kiln_Error = 0;
      Reports.clear();
      int r = compile(p, 1, size);
      if (r == 0) {
        EXPECT_TRUE(Reports.empty());
      } else {
        EXPECT_NE(Reports.find("Pattern large to be compiled."), std::string::npos);
        EXPECT_EQ(match("abcdefgh"), -1);
      }
    }
  ASSERT_EQ(compile("abcdefgh", 1, 40), 0);
  EXPECT_EQ(match("xabcdefgh"), 1);
}

struct InfoCase {
  const char *pat;
  int cs;
  int plain, anchored, min_length;
  const char *must;  // "" when there is no must-match string
};

TEST_F(KLregexpTest, MustMatchPlainAndMinimum) {
  static const InfoCase cases[] = {
      {"abc", 1, 1, 0, 3, "abc"},
      {"abc", 0, 1, 0, 3, "abc"},
      {"abcdefghijklmnopqrs", 1, 1, 0, 19, "abcdefghijklmno"},
      {"a.bcd*e", 1, 0, 0, 5, "bc"},
      {"a.bcd*e", 0, 0, 0, 5, "BC"},
      {"x*", 1, 0, 0, 0, ""},
      {"^foo", 1, 0, 1, 3, "foo"},
      {"foo\\([0-9]+\\)", 1, 0, 0, 4, "foo"},
      {"ab\\{3\\}", 1, 0, 0, 4, "a"},
      {"a.b", 1, 0, 0, 3, "b"},            // the last single literal
      {"\\Cabc", 1, 0, 0, 3, ""},          // folded run in an exact pattern: unusable
      {"\\Cabc", 0, 0, 0, 3, "ABC"},
      {"\\cabc", 0, 0, 0, 3, "abc"},
      {"\\(x*\\)\\1\\{3\\}", 1, 0, 0, 0, ""},  // an empty group may repeat
      {"a\\{0,2\\}", 1, 0, 0, 0, ""},
      {"a.b\\.c$", 1, 0, 0, 5, "b.c"},  // an escaped byte is a literal
  };
  for (const InfoCase &c : cases) {
    SCOPED_TRACE(c.pat);
    ASSERT_EQ(compile(c.pat, c.cs), 0);
    EXPECT_EQ(rec.plain_string, c.plain);
    EXPECT_EQ(rec.anchored, c.anchored);
    EXPECT_EQ(rec.min_length, c.min_length);
    EXPECT_EQ(rec.must_match, c.must[0] != 0);
    EXPECT_STREQ((const char *)rec.must_match_str, c.must);
  }
  ASSERT_EQ(compile("\\(x*\\)\\1\\{3\\}"), 0);
  EXPECT_EQ(match("y"), 0);
}

TEST_F(KLregexpTest, CharacterSetSettings) {
  // Host: every byte from 128 up is a word byte and only ASCII folds.
  EXPECT_TRUE(KLregexp_is_word_char(0xC3));
  EXPECT_TRUE(KLregexp_is_word_char(0xA4));
  ASSERT_EQ(compile("\\<\x84", 0), 0);
  EXPECT_EQ(match("\xC3\x84"), -1);  // no boundary inside a UTF-8 character
  ASSERT_EQ(compile("\x81", 0), 0);
  EXPECT_EQ(match("\x9A"), -1);

  reset_tables(1);
  static const struct {
    int c, word;
  } pc[] = {{'_', 1}, {'0', 1}, {'z', 1}, {'-', 0}, {128, 1}, {154, 1}, {155, 0},
            {160, 1}, {165, 1}, {166, 0}, {225, 1}, {235, 1}, {236, 0}, {0xC3, 0}};
  for (const auto &w : pc) EXPECT_EQ(KLregexp_is_word_char((unsigned char)w.c), w.word) << w.c;
  ASSERT_EQ(compile("\\<\x84", 0), 0);
  EXPECT_EQ(match("\xC3\x84"), 1);
  ASSERT_EQ(compile("\x81", 0), 0);
  EXPECT_EQ(match("\x9A"), 0);
  ASSERT_EQ(compile("[\x81]", 0), 0);
  EXPECT_EQ(match("\x9A"), 0);
}

TEST_F(KLregexpTest, CaseTableChangesReachPatterns) {
  ASSERT_EQ(compile("x\xC9", 0), 0);
  EXPECT_EQ(match("X\xC8"), -1);
  Kiln_define_case(200, 201);
  ASSERT_EQ(compile("x\xC9", 0), 0);
  EXPECT_EQ(match("X\xC8"), 0);
  ASSERT_EQ(compile("[\xC9]", 0), 0);
  EXPECT_EQ(match("\xC8"), 0);
}

TEST_F(KLregexpTest, OrdinaryPatternsOnLongLinesStayWithinTheLimit) {
  // Without the failure memo these take time quadratic or worse in the line.
  const std::string as(20000, 'a');
  static const struct {
    const char *pat;
    int found;
  } cases[] = {
      {".*foo", 0},  {"[a-z]*x", 0},     {"a*a*a*a*a*a*a*a*b", 0},
      {"x*y*a*b", 0}, {"\\(a*\\)*c", 0},  {"a*a*a*$", 1},
      {"a.*a.*a.*q", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.pat);
    Kiln_Error = 0;
    ASSERT_EQ(compile(c.pat), 0);
    EXPECT_EQ(match(as) >= 0, c.found == 1);
    EXPECT_EQ(Kiln_Error, 0);
  }
}

TEST_F(KLregexpTest, PathologicalPatternsReportTheLimit) {
  // Choices before a back-reference cannot be memoised: exponential, so
  // the step limit ends the call with an error and no match.
  ASSERT_EQ(compile("\\(a*\\)a*a*a*a*a*a*a*a*a*\\1b"), 0);
  EXPECT_EQ(match(std::string(200, 'a')), -1);
  EXPECT_NE(Kiln_Error, 0);
  EXPECT_NE(Reports.find("Pattern too complex to match."), std::string::npos);

  // More open choices than the nesting limit.
  Kiln_Error = 0;
  Reports.clear();
  std::string many;
  for (int k = 0; k < KLRE_DEPTH_LIMIT + 10; k++) many += "a?";
  ASSERT_EQ(compile((many + "b").c_str(), 1, 4 * (int)many.size()), 0);
  EXPECT_EQ(match(std::string(KLRE_DEPTH_LIMIT + 10, 'a')), -1);
  EXPECT_NE(Reports.find("Pattern too complex to match."), std::string::npos);
}

TEST_F(KLregexpTest, QuoteString) {
  char buf[64];
  EXPECT_STREQ(KLregexp_quote_string("a.b*c", buf, sizeof buf), "a\\.b\\*c");
  EXPECT_STREQ(KLregexp_quote_string("$*+.?[\\]^x", buf, sizeof buf),
               "\\$\\*\\+\\.\\?\\[\\\\\\]\\^x");
  EXPECT_STREQ(KLregexp_quote_string("", buf, 1), "");
  EXPECT_STREQ(KLregexp_quote_string("a.", buf, 4), "a\\.");
  EXPECT_EQ(KLregexp_quote_string("a.", buf, 3), nullptr);
  EXPECT_EQ(KLregexp_quote_string(nullptr, buf, sizeof buf), nullptr);
  // A quoted string compiles as a plain string of itself.
  ASSERT_NE(KLregexp_quote_string("x.y*[z]", buf, sizeof buf), nullptr);
  ASSERT_EQ(compile(buf), 0);
  EXPECT_EQ(match("xay x.y*[z]"), 4);
  EXPECT_EQ(rec.group_len[0], 7);
}

}  // namespace
