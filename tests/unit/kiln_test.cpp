// The compile step and the engine, driven with postfix words as the parser
// emits them, against a small test host of intrinsics.
#include "kiln/kiln.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "kiln/klclass.h"
#include "kiln/klerr.h"
#include "kiln/klparse.h"
#include "kiln/klstd.h"

namespace {

// Exercises the Kiln interpreter from two sides: postfix words go one at a time to KLcompile
// through rpn(), and source text goes through Kiln_load_string. A small table of host functions
// and variables gives the programs something to call, fail in and assign to. Most checks compare
// Kiln_Error and a text picture of the run stack, while error messages and trace output are caught
// by two hooks. The interpreter is initialised once and keeps its definitions from test to test,
// so names are mostly distinct and the fixture resets the stack, errors and trace flags instead.
std::vector<std::string> Messages;
// Trace and traceback output in one string, so expectations do not depend on how it was cut into
// calls.
std::string Dump;
// Counts the runs of t_len, which lets a test prove that the function was not entered.
int Host_Calls = 0;
// What t_pushy read after its pushes.
int Seen_Arg = 0;
int Host_Int = 3;
// Aims at Host_Int, so the script names T_INT, T_PTR and T_RO all reach the same integer.
int *Host_Ptr = &Host_Int;
char Host_Str[16] = "host";

void collect(const char *text) { Messages.push_back(text); }
void dump(const char *text) { Dump += text; }

// Declared early because t_redefine feeds words to the compiler from inside a running intrinsic.
void rpn(const char *text);

void t_fail(void) {
  // Keeps an error that is already pending instead of replacing it.
  if (!Kiln_Error) Kiln_Error = KL_INTRINSIC_ERROR;
}
void t_clear(void) { Kiln_clear_error(); }
int t_len(char *s) {
  Host_Calls++;
  return (int)strlen(s);
}
// Integer arguments arrive as pointers, strings as plain char pointers.
int t_add(int *a, int *b) { return *a + *b; }
char *t_twice(char *s) {
  // Static because the caller reads the result after the function has returned. The next call
  // overwrites it, and snprintf cuts a result longer than 63 characters.
  static char buf[64];
  snprintf(buf, sizeof buf, "%s%s", s, s);
  return buf;
}
// A null from a function declared to return a string is expected to raise KL_INTRINSIC_ERROR.
char *t_null(void) { return nullptr; }
// Pushes before it reads its argument again.
void t_pushy(int *n) {
  for (int i = 0; i < 3; i++) Kiln_push_string("pushed");
  // The pushes may reuse the stack slot the argument came from, so the value survives only if n
  // points at a copy.
  Seen_Arg = *n;
}
// Redefines the function that is running it.
void t_redefine(void) { rpn("( \"new\" ) selfdef"); }

// The type strings hold one letter per argument, as in "ii" for t_add. T_RO differs from T_INT
// only in its last field, which makes assignment fail with KL_READ_ONLY. t_many declares eight
// parameters, more than a call accepts, so the call is refused. The end marker has to stay last.
Kiln_Name_Record Test_Table[] = {
    MAKE_INTRINSIC("t_fail", t_fail, 0, KL_VOID_TYPE, nullptr),
    MAKE_INTRINSIC("t_clear", t_clear, 0, KL_VOID_TYPE, nullptr),
    MAKE_INTRINSIC("t_len", t_len, 1, INT_TYPE, "s"),
    MAKE_INTRINSIC("t_add", t_add, 2, INT_TYPE, "ii"),
    MAKE_INTRINSIC("t_twice", t_twice, 1, STRING_TYPE, "s"),
    MAKE_INTRINSIC("t_null", t_null, 0, STRING_TYPE, nullptr),
    MAKE_INTRINSIC("t_pushy", t_pushy, 1, KL_VOID_TYPE, "i"),
    MAKE_INTRINSIC("t_redefine", t_redefine, 0, KL_VOID_TYPE, nullptr),
    MAKE_INTRINSIC("t_many", t_fail, 8, KL_VOID_TYPE, nullptr),
    MAKE_INTRINSIC("t_pop", KLdo_pop, 0, KL_VOID_TYPE, nullptr),
    MAKE_VARIABLE("T_INT", &Host_Int, INT_TYPE, 0),
    MAKE_VARIABLE("T_PTR", &Host_Ptr, KL_PTR_INT_TYPE, 0),
    MAKE_VARIABLE("T_STR", Host_Str, STRING_TYPE, 0),
    MAKE_VARIABLE("T_RO", &Host_Int, INT_TYPE, 1),
    KILN_END_TABLE};

// Hands each word of the text to the compile step; "..." may hold blanks.
void rpn(const char *text) {
  // An error does not stop the loop: the words after a failing one are still handed over, so a
  // program's expected stack includes what they do in that state.
  const char *p = text;
  while (*p) {
    while (*p == ' ') p++;
    if (!*p) break;
    std::string w;
    // Both quotes stay part of the word, since they tell the compiler that it is a string. There
    // is no escape for a quote inside.
    if (*p == '"') {
      w += *p++;
      while (*p && *p != '"') w += *p++;
      if (*p) w += *p++;
    } else {
      while (*p && *p != ' ') w += *p++;
    }
    // KLcompile takes a writable, zero-terminated buffer, so each word gets its own copy.
    std::vector<char> buf(w.begin(), w.end());
    buf.push_back(0);
    KLcompile(buf.data());
  }
}

// Prints from bottom to top: integers bare, strings in quotes, references as & and a name, other
// types as "?". Quoting keeps the string "5" apart from the integer 5.
std::string stack_text() {
  std::string s;
  // KLStack_Pointer stands one past the top value.
  for (Kiln_Object *o = KLRun_Stack; o < KLStack_Pointer; o++) {
    if (!s.empty()) s += ' ';
    if (o->data_type == INT_TYPE)
      s += std::to_string(o->v.i_val);
    else if (o->data_type == STRING_TYPE)
      s += std::string("\"") + o->v.s_val + "\"";
    else if (o->data_type == KL_REF_TYPE)
      s += std::string("&") + o->v.n_val->name;
    else
      s += "?";
  }
  return s;
}

// Pops through the engine instead of moving the pointer, so each value leaves the stack the
// ordinary way.
void clear_stack() {
  while (KLstack_depth() > 0) KLdo_pop();
}

// Shares one interpreter among the tests while giving each its own captured messages and a clean
// stack.
class Kiln : public ::testing::Test {
 protected:
  void SetUp() override {
    // Initialising and adding the table happen once per process; the flag is set last, so a failed
    // attempt is not mistaken for a finished one.
    static bool ready = false;
    if (!ready) {
      ASSERT_EQ(init_Kiln(), 1);
      ASSERT_EQ(Kiln_add_table(Test_Table, "Test"), 1);
      ready = true;
    }
    // Hooked again for each test, because the hooks are global and other test groups set them too.
    Kiln_Error_Routine = collect;
    Kiln_Dump_Routine = dump;
    Messages.clear();
    Dump.clear();
  }
  void TearDown() override {
    clear_stack();
    Kiln_Error = 0;
    // Returns the interpreter to its top-level state after tests that end in the middle of a
    // failure. Errors are zeroed before it and again at the end, so the next test starts from 0
    // whatever the unwinding leaves.
    Kiln_restart(1);
    Kiln_Trace = Kiln_Traceback = 0;
    Kiln_Error = 0;
  }
  bool said(const std::string &m) {
    for (const std::string &s : Messages)
      if (s == m) return true;
    return false;
  }
};

struct Program {
  // Postfix text in which "( body ) name" defines a function and "[ x ]" declares variables.
  // Parameters are assigned in reverse because the last argument is on top: in 5 3 p_sub, =b takes
  // 3 and =a takes 5, and a b - leaves 2.
  const char *words;
  // The run stack afterwards as stack_text prints it, bottom first.
  const char *stack;
  // The expected Kiln_Error, 0 for success. A failing row may still leave values that were pushed
  // before the failure.
  int error;
};

// Each row starts from an empty stack and no error.
const Program Programs[] = {
    // functions and locals
    {"( [ a b ] =b =a a b - return ) p_sub 5 3 p_sub", "2", 0},
    {"( [ a ] =a a 1 + ) p_inc [ pa ] 10 =pa pa p_inc pa", "11 10", 0},
    {"( 1 return 2 ) p_ret p_ret", "1", 0},
    // conditionals
    {"0 { 1 } { 2 } if", "", 0},
    {"1 { 1 } { 2 } if", "2", 0},
    {"0 { 5 } !if 1 { 6 } !if", "5", 0},
    {"1 { 10 } { 20 } else 0 { 10 } { 20 } else", "10 20", 0},
    // loops
    {"5 1 -2 { } _for", "5 3 1", 0},
    {"1 3 1 { 2 * } _for", "2 4 6", 0},
    {"0 { 7 } loop -3 { 7 } loop 3 { 7 } loop", "7 7 7", 0},
    {"[ w ] 0 =w [ wn ] 0 =wn { w 5 < } { ++w w 2 mod 0 == { continue } if ++wn } while wn", "3", 0},
    {"[ b ] 0 =b { 1 } { ++b b 3 == { break } if } while b", "3", 0},
    {"[ fi ] { 0 =fi } { fi 3 < } { ++fi } { fi } for", "0 1 2", 0},
    {"[ fc ] [ fs ] 0 =fs { 0 =fc } { fc 4 < } { ++fc } { fc 2 == { continue } if fc +=fs } for fs", "4", 0},
    {"[ fv ] 0 =fv { ++fv fv 4 == { break } if } forever fv", "4", 0},
    {"[ dw ] 0 =dw { ++dw } { dw 3 < } do_while dw", "3", 0},
    {"[ lb ] 0 =lb 10 { ++lb lb 2 == { break } if } loop lb", "2", 0},
    // switch, andelse, orelse
    {"2 { 1 == : 100 } { 2 == : 200 } { 300 } switch", "200", 0},
    {"5 { 1 == : 100 } { 9 } switch", "5 9", 0},
    {"{ 0 } { 1 } { 2 } orelse", "1", 0},
    {"{ 1 } { 0 } { 2 } andelse { 1 } { 3 } andelse", "0 3", 0},
    {"[ sb ] 0 =sb { ++sb 1 { t_pop 7 break } switch } forever sb", "7 1", 0},
    // unwinding where the block engine leaves its flags: continue in a while
    // test still pops the test; a break in a for header runs the body once more
    {"[ wc ] 0 =wc { ++wc wc 3 < 1 { continue } if } { } while wc", "3", 0},
    {"[ fh ] 0 =fh { fh 1 + break } { fh 15 < } { ++fh } { 7 } for", "1 7", 0},
    // a construct's blocks are its block instructions; a literal between runs in place
    {"[ q ] ( 0 =q { q 2 < } \"x\" { ++q } while q ) p_gap p_gap", "\"x\" 2", 0},
    // assignment
    {"[ x ] 1 =x ++x 3 +=x x", "5", 0},
    {"[ y ] 10 =y 4 -=y --y y", "5", 0},
    {"T_INT 7 =T_INT T_INT 5 +=T_PTR T_PTR 3 =T_INT", "3 7 12", 0},
    {"T_STR", "\"host\"", 0},
    {"1 =T_STR", "1", KL_READ_ONLY},
    {"1 =T_RO", "1", KL_READ_ONLY},
    {"( ) p_fn 1 =p_fn", "1", KL_DUPLICATE_DEFINITION},
    {"[ ys ] \"s\" =ys ++ys", "", KL_TYPE_MISMATCH},
    // integer operators, with the two's-complement wrap done safely
    {"7 2 / -7 2 / 7 2 mod -7 2 mod", "3 -3 1 -1", 0},
    {"1 4 shl -16 2 shr 1 33 shl 5 3 & 5 3 | 5 3 xor", "16 -4 2 1 7 6", 0},
    {"0 5 and 0 5 or 0 not 3 not 0 ~", "0 1 1 0 -1", 0},
    {"-5 sign 0 sign 7 sign -4 abs 21 mul2 5 chs 6 sqr", "-1 0 1 4 42 -5 36", 0},
    {"3 4 < 4 4 <= 5 4 > 4 4 >= 4 4 == 4 4 !=", "1 1 1 1 1 0", 0},
    {"2147483647 1 + 2147483647 chs 1 - -1 /", "-2147483648 -2147483648", 0},
    {"2147483647 chs 1 - -1 mod 2147483647 chs 1 - abs 65536 sqr", "0 -2147483648 0", 0},
    {"5 0 /", "", KL_DIVIDE_ERROR},
    {"5 0 mod", "", KL_DIVIDE_ERROR},
    {"\"a\" \"b\" +", "", KL_UNKNOWN_ERROR},
    {"1 \"b\" +", "", KL_TYPE_MISMATCH},
    {"1 2 exch", "2 1", 0},
    // inside code an integer literal meets its operator or assignment directly
    {"( 2147483647 1 + 7 2 / -7 2 mod 3 4 < ) p_lit p_lit", "-2147483648 3 -1 1", 0},
    {"( 5 0 / ) p_ldiv p_ldiv", "", KL_DIVIDE_ERROR},
    {"( \"a\" 1 - ) p_lstr p_lstr", "", KL_UNKNOWN_ERROR},
    {"( [ m ] 10 =m 4 -=m ++m 2 +=m m ) p_lasg p_lasg", "9", 0},
    {"( [ q ] \"s\" =q 5 =q q ) p_lrel p_lrel", "5", 0},
    {"( [ u ] 3 +=u ) p_lun p_lun", "", KL_TYPE_MISMATCH},
    {"( [ sv ] \"s\" =sv 3 +=sv ) p_lsv p_lsv", "", KL_TYPE_MISMATCH},
    {"[ lg2 ] 1 =lg2 ( 4 +=lg2 ) p_lg2 ( ) lg2 p_lg2", "4", KL_DUPLICATE_DEFINITION},
    {"[ gv ] 5 =gv ( [ v ] 7 =v v 2 / v 3 - v 0 < gv 1 - ) p_var p_var", "3 4 0 4", 0},
    {"( [ vz ] 7 =vz vz 0 / ) p_vz p_vz", "", KL_DIVIDE_ERROR},
    {"( [ vu ] vu 1 + ) p_vu p_vu", "", KL_UNKNOWN_ERROR},
    {"( [ vs ] \"s\" =vs vs 1 + ) p_vs p_vs", "", KL_UNKNOWN_ERROR},
    // intrinsics
    {"\"abc\" t_len 2 3 t_add \"ab\" t_twice", "3 5 \"abab\"", 0},
    {"t_null", "", KL_INTRINSIC_ERROR},
    {"5 t_len", "", KL_TYPE_MISMATCH},
    {"\"x\" 1 t_add", "", KL_TYPE_MISMATCH},
    // references
    {"( 77 ) p_rf [ gr ] &p_rf =gr gr &T_INT", "77 &T_INT", 0},
    // byte-compiled words: directive, operator, table name, static record (t_len)
    {"1 { 2 } @#0if 1 2 @#1+ [ bc ] 5 =bc @#2bc \"abc\" @#3AAC", "2 3 5 3", 0},
    {"@#9AAA", "", KL_UNKNOWN_ERROR},
    {"@x", "", KL_UNKNOWN_ERROR},
    // bad words
    {"1 { 2 } 3", "1", KL_SYNTAX_ERROR},
    {"return", "", KL_UNDEFINED_NAME},
    {"break", "", KL_UNDEFINED_NAME},
    {"continue", "", KL_UNDEFINED_NAME},
    {"1 { break } if [ after ] 0 =after 3 { ++after } loop after", "3", 0},
    {"no_such_name", "", KL_UNDEFINED_NAME},
    {"( 1 ) { 2 }", "", KL_UNKNOWN_ERROR},                            // a block is no function name
    {"[ selfref ] &selfref =selfref selfref", "", KL_UNKNOWN_ERROR},  // a reference to itself
    {"( 1 ) t_len", "", KL_DUPLICATE_DEFINITION},
};

// Each row from an empty stack: its error and what it leaves.
static void expect_results(const Program *rows, size_t n) {
  // Definitions made by one row stay visible to the next, since the stack and the error are the
  // only things reset here.
  for (const Program *p = rows; p < rows + n; p++) {
    // Attaches the program text to failures, as the rows share the same two checks.
    SCOPED_TRACE(p->words);
    clear_stack();
    Kiln_Error = 0;
    rpn(p->words);
    EXPECT_EQ(Kiln_Error, p->error);
    EXPECT_EQ(stack_text(), p->stack);
    // A deliberate error must not reach clear_stack or the code that follows the table.
    Kiln_Error = 0;
  }
}

// Some rows worth tracing: 5 1 -2 { } _for pushes the counter at 5, 3 and 1 and stops before
// passing 1. A switch that matches no case leaves its value for the last block, hence "5 9".
// Division truncates toward zero, so -7 2 / gives -3 and -7 2 mod gives -1. A shift count of 33
// acts as 1, so 1 33 shl gives 2.
TEST_F(Kiln, ProgramsLeaveTheirResults) { expect_results(Programs, sizeof Programs / sizeof Programs[0]); }

TEST_F(Kiln, PendingBlocksWaitForTheirDirective) {
  // Blocks are merely held until a directive such as if or while says what to do with them, so
  // nothing has run yet.
  rpn("{ 1 } { 2 }");
  EXPECT_EQ(stack_text(), "");
  // An ordinary word cannot follow waiting blocks.
  rpn("1");
  EXPECT_EQ(Kiln_Error, KL_SYNTAX_ERROR);
  Kiln_Error = 0;
  clear_stack();
  // Nine blocks can wait at once; the tenth, sent separately, overflows the buffer.
  rpn("{ 1 } { 2 } { 3 } { 4 } { 5 } { 6 } { 7 } { 8 } { 9 }");
  EXPECT_EQ(Kiln_Error, 0);
  rpn("{ 10 }");
  EXPECT_TRUE(said("Interpret stack overflow."));
  Kiln_Error = 0;
  rpn("1 { 3 } if");  // the buffer was reset
  EXPECT_EQ(stack_text(), "3");
}

TEST_F(Kiln, ErrorBlockResumesOnlyWhenCleared) {
  // t_fail starts the error block, t_clear removes the error, and execution goes on behind the
  // failing call, so 2 is still pushed.
  rpn("( { t_clear } ERROR_BLOCK 1 t_fail 2 ) e_clears e_clears");
  EXPECT_EQ(Kiln_Error, 0);
  EXPECT_EQ(stack_text(), "1 2");
  clear_stack();

  // The block runs and pushes 9 but leaves the error standing, so the function is abandoned before
  // its 2.
  rpn("( { 9 } ERROR_BLOCK 1 t_fail 2 ) e_keeps e_keeps");
  EXPECT_EQ(Kiln_Error, KL_INTRINSIC_ERROR);
  EXPECT_EQ(stack_text(), "1 9");
  Kiln_Error = 0;
  clear_stack();

  rpn("( { t_clear } ERROR_BLOCK 5 t_len 2 ) e_type e_type");
  EXPECT_EQ(Kiln_Error, KL_TYPE_MISMATCH);  // never caught
  Kiln_Error = 0;
  clear_stack();

  // The block clears the first error and then raises one itself. It must not be entered again for
  // its own failure, or the call would not end.
  rpn("( { t_clear t_fail } ERROR_BLOCK t_fail 2 ) e_again e_again");
  EXPECT_EQ(Kiln_Error, KL_INTRINSIC_ERROR);  // no endless re-run
  EXPECT_EQ(stack_text(), "");
  Kiln_Error = 0;

  // Resumes after the construct that held the failure; the switch value is released.
  rpn("( { t_clear } ERROR_BLOCK 3 { \"v\" { t_fail } switch } loop 5 ) e_loop e_loop");
  EXPECT_EQ(Kiln_Error, 0);
  // One "v" instead of three: the failure on the first pass ends the whole loop, and execution
  // continues with the 5 after it.
  EXPECT_EQ(stack_text(), "\"v\" 5");
  clear_stack();

  // Runs the block on request with no error pending.
  rpn("( { 4 } ERROR_BLOCK EXECUTE_ERROR_BLOCK ) e_exec e_exec");
  EXPECT_EQ(stack_text(), "4");
  EXPECT_EQ(Kiln_clear_error(), 0);  // no error block running
}

TEST_F(Kiln, ExitAndUserBlocks) {
  // The exit block still runs after an early return, so 99 lands on top of the 1.
  rpn("( { 99 } EXIT_BLOCK 1 return 2 ) x_ret x_ret");
  EXPECT_EQ(stack_text(), "1 99");
  clear_stack();
  // Leaving through an error skips the exit block: no 99 appears.
  rpn("( { 99 } EXIT_BLOCK t_fail ) x_err x_err");
  EXPECT_EQ(stack_text(), "");
  Kiln_Error = 0;
  // A user block is stored when set and runs each time it is asked for, here twice.
  rpn("( { 42 } USER_BLOCK0 X_USER_BLOCK0 X_USER_BLOCK0 ) x_user x_user");
  EXPECT_EQ(stack_text(), "42 42");
  // Number 1 was not set in this function, which is an error and not a silent no-op.
  rpn("( X_USER_BLOCK1 ) x_none x_none");
  EXPECT_TRUE(said("No User Block"));
  Kiln_Error = 0;
  rpn("( EXECUTE_ERROR_BLOCK ) x_noerr x_noerr");
  EXPECT_TRUE(said("No Error Block"));
  Kiln_Error = 0;
  clear_stack();
  // Each call has its own user blocks and exit block, whatever its callers
  // and callees set, and gets its caller's back when it returns.
  rpn("( { 7 } USER_BLOCK0 X_USER_BLOCK0 ) x_inner");
  rpn("( X_USER_BLOCK0 ) x_bare");
  // x_inner pushes 7 from its own block 0, the caller's block 0 is then still the one that pushes
  // 5, and the exit block adds 9 at the end.
  rpn("( { 5 } USER_BLOCK0 { 9 } EXIT_BLOCK x_inner X_USER_BLOCK0 ) x_outer x_outer");
  EXPECT_EQ(stack_text(), "7 5 9");
  // x_bare has no block of its own and must not fall back on the one its caller set.
  rpn("( { 5 } USER_BLOCK0 x_bare ) x_callee x_callee");
  EXPECT_TRUE(said("No User Block"));
  Kiln_Error = 0;
}

TEST_F(Kiln, LocalsAreFramedAndLimited) {
  // 50 locals per frame: four nested frames fill the 200 slots, a fifth fails.
  std::string locals = "[";
  for (int i = 0; i < 50; i++) locals += " l" + std::to_string(i);
  locals += " ]";
  // The empty definition comes first because a function's name is not known inside its own first
  // body. depth is a global, so it counts calls across the frames.
  rpn("[ depth ] 0 =depth ( ) deep");
  // Writing l49 touches the last slot of each frame. The recursion stops when depth is 4, and each
  // frame returns its l49, giving four ones.
  rpn(("( " + locals + " ++depth 1 =l49 depth 4 < { deep } if l49 ) deep").c_str());
  rpn("deep");
  EXPECT_EQ(Kiln_Error, 0);
  EXPECT_EQ(stack_text(), "1 1 1 1");
  clear_stack();
  // A call without locals still begins on the full local stack.
  clear_stack();
  rpn("0 =depth ( 7 ) none ( ) deep0");
  // The fourth frame calls a function that needs no local slots, which has to work although all
  // 200 are taken.
  rpn(("( " + locals + " ++depth 1 =l49 depth 4 < { deep0 } { none } else ) deep0").c_str());
  rpn("deep0");
  EXPECT_EQ(Kiln_Error, 0);
  EXPECT_EQ(stack_text(), "7");
  clear_stack();
  rpn("0 =depth ( ) deep5");
  // The same recursion with a limit of 5: the fifth frame would need slots 201 to 250.
  rpn(("( " + locals + " ++depth depth 5 < { deep5 } if ) deep5").c_str());
  rpn("deep5");
  EXPECT_TRUE(said("Local Variable Stack Overflow!"));
  Kiln_Error = 0;

  // The 51st local is refused and the definition fails.
  rpn(("( " + locals + " [ l50 ] 1 ) toomany").c_str());
  // After the refusal the name must stay undefined and the compiler must be back outside a
  // definition, or later words would be swallowed into the broken body.
  EXPECT_TRUE(said("Table size exceeded!"));
  EXPECT_EQ(Kiln_is_defined("toomany"), 0);
  EXPECT_EQ(KLDefining_Function, 0);
  Kiln_Error = 0;
  // A declared local that has not been assigned may not be read.
  rpn("( [ v ] v ) uninit uninit");
  EXPECT_TRUE(said("Variable uninitialized."));
}

TEST_F(Kiln, RecursionWithoutLocalsIsBounded) {
  // Without locals the slot limit is not reached, so call depth needs a bound of its own; it
  // reports the same message.
  rpn("( ) forever_down ( forever_down ) forever_down forever_down");
  EXPECT_TRUE(said("Local Variable Stack Overflow!"));
  Kiln_Error = 0;
  rpn("( [ n ] =n n 2 < { n return } if n 1 - fib n 2 - fib + ) fib");
  EXPECT_NE(Kiln_Error, 0);  // fib is not yet defined inside its own body
  Kiln_Error = 0;
  rpn("( ) fib ( [ n ] =n n 2 < { n return } if n 1 - fib n 2 - fib + ) fib 15 fib");
  EXPECT_EQ(stack_text(), "610");
}

// if (n OP k) return n; takes one step in a function: each comparison at
// the ends of the integers, both ways.
TEST_F(Kiln, ComparedReturnsAtTheEdges) {
  const char *ops[] = {"<", "<=", ">", ">=", "==", "!="};
  // The extremes are where a comparison done by subtraction would overflow and give the wrong
  // sign.
  const int keys[] = {INT_MIN, -1, 0, 5, INT_MAX};
  for (int op = 0; op < 6; op++) {
    for (int k : keys) {
      // The function returns its argument if the comparison holds and 99 otherwise. None of the
      // tested arguments is 99, so the two outcomes cannot be confused.
      std::string def = "( [ n ] =n n " + std::to_string(k) + " " + ops[op] + " { n return } if 99 ) cmp_ret";
      rpn(def.c_str());
      // Computed in long long because k - 1 at INT_MIN and k + 1 at INT_MAX do not fit in an int;
      // the check below skips those values.
      for (long long x : {(long long)INT_MIN, (long long)k - 1, (long long)k, (long long)k + 1, (long long)INT_MAX}) {
        if (x < INT_MIN || x > INT_MAX) continue;
        int xi = (int)x;
        // The branches follow the order of ops, so the two have to be changed together.
        bool holds = op == 0 ? xi < k : op == 1 ? xi <= k : op == 2 ? xi > k : op == 3 ? xi >= k : op == 4 ? xi == k : xi != k;
        SCOPED_TRACE(def + " of " + std::to_string(xi));
        clear_stack();
        rpn((std::to_string(xi) + " cmp_ret").c_str());
        EXPECT_EQ(Kiln_Error, 0);
        EXPECT_EQ(stack_text(), holds ? std::to_string(xi) : "99");
      }
    }
  }
}

// The arguments a call takes straight into its parameters, and the return
// of a sum, as the plain instructions would do them.
TEST_F(Kiln, QuickCallsKeepThePlainResults) {
  // q_inc adds 1 to 2147483647, which wraps to -2147483648 and passes through q_id unchanged. In
  // q_two the single 7 goes to b, and the assignment to a then finds an empty stack. q_sret
  // returns a string from one branch and an integer from the other.
  const Program rows[] = {
      {"( [ a ] =a a ) q_id ( [ a ] =a a 1 + q_id ) q_inc 2147483647 q_inc", "-2147483648", 0},
      {"( [ a ] =a a 1 - q_id ) q_dec \"s\" q_dec", "", KL_UNKNOWN_ERROR},  // a string argument: the operator fails
      {"( [ a b ] =b =a a b - ) q_sub -2147483648 1 q_sub 5 \"x\" q_sub", "2147483647", KL_TYPE_MISMATCH},
      {"( [ a b c ] =c =b =a a b c ) q_three \"s\" 2 3 q_three 1 \"t\" 3 q_three", "\"s\" 2 3 1 \"t\" 3", 0},
      {"( [ a b ] =b =a b ) q_two 7 q_two", "", KL_STACK_UNDERFLOW},
      {"( [ u ] u 1 + q_id ) q_unset q_unset", "", KL_UNKNOWN_ERROR},
      {"( [ a b ] =a \"s\" =b a 1 < { b return } if 3 ) q_sret 0 q_sret 1 q_sret", "\"s\" 3", 0},
  };
  expect_results(rows, sizeof rows / sizeof rows[0]);
}

TEST_F(Kiln, DeeplyNestedBlocksInRecursionAreBounded) {
  // The body opens 29 blocks around a call to itself, so each level of recursion also enters 29
  // nested blocks. Going deeper must end in a reported error before the C stack runs out.
  std::string body = "( ";
  for (int i = 0; i < 29; i++) body += "1 { ";
  body += "nest ";
  for (int i = 0; i < 29; i++) body += "} if ";
  body += ") nest";
  rpn("( ) nest");
  rpn(body.c_str());
  // The nesting itself has to compile; 31 open blocks are refused in CompileErrorsRecoverCleanly.
  // That leaves the recursion as the cause of the failure below.
  ASSERT_EQ(Kiln_Error, 0);
  rpn("nest");
  EXPECT_TRUE(said("Local Variable Stack Overflow!"));
}

// Code compiled against a global keeps working once the name is a function.
TEST_F(Kiln, NamesRedefinedAsAnotherKind) {
  // read_kv was compiled while kv held 1. After kv becomes a function, the old code has to call
  // it, giving 9, and not read the former variable.
  rpn("[ kv ] 1 =kv ( kv ) read_kv ( 2 =kv ) write_kv ( 9 ) kv read_kv");
  EXPECT_EQ(stack_text(), "9");
  // The store compiled into write_kv now aims at a function and must be refused, not overwrite the
  // definition.
  rpn("write_kv");
  EXPECT_EQ(Kiln_Error, KL_DUPLICATE_DEFINITION);
}

TEST_F(Kiln, AutoloadLoadsTheFileOnFirstCall) {
  // Written to the build directory so the source tree stays clean, and removed at the end.
  std::string good = std::string(TEV_BINARY_DIR) + "/kiln_test_auto.kl";
  std::string bad = std::string(TEV_BINARY_DIR) + "/kiln_test_noauto.kl";
  FILE *f = fopen(good.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs("define auto_twice(a) { return a * 2; }\n", f);
  fclose(f);
  f = fopen(bad.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs("variable unrelated;\n", f);
  fclose(f);
  // Registers a name together with the file that should define it.
  ASSERT_EQ(Kiln_autoload("auto_twice", good.c_str()), 0);
  ASSERT_EQ(Kiln_autoload("auto_never", bad.c_str()), 0);
  // use_auto is compiled before the file is loaded. Its first call loads the definition and its
  // second uses it, each giving 21 * 2.
  rpn("( 21 auto_twice ) use_auto use_auto use_auto");
  EXPECT_EQ(Kiln_Error, 0);
  EXPECT_EQ(stack_text(), "42 42");
  // This file loads without trouble but does not define the promised name, which must end in an
  // error and not in another attempt to load.
  rpn("auto_never");
  EXPECT_TRUE(said("Function did not autoload!"));
  remove(good.c_str());
  remove(bad.c_str());
}

TEST_F(Kiln, CompileErrorsRecoverCleanly) {
  std::string deep;
  // One pass past what the compiler allows to be open at once.
  for (int i = 0; i < 31; i++) deep += "{ ";
  rpn(deep.c_str());
  EXPECT_TRUE(said("Block Nesting too deep."));
  EXPECT_EQ(Kiln_Error, KL_UNKNOWN_ERROR);
  Kiln_Error = 0;
  // A definition may not begin inside a block of another.
  rpn("( [ a ] { ( } ) bad");
  EXPECT_TRUE(said("Function nesting illegal."));
  Kiln_Error = 0;
  // The closing parenthesis arrives while a block is still open, so the definition is dropped and
  // bad2 stays unknown.
  rpn("( [ a ] 1 =a { a ) ) bad2");
  EXPECT_TRUE(said("Function nesting illegal."));
  EXPECT_EQ(Kiln_is_defined("bad2"), 0);
  Kiln_Error = 0;
  rpn("{ 1 } { 2 } fi");
  EXPECT_EQ(Kiln_Error, KL_SYNTAX_ERROR);
  Kiln_Error = 0;
  // Each directive checks how many blocks are waiting: else and while need two and for needs four,
  // so these programs come up short.
  rpn("{ 1 } else");
  EXPECT_TRUE(said("Block needed."));
  Kiln_Error = 0;
  rpn("{ 1 } while");
  EXPECT_TRUE(said("Block needed for while."));
  Kiln_Error = 0;
  rpn("{ 1 } { 2 } for");
  EXPECT_TRUE(said("Block needed for for."));
  Kiln_Error = 0;
  rpn("t_many");
  EXPECT_TRUE(said("Function requires too many parameters"));
  Kiln_Error = 0;
  clear_stack();
  // Nothing of the failed attempts lingers.
  EXPECT_EQ(KLDefining_Function, 0);
  // A direct if, a definition and a call together show that no waiting blocks, open nesting or
  // half-made function survived the errors.
  rpn("1 { 2 } if ( 3 ) ok ok");
  EXPECT_EQ(Kiln_Error, 0);
  EXPECT_EQ(stack_text(), "2 3");
}

TEST_F(Kiln, StackOverflowEmptiesTheStack) {
  // Pushes a value before each recursive call, so the value stack fills before the bound on call
  // depth is reached.
  rpn("( ) flood ( 1 flood ) flood");
  rpn("flood");
  EXPECT_EQ(Kiln_Error, KL_STACK_OVERFLOW);
  EXPECT_EQ(KLstack_depth(), 0);
}

// A literal that would not fit on the stack overflows it, fused or not.
TEST_F(Kiln, LiteralOperandOnAFullStackOverflows) {
  rpn("( [ a ] 1 =a a 2 + ) full_add");
  // Leaves a single free slot. Reading a takes it, and the literal 2 then has no room, even though
  // an engine that joins the literal to its operator would not need to push it.
  for (int i = 0; i < KL_STACK_SIZE - 1; i++) Kiln_push_integer(i);
  rpn("full_add");
  EXPECT_EQ(Kiln_Error, KL_STACK_OVERFLOW);
  EXPECT_EQ(KLstack_depth(), 0);
}

// Borrowed literals are copied on assignment, and code being run survives
// its own redefinition.
TEST_F(Kiln, RedefinitionKeepsStringsAndRunningCode) {
  // Redefining setter discards the code that held "abc" and "res". The variable and the value
  // already on the stack must not depend on it.
  rpn("[ kept ] ( \"abc\" =kept \"res\" ) setter setter ( ) setter kept");
  EXPECT_EQ(stack_text(), "\"res\" \"abc\"");
  clear_stack();
  // The first call replaces selfdef while its old body is still running, and that body must go on
  // to push "old". The second call finds the new body.
  rpn("( ) selfdef ( t_redefine \"old\" ) selfdef selfdef selfdef");
  EXPECT_EQ(Kiln_Error, 0);
  EXPECT_EQ(stack_text(), "\"old\" \"new\"");
}

TEST_F(Kiln, IntegerArgumentsAreCopied) {
  rpn("7 t_pushy");
  EXPECT_EQ(Seen_Arg, 7);
  // The argument is gone from the stack and the three pushed strings remain.
  EXPECT_EQ(KLstack_depth(), 3);
}

TEST_F(Kiln, WrongArgumentTypeSkipsTheHost) {
  Host_Calls = 0;
  rpn("5 t_len");
  EXPECT_EQ(Kiln_Error, KL_TYPE_MISMATCH);
  // Types are checked before the call: t_len would otherwise treat the integer as a string
  // pointer.
  EXPECT_EQ(Host_Calls, 0);
}

TEST_F(Kiln, TraceAndTraceback) {
  rpn("( 1 ) tr_in ( tr_in ) tr_out");
  // Naming tr_out also traces what it calls, with one blank of indent per level.
  Kiln_trace_fun("tr_out");
  rpn("tr_out");
  EXPECT_EQ(Dump, ">>tr_out\n >>tr_in\n <<tr_in\n<<tr_out\n");
  Kiln_Trace = 0;
  Dump.clear();
  Kiln_Traceback = 1;
  // Three locals show the three ways of printing a value: an integer, a quoted string, and "?" for
  // one that was not set. The failing intrinsic is listed before the function that called it.
  rpn("( [ a b c ] 5 =a \"s\" =b t_fail ) tb tb");
  EXPECT_EQ(Dump,
            "Kiln Traceback: t_fail\n"
            "Kiln Traceback: tb\n  Local Variables:\n\t$0: 5\n\t$1: \"s\"\n\t$2: ?\n");
}

TEST_F(Kiln, HostCallsFunctionsAndHooks) {
  rpn("[ hook_sum ] ( [ a b ] =b =a a t_len b t_len + =hook_sum ) two_hook");
  // The two strings become the hook's arguments in order; their lengths, 2 and 3, add up to the 5
  // checked below.
  EXPECT_EQ(Kiln_run_hooks("two_hook", "ab", "cde"), 1);
  rpn("hook_sum");
  EXPECT_EQ(stack_text(), "5");
  // A hook that is not defined gives 0 and pushes nothing; the depth of 1 is the 5 from before.
  EXPECT_EQ(Kiln_run_hooks("no_hook", "x", nullptr), 0);
  EXPECT_EQ(KLstack_depth(), 1);
  // The result says that the function was found and called, not that it succeeded, so a caller has
  // to look at Kiln_Error as well.
  EXPECT_EQ(Kiln_execute_function("t_fail"), 1);
  EXPECT_TRUE(said("Kiln Error: Intrinsic Error"));
  // With an error pending the hook is not run, although it exists.
  EXPECT_EQ(Kiln_run_hooks("two_hook", "a", "b"), 0);  // an error is pending
  Kiln_Error = 0;
  EXPECT_EQ(Kiln_autoload("auto_fn", "auto.kl"), 0);
  // A name waiting to be autoloaded already counts as a function, the same answer a defined one
  // gives.
  EXPECT_EQ(Kiln_is_defined("auto_fn"), 2);
}

// The counterpart of Program for source text, with the same meaning of stack and error.
struct Script {
  // Infix source; an expression left as a statement, such as "g;", leaves its value on the stack,
  // which is how rows expose results.
  const char *source;
  const char *stack;
  int error;
};

// Source text through the loader; each row starts from an empty stack.
const Script Scripts[] = {
    {"define sub2(a, b) { return a - b; }\nsub2(5, 3);", "2", 0},
    {"variable g = 1;\ndefine shadow(g) { g = g + 10; return g; }\nshadow(5); g;", "15 1", 0},
    {"define fibs() {}\n"
     "define fibs(n) { if (n < 2) return n; return fibs(n - 1) + fibs(n - 2); }\nfibs(20);",
     "6765", 0},
    {"variable x = 1; x += 3; x -= 1; x;", "3", 0},
    {"7 / 2; -7 / 2; 7 mod 2; 2 * 3 + 4; (1 < 2) and (3 > 2);", "3 -3 1 10 1", 0},
    {"variable s = 0; variable i;\n"
     "for (i = 0; i < 5; i += 1) { if (i == 3) continue; s += i; }\ns;",
     "7", 0},
    {"variable n = 0; while (n < 10) { n += 1; if (n == 4) break; } n;", "4", 0},
    // comparisons that branch at once: a local, two locals, a computed value; the extremes
    {"define cmps(a, b) { variable n = 0; if (a < b) n += 1; if (a <= b) n += 2; if (a == b) n += 4;"
     " if (a > b) n += 8; if (a >= b) n += 16; if (a != b) n += 32; if (a < 3) n += 64;"
     " if (a >= 3) n += 128; if (a + 0 == 3) n += 256; return n; }\n"
     "cmps(1, 2); cmps(3, 3); cmps(0 - 2147483647 - 1, 2147483647); cmps(2147483647, 0 - 2147483647 - 1);",
     "99 406 99 184", 0},
    // for steps with continue and break, down and up; a while over a global
    {"define steps() { variable i, s = 0; for (i = 10; i > 0; i -= 3) { if (i == 7) continue; s = s * 10 + i; }"
     " for (i = 0; i < 100; i += 1) { if (i == 3) break; s += 1; } return s; }\n"
     "steps(); variable w = 0; while (w < 5) w += 2; w;",
     "1044 6", 0},
    // loops that test after the body: a loop's test just before a block
    // that returns, steps of a string, a local's and a global's last step,
    // the step that wraps, continue before the step; mod compared at once
    {"define rf() { variable n; for (n = 5; n != 4; --n) { } do { return n; } while (1); return 9; }\nrf();", "4",
     0},
    {"define ts() { variable i; for (i = 0; i < 3; i++) { i = \"x\"; } return i; }\nts();", "", KL_TYPE_MISMATCH},
    {"define wl() { variable i = 0, s = 0; while (i < 5) { s += i; i++; } return s; }\n"
     "wl(); variable g = 0, h = 0; while (g < 4) { h += 3; g += 1; } h;",
     "10 12", 0},
    {"define wr() { variable i, n = 0; for (i = 2147483646; i > 0; i++) n++; return n; }\nwr();\n"
     "define wc() { variable i = 0, s = 0; while (i < 6) { i++; if (i mod 2 == 0) continue; s += i; } return s; }\nwc();",
     "2 9", 0},
    {"define mc(x) { variable n = 0; if (x mod 3 == 0) n += 1; if (x mod -1 == 0) n += 2;"
     " if (x mod 7 != 0) n += 4; return n; }\nmc(0 - 2147483647 - 1); mc(21); mc(5);",
     "6 3 6", 0},
    {"define mz(x) { if (x mod 0 == 0) return 1; return 2; }\nmz(3);", "", KL_DIVIDE_ERROR},
    {"variable c = 0; do { c += 1; } while (c < 3); c;", "3", 0},
    {"variable t = 0; loop (4) t += 2; t; _for (1, 3, 1) { }", "8 1 2 3", 0},
    {"if (0) 1; else 2; !if (0) 3;", "2 3", 0},
    {"orelse { 0; } { 7; } { 9; } andelse { 1; } { 0; }", "7 0", 0},
    {"define sw(v) {\n switch (v) { case 1: \"one\"; } { case 2: \"two\"; } { pop(); \"other\"; }\n}\n"
     "sw(2); sw(9);",
     "\"two\" \"other\"", 0},
    {"define ex() { EXIT_BLOCK { \"exit\"; } \"body\"; return; \"never\"; }\nex();",
     "\"body\" \"exit\"", 0},
    {"define eb() { ERROR_BLOCK { _clear_error(); } t_fail(); \"after\"; }\neb();", "\"after\"", 0},
    {"is_defined(\"pop\"); define f_isdef() {} is_defined(\"f_isdef\");\n"
     "variable v_isdef; is_defined(\"v_isdef\"); is_defined(\"_traceback\"); is_defined(\"nope\");",
     "1 2 -2 -1 0", 0},
    {"strcat(\"ab\", \"cd\");", "\"abcd\"", 0},
    {"variable sc = \"ab\"; sc = strcat(sc, \"cd\"); sc = strcat(sc, sc); sc;", "\"abcdabcd\"", 0},

    // arrays are counted user objects: shared through variables, frames and results
    {"variable ar = create_array('i', 3, 1); ar[1] = 5; ar[1];", "5", 0},
    {"define keep(x) { return x; }\n"
     "variable ar2 = create_array('s', 2, 1); ar2 = keep(ar2); ar2[0] = \"q\"; ar2[0]; ar2 = 0;",
     "\"q\"", 0},
    {"variable ar3 = create_array('i', 1, 1); ar3 + 1;", "", KL_UNKNOWN_ERROR},
    {"variable ar4 = create_array('i', 1, 1); switch (ar4) { 1; }", "", KL_TYPE_MISMATCH},
    {"\"a\" + \"b\";", "", KL_UNKNOWN_ERROR},
    {"t_len(5);", "", KL_TYPE_MISMATCH},
    {"5 / 0;", "", KL_DIVIDE_ERROR},
    {"no_such_function();", "", KL_UNDEFINED_NAME},
    {"break;", "", KL_UNDEFINED_NAME},
    {"define rec() {}\ndefine rec() { rec(); }\nrec();", "", KL_UNKNOWN_ERROR},
};

TEST_F(Kiln, ScriptsFromSourceText) {
  // Rows that add powers of two record which branches ran. For cmps(1, 2) the true tests are <
  // (1), <= (2), != (32) and a < 3 (64), which make 99; cmps(3, 3) gives 2 + 4 + 16 + 128 + 256 =
  // 406. In steps(), i = 7 is skipped, so s goes 10, 104, 1041, and the second loop adds 3 for
  // 1044.
  for (const Script &sc : Scripts) {
    SCOPED_TRACE(sc.source);
    clear_stack();
    Kiln_Error = 0;
    Kiln_load_string(sc.source);
    EXPECT_EQ(Kiln_Error, sc.error);
    EXPECT_EQ(stack_text(), sc.stack);
    Kiln_Error = 0;
    // Failing rows can stop the loader partway, so the interpreter is restarted before the next
    // source.
    Kiln_restart(1);
  }
}

// After each failure the next load runs normally.
TEST_F(Kiln, LoaderRecoversAfterErrors) {
  // Two sources end with something still open, one recurses without end, and one fails inside its
  // own error block.
  const char *bad[] = {
      "if (1) { 5;",                         // block left open at end of source
      "define half(a) { variable b; a / 0",  // definition left open
      "define deep() {}\ndefine deep() { deep(); }\ndeep();",
      "define e2() { ERROR_BLOCK { t_fail(); } t_fail(); }\ne2();",
  };
  for (const char *src : bad) {
    SCOPED_TRACE(src);
    clear_stack();
    Kiln_Error = 0;
    Kiln_load_string(src);
    // Any error will do here; the point is what happens next.
    EXPECT_NE(Kiln_Error, 0);
    // The error goes first, then the restart unwinds, then leftover values are popped, so the good
    // source starts from the same state as in a fresh session.
    Kiln_Error = 0;
    Kiln_restart(1);
    clear_stack();
    // Uses a parameter, a local and a return, so it would show up damage to the frames as well as
    // to the parser: 21 * 2 gives 42.
    Kiln_load_string("define ok2(a) { variable b = 2; return a * b; }\nok2(21);");
    EXPECT_EQ(Kiln_Error, 0);
    EXPECT_EQ(stack_text(), "42");
    // A definition left open by the bad source must not still be collecting code.
    EXPECT_EQ(KLDefining_Function, 0);
  }
}

}  // namespace
