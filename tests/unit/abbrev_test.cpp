// Abbreviation tables: expansion as the self-insert command asks for it,
// the table slots and their quota, the word-character range strings, and
// the listing functions.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "core/buffer.h"
#include "core/cmds.h"
#include "core/ins.h"
#include "input/misc.h"
#include "kiln/kiln.h"
#include "kiln/klerr.h"
#include "kiln/klstd.h"
#include "kiln/kltypes.h"
#include "lang/abbrev.h"

namespace {

// Joins the buffer's lines and puts a "|" at Point in the current line, so one comparison checks
// both the text and the cursor.
std::string text(void) {
  std::string s;
  for (const Line *l = CBuf->beg; l != nullptr; l = l->next) {
    std::string t((const char *)l->data, l->len);
    if (l == CLine) t.insert((size_t)Point, "|");
    s += t;
  }
  return s;
}

std::string pop_text(void) {
  char *s;
  int owned;
  if (KLstack_depth() == 0 || Kiln_pop_string(&s, &owned)) return "<none>";
  std::string r(s);
  if (owned) free(s);
  return r;
}

// Keys typed through the self-insert command.
void type(const std::string &keys) {
  // The command takes its key from Kiln_Last_Key_Char, so that is set before each call. Reading
  // the bytes as unsigned keeps those above 127 positive.
  for (unsigned char c : keys) {
    Kiln_Last_Key_Char = c;
    ins_char_cmd();
  }
}

void new_buffer(int flags) {
  switch_to_buffer(make_buffer());
  ins_chars((const unsigned char *)"", 0);
  CBuf->flags |= flags;
}

class Abbrev : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int ready = init_Kiln();
    ASSERT_EQ(ready, 1);
    Kiln_Error_Routine = editor_error_routine;
  }
  void SetUp() override {
    // The tables belong to the process, not to a buffer, so what an earlier test left is deleted
    // first. The error state is cleared afterwards, so that nothing from this clean-up reaches the
    // test.
    for (int i = 0; i < ABBREV_TABLES; i++)
      if (Abbrev_Tables[i] != nullptr) delete_abbrev_table(Abbrev_Tables[i]->name);
    while (KLstack_depth() > 0) KLdo_pop();
    Kiln_Error = 0;
    Error_Buffer[0] = 0;
    new_buffer(BUFFER_ABBREV);
  }
};

TEST_F(Abbrev, TypingExpandsTheWordBeforeTheNonWordCharacter) {
  create_abbrev_table("Global", "a-z");
  define_abbrev("Global", "teh", "the");
  define_abbrev("Global", "sz", "size()");
  // The space and the '.' each end a "teh" and expand it, and ';' ends "sz". "tehx" is looked up
  // as a whole word and stays.
  type("teh tehx teh.sz;");
  EXPECT_EQ(text(), "the tehx the.size();|");

  // Case matters, and a buffer out of abbreviation mode expands nothing.
  type(" Teh");
  CBuf->flags &= ~BUFFER_ABBREV;
  type(" teh ");
  EXPECT_EQ(text(), "the tehx the.size(); Teh teh |");
}

TEST_F(Abbrev, OverwriteModeReplacesAsManyCharactersAsTheExpansionHas) {
  create_abbrev_table("Global", "a-z");
  define_abbrev("Global", "teh", "the");
  ins_chars((const unsigned char *)"teh 12345\n", 10);
  goto_line(1);
  Point = 3;
  CBuf->flags |= BUFFER_OVERWRITE;
  // Point stands right after "teh". The call swaps the word and removes three characters after it,
  // but does not insert the space it was given; that is left to the caller.
  EXPECT_EQ(expand_abbrev(' '), 1);
  EXPECT_EQ(text(), "the|345\n");  // " 12" went
}

