// Searches as tables of cases: the buffer text with "|" at the point, the
// search, its result, and the text with the point afterwards. Also the
// registers as regexp_nth_match reads them and the two file scans.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "core/buffer.h"
#include "core/cmds.h"
#include "core/ins.h"
#include "input/misc.h"
#include "kiln/klerr.h"
#include "kiln/klstd.h"
#include "kiln/kltypes.h"
#include "lang/search.h"
#include "point_text.h"

namespace {

void clear_errors(void) { clear_editor_errors(); }

void setup(const std::string &sample, int cs = 0) {
  point_text_setup(sample);
  Case_Sensitive = cs;
}

std::string show(void) { return point_text_show(); }
std::string pop_text(void) { return pop_string_text(); }

class Search : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int ready = init_Kiln();
    ASSERT_EQ(ready, 1);
    Kiln_Error_Routine = editor_error_routine;  // the interpreter's reports become editor errors
  }
  void SetUp() override {
    while (KLstack_depth() > 0) KLdo_pop();
    clear_errors();
  }
};

int fsearch_b_char(const char *) { return search_char('b' + 256, 1, 0); }
int bol_bsearch_x_char(const char *) { return bol_search_char('x', -1); }
int search_two_lines(const char *s) { return search(s, 1, 2); }

struct Case {
  const char *before;
  int (*fn)(const char *);
  const char *arg;
  int cs;  // CASE_SEARCH
  int result;
  const char *after;
};

void run_cases(const Case *cases, size_t n) {
  for (size_t i = 0; i < n; i++) {
    const Case &c = cases[i];
    setup(c.before, c.cs);
    EXPECT_EQ(c.fn(c.arg), c.result) << "case " << i << ": " << c.before << " / " << c.arg;
    EXPECT_EQ(show(), c.after) << "case " << i << ": " << c.before << " / " << c.arg;
    EXPECT_STREQ(Error_Buffer, "") << "case " << i;
  }
}

TEST_F(Search, LiteralSearches) {
  const Case cases[] = {
      {"x|abc abc", search_forward, "abc", 0, 3, "x|abc abc"},  // a match at the point is found there
      {"abc\nx|y\nabc", search_forward, "abc", 0, 3, "abc\nxy\n|abc"},
      {"abc\nx|y", search_forward, "abc", 0, 0, "abc\nx|y"},
      {"x|abc", search_backward, "abc", 0, 0, "x|abc"},   // starts at the point: not before it
      {"xa|bc", search_backward, "abc", 0, 3, "x|abc"},   // starts before and runs over the point
      {"abc\nx|y", search_backward, "bc", 0, 2, "a|bc\nxy"},
      {"|ab\nab", search_backward, "ab", 0, 0, "|ab\nab"},
      {"a|b\nc", forward_search_line, "c", 0, 0, "a|b\nc"},
      {"a|bc\nc", forward_search_line, "c", 0, 1, "ab|c\nc"},
      {"ab\n|ab", backward_search_line, "ab", 0, 0, "ab\n|ab"},
      {"|a\nb\nc", search_two_lines, "c", 0, 0, "|a\nb\nc"},
      {"|a\nb\nc", search_two_lines, "b", 0, 1, "a\n|b\nc"},
      {"|x ABC", search_forward, "abc", 0, 3, "x |ABC"},
      {"|x aBc", search_forward, "abc", 0, 3, "x |aBc"},
      {"|x ABC aBc", search_forward, "abc", 1, 0, "|x ABC aBc"},
      {"|x ABC abc", search_forward, "abc", 1, 3, "x ABC |abc"},
      {"|xab", fsearch_b_char, "", 0, 1, "xa|b"},         // the low byte of the character
      {"", search_forward, "", 0, 0, "|"},
  };
  run_cases(cases, sizeof cases / sizeof cases[0]);
}

