// The standard intrinsics, run from Kiln text: each row evaluates an
// expression and compares what it leaves on the stack.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string>

#include "kiln/kiln.h"
#include "kiln/klerr.h"
#include "kiln/klparse.h"
#include "kiln/klstd.h"

namespace {

// Messages gathered from the interpreter, one per line, shown when a table row fails. SetUp clears
// them per test, not per row, so a failing row also prints what earlier rows reported.
std::string Errors;
void collect(const char *text) { Errors += std::string(text) + "\n"; }

class KilnStd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(init_Kiln(), 1);
    Kiln_Error_Routine = collect;
  }
  // The interpreter and its stack are shared by the whole process, so leftovers of an earlier test
  // must go before this one counts stack entries.
  void SetUp() override {
    Kiln_Error = 0;
    Errors.clear();
    while (KLstack_depth() > 0) KLdo_pop();
  }
  // Runs text; returns the stack from the bottom as "a|b|..." (strings quoted).
  static std::string run(const std::string &text) {
    Kiln_load_string(text.c_str());
    std::string out;
    // The values are read in place, from the bottom up, and copied into the result before the pops
    // below discard them.
    int n = KLstack_depth();
    for (int i = 0; i < n; i++) {
      Kiln_Object *o = KLRun_Stack + i;
      // Testing for empty text works as the separator rule because even an empty string value adds
      // two quote characters.
      if (!out.empty()) out += "|";
      if (o->data_type == INT_TYPE) out += std::to_string(o->v.i_val);
      else if (o->data_type == STRING_TYPE) out += "\"" + std::string(o->v.s_val) + "\"";
      else out += "?";
    }
    while (KLstack_depth() > 0) KLdo_pop();
    // An error code follows the values after "!" with no bar: "0!-6" is a 0 left on the stack plus
    // error -6, while "!-6" is an empty stack.
    if (Kiln_Error) out += "!" + std::to_string(Kiln_Error);
    // Rows share one test and so one SetUp; without this reset an error would show up in the
    // results of later rows.
    Kiln_Error = 0;
    return out;
  }
};

struct Row {
  const char *code;
  const char *stack;
};

