// Buffers and motion: the motion primitives as a table (with the minibuffer
// variants), goto_line, naming, lookup, switching and erasing, and widths.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <unistd.h>

#include "core/buffer.h"
#include "core/ins.h"
#include "core/line.h"
#include "core/undo.h"
#include "files/file.h"
#include "input/ledit.h"

static Buffer *fresh(const char *text) {
  Buffer *b = make_buffer();
  switch_to_buffer(b);
  ins_chars((const unsigned char *)text, (int)strlen(text));
  bob();
  return b;
}

static std::string buffer_text(void) {
  std::string s;
  for (Line *l = CBuf->beg; l != nullptr; l = l->next) s.append((const char *)l->data, l->len);
  return s;
}

static int op_eob(int) { return eob(); }
static int op_eol(int) { return eol(); }
static int op_eolp(int) { return eolp(); }
static int op_eobp(int) { return eobp(); }

struct Motion_Case {
  const char *text;
  int line, point, mini;          // start
  int (*op)(int);
  int arg;
  int want_line, want_point, want_result;
};

static const Motion_Case Motion_Cases[] = {
    // A file ending in a newline has an empty last line; eob lands there.
    {"abc\n", 1, 0, 0, op_eob, 0, 2, 0, 1},
    {"abc\n", 2, 0, 0, op_eobp, 0, 2, 0, 1},
    // eol on a last line without newline, and on the newline byte.
    {"abc", 1, 0, 0, op_eol, 0, 1, 3, 1},
    {"abc\nx", 1, 0, 0, op_eol, 0, 1, 3, 1},
    {"\nx", 2, 1, 0, op_eol, 0, 2, 1, 1},
    {"", 1, 0, 0, op_eol, 0, 1, 0, 0},
    // eolp
    {"abc", 1, 3, 0, op_eolp, 0, 1, 3, 1},
    {"abc", 1, 1, 0, op_eolp, 0, 1, 1, 0},
    {"ab\nc", 1, 2, 0, op_eolp, 0, 1, 2, 1},
    // Characters across line ends.
    {"ab\ncd", 2, 0, 0, backwchars, 1, 1, 2, 1},
    {"ab\ncd", 1, 2, 0, forwchars, 1, 2, 0, 1},
    {"abcd", 1, 2, 0, forwchars, 5, 1, 4, 2},
    {"ab\ncd", 2, 1, 0, backwchars, 10, 1, 0, 4},
    {"ab\ncd", 1, 0, 0, forwchars, 100, 2, 2, 5},
    {"ab", 1, 1, 0, forwchars, -1, 1, 1, 0},
    {"ab", 1, 1, 0, backwchars, -1, 1, 1, 0},
    // Lines.
    {"ab\ncd", 1, 1, 0, prevline, 1, 1, 0, 0},
    {"ab\ncd\nef", 3, 1, 0, prevline, 1, 2, 2, 1},
    {"ab\ncd\nef", 1, 1, 0, nextline, 2, 3, 0, 2},
    {"ab\ncd\nef", 1, 1, 0, nextline, 5, 3, 0, 2},
    {"ab\ncd\nef", 3, 1, 0, nextline, 1, 3, 1, 0},
    // goto_line: below 2 means line 1; beyond the end means the last line.
    {"a\nb\nc", 3, 0, 0, goto_line, 0, 1, 0, 1},
    {"a\nb\nc", 3, 0, 0, goto_line, 1, 1, 0, 1},
    {"a\nb\nc", 3, 0, 0, goto_line, -5, 1, 0, 1},
    {"a\nb\nc", 1, 0, 0, goto_line, 99, 3, 1, 3},
    // The active minibuffer: a newline is an ordinary byte of its line.
    {"abc\n", 1, 0, 1, op_eol, 0, 1, 4, 1},
    {"abc\n", 1, 1, 1, forwchars, 10, 1, 4, 3},
    {"abc\n", 1, 3, 1, backwchars, 10, 1, 0, 3},
    {"abc\n", 1, 3, 1, op_eolp, 0, 1, 3, 0},
};