// A sign-extended key byte is looked up by its low byte.
TEST_F(Abbrev, KeyValuesOutsideAByte) {
  create_abbrev_table("Global", "a-z");
  define_abbrev("Global", "teh", "the");
  ins_chars((const unsigned char *)"teh", 3);
  // ' ' - 256 is -224, whose low byte is 32, a space, so the word ends and expands. 'a' + 256 is
  // 353 with low byte 97, a word character, so nothing happens.
  EXPECT_EQ(expand_abbrev(' ' - 256), 1);
  EXPECT_EQ(expand_abbrev('a' + 256), 0);
  EXPECT_EQ(text(), "the|");
}

TEST_F(Abbrev, WordsOf24BytesOrMoreNeverExpand) {
  create_abbrev_table("Global", "a-z");
  std::string w23(23, 'a'), w24(24, 'b');
  define_abbrev("Global", w23.c_str(), "x");
  define_abbrev("Global", w24.c_str(), "y");
  // Both sides of the limit: 23 bytes still expand, 24 stay as typed.
  type(w23 + " " + w24 + " ");
  EXPECT_EQ(text(), "x " + w24 + " |");
}

TEST_F(Abbrev, BufferTableGlobalTableAndDeletion) {
  create_abbrev_table("Global", "a-z");
  create_abbrev_table("mine", "a-z");
  define_abbrev("Global", "g", "global");
  define_abbrev("mine", "g", "mine");
  use_abbrev_table("mine");
  // Both tables define "g"; the buffer's own table wins over the global one.
  type("g ");
  delete_abbrev_table("mine");  // the buffer falls back to the global table
  EXPECT_EQ(CBuf->abbrev_table, -1);
  type("g ");
  EXPECT_EQ(text(), "mine global |");
}

TEST_F(Abbrev, RecreatingEmptiesButKeepsTheSlot) {
  create_abbrev_table("one", "a-z");
  create_abbrev_table("two", "a-z");
  define_abbrev("two", "x", "y");
  // Creating a table under an existing name drops its definitions and takes the new word
  // characters. The slot number has to survive, because buffers refer to their table by number.
  create_abbrev_table("two", "0-9");
  EXPECT_EQ(find_abbrev_table("two"), 1);
  EXPECT_EQ(Abbrev_Tables[1]->count, 0);
  EXPECT_EQ(abbrev_word_range(Abbrev_Tables[1]), "0-9");
}

TEST_F(Abbrev, Errors) {
  // Abbreviation and expansion share one limit: 10 + 37 = 47 bytes are refused and 10 + 36 = 46
  // are accepted. The last case shows that asking for an unknown table is not an error.
  struct Case {
    void (*call)(void);
    const char *message;
  } cases[] = {
      {[] { define_abbrev("none", "a", "b"); }, "Table does not exist."},
      {[] { use_abbrev_table("none"); }, "Table does not exist."},
      {[] { delete_abbrev_table("none"); }, "Table does not exist."},
      {[] { dump_abbrev_table("none"); }, "Table does not exist."},
      {[] { define_abbrev("t", "abcdefghij", std::string(37, 'x').c_str()); }, "Expansion is too long."},
      {[] { define_abbrev("t", "abcdefghij", std::string(36, 'x').c_str()); }, ""},
      {[] { abbrev_table_p("none"); }, ""},
  };
  create_abbrev_table("t", "a-z");
  for (const Case &c : cases) {
    // Cleared for each case, or a case that expects no message would see the one before it.
    Error_Buffer[0] = 0;
    c.call();
    EXPECT_STREQ(Error_Buffer, c.message);
  }
  // Of the definitions tried above, only the one with 36 bytes was stored.
  EXPECT_EQ(Abbrev_Tables[0]->count, 1);

  // "t" already holds slot 0, so counting from 1 fills the remaining slots and the next new name
  // has no room.
  for (int i = 1; i < ABBREV_TABLES; i++) create_abbrev_table(("t" + std::to_string(i)).c_str(), "");
  Error_Buffer[0] = 0;
  create_abbrev_table("eleventh", "");
  EXPECT_STREQ(Error_Buffer, "Abbrev Table Quota reached.");
  EXPECT_EQ(abbrev_table_p("eleventh"), 0);
  EXPECT_EQ(abbrev_table_p("t9"), 1);
}