TEST_F(Search, LineStartSearches) {
  const Case cases[] = {
      {"a|b\nab\n", bol_fsearch, "ab", 0, 2, "ab\n|ab\n"},  // inside a line: that line is skipped
      {"|ab\nab", bol_fsearch, "ab", 0, 2, "|ab\nab"},      // at column 0 it may match
      {"|a\nxAB", bol_fsearch, "ab", 0, 0, "|a\nxAB"},
      {"|a\nx\nAB", bol_fsearch, "ab", 0, 2, "a\nx\n|AB"},
      {"|a\nx\nAB", bol_fsearch, "ab", 1, 0, "|a\nx\nAB"},
      {"ab\nab|", bol_bsearch, "ab", 0, 2, "ab\n|ab"},
      {"ab\n|ab", bol_bsearch, "ab", 0, 2, "|ab\nab"},     // at column 0 the search starts above
      {"x1\ny\nz|", bol_bsearch_x_char, "", 0, 1, "|x1\ny\nz"},
      {"abc\n|a", bol_bsearch, "abcd", 0, 0, "abc\n|a"},   // a line shorter than the string
  };
  run_cases(cases, sizeof cases / sizeof cases[0]);
}

TEST_F(Search, RegularExpressionSearches) {
  const Case cases[] = {
      {"ab|c", re_search_forward, "x*", 0, 1, "ab|c"},        // an empty match at the point
      {"|aaa\nxbbby", re_search_forward, "b+", 0, 4, "aaa\nx|bbby"},
      {"aXa|\n", re_search_backward, "a", 0, 2, "aX|a\n"},     // the rightmost match before the point
      {"ab1\nxy|", re_search_backward, "[0-9]", 0, 2, "ab|1\nxy"},
      {"a|bc\nabc", re_search_forward, "^a", 0, 2, "abc\n|abc"}, // anchored: from the next line
      {"abc\n|abc", re_search_backward, "^a", 0, 2, "|abc\nabc"},
      {"x|y abc ABC", re_search_forward, "ABC", 0, 4, "xy |abc ABC"}, // plain string, searched literally
      {"x|y abc ABC", re_search_forward, "ABC", 1, 4, "xy abc |ABC"},
      {"|foo\nbar\nxfoobarz", re_search_forward, "foo.*z", 0, 8, "foo\nbar\nx|foobarz"}, // prefilter
      {"foo1\nfoo\nab|", re_search_backward, "foo[0-9]", 0, 5, "|foo1\nfoo\nab"},
      {"|xx\nabc", re_search_forward, "\\Cab[c]", 1, 4, "xx\n|abc"}, // \C with CASE_SEARCH on
      {"|ab.\nABx", re_search_forward, "\\cAB.", 0, 4, "ab.\n|ABx"},
      {"|ab\nab", re_search_forward, "b$", 0, 2, "a|b\nab"},
  };
  run_cases(cases, sizeof cases / sizeof cases[0]);
}

TEST_F(Search, PatternsThatDoNotCompile) {
  const char *patterns[] = {"\\(ab", "a\\{300\\}", "\\2"};
  for (const char *p : patterns) {
    setup("a|b\naaaa");
    EXPECT_EQ(re_search_forward(p), 0) << p;
    EXPECT_STREQ(Error_Buffer, "Unable to compile pattern.") << p;
    EXPECT_EQ(show(), "a|b\naaaa") << p;
  }
  setup("|x");
  EXPECT_EQ(search_forward(std::string(256, 'x').c_str()), 0);
  EXPECT_STREQ(Error_Buffer, "Search string too long.");
}

