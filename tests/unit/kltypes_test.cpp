// Name records, static tables, the lookup order and the run-time stack.
#include "kiln/kltypes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kiln/klclass.h"
#include "kiln/klerr.h"

namespace {

std::vector<std::string> Messages;
void collect(const char *text) { Messages.push_back(text); }

// Two separate variables, so that the address found under "shadowed" tells which table answered.
int Old_Value = 1, New_Value = 2;
// Empty bodies suffice, since the tests compare the addresses of these functions and do not call
// them.
void host_a(void) {}
void host_b(void) {}

// Lookups return pointers into this array and adding it fills in the hashes, so it must be
// writable and outlive the tests. No length is passed; the end row stops the scan.
Kiln_Name_Record Old_Table[] = {
    MAKE_VARIABLE("shadowed", &Old_Value, INT_TYPE, 0),
    MAKE_INTRINSIC("only_old", host_a, 0, KL_VOID_TYPE, nullptr),
    MAKE_VARIABLE("_traceback_t", &Old_Value, INT_TYPE, 0),
    KILN_END_TABLE};
Kiln_Name_Record New_Table[] = {
    MAKE_VARIABLE("shadowed", &New_Value, INT_TYPE, 0),
    MAKE_INTRINSIC("pop_t", host_b, 0, KL_VOID_TYPE, nullptr),
    KILN_END_TABLE};

class KlTypes : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetUp runs before each test, but the tables stay registered for the whole process and must
    // be added once.
    static bool ready = false;
    if (!ready) {
      ASSERT_EQ(Kiln_add_table(Old_Table, "Old"), 1);
      // Added second on purpose: the newest table is searched first, so its "shadowed" hides the
      // one in Old_Table.
      ASSERT_EQ(Kiln_add_table(New_Table, "New"), 1);
      ready = true;
    }
    Kiln_Error_Routine = collect;
    Messages.clear();
    Kiln_Error = 0;
  }
  void TearDown() override {
    while (KLstack_depth() > 0) KLdo_pop();
    Kiln_Error = 0;
  }
};

std::string stack_ints() {
  std::string s;
  // KLStack_Pointer is one past the top entry. Types are not checked, so this fits stacks of
  // integers alone; each number is followed by a space, which the expected strings include.
  for (Kiln_Object *o = KLRun_Stack; o < KLStack_Pointer; o++) s += std::to_string(o->v.i_val) + " ";
  return s;
}

TEST_F(KlTypes, HashFollowsTheSixteenBitRule) {
  // h = h * 5 + c in 16 bits; the low byte, else the high byte, else the first character.
  EXPECT_EQ(KLhash_name("a"), 'a');
  // Worked out, 97 * 5 + 98 is 583, or 0x247, whose low byte is 0x47.
  EXPECT_EQ(KLhash_name("ab"), (unsigned char)(('a' * 5 + 'b') & 0xFF));
  unsigned short h = 0;
  for (const char *p = "a_rather_long_name_for_wrapping"; *p; p++) h = (unsigned short)(h * 5 + *p);
  // The fallbacks keep the hash of a non-empty name from being 0, the value that marks an unused
  // record.
  unsigned char want = (h & 0xFF) ? (h & 0xFF) : (h >> 8) ? (h >> 8) : 'a';
  EXPECT_EQ(KLhash_name("a_rather_long_name_for_wrapping"), want);
  EXPECT_EQ(Old_Table[0].hash, KLhash_name("shadowed"));  // placeholders replaced
}

TEST_F(KlTypes, LookupOrderNewestTableFirstThenGlobals) {
  Kiln_Name_Record *r = Kiln_find_name("shadowed");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->value, &New_Value);
  EXPECT_EQ(Kiln_find_name("only_old"), &Old_Table[1]);
  EXPECT_EQ(Kiln_find_name("nowhere"), nullptr);
  // Unlike Kiln_find_name, which returns null, this lookup hands back a free record for an unknown
  // name, so callers must test its hash.
  Kiln_Name_Record *empty = Kiln_locate_name("nowhere");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->hash, 0);  // the empty global record where the search stopped
}

