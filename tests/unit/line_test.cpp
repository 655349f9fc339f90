// Line storage: record groups of 32 and their release, the last-released
// hint, the shared newline byte, the allocator's fatal invariant checks,
// memory failures, splitting and joining lines, shared blocks of file
// text, and links between far records.
#include <gtest/gtest.h>

#include <climits>
#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "core/buffer.h"
#include "core/ins.h"
#include "core/line.h"
#include "input/ledit.h"
#include "startup/main.h"

TEST(LineGroups, ReleasedWhenAllSlotsAreFreeAndRecreatedOnDemand) {
  ASSERT_EQ(line_group_count(), 0);
  std::vector<Line *> lines;
  for (int i = 0; i < 32; i++) lines.push_back(make_line1(8));
  EXPECT_EQ(line_group_count(), 1);
  EXPECT_EQ(line_free_slots(), 0);
  Line *extra = make_line1(8);
  EXPECT_EQ(line_group_count(), 2);
  EXPECT_EQ(line_free_slots(), 31);
  for (Line *l : lines) free_line(l);
  EXPECT_EQ(line_group_count(), 1);
  EXPECT_EQ(line_free_slots(), 31);
  free_line(extra);
  EXPECT_EQ(line_group_count(), 0);
  EXPECT_EQ(line_free_slots(), 0);
  Line *again = make_line1(8);
  EXPECT_EQ(line_group_count(), 1);
  free_line(again);
}

TEST(LineGroups, ReleaseThenAllocateReusesTheSlot) {
  Line *a = make_line1(8), *b = make_line1(8), *c = make_line1(8);
  free_line(b);
  EXPECT_EQ(make_line1(8), b);
  free_line(a);
  free_line(c);
  EXPECT_EQ(make_line1(8), c);
  // The hint is used once; then the group's fresh slots come first.
  EXPECT_EQ(make_line1(8), a + 3);
}

// Lines released in any order, across many groups, all find their group.
TEST(LineGroups, ManyGroupsReleasedInBothOrders) {
  int groups = line_group_count();
  std::vector<Line *> lines;
  for (int i = 0; i < 32 * 50; i++) lines.push_back(make_line1(i % 5));
  EXPECT_GE(line_group_count(), groups + 50);
  for (int i = (int)lines.size() - 1; i >= (int)lines.size() / 2; i--) free_line(lines[i]);
  for (int i = 0; i < (int)lines.size() / 2; i += 2) free_line(lines[i]);
  for (int i = 1; i < (int)lines.size() / 2; i += 2) free_line(lines[i]);
  EXPECT_EQ(line_group_count(), groups);
}

TEST(LineGroups, BrokenInvariantsAreFatal) {
  EXPECT_DEATH(
      {
        Line *l = make_line1(8);
        make_line1(8);  // keeps the group alive
        free_line(l);
        free_line(l);
      },
      "Fatal Error: free group: internal error 2");
  EXPECT_DEATH(
      {
        make_line1(8);
        Line stray{};
        free_line(&stray);
      },
      "Fatal Error: destroy_bunch_line: internal error 1");
  EXPECT_DEATH(
      {
        CBuf = make_buffer();
        CLine = nullptr;
        split_line();
      },
      "Fatal Error: split_line: Null Line");
}

TEST(SharedNewline, OnlyForOneByteLines) {
  Line *nl = make_line1(1), *two = make_line1(2);
  EXPECT_TRUE(line_uses_shared_newline(nl));
  EXPECT_FALSE(line_uses_shared_newline(two));
  free_line(nl);  // must not free the shared byte
  free_line(two);

  switch_to_buffer(make_buffer());
  make_line(1);
  CLine->data[0] = '\n';  // a reader filling a one-byte line
  CLine->len = 1;
  unsigned char *data = remake_line(2);
  EXPECT_FALSE(line_uses_shared_newline(CLine));
  EXPECT_EQ(data[0], '\n');
  check_line();
  EXPECT_TRUE(line_uses_shared_newline(CLine));
}

