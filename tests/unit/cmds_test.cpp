// The editing commands and text utilities as tables of cases: the text with
// "|" at the point before, the command, the text, point, result and error
// after. Sequences cover what one command cannot show (goal column, kill
// appending, undo of a kill, wrapping).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "core/buffer.h"
#include "core/charwidth.h"
#include "core/cmds.h"
#include "core/ins.h"
#include "core/undo.h"
#include "display/screen.h"
#include "display/window.h"
#include "input/ledit.h"
#include "input/misc.h"
#include "kiln/klerr.h"
#include "kiln/klkeymap.h"
#include "point_text.h"

// A new current buffer holding sample without its "|", the point at the "|".
static void setup(const char *sample) {
  Buffer *b = point_text_setup(sample);
  b->flags |= BUFFER_UNDO;
  Buffer_Local.tab = 8;
  User_Vars.wrap = 78;
  Kill_Line_Feature = 1;
  Case_Sensitive = 0;
  Last_Key_Function = nullptr;
  Repeat_Factor = nullptr;
}

static std::string lines_of(const Buffer *b) { return buffer_lines(b); }

// The current buffer's text with "|" at the point.
static std::string show(void) {
  std::string s;
  for (const Line *l = CBuf->beg; l != nullptr; l = l->next) {
    std::string t((const char *)l->data, l->len);
    if (l == CLine) t.insert((size_t)Point, "|");
    s += t;
  }
  return s;
}

static std::string paste_text(void) {
  Buffer *pb = find_buffer(" <paste>");
  return pb != nullptr ? lines_of(pb) : std::string("<none>");
}

// One pass of the command loop: boundary, command, remembered as the last.
static int run(KL_Command_Type cmd) {
  mark_undo_boundary(CBuf);
  int r = cmd();
  Last_Key_Function = cmd;
  return r;
}

static int type_key(int c) {
  Kiln_Last_Key_Char = c;
  return run(ins_char_cmd);
}

struct Command_Case {
  const char *before;
  KL_Command_Type cmd;
  const char *after;
  int result;
  const char *error;  // "" for none
};

static void run_cases(const Command_Case *cases, size_t n) {
  for (size_t i = 0; i < n; i++) {
    const Command_Case &c = cases[i];
    setup(c.before);
    int r = run(c.cmd);
    EXPECT_EQ(show(), c.after) << "case " << i << ": " << c.before;
    EXPECT_EQ(r, c.result) << "case " << i << ": " << c.before;
    EXPECT_STREQ(Error_Buffer, c.error) << "case " << i << ": " << c.before;
  }
}

TEST(Commands, MotionAtAndAwayFromTheEdges) {
  const Command_Case cases[] = {
      {"|abc", previous_char_cmd, "|abc", 0, "Top Of Buffer."},
      {"a\n|b", previous_char_cmd, "a|\nb", 1, ""},
      {"ab|", next_char_cmd, "ab|", 0, "End Of Buffer."},
      {"a|\nb", next_char_cmd, "a\n|b", 1, ""},
      {"a|b\ncd", previous_line_cmd, "a|b\ncd", 0, "Top Of Buffer."},
      {"ab\nc|d", next_line_cmd, "ab\nc|d", 0, "End Of Buffer."},
      {"ab\nc|d", previous_line_cmd, "a|b\ncd", 1, ""},
      {"a|b  \nc", eol_cmd, "ab|\nc", 1, ""},
      {"|ab\ncd", pageup_cmd, "|ab\ncd", 0, "Top Of Buffer."},
      {"ab\ncd|", pagedown_cmd, "ab\ncd|", 0, "End Of Buffer."},
  };
  run_cases(cases, sizeof cases / sizeof cases[0]);
}

TEST(Commands, Deletion) {
  const Command_Case cases[] = {
      {"ab|", delete_char_cmd, "ab|", 0, "End Of Buffer."},
      {"a|bc", delete_char_cmd, "a|c", 1, ""},
      {"a\n|\nb", delete_char_cmd, "a\n|b", 1, ""},  // an empty middle line goes
      {"|\nb", delete_char_cmd, "|b", 1, ""},
      // A line of one character is empty only when that character is its newline.
      {"x\n|\t", delete_char_cmd, "x\n|", 1, ""},
      {"x\n|y", delete_char_cmd, "x\n|", 1, ""},
      {"x\n\n|\t", backward_delete_char_cmd, "x\n|\t", 1, ""},
      {"|ab", backward_delete_char_cmd, "|ab", 0, "Top Of Buffer."},
      {"a\n|b", backward_delete_char_cmd, "a|b", 1, ""},
      {"ab|c", backward_delete_char_cmd, "a|c", 1, ""},
      {"\t|x", backward_delete_char_untabify, "       |x", 1, ""},
      {"ab\t|x", backward_delete_char_untabify, "ab     |x", 1, ""},
      {"ab|", backward_delete_char_untabify, "a|", 1, ""},
      {"a  |  b", trim_whitespace, "a|b", 1, ""},
      {"ab|  \nc", trim_whitespace, "ab|\nc", 1, ""},
      {"ab  |", trim_whitespace, "ab|", 1, ""},
      {"ab|cd", trim_whitespace, "ab|cd", 1, ""},
      {"  |", trim_whitespace, "|", 1, ""},
  };
  run_cases(cases, sizeof cases / sizeof cases[0]);
}