TEST_F(KlTypes, NamesWithTheSameHashByteAreBothFound) {
  // Find two short names whose hash bytes collide.
  std::string first, second;
  // Indexed by hash byte, holding the first name seen for each value.
  std::string seen[256];
  // The 676 names from "haa" to "hzz" share at most 256 hash bytes, so a collision must turn up;
  // filling second ends both loops.
  for (char i = 'a'; i <= 'z' && second.empty(); i++)
    for (char j = 'a'; j <= 'z' && second.empty(); j++) {
      std::string n = std::string("h") + i + j;
      std::string &slot = seen[KLhash_name(n.c_str())];
      if (slot.empty())
        slot = n;
      else
        first = slot, second = n;
    }
  ASSERT_FALSE(second.empty());
  ASSERT_EQ(Kiln_add_global_variable(first.c_str()), 1);
  ASSERT_EQ(Kiln_add_global_variable(second.c_str()), 1);
  Kiln_Name_Record *r1 = Kiln_find_name(first.c_str()), *r2 = Kiln_find_name(second.c_str());
  ASSERT_NE(r1, nullptr);
  ASSERT_NE(r2, nullptr);
  // Equal hash bytes must not be taken for equal names: the lookup has to compare the text as
  // well.
  EXPECT_NE(r1, r2);
  EXPECT_STREQ(r1->name, first.c_str());
  EXPECT_STREQ(r2->name, second.c_str());
}

