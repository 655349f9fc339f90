// Marks, spots, regions and narrowing: the stacks and their pools, region
// ordering, narrowing to lines and to a region, nesting, and widening.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/buffer.h"
#include "core/ins.h"
#include "display/window.h"
#include "input/ledit.h"
#include "kiln/klerr.h"

static void fresh(const char *text) {
  switch_to_buffer(make_buffer());
  ins_chars((const unsigned char *)text, (int)strlen(text));
  bob();
  Kiln_Error = 0;
  Error_Buffer[0] = 0;
}

static std::string buffer_text(void) {
  std::string s;
  for (Line *l = CBuf->beg; l != nullptr; l = l->next) s.append((const char *)l->data, l->len);
  return s;
}

static void at(int line, int point) {
  goto_line(line);
  Point = point;
}

static const char Ten[] = "l1\nl2\nl3\nl4\nl5\nl6\nl7\nl8\nl9\nl10";

struct Region_Case {
  int mark_line, mark_point, point_line, point_point;
  int start_line, start_point, end_line, end_point;
};

TEST(Region, CheckOrdersMarkFirst) {
  static const Region_Case cases[] = {
      {3, 1, 1, 2, 1, 2, 3, 1},  // mark after the point, other line
      {1, 2, 3, 1, 1, 2, 3, 1},  // already ordered
      {2, 4, 2, 1, 2, 1, 2, 4},  // one line, mark after
      {2, 1, 2, 4, 2, 1, 2, 4},  // one line, mark before
      {2, 3, 2, 3, 2, 3, 2, 3},  // same place
  };
  for (const Region_Case &c : cases) {
    fresh("abcdef\nabcdef\nabcdef");
    at(c.mark_line, c.mark_point);
    push_mark();
    at(c.point_line, c.point_point);
    EXPECT_EQ(check_region(0), 1);
    EXPECT_EQ(CBuf->marks->n, c.start_line);
    EXPECT_EQ(CBuf->marks->point, c.start_point);
    EXPECT_EQ(LineNum, c.end_line);
    EXPECT_EQ(Point, c.end_point);
  }
  fresh("x");
  EXPECT_EQ(check_region(1), 0);
  EXPECT_STREQ(Error_Buffer, "Set mark first.");
  EXPECT_EQ(CBuf->spots, nullptr);
  EXPECT_EQ(pop_mark(1), 0);
  EXPECT_EQ(exchange_point_mark(), 0);
  EXPECT_EQ(pop_spot(), 0);
}

TEST(Stacks, NestedSpotsReturnInReverseAndEmptyThePool) {
  fresh(Ten);
  for (int i = 1; i <= 6; i++) {
    at(i, i % 2);
    push_spot();
  }
  EXPECT_EQ(CBuf->spots_in_pool, 4);
  for (int i = 6; i >= 1; i--) {
    at(10, 0);
    ASSERT_EQ(pop_spot(), 1);
    EXPECT_EQ(LineNum, i);
    EXPECT_EQ(Point, i % 2);
  }
  EXPECT_EQ(CBuf->spots_in_pool, 0);
  EXPECT_EQ(CBuf->marks_in_pool, 0);
  EXPECT_EQ(CBuf->spots, nullptr);
}

TEST(Stacks, VisibleMarksAndExchange) {
  fresh(Ten);
  at(2, 1);
  set_mark_cmd();
  set_mark_cmd();  // moves the same mark; still one visible
  EXPECT_EQ(CBuf->vis_marks, 1);
  at(4, 0);
  EXPECT_EQ(exchange_point_mark(), 1);
  EXPECT_EQ(LineNum, 2);
  EXPECT_EQ(Point, 1);
  EXPECT_EQ(CBuf->marks->n, 4);
  push_mark();
  EXPECT_EQ(CBuf->vis_marks, 1);
  pop_mark(0);
  EXPECT_EQ(CBuf->vis_marks, 1);
  pop_mark(0);
  EXPECT_EQ(CBuf->vis_marks, 0);
  EXPECT_EQ(CBuf->marks, nullptr);
}

TEST(Narrow, LinesAndWiden) {
  fresh(Ten);
  at(3, 1);
  push_mark();
  at(5, 1);
  EXPECT_EQ(narrow_to_lines(), 1);
  EXPECT_EQ(LineNum, 3);
  EXPECT_EQ(Max_LineNum, 3);
  EXPECT_EQ(CBuf->hidden_above, 2);
  EXPECT_EQ(CBuf->hidden_below, 5);
  EXPECT_EQ(buffer_text(), "l3\nl4\nl5");
  EXPECT_EQ(CBuf->marks, nullptr);
  EXPECT_EQ(CBuf->spots, nullptr);
  EXPECT_TRUE(bob() && !CLine->prev);

  at(2, 0);
  push_mark();  // second line of the stretch: absolute line 4
  EXPECT_EQ(CBuf->marks->n, 4);
  at(3, 1);
  EXPECT_EQ(widen(), 1);
  EXPECT_EQ(Max_LineNum, 10);
  EXPECT_EQ(LineNum, 5);
  EXPECT_EQ(Point, 1);
  EXPECT_EQ(CBuf->hidden_above, 0);
  EXPECT_EQ(CBuf->hidden_below, 0);
  EXPECT_EQ(buffer_text(), Ten);
  pop_mark(1);
  EXPECT_EQ(LineNum, 4);
  EXPECT_EQ(widen(), 0);
  EXPECT_EQ(widen_region(), 0);
  EXPECT_EQ(widen_buffer(CBuf), 0);
}

