// The row highlighter called as the screen update calls it: a row of cells
// made from a text, the colour of every cell shown as one character
// (0-9, then a-n for 10-23), compared with the expected colours; then the
// colour objects and the column colours.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "core/buffer.h"
#include "core/ins.h"
#include "display/screen.h"
#include "display/vterm.h"
#include "display/window.h"
#include "input/misc.h"
#include "kiln/kiln.h"
#include "kiln/klerr.h"
#include "kiln/klstd.h"
#include "kiln/kltypes.h"
#include "lang/syntax.h"
#include "syntax_defs.h"

namespace {

void keywords(const char *table, const char *words, int length, int list) {
  define_keywords_n(table, words, length, list);
  KLdo_pop();
}

// The common part of the test tables: words, numbers, operators, delimiters, strings.
void base_table(const char *name) {
  create_syntax_table(name);
  syntax_str("a-zA-Z_0-9", 'w', name);
  syntax_str("0-9", '0', name);
  syntax_str("+-*/=<>", '+', name);
  syntax_str(",;", ',', name);
  syntax_two("([{", ")]}", '(', name);
  syntax_int('"', '"', name);
  syntax_int('\\', '\\', name);
}

void make_tables(void) {
  base_table("C");  // C comments with the C extras, and keywords
  syntax_two("/*", "*/", '%', "C");
  syntax_int('#', '#', "C");
  set_syntax_flags("C", SYN_C_EXTRAS);
  keywords("C", "doif", 2, 0);
  keywords("C", "forint", 3, 0);
  keywords("C", "char", 4, 1);
  keywords("C", "aaaaaaaaaaaaaaaaaaaa", 20, 0);

  base_table("F");  // keywords in lower case, compared case-folded; 8-bit word bytes
  set_syntax_flags("F", SYN_CASE_FOLD);
  syntax_str("a-zA-Z\x80-\xff", 'w', "F");
  keywords("F", "while", 5, 0);
  keywords("F", "\xc3\x84", 2, 0);

  create_syntax_table("P");  // one-byte comments to the line end, column-one comments
  syntax_str("0-9", '0', "P");
  syntax_str("-0-9", '0', "P");
  syntax_two("!", "", '%', "P");
  set_syntax_flags("P", SYN_COLUMN1_COMMENT);

  create_syntax_table("T");  // tags and control sequences
  syntax_str("a-z", 'w', "T");
  syntax_str("<>", '<', "T");
  syntax_int('\\', '\\', "T");
  set_syntax_flags("T", SYN_QUOTE_SEQUENCE);

  create_syntax_table("B");  // one-byte block comments { }
  syntax_two("{", "}", '%', "B");
}

// The colours of a row made from text, for a buffer with the named table.
std::string colours(const char *table, const std::string &text) {
  use_syntax_table(table);
  init_syntax_highlight();
  std::vector<Screen_Cell> row;
  for (unsigned char c : text) row.push_back(CELL(c, 0));
  Display_Sources.highlight_cells(CLine, row.data(), (int)row.size(), 1);
  std::string s;
  for (size_t i = 0; i < row.size(); i++) {
    int obj = CELL_COLOUR(row[i]);
    EXPECT_EQ(CELL_CHAR(row[i]), (unsigned char)text[i]);  // characters are never changed
    s += (char)(obj < 10 ? '0' + obj : 'a' + obj - 10);
  }
  return s;
}

class Highlight : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int ready = init_Kiln();
    ASSERT_EQ(ready, 1);
    Kiln_Error_Routine = editor_error_routine;
    init_syntax_tables();
    make_tables();
  }
  void SetUp() override {
    switch_to_buffer(make_buffer());
    Kiln_Error = 0;
    Error_Buffer[0] = 0;
  }
};

TEST_F(Highlight, Rows) {
  struct Case {
    const char *table, *text, *expected;
  } cases[] = {
      {"C", "x = a+1; /* c */ y", "005005690888888800"},
      {"C", "  */ x = 1;", "00880005069"},
      {"C", "foo */ x", "88888800"},
      {"C", " * cont */ x", "088888888800"},
      {"C", " *x", "050"},
      {"C", "a // b + 1", "0088888888"},
      {"C", "s = \"a\\\"b\" + 1", "00507777770506"},
      {"C", "s = \"open", "005077777"},
      {"C", "if do for int char iff", "ee0ee0eee0eee0ffff0000"},
      {"C", "(a[0])", "909699"},
      {"C", "#include <x>", "aaaaaaaaaaaa"},
      {"F", "WHILE While whilex", "eeeee0eeeee0000000"},
      {"F", "\xc3\x84 \xc3\x8e", "ee000"},  // only ASCII letters are folded
      {"P", "comment line", "888888888888"},
      {"P", " 12 ! -3", "06608888"},
      {"P", "1 -2 - x", "60660500"},
      {"T", "<b>x</b> y> \\n \\+z", "eeeeeeeeeee0ee0ee0"},  // a stray closer colours back to the mark
      {"B", "a {b} c } d", "88888888800"},  // likewise a closer after a closed comment
  };
  for (const Case &c : cases) EXPECT_EQ(colours(c.table, c.text), c.expected) << c.table << ": " << c.text;

  // The longest keyword is 20 bytes; a word of 21 is never one.
  std::string a20(20, 'a');
  EXPECT_EQ(colours("C", a20 + " " + a20 + "a"), std::string(20, 'e') + std::string(22, '0'));
}

