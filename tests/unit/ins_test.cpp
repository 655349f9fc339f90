// Insertion, deletion and update_marks: every change kind with the positions
// that must follow it (marks, spots, user marks, window positions), the
// read-only and end-of-buffer refusals, and out-of-range points.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "core/buffer.h"
#include "core/ins.h"
#include "core/paste.h"
#include "display/window.h"
#include "input/ledit.h"
#include "kiln/klerr.h"

// Leaves the cursor at the start of a new buffer. The modified flag and the error state are
// cleared last because the setup insertion is itself a change, and tests later read both to see
// what their own call did.
static void fresh(const char *text) {
  Buffer *b = make_buffer();
  switch_to_buffer(b);
  ins_chars((const unsigned char *)text, (int)strlen(text));
  bob();
  b->flags &= ~BUFFER_MODIFIED;
  Kiln_Error = 0;
  Error_Buffer[0] = 0;
}

// Joins the lines without adding separators: a line's newline is part of its data and counts in
// len.
static std::string buffer_text(void) {
  std::string s;
  for (Line *l = CBuf->beg; l != nullptr; l = l->next) s.append((const char *)l->data, l->len);
  return s;
}

// Point is stored after goto_line and without a range check, so a test can place it outside the
// line.
static void at(int line, int point) {
  goto_line(line);
  Point = point;
}

// Finds the number by walking the list rather than trusting m->n. A line that is not in the
// current buffer gives the line count plus one.
static int line_of(const Mark *m) {
  int n = 1;
  for (Line *l = CBuf->beg; l != nullptr && l != m->line; l = l->next) n++;
  return n;
}

// A mark pushed at (line, point); returned as the stack top.
static Mark *mark_at(int line, int point) {
  // The cursor stays at the mark, so callers use at() again before the edit under test.
  at(line, point);
  push_mark();
  return CBuf->marks;
}

// The line pointer and the stored number n are updated separately, so both are compared with the
// expected line.
static void expect_at(const Mark *m, int line, int point, const char *what) {
  EXPECT_EQ(line_of(m), line) << what;
  EXPECT_EQ(m->n, line) << what;
  EXPECT_EQ(m->point, point) << what;
}

TEST(Insert, BytesMoveOnlyPositionsAfterThePoint) {
  fresh("abc");
  Mark *m2 = mark_at(1, 2);
  Mark *m3 = mark_at(1, 3);
  at(1, 2);
  quick_insert((const unsigned char *)"xy", 2);
  EXPECT_EQ(buffer_text(), "abxyc");
  expect_at(m2, 1, 2, "mark at the point");
  expect_at(m3, 1, 5, "mark after the point");
  EXPECT_EQ(Point, 4);
  EXPECT_TRUE(CBuf->flags & BUFFER_MODIFIED);
}

TEST(Insert, LineEndSplitsAndMovesTheTail) {
  fresh("ab");
  Mark *m1 = mark_at(1, 1);
  Mark *m2 = mark_at(1, 2);
  at(1, 1);
  quick_insert((const unsigned char *)"xyz\n", 4);
  EXPECT_EQ(buffer_text(), "axyz\nb");
  EXPECT_EQ(LineNum, 2);
  EXPECT_EQ(Point, 0);
  EXPECT_EQ(Max_LineNum, 2);
  expect_at(m1, 1, 1, "mark before the insertion");
  expect_at(m2, 2, 1, "mark at the end");
}

TEST(Insert, CharsAndRepeats) {
  fresh("");
  ins_chars((const unsigned char *)"a\nb\n\nc", 6);
  EXPECT_EQ(buffer_text(), "a\nb\n\nc");
  EXPECT_EQ(Max_LineNum, 4);
  EXPECT_EQ(LineNum, 4);

  fresh("");
  // A repeat of 300 stops at 255 bytes; zero and negative counts insert nothing.
  ins_char_n_times(' ', 300);
  EXPECT_EQ(CLine->len, 255);
  ins_char_n_times('x', 0);
  ins_char_n_times('x', -3);
  EXPECT_EQ(CLine->len, 255);
}

// While CBuf is the minibuffer, a newline is stored as an ordinary byte and the line count stays
// 1. MiniBuffer is global, so it is reset before the checks.
TEST(Insert, MinibufferKeepsOneLine) {
  fresh("");
  MiniBuffer = CBuf;
  ins_chars((const unsigned char *)"a\nb", 3);
  ins('\n');
  MiniBuffer = nullptr;
  EXPECT_EQ(Max_LineNum, 1);
  EXPECT_EQ(buffer_text(), "a\nb\n");
}

TEST(Insert, BufferCopy) {
  fresh("one\ntwo");
  Buffer *source = CBuf;
  fresh("<>");
  Point = 1;
  insert_buffer(source);
  EXPECT_EQ(buffer_text(), "<one\ntwo>");
  // Inserting a buffer into itself leaves the text unchanged.
  insert_buffer(CBuf);
  EXPECT_EQ(buffer_text(), "<one\ntwo>");
}

