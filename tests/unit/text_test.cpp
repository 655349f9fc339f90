// Paragraphs, filling, centring, smart quotes, region transforms and word
// characters as tables of cases: the text with "^" at the mark and "|" at
// the point before, the operation, the text with the point after.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/buffer.h"
#include "core/cmds.h"
#include "core/ins.h"
#include "core/text.h"
#include "input/keymap.h"
#include "input/misc.h"
#include "kiln/klerr.h"
#include "kiln/klkeymap.h"
#include "point_text.h"

// Expects a sample with its "|" (and a "^" where a mark is wanted) and resets the globals the
// operations read, so no case inherits the wrap column or repeat count of the one before. The tab
// width of 8 also matters to the centring test, whose expected text is built from tabs.
static void setup(const char *sample, int wrap = 78) {
  point_text_setup(sample, 1);
  Buffer_Local.tab = 8;
  User_Vars.wrap = wrap;
  Repeat_Factor = nullptr;
}

// Joins the lines as they are: a newline is part of its line's data, so none is added here. The
// mark is not drawn, so expected texts contain a "|" but no "^" for it.
static std::string show(void) {
  std::string s;
  for (const Line *l = CBuf->beg; l != nullptr; l = l->next) {
    std::string t((const char *)l->data, l->len);
    // The bar goes into a copy, so the buffer is untouched. A Point beyond the line's length makes
    // insert throw instead of giving a plausible text.
    if (l == CLine) t.insert((size_t)Point, "|");
    s += t;
  }
  return s;
}

// The result is the operation's own return value, and 0 does not mean that the point stayed:
// backward_paragraph on the first line moves to column 0 and still returns 0.
struct Text_Case {
  const char *before;
  int wrap;
  const char *after;
  int result;
};

static void run_cases(const Text_Case *cases, size_t n, int (*op)(void)) {
  for (size_t i = 0; i < n; i++) {
    const Text_Case &c = cases[i];
    setup(c.before, c.wrap);
    // The operation runs inside this check, so it has to come before the call of show().
    EXPECT_EQ(op(), c.result) << c.before;
    EXPECT_EQ(show(), c.after) << c.before;
    // An operation that leaves a spot of its own behind in the buffer fails here even when its
    // text is right.
    EXPECT_EQ(CBuf->spots, nullptr) << c.before;
  }
}

TEST(Paragraph, MotionStopsAtSeparatorsAndTrims) {
  const Text_Case forward[] = {
      {"a|\nb\n\nc", 78, "a\nb\n|\nc", 1},
      {"a|\nb  \n   \nc", 78, "a\nb\n|\nc", 1},   // blank-looking lines become empty
      {"a|\nb\n%c\nd", 78, "a\nb\n%c|\nd", 1},
      {"a|\nb", 78, "a\nb|", 1},                   // the last line
  };
  run_cases(forward, sizeof forward / sizeof forward[0], forward_paragraph);
  // Going backward the point stops at the start of the separator line, while the forward cases
  // above stop at its end ("%c|").
  const Text_Case backward[] = {
      {"a\n\\b\nc\nd|", 78, "a\n|\\b\nc\nd", 1},
      {"a\nb\nc|", 78, "|a\nb\nc", 1},             // up to the first line
      {"a|b\nc", 78, "|ab\nc", 0},
  };
  run_cases(backward, sizeof backward / sizeof backward[0], backward_paragraph);
  setup("a|\n  \nb");
  // Set after setup, because only then is CBuf the buffer that holds the sample.
  CBuf->flags |= BUFFER_READ_ONLY;
  forward_paragraph();
  EXPECT_EQ(show(), "a\n  \nb|") << "a read-only buffer is not trimmed: no separator";
}