TEST_F(Highlight, OnlyWithATableOrColumnColours) {
  init_syntax_highlight();
  EXPECT_EQ(Mode_Has_Syntax_Highlight, 0);  // a new buffer has the default table
  use_syntax_table("C");
  init_syntax_highlight();
  EXPECT_EQ(Mode_Has_Syntax_Highlight, 1);

  switch_to_buffer(make_buffer());
  set_column_colors(3, 1, 10);
  set_column_colors(200, 1, 80);  // outside 0..127: ignored
  set_column_colors(4, -5, 2);    // a first column below 1 counts as 1
  set_column_colors(5, 79, 5000); // the last column is limited to the screen
  init_syntax_highlight();
  EXPECT_EQ(Mode_Has_Syntax_Highlight, 1);
  EXPECT_EQ(CBuf->column_colors[79], 5);
  // Column colours replace highlighting even with a table.
  EXPECT_EQ(colours("C", "x = a+1; /* c */"), "4433333333000000");
}

TEST_F(Highlight, ColourNames) {
  struct Case {
    const char *name;
    int object;
  } cases[] = {
      {"normal", 0},     {"cursor", 1},    {"region", 3},     {"preprocess", 10}, {"dollar", 13},
      {"delimiters", 9}, {"delimx", 9},    {"keyword", 14},   {"keyword0", 14},   {"keyword3", 17},
      {"keyword9", 23},  {"keywordx", 14}, {"nothing", -1},   {"Normal", -1},     {"", -1},
  };
  for (const Case &c : cases) EXPECT_EQ(color_number(c.name), c.object) << c.name;
}

struct Set_Call {
  int obj;
  std::string name, fg, bg;
};
std::vector<Set_Call> Set_Calls;
void record_set_color(int obj, const char *name, const char *fg, const char *bg) {
  Set_Calls.push_back({obj, name ? name : "<null>", fg, bg});
}

TEST_F(Highlight, SetColourReachesTheTerminal) {
  void (*saved)(int, const char *, const char *, const char *) = tt_set_color;
  tt_set_color = record_set_color;
  Set_Calls.clear();
  set_color("comment", "green", "black");
  set_color("nosuch", "red", "blue");
  set_color_object(20, "white", "blue");
  set_color_object(128, "white", "blue");
  set_color_object(-1, "white", "blue");
  tt_set_color = saved;
  ASSERT_EQ(Set_Calls.size(), 3u);
  EXPECT_EQ(Set_Calls[0].obj, 8);
  EXPECT_EQ(Set_Calls[0].name, "comment");
  EXPECT_EQ(Set_Calls[0].fg, "green");
  EXPECT_EQ(Set_Calls[1].obj, -1);
  EXPECT_EQ(Set_Calls[2].obj, 20);
  EXPECT_EQ(Set_Calls[2].name, "<null>");
}

// Through the screen update: the rows it lays out reach the highlighter once
// WANT_SYNTAX_HIGHLIGHT is on, tabs already expanded; the "[EOB]" row is left alone.
TEST_F(Highlight, TheScreenUpdateColoursItsRows) {
  init_display(0);
  window_buffer(CBuf);
  use_syntax_table("C");
  ins_chars((const unsigned char *)"\tx+1\n", 6);
  int saved_eob = Want_Eob;
  Want_Eob = 1;
  Wants_Syntax_Highlight = 1;
  update(nullptr, 1, 0);
  Wants_Syntax_Highlight = 0;
  Want_Eob = saved_eob;
  int row = JWindow->top - 1;
  std::string first, eob, eob_text;
  for (int i = 0; i < 11; i++) {
    first += (char)('0' + CELL_COLOUR(JScreen[row].old[i]));
    eob += (char)('0' + CELL_COLOUR(JScreen[row + 2].old[i]));
    eob_text += (char)(JScreen[row + 2].old[i] & 0xFF);
  }
  EXPECT_EQ(first, "00000000056");
  EXPECT_EQ(eob_text.substr(0, 5), "[EOB]");
  EXPECT_EQ(eob, "00000000000");
  reset_display();
}

}  // namespace
