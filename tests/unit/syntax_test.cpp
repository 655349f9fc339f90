// Syntax tables: building them through define_syntax and its companions,
// bracket matching forward and backward as tables of cases ("|" marks the
// point before and after), the blink messages, parse_to_point and keywords.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <string>

#include "core/buffer.h"
#include "core/cmds.h"
#include "core/ins.h"
#include "input/misc.h"
#include "kiln/kiln.h"
#include "kiln/klerr.h"
#include "kiln/klstd.h"
#include "kiln/kltypes.h"
#include "lang/syntax.h"
#include "syntax_defs.h"
#include "point_text.h"

namespace {

void clear_errors(void) { clear_editor_errors(); }

void setup(const std::string &sample, const char *table) {
  point_text_setup(sample);
  if (table != nullptr) use_syntax_table(table);
}

std::string show(void) { return point_text_show(); }
std::string pop_text(void) { return pop_string_text(); }

// A C-like table "C" and a table "K" whose comments run from % to the line end.
void make_tables(void) {
  create_syntax_table("C");
  syntax_int('"', '"', "C");
  syntax_int('\'', '\'', "C");
  syntax_int('\\', '\\', "C");
  syntax_two("/*", "*/", '%', "C");
  syntax_two("([{", ")]}", '(', "C");
  create_syntax_table("K");
  syntax_int('"', '"', "K");
  syntax_int('\\', '\\', "K");
  syntax_two("%", "", '%', "K");
  syntax_two("([{", ")]}", '(', "K");
}

class Syntax : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int ready = init_Kiln();
    ASSERT_EQ(ready, 1);
    Kiln_Error_Routine = editor_error_routine;
    init_syntax_tables();
    make_tables();
  }
  void SetUp() override {
    while (KLstack_depth() > 0) KLdo_pop();
    clear_errors();
  }
};

TEST_F(Syntax, TablesKeepWhatWasSetAndFlagsOnlyGrow) {
  create_syntax_table("flags");
  set_syntax_flags("flags", 1 | 4);
  create_syntax_table("flags");  // the second create keeps the first table
  set_syntax_flags("flags", 0);
  set_syntax_flags("flags", 256);  // only the low 8 bits count
  EXPECT_EQ(find_syntax_table("flags")->flags, 5);

  // Names are compared on their first 15 characters.
  create_syntax_table("abcdefghijklmnoXYZ");
  EXPECT_EQ(find_syntax_table("abcdefghijklmno"), find_syntax_table("abcdefghijklmnoQQ"));

  const Syntax_Table *c = find_syntax_table("C");
  EXPECT_EQ(c->flags & (SYN_TWO_BYTE | SYN_EOL_COMMENT), SYN_TWO_BYTE);
  EXPECT_EQ(find_syntax_table("K")->flags & (SYN_TWO_BYTE | SYN_EOL_COMMENT), SYN_EOL_COMMENT);
  EXPECT_EQ(c->matching['['], ']');
  EXPECT_EQ(c->matching['}'], '{');
  EXPECT_TRUE(c->char_flags['{'] & SYN_OPEN);
  EXPECT_TRUE(c->char_flags[')'] & SYN_CLOSE);
  EXPECT_TRUE(c->char_flags['*'] & SYN_COMMENT);
  EXPECT_TRUE(c->char_flags['\''] & SYN_STRING);

  // The default table has the three bracket pairs and nothing else.
  EXPECT_EQ(Default_Syntax_Table.matching['('], ')');
  EXPECT_EQ(Default_Syntax_Table.char_flags['"'], 0);
}