TEST(Commands, KillLineTakesTextOrWholeLines) {
  struct Case {
    const char *before;
    int feature;
    const char *after;
    const char *paste;
  } cases[] = {
      {"a\n|bc\nd", 1, "a\n|d", "bc\n"},   // whole middle line
      {"a\n|bc\nd", 0, "a\n|\nd", "bc"},   // only its text
      {"a|bc\nd", 1, "a|\nd", "bc"},
      {"ab|\ncd", 1, "ab|cd", "\n"},       // at the line end: joins
      {"|ab\ncd", 1, "|cd", "ab\n"},       // first line: text and newline
      {"x\n|ab", 1, "x\n|", "ab"},         // last line
  };
  for (const Case &c : cases) {
    setup(c.before);
    Kill_Line_Feature = c.feature;
    EXPECT_EQ(run(kill_line), 1);
    EXPECT_EQ(show(), c.after) << c.before;
    EXPECT_EQ(paste_text(), c.paste) << c.before;
    EXPECT_EQ(CBuf->marks, nullptr) << c.before;
    EXPECT_EQ(CBuf->spots, nullptr) << c.before;
  }
  setup("ab|");
  EXPECT_EQ(run(kill_line), 0);
  EXPECT_STREQ(Error_Buffer, "End Of Buffer.");
  // Text that cannot reach the paste buffer is not deleted.
  setup("|ab\ncd");
  find_buffer(" <paste>")->flags |= BUFFER_READ_ONLY;
  run(kill_line);
  EXPECT_EQ(show(), "|ab\ncd");
  EXPECT_STREQ(Error_Buffer, "Buffer is read only!");
  EXPECT_EQ(paste_text(), "ab") << "and the paste buffer keeps what it had";
  EXPECT_EQ(CBuf->marks, nullptr);
  find_buffer(" <paste>")->flags &= ~BUFFER_READ_ONLY;
}

TEST(Commands, ConsecutiveKillsAppendAndUndoBringsThemBack) {
  setup("a\n|bc\nd");
  Kill_Line_Feature = 0;
  run(kill_line);
  run(kill_line);  // the empty line's newline
  EXPECT_EQ(show(), "a\n|d");
  EXPECT_EQ(paste_text(), "bc\n");
  run(previous_char_cmd);
  run(kill_line);  // not consecutive: replaces
  EXPECT_EQ(show(), "a|d");
  EXPECT_EQ(paste_text(), "\n");
  run(undo);
  run(undo);
  run(undo);
  EXPECT_EQ(lines_of(CBuf), "a\nbc\nd");
}