TEST(Narrow, PositionsOutsideTheStretch) {
  fresh(Ten);
  at(2, 1);
  push_mark();  // hidden above
  at(9, 1);
  push_mark();  // hidden below
  at(5, 0);
  push_mark();
  at(7, 1);
  narrow_to_lines();
  at(1, 1);
  Mark *below = CBuf->marks, *above = below->next;
  goto_mark(above);
  EXPECT_EQ(LineNum, 1);
  EXPECT_EQ(Point, 0);
  goto_mark(below);
  EXPECT_EQ(LineNum, 3);
  EXPECT_EQ(Point, 2);
  // A mark set in the stretch keeps its absolute number across widening.
  at(2, 1);
  push_mark();
  EXPECT_EQ(CBuf->marks->n, 6);
  widen();
  pop_mark(1);
  EXPECT_EQ(LineNum, 6);
  EXPECT_EQ(Point, 1);
}

// Other windows whose top line falls outside the stretch are moved into it.
TEST(Narrow, OtherWindowsMoveIntoTheStretch) {
  fresh(Ten);
  Window self{}, other{};
  self.next = &other;
  other.next = &self;
  self.buffer = other.buffer = CBuf;
  other.beg = {CBuf->beg, 0, 1, nullptr, 0};
  JWindow = &self;
  at(3, 0);
  push_mark();
  at(5, 1);
  narrow_to_lines();
  JWindow = nullptr;
  EXPECT_EQ(other.beg.line, CLine);
  EXPECT_EQ(other.beg.n, 5);
}

TEST(Narrow, RegionAndWidenRegion) {
  fresh("first\nabcdefgh\nlast");
  CBuf->flags |= BUFFER_READ_ONLY;
  at(2, 2);
  push_mark();
  at(2, 6);
  EXPECT_EQ(narrow_to_region(), 1);
  EXPECT_EQ(buffer_text(), "cdef");
  EXPECT_EQ(Max_LineNum, 1);
  EXPECT_TRUE(CBuf->flags & BUFFER_READ_ONLY);
  EXPECT_EQ(CBuf->spots, nullptr);
  EXPECT_EQ(CBuf->marks, nullptr);
  EXPECT_EQ(widen_region(), 1);
  EXPECT_EQ(buffer_text(), "first\nabcdefgh\nlast");
  EXPECT_EQ(Max_LineNum, 3);
  EXPECT_TRUE(CBuf->flags & BUFFER_READ_ONLY);
  EXPECT_EQ(CBuf->spots, nullptr);

  // An empty region narrows to an empty buffer.
  at(2, 3);
  push_mark();
  EXPECT_EQ(narrow_to_region(), 1);
  EXPECT_EQ(buffer_text(), "");
  ins_chars((const unsigned char *)"XY", 2);
  widen_region();
  EXPECT_EQ(buffer_text(), "first\nabcXYdefgh\nlast");

  // Across lines.
  at(1, 2);
  push_mark();
  at(3, 2);
  narrow_to_region();
  EXPECT_EQ(buffer_text(), "rst\nabcXYdefgh\nla");
  widen_region();
  EXPECT_EQ(buffer_text(), "first\nabcXYdefgh\nlast");
}

// Whole-buffer saves widen first: widen_buffer removes every narrowing of
// either kind and gives back exactly the original text.
TEST(Narrow, WidenBufferRemovesEveryNarrowing) {
  fresh(Ten);
  at(2, 0);
  push_mark();
  at(9, 1);
  narrow_to_lines();
  at(2, 1);
  push_mark();
  at(5, 1);
  narrow_to_region();
  at(2, 0);
  push_mark();
  at(3, 0);
  narrow_to_lines();
  EXPECT_EQ(buffer_text(), "l4\nl5");
  Buffer *b = CBuf;
  switch_to_buffer(make_buffer());
  EXPECT_EQ(widen_buffer(b), 1);
  EXPECT_EQ(b->narrow, nullptr);
  switch_to_buffer(b);
  EXPECT_EQ(buffer_text(), Ten);
  EXPECT_EQ(Max_LineNum, 10);
  EXPECT_EQ(CBuf->hidden_above + CBuf->hidden_below, 0);
  // Freeing a narrowed buffer frees its hidden lines too (checked by ASan).
  at(3, 0);
  push_mark();
  at(4, 0);
  narrow_to_lines();
  Buffer *narrowed = CBuf;
  switch_to_buffer(make_buffer());
  delete_buffer(narrowed);
}

// Every stretch, at the edges too, widens back to the same text and place.
// Kind 0 narrows to lines, 1 to a region widened by widen_region, 2 to a
// region widened by widen (which must drop the two line ends too).
TEST(Narrow, RoundTripsAtTheEdges) {
  static const struct { int from, to, kind; } cases[] = {
      {1, 1, 0}, {1, 10, 0}, {8, 10, 0}, {10, 10, 0}, {4, 4, 0},
      {1, 1, 1}, {1, 10, 1}, {8, 10, 1}, {10, 10, 1}, {4, 4, 1},
      {1, 1, 2}, {1, 10, 2}, {10, 10, 2}, {4, 4, 2},
  };
  for (const auto &c : cases) {
    fresh(Ten);
    at(c.from, 1);
    push_mark();
    at(c.to, 1);
    ASSERT_EQ(c.kind ? narrow_to_region() : narrow_to_lines(), 1);
    EXPECT_EQ(CBuf->beg->prev, nullptr);
    EXPECT_EQ(CBuf->end->next, nullptr);
    EXPECT_TRUE(CBuf->end->len == 0 || CBuf->end->data[CBuf->end->len - 1] != '\n');
    EXPECT_EQ(c.kind == 1 ? widen_region() : widen(), 1);
    EXPECT_EQ(buffer_text(), Ten) << c.from << "-" << c.to << " kind " << c.kind;
    EXPECT_EQ(Max_LineNum, 10);
    EXPECT_EQ(LineNum, c.to);
    EXPECT_EQ(Point, 1);
  }
}
