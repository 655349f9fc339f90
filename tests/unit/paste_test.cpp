// Region copy and delete, the paste buffer, rectangles, user marks and the
// kill array as tables of cases: the text with "^" at the mark and "|" at
// the point before, the operation, the text (and paste or rectangle) after.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "core/buffer.h"
#include "core/cmds.h"
#include "core/ins.h"
#include "core/paste.h"
#include "display/window.h"
#include "input/misc.h"
#include "kiln/klerr.h"
#include "point_text.h"

static void clear_errors(void) { clear_editor_errors(); }

// Each call makes a new current buffer and leaves the earlier ones alive, so a test can hold
// several. The tab width is fixed at 8 because the rectangle cases count columns.
static Buffer *setup(const char *sample) {
  Buffer *b = point_text_setup(sample, 1);
  Buffer_Local.tab = 8;
  return b;
}

static std::string lines_of(const Buffer *b) { return buffer_lines(b); }

// The current buffer's text with "|" at the point.
static std::string show(void) {
  // A line's data includes its newline, so joining the lines gives the text as it is. The bar goes
  // in only on the current line, at the point's offset.
  std::string s;
  for (const Line *l = CBuf->beg; l != nullptr; l = l->next) {
    std::string t((const char *)l->data, l->len);
    if (l == CLine) t.insert((size_t)Point, "|");
    s += t;
  }
  return s;
}

static std::string paste_text(void) {
  Buffer *pb = paste_buffer();
  return pb != nullptr ? lines_of(pb) : std::string("<none>");
}

// The rectangle's rows joined by "/".
static std::string rect_rows(void) {
  // The rectangle lives in a buffer found by this name. Its lines hold no newline, which is why
  // the rows need a separator here.
  Buffer *rb = find_buffer(" <rect>");
  if (rb == nullptr) return "<none>";
  std::string s;
  for (const Line *l = rb->beg; l != nullptr; l = l->next) {
    if (l != rb->beg) s += "/";
    s.append((const char *)l->data, l->len);
  }
  return s;
}

TEST(Paste, CopyRegionFillsThePasteBufferAndLeavesTheText) {
  const struct {
    const char *before, *paste;
  } cases[] = {
      {"a^bc|d", "bc"},
      {"a|bc^d", "bc"},                  // mark after the point
      {"ab^\ncd\nef|", "\ncd\nef"},
      {"^ab\ncd\n|ef", "ab\ncd\n"},      // ending at offset 0: nothing of the end line
      {"a^|b", ""},
  };
  for (const auto &c : cases) {
    setup(c.before);
    std::string text = lines_of(CBuf);
    EXPECT_EQ(copy_to_pastebuffer(), 1) << c.before;
    EXPECT_EQ(paste_text(), c.paste) << c.before;
    EXPECT_EQ(lines_of(CBuf), text) << c.before;
    // The copy uses up the mark and must not leave a spot of its own behind. A leftover of either
    // would pile up with each call.
    EXPECT_EQ(CBuf->marks, nullptr) << c.before;
    EXPECT_EQ(CBuf->spots, nullptr) << c.before;
  }
  // Without a mark nothing is given up.
  setup("ab|");
  EXPECT_EQ(copy_to_pastebuffer(), 0);
  EXPECT_STREQ(Error_Buffer, "Set mark first.");
  EXPECT_EQ(paste_text(), "");
}

TEST(Paste, CopyRegionToBufferAppendsAndRefuses) {
  Buffer *target = setup("");
  Buffer *source = setup("^ab|");
  EXPECT_EQ(copy_region_to_buffer(target), 1);
  // The first copy used up the mark, so a new one is set at the end of the line. Going to its
  // start makes the same "ab" a region again, this time with the mark after the point.
  push_mark();
  bol();
  EXPECT_EQ(copy_region_to_buffer(target), 1);
  EXPECT_EQ(lines_of(target), "abab") << "the target's point ends after each copy";

  // A mark is set so that the refusal can only come from the target being the source, not from a
  // missing mark.
  push_mark();
  EXPECT_EQ(copy_region_to_buffer(source), 0);
  EXPECT_STREQ(Error_Buffer, "A buffer cannot be inserted upon itself.");
  EXPECT_EQ(lines_of(source), "ab");
  pop_mark(0);

  // The old message is cleared first, so that the text checked next must come from the next
  // refusal.
  clear_errors();
  // The flag is on the target while the source stays writable, so it is the receiving buffer that
  // must be checked.
  target->flags |= BUFFER_READ_ONLY;
  push_mark();
  EXPECT_EQ(copy_region_to_buffer(target), 0);
  EXPECT_STREQ(Error_Buffer, "Buffer is read only!");
  EXPECT_EQ(lines_of(target), "abab");
  pop_mark(0);

  clear_errors();
  EXPECT_EQ(copy_region_to_named_buffer("no such buffer"), 0);
  EXPECT_STREQ(Error_Buffer, "Unable to find buffer.");
}

