// Parser and loader: the postfix words each statement form emits (through a
// recording compile step), the errors of bad input, and that every load
// leaves the parser ready for the next one.
#include "kiln/klparse.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kiln/kiln.h"
#include "kiln/klerr.h"
#include "kiln/kltypes.h"

static std::string Words;                 // words received, separated by spaces
static std::vector<std::string> Reports;  // texts given to the error routine
static void (*On_Word)(const char *word); // test-specific reaction to a word

// The word is stored before On_Word runs, so words from a load started by the reaction come after
// the word that caused it.
static void record_word(char *word) {
  if (!Words.empty()) Words += ' ';
  Words += word;
  if (On_Word != nullptr) On_Word(word);
}
static void record_report(const char *s) { Reports.push_back(s); }

// The compile step is replaced by a recorder, so words are noted and not executed. Tests that need
// the real engine put KLcompile back themselves.
class KlparseTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  // These are process-wide settings; without this, a later test would run with the recorder or
  // with host hooks still installed.
  void TearDown() override {
    Kiln_Error = 0;
    Kiln_Error_Routine = nullptr;
    KLcompile_ptr = KLcompile;
    Kiln_User_Open_Kiln_Object = nullptr;
    Kiln_User_Close_Kiln_Object = nullptr;
    On_Word = nullptr;
  }
  // Also drops On_Word, so a test that uses it must set it after any reset. The host hooks are
  // left alone, which HostHooksOpenReadAndClose relies on when it calls emitted.
  static void reset() {
    Kiln_Error = 0;
    Kiln_Error_Routine = record_report;
    KLcompile_ptr = record_word;
    On_Word = nullptr;
    Words.clear();
    Reports.clear();
  }
  // Words emitted for a source text; the load must succeed.
  static std::string emitted(const char *text) {
    // Clears earlier words and reports first, so the result belongs to this text alone.
    reset();
    Kiln_load_string(text);
    EXPECT_EQ(Kiln_Error, 0) << text;
    EXPECT_TRUE(Reports.empty()) << text << ": " << (Reports.empty() ? "" : Reports[0]);
    return Words;
  }
  // Binary mode and an explicit size keep NUL bytes and carriage returns exactly as given. The
  // caller removes the file.
  static std::string temp_file(const std::string &name, const std::string &content) {
    std::string path = testing::TempDir() + "klparse_" + name;
    FILE *fp = fopen(path.c_str(), "wb");
    fwrite(content.data(), 1, content.size(), fp);
    fclose(fp);
    return path;
  }
};