// An allocation that cannot be satisfied reports and jumps to the recovery
// point, leaving the line as it was.
TEST(LineMemory, FailureReportsAndJumps) {
  switch_to_buffer(make_buffer());
  quick_insert((const unsigned char *)"keep", 4);
  jmp_buf here;
  Jump_Buffer_Ptr = &here;
  volatile int jumped = 0;
  if (setjmp(here) == 0) remake_line(INT_MAX);
  else jumped = 1;
  EXPECT_EQ(jumped, 1);
  EXPECT_STREQ(Error_Buffer, "remake_line: realloc error!, size = 2147483647");
  EXPECT_EQ(std::string((char *)CLine->data, CLine->len), "keep");

  jumped = 0;
  int groups = line_group_count(), free_slots = line_free_slots();
  if (setjmp(here) == 0) make_line1(INT_MAX);
  else jumped = 1;
  EXPECT_EQ(jumped, 1);
  EXPECT_STREQ(Error_Buffer, "Malloc Error in make_line: requested size: 2147483647.");
  EXPECT_EQ(line_group_count(), groups);
  EXPECT_EQ(line_free_slots(), free_slots);
  Jump_Buffer_Ptr = nullptr;
}

TEST(SplitSplice, RoundTrip) {
  switch_to_buffer(make_buffer());
  quick_insert((const unsigned char *)"hello", 5);
  Point = 2;
  split_line();
  ins('\n');
  EXPECT_EQ(Max_LineNum, 2);
  EXPECT_EQ(std::string((char *)CBuf->beg->data, CBuf->beg->len), "he\n");
  EXPECT_EQ(std::string((char *)CBuf->end->data, CBuf->end->len), "llo");
  bob();
  del_newline();
  EXPECT_EQ(Max_LineNum, 1);
  EXPECT_EQ(CBuf->beg, CBuf->end);
  EXPECT_EQ(std::string((char *)CLine->data, CLine->len), "hello");
  EXPECT_EQ(Point, 2);
  EXPECT_EQ(CBuf->spots_in_pool, 0);
  EXPECT_DEATH(splice_line(), "Fatal Error: splice line: next line is Null");
}

// Text read from a file sits in a shared block until the line is edited;
// the block goes back when its last line does.
TEST(SharedBlocks, EditedLineGetsItsOwnSpaceAndTheBlockIsReleased) {
  int blocks = line_shared_blocks();
  switch_to_buffer(make_buffer());
  set_file_text(CLine, (const unsigned char *)"one\n", 4);
  make_line(1);
  set_file_text(CLine, (const unsigned char *)"\n", 1);
  make_line(1);
  set_file_text(CLine, (const unsigned char *)"three", 5);
  Line *first = CBuf->beg, *empty = first->next, *last = CBuf->end;
  EXPECT_EQ(line_shared_blocks(), blocks + 1);
  EXPECT_TRUE(line_in_shared_block(first));
  EXPECT_TRUE(line_uses_shared_newline(empty));
  EXPECT_TRUE(line_in_shared_block(last));

  // Lengthening the first line must not run over the next one's text.
  bob();
  Point = 3;
  quick_insert((const unsigned char *)"!!", 2);
  EXPECT_FALSE(line_in_shared_block(first));
  EXPECT_EQ(std::string((char *)first->data, first->len), "one!!\n");
  EXPECT_EQ(std::string((char *)last->data, last->len), "three");

  // Shortening in place keeps the shared text.
  CLine = last;
  Point = 0;
  deln(2);
  EXPECT_TRUE(line_in_shared_block(last));
  EXPECT_EQ(std::string((char *)last->data, last->len), "ree");

  Buffer *b = CBuf;
  switch_to_buffer(make_buffer());
  delete_buffer(b);
  EXPECT_EQ(line_shared_blocks(), blocks);
}

// Links between records far apart (beyond 16 bits of distance) read back,
// change and go away with their lines.
TEST(LineLinks, FarLinksReadBackAndAreDropped) {
  std::vector<Line *> lines;
  for (int i = 0; i < 70000; i++) lines.push_back(make_line1(1));
  Line *a = lines.front(), *z = lines.back(), *mid = lines[35000];
  a->next = z;
  z->prev = a;
  mid->next = z;
  EXPECT_EQ(a->next, z);
  EXPECT_EQ(z->prev, a);
  EXPECT_EQ(mid->next, z);
  EXPECT_EQ(a->next->prev, a);
  a->next = a + 1;  // near again
  EXPECT_EQ(a->next, a + 1);
  a->next = mid->next;
  EXPECT_EQ(a->next, z);
  mid->next = nullptr;
  EXPECT_EQ(mid->next, nullptr);
  for (Line *l : lines) free_line(l);
  Line *again = make_line1(1);
  EXPECT_EQ(again->next, nullptr);
  EXPECT_EQ(again->prev, nullptr);
  free_line(again);
}