TEST(Delete, WithinTheLine) {
  fresh("abcdef\nz");
  Mark *m = mark_at(1, 4);
  at(1, 1);
  // Only the 5 bytes b to f are removed: deln stops before the newline and returns the number
  // deleted. With Point then on the newline, the next call returns 0.
  EXPECT_EQ(deln(9), 5);
  EXPECT_EQ(buffer_text(), "a\nz");
  expect_at(m, 1, 1, "mark inside the deleted bytes");
  EXPECT_EQ(deln(1), 0);
  EXPECT_EQ(deln(0), 0);
}

TEST(Delete, AcrossLineEnds) {
  fresh("ab\ncd");
  Mark *m = mark_at(2, 2);
  at(1, 1);
  // Removes b, the newline and c. The mark was at offset 5 of the text, so it ends at 5 - 3 = 2.
  generic_deln(3);
  EXPECT_EQ(buffer_text(), "ad");
  EXPECT_EQ(Max_LineNum, 1);
  expect_at(m, 1, 2, "mark on the joined line");
}

TEST(Delete, NewlineJoinRenumbersLaterPositions) {
  fresh("ab\ncd\nef");
  Mark *m2 = mark_at(2, 1);
  Mark *m3 = mark_at(3, 1);
  at(1, 0);
  // The join works from any column of the line. The mark at (2, 1) gains the 2 bytes of "ab" and
  // becomes (1, 3).
  del_newline();
  EXPECT_EQ(buffer_text(), "abcd\nef");
  expect_at(m2, 1, 3, "mark on the joined line");
  expect_at(m3, 2, 1, "mark below");
}

TEST(Delete, RefusalsChangeNothing) {
  fresh("ab");
  eob();
  del();
  EXPECT_STREQ(Error_Buffer, "End of Buffer.");
  EXPECT_NE(Kiln_Error, 0);
  EXPECT_EQ(buffer_text(), "ab");
  EXPECT_FALSE(CBuf->flags & BUFFER_MODIFIED);

  fresh("ab\ncd");
  CBuf->flags |= BUFFER_READ_ONLY;
  generic_deln(2);
  EXPECT_STREQ(Error_Buffer, "Buffer is read only!");
  at(1, 0);
  Error_Buffer[0] = 0;
  del_newline();
  EXPECT_STREQ(Error_Buffer, "Buffer is read only!");
  EXPECT_EQ(buffer_text(), "ab\ncd");
}

TEST(Replace, OverwritesInPlace) {
  fresh("abc");
  Mark *m = mark_at(1, 2);
  at(1, 1);
  // Writing the byte that is already there does not count as a change; a newline is refused
  // further down.
  replace_char('b');
  EXPECT_FALSE(CBuf->flags & BUFFER_MODIFIED);
  replace_char('X');
  EXPECT_EQ(buffer_text(), "aXc");
  EXPECT_EQ(Point, 1);
  expect_at(m, 1, 2, "mark after the point");
  replace_char('\n');
  EXPECT_EQ(buffer_text(), "aXc");
}

TEST(UpdateMarks, CountZeroDoesNothing) {
  fresh("abc");
  Mark *m = mark_at(1, 2);
  at(1, 0);
  update_marks(CHANGE_INSERT_BYTES, 0);
  EXPECT_FALSE(CBuf->flags & BUFFER_MODIFIED);
  EXPECT_EQ(m->point, 2);
  quick_insert((const unsigned char *)"", 0);
  EXPECT_EQ(deln(0), 0);
  EXPECT_FALSE(CBuf->flags & BUFFER_MODIFIED);
}

// Spots, user marks and both positions of every window on the buffer follow
// a change, and windows on other buffers do not.
TEST(UpdateMarks, AllPositionKinds) {
  fresh("other");
  Buffer *other = CBuf;
  fresh("ab\ncd\nef");
  at(3, 1);
  push_spot();
  User_Mark_Type *um = create_user_mark_at_point();
  // The two windows form a ring, as next links require. They live on the stack, so JWindow is
  // cleared before they go out of scope.
  Window w1{}, w2{};
  w1.next = &w2;
  w2.next = &w1;
  w1.buffer = CBuf;
  w1.beg = {CBuf->beg->next->next, 0, 3, nullptr, 0};
  w1.mark = {CBuf->beg->next->next, 2, 3, nullptr, 0};
  w2.buffer = other;
  w2.mark = w1.mark;
  JWindow = &w1;
  at(1, 2);
  del_newline();  // kind 1 then 16
  at(1, 0);
  quick_insert((const unsigned char *)"\n", 1);  // kind 8 at the start of line 1
  EXPECT_EQ(buffer_text(), "\nabcd\nef");
  expect_at(CBuf->spots, 3, 1, "spot");
  expect_at(&um->m, 3, 1, "user mark");
  expect_at(&w1.beg, 3, 0, "window top");
  expect_at(&w1.mark, 3, 2, "window point");
  EXPECT_EQ(w2.mark.n, 3);
  JWindow = nullptr;

  // Kind 4 moves positions on the deleted line to the previous one at 0.
  fresh("ab\ncd\nef");
  Mark *m = mark_at(2, 1);
  Mark *below = mark_at(3, 1);
  at(2, 0);
  // Only the position update is called and the line stays in the list, so for the mark below just
  // n is compared.
  update_marks(CHANGE_DELETE_LINE, 1);
  expect_at(m, 1, 0, "mark on the deleted line");
  EXPECT_EQ(below->n, 2);
}