// Redefinitions count against the 48 definitions of a table; a full table
// ignores further definitions silently.
TEST_F(Abbrev, RedefinitionsFillTheCount) {
  create_abbrev_table("Global", "a-z");
  for (int i = 0; i < ABBREV_SLOTS; i++) define_abbrev("Global", "a", ("v" + std::to_string(i)).c_str());
  define_abbrev("Global", "b", "bee");
  EXPECT_STREQ(Error_Buffer, "");
  EXPECT_EQ(Abbrev_Tables[0]->count, ABBREV_SLOTS);
  // The latest of the definitions v0 to v47 is the one used, and "b" stays because its definition
  // came too late.
  type("a b ");
  EXPECT_EQ(text(), "v47 b |");
}

// Ranges come out in byte order, whatever order they were given in: digits, capitals, '_' and
// small letters for the second case. The one table "r" is recreated each time, which replaces its
// character set.
TEST_F(Abbrev, RangeStrings) {
  struct Case {
    const char *chars, *range;
  } cases[] = {
      {"a-z", "a-z"},
      {"a-zA-Z0-9_", "0-9A-Z_a-z"},
      {"-x", "-x"},
      {",-.", "-,."},          // the dash breaks a run and comes first
      {"\\", "\\\\"},          // a backslash is written twice
      {"\x01 !", "!"},         // bytes below 33 are not listed
      {"\xe0-\xff", "\xe0-\xff"},
  };
  for (const Case &c : cases) {
    create_abbrev_table("r", c.chars);
    EXPECT_EQ(abbrev_word_range(Abbrev_Tables[find_abbrev_table("r")]), c.range) << c.chars;
  }
  // An empty set takes the editor's word characters.
  create_abbrev_table("r", "");
  EXPECT_EQ(abbrev_word_range(Abbrev_Tables[find_abbrev_table("r")]), "0-9A-Za-z");
}

TEST_F(Abbrev, WhatDumpAndList) {
  what_abbrev_table();
  // The word characters are pushed last and so popped first, then the table's name. With no table
  // at all both are empty strings.
  EXPECT_EQ(pop_text(), "");
  EXPECT_EQ(pop_text(), "");

  create_abbrev_table("Global", "a-z");
  create_abbrev_table("c", "a-z_");
  create_abbrev_table("d", "a-z");
  define_abbrev("c", "teh", "the");
  define_abbrev("c", "wo", "with out");
  what_abbrev_table();  // no table of its own: the global one
  EXPECT_EQ(pop_text(), "a-z");
  EXPECT_EQ(pop_text(), "Global");
  use_abbrev_table("c");
  what_abbrev_table();
  EXPECT_EQ(pop_text(), "_a-z");
  EXPECT_EQ(pop_text(), "c");

  // The word characters are the return value, while the definitions go into the current buffer,
  // one on a line with a tab between word and expansion.
  EXPECT_EQ(dump_abbrev_table("c"), "_a-z");
  EXPECT_EQ(text(), "teh\tthe\nwo\twith out\n|");

  // The count is returned and the names are pushed in slot order, so they pop in reverse.
  EXPECT_EQ(list_abbrev_tables(), 3);
  EXPECT_EQ(pop_text(), "d");
  EXPECT_EQ(pop_text(), "c");
  EXPECT_EQ(pop_text(), "Global");
  // The listing stops at the first free slot.
  delete_abbrev_table("c");
  // "c" held the middle slot, so "d" behind it is no longer listed, although it still exists.
  EXPECT_EQ(list_abbrev_tables(), 1);
  EXPECT_EQ(pop_text(), "Global");
  EXPECT_EQ(KLstack_depth(), 0);
}

}  // namespace