TEST(Paste, DeleteRegion) {
  const struct {
    const char *before, *after;
  } cases[] = {
      {"a^bc|d", "a|d"},
      {"a|bc^d", "a|d"},
      {"a^b\ncd\ne|f", "a|f"},
      {"x^1\n2\n3\n4|y", "x|y"},     // lines in between go whole
      {"^ab\n|cd", "|cd"},
      {"ab^\n|cd", "ab|cd"},
      {"a^|b", "a|b"},
  };
  for (const auto &c : cases) {
    setup(c.before);
    EXPECT_EQ(delete_region(), 1) << c.before;
    EXPECT_EQ(show(), c.after) << c.before;
    EXPECT_EQ(CBuf->marks, nullptr) << c.before;
    // The line count must follow the deletion: one more than the newlines left. "x^1\n2\n3\n4|y"
    // goes from four lines to one.
    EXPECT_EQ(Max_LineNum, (int)std::count(c.after, c.after + strlen(c.after), '\n') + 1) << c.before;
  }
  setup("ab|");
  EXPECT_EQ(delete_region(), 0);
  EXPECT_STREQ(Error_Buffer, "Set mark first.");
  setup("a^b|");
  // Set only after the sample text is in place. The refused delete must then leave text and point
  // as they were.
  CBuf->flags |= BUFFER_READ_ONLY;
  EXPECT_EQ(delete_region(), 0);
  EXPECT_STREQ(Error_Buffer, "Buffer is read only!");
  EXPECT_EQ(show(), "ab|");
}

TEST(Paste, KillRegionThenYankRestoresAndYankRepeats) {
  setup("one ^two\nthree| four");
  EXPECT_EQ(kill_region(), 1);
  EXPECT_EQ(show(), "one | four");
  EXPECT_EQ(paste_text(), "two\nthree");
  EXPECT_EQ(CBuf->marks, nullptr);
  EXPECT_EQ(yank(), 1);
  EXPECT_EQ(show(), "one two\nthree| four");
  // Yanking copies the paste buffer without emptying it, and the point ends after the inserted
  // text, so the second copy follows directly on the first.
  EXPECT_EQ(yank(), 1);
  EXPECT_EQ(show(), "one two\nthreetwo\nthree| four");

  setup("ab|");
  EXPECT_EQ(kill_region(), 0);
  EXPECT_STREQ(Error_Buffer, "Set mark first.");
}

TEST(Paste, TwoLineKillsYankTogether) {
  setup("a\n|bc\nd");
  // With the feature off, a kill at the start of a line takes only its text: the first call takes
  // "bc" and the second the newline.
  Kill_Line_Feature = 0;
  Last_Key_Function = nullptr;
  kill_line();
  // Telling the editor that the last command was also kill_line makes the second kill add to the
  // first. Otherwise the paste buffer would hold only the newline.
  Last_Key_Function = kill_line;
  kill_line();
  Kill_Line_Feature = 1;
  Last_Key_Function = nullptr;
  EXPECT_EQ(show(), "a\n|d");
  yank();
  EXPECT_EQ(show(), "a\nbc\n|d");
}

// The buffers form a ring, so the walk ends when it is back at the current buffer, which is
// counted first.
static int ring_size(void) {
  int n = 0;
  Buffer *b = CBuf;
  do {
    n++;
    b = b->next;
  } while (b != CBuf);
  return n;
}

// A paste buffer that is current or shown is kept, renamed, while a new one
// takes the copy; one that nobody uses is freed.
TEST(Paste, ACurrentOrShownPasteBufferIsNotFreed) {
  setup("^xy|");
  copy_to_pastebuffer();
  Buffer *old = paste_buffer();
  // The paste buffer is now itself the source of the copy. Freeing it to make room for the new one
  // would take away the text being read.
  switch_to_buffer(old);
  bob();
  push_mark();
  eob();
  EXPECT_EQ(copy_to_pastebuffer(), 1);
  EXPECT_EQ(CBuf, old);
  EXPECT_TRUE(buffer_exists(old));
  EXPECT_STREQ(old->name, " <old paste>");
  EXPECT_NE(paste_buffer(), old);
  EXPECT_EQ(paste_text(), "xy");

  // A window linked to itself is a whole ring of one, enough for the check whether some window
  // shows the paste buffer.
  Window w{};
  w.next = &w;
  w.buffer = paste_buffer();
  JWindow = &w;
  Buffer *shown = paste_buffer();
  setup("^z|");
  EXPECT_EQ(copy_to_pastebuffer(), 1);
  EXPECT_TRUE(buffer_exists(shown));
  // The first old paste buffer still holds the plain name, so this one gets a number.
  EXPECT_STREQ(shown->name, " <old paste><1>");
  EXPECT_EQ(paste_text(), "z");
  // The window is a local variable, so the global must not point at it once the test returns.
  JWindow = nullptr;

  setup("^w|");
  // Counted after setup has added its own buffer, so only the copy can change the number: one
  // buffer freed and one made leave it the same.
  int before = ring_size();
  copy_to_pastebuffer();
  EXPECT_EQ(ring_size(), before) << "the unused paste buffer was replaced";
  EXPECT_EQ(find_buffer(" <old paste><2>"), nullptr);
  EXPECT_EQ(paste_text(), "w");
}