// Operands come before the word that uses them. An assignment ends in a single word such as =x
// that takes the top of the stack, so a list of targets is stored from last to first: (a, b) = f()
// gives f =b =a, and a gap in the list becomes pop.
TEST_F(KlparseTest, StatementForms) {
  struct Case {
    const char *source;
    // Joined with single spaces as record_word does; braces, brackets and parentheses arrive as
    // words of their own.
    const char *words;
  };
  // The precedence rows differ from C: and binds tighter than <, so a < b and c < d groups as a <
  // (b and c) < d, and | binds tighter than shl. An array read is index, array, aget; a write puts
  // the value below the index, so s[i] = v gives v i s aput. In a variable list, names up to the
  // first initialised one share a bracket and later names open a new one.
  const Case cases[] = {
      // precedence and grouping
      {"x = 1 + 2 * 3;", "1 2 3 * + =x"},
      {"x = (1 + 2) * 3;", "1 2 + 3 * =x"},
      {"a - b - c;", "a b - c -"},
      {"a / b mod c * d;", "a b / c mod d *"},
      {"a == b + c;", "a b c + =="},
      {"a < b and c < d;", "a b c d < and <"},
      {"(a < b) and (c < d);", "a b < c d < and"},
      {"x = a shl 2 | b;", "a 2 b | shl =x"},
      {"-x * 3;", "x chs 3 *"},
      // an empty list: nothing (x = (); takes what is on the stack)
      {"x = ();", "=x"},
      {"f (());", "f"},
      {"- (a + b);", "a b + chs"},
      {"&v;", "&v"},
      {"x = \"s\";", "\"s\" =x"},
      {"x = 'A';", "65 =x"},
      // calls, assignments, arrays
      {"f(a, g(b));", "a b g f"},
      {"f();", "f"},
      {"x += 2; y -= z;", "2 +=x z -=y"},
      {"x++; y--;", "++x --y"},
      {"s[i] = v;", "v i s aput"},
      {"t = s[i, j];", "i j s aget =t"},
      {"a[b[i]] = c[j] + 1;", "j c aget 1 + i b aget a aput"},
      {"x = s[i] * 2;", "i s aget 2 * =x"},
      // multiple assignment
      {"(a, b) = f();", "f =b =a"},
      {"(a, b) -= f();", "f -=b -=a"},
      {"(a, , c) = f(x);", "x f =c pop =a"},
      {"(, b) = (1, 2);", "1 2 =b pop"},
      {"(a, ) += g();", "g pop +=a"},
      {"() = f();", "f"},
      {"(a) + 1;", "a 1 +"},
      {"(1 + 2);", "1 2 +"},
      {"(-a);", "a chs"},
      // control statements
      {"if (x) y = 1; else y = 2;", "x { 1 =y } { 2 =y } else"},
      {"if (x) { y = 1; z; }", "x { 1 =y z } if"},
      {"if (x) ;", "x { } if"},
      {"!if (x) y = 1;", "x { 1 =y } !if"},
      {"while (i < 10) i++;", "{ i 10 < } { ++i } while"},
      {"do i++; while (i < 10);", "{ ++i } { i 10 < } do_while"},
      {"do { i++; } while (i);", "{ ++i } { i } do_while"},
      {"for (i = 0; i < 5; i++) f(i);", "{ 0 =i } { i 5 < } { ++i } { i f } for"},
      {"for (a = 1, b = 2; ; ) ;", "{ 1 =a 2 =b } { } { } { } for"},
      {"loop (3) f();", "3 { f } loop"},
      {"_for (1, 10, 1) f();", "1 10 1 { f } _for"},
      {"forever { if (x) break; }", "{ x { break } if } forever"},
      {"switch (x) { case 1: f(); } { case 2: ; } { g(); }",
       "x { 1 case : f } { 2 case : } { g } switch"},
      {"orelse { 0 } { 1 } { 2 }", "{ 0 } { 1 } { 2 } orelse"},
      {"andelse { a } { b }", "{ a } { b } andelse"},
      {"ERROR_BLOCK { _clear_error(); }", "{ _clear_error } ERROR_BLOCK"},
      {"EXIT_BLOCK f();", "{ f } EXIT_BLOCK"},
      {"USER_BLOCK3 { f(); }", "{ f } USER_BLOCK3"},
      {"USER_BLOCK5;", "USER_BLOCK5"},
      {"return;", "return"},
      {"return a + 1;", "a 1 + return"},
      // declarations and definitions
      {"variable a, b = 5, c;", "[ a b ] 5 =b [ c ]"},
      {"variable a;", "[ a ]"},
      {"define f (p, q) { return p - q; }", "( [ p q ] =q =p p q - return ) f"},
      {"define g () { }", "( ) g"},
      {"define h { x; }", "( x ) h"},
      {"define f()\n{\n  x = 1;\n}\n", "( 1 =x ) f"},
      // lines
      {"", ""},
      {"; ;\n% only a comment\n\n", ""},
      {"f(x); % comment\n", "x f"},
      {"x = f(1)", "1 f =x"},  // the end of the source ends a statement
      {".1 2 + % postfix\nx;", "1 2 + x"},
      {".()command_line_hook", "( ) command_line_hook"},
  };
  for (const Case &c : cases) EXPECT_EQ(emitted(c.source), c.words) << c.source;
}

