// Kiln arrays from script text: creation, element access, sharing, copying,
// sorting and character arrays, with the errors each reports.
#include "kiln/klarray.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "kiln/kiln.h"
#include "kiln/klerr.h"
#include "kiln/klparse.h"
#include "kiln/klstd.h"

namespace {

// Holds what the engine reported since the last clear. SetUp empties it for each test, and the
// table loops empty it again before each case, so a message from one script cannot satisfy the
// check of the next.
std::vector<std::string> Messages;
void collect(const char *text) { Messages.push_back(text); }

// A small user class (type 200) whose objects count their frees.
const int Thing_Type = 200;
// Shared by the whole suite, and other tests make things too, so a test that checks it must first
// set it to zero.
int Things_Freed = 0;
void free_thing(void *) { Things_Freed++; }
// The table declares this intrinsic as KL_VOID_TYPE although a script gets a value from it: the
// object is pushed here by hand, so there is no return value for the engine to push. If creation
// fails, nothing is pushed.
void make_thing(void) {
  Kiln_User_Object *u = Kiln_create_user_object(Thing_Type);
  if (u != nullptr) Kiln_push_user_object(u);
}

// Script writes land in this storage and stay there from test to test, so a test that expects
// zeros must clear it first. It is static because the registered array keeps pointing at it while
// the engine runs.
unsigned char Host_Table[256];
int Host_Ints[4] = {1, 2, 3, 4};

Kiln_Name_Record Array_Test_Table[] = {
    MAKE_INTRINSIC("make_thing", make_thing, 0, KL_VOID_TYPE, nullptr),
    KILN_END_TABLE,
};

// All tests share one interpreter: functions and global variables defined by one run() are still
// there for the next. Only the stack, the error code and the messages are reset between tests.
class KilnArray : public ::testing::Test {
 protected:
  // Runs once, before the first test. The class must be registered here because scripts later pass
  // 200 to create_array as an element type.
  static void SetUpTestSuite() {
    ASSERT_EQ(init_Kiln(), 1);
    ASSERT_EQ(Kiln_add_table(Array_Test_Table, "ArrayTest"), 1);
    ASSERT_EQ(Kiln_register_class(Thing_Type, free_thing, nullptr), 1);
    ASSERT_NE(Kiln_add_array("HOST_TABLE", Host_Table, 1, 256, 1, 1, 'c', KL_ARRAY_NORMAL), nullptr);
    ASSERT_NE(Kiln_add_array("HOST_INTS", Host_Ints, 1, 4, 1, 1, 'i', KL_ARRAY_READ_ONLY), nullptr);
    // A null pointer passes no host storage, so this covers the read-only rule for an array whose
    // elements the host did not supply, next to HOST_INTS, where it did.
    ASSERT_NE(Kiln_add_array("OWN_READ_ONLY", nullptr, 1, 3, 1, 1, 'i', KL_ARRAY_READ_ONLY), nullptr);
  }
  void SetUp() override {
    Kiln_Error_Routine = collect;
    Kiln_Error = 0;
    Messages.clear();
  }
  void TearDown() override {
    while (KLstack_depth() > 0) KLdo_pop();
    // The error is cleared on both sides of the restart, so the restart does not begin with an old
    // error and nothing it sets reaches the next test.
    Kiln_Error = 0;
    Kiln_restart(1);
    Kiln_Error = 0;
  }
  // Runs text; the stack from the bottom as "a|b" (arrays "[]"), then
  // "!code" when an error is set.
  static std::string run(const std::string &text) {
    // An error left by an earlier call would otherwise be appended to this script's result.
    Kiln_Error = 0;
    Kiln_load_string(text.c_str());
    std::string out;
    // Reads the objects in place, bottom first, without popping. The strings are copied into the
    // result while the stack still holds them; the pops come afterwards.
    for (Kiln_Object *o = KLRun_Stack; o < KLStack_Pointer; o++) {
      if (!out.empty()) out += "|";
      if (o->data_type == INT_TYPE) out += std::to_string(o->v.i_val);
      else if (o->data_type == STRING_TYPE) out += "\"" + std::string(o->v.s_val) + "\"";
      else if (o->data_type == ARRAY_TYPE) out += "[]";
      else out += "?";
    }
    while (KLstack_depth() > 0) KLdo_pop();
    // The code follows the values with no separator: "0!-3" means the value 0 was left on the
    // stack and the error was -3, while "!6" means an empty stack and error 6.
    if (Kiln_Error) out += "!" + std::to_string(Kiln_Error);
    Kiln_Error = 0;
    return out;
  }
  // The whole text must match exactly; part of a message is not enough.
  static bool said(const std::string &m) {
    for (const std::string &s : Messages)
      if (s == m) return true;
    return false;
  }
};

struct Case {
  const char *code;
  const char *stack;
  const char *message;  // a message that must have been reported, or null
};

TEST_F(KilnArray, TableOfCases) {
  // Values before the "!" show how far a failing call got. With a[0, -1] the last index is taken
  // first and refused, leaving the 0; with a[3, 0] the 0 is accepted and the 3 refused, leaving
  // nothing. Likewise create_array('i', 3, 0) leaves 105, the code of 'i', and 3. In the
  // three-dimensional case a[1, 2, 3] is element (1 * 3 + 2) * 4 + 3 = 23, the last of 24. Storing
  // 321 in a character array gives 321 - 256 = 65. On "abc", index 3 reads the terminating zero
  // and index 4 is out of bounds.
  const Case cases[] = {
      // creation, get and put
      {"variable a = create_array('i', 3, 4, 2); a[2, 3] = 7; a[2, 3]; a[0, 0]; a[1, 2];", "7|0|0", nullptr},
      {"variable a = create_array('i', 3, 4, 2); a[3, 0];", "!-3", "Array dims out of bounds"},
      {"variable a = create_array('i', 3, 4, 2); a[0, -1];", "0!-3", "Array dims out of bounds"},
      {"array_info(create_array('i', 3, 4, 2));", "2|3|4|2", nullptr},
      {"array_info(create_array('s', 5, 1)); array_info(create_array('c', 2, 3, 4, 3));",
       "10|5|1|4|2|3|4|3", nullptr},
      // the element number is (i0 * size1 + i1) * size2 + i2
      {"variable a = create_array('i', 2, 3, 4, 3), i, j, k;"
       "for (i = 0; i < 2; i++) for (j = 0; j < 3; j++) for (k = 0; k < 4; k++) a[i, j, k] = i * 100 + j * 10 + k;"
       "a[0, 0, 3]; a[0, 2, 0]; a[1, 0, 0]; a[1, 2, 3];",
       "3|20|100|123", nullptr},
      // characters keep the low byte; new character storage is zeroed
      {"variable c = create_array('c', 4, 1); c[0] = 321; c[0]; c[3];", "65|0", nullptr},
      // strings: unset, set, each read a copy of its own
      {"variable s = create_array('s', 2, 1); s[1];", "!-3", "Array Element uninitialized."},
      {"variable s = create_array('s', 2, 1); s[0] = \"x\"; s[0] = \"yz\"; s[0]; s[0];", "\"yz\"|\"yz\"", nullptr},
      // a string in place of the array
      {"variable t = \"abc\"; t[2]; t[3]; t[0];", "99|0|97", nullptr},
      {"variable t = \"abc\"; t[4];", "!-6", "Array dims out of bounds"},
      // arrays are shared by assignment and by calls
      {"variable a = create_array('i', 2, 1), b = a; b[1] = 5; a[1];", "5", nullptr},
      {"define set0(x) { x[0] = 9; } variable a = create_array('i', 2, 1); set0(a); a[0];", "9", nullptr},
      // create_array errors
      {"create_array('i', 3, 0);", "105|3!-6", "Array size not supported."},
      {"create_array('i', 1, 1, 1, 1, 4);", "105|1|1|1|1!-6", "Array size not supported."},
      {"create_array('i', 0, 1);", "105!-6", nullptr},
      {"create_array('a', 3, 1);", "!-3", "Unable to create array."},
      {"create_array('i', 65536, 65536, 2);", "!-6", "Array size not supported."},
      {"create_array('i', 2147483647, 2147483647, 2147483647, 3);", "!-6", "Array size not supported."},
      // wrong types
      {"variable a = create_array('i', 2, 1); a[\"0\"];", "!6", nullptr},
      {"variable a = create_array('i', 2, 1); a[0] = \"s\";", "!6", nullptr},
      {"variable s = create_array('s', 2, 1); s[0] = 1;", "!6", nullptr},
      {"variable n = 5; n[0];", "0!6", nullptr},
      {"create_array('i', 2, 1) + 1;", "!-3", "Operation undefined for type."},
      // copy_array
      {"variable a = create_array('i', 3, 1), b = create_array('i', 3, 1); a[2] = 4; copy_array(b, a); b[2];",
       "4", nullptr},
      {"copy_array(create_array('i', 3, 1), create_array('i', 4, 1));", "!6", nullptr},
      {"copy_array(create_array('i', 3, 1), create_array('c', 3, 1));", "!6", nullptr},
      {"copy_array(create_array('s', 3, 1), create_array('s', 3, 1));", "!-3",
       "Copy not supported for this array type."},
      {"copy_array(HOST_INTS, create_array('i', 4, 1));", "!7", nullptr},
      // init_char_array
      {"variable c = create_array('c', 5, 1); c[4] = 'z'; init_char_array(c, \"ab\"); c[0]; c[1]; c[2]; c[4];",
       "97|98|0|0", nullptr},
      {"init_char_array(create_array('c', 2, 1), \"abc\");", "!-3", "String too big to init Array."},
      {"init_char_array(create_array('i', 5, 1), \"ab\");", "!-3", "Operation requires character array."},
      // host storage, read-only arrays
      {"HOST_INTS[2]; HOST_INTS[0] = 5;", "3|5|0!7", nullptr},
      {"define lt(a, b) { return a < b; } array_sort(HOST_INTS, \"lt\");", "!7", nullptr},
  };
  for (const Case &c : cases) {
    Messages.clear();
    EXPECT_EQ(run(c.code), c.stack) << c.code;
    if (c.message != nullptr) {
      EXPECT_TRUE(said(c.message)) << c.code << " should say " << c.message;
    }
  }
}

// array_sort leaves its argument alone and returns an integer array of indices in sorted order.
// For 30, 10, 20 that is 1, 2, 0, and a[0] is still 30. The script function returns nonzero when
// its first argument belongs before its second, so "longer" puts lengths 2, 4, 1, 3 in the order
// 1, 3, 0, 2.
TEST_F(KilnArray, SortGivesThePermutation) {
  // These definitions stay in the interpreter and are used by name in the runs below, so this must
  // come first.
  run("define less(a, b) { return a < b; } define longer(a, b) { return strlen(a) > strlen(b); }");
  EXPECT_EQ(run("variable a = create_array('i', 3, 1), p; a[0] = 30; a[1] = 10; a[2] = 20;"
                "p = array_sort(a, \"less\"); p[0]; p[1]; p[2]; a[0];"),
            "1|2|0|30");
  EXPECT_EQ(run("variable s = create_array('s', 4, 1), p, i; s[0] = \"bb\"; s[1] = \"dddd\"; s[2] = \"a\"; s[3] = \"ccc\";"
                "p = array_sort(s, \"longer\"); for (i = 0; i < 4; i++) p[i];"),
            "1|3|0|2");
  // array_info gives the element type, each size, then the number of dimensions: 2 for integers,
  // size 1, one dimension. The only index is 0.
  EXPECT_EQ(run("variable p = array_sort(create_array('i', 1, 1), \"less\"); array_info(p); p[0];"), "2|1|1|0");
  // A larger array in reverse order comes out ascending.
  EXPECT_EQ(run("variable a = create_array('i', 50, 1), p, i, ok = 1; for (i = 0; i < 50; i++) a[i] = 100 - i;"
                "p = array_sort(a, \"less\"); for (i = 1; i < 50; i++) if (a[p[i - 1]] > a[p[i]]) ok = 0; ok; p[0];"),
            "1|49");
}

TEST_F(KilnArray, SortErrors) {
  // "[]" in the first two cases shows that a missing function, or an intrinsic such as strlen, is
  // refused with the array still on the stack. In the later cases the array is already gone when
  // the error comes.
  const Case cases[] = {
      {"array_sort(create_array('i', 3, 1), \"no_such_function\");", "[]!-3", "Sort function undefined."},
      {"array_sort(create_array('i', 3, 1), \"strlen\");", "[]!-3", "Invalid sort function."},
      {"define less2(a, b) { return a < b; } array_sort(create_array('i', 2, 2, 2), \"less2\");", "!-3",
       "Sort requires 1 dim arrays."},
      {"define not_int(a, b) { return \"x\"; } array_sort(create_array('i', 3, 1), \"not_int\");", "!6", nullptr},
      {"define less3(a, b) { return a < b; } array_sort(create_array('s', 3, 1), \"less3\");", "!-3",
       "Array Element uninitialized."},
  };
  for (const Case &c : cases) {
    Messages.clear();
    EXPECT_EQ(run(c.code), c.stack) << c.code;
    if (c.message != nullptr) {
      EXPECT_TRUE(said(c.message)) << c.code;
    }
  }
}

TEST_F(KilnArray, UserObjectElementsAreCountedAndReleased) {
  Things_Freed = 0;
  // Two things stored, the first replaced: it goes when the array lets it go.
  EXPECT_EQ(run("variable u = create_array(200, 2, 1); u[0] = make_thing(); u[1] = make_thing();"
                "u[0] = u[1]; array_info(u);"),
            "200|2|1");
  // The assignment drops the first thing's only reference. The second is now held by both
  // elements, so it must not be counted yet.
  EXPECT_EQ(Things_Freed, 1);
  EXPECT_EQ(run("u[0]; u = 0;"), "?");  // the element outlives its array on the stack
  // Freeing the array gave up both of its references, but the stack still held one. The thing goes
  // when run() empties the stack, and it is counted once although two elements held it.
  EXPECT_EQ(Things_Freed, 2);
  EXPECT_EQ(run("variable w = create_array(200, 1, 1); w[0] = 5;"), "!6");
  // The failed store above left w declared and its element unset, so the read finds nothing.
  EXPECT_EQ(run("w[0];"), "!-3");
  EXPECT_TRUE(said("Array Element uninitialized."));
}

// Inside a function, element access by local array and local index runs in
// the engine itself: the same results and the same errors.
TEST_F(KilnArray, ElementAccessInFunctions) {
  // The value to store is pushed before the indices, so a[i] = 3 with i = -1 leaves the 3 behind.
  // A read-only array is refused before anything is taken: HOST_INTS[i] = 9 leaves both 9 and 2.
  // One index for a two-dimensional array runs the stack empty, error -2. After the nested loops i
  // is 3 and j is 4, so a[i - 1, j - 2] is a[2, 2], which holds 22. A stored string is separate
  // from the variable it came from: appending to t leaves s[i] as "ab".
  const Case cases[] = {
      {"variable a = create_array('i', 5, 1), i, s = 0;"
       "for (i = 0; i < 5; i += 1) a[i] = i * i; for (i = 0; i < 5; i += 1) s += a[i]; s; a[4];",
       "30|16", nullptr},
      {"variable a = create_array('i', 3, 4, 2), i, j;"
       "for (i = 0; i < 3; i += 1) for (j = 0; j < 4; j += 1) a[i, j] = 10 * i + j; a[2, 3]; a[1, 0]; a[i - 1, j - 2];",
       "23|10|22", nullptr},
      {"variable a = create_array('i', 2, 2, 2, 3), i = 1; a[i, 0, i] = 5; a[1, 0, 1]; a[i, i, i];", "5|0", nullptr},
      {"variable a = create_array('i', 4, 1), i = 4; a[i];", "!-3", "Array dims out of bounds"},
      {"variable a = create_array('i', 4, 1), i = -1; a[i] = 3;", "3!-3", "Array dims out of bounds"},
      {"variable a = create_array('i', 3, 4, 2), i = 4; a[0, i];", "0!-3", "Array dims out of bounds"},
      {"variable a = create_array('i', 3, 4, 2); a[1];", "!-2", nullptr},
      {"variable a = create_array('i', 3, 1), i = \"0\"; a[i];", "!6", nullptr},
      {"variable a = create_array('i', 3, 1), i = 0; a[i] = \"s\";", "!6", nullptr},
      {"variable a = 7, i = 0; a[i];", "0!6", nullptr},
      {"variable c = create_array('c', 2, 1), i = 1; c[i] = 256 + 66; c[i]; c[0];", "66|0", nullptr},
      {"variable s = create_array('s', 2, 1), i = 1; s[i];", "!-3", "Array Element uninitialized."},
      {"variable s = create_array('s', 2, 1), i = 1, t = \"ab\"; s[i] = t; t = strcat(t, \"c\"); s[i]; t;"
       "s[i] = strcat(t, \"d\"); s[1];",
       "\"ab\"|\"abc\"|\"abcd\"", nullptr},
      {"variable a = create_array('i', 2, 1), b = a, i = 1; b[i] = 8; a[i];", "8", nullptr},
      {"variable i = 2; HOST_INTS[i]; HOST_INTS[i] = 9; HOST_INTS[i];", "3|9|2!7", nullptr},
      {"variable i = 66; HOST_TABLE[i] = 'b'; HOST_TABLE[i];", "98", nullptr},
      {"variable u = create_array(200, 2, 1), i = 0; u[i] = make_thing(); u[i]; u[1];", "?!-3",
       "Array Element uninitialized."},
  };
  for (const Case &c : cases) {
    Messages.clear();
    // Wrapping the case in a function makes its variables locals, which the engine's own element
    // access needs. Each case redefines the same function, and what it leaves on the stack is the
    // result compared.
    std::string text = std::string("define t_elements() { ") + c.code + " } t_elements();";
    EXPECT_EQ(run(text), c.stack) << c.code;
    if (c.message != nullptr) {
      EXPECT_TRUE(said(c.message)) << c.code << " should say " << c.message;
    }
  }
}

// The shapes the engine does in one step (a[i] = x + y, s += a[i], the
// indices locals) with each case it leaves to aget and aput: the same
// results and errors as those give.
TEST_F(KilnArray, ElementStepsAndWhatTheyLeaveToTheIntrinsics) {
  // A surplus index is not an error: a[i, i] on one dimension uses the last index and leaves the
  // other 1 below the total, giving "1|4". The right side is evaluated before the index, so an
  // uninitialized i still leaves the 2 from x + 1, whereas a division by zero leaves nothing.
  // Characters wrap here as well: 200 + 100 = 300 is stored as 300 - 256 = 44.
  const Case cases[] = {
      {"variable m = create_array('i', 3, 4, 2), x = 1, y = 1, i = 3, v = 5; m[x + y, i] = v; m[2, 3];", "5", nullptr},
      {"variable m = create_array('i', 3, 4, 2), i = 1, j = 2, s = 0; m[i, j] = 7; s += m[i, j]; s -= m[i, j];"
       "s += m[i, j]; s;",
       "7", nullptr},
      {"variable a = create_array('i', 2, 2, 2, 3), i = 1, j = 0, k = 1, s = 0; a[i, j, k] = 9; s += a[i, j, k];"
       "a[i, j, k] = s + s; a[1, 0, 1];",
       "18", nullptr},
      {"variable a = create_array('i', 3, 1), i = 1, s = 0; a[i] = 4; s += a[i, i]; s;", "1|4", nullptr},
      {"variable a = create_array('i', 3, 1), i = -1, x = 1; a[i] = x + 1;", "2!-3", "Array dims out of bounds"},
      {"variable a = create_array('i', 3, 1), i = 3, s = 0; s += a[i];", "!-3", "Array dims out of bounds"},
      {"variable a = create_array('i', 3, 1), i, x = 1; a[i] = x + 1;", "2!-3", "Variable uninitialized."},
      {"variable a = create_array('i', 3, 1), i = 0, x = 1, y = 0; a[i] = x / y;", "!8", nullptr},
      {"variable a = create_array('c', 3, 1), i = 2, x = 200, s = 0; a[i] = x + 100; s += a[i]; s;", "44", nullptr},
      {"variable h = HOST_INTS, i = 1, x = 1, s = 0; s += h[i]; h[i] = x + 1;", "2|1!7", nullptr},
      {"variable h = HOST_TABLE, i = 70, x = 1, s = 0; h[i] = x + 1; s += h[i]; s;", "2", nullptr},
      {"variable r = OWN_READ_ONLY, i = 1, x = 1, s = 0; s += r[i]; r[i] = x + 1;", "2|1!7", nullptr},
      {"variable a = create_array('s', 2, 1), i = 0, s = 0; a[i] = \"x\"; s += a[i];", "!6", nullptr},
      {"variable a = create_array('i', 2, 1), i = 0, s = \"t\"; a[i] = 4; s = a[i]; s;", "4", nullptr},
      {"variable a = create_array('i', 2, 1), i = 1, s = \"t\"; s += a[i];", "!6", nullptr},
      {"variable a = 5, i = 0, x = 1; a[i] = x + 1;", "2|0!6", nullptr},
      {"variable a = create_array('i', 2, 1), i = \"0\", x = 1; a[i] = x + 1;", "2!6", nullptr},
      {"variable a = create_array(200, 2, 1), i = 0, s = 0; a[i] = make_thing(); s += a[i];", "!6", nullptr},
  };
  for (const Case &c : cases) {
    Messages.clear();
    std::string text = std::string("define t_steps() { ") + c.code + " } t_steps();";
    EXPECT_EQ(run(text), c.stack) << c.code;
    if (c.message != nullptr) {
      EXPECT_TRUE(said(c.message)) << c.code << " should say " << c.message;
    }
  }
  // aput with its value missing, the stack empty below the index: Stack
  // Underflow, nothing read from below the stack.
  EXPECT_EQ(run(".( [ a i ] 105 3 1 create_array =a 0 =i i a aput ) t_missing\n.t_missing\n"), "!-2");
  // A global array, a global total.
  EXPECT_EQ(run("variable G = create_array('i', 4, 1), T = 0;"
                "define t_global() { variable i = 2, x = 5; G[i] = x + 1; T += G[i]; T -= G[i]; T = G[i]; }"
                "t_global(); T; G[2];"),
            "6|6");
}

TEST_F(KilnArray, HostCharacterArrayWritesTheHostTable) {
  // Other tests write to this table, and the reads below expect a zero at 255.
  memset(Host_Table, 0, sizeof Host_Table);
  EXPECT_EQ(run("HOST_TABLE[65] = 'a'; HOST_TABLE[65]; HOST_TABLE[255]; array_info(HOST_TABLE);"), "97|0|4|256|1");
  // Read through the host's own variable, this shows that the script wrote to the host's storage
  // and not to a copy.
  EXPECT_EQ(Host_Table[65], 'a');
  EXPECT_EQ(run("HOST_TABLE[256];"), "!-3");
  // The host array is static: references come and go, the table stays.
  EXPECT_EQ(run("variable h = HOST_TABLE; h = 0; HOST_TABLE[65];"), "97");
  // The elements are writable but the name is not: assigning to it gives error 7 and leaves the 1
  // on the stack.
  EXPECT_EQ(run("HOST_TABLE = 1;"), "1!7");
}

TEST_F(KilnArray, CreateArrayFromTheHost) {
  EXPECT_EQ(KLcreate_array(nullptr, 1, 4, 1, 1, 'a', 0), nullptr);
  EXPECT_EQ(KLcreate_array(nullptr, 4, 1, 1, 1, 'i', 0), nullptr);
  // The product is 2 to the power 60, far past what an int can hold, so the size must be refused,
  // not wrapped to a small allocation.
  EXPECT_EQ(KLcreate_array(nullptr, 3, 1 << 20, 1 << 20, 1 << 20, 'c', 0), nullptr);
  // Two dimensions with sizes 0 and -3, plus a 9 in the unused third place, to exercise each
  // adjustment checked below.
  Kiln_User_Object *u = KLcreate_array(nullptr, 2, 0, -3, 9, 'c', 0);
  ASSERT_NE(u, nullptr);
  Kiln_Array *a = (Kiln_Array *)u->data;
  EXPECT_EQ(a->size[0], 1);  // sizes below 1 become 1, sizes past the dimensions are 1
  EXPECT_EQ(a->size[1], 1);
  EXPECT_EQ(a->size[2], 1);
  // The object was never pushed or stored in a variable, so the test has to free it itself.
  Kiln_free_user_object(u);
}

}  // namespace