TEST_F(Search, GroupsOfTheLastMatch) {
  setup("|x ab12c\n");
  ASSERT_EQ(re_search_forward("\\([a-z][a-z]\\)\\(\\d*\\)\\(q*\\)c"), 6);
  struct {
    int n;
    const char *text;
  } rows[] = {{1, "ab"}, {2, "12"}, {3, ""}, {4, ""}, {0, ""}, {10, ""}};
  for (auto &r : rows) {
    regexp_nth_match(r.n);
    EXPECT_EQ(pop_text(), r.text) << r.n;
  }
  EXPECT_EQ(Kiln_Error, 0);

  // A match that takes in the line's newline is not usable.
  setup("|ab\n");
  ASSERT_EQ(re_search_forward("b\\n"), 3);
  regexp_nth_match(1);
  EXPECT_EQ(Kiln_Error, KL_UNKNOWN_ERROR);
  EXPECT_EQ(KLstack_depth(), 0);
}

// A temporary file, removed with the fixture.
class SearchFile : public Search {
 protected:
  std::string path;
  void SetUp() override {
    Search::SetUp();
    char name[] = "/tmp/search_test.XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    path = name;
  }
  void TearDown() override { unlink(path.c_str()); }
  void write(const char *text) {
    FILE *f = fopen(path.c_str(), "wb");
    fputs(text, f);
    fclose(f);
  }
  std::string pop_lines(int n) {
    std::string s;
    for (int i = 0; i < n; i++) s = pop_text() + s;
    return s;
  }
};

TEST_F(SearchFile, CollectsMatchingLinesInFileOrder) {
  write("a1\nb\na2\na3\nA4\nc\na5");
  struct {
    const char *pattern;
    int max, cs, count;
    const char *lines;
  } rows[] = {
      {"a", 100, 0, 5, "a1\na2\na3\nA4\na5"},  // plain: no matcher runs
      {"a", 100, 1, 4, "a1\na2\na3\na5"},
      {"a", 2, 0, 2, "a1\na2\n"},             // at most max
      {"a", 0, 0, 1, "a1\n"},                 // at least one whatever max is
      {"^a[35]", 9, 0, 2, "a3\na5"},
      {"^[ab]$", 9, 0, 1, "b\n"},             // no must-match string: every line is matched
      {"zz", 9, 0, 0, ""},
  };
  for (auto &r : rows) {
    Case_Sensitive = r.cs;
    EXPECT_EQ(search_file(path.c_str(), r.pattern, r.max), r.count) << r.pattern;
    EXPECT_EQ(KLstack_depth(), r.count) << r.pattern;
    EXPECT_EQ(pop_lines(r.count), r.lines) << r.pattern;
  }
  Case_Sensitive = 0;
  EXPECT_EQ(search_file("/nonexistent/file", "a", 9), 0);
  EXPECT_STREQ(Error_Buffer, "");
  EXPECT_EQ(search_file(path.c_str(), "\\(", 9), 0);
  EXPECT_STREQ(Error_Buffer, "Unable to compile pattern.");
}

TEST_F(SearchFile, InsertsARegion) {
  write("x\nBEGIN one\ntwo\nEND\nthree\n");
  struct {
    const char *begin, *end;
    int count;
    const char *after;
  } rows[] = {
      {"BEGIN", "END", 2, "<BEGIN one\ntwo\n|>"},
      {"two", "none", 3, "<two\nEND\nthree\n|>"},  // to the end of the file
      {"begin", "END", 0, "<|>"},                  // begin is compared exactly
      {"missing", "END", 0, "<|>"},
  };
  for (auto &r : rows) {
    setup("<|>");
    EXPECT_EQ(insert_file_region(path.c_str(), r.begin, r.end), r.count) << r.begin;
    EXPECT_EQ(show(), r.after) << r.begin;
  }
  setup("<|>");
  EXPECT_EQ(insert_file_region("/nonexistent/file", "x", "y"), -1);
  EXPECT_EQ(show(), "<|>");
  CBuf->flags |= BUFFER_READ_ONLY;
  EXPECT_EQ(insert_file_region(path.c_str(), "BEGIN", "END"), 0);
  EXPECT_STREQ(Error_Buffer, "Buffer is read only!");
  EXPECT_EQ(show(), "<|>");
}

}  // namespace