TEST(Paragraph, Fill) {
  // A line has to stay short of the wrap column by more than one: at wrap 16 "    aaa bbb ccc"
  // would take 15 columns and is still broken before "ccc". The new line repeats the indentation
  // of 4.
  const Text_Case cases[] = {
      // one blank between words, two after a full stop
      {"a|a  bb.   cc", 200, "a|a bb.  cc", 1},
      {"aa\t\tbb", 200, "|aa bb", 1},             // a remaining tab becomes a space
      {"    aaa bbb ccc| ddd", 16, "    aaa bbb\n    ccc| ddd", 1},
      {"    aaa|\n  bbb\n ccc", 16, "    aaa| bbb\n    ccc", 1},  // the point line's indentation
      {"aaaaaaaaaaaaaaaaaaaa b|", 10, "aaaaaaaaaaaaaaaaaaaa\nb|", 1},  // a long word stays whole
      {"aaaaaaaaaaaaaaaaaaaa|", 10, "aaaaaaaaaaaaaaaaaaaa|", 1},
      {"x\n\naa\nbb|\n\ncc\ndd", 78, "x\n\naa bb|\n\ncc\ndd", 1},  // only this paragraph
      {"aa\n%x|\nbb", 78, "aa\n%x|\nbb", 0},                    // on a separator
      {"one two three four five six seven|", 12, "one two\nthree four\nfive six\nseven|", 1},
  };
  run_cases(cases, sizeof cases / sizeof cases[0], text_format_paragraph);
  setup("a b|");
  CBuf->flags |= BUFFER_READ_ONLY;
  text_format_paragraph();
  EXPECT_STREQ(Error_Buffer, "Buffer is read only!");
}

TEST(Paragraph, NarrowCenterAndWrap) {
  // Named strings, since the tables keep only c_str() pointers; a temporary would be gone before
  // run_cases reads them.
  std::string indented = std::string(40, ' ') + "aaa bbb|";
  // In the second case the fill width is 12 - 2 = 10. "  aa bb cc" would take exactly 10 columns,
  // so "cc" moves to the next line, behind the same two blanks.
  const Text_Case narrow[] = {
      {indented.c_str(), 78, indented.c_str(), 0},        // too indented: nothing
      {"  aa bb cc| dd", 12, "  aa bb\n  cc| dd", 1},     // filled to WRAP less 2
  };
  run_cases(narrow, sizeof narrow / sizeof narrow[0], narrow_paragraph);
  // The last case set wrap to 12, so finding 10 here would mean that the narrowed value had stuck.
  EXPECT_EQ(User_Vars.wrap, 12) << "WRAP comes back";

  // Ten characters in 78 columns leave (78 - 10) / 2 = 34 in front, which is four tabs of 8 and
  // two blanks. The blanks after the text in the sample are dropped and do not count.
  std::string centred = "\t\t\t\t  0123456789|";  // column 34
  const Text_Case center[] = {
      {"0123456789|  ", 78, centred.c_str(), 1},
      {"   ab|", 0, "ab|", 1},                          // wider than WRAP: column 0
  };
  run_cases(center, sizeof center / sizeof center[0], center_line);

  setup("aaaa bbbb cccc|", 10);
  // One call makes one break: the rest, "bbbb cccc", stays on a single line.
  wrap_line(0);
  EXPECT_EQ(show(), "aaaa\nbbbb cccc|");
  setup("aa  bb  cccccccc|", 10);
  // With the argument 1 the double blank between "aa" and "bb" shrinks to one as well.
  wrap_line(1);
  EXPECT_EQ(show(), "aa bb\ncccccccc|");
}

TEST(Text, SmartQuote) {
  const struct {
    const char *before;
    int wrap_mode;
    int key;
    const char *after;
  } cases[] = {
      {"|", 1, '"', "``|"},
      {"a|", 1, '"', "a''|"},
      {"(|", 1, '\'', "(`|"},
      {"x |", 1, '\'', "x `|"},
      {"a|", 0, '"', "a\"|"},     // not in wrap mode
      {"\\|", 1, '"', "\\\"|"},   // after a backslash
  };
  for (const auto &c : cases) {
    setup(c.before);
    // The mode is only ever added, so the row with 0 relies on setup to supply a buffer without
    // it.
    if (c.wrap_mode) CBuf->modes |= WRAP_MODE;
    Kiln_Last_Key_Char = c.key;
    text_smart_quote();
    EXPECT_EQ(show(), c.after) << c.before;
    // One key may insert two characters, but the variable must still hold the key that was typed.
    EXPECT_EQ(Kiln_Last_Key_Char, c.key);
  }
}

