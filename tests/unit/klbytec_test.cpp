// Byte-compiled script files: what the writer puts in a file, that loading
// the file behaves as loading its source, and that damaged files and files
// made against other tables are refused cleanly.
#include "kiln/klmisc.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "kiln/kiln.h"
#include "kiln/klerr.h"
#include "kiln/klparse.h"
#include "kiln/klstd.h"

namespace {

std::vector<std::string> Messages;
void collect(const char *text) { Messages.push_back(text); }

int Test_Value = 40;
int bc_twice(int *n) { return 2 * *n; }

Kiln_Name_Record BC_Test_Table[] = {
    MAKE_INTRINSIC("bc_twice", bc_twice, 1, INT_TYPE, "i"),
    MAKE_VARIABLE("BC_VALUE", &Test_Value, INT_TYPE, 0),
    KILN_END_TABLE,
};

Kiln_Name_Record BC_Later_Table[] = {
    MAKE_INTRINSIC("bc_later", bc_twice, 1, INT_TYPE, "i"),
    KILN_END_TABLE,
};

namespace fs = std::filesystem;

void write_file(const std::string &path, const std::string &text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

std::string read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class KilnBytec : public ::testing::Test {
 protected:
  static std::string Dir;
  static void SetUpTestSuite() {
    ASSERT_EQ(init_Kiln(), 1);
    ASSERT_EQ(Kiln_add_table(BC_Test_Table, "BCTest"), 1);
    // ctest runs the cases as separate processes, side by side
    Dir = std::string(TEV_BINARY_DIR) + "/klbytec-work-" + std::to_string(getpid());
    fs::remove_all(Dir);
    fs::create_directories(Dir);
  }
  static void TearDownTestSuite() { fs::remove_all(Dir); }
  void SetUp() override {
    Kiln_Error_Routine = collect;
    reset();
  }
  void TearDown() override { reset(); }
  static void reset() {
    while (KLstack_depth() > 0) KLdo_pop();
    Kiln_Error = 0;
    Kiln_restart(1);
    Kiln_Error = 0;
    Messages.clear();
  }
  static std::string path(const std::string &name) { return Dir + "/" + name; }
  // Loads a file; the stack from the bottom as "a|b", then "!code" on an error.
  static std::string load(const std::string &file) {
    Kiln_Error = 0;
    Kiln_load_file(file.c_str());
    std::string out;
    for (Kiln_Object *o = KLRun_Stack; o < KLStack_Pointer; o++) {
      if (!out.empty()) out += "|";
      if (o->data_type == INT_TYPE) out += std::to_string(o->v.i_val);
      else if (o->data_type == STRING_TYPE) out += "\"" + std::string(o->v.s_val) + "\"";
      else out += "?";
    }
    int error = Kiln_Error;
    std::vector<std::string> said_here = Messages;
    reset();
    Messages = said_here;
    if (error) out += "!" + std::to_string(error);
    return out;
  }
  // Writes name.kl and compiles it to name.klc; 0 when the compile succeeded.
  static int compile(const std::string &name, const std::string &source, int method = 0) {
    write_file(path(name + ".kl"), source);
    Kiln_Error = 0;
    int r = Kiln_byte_compile_file(path(name + ".kl").c_str(), method);
    Kiln_Error = 0;
    return r;
  }
  static bool said(const std::string &m) {
    for (const std::string &s : Messages)
      if (s == m) return true;
    return false;
  }
};
std::string KilnBytec::Dir;

// The lines of a compiled file after the two header lines, each checked to
// hold whole words only; the words are returned in order.
std::vector<std::string> words_of(const std::string &file, std::string *failure) {
  std::vector<std::string> words;
  std::istringstream in(file);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    if (n++ < 2) continue;
    if (line == "% tev-end" && in.peek() == EOF) break;
    if (line.compare(0, 2, ".@") != 0) *failure = "line without .@: " + line;
    size_t i = 2, counted = 1;
    while (i < line.size()) {
      size_t len = (unsigned char)line[i] - 32;
      if (len < 1 || i + 1 + len > line.size()) {
        *failure = "word runs past its line: " + line;
        return words;
      }
      words.push_back(line.substr(i + 1, len));
      counted += len + 1;
      i += 1 + len;
    }
    if (counted > KL_BC_LINE_LIMIT + 1 && words.size() > 1) *failure = "line too long: " + line;
  }
  return words;
}

TEST_F(KilnBytec, FileLayout) {
  ASSERT_EQ(compile("layout", "define bc_f () { return strlen (\"a\\nb\") + bc_twice (BC_VALUE) == 83; }\n"), 0);
  std::string text = read_file(path("layout.klc"));
  std::string head = std::string(".@\n% tev-tables ") + KLtables_signature() + "\n.@";
  ASSERT_EQ(text.compare(0, head.size(), head), 0) << text;
  ASSERT_EQ(text.back(), '\n');
  EXPECT_NE(text[text.size() - 2], '\n');
  std::string failure;
  std::vector<std::string> words = words_of(text, &failure);
  EXPECT_EQ(failure, "");
  // _Basic is the fourth newest table (strlen is its record 4), BCTest the newest.
  const std::vector<std::string> want = {"(", "\"a\\nb\"", "@#4AAE", "@#3AAB", "@#3AAA", "@#1+", "83", "@#1==", "return", ")", "bc_f"};
  EXPECT_EQ(words, want);
  EXPECT_EQ(load(path("layout.klc")), "");
  Kiln_load_string("bc_f ();");
  ASSERT_EQ(KLstack_depth(), 1);
  EXPECT_EQ(KLRun_Stack[0].v.i_val, 1);  // strlen of a, newline, b is 3: 3 + 80
}

TEST_F(KilnBytec, PreprocessOnlyWritesNoCodes) {
  ASSERT_EQ(compile("plain", "#ifdef MSDOS\nvariable bc_p = strlen (\"abc\") + 1;\n#else\nbroken (\n#endif\nbc_p;\n", 1), 0);
  std::string text = read_file(path("plain.klc"));
  EXPECT_EQ(text.find("@#"), std::string::npos) << text;
  EXPECT_EQ(text.find("broken"), std::string::npos);
  EXPECT_EQ(load(path("plain.klc")), "4");
}

// Each program gives the same stack and error from its source and from
// its compiled form (both methods), and from a compiled form compiled again.
TEST_F(KilnBytec, CompiledFormBehavesAsTheSource) {
  const char *programs[] = {
      "variable x = 3; if (x > 2) x = 10; else x = 20; x; !if (x) 1; 0;",
      "variable i = 0, n = 0; while (i < 10) { i++; if (i mod 2) continue; if (i > 7) break; n += i; } n; i;",
      "variable i, s = 0; for (i = 0; i < 5; i++) s += i; s; do { s -= 3; } while (s > 0); s;",
      "loop (3) 7; _for (5, 1, -2) { } ;",
      "switch (2) { case 1: 100; } { case 2: 200; } { 300; }; orelse { 0 } { 5 } { 6 }; andelse { 1 } { 0 };",
      "define bcq_fact () {} define bcq_fact (n) { if (n <= 1) return 1; return n * bcq_fact (n - 1); } bcq_fact (6);",
      // a parameter named like an intrinsic hides it, as in source
      "define bcq_shadow (strlen, pop) { return strlen + pop; } bcq_shadow (4, 5);",
      "define bcq_loc () { variable bc_twice = 3; return bc_twice * 2; } bcq_loc (); bc_twice (4);",
      "variable s = \"a\\tb\\n\\\\\\\"q\\x41\\d066\\101\"; strlen (s); s; int (substr (s, 2, 1));",
      "variable a = create_array ('i', 3, 1); a[1] = 5; a[2] = a[1] * 2; a[2]; a[0];",
      "variable a, b, c; (a, , c) = strchop (\"x,y,z\", ',', 0); a; c;",
      "define bcq_err () { ERROR_BLOCK { _clear_error (); } integer (\"zz\"); 1; } bcq_err ();",
      "define bcq_exit () { EXIT_BLOCK { 9; } return 2; } bcq_exit ();",
      ". 1 2 + 3 *\n. \"r\\n\" strlen",
      "#ifdef MSDOS\n1;\n#else\n2;\n#endif\n",
      "global_variable bcq_g = 4; bcq_g + BC_VALUE; BC_VALUE = 7; BC_VALUE; BC_VALUE = 40;",
      "define bcq_ref () { return 6; } variable r = &bcq_ref; r;",
      "define bcq_bad () { bcq_nosuch (); } bcq_bad ();",
      "\"" "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"
      "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"
      "012345678901234567\"; 1;",
  };
  int k = 0;
  for (const char *p : programs) {
    std::string name = "eq" + std::to_string(k++);
    for (int method = 0; method <= 1; method++) {
      ASSERT_EQ(compile(name, p, method), 0) << p;
      std::string compiled = load(path(name + ".klc"));
      std::string source = load(path(name + ".kl"));
      EXPECT_EQ(compiled, source) << p << " (method " << method << ")";
      if (method == 0 && Kiln_byte_compile_file(path(name + ".klc").c_str(), 0) == 0) {
        EXPECT_EQ(load(path(name + ".klcc")), source) << p << " compiled twice";
      }
      Kiln_Error = 0;
    }
  }
}

// global_variable leaves no word of its own: the file declares the names at
// top level (before a definition that creates one), so that they exist in a
// session that never parsed the source.
TEST_F(KilnBytec, GlobalVariablesAreDeclared) {
  ASSERT_EQ(compile("globals", "global_variable bcg_a = 1;\n"
                               "define bcg_f () { global_variable bcg_b; bcg_b = 2; return bcg_b + bcg_a; }\n"
                               "global_variable bcg_c;\n"),
            0);
  std::string failure;
  std::vector<std::string> words = words_of(read_file(path("globals.klc")), &failure);
  EXPECT_EQ(failure, "");
  const std::vector<std::string> want = {"[", "bcg_a", "]", "1", "=bcg_a", "[", "bcg_b", "]", "(", "2", "=bcg_b",
                                         "@#2bcg_b", "@#2bcg_a", "@#1+", "return", ")", "bcg_f", "[", "bcg_c", "]"};
  EXPECT_EQ(words, want);
  EXPECT_EQ(load(path("globals.klc")), "");
  Kiln_load_string("bcg_f ();");
  ASSERT_EQ(KLstack_depth(), 1);
  EXPECT_EQ(KLRun_Stack[0].v.i_val, 3);
}

TEST_F(KilnBytec, LongWords) {
  // A 220-character word starts a fresh line and is never split.
  std::string w220 = "\"" + std::string(218, 'x') + "\"";
  ASSERT_EQ(compile("long", "1; 2; " + w220 + "; strlen (" + w220 + ");"), 0);
  std::string failure;
  std::vector<std::string> words = words_of(read_file(path("long.klc")), &failure);
  EXPECT_EQ(failure, "");
  ASSERT_GE(words.size(), 3u);
  EXPECT_EQ(words[2], w220);
  EXPECT_EQ(load(path("long.klc")), "1|2|\"" + std::string(218, 'x') + "\"|218");

  // 223 characters is the most a length byte announces; longer is refused,
  // and the older compiled file is kept as it was.
  std::string w223 = "\"" + std::string(221, 'y') + "\"";
  ASSERT_EQ(compile("edge", w223 + ";"), 0);
  EXPECT_EQ(load(path("edge.klc")), "\"" + std::string(221, 'y') + "\"");
  std::string before = read_file(path("edge.klc"));
  std::string w224 = "\"" + std::string(222, 'z') + "\"";
  EXPECT_NE(compile("edge", "1;\n" + w224 + ";"), 0);
  EXPECT_TRUE(said("Word too long to byte compile."));
  EXPECT_EQ(read_file(path("edge.klc")), before);
  EXPECT_FALSE(fs::exists(path("edge.klc.tmp")));
}

TEST_F(KilnBytec, FailedCompilesLeaveNoFile) {
  EXPECT_NE(compile("broken", "variable ok = 1;\ndefine f ( { }\n"), 0);
  EXPECT_TRUE(said("Kiln Error: line 2: file: " + path("broken.kl")));
  EXPECT_FALSE(fs::exists(path("broken.klc")));
  EXPECT_FALSE(fs::exists(path("broken.klc.tmp")));

  Messages.clear();
  EXPECT_NE(Kiln_byte_compile_file(path("missing.kl").c_str(), 0), 0);
  EXPECT_TRUE(said("Error opening " + path("missing.kl") + " for byte compiling."));
  EXPECT_FALSE(fs::exists(path("missing.klc")));

  Messages.clear();
  Kiln_Error = 0;
  EXPECT_NE(Kiln_byte_compile_file((Dir + "/no/such/dir/x.kl").c_str(), 0), 0);
  EXPECT_TRUE(said(Dir + "/no/such/dir/x.klc"));
  EXPECT_TRUE(said("Kiln Error: Error opening .klc file for byte compiling"));
  Kiln_Error = 0;

  // The script function reports the same way.
  Messages.clear();
  Kiln_load_string(("byte_compile_file (\"" + path("missing.kl") + "\", 0);").c_str());
  EXPECT_NE(Kiln_Error, 0);
}

TEST_F(KilnBytec, DamagedFilesAreRefused) {
  struct Bad {
    const char *text;
    const char *message;
  };
  const Bad bad[] = {
      {".@&@#9AAA\n", "Illegal name."},  // no ninth table
      {".@&@#3ZZZ\n", "Illegal name."},  // no such record
      {".@%@#3AA\n", "Illegal name."},
      {".@\"@x\n", "Illegal name."},
      {".@)@#0nosuch\n", "Illegal name."},
      {".@)@#1nosuch\n", "Illegal name."},
      {".@\x7f" "abc\n", nullptr},       // a word longer than its line
  };
  for (const Bad &b : bad) {
    write_file(path("bad.klc"), b.text);
    Messages.clear();
    EXPECT_NE(load(path("bad.klc")).find('!'), std::string::npos) << b.text;
    if (b.message != nullptr) {
      EXPECT_TRUE(said(b.message)) << b.text;
    }
  }

  // Every truncation of a real compiled file loads or fails cleanly.
  ASSERT_EQ(compile("whole", "define bcd_f (a, b) { variable s = \"q\\\"x\"; if (a < b) return strlen (s); "
                             "while (a) { a--; } return bc_twice (a); }\nbcd_f (1, 2); bcd_f (3, 1);\n"),
            0);
  std::string whole = read_file(path("whole.klc"));
  EXPECT_EQ(load(path("whole.klc")), "3|0");
  for (size_t n = 0; n < whole.size(); n++) {
    write_file(path("cut.klc"), whole.substr(0, n));
    load(path("cut.klc"));
  }
}

TEST_F(KilnBytec, SignatureTellsTheTables) {
  ASSERT_EQ(compile("sig", "1;"), 0);
  EXPECT_EQ(KLbyte_compiled_matches(path("sig.klc").c_str()), 1);
  EXPECT_EQ(KLbyte_compiled_matches(path("nothing.klc").c_str()), -1);
  write_file(path("old.klc"), ".@\"1\n");  // a file from before signatures
  EXPECT_EQ(KLbyte_compiled_matches(path("old.klc").c_str()), 0);
  std::string other = read_file(path("sig.klc"));
  other[other.find("tev-tables ") + 11] ^= 1;
  write_file(path("other.klc"), other);
  EXPECT_EQ(KLbyte_compiled_matches(path("other.klc").c_str()), 0);

  // A file cut at a line end, or with a word that runs past its line, is not whole.
  ASSERT_EQ(compile("two", "1;\n" + std::string(240, ' ') + "\"" + std::string(200, 'a') + "\"; 2;"), 0);
  std::string two = read_file(path("two.klc"));
  EXPECT_EQ(KLbyte_compiled_matches(path("two.klc").c_str()), 1);
  size_t last = two.rfind("\n.@");
  write_file(path("cut.klc"), two.substr(0, last + 1));
  EXPECT_EQ(KLbyte_compiled_matches(path("cut.klc").c_str()), 0);
  std::string bent = two;
  bent[bent.find("\n.@") + 3] = (char)0x7f;
  write_file(path("bent.klc"), bent);
  EXPECT_EQ(KLbyte_compiled_matches(path("bent.klc").c_str()), 0);

  // One more table moves every record code: the file no longer matches.
  std::string before = KLtables_signature();
  ASSERT_EQ(Kiln_add_table(BC_Later_Table, "BCLater"), 1);
  EXPECT_NE(before, KLtables_signature());
  EXPECT_EQ(KLbyte_compiled_matches(path("sig.klc").c_str()), 0);
}

}  // namespace