// In UTF-8 mode a valid sequence (with the combining marks after it) is one
// step; an invalid byte is one; byte mode steps bytes.
TEST(Commands, Utf8ModeStepsAndDeletesWholeCharacters) {
  const Command_Case utf8[] = {
      {"a|\xc3\xa9z", next_char_cmd, "a\xc3\xa9|z", 1, ""},
      {"|\xe2\x82\xac", next_char_cmd, "\xe2\x82\xac|", 1, ""},
      {"\xe4\xb8\xad|\xf0\x9f\x98\x80", next_char_cmd, "\xe4\xb8\xad\xf0\x9f\x98\x80|", 1, ""},
      {"|e\xcc\x81x", next_char_cmd, "e\xcc\x81|x", 1, ""},
      {"\xc3|(", next_char_cmd, "\xc3(|", 1, ""},  // an invalid byte alone
      {"a\xc3\xa9|z", previous_char_cmd, "a|\xc3\xa9z", 1, ""},
      {"e\xcc\x81|x", previous_char_cmd, "|e\xcc\x81x", 1, ""},
      {"\xf0\x9f\x98\x80|", previous_char_cmd, "|\xf0\x9f\x98\x80", 1, ""},
      {"\xe2\x82|", previous_char_cmd, "\xe2|\x82", 1, ""},  // a truncated sequence is bytes
      {"a|\xe4\xb8\xad" "b", delete_char_cmd, "a|b", 1, ""},
      {"a\xf0\x9f\x98\x80|b", backward_delete_char_cmd, "a|b", 1, ""},
      {"\xc3\xa9|\n", backward_delete_char_untabify, "|\n", 1, ""},
      {"x\xe4\xb8\xad\xe4\xb8\xad|\nx\xe4\xb8\xad\xe4\xb8\xad", next_line_cmd,
       "x\xe4\xb8\xad\xe4\xb8\xad\nx\xe4\xb8\xad\xe4\xb8\xad|", 1, ""},  // the goal column in display width
  };
  UTF8_Mode = 1;
  run_cases(utf8, sizeof utf8 / sizeof utf8[0]);
  UTF8_Mode = 0;
  const Command_Case bytes[] = {
      {"a|\xc3\xa9z", next_char_cmd, "a\xc3|\xa9z", 1, ""},
      {"a|\xe4\xb8\xad" "b", delete_char_cmd, "a|\xb8\xad" "b", 1, ""},
  };
  run_cases(bytes, sizeof bytes / sizeof bytes[0]);
}

// A typed character beyond a byte arrives as its UTF-8 bytes; in UTF-8 mode
// self-insert takes them together, and gives back a key that does not
// continue the character.
TEST(Commands, Utf8ModeTypesWholeCharacters) {
  UTF8_Mode = 1;
  setup("a|b");
  buffer_keystring("\x82\xac", 2);
  type_key(0xE2);
  EXPECT_EQ(show(), "a\xe2\x82\xac|b");
  EXPECT_EQ(Input_Buffer_Len, 0);
  setup("|");
  buffer_keystring("x", 1);
  type_key(0xC3);  // no continuation: the byte alone, and x stays a key
  EXPECT_EQ(show(), "\xc3|");
  EXPECT_EQ(Input_Buffer_Len, 1);
  flush_input();
  setup("\xc3\xa9|\xc3\xa9!");
  CBuf->flags |= BUFFER_OVERWRITE;
  buffer_keystring("\xbc", 1);
  type_key(0xC3);  // overwrite replaces a whole character
  EXPECT_EQ(show(), "\xc3\xa9\xc3\xbc|!");
  EXPECT_EQ(Input_Buffer_Len, 0);
  UTF8_Mode = 0;
}

TEST(Commands, PasteIsInsertedAsItCame) {
  setup("x|y");
  CBuf->modes |= WRAP_MODE;
  User_Vars.wrap = 5;
  mark_undo_boundary(CBuf);
  const char text[] = "\tint a;\r\n    b = 1;\rend of a long pasted line";
  insert_pasted_text((const unsigned char *)text, (int)strlen(text));
  EXPECT_EQ(show(), "x\tint a;\n    b = 1;\nend of a long pasted line|y");
  mark_undo_boundary(CBuf);
  undo();
  EXPECT_EQ(show(), "x|y");  // one undo group
  setup("x|y");
  CBuf->flags |= BUFFER_READ_ONLY;
  insert_pasted_text((const unsigned char *)"abc", 3);
  EXPECT_EQ(show(), "x|y");
  EXPECT_STREQ(Error_Buffer, "Buffer is read only!");
}

TEST(Commands, ReadOnlyBuffersRefuseEveryChange) {
  const KL_Command_Type changes[] = {ins_char_cmd, newline, delete_char_cmd, backward_delete_char_cmd,
                                     backward_delete_char_untabify, kill_line, trim_whitespace,
                                     indent_line, quoted_insert};
  for (KL_Command_Type cmd : changes) {
    setup("a\n b |c\nd");
    CBuf->flags |= BUFFER_READ_ONLY;
    Kiln_Last_Key_Char = 'x';
    run(cmd);
    EXPECT_EQ(show(), "a\n b |c\nd");
    EXPECT_STREQ(Error_Buffer, "Buffer is read only!");
  }
  setup("ab  |\n");
  CBuf->flags |= BUFFER_READ_ONLY;
  run(eol_cmd);  // moves, but trims nothing
  EXPECT_EQ(show(), "ab  |\n");
  EXPECT_STREQ(Error_Buffer, "");
}

