// Preprocessor: which lines of a script reach the lexer.
#include "kiln/klprepr.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// The lines of a script (split at newlines) that pass, joined by bars.
static std::string passed(const std::string &script) {
  // Each call opens its own state, so a block left open in one script cannot affect the next.
  KLprep st;
  KLprep_open_prep(&st);
  std::string out;
  size_t start = 0;
  while (start < script.size()) {
    size_t nl = script.find('\n', start);
    // The newline stays on the line handed to the preprocessor. For "a\nb" the first piece is
    // "a\n" (nl is 1, count 2); the second find gives npos, so the rest, "b", is taken without
    // one.
    std::string line = script.substr(start, nl == std::string::npos ? nl : nl - start + 1);
    start = nl == std::string::npos ? script.size() : nl + 1;
    if (!KLprep_line_ok(line.c_str(), &st)) continue;
    if (line.back() == '\n') line.pop_back();
    if (!out.empty()) out += '|';
    out += line;
  }
  return out;
}

class KlpreprTest : public ::testing::Test {
 protected:
  // Runs once before the first test. The symbols stay defined for the whole suite and take up
  // places in the list that the last test fills.
  static void SetUpTestSuite() {
    KLdefine_for_ifdef("MSDOS");
    KLdefine_for_ifdef("UNIX");
    setenv("KLTEST_TERM", "vt100", 1);
    setenv("KLTEST_HOME", "/home/u", 1);
    // Cleared so that a value inherited from the caller's environment cannot change the expected
    // branches.
    unsetenv("KLTEST_UNSET");
  }
};

TEST_F(KlpreprTest, Sections) {
  struct Case {
    const char *script;
    const char *lines;
  };
  // Directives that take effect vanish from the result, while unknown or unmatched ones pass as
  // text. In a chain the first true branch wins: with false, false, true, true only "c" is left.
  const Case cases[] = {
      {"a\n% c\n\nb\n#!/bin/x\nc", "a|b|c"},
      {"#ifdef MSDOS\nd\n#else\nw\n#endif\nz", "d|z"},
      {"#ifdef MSWINDOWS\nw\n#endif\nz", "z"},
      {"#ifndef MSWINDOWS\nn\n#endif", "n"},
      {"#ifdef NOSUCH OTHER MSDOS\ny\n#endif", "y"},
      {"#ifdef MSDOSX\nno\n#endif", ""},
      {"#ifdef MSDOS% comment\ny\n#endif", "y"},
      {"#  ifdef MSDOS\ny\n# endif", "y"},
      {"#ifdef NOSUCH\n#ifdef MSDOS\na\n#else\nb\n#endif\nc\n#endif\nd", "d"},
      {"#iffalse\na\n#elif$KLTEST_HOME\nb\n#else\nc\n#endif", "b"},
      {"#iffalse\na\n#elif$KLTEST_UNSET\nb\n#else\nc\n#endif", "c"},
      {"#iftrue\na\n#eliftrue\nb\n#else\nc\n#endif", "a"},
      {"#iffalse\na\n#eliffalse\nb\n#eliftrue\nc\n#eliftrue\nd\n#endif", "c"},
      {"#ifnfalse\na\n#endif\n#ifntrue\nb\n#endif", "a"},
      {"#if$KLTEST_TERM vt*\na\n#endif", "a"},
      {"#if$KLTEST_TERM *100\na\n#endif", "a"},
      {"#if$KLTEST_TERM *t1*\na\n#endif", "a"},
      {"#if$KLTEST_TERM xterm\na\n#endif", ""},
      {"#if$KLTEST_TERM xterm vt100\na\n#endif", "a"},
      {"#ifn$KLTEST_TERM\na\n#endif", ""},
      {"#if$KLTEST_UNSET\na\n#endif", ""},
      {"#iftrue\n% dropped\n\nx\n#endif", "x"},
      {"#Define x\n#iffalse\n#Define y\n#endif", "#Define x"},
      {"#endif\nx", "#endif|x"},
      {"#else\nx", "#else|x"},
      {"#iffoo\nx", "#iffoo|x"},
      {"#pragma\nx", "#pragma|x"},
      {"#iffalse\n#pragma\n#endif", ""},
  };
  for (const Case &c : cases) EXPECT_EQ(passed(c.script), c.lines) << c.script;
}

// A 40-byte name fails although it is set, and a 40-byte word fails even against an equal value;
// the short pattern v* still matches that value.
TEST_F(KlpreprTest, LongEnvironmentWordsNeverMatch) {
  std::string name(40, 'N');
  setenv(name.c_str(), "v", 1);
  EXPECT_EQ(passed("#if$" + name + "\na\n#endif"), "");
  std::string value(40, 'v');
  setenv("KLTEST_LONG", value.c_str(), 1);
  EXPECT_EQ(passed("#if$KLTEST_LONG " + value + "\na\n#endif"), "");
  EXPECT_EQ(passed("#if$KLTEST_LONG v*\na\n#endif"), "a");
}

TEST_F(KlpreprTest, NullLineOrStatePasses) {
  KLprep st;
  KLprep_open_prep(&st);
  EXPECT_EQ(KLprep_line_ok(nullptr, &st), 1);
  EXPECT_EQ(KLprep_line_ok("x", nullptr), 1);
}

// Runs last in the suite: it fills the symbol list.
TEST_F(KlpreprTest, SymbolListHoldsTenCutToFourteen) {
  EXPECT_EQ(KLdefine_for_ifdef("ABCDEFGHIJKLMNOPQRST"), 1);
  // The stored name ends at N, so the 14-letter spelling matches and the full 20-letter one does
  // not.
  EXPECT_EQ(passed("#ifdef ABCDEFGHIJKLMN\na\n#endif"), "a");
  EXPECT_EQ(passed("#ifdef ABCDEFGHIJKLMNOPQRST\na\n#endif"), "");
  // Repeats must each use up a place, or this loop would never end.
  while (KLdefine_for_ifdef("FILL") == 1) {
  }
  EXPECT_EQ(KLdefine_for_ifdef("MORE"), 0);
  EXPECT_EQ(passed("#ifdef MORE\na\n#endif"), "");
}