TEST(Motion, Table) {
  int i = 0;
  for (const Motion_Case &c : Motion_Cases) {
    fresh(c.text);
    goto_line(c.line);
    Point = c.point;
    MiniBuffer = c.mini ? CBuf : nullptr;
    int r = c.op(c.arg);
    MiniBuffer = nullptr;
    EXPECT_EQ(r, c.want_result) << "case " << i;
    EXPECT_EQ(LineNum, c.want_line) << "case " << i;
    EXPECT_EQ(Point, c.want_point) << "case " << i;
    i++;
  }
}

TEST(Motion, GotoLineFromEveryDirectionCountsLines) {
  fresh("1\n2\n3\n4\n5\n6\n7\n8\n9\n10");
  for (int target : {7, 2, 9, 10, 4, 1, 5}) {
    goto_line(target);
    EXPECT_EQ(LineNum, target);
    EXPECT_EQ(CLine->data[0] - '0', target % 10 == 0 ? 1 : target);
  }
}

TEST(Buffer, UniqueNames) {
  fresh("");
  const char *names[3];
  for (int i = 0; i < 3; i++) {
    switch_to_buffer(make_buffer());
    uniquely_name_buffer("foo.c");
    names[i] = CBuf->name;
  }
  EXPECT_STREQ(names[0], "foo.c");
  EXPECT_STREQ(names[1], "foo.c<1>");
  EXPECT_STREQ(names[2], "foo.c<2>");

  std::string sixty(60, 'x');
  switch_to_buffer(make_buffer());
  uniquely_name_buffer(sixty.c_str());
  EXPECT_EQ(std::string(CBuf->name), std::string(45, 'x'));
  switch_to_buffer(make_buffer());
  uniquely_name_buffer(sixty.c_str());
  EXPECT_EQ(std::string(CBuf->name), std::string(45, 'x') + "<1>");
}

// Past 99 duplicates of a 45-character base the suffix no longer fits the
// name field: the base is cut instead, and every name stays unique.
TEST(Buffer, UniqueNamesNeverOverflowTheNameField) {
  fresh("");
  std::string base(45, 'n');
  for (int i = 0; i < 120; i++) {
    switch_to_buffer(make_buffer());
    uniquely_name_buffer(base.c_str());
    ASSERT_LE(strlen(CBuf->name), 49u);
    ASSERT_EQ(find_buffer(CBuf->name), CBuf);
    Buffer *self = CBuf;
    for (Buffer *b = self->next; b != self; b = b->next) ASSERT_STRNE(b->name, self->name);
  }
  EXPECT_STREQ(CBuf->name + strlen(CBuf->name) - 5, "<119>");
}

TEST(Buffer, FilenameLookupAndSwitching) {
  Buffer *scratch = fresh("");
  Buffer *b = make_buffer();
  switch_to_buffer(b);
  buffer_filename("/home/u/src/main.c", "");
  EXPECT_EQ(b->dir, "/home/u/src/");
  EXPECT_EQ(b->file, "main.c");
  EXPECT_STREQ(b->name, "main.c");
  buffer_filename("/tmp/", "x.c");
  EXPECT_EQ(b->dir, "/tmp/");
  EXPECT_EQ(b->file, "x.c");

  EXPECT_EQ(find_file_buffer("/tmp/x.c"), b);
  EXPECT_EQ(find_file_buffer("/tmp/y/x.c"), nullptr);
  EXPECT_EQ(find_file_buffer("/tmp/X.c"), nullptr);
  EXPECT_EQ(find_buffer("x.c"), b);
  EXPECT_EQ(find_buffer("nothing"), nullptr);

  // A long directory is kept whole.
  std::string longdir = "/" + std::string(400, 'd') + "/";
  buffer_filename(longdir.c_str(), "f");
  EXPECT_EQ(b->dir, longdir);
  EXPECT_EQ(find_file_buffer((longdir + "f").c_str()), b);

  // A buffer that was never current gets its first line on the first switch.
  Buffer *c = make_buffer();
  EXPECT_EQ(c->beg, nullptr);
  EXPECT_EQ(switch_to_buffer(c), 1);
  ASSERT_NE(c->beg, nullptr);
  EXPECT_EQ(CLine, c->beg);
  EXPECT_EQ(Max_LineNum, 1);
  EXPECT_EQ(switch_to_buffer(c), 0);

  // Position and TAB travel with their buffer.
  switch_to_buffer(scratch);
  ins_chars((const unsigned char *)"ab\ncd", 5);
  Buffer_Local.tab = 3;
  switch_to_buffer(c);
  EXPECT_EQ(Buffer_Local.tab, 8);
  switch_to_buffer(scratch);
  EXPECT_EQ(LineNum, 2);
  EXPECT_EQ(Point, 2);
  EXPECT_EQ(Buffer_Local.tab, 3);

  EXPECT_EQ(buffer_exists(c), 1);
  delete_buffer(c);
  EXPECT_EQ(buffer_exists(c), 0);
}