TEST(Commands, Typing) {
  struct Case {
    const char *before;
    int flags;
    int key;
    const char *after;
  } cases[] = {
      {"a|c", 0, 'b', "ab|c"},
      {"a|xc", BUFFER_OVERWRITE, 'b', "ab|c"},
      {"ab|\nd", BUFFER_OVERWRITE, 'c', "abc|\nd"},  // at the end overwrite inserts
      {"ab|c", 0, '\n', "ab\n|c"},
      {"a|", 0, 'b' + 256, "ab|"},                   // only the key's byte counts
  };
  for (const Case &c : cases) {
    setup(c.before);
    CBuf->flags |= c.flags;
    EXPECT_EQ(type_key(c.key), 1);
    EXPECT_EQ(show(), c.after) << c.before;
  }
}

TEST(Commands, SpacePastTheWrapColumnBreaksTheLine) {
  setup("aaaa bbbb cccc|");
  CBuf->modes |= WRAP_MODE;
  User_Vars.wrap = 10;
  type_key(' ');
  EXPECT_EQ(show(), "aaaa\nbbbb cccc |");
  setup("aaaa bbbb cccc|");
  User_Vars.wrap = 10;
  type_key(' ');  // no wrap mode
  EXPECT_EQ(show(), "aaaa bbbb cccc |");
}

TEST(Commands, GoalColumnSurvivesAShortLine) {
  std::string thirty(30, 'x');
  std::string text = thirty + "\nshort\n" + thirty;
  text.insert(text.size() - 10, "|");  // column 21 of the last line
  setup(text.c_str());
  run(previous_line_cmd);
  EXPECT_EQ(Point, 5) << "end of the short line";
  run(previous_line_cmd);
  EXPECT_EQ(Point, 20);
  run(next_line_cmd);
  run(next_line_cmd);
  EXPECT_EQ(Point, 20);
  EXPECT_EQ(LineNum, 3);
}

// Line motion and goto_column1 measure columns as the display draws them:
// bytes from DISPLAY_EIGHT_BIT on are one column wide, and the goal
// column is found again on the next line.
TEST(Commands, ColumnsAreTheDisplays) {
  Display_Eight_Bit = 160;
  setup("\xe9\xe9\xe9" "abc|\n\xe9\xe9\xe9" "abcdef");
  EXPECT_EQ(calculate_column(), 7);
  run(next_line_cmd);
  EXPECT_EQ(LineNum, 2);
  EXPECT_EQ(Point, 6);
  EXPECT_EQ(calculate_column(), 7) << "the goal column of the line above";
  run(previous_line_cmd);
  EXPECT_EQ(Point, 6);
  EXPECT_EQ(goto_column1(4), 4);
  EXPECT_EQ(Point, 3);
  Display_Eight_Bit = 0;
  setup("\xe9" "a|\n\xe9" "abc");  // shown as "~i": two columns
  run(next_line_cmd);
  EXPECT_EQ(Point, 2);
  EXPECT_EQ(goto_column1(3), 3);
  EXPECT_EQ(Point, 1);
}

TEST(Commands, IndentationFollowsThePreviousLine) {
  const Command_Case cases[] = {
      {"  a\n|b", indent_line, "  a\n  |b", 1, ""},
      {"  a\nb|c", indent_line, "  a\n  b|c", 1, ""},
      {"\ta\n    |b", indent_line, "\ta\n\t|b", 1, ""},
      {"|  b", indent_line, "|  b", 0, ""},  // first line
      {"  a|", newline_and_indent, "  a\n  |", 1, ""},
  };
  run_cases(cases, sizeof cases / sizeof cases[0]);
}

TEST(Commands, QuotedInsertTakesThePrefixArgument) {
  setup("a|b");
  int value = 7;
  Repeat_Factor = &value;
  EXPECT_EQ(run(quoted_insert), 1);
  EXPECT_EQ(show(), "a\a|b");
  EXPECT_EQ(Repeat_Factor, nullptr) << "the prefix is consumed";
  setup("a|b");
  ungetkey('q');
  EXPECT_EQ(run(quoted_insert), 1);
  EXPECT_EQ(show(), "aq|b") << "the next key";
  setup("a|b");
  Error_Buffer[0] = 'e';
  EXPECT_EQ(run(quoted_insert), 0) << "an error is pending";
  EXPECT_EQ(show(), "a|b");
}