TEST_F(KlparseTest, GlobalVariablesAreCreatedWhileParsing) {
  EXPECT_EQ(emitted("global_variable kl_gv1, kl_gv2 = 3;"), "3 =kl_gv2");
  // The recorder never runs =kl_gv2, so names that exist here must have been created by the parser
  // itself.
  EXPECT_EQ(Kiln_is_defined("kl_gv1"), -2);
  EXPECT_EQ(Kiln_is_defined("kl_gv2"), -2);
}

TEST_F(KlparseTest, BadInputReportsAndLeavesTheParserUsable) {
  std::string long_name(40, 'n');
  std::string long_call = "f(" + long_name + ");";
  std::string deep;
  // 150 calls are opened and none closed, to pass the limit on pending names.
  for (int i = 0; i < 150; i++) deep += "f(";
  // Plain parentheses must meet the same limit. Recursion without one could exhaust the C stack at
  // this depth.
  std::string deep_parens(100000, '(');
  std::string long_token = "x = " + std::string(300, 'w') + ";";
  struct Case {
    std::string source;
    int code;
    const char *report;  // first report, "" for none
  };
  const Case cases[] = {
      // a malformed literal ends the source; the loader reports it
      {"x = \"abc", KL_SYNTAX_ERROR, ""},
      {"f(1,\n\"abc", KL_SYNTAX_ERROR, ""},
      {"if (x) {\n\"abc", KL_SYNTAX_ERROR, ""},
      {"x = 'ab';", KL_SYNTAX_ERROR, ""},
      {long_token, KL_UNKNOWN_ERROR, "Token to large."},
      {long_call, KL_UNKNOWN_ERROR, "Line 1: Name too long."},
      {"(" + long_name + " + 1);", KL_UNKNOWN_ERROR, "Line 1: Name too long."},
      {deep, KL_UNKNOWN_ERROR, "Line 1: Name stack overflow."},
      {deep_parens, KL_UNKNOWN_ERROR, "Line 1: Name stack overflow."},
      {"if (x) {\n y;\n", KL_UNKNOWN_ERROR, "Line 3: Unexpected end of source."},
      {"define f() { if (x) { y; }", KL_UNKNOWN_ERROR, "Line 1: Unexpected end of source."},
      {"(a, b", KL_UNKNOWN_ERROR, "Line 1: Unexpected end of source."},
      {"x = (1 + 2", KL_UNKNOWN_ERROR, "Unbalanced parenthesis!"},
      {"f(1;", KL_UNKNOWN_ERROR, "Line 1: Incomplete list"},
      {"f(1 {", KL_UNKNOWN_ERROR, "Line 1: Incomplete list"},
      {"x = s[1;", KL_UNKNOWN_ERROR, "Line 1: Incomplete Statement."},
      {"x = s[1 { ]", KL_UNKNOWN_ERROR, "Line 1: Incomplete Statement."},
      {"do x; y;", KL_UNKNOWN_ERROR, "Line 1: Expecting while."},
      {"variable a b;", KL_UNKNOWN_ERROR, "Line 1: Expecting EOS."},
      {"variable \"a\";", KL_UNKNOWN_ERROR, "Line 1: Invalid Name"},
      {"define (x) {}", KL_UNKNOWN_ERROR, "Line 1: Expecting function name."},
      {"define f x", KL_UNKNOWN_ERROR, "Line 1: Expecting '{'"},
      {"define f(a b) {}", KL_UNKNOWN_ERROR, "Line 1: Expecting comma."},
      {"(a b) = 1;", KL_SYNTAX_ERROR, "Line 1: Syntax Error."},
      {"(\"s\") ;", KL_SYNTAX_ERROR, "Line 1: Syntax Error."},
      {"(a, b c) = 1;", KL_UNKNOWN_ERROR, "Line 1: Expecting comma."},
      {"(a, \"s\") = 1;", KL_UNKNOWN_ERROR, "Line 1: Invalid Name"},
      {"(a, b);", KL_UNKNOWN_ERROR, "Line 1: Syntax Error."},
      {"x y;", KL_UNKNOWN_ERROR, "Line 1: Expecting ';'"},
      {"x = 1 }", KL_UNKNOWN_ERROR, "Line 1: Syntax Error."},
      {"for x", KL_UNKNOWN_ERROR, "Line 1: Syntax Error."},
      {"for (a; b) x;", KL_UNKNOWN_ERROR, "Line 1: Syntax Error."},
      {"x = @foo;", KL_UNKNOWN_ERROR, "Line 1: Illegal Name."},
      {"else;", KL_UNKNOWN_ERROR, "Line 1: Syntax Error."},
      {".1 \"abc", KL_SYNTAX_ERROR, ""},
  };
  for (const Case &c : cases) {
    reset();
    Kiln_load_string(c.source.c_str());
    EXPECT_EQ(Kiln_Error, c.code) << c.source.substr(0, 60);
    if (*c.report == 0) {
      EXPECT_EQ(Reports.size(), 1u) << c.source.substr(0, 60);  // only the loader's own
    } else {
      ASSERT_FALSE(Reports.empty()) << c.source.substr(0, 60);
      // Only the first report is compared, because the loader can add its own after the parser's.
      EXPECT_EQ(Reports[0], c.report) << c.source.substr(0, 60);
    }
    // The next load starts clean: nothing pending, nothing pushed back.
    EXPECT_EQ(emitted("y = f(2);"), "2 f =y") << "after " << c.source.substr(0, 60);
  }
}

