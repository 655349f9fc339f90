// Undo: merging of typing and forward deletion, command groups, the
// unmodified state across saves, narrowing, the ring's limit and its
// messages. Each "command" below is a boundary followed by its changes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/buffer.h"
#include "core/ins.h"
#include "core/paste.h"
#include "core/undo.h"
#include "input/ledit.h"
#include "kiln/klerr.h"

static void clear_errors(void) {
  Kiln_Error = 0;
  Error_Buffer[0] = 0;
}

// A buffer holding text as if just read from a file: undo on, unmodified.
static void fresh(const char *text) {
  Buffer *b = make_buffer();
  switch_to_buffer(b);
  ins_chars((const unsigned char *)text, (int)strlen(text));
  bob();
  b->flags = (b->flags & ~BUFFER_MODIFIED) | BUFFER_UNDO;
  clear_errors();
}

static std::string text(void) {
  std::string s;
  for (Line *l = CBuf->beg; l != nullptr; l = l->next) s.append((const char *)l->data, l->len);
  return s;
}

static void command(void) { mark_undo_boundary(CBuf); }

static void type(const char *s) {
  for (; *s; s++) {
    command();
    ins((unsigned char)*s);
  }
}

static int modified(void) { return (CBuf->flags & BUFFER_MODIFIED) != 0; }

static Undo_Object_Type *newest(void) { return ((Undo_Type *)CBuf->undo)->current; }

// The save path: what a successful whole-buffer write does to the flags.
static void save(void) {
  mark_buffer_modified(0);
  undo_buffer_saved(CBuf);
}

TEST(Undo, TypingMergesIntoRecordsOf33AndTheRest) {
  fresh("");
  std::string typed(40, 'a');
  for (int i = 0; i < 40; i++) typed[i] = (char)('a' + i % 26);
  type(typed.c_str());
  EXPECT_EQ(newest()->count, 7);
  EXPECT_EQ((newest() - 1)->count, 33);
  command();
  EXPECT_EQ(undo(), 1);
  EXPECT_EQ(text(), typed.substr(0, 33));
  EXPECT_STREQ(Message_Buffer, "Undo!");
  command();
  undo();
  EXPECT_EQ(text(), "");
  EXPECT_FALSE(modified()) << "back to the text as read";
}

TEST(Undo, ForwardDeletionAtOnePlaceComesBackInOrder) {
  fresh("0123456789xy");
  for (int i = 0; i < 10; i++) {
    command();
    del();
  }
  EXPECT_EQ(text(), "xy");
  EXPECT_EQ(newest()->count, 2);
  command();
  undo();
  EXPECT_EQ(text(), "89xy") << "the last two deletions first";
  command();
  undo();
  EXPECT_EQ(text(), "0123456789xy");
  EXPECT_FALSE(modified());
}

TEST(Undo, LongDeletionInOneCommandIsOneGroup) {
  fresh("abcdefghijklmnopqrstuvwxyz\nnext");
  Point = 3;
  command();
  generic_deln(20);
  EXPECT_EQ(text(), "abcxyz\nnext");
  EXPECT_EQ(newest()->count, 20) << "one record, however long";
  command();
  undo();
  EXPECT_EQ(text(), "abcdefghijklmnopqrstuvwxyz\nnext");
  EXPECT_FALSE(modified());
  EXPECT_EQ(Point, 3 + 20) << "the point stays after the restored text";
}

TEST(Undo, BackwardDeletionsEachGetTheirOwnRecord) {
  fresh("abcd");
  Point = 4;
  for (int i = 0; i < 3; i++) {
    command();
    Point--;
    del();
  }
  EXPECT_EQ(text(), "a");
  command();
  undo();
  EXPECT_EQ(text(), "ab");
}

TEST(Undo, SplitLineIsJoinedThenThePreviousCommandReverts) {
  fresh("hello world");
  Point = 11;
  type("!");
  Point = 5;
  command();
  ins_chars((const unsigned char *)"\n", 1);
  EXPECT_EQ(text(), "hello\n world!");
  command();
  undo();
  EXPECT_EQ(text(), "hello world!");
  command();
  undo();
  EXPECT_EQ(text(), "hello world");
}

TEST(Undo, RefusalsAndTheirMessages) {
  struct Case {
    int flags;          // set on the fresh buffer
    int change;         // make one change first
    int result;
    const char *error;
  } cases[] = {
      {0, 1, 0, "Undo not enabled for this buffer."},
      {BUFFER_UNDO, 0, 0, "No more undo information."},
      {BUFFER_UNDO | BUFFER_READ_ONLY, 1, 1, "Buffer is read only!"},
  };
  for (const Case &c : cases) {
    fresh("abc");
    if (c.change) type("x");
    CBuf->flags = (CBuf->flags & ~(BUFFER_UNDO | BUFFER_READ_ONLY)) | c.flags;
    std::string before = text();
    clear_errors();
    command();
    EXPECT_EQ(undo(), c.result) << c.error;
    EXPECT_STREQ(Error_Buffer, c.error);
    EXPECT_EQ(text(), before) << c.error;
  }
  // Undoing everything empties the ring.
  fresh("abc");
  type("x");
  command();
  undo();
  clear_errors();
  command();
  EXPECT_EQ(undo(), 0);
  EXPECT_STREQ(Error_Buffer, "No more undo information.");
}

