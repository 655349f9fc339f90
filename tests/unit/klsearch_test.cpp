// Case tables and the skip-table string search: both directions, both case
// modes, the key limits, and the tables under both character-set settings.
#include "kiln/klsearch.h"

#include "kiln/klerr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string Reports;
void capture(const char *text) { Reports += std::string(text) + "\n"; }

class KLsearchTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_tables(0); }
  void TearDown() override {
    Kiln_Error_Routine = nullptr;
    reset_tables(0);
  }
  static void reset_tables(int pc) {
    Kiln_PC_Charset = pc;
    Kiln_Case_Tables_Ready = 0;
    Kiln_init_case_tables();
    Kiln_Error = 0;
    Reports.clear();
    Kiln_Error_Routine = capture;
  }
  // Offset of the match of key in text[from, to), or -1.
  static int find(const std::string &key, const std::string &text, int dir, int cs, int from = 0,
                  int to = -1) {
    KLsearch_Key k;
    if (KLsearch_init(key.c_str(), dir, cs, &k) <= 0) return -2;
    const unsigned char *t = (const unsigned char *)text.data();
    const unsigned char *r = KLsearch(t + from, t + (to < 0 ? (int)text.size() : to), &k);
    return r ? (int)(r - t) : -1;
  }
};

struct SearchCase {
  const char *key, *text;
  int cs, fwd, bwd;  // expected offsets, -1 none
};

TEST_F(KLsearchTest, FindsLeftmostForwardAndRightmostBackward) {
  static const SearchCase cases[] = {
      {"b", "abcb", 1, 1, 3},
      {"aba", "xxabay", 1, 2, 2},        // the last byte repeats: forward skip of a is 0
      {"abab", "abababab", 1, 0, 4},
      {"abc", "abc", 1, 0, 0},           // range exactly as long as the key
      {"abd", "abc", 1, -1, -1},
      {"abcd", "abc", 1, -1, -1},        // range shorter than the key
      {"word", "a WORD b word", 0, 2, 9},  // lower-case key finds capitals
      {"WORD", "a word b", 0, 2, 2},
      {"word", "a WORD b", 1, -1, -1},
      {"x", "", 1, -1, -1},
  };
  for (const SearchCase &c : cases) {
    SCOPED_TRACE(std::string(c.key) + " in " + c.text);
    EXPECT_EQ(find(c.key, c.text, 1, c.cs), c.fwd);
    EXPECT_EQ(find(c.key, c.text, -1, c.cs), c.bwd);
  }
}

TEST_F(KLsearchTest, BackwardMatchStaysInsideTheRange) {
  // "ab" at 3 would run past the end at 4; at 1 it lies inside.
  EXPECT_EQ(find("ab", "xabab", -1, 1, 0, 4), 1);
  EXPECT_EQ(find("ab", "xabab", -1, 1, 2, 4), -1);
  EXPECT_EQ(find("ab", "xabab", 1, 1, 2, 4), -1);
  EXPECT_EQ(find("ab", "xabab", 1, 1, 2, 5), 3);
}

TEST_F(KLsearchTest, KeyLengthLimits) {
  KLsearch_Key k;
  EXPECT_EQ(KLsearch_init(std::string(255, 'k').c_str(), 1, 1, &k), 255);
  std::string text = "x" + std::string(255, 'k');
  const unsigned char *t = (const unsigned char *)text.data();
  EXPECT_EQ(KLsearch(t, t + text.size(), &k), t + 1);
  EXPECT_EQ(Kiln_Error, 0);

  k.key_len = 7;
  EXPECT_EQ(KLsearch_init(std::string(256, 'k').c_str(), 1, 1, &k), -1);
  EXPECT_NE(Kiln_Error, 0);
  EXPECT_NE(Reports.find("Search string too long."), std::string::npos);
  EXPECT_EQ(k.key_len, 7);  // the record is left unchanged

  EXPECT_EQ(KLsearch_init("", 1, 1, &k), 0);
  EXPECT_EQ(KLsearch(t, t + text.size(), &k), nullptr);
}

TEST_F(KLsearchTest, HostTablesHoldOnlyAsciiPairs) {
  for (int c = 0; c < 256; c++) {
    int up = c >= 'a' && c <= 'z' ? c - 32 : c;
    int low = c >= 'A' && c <= 'Z' ? c + 32 : c;
    ASSERT_EQ(Chg_UCase_Lut[c], up) << c;
    ASSERT_EQ(Chg_LCase_Lut[c], low) << c;
  }
  // UTF-8 "\xC3\xA4" and "\xC3\x84" stay apart; code-page bytes do not fold.
  EXPECT_EQ(find("\xC3\xA4", "\xC3\x84", 1, 0), -1);
  EXPECT_EQ(find("\x81", "\x9A", 1, 0), -1);
}

TEST_F(KLsearchTest, PcCharsetAddsCodePagePairs) {
  reset_tables(1);
  static const unsigned char pairs[][2] = {{128, 135}, {142, 132}, {143, 134}, {144, 130},
                                           {146, 145}, {153, 148}, {154, 129}, {165, 164}};
  for (const auto &p : pairs) {
    EXPECT_EQ(Chg_UCase_Lut[p[1]], p[0]);
    EXPECT_EQ(Chg_LCase_Lut[p[0]], p[1]);
  }
  EXPECT_EQ(Chg_UCase_Lut[200], 200);
  // A key holding u-diaeresis (129) finds U-diaeresis (154).
  EXPECT_EQ(find("x\x81y", "ab X\x9AY", 1, 0), 3);
  EXPECT_EQ(find("x\x81y", "ab X\x9AY", -1, 0), 3);
}

TEST_F(KLsearchTest, DefineCaseMakesNewPairs) {
  EXPECT_EQ(find("\xC9", "a\xC8", 1, 0), -1);
  Kiln_define_case(0x1C8, 0x2C9);  // only the low bytes count: 200, 201
  EXPECT_EQ(Chg_LCase_Lut[200], 201);
  EXPECT_EQ(Chg_UCase_Lut[201], 200);
  EXPECT_EQ(find("\xC9", "a\xC8", 1, 0), 1);
  EXPECT_EQ(find("\xC8", "a\xC9", -1, 0), 1);
  EXPECT_EQ(find("z\xC9", "az\xC8", 1, 1), -1);
}

TEST_F(KLsearchTest, InconsistentTablesStillProgressAndFind) {
  // 201 lower-cases nowhere but upper-cases to 202: a byte with a zero
  // pairwise skip that is no candidate, which must not stall the scan.
  Kiln_define_case(200, 201);
  Kiln_define_case(202, 201);
  EXPECT_EQ(find("x\xC8", "\xC9\xC9\xC9\xC9", 1, 0), -1);
  EXPECT_EQ(find("\xC8x", "\xC9\xC9\xC9\xC9", -1, 0), -1);
  // Three bytes now fold to 200 (200, 203, 204), more than one pair can
  // name; a text byte folding to a key byte is never skipped over.
  Kiln_define_case(200, 203);
  Kiln_define_case(200, 204);
  EXPECT_EQ(find("z\xCB", "..z\xCC..", 1, 0), 2);
  EXPECT_EQ(find("\xCBz", "..\xCCz..", -1, 0), 2);
  EXPECT_EQ(find("z\xC8", "..z\xCB..", 1, 0), 2);
}

}  // namespace