TEST_F(Syntax, ClassSelectorsReplaceOrSetExactly) {
  create_syntax_table("cls");
  syntax_str("+-", '+', "cls");
  syntax_str("*", '+', "cls");  // "+" takes the class from every other byte
  const Syntax_Table *t = find_syntax_table("cls");
  EXPECT_FALSE(t->char_flags['+'] & SYN_OPERATOR);
  EXPECT_TRUE(t->char_flags['*'] & SYN_OPERATOR);
  syntax_str("a-z", 'w', "cls");
  syntax_str("0-9", 'w', "cls");
  EXPECT_FALSE(t->char_flags['q'] & SYN_WORD);
  EXPECT_TRUE(t->char_flags['5'] & SYN_WORD);
  syntax_str("<>", '<', "cls");
  EXPECT_TRUE(t->char_flags['<'] & SYN_TAG_OPEN);
  EXPECT_TRUE(t->char_flags['>'] & SYN_TAG_CLOSE);
  // A byte argument outside a byte keeps its low 8 bits and indexes nothing beyond.
  syntax_int(256 + '#', '#', "cls");
  EXPECT_EQ(t->preprocess_char, '#');
  EXPECT_EQ(KLstack_depth(), 0);
}

TEST_F(Syntax, DefineSyntaxErrors) {
  struct Case {
    void (*call)(void);
    const char *message;
  } cases[] = {
      {[] { syntax_str("x", 'Q', "C"); }, "Bad parameter to define_syntax"},
      {[] { syntax_int('"', '"', "nowhere"); }, "Syntax table undefined."},
      {[] { use_syntax_table("nowhere"); }, "Syntax table undefined."},
      {[] { set_syntax_flags("nowhere", 1); }, "Syntax table undefined."},
      {[] { define_keywords_n("nowhere", "if", 2, 0); }, "Syntax table undefined."},
      {[] { syntax_two("([", ")", '(', "unpaired"); }, "Delimiter set does not match."},
  };
  create_syntax_table("unpaired");
  for (const Case &c : cases) {
    clear_errors();
    c.call();
    EXPECT_STREQ(Error_Buffer, c.message);
  }
  // Only the positions present in both strings are paired.
  const Syntax_Table *t = find_syntax_table("unpaired");
  EXPECT_EQ(t->matching['('], ')');
  EXPECT_EQ(t->matching['['], 0);
}

struct Match_Case {
  const char *table;
  const char *before;
  int ch;
  int result;
  const char *after;
};

TEST_F(Syntax, FindMatchingDelimiter) {
  const Match_Case cases[] = {
      // Forward from an opener.
      {"C", "f|(a) x", 0, 1, "f(a|) x"},
      {"C", "|(a\n (b)\n)", 0, 1, "(a\n (b)\n|)"},
      {"C", "|( \")\" ')' /* ) */ )", 0, 1, "( \")\" ')' /* ) */ |)"},
      {"C", "|( \"\\\")\" )", 0, 1, "( \"\\\")\" |)"},
      {"C", "|(a]", 0, 0, "(a|]"},
      {"C", "|( \"abc\nx", 0, -1, "( \"abc\nx|"},
      {"C", "|( /* x\ny\n", 0, -2, "( /* x\ny\n|"},
      {"K", "|( % )\n)", 0, 1, "( % )\n|)"},
      // Backward from a closer.
      {"C", "f(a /* ) */ |)", 0, 1, "f|(a /* ) */ )"},
      {"C", "f(a \")\" |)", 0, 1, "f|(a \")\" )"},
      {"C", "f(\"\\\")\" |)", 0, 1, "f|(\"\\\")\" )"},   // an escaped delimiter stays in the string
      {"C", "f(\"\\\\\" |)", 0, 1, "f|(\"\\\\\" )"},     // two quote chars escape nothing
      {"C", "(a\n [b]\n |)", 0, 1, "|(a\n [b]\n )"},
      {"C", "[a |)", 0, 0, "|[a )"},
      {"C", "a\nb |)", 0, 0, "|a\nb )"},
      {"C", "( /* x |)", 0, -2, "( |/* x )"},
      {"K", "(a % )\n |)", 0, 1, "|(a % )\n )"},
      {"K", "(a\n% ( \n |)", 0, 1, "|(a\n% ( \n )"},
      // ch names the delimiter; a byte without a partner, or no byte at all, is 0.
      {"C", "(x|", ')', 1, "|(x"},
      {"C", "a|b", 0, 0, "a|b"},
      {"C", "ab|", 0, 0, "ab|"},
      {"C", "(x|", 1000, 0, "(x|"},
      {"C", "(x|", -215, 0, "(x|"},
  };
  for (const Match_Case &c : cases) {
    setup(c.before, c.table);
    EXPECT_EQ(find_matching_delimiter(c.ch), c.result) << c.before;
    EXPECT_EQ(show(), c.after) << c.before;
  }
}