TEST(Undo, ChangeOutsideTheNarrowedStretchStaysInTheRing) {
  fresh("1\n2\n3\n4\n5\n6\n");
  goto_line(5);
  type("x");
  goto_line(1);
  push_mark();
  goto_line(3);
  ASSERT_EQ(narrow_to_lines(), 1);
  clear_errors();
  command();
  EXPECT_EQ(undo(), 1);
  EXPECT_STREQ(Error_Buffer, "Next undo lies outside visible buffer.");
  widen();
  command();
  undo();
  EXPECT_EQ(text(), "1\n2\n3\n4\n5\n6\n");
}

TEST(Undo, InsideANarrowingUsesAbsoluteLines) {
  fresh("1\n2\n3\n4\n5\n6\n");
  goto_line(3);
  push_mark();
  goto_line(5);
  ASSERT_EQ(narrow_to_lines(), 1);
  goto_line(2);  // line 4 of the buffer
  type("ab");
  command();
  undo();
  widen();
  EXPECT_EQ(text(), "1\n2\n3\n4\n5\n6\n");
}

TEST(Undo, RingKeepsTheNewestRecordsOnly) {
  fresh("");
  for (int i = 0; i < MAX_UNDOS + 1; i++) {
    command();
    bob();
    ins('x');  // at offset 0 each time: never merged
  }
  int undone = 0;
  clear_errors();
  for (;;) {
    command();
    if (undo() == 0) break;
    undone++;
  }
  EXPECT_EQ(undone, MAX_UNDOS);
  EXPECT_EQ(text(), "x") << "the oldest change was dropped";
  EXPECT_TRUE(modified()) << "its unmodified state went with it";
}

// The last command comes back whole however many records it takes; when
// the ring has to lose history for it, the oldest commands go first.
TEST(Undo, TheLastCommandComesBackWholeHoweverLarge) {
  std::string region;
  for (int i = 1; i <= 5000; i++) region += "line " + std::to_string(i) + " of the killed region\n";
  fresh(region.c_str());
  type("x");  // an older command
  command();
  bob();
  push_mark();
  eob();
  ASSERT_EQ(kill_region(), 1);  // far more bytes than the ring's records of 8 hold
  EXPECT_EQ(text(), "");
  command();
  EXPECT_EQ(undo(), 1);
  EXPECT_EQ(text(), "x" + region);
  command();
  undo();
  EXPECT_EQ(text(), region) << "the older command is still there";
  EXPECT_FALSE(modified());

  // A yank of more lines than the ring has records (each line is two).
  std::string yank;
  for (int i = 0; i < MAX_UNDOS * 3 / 4; i++) yank += "yanked\n";
  fresh("first\n");
  type("y");
  command();
  eob();
  ins_chars((const unsigned char *)yank.data(), (int)yank.size());
  command();
  EXPECT_EQ(undo(), 1);
  EXPECT_EQ(text(), "yfirst\n");
  clear_errors();
  command();
  EXPECT_EQ(undo(), 0) << "the oldest command made room";
  EXPECT_STREQ(Error_Buffer, "No more undo information.");

  // Deletions at the place of a long one are undone on their own first.
  fresh("0123456789abcdefghij");
  command();
  generic_deln(12);
  for (int i = 0; i < 3; i++) {
    command();
    del();
  }
  EXPECT_EQ(text(), "fghij");
  command();
  undo();
  EXPECT_EQ(text(), "cdefghij") << "the three single deletions";
  command();
  undo();
  EXPECT_EQ(text(), "0123456789abcdefghij");
}

// A save must forget every earlier unmodified state: undo back to the saved
// text clears the flag, undo beyond it leaves the buffer modified.
TEST(Undo, SaveMovesTheUnmodifiedStateToTheSavedText) {
  fresh("");
  type("ab");
  save();
  type("c");  // joins the text typed before the save, but not its record
  command();
  undo();
  EXPECT_EQ(text(), "ab");
  EXPECT_FALSE(modified()) << "the saved text";
  command();
  undo();
  EXPECT_EQ(text(), "");
  EXPECT_TRUE(modified()) << "differs from the file";

  fresh("abc");
  type("x");
  save();
  command();
  undo();
  EXPECT_EQ(text(), "abc");
  EXPECT_TRUE(modified()) << "undo past a save";
}

TEST(Undo, LineNumbersBeyond16Bits) {
  std::string big(70000, '\n');
  fresh(big.c_str());
  goto_line(69999);
  type("z");
  bob();
  command();
  undo();
  EXPECT_EQ(text(), big);
  EXPECT_EQ(LineNum, 69999);
}

// narrow_to_region splits lines at both ends of the region; the split at
// its end is hidden with the stretch's last newline, so undo while narrowed
// must leave it in the ring instead of dropping it unreverted.
TEST(Undo, AfterNarrowingToARegion) {
  fresh("one two three\nnext");
  Point = 4;
  push_mark();
  Point = 7;
  command();
  ASSERT_EQ(narrow_to_region(), 1);
  EXPECT_EQ(text(), "two");
  clear_errors();
  command();
  undo();
  EXPECT_STREQ(Error_Buffer, "Next undo lies outside visible buffer.");
  EXPECT_EQ(text(), "two");
  clear_errors();
  widen_region();
  EXPECT_EQ(text(), "one two three\nnext");
  for (int i = 0; i < 3; i++) {
    command();
    undo();
  }
  EXPECT_EQ(text(), "one two three\nnext");
  EXPECT_FALSE(modified());
}