TEST_F(KlparseTest, LoadStringReturnsWhereTheParserStopped) {
  const char *text = "x = 1;\ny z;\n";
  const char *at = Kiln_load_string(text);
  EXPECT_EQ(Kiln_Error, KL_UNKNOWN_ERROR);
  EXPECT_EQ(Reports[0], "Line 2: Expecting ';'");
  // The first line takes 7 characters with its newline, so y is at 7, the space at 8 and z at 9.
  // The pointer is into the caller's text, not into a copy.
  EXPECT_EQ(at, text + 10);  // just after the z
}

TEST_F(KlparseTest, FilesWholeLinesNulBytesAndCarriageReturns) {
  std::string line;
  // Makes a line of 900 characters, which must be read whole and not in pieces.
  for (int i = 0; i < 300; i++) line += "x; ";
  // The length 8 is needed because the constructor would otherwise stop at the NUL. The rest of
  // that line after the NUL is dropped, reading goes on with the next line, and the carriage
  // return after b = 1; leaves no word.
  std::string with_nul = "a;\n" + line + "\nb = 1;\r\n" + std::string("c;\0 w w\n", 8) + "d;";
  std::string path = temp_file("lines.kl", with_nul);
  EXPECT_EQ(Kiln_load_file(path.c_str()), 1);
  EXPECT_EQ(Kiln_Error, 0);
  std::string expect = "a";
  for (int i = 0; i < 300; i++) expect += " x";
  // Neither w appears, and d is kept although its line has no newline.
  expect += " 1 =b c d";
  EXPECT_EQ(Words, expect);
  remove(path.c_str());
}

TEST_F(KlparseTest, FileErrorsNameTheFileAndLine) {
  std::string path = temp_file("bad.kl", "x;\nif (y) {\n z;\n");
  EXPECT_EQ(Kiln_load_file(path.c_str()), 0);
  ASSERT_EQ(Reports.size(), 2u);
  EXPECT_EQ(Reports[0], "Line 3: Unexpected end of source.");
  EXPECT_EQ(Reports.back(), "Kiln Error: line 3: file: " + path);
  remove(path.c_str());

  reset();
  // A file that cannot be opened also gives 1, the value of a good load, so only the report tells
  // the two apart.
  EXPECT_EQ(Kiln_load_file("/nonexistent/klparse.kl"), 1);
  EXPECT_EQ(Reports[0], "Error opening /nonexistent/klparse.kl.");

  // A long path is neither cut nor opened as another file.
  reset();
  // The path has 5013 characters and must come back complete in the report.
  std::string longpath = "/nonexistent/" + std::string(5000, 'p');
  EXPECT_EQ(Kiln_load_file(longpath.c_str()), 1);
  EXPECT_EQ(Reports[0], "Error opening " + longpath + ".");
}