// A script may store any value in POINT; the primitives clamp it to the
// line before they move bytes.
TEST(Point, OutOfRangeIsClamped) {
  fresh("abc\ndef");
  at(1, 10000);
  ins('x');
  EXPECT_EQ(buffer_text(), "abcx\ndef");
  at(1, -7);
  ins('y');
  EXPECT_EQ(buffer_text(), "yabcx\ndef");
  at(2, INT_MAX);
  EXPECT_EQ(deln(5), 0);
  at(1, 500);
  EXPECT_EQ(forwchars(1), 1);
  EXPECT_EQ(LineNum, 2);
  at(1, 500);
  EXPECT_EQ(backwchars(1), 1);
  EXPECT_EQ(Point, 4);
  at(1, 9999);
  quick_insert((const unsigned char *)"\n", 1);
  EXPECT_EQ(buffer_text(), "yabcx\n\ndef");
}

// ---- Against a model -----------------------------------------------------------

// The absolute byte offset of a position.
static long offset_of(Line *line, int point) {
  // The line must belong to the current buffer, since the walk ends only when it is reached.
  long off = 0;
  for (Line *l = CBuf->beg; l != line; l = l->next) off += l->len;
  return off + point;
}

// A few thousand random insertions, deletions and motions, checked against
// a string and mark offsets kept by the rules: insertion at p moves offsets
// after p; deletion of d bytes at p pulls offsets inside it back to p.
TEST(Model, RandomEditsKeepTextPointAndMarks) {
  fresh("");
  std::string model;
  long point = 0;
  long marks[3] = {0, 0, 0};
  for (int i = 0; i < 3; i++) push_mark();
  unsigned seed = 7;
  // The fixed seed makes each run repeat the same steps. Unsigned arithmetic wraps by definition,
  // and the shift drops the low bits, which vary least in such a generator.
  auto rnd = [&](unsigned n) { seed = seed * 1103515245u + 12345u; return (seed >> 8) % n; };
  static const char alphabet[] = "ab\ncd\n\nef";
  for (int step = 0; step < 4000; step++) {
    int op = (int)rnd(5);
    if (op == 0) {
      std::string t;
      for (int k = (int)rnd(8); k > 0; k--) t += alphabet[rnd(sizeof alphabet - 1)];
      ins_chars((const unsigned char *)t.data(), (int)t.size());
      model.insert(point, t);
      for (long &m : marks)
        if (m > point) m += (long)t.size();
      point += (long)t.size();
    } else if (op == 1) {
      int n = (int)rnd(6);
      // The request may run past the end of the text: with 2 bytes left and n = 5, d is 2. The
      // error state is then cleared for the following steps.
      long d = std::min<long>(n, (long)model.size() - point);
      generic_deln(n);
      Kiln_Error = 0;
      model.erase(point, d);
      // With point 4 and d 3, a mark at 6 is pulled to 4 and one at 9 moves to 6.
      for (long &m : marks)
        if (m > point) m = m > point + d ? m - d : point;
    } else if (op == 2) {
      // The motion returns how far it really went, which is less than asked at the end of the
      // buffer.
      point += forwchars((int)rnd(7));
    } else if (op == 3) {
      point -= backwchars((int)rnd(7));
    } else {
      // The target can be up to two lines past the last one, so the model takes its point from
      // where the editor landed.
      goto_line(1 + (int)rnd(Max_LineNum + 2));
      point = offset_of(CLine, Point);
    }
    ASSERT_EQ(buffer_text(), model) << "step " << step;
    ASSERT_EQ(offset_of(CLine, Point), point) << "step " << step;
    long lines = 1 + std::count(model.begin(), model.end(), '\n');
    ASSERT_EQ(Max_LineNum, lines);
    ASSERT_EQ(LineNum, 1 + std::count(model.begin(), model.begin() + point, '\n'));
    // The last mark pushed is on top of the stack, so the walk goes from marks[2] down to
    // marks[0].
    int k = 2;
    for (Mark *m = CBuf->marks; m != nullptr; m = m->next, k--) {
      ASSERT_LE(m->point, m->line->len);
      ASSERT_EQ(offset_of(m->line, m->point), marks[k]) << "step " << step << " mark " << k;
      // The end of a line after its newline and the start of the next have the same offset; the
      // line number tells them apart.
      ASSERT_EQ(m->n, 1 + std::count(model.begin(), model.begin() + marks[k], '\n'));
    }
    if (step % 500 == 0) {  // re-seat the marks somewhere new
      // Deletions pull marks together, and marks at one offset never separate again, so they are
      // spread out at intervals. Pushing in index order keeps marks[2] on top.
      for (int j = 0; j < 3; j++) pop_mark(0);
      for (int j = 0; j < 3; j++) {
        goto_line(1 + (int)rnd(Max_LineNum));
        marks[j] = offset_of(CLine, Point);
        push_mark();
      }
      goto_line(1);
      point = 0;
    }
  }
}