TEST_F(KlTypes, NameRules) {
  struct Case {
    const char *name;
    const char *message;  // null: accepted
  };
  const Case cases[] = {
      {"abcdefghijklmnopqrstuvwxyz0123", nullptr},  // 30 characters
      {"abcdefghijklmnopqrstuvwxyz01234", "Name too long."},
      {"a-b", "Name Syntax"},
      {"$1", nullptr},
      {"is?", nullptr},
      {"x!", nullptr},
      {"", "Name Syntax"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Messages.clear();
    Kiln_Error = 0;
    // Returns 0 on success, whereas Kiln_add_global_variable and KLadd_variable return 1.
    int r = KLadd_name(c.name, nullptr, KL_FUNCTION_KIND, KL_AUTOLOAD_SPEC);
    if (c.message == nullptr) {
      EXPECT_EQ(r, 0);
      EXPECT_TRUE(Messages.empty());
    } else {
      EXPECT_NE(r, 0);
      ASSERT_FALSE(Messages.empty());
      // The specific complaint comes first, so the first message is checked and later ones are
      // left open.
      EXPECT_EQ(Messages[0], c.message);
    }
  }
}

TEST_F(KlTypes, DefinitionKindsAndRedefinition) {
  // The sign separates kinds: positive for an intrinsic, negative for variables, with -1 for one
  // from a host table and -2 for a global added at run time, and 0 for an unknown name.
  EXPECT_EQ(Kiln_is_defined("pop_t"), 1);
  EXPECT_EQ(Kiln_is_defined("_traceback_t"), -1);
  EXPECT_EQ(Kiln_is_defined("not_there"), 0);
  ASSERT_EQ(Kiln_add_global_variable("gv"), 1);
  EXPECT_EQ(Kiln_is_defined("gv"), -2);
  // The record of a global points to its Kiln_Object. A second add must keep that same object, or
  // the variable would lose its value.
  Kiln_Object *obj = (Kiln_Object *)Kiln_find_name("gv")->value;
  EXPECT_EQ(Kiln_add_global_variable("gv"), 1);  // already there: unchanged
  EXPECT_EQ(Kiln_find_name("gv")->value, obj);

  // An intrinsic is replaced in place by one of its kind, never by another kind.
  EXPECT_EQ(KLadd_name("pop_t", (void *)host_a, KL_INTRINSIC_KIND, 0x11), 0);
  EXPECT_EQ(New_Table[1].value, (void *)host_a);
  EXPECT_NE(KLadd_name("pop_t", nullptr, KL_FUNCTION_KIND, 0), 0);
  EXPECT_EQ(Kiln_Error, KL_DUPLICATE_DEFINITION);
  EXPECT_EQ(Messages.back(), "Kiln Error: Duplicate Definition");
  // An intrinsic is not a Kiln function, so this lookup yields null although the name is defined.
  EXPECT_EQ(Kiln_get_function("pop_t"), nullptr);

  // A host-defined intrinsic carries its argument types.
  ASSERT_EQ(Kiln_add_intrinsic_function("typed_t", (void *)host_a, 2, INT_TYPE, "si"), 0);
  Kiln_Name_Record *t = Kiln_find_name("typed_t");
  // The high four bits hold the argument count and the low four the return type: two arguments and
  // INT_TYPE, which is 2, make 0x22. Below, 0x21 changes just the return type, while 0x12 changes
  // the count to one and so drops "si".
  EXPECT_EQ(t->info, 0x22);
  EXPECT_STREQ(t->arg_types, "si");
  EXPECT_EQ(KLadd_name("typed_t", (void *)host_b, KL_INTRINSIC_KIND, 0x21), 0);
  EXPECT_STREQ(t->arg_types, "si");  // same arguments: still checked
  EXPECT_EQ(KLadd_name("typed_t", (void *)host_b, KL_INTRINSIC_KIND, 0x12), 0);
  EXPECT_EQ(t->arg_types, nullptr);  // other arguments: the old types no longer apply
}

TEST_F(KlTypes, LocalsOnlyWhileDefining) {
  // This flag makes KLadd_variable create locals, so it has to be set before the two calls.
  KLDefining_Function = 1;
  ASSERT_EQ(KLadd_variable("loc_a"), 1);
  ASSERT_EQ(KLadd_variable("loc_b"), 1);
  Kiln_Name_Record *r = Kiln_locate_name("loc_b");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->kind, KL_LOCAL_KIND);
  // For a local, value holds its slot number instead of an address; slots count from 0, so the
  // second local has 1.
  EXPECT_EQ(r->value, (void *)1);
  EXPECT_EQ(Kiln_find_name("loc_b"), nullptr);  // the host never sees locals
  // Drops the names while the flag is still set; afterwards the same lookup ends at an unused
  // record.
  KLfree_local_table();
  KLDefining_Function = 0;
  EXPECT_EQ(Kiln_locate_name("loc_b")->hash, 0);
}

TEST_F(KlTypes, StackLimits) {
  // Exactly KL_STACK_SIZE values fit without an error; the next push is refused and leaves the
  // depth unchanged.
  for (int i = 0; i < KL_STACK_SIZE; i++) Kiln_push_integer(i);
  EXPECT_EQ(Kiln_Error, 0);
  Kiln_push_string("lost");  // released, not leaked
  EXPECT_EQ(Kiln_Error, KL_STACK_OVERFLOW);
  EXPECT_EQ(KLstack_depth(), KL_STACK_SIZE);
  // The first error stays until it is cleared, so the overflow must be reset before the underflow
  // can be seen.
  Kiln_Error = 0;
  Kiln_Object obj;
  for (int i = 0; i < KL_STACK_SIZE; i++) ASSERT_EQ(Kiln_pop(&obj), 0);
  EXPECT_EQ(Kiln_pop(&obj), 1);
  EXPECT_EQ(obj.main_type, KL_NO_VALUE);
  EXPECT_EQ(Kiln_Error, KL_STACK_UNDERFLOW);
  Kiln_Error = KL_TYPE_MISMATCH;
  EXPECT_EQ(Kiln_pop(&obj), 1);
  EXPECT_EQ(Kiln_Error, KL_TYPE_MISMATCH);  // the first error stays
}