TEST_F(Syntax, GotoMatchReportsMismatch) {
  setup("a|b (c)", "C");
  EXPECT_EQ(goto_match(), 0);
  EXPECT_STREQ(Error_Buffer, "Mismatch!!");
  setup("a [b |)", "C");
  EXPECT_EQ(goto_match(), 0);
  EXPECT_STREQ(Error_Buffer, "Mismatch!!");
  setup("x\n(a\n b|)", "C");
  EXPECT_EQ(goto_match(), 1);
  EXPECT_EQ(show(), "x\n|(a\n b)");
  EXPECT_STREQ(Error_Buffer, "");
}

// blink_match after a closer typed at the point; no window shows the buffer,
// so a match is told as a message.
TEST_F(Syntax, BlinkMessagesAndRestoredPosition) {
  struct Case {
    const char *before;
    int modes;
    const char *message;
  } cases[] = {
      {"(abc\n  x)|", 0, "Matches (abc"},
      {"f()\n  {\n}|", 0, "Matches f()  {"},
      {"[abc\n)|", 0, "Mismatch??"},
      {"[abc\n)|", 1, ""},  // plain text mode says nothing
      {"abc)|", 0, "Mismatch??"},  // the buffer start without an opener
  };
  for (const Case &c : cases) {
    setup(c.before, "C");
    CBuf->modes = c.modes;
    std::string before = show();
    blink_match();
    EXPECT_STREQ(Message_Buffer, c.message) << c.before;
    EXPECT_EQ(show(), before);
  }
  Blink_Flag = 0;
  setup("[abc\n)|", "C");
  blink_match();
  EXPECT_STREQ(Message_Buffer, "");
  Blink_Flag = 1;
}

TEST_F(Syntax, ParseToPoint) {
  struct Case {
    const char *table, *text;
    int result;
  } cases[] = {
      {"C", "x = \"abc|", -1},     {"C", "x = \"a\\\"b|", -1}, {"C", "x = \"a\" b|", 0},
      {"C", "x /* y|", -2},        {"C", "x /* y */ z|", 0},   {"C", "'/*' |", 0},
      {"C", "/* \" */ x|", 0},     {"K", "x % y|", -2},        {nullptr, "\"abc|", 0},
  };
  for (const Case &c : cases) {
    setup(c.text, c.table);
    EXPECT_EQ(parse_to_point(), c.result) << c.text;
  }
}

TEST_F(Syntax, KeywordListsHandBackThePreviousOne) {
  create_syntax_table("kw");
  define_keywords_n("kw", "doif", 2, 0);
  EXPECT_EQ(pop_text(), "");
  define_keywords_n("kw", "doifor", 2, 0);
  EXPECT_EQ(pop_text(), "doif");
  define_keywords_n("kw", "for", 3, 1);
  EXPECT_EQ(pop_text(), "");
  EXPECT_STREQ(find_syntax_table("kw")->keywords[0][1], "doifor");

  struct Case {
    const char *words;
    int length, table;
    const char *message;
  } cases[] = {
      {"do", 2, 2, "Table number too high."},
      {"do", 2, -1, "Table number too high."},
      {"aaaaaaaaaaaaaaaaaaaaa", 21, 0, "Keyword length not supported."},
      {"", 0, 0, "Keyword length not supported."},
      {"abcde", 2, 0, "Keyword list is improperly formed."},
  };
  for (const Case &c : cases) {
    clear_errors();
    define_keywords_n("kw", c.words, c.length, c.table);
    EXPECT_STREQ(Error_Buffer, c.message) << c.words;
    EXPECT_EQ(KLstack_depth(), 0);
  }
  EXPECT_STREQ(find_syntax_table("kw")->keywords[0][1], "doifor");
}

}  // namespace