TEST(Buffer, EraseMovesMarksToTheFirstLine) {
  fresh("one\ntwo\nthree");
  goto_line(3);
  Point = 2;
  push_mark();
  CBuf->flags &= ~BUFFER_MODIFIED;
  EXPECT_EQ(erase_buffer(), 1);
  EXPECT_EQ(buffer_text(), "");
  EXPECT_EQ(Max_LineNum, 1);
  EXPECT_EQ(LineNum, 1);
  EXPECT_EQ(CBuf->end, CBuf->beg);
  EXPECT_EQ(CBuf->marks->line, CBuf->beg);
  EXPECT_EQ(CBuf->marks->point, 0);
  EXPECT_EQ(CBuf->marks->n, 1);
  EXPECT_TRUE(CBuf->flags & BUFFER_MODIFIED);
}

// Lengths, offsets and line numbers are 32-bit: a line of a million bytes
// and a buffer of two million lines.
TEST(Buffer, WideLinesAndManyLines) {
  fresh("");
  std::string big(1000000, 'x');
  quick_insert((const unsigned char *)big.data(), (int)big.size());
  EXPECT_EQ(CLine->len, 1000000);
  EXPECT_EQ(Point, 1000000);
  bol();
  EXPECT_EQ(forwchars(700000), 700000);
  ins('y');
  EXPECT_EQ(CLine->data[700000], 'y');
  EXPECT_EQ(backwchars(700001), 700001);
  EXPECT_EQ(deln(2000000), 1000001);

  fresh("");
  for (int i = 0; i < 2000000; i++) ins_chars((const unsigned char *)"\n", 1);
  EXPECT_EQ(Max_LineNum, 2000001);
  goto_line(1999999);
  EXPECT_EQ(LineNum, 1999999);
  eob();
  EXPECT_EQ(LineNum, 2000001);
  EXPECT_EQ(backwchars(2000000), 2000000);
  EXPECT_TRUE(bobp());
}

// A buffer read from a file keeps its text in shared blocks. Editing,
// joining, splitting and undoing across them reads as the plain text, and
// killing the buffer gives the blocks back.
TEST(Buffer, FileTextInSharedBlocksEditsUndoesAndIsReleased) {
  char path[] = "/tmp/buffer_test_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  std::string text;
  for (int i = 0; i < 3000; i++) text += i % 7 ? "line " + std::to_string(i) + "\n" : "\n";
  ASSERT_EQ(write(fd, text.data(), text.size()), (ssize_t)text.size());
  close(fd);
  int blocks = line_shared_blocks();

  Buffer *b = fresh("");
  ASSERT_EQ(read_file(path), 3000);
  unlink(path);
  EXPECT_EQ(line_shared_blocks(), blocks + 1);
  EXPECT_EQ(buffer_text(), text);
  b->flags = (b->flags & ~BUFFER_MODIFIED) | BUFFER_UNDO;
  mark_undo_boundary(b);

  goto_line(2);
  eol();
  del_newline();      // joins a shared line onto another
  goto_line(100);
  Point = 2;
  ins_chars((const unsigned char *)"ab\ncd", 5);
  EXPECT_EQ(std::string((char *)CLine->data, CLine->len), "cdne 100\n");
  while (undo() == 1 && (b->flags & BUFFER_MODIFIED)) mark_undo_boundary(b);
  EXPECT_EQ(buffer_text(), text);

  switch_to_buffer(fresh(""));
  delete_buffer(b);
  EXPECT_EQ(line_shared_blocks(), blocks);
}