// A recording compile step that loads more text when it sees certain words.
static void nest_on_word(const char *w) {
  // Loads a full statement while the outer one still waits for its closing bracket.
  if (strcmp(w, "NEST") == 0) Kiln_load_string("g(inner, s[k]);");
  // The loaded text emits the same word again, so this recurses until the loader refuses.
  if (strcmp(w, "AGAIN") == 0) Kiln_load_string("AGAIN;");
}

TEST_F(KlparseTest, NestedLoadsRestoreTheParser) {
  On_Word = nest_on_word;
  // When NEST arrives, f and s are still pending in the outer parser. The inner load emits inner k
  // s aget g with its own pending names, and then the outer one closes its s and f as if nothing
  // had happened.
  Kiln_load_string("f(a, s[NEST], b);\nc;");
  EXPECT_EQ(Kiln_Error, 0);
  EXPECT_EQ(Words, "a NEST inner k s aget g s aget b f c");
}

TEST_F(KlparseTest, NestedLoadsAreLimited) {
  On_Word = nest_on_word;
  Kiln_load_string("AGAIN;");
  EXPECT_NE(Kiln_Error, 0);
  EXPECT_EQ(Reports[0], "Local Variable Stack Overflow!");
  int loads = 0;
  // Each load that is let in emits AGAIN once, so counting the word counts the loads. The refused
  // load emits nothing.
  for (size_t p = Words.find("AGAIN"); p != std::string::npos; p = Words.find("AGAIN", p + 1)) loads++;
  EXPECT_EQ(loads, KL_MAX_LOAD_DEPTH);
  // The depth must have dropped back to zero, or this plain load would be refused too.
  EXPECT_EQ(emitted("y;"), "y");
}

// Host readers: kind 'B' served from a list of lines.
static const char *Host_Lines[] = {"x = 1;\n", "#iffalse\n", "skipped;\n", "#endif\n", "y;", nullptr};
static int Host_Closed;
// The handle points at the next entry of the list and moves on by one per call. The null entry is
// tested before moving, so further calls keep returning null at the end.
static const char *host_read(Kiln_Load_Object *obj) {
  const char **next = (const char **)obj->handle;
  if (*next == nullptr) return nullptr;
  obj->handle = next + 1;
  return *next;
}
static int host_open(Kiln_Load_Object *obj) {
  // Declining other kinds lets strings and files reach the built-in readers while the hook is
  // installed.
  if (obj->kind != 'B') return KL_LOAD_NOT_HANDLED;
  obj->handle = (void *)Host_Lines;
  obj->read = host_read;
  return 0;
}
static int host_close(Kiln_Load_Object *obj) {
  if (obj->kind != 'B') return KL_LOAD_NOT_HANDLED;
  // Counts closes of kind B only, so the test can tell that its object was closed exactly once.
  Host_Closed++;
  return 0;
}

TEST_F(KlparseTest, HostHooksOpenReadAndClose) {
  Kiln_User_Open_Kiln_Object = host_open;
  Kiln_User_Close_Kiln_Object = host_close;
  Kiln_Load_Object obj = {};
  obj.kind = 'B';
  EXPECT_EQ(Kiln_load_object(&obj), 0);
  EXPECT_EQ(Words, "1 =x y");
  EXPECT_EQ(Host_Closed, 1);
  // All five lines count, including the skipped one and the two directives around it, so line
  // numbers in reports match the host's text.
  EXPECT_EQ(obj.line_num, 5);

  // Strings still go to the built-in reader; unknown kinds are refused.
  EXPECT_EQ(emitted("z;"), "z");
  Kiln_Load_Object other = {};
  other.kind = 'Q';
  // Neither the host nor the built-in readers take this kind, and the caller gets the refusal as
  // the return value.
  EXPECT_EQ(Kiln_load_object(&other), KL_LOAD_NOT_HANDLED);
}