TEST(Text, TransformRegion) {
  const struct {
    const char *before;
    int kind;
    const char *after;
  } cases[] = {
      {"^abC dE|f", 'u', "ABC DE|f"},
      {"x^AbC|D", 'd', "xabc|D"},
      {"xy^abc\nDEF|G", 'c', "xyAbc\nDef|G"},   // the first letter of each line's part
      {"a|B^c", 's', "a|bc"},                   // swap, mark after the point
      {"^aB|c", 's', "Ab|c"},
      {"^\xC3\xA4\xE4 a|", 'u', "\xC3\xA4\xE4 A|"},  // bytes above 127 stay (ASCII tables)
  };
  for (const auto &c : cases) {
    setup(c.before);
    transform_region(c.kind);
    EXPECT_EQ(show(), c.after) << c.before;
    EXPECT_EQ(CBuf->spots, nullptr) << c.before;
  }
  setup("^ab|");
  CBuf->flags |= BUFFER_READ_ONLY;
  transform_region('u');
  EXPECT_STREQ(Error_Buffer, "Buffer is read only!");
  EXPECT_EQ(show(), "ab|");
}

TEST(Text, TranslateRegion) {
  // The table is global, so it is cleared here and again at the end to keep this test independent
  // of others.
  memset(Translate_Table, 0, sizeof Translate_Table);
  setup("^ab\nc|d");
  translate_region();
  // The length 6 is given because the expected text contains NULs, at which a plain C string would
  // end.
  EXPECT_EQ(show(), std::string("\0\0\n\0|d", 6)) << "an untouched table gives NULs, newlines stay";
  for (int c = 0; c < 256; c++) Translate_Table[c] = (unsigned char)c;
  Translate_Table['a'] = 'b';
  // Maps the newline too, to show that line ends survive even when the table would change them.
  Translate_Table['\n'] = 'x';
  setup("^aa\nba|a");
  translate_region();
  EXPECT_EQ(show(), "bb\nbb|a");
  memset(Translate_Table, 0, sizeof Translate_Table);
}

TEST(Text, WordCharacters) {
  // The word range is global: it is set to a known value here and put back at the end.
  define_word("0-9a-zA-Z");
  const struct {
    const char *before;
    void (*op)(void);
    const char *after;
  } cases[] = {
      {"|foo9 bar", skip_word_chars, "foo9| bar"},
      {"foo|, bar", skip_non_word_chars, "foo, |bar"},
      {"foo|  \nbar", skip_non_word_chars, "foo  |\nbar"},  // never across a line end
      {"foo bar|", bskip_word_chars, "foo |bar"},
      {"foo, |bar", bskip_non_word_chars, "foo|, bar"},
  };
  for (const auto &c : cases) {
    setup(c.before);
    c.op();
    EXPECT_EQ(show(), c.after) << c.before;
  }
  define_word("^a");  // a class may begin with "^"
  setup("");
  // With "^" and "a" as the word characters, the skip from the start passes "^a^" and stops before
  // "b".
  ins_chars((const unsigned char *)"^a^b", 4);  // not through setup: "^" is its mark
  bob();
  skip_word_chars();
  EXPECT_EQ(show(), "^a^|b");
  // 300 characters are cut to 255.
  define_word(std::string(300, 'x').c_str());
  EXPECT_EQ(strlen(Tev_Word_Range), 255u);
  define_word("0-9a-zA-Z");
}

TEST(Text, DefaultWordCharactersFollowTheLocale) {
  const char *saved = getenv("LC_ALL");
  // Copied because a later setenv may invalidate the pointer that getenv returned.
  std::string keep = saved ? saved : "";
  setenv("LC_ALL", "C", 1);
  EXPECT_STREQ(default_word_chars(), "0-9a-zA-Z\xBF-\xD6\xD8-\xDE\xE0-\xF6\xF8-\xFE");
  setenv("LC_ALL", "C.UTF-8", 1);
  // In UTF-8 each byte of a multibyte character is 0x80 or above, so the whole upper half counts
  // as word characters.
  EXPECT_STREQ(default_word_chars(), "0-9a-zA-Z\x80-\xFF");
  // An unset variable and an empty one are different states, so the pointer decides which of them
  // to restore.
  if (saved) setenv("LC_ALL", keep.c_str(), 1);
  else unsetenv("LC_ALL");
}