// Mark and point give two corners, and the columns between them are taken from each line. In the
// first row they are at columns 1 and 3, so each line gives columns 1 and 2. In the last row the
// tab fills columns 0 to 7 and hides both columns, so the copy gets two spaces and the kill leaves
// that line alone.
TEST(Rectangle, CopyAndKill) {
  const struct {
    const char *before;
    int kill;
    const char *after;
    const char *rows;
  } cases[] = {
      {"a^bcde\nfghij\nklm|no", 0, "abcde\nfghij\nklm|no", "bc/gh/lm"},
      {"a^bcde\nfghij\nklm|no", 1, "ade\nfij\nk|no", "bc/gh/lm"},
      {"abc^d\na|bcd", 1, "ad\na|d", "bc/bc"},                 // the mark's column is the larger
      {"ab^cd\nx\nabc|d", 1, "abd\nx\nab|d", "c/ /c"},         // width 1, a short line gives spaces
      {"a^bcd\n\txyz\nabc|d", 1, "ad\n\txyz\na|d", "bc/  /bc"}, // a tab covers the left column
  };
  for (const auto &c : cases) {
    setup(c.before);
    EXPECT_EQ(c.kill ? kill_rectangle() : copy_rectangle(), 1) << c.before;
    EXPECT_EQ(show(), c.after) << c.before;
    EXPECT_EQ(rect_rows(), c.rows) << c.before;
    EXPECT_EQ(CBuf->marks, nullptr) << c.before;
    EXPECT_EQ(CBuf->spots, nullptr) << c.before;
  }
  // Zero width: the old rectangle is gone and nothing can be inserted.
  setup("a^b\na|b");
  // Mark and point are both at column 1 on different lines, so there is a region but no width.
  EXPECT_EQ(copy_rectangle(), 0);
  EXPECT_STREQ(Error_Buffer, "Rectangle has 0 width.");
  EXPECT_EQ(rect_rows(), "");
  EXPECT_EQ(CBuf->spots, nullptr);
  // The failed copy had already emptied the rectangle, so there are no rows to insert.
  EXPECT_EQ(insert_rectangle(), 0);

  setup("a^b|");
  CBuf->flags |= BUFFER_READ_ONLY;
  EXPECT_EQ(kill_rectangle(), 0);
  EXPECT_STREQ(Error_Buffer, "Buffer is read only!");
}

TEST(Rectangle, InsertPadsShortLinesAndAddsLinesAtTheEnd) {
  const struct {
    const char *before, *after;
  } cases[] = {
      {"x|y\nz", "xbcy\nzgh|"},
      {"x|y", "xbcy\n gh|"},            // below the last line
      {"abcd|\nx", "abcdbc\nx   gh|"},   // a short line is padded to the column
  };
  for (const auto &c : cases) {
    // The rows "bc" and "gh" are kept in a buffer of their own, so they outlast the setup that
    // follows.
    setup("a^bcde\nfgh|ij");
    copy_rectangle();
    setup(c.before);
    EXPECT_EQ(insert_rectangle(), 1) << c.before;
    EXPECT_EQ(show(), c.after) << c.before;
  }
  // Width 1 rows of newline-free text come back as they went.
  setup("a^bc\ndef\ngh|i");
  kill_rectangle();
  EXPECT_EQ(rect_rows(), "b/e/h");
  bob();
  // The kill took column 1 from each line, so inserting there gives the first text back.
  Point = 1;
  insert_rectangle();
  EXPECT_EQ(lines_of(CBuf), "abc\ndef\nghi");
  // Into the rectangle buffer itself.
  switch_to_buffer(find_buffer(" <rect>"));
  bob();
  // The rows are read from the buffer they go into. Each must be inserted once, as it was before
  // the insertion: "b" becomes "bb" and no more.
  EXPECT_EQ(insert_rectangle(), 1);
  EXPECT_EQ(rect_rows(), "bb/ee/hh");
}