TEST_F(KilnStd, TableOfCases) {
  // Counts come out on top, hence last: strchop of "a,b,,c" pushes four pieces, one of them empty,
  // and then 4. Positions start at 1, as "ll" in "hello" gives 3, and 0 means not found. The last
  // argument of Sprintf says how many values precede it, so with 1, 2, 3 and a count of 3, "%d"
  // uses the 1 and the rest leave no trace.
  const Row rows[] = {
      {"strchop(\"a,b,,c\", ',', 0);", "\"a\"|\"b\"|\"\"|\"c\"|4"},
      {"strchopr(\"a,b,,c\", ',', 0);", "\"c\"|\"\"|\"b\"|\"a\"|4"},
      {"strchop(\"a\\\\,b,c\", ',', '\\\\');", "\"a,b\"|\"c\"|2"},
      {"strchop(\"\", ',', 0);", "\"\"|1"},
      {"substr(\"hello\", 2, 3);", "\"ell\""},
      {"substr(\"hello\", 4, 10);", "\"lo\""},
      {"substr(\"hello\", 0, 1);", "!-6"},
      {"is_substr(\"hello\", \"ll\"); is_substr(\"hello\", \"x\");", "3|0"},
      {"str_replace(\"aXbX\", \"X\", \"yy\");", "\"ayybX\"|1"},
      {"str_replace(\"ab\", \"X\", \"yy\");", "0"},
      {"extract_element(\"a:b:c\", 1, ':'); extract_element(\"a:b:c\", 5, ':');", "\"b\"|\"\""},
      {"is_list_element(\"a,b,c\", \"c\", ','); is_list_element(\"a,b,c\", \"d\", ',');", "3|0"},
      // Only the delimiter's low byte counts: 256 is no delimiter at all.
      {"is_list_element(\"a\", \"\", 256); is_list_element(\"a\", \"a\", 256);", "0|1"},
      {"is_list_element(\"a,b\", \"b\", 256 + ','); extract_element(\"a,b\", 1, 256 + ',');", "2|\"b\""},
      {"extract_element(\"a,b\", 0, 256); extract_element(\"a,b\", 1, 256);", "\"a,b\"|\"\""},
      {"Sprintf(\"%s=%d\", \"x\", 5, 2);", "\"x=5\""},
      {"Sprintf(\"%5s|\", \"ab\", 1);", "\"   ab|\""},
      {"Sprintf(\"%d\", 1, 2, 3, 3);", "\"1\""},
      {"Sprintf(\"%-3d|%03x|%c\", 7, 255, 65, 3);", "\"7  |0ff|A\""},
      {"Sprintf(\"%q\", 1, 1);", "!1"},
      {"Sprintf(\"%*d\", 100000, 1, 2);", "!1"},
      // No float or pointer types: integers are shown as such, strings refused.
      {"Sprintf(\"%.1f|%e|%p\", 3, 2, 255, 3);", "\"3.0|2.000000e+00|0xff\""},
      {"Sprintf(\"%f\", \"x\", 1);", "!6"},
      {"strcompress(\"  a   b  \", \" \");", "\"a b\""},
      {"strtrim(\"\\t x \\n\");", "\"x\""},
      {"int(\"A\"); char(65); isdigit(\"7x\"); isdigit(\"x\");", "65|\"A\"|1|0"},
      {"make_printable_string(\"a\\\"b\");", "\"\"a\\\"b\"\""},
      {"strcat(\"ab\", \"cd\"); strlen(\"abc\"); strcmp(\"a\", \"a\");", "\"abcd\"|3|0"},
      {"strncmp(\"abc\", \"abd\", 2); strncmp(\"a\", \"b\", -1);", "0|0!-6"},
      {"strup(\"aB1\"); strlow(\"aB1\"); toupper('a'); tolower('A');", "\"AB1\"|\"ab1\"|65|97"},
      {"strsub(\"abc\", 2, 'X'); strsub(\"abc\", 4, 'X');", "\"aXc\"!-6"},
      {"integer(\"42\"); integer(\"0x10\");", "42|16"},
      {"integer(\"08\");", "0!1"},
      {"str_quote_string(\"a.b\\\\c\", \".\", '\\\\');", "\"a\\.b\\\\c\""},
      {"str_uncomment_string(\"a(x)b(y\", \"(\", \")\");", "\"ab\""},
      {"str_uncomment_string(\"a\", \"(\", \"\");", "!1"},
      {"string(12); string(\"s\");", "\"12\"|\"s\""},
      {"dup(\"x\"); _stkdepth();", "\"x\"|\"x\"|2"},
      {"case(1, 1); case(\"a\", \"a\"); case(1, \"1\");", "1|1|0"},
      {"string_match(\"xxfoo12\", \"foo\\\\([0-9]+\\\\)\", 1); string_match_nth(1);", "3|5|2"},
      {"string_match(\"abc\", \"z\", 1);", "0"},
      {"string_match(\"\", \"a\", 1);", "0!-6"},
      {"string_match(\"abc\", \"\\\\(\", 1);", "0!1"},
      {"_kiln_guess_type(\"12\"); _kiln_guess_type(\"x\");", "2|10"},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a failure.
  for (const Row &r : rows) EXPECT_EQ(run(r.code), r.stack) << r.code << "\n" << Errors;
}

TEST_F(KilnStd, EnvironmentAndEval) {
  // putenv leaves nothing on the stack, so the lone value comes from getenv.
  EXPECT_EQ(run("putenv(\"TEV_KLSTD_TEST=yes\"); getenv(\"TEV_KLSTD_TEST\");"), "\"yes\"");
  EXPECT_EQ(run("getenv(\"TEV_KLSTD_SURELY_UNSET\");"), "\"\"");
  EXPECT_EQ(run("eval(\"3 + 4;\");"), "7");
  EXPECT_EQ(run("is_defined(\"strlen\"); is_defined(\"no_such_name\");"), "1|0");
  EXPECT_EQ(run("_kiln_version; INT_TYPE; STRING_TYPE;"), "9930|2|10");
  // The text of time() changes from run to run, so strlen takes it off the stack and just its
  // length is compared.
  EXPECT_EQ(run("time(); strlen();"), "24");
}

TEST_F(KilnStd, AproposFindsNames) {
  std::string s = run("klapropos(\"strch\");");
  // The closing quote is part of the search; without it "strchopr" would satisfy this check too.
  EXPECT_NE(s.find("\"strchop\""), std::string::npos) << s;
  EXPECT_NE(s.find("\"strchopr\""), std::string::npos) << s;
  // The number of matches lies on top of the names, so the result must end in 2.
  EXPECT_EQ(s.substr(s.size() - 2), "|2") << s;
}

TEST_F(KilnStd, SystemRunsTheShell) {
  // The script gets the exit code itself, not the wait status that the C library's system()
  // returns on POSIX, which would usually be 768 here.
  EXPECT_EQ(run("system(\"exit 3\");"), "3");
}

}  // namespace