TEST_F(KlparseTest, PostfixTextAndByteCompiledWords) {
  // The comment after % gives no words.
  Kiln_rpn_interpret("1 \"a\\tb\" + % rest");
  EXPECT_EQ(Words, "1 \"a\\tb\" +");  // raw escapes while the compile step is not KLcompile

  reset();
  // Length bytes are the word length + 32; string words have their escapes expanded.
  const char compiled[] = "@\x23" "abc" "\x26" "\"x\\ty\"" "\x21" "+" "\n";
  // The leading @ marks byte-compiled text. 0x23 is 35, so 3 characters follow; 0x26 is 38, which
  // covers the 6 characters of the quoted word counted before its escape is expanded. The literal
  // is split after each length byte because a hex escape would swallow a following a, b or c.
  Kiln_rpn_interpret(compiled);
  EXPECT_EQ(Words, "abc \"x\ty\" +");
  EXPECT_EQ(Kiln_Error, 0);

  reset();
  Kiln_rpn_interpret("@\x30" "ab");  // the line ends inside a 16-byte word
  // A word cut short is not passed on, not even the part that was there.
  EXPECT_EQ(Words, "");
  EXPECT_EQ(Kiln_Error, KL_SYNTAX_ERROR);
}

static std::string At_Line;
// Copies the line, since the test reads it after the load has returned.
static void at_handler(char *line) { At_Line = line; }

TEST_F(KlparseTest, AtLinesGoToTheHandlerAsOneString) {
  ASSERT_EQ(KLadd_at_handler(at_handler, "kl_at_handler"), 1);
  // There is one handler for the process: the second name is refused and the first stays in use,
  // as the words below show.
  EXPECT_EQ(KLadd_at_handler(at_handler, "kl_at_other"), 0);
  EXPECT_EQ(Kiln_is_defined("kl_at_handler"), 1);
  // The text after @ becomes one quoted string word, with its quotes and backslashes escaped,
  // followed by the handler's name.
  EXPECT_EQ(emitted("x;\n@say \"hi\" \\ there\ny;"),
            "x \"say \\\"hi\\\" \\\\ there\" kl_at_handler y");
  // Through the real compile step the handler receives the line itself.
  reset();
  KLcompile_ptr = KLcompile;
  Kiln_load_string("@say \"hi\" \\ there");
  EXPECT_EQ(Kiln_Error, 0);
  // Quotes and backslash are back as written, so the escaping above is undone before the handler
  // is called.
  EXPECT_EQ(At_Line, "say \"hi\" \\ there");
}

TEST_F(KlparseTest, PeriodLineWithAnUnknownWordThroughTheEngine) {
  // Looking up a name takes the real compile step; the recorder would accept any word.
  KLcompile_ptr = KLcompile;
  Kiln_load_string(".1 kl_no_such_word 2");
  EXPECT_EQ(Kiln_Error, KL_UNDEFINED_NAME);
  ASSERT_FALSE(Reports.empty());
  EXPECT_EQ(Reports[0], "kl_no_such_word");
  // The 1 before the unknown word may still be on the stack, so the engine is restarted and the
  // stack emptied before it is used again.
  Kiln_restart(1);
  while (KLstack_depth() > 0) KLdo_pop();
  reset();
  // reset has just put the recorder back, so the real step must be chosen again.
  KLcompile_ptr = KLcompile;
  Kiln_load_string("variable kl_v = 2; kl_v += 3; kl_v;");
  EXPECT_EQ(Kiln_Error, 0);
  int value = 0;
  EXPECT_EQ(Kiln_pop_integer(&value), 0);
  // 2 + 3 on the same engine shows that the failed line left nothing behind that disturbs a later
  // load.
  EXPECT_EQ(value, 5);
}