// Opening inserts spaces as wide as the rectangle; blanking overwrites what is there and does not
// lengthen a short line. In the second row the columns are 3 to 4, so "x" first gets two spaces to
// reach column 3 and then one more. The point ends at the left column.
TEST(Rectangle, OpenAndBlank) {
  const struct {
    const char *before;
    int open;
    const char *after;
  } cases[] = {
      {"a^bc\nx\nab|c", 1, "a bc\nx \na b|c"},
      {"abc^d\nx\nabcd|e", 1, "abc d\nx   \nabc d|e"},  // the short line is extended first
      {"a^bcd\nx\nabc|d", 0, "a  d\nx\na|  d"},
      {"a^b|", 0, "a| "},
  };
  for (const auto &c : cases) {
    setup(c.before);
    EXPECT_EQ(c.open ? open_rectangle() : blank_rectangle(), 1) << c.before;
    EXPECT_EQ(show(), c.after) << c.before;
    EXPECT_EQ(CBuf->spots, nullptr) << c.before;
  }
  // Wide rectangles are filled in runs, not cut at 255.
  std::string wide = "^\n" + std::string(300, 'x') + "|";
  setup(wide.c_str());
  open_rectangle();
  // The mark is on an empty line at column 0 and the point at column 300, so that line gets 300
  // spaces in front of its newline.
  EXPECT_EQ(CBuf->beg->len, 301);
  setup(wide.c_str());
  blank_rectangle();
  EXPECT_EQ(lines_of(CBuf), "\n" + std::string(300, ' ')) << "the empty line has nothing to blank";
}

TEST(UserMarks, FollowTheTextAndBecomeInvalid) {
  Buffer *b = setup("abc\n|def");
  User_Mark_Type *um = create_user_mark_at_point();
  bob();
  ins_chars((const unsigned char *)"x\ny", 3);
  EXPECT_EQ(um->m.n, 3);
  EXPECT_EQ(goto_user_mark(um), 1);
  EXPECT_EQ(show(), "x\nyabc\n|def");
  // The mark is moved to offset 2 of the "def" line. Going to the top first shows that the jump
  // brings the point back, not that it never left.
  Point = 2;
  EXPECT_EQ(move_user_mark(um), 1);
  bob();
  goto_user_mark(um);
  EXPECT_EQ(show(), "x\nyabc\nde|f");
  EXPECT_EQ(strcmp(user_mark_buffer(um), b->name), 0);

  setup("other");
  EXPECT_EQ(goto_user_mark(um), 0);
  EXPECT_STREQ(Error_Buffer, "Mark not in buffer.");
  clear_errors();
  EXPECT_EQ(move_user_mark(um), 0);
  EXPECT_STREQ(Error_Buffer, "Mark not in buffer.");

  // Deleting the buffer makes the mark invalid but does not free it. The holder can still ask
  // about it and must release it in the end.
  delete_buffer(b);
  clear_errors();
  EXPECT_EQ(goto_user_mark(um), 0);
  EXPECT_STREQ(Error_Buffer, "Mark is invalid.");
  clear_errors();
  EXPECT_STREQ(user_mark_buffer(um), "");
  EXPECT_STREQ(Error_Buffer, "Mark is invalid.");
  release_user_mark(um);

  // Released while its buffer lives: unlinked from the buffer's list.
  b = setup("ab");
  User_Mark_Type *first = create_user_mark_at_point();
  User_Mark_Type *second = create_user_mark_at_point();
  // Releasing one mark must leave the other linked. The list is empty only after both are gone.
  release_user_mark(second);
  EXPECT_EQ(b->user_marks, first);
  release_user_mark(first);
  EXPECT_EQ(b->user_marks, nullptr);
}

TEST(KillArray, RegistersByNumber) {
  setup("^one\ntwo|");
  copy_region_to_kill_array(3);
  setup("");
  // Register numbers wrap at 16: 19 is 16 + 3 and 35 is 32 + 3, so both name register 3.
  insert_from_kill_array(19);
  EXPECT_EQ(show(), "one\ntwo|") << "19 names register 3, lines and all";
  setup("");
  insert_from_kill_array(35);
  EXPECT_EQ(show(), "one\ntwo|");

  setup("^ab|");
  // A negative number does not wrap but means register 0, so the append below adds "cd" to this
  // "ab".
  copy_region_to_kill_array(-5);
  setup("^cd|");
  append_region_to_kill_array(0);
  setup("^ef|");
  append_region_to_kill_array(7);  // an empty register: as a copy
  setup("");
  insert_from_kill_array(0);
  insert_from_kill_array(7);
  insert_from_kill_array(5);       // empty: nothing
  // Register 0 gives "abcd" and register 7 gives "ef", while the empty register 5 adds nothing.
  EXPECT_EQ(show(), "abcdef|");

  setup("x|");
  CBuf->flags |= BUFFER_READ_ONLY;
  insert_from_kill_array(0);
  EXPECT_STREQ(Error_Buffer, "Buffer is read only!");
  EXPECT_EQ(show(), "x|");
  EXPECT_EQ(Kill_Array_Size, 16);
}