TEST(Commands, PagingByTheWindowRows) {
  setup("|1\n2\n3\n4\n5\n6\n7");
  uniquely_name_buffer("paging");
  window_buffer(CBuf);
  JWindow->rows = 3;
  run(pagedown_cmd);
  EXPECT_EQ(LineNum, 4);
  run(pageup_cmd);
  EXPECT_EQ(LineNum, 1);
  JWindow->width = 80;
  EXPECT_EQ(JWindow->column, 1);
  run(scroll_right);
  EXPECT_EQ(JWindow->column, 1) << "already at the left edge";
  run(scroll_left);
  EXPECT_EQ(JWindow->column, 41);
  run(scroll_right);
  EXPECT_EQ(JWindow->column, 1);
  EXPECT_EQ(buffer_visible_by_name(CBuf->name), 1);
  JWindow->buffer = nullptr;
}

// A point set beyond the line by a script is brought back first.
TEST(Commands, OutOfRangePointIsClamped) {
  struct Case {
    int point;
    KL_Command_Type cmd;
    const char *after;
  } cases[] = {
      {10000, ins_char_cmd, "abcx|\ndef"},
      {-5, ins_char_cmd, "x|abc\ndef"},
      {10000, delete_char_cmd, "abc|def"},
      {10000, backward_delete_char_cmd, "ab|\ndef"},
      {10000, kill_line, "abc|def"},
      {10000, trim_whitespace, "abc|\ndef"},
      {10000, eol_cmd, "abc|\ndef"},
  };
  for (const Case &c : cases) {
    setup("|abc\ndef");
    Point = c.point;
    Kiln_Last_Key_Char = 'x';
    run(c.cmd);
    EXPECT_EQ(show(), c.after) << c.point;
  }
  setup("|abc");
  Point = 10000;
  EXPECT_EQ(looking_at("x"), 0);
  EXPECT_EQ(Point, 3);
}

TEST(Utilities, WhitespaceAndColumns) {
  struct Case {
    const char *before;
    int tab;
    int (*op)(int);
    int arg;
    const char *after;
  };
  auto whitespace = [](int n) { insert_whitespace(n); return 0; };
  auto column = [](int n) { goto_column(n); return 0; };
  const Case cases[] = {
      {"|x", 8, whitespace, 10, "\t  |x"},
      {"|x", 0, whitespace, 10, "          |x"},
      {"abc|", 8, column, 10, "abc\t |"},
      {"abc|", 0, column, 6, "abc  |"},
      {"abcdef|", 8, column, 3, "ab|cdef"},
      {"|x", 8, whitespace, 0, "|x"},
  };
  for (const Case &c : cases) {
    setup(c.before);
    Buffer_Local.tab = c.tab;
    c.op(c.arg);
    EXPECT_EQ(show(), c.after) << c.before << " " << c.arg;
  }
  // Runs longer than the byte primitive's 255 still reach the column.
  setup("abc|");
  Buffer_Local.tab = 0;
  goto_column(400);
  EXPECT_EQ(CLine->len, 399);
  EXPECT_EQ(goto_column1(1000), 400);
  setup("|");
  Buffer_Local.tab = 8;
  insert_whitespace(2100);
  EXPECT_EQ(CLine->len, 2100 / 8 + 2100 % 8);
  EXPECT_EQ(goto_column1(5000), 2101);
}

TEST(Utilities, SkippingAndLookingAt) {
  struct Case {
    const char *before;
    void (*skip)(const char *);
    const char *sample;
    const char *after;
  } cases[] = {
      {"|abcx\nx", skip_chars, "^x", "abc|x\nx"},
      {"|abc\nx", skip_chars, "^x", "abc|\nx"},        // never crosses a line end
      {"|abc\nbx", skip_chars, "a-c\n", "abc\nb|x"},
      {"|abc", skip_chars, "a-z", "abc|"},
      {"|^^a", skip_chars, "\\^", "^^|a"},
      {"x ab|", bskip_chars, "a-z", "x |ab"},
      {"a\nb|", bskip_chars, "b", "a\n|b"},
      {"a\nb|", bskip_chars, "b\n", "a|\nb"},
      {"ab|", bskip_chars, "a-z", "|ab"},
  };
  for (const Case &c : cases) {
    setup(c.before);
    c.skip(c.sample);
    EXPECT_EQ(show(), c.after) << c.before << " " << c.sample;
  }
  setup("a|  \tb");
  skip_whitespace();
  EXPECT_EQ(show(), "a  \t|b");

  setup("x|Hello\nWorld");
  EXPECT_EQ(looking_at("hello\nw"), 1);
  EXPECT_EQ(looking_at("hello\nworld!"), 0) << "the buffer ends first";
  EXPECT_EQ(looking_at(""), 1);
  Case_Sensitive = 1;
  EXPECT_EQ(looking_at("hello"), 0);
  EXPECT_EQ(looking_at("Hello"), 1);
  EXPECT_EQ(Point, 1) << "the point does not move";
}