TEST_F(KlTypes, TypedPops) {
  int i = 0;
  char *s = nullptr;
  int owned = -1;
  Kiln_push_string("text");
  // A pop of the wrong type still removes the value, as the depth of 0 at the end of the test
  // confirms.
  EXPECT_EQ(Kiln_pop_integer(&i), 1);  // the owned string is freed
  EXPECT_EQ(Kiln_Error, KL_TYPE_MISMATCH);
  Kiln_Error = 0;
  Kiln_push_integer(4);
  EXPECT_EQ(Kiln_pop_string(&s, &owned), 1);
  EXPECT_EQ(Kiln_Error, KL_TYPE_MISMATCH);
  Kiln_Error = 0;
  Kiln_push_string("mine");
  ASSERT_EQ(Kiln_pop_string(&s, &owned), 0);
  EXPECT_STREQ(s, "mine");
  // The caller now owns the string and must free it, as the next lines do.
  EXPECT_EQ(owned, 1);
  free(s);
  // A borrowed string comes back with owned at 0; calling free on this literal would be an error.
  Kiln_Object lit = {KL_BORROWED, STRING_TYPE, {0}};
  lit.v.s_val = (char *)"lit";
  Kiln_push(&lit);
  ASSERT_EQ(Kiln_pop_string(&s, &owned), 0);
  EXPECT_EQ(owned, 0);
  EXPECT_EQ(KLstack_depth(), 0);
}

TEST_F(KlTypes, RollAndReverse) {
  struct Case {
    int n;
    const char *after;
  };
  // A positive count moves the top value below the others, so 3 turns 1 2 3 into 3 1 2; a negative
  // count brings the lowest of them to the top, giving 2 3 1. A count of 1 or -1 changes nothing.
  const Case cases[] = {{3, "3 1 2 "}, {-3, "2 3 1 "}, {1, "1 2 3 "}, {-1, "1 2 3 "}, {2, "1 3 2 "}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.n);
    while (KLstack_depth() > 0) KLdo_pop();
    for (int i = 1; i <= 3; i++) Kiln_push_integer(i);
    KLroll_stack(c.n);
    EXPECT_EQ(stack_ints(), c.after);
  }
  // Four values are asked for and three are there.
  KLroll_stack(4);
  EXPECT_EQ(Kiln_Error, KL_STACK_UNDERFLOW);
  Kiln_Error = 0;

  while (KLstack_depth() > 0) KLdo_pop();
  for (int i = 1; i <= 3; i++) Kiln_push_integer(i);
  Kiln_push_integer(2);  // reverse the top 2 + 1
  // The count is popped from the stack first and the argument is added to it, so 2 + 1 reverses
  // all three values that remain.
  EXPECT_EQ(KLreverse_stack(1), 0);
  EXPECT_EQ(stack_ints(), "3 2 1 ");
  Kiln_push_integer(5);
  // Once the 5 is popped three values are left, too few for a count of 5 + 0.
  EXPECT_EQ(KLreverse_stack(0), -1);
  EXPECT_EQ(Kiln_Error, KL_STACK_UNDERFLOW);
}

// Last, since it fills the global table for the rest of the process.
TEST_F(KlTypes, FullGlobalTableIsRefused) {
  int added = 0;
  // One attempt more than the table can hold forces a refusal even if it were empty at the start;
  // earlier tests have already used some places.
  for (int i = 0; i < KL_MAX_GLOBALS + 1 && Kiln_Error == 0; i++) {
    std::string name = "fill" + std::to_string(i);
    // Cleared on each pass so that the first message afterwards belongs to the last attempt.
    Messages.clear();
    if (Kiln_add_global_variable(name.c_str()) == 1 && Messages.empty()) added++;
  }
  EXPECT_LT(added, KL_MAX_GLOBALS + 1);
  ASSERT_FALSE(Messages.empty());
  EXPECT_EQ(Messages[0], "Table size exceeded!");
  // The refusal must leave the names added before it in place.
  EXPECT_NE(Kiln_find_name("fill0"), nullptr);
}

}  // namespace
