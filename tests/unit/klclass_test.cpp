// Type classes, counted user objects and operator dispatch through classes.
#include "kiln/klclass.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "kiln/klerr.h"

namespace {

std::vector<std::string> Messages;
// Copies each text, so a test can still read a message after the caller's buffer is gone.
void collect(const char *text) { Messages.push_back(text); }

// A host type: a point with one integer, freed through the class.
enum { POINT_TYPE = 120, OTHER_TYPE = 121 };
// Counts point_free calls only; other_free leaves it alone, so the totals below are totals of
// freed points.
int Frees = 0;
void point_free(void *data) {
  Frees++;
  delete (int *)data;
}
// OTHER_TYPE objects are pushed without data here, so there is nothing to release and nothing to
// count.
void other_free(void *data) {}

// point + integer in either order adds to the point's value; other ops decline.
int point_int_op(int op, unsigned char lt, unsigned char rt, void *left, void *right) {
  // Returning 0 declines the operation; the caller then reports it as undefined for the type. A
  // handler returns 1 only after pushing its result.
  if (op != KL_OP_PLUS) return 0;
  int p = lt == POINT_TYPE ? *(int *)left : *(int *)right;
  int i = lt == POINT_TYPE ? *(int *)right : *(int *)left;
  Kiln_push_integer(p + i);
  return 1;
}

// The value lives on the heap because point_free deletes it. A new object holds no reference yet:
// two pushes bring its count to 2, so it should be pushed or freed by hand.
Kiln_User_Object *make_point(int value) {
  Kiln_User_Object *u = Kiln_create_user_object(POINT_TYPE);
  u->data = new int(value);
  return u;
}

class KlClass : public ::testing::Test {
 protected:
  void SetUp() override {
    // Classes stay registered for the whole process and a second registration returns 0, which
    // would fail these asserts in every later test. The flag is set last, so a failed assert
    // leaves it false.
    static bool ready = false;
    if (!ready) {
      ASSERT_EQ(KLregister_types(), 0);
      ASSERT_EQ(Kiln_register_class(POINT_TYPE, point_free, nullptr), 1);
      ASSERT_EQ(Kiln_register_class(OTHER_TYPE, other_free, nullptr), 1);
      ASSERT_EQ(Kiln_add_binary_op(POINT_TYPE, INT_TYPE, point_int_op), 1);
      ready = true;
    }
    Kiln_Error_Routine = collect;
    Messages.clear();
    Kiln_Error = 0;
    Frees = 0;
  }
  // Tests check for an empty stack and exact free counts, so leftovers of a failed test must not
  // reach the next one.
  void TearDown() override {
    while (KLstack_depth() > 0) KLdo_pop();
    Kiln_Error = 0;
  }
  int pop_int() {
    int v = 0;
    EXPECT_EQ(Kiln_pop_integer(&v), 0);
    return v;
  }
};

TEST_F(KlClass, RegisteringTwiceKeepsTheFirstClass) {
  Kiln_Class *first = Kiln_Registered_Types[POINT_TYPE];
  EXPECT_EQ(Kiln_register_class(POINT_TYPE, other_free, nullptr), 0);
  EXPECT_EQ(Kiln_Registered_Types[POINT_TYPE], first);
  EXPECT_EQ(Kiln_add_unary_op(99, nullptr), 0);  // no class
  // POINT_TYPE has a class here, so the refusal comes from the right-hand type 99.
  EXPECT_EQ(Kiln_add_binary_op(POINT_TYPE, 99, point_int_op), 0);
}

TEST_F(KlClass, UserObjectFreedOnceAfterItsLastReference) {
  Kiln_User_Object *u = make_point(1);
  Kiln_push_user_object(u);
  Kiln_push_user_object(u);
  EXPECT_EQ(u->count, 2u);
  KLdo_pop();
  EXPECT_EQ(Frees, 0);
  KLdo_pop();
  EXPECT_EQ(Frees, 1);

  // Counts are 32-bit: 65536 references do not wrap to zero.
  u = make_point(2);
  u->count = 65536;
  Kiln_free_user_object(u);
  EXPECT_EQ(Frees, 1);
  EXPECT_EQ(u->count, 65535u);
  // Setting the count by hand makes the next call release the last reference, which also deletes
  // the int behind this point.
  u->count = 1;
  Kiln_free_user_object(u);
  EXPECT_EQ(Frees, 2);

  Kiln_User_Object fixed = {KL_BORROWED, POINT_TYPE, nullptr, 0};  // static: never freed
  EXPECT_EQ(Kiln_free_user_object(&fixed), 0);
  EXPECT_EQ(Frees, 2);
}

TEST_F(KlClass, CreatingNeedsAClass) {
  // INT_TYPE is refused although SetUp can name it in an operation: not each known type can have
  // user objects.
  EXPECT_EQ(Kiln_create_user_object(INT_TYPE), nullptr);
  EXPECT_EQ(Kiln_create_user_object(200), nullptr);
  ASSERT_FALSE(Messages.empty());
  EXPECT_EQ(Messages[0], "Type not registered.");
}

// SetUp adds only the pair point, integer, yet integer + point is served too. The handler gets the
// type codes in operand order and picks the point by them: 10 + 5 is 15 and 7 + 1 is 8.
TEST_F(KlClass, BinaryOperationsServeBothOrders) {
  Kiln_push_user_object(make_point(10));
  Kiln_push_integer(5);
  KLdo_binary(KL_OP_PLUS);
  EXPECT_EQ(pop_int(), 15);
  Kiln_push_integer(7);
  Kiln_push_user_object(make_point(1));
  KLdo_binary(KL_OP_PLUS);
  EXPECT_EQ(pop_int(), 8);
  EXPECT_EQ(Frees, 2);  // operands released

  Kiln_push_user_object(make_point(1));
  Kiln_push_integer(1);
  KLdo_binary(KL_OP_TIMES);  // declined by the class
  EXPECT_EQ(Kiln_Error, KL_UNKNOWN_ERROR);
  EXPECT_EQ(Messages.back(), "Operation undefined for type.");
  Kiln_Error = 0;

  // An unlisted right type gives KL_TYPE_MISMATCH, unlike a handler that declines. Both operands
  // are still consumed: the declined point made Frees 3 and this one makes it 4.
  Kiln_User_Object *o = Kiln_create_user_object(OTHER_TYPE);
  Kiln_push_user_object(make_point(1));
  Kiln_push_user_object(o);
  KLdo_binary(KL_OP_PLUS);  // no entry for this right type
  EXPECT_EQ(Kiln_Error, KL_TYPE_MISMATCH);
  EXPECT_EQ(KLstack_depth(), 0);
  EXPECT_EQ(Frees, 4);
}

TEST_F(KlClass, ClassesWithoutOperations) {
  Kiln_User_Object arr = {KL_BORROWED, ARRAY_TYPE, nullptr, 0};
  Kiln_push_user_object(&arr);
  Kiln_push_integer(1);
  KLdo_binary(KL_OP_PLUS);
  EXPECT_EQ(Messages.back(), "Operation undefined for type.");
  Kiln_Error = 0;
  // Points have a binary operation but no unary one, so this is a type mismatch rather than an
  // undefined operation.
  Kiln_push_user_object(make_point(3));
  KLdo_unary(KL_OP_ABS);
  EXPECT_EQ(Kiln_Error, KL_TYPE_MISMATCH);
  Kiln_Error = 0;
  Kiln_push_string("s");
  KLdo_unary(KL_OP_CHS);
  EXPECT_EQ(Kiln_Error, KL_TYPE_MISMATCH);
}

TEST_F(KlClass, IntegerClassWrapsAndDividesSafely) {
  struct Case {
    int op, a, b, result, error;
  };
  // Results wrap modulo 2 to the 32nd: 65536 * 65536 gives 0. INT_MIN / -1 has no positive int to
  // hold it and stays INT_MIN. Division truncates towards zero, so -7 / 2 is -3.
  const Case binary[] = {
      {KL_OP_PLUS, INT_MAX, 1, INT_MIN, 0},    {KL_OP_MINUS, INT_MIN, 1, INT_MAX, 0},
      {KL_OP_TIMES, 65536, 65536, 0, 0},       {KL_OP_DIVIDE, INT_MIN, -1, INT_MIN, 0},
      {KL_OP_DIVIDE, -7, 2, -3, 0},            {KL_OP_DIVIDE, 5, 0, 0, KL_DIVIDE_ERROR},
      {KL_OP_LE, 3, 3, 1, 0},                  {KL_OP_GT, 3, 3, 0, 0},
  };
  for (const Case &c : binary) {
    SCOPED_TRACE(c.op);
    // The division by zero leaves its code set, which would otherwise show up in the cases after
    // it.
    Kiln_Error = 0;
    Kiln_push_integer(c.a);
    Kiln_push_integer(c.b);
    KLdo_binary(c.op);
    EXPECT_EQ(Kiln_Error, c.error);
    if (c.error == 0)
      EXPECT_EQ(pop_int(), c.result);
    else
      EXPECT_EQ(KLstack_depth(), 0);
  }
  // Field b is unused here. Doubling INT_MAX gives 2 to the 32nd minus 2, which reads as -2, and
  // INT_MIN has no positive counterpart for ABS or CHS.
  const Case unary[] = {
      {KL_OP_ABS, INT_MIN, 0, INT_MIN, 0}, {KL_OP_ABS, -4, 0, 4, 0},   {KL_OP_SIGN, -4, 0, -1, 0},
      {KL_OP_SIGN, 0, 0, 0, 0},            {KL_OP_SQR, 65536, 0, 0, 0}, {KL_OP_MUL2, INT_MAX, 0, -2, 0},
      {KL_OP_CHS, INT_MIN, 0, INT_MIN, 0},
  };
  for (const Case &c : unary) {
    SCOPED_TRACE(c.op);
    Kiln_push_integer(c.a);
    KLdo_unary(c.op);
    EXPECT_EQ(pop_int(), c.result);
  }
}

}  // namespace
