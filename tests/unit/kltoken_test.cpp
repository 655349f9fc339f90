// Tokenizer: how lines split into tokens, escapes, literals and their errors.
#include "kiln/kltoken.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kiln/klerr.h"
#include "kiln/kltypes.h"

// Messages passed to the error routine. They are kept apart from Kiln_Error because a malformed
// literal sets the code without sending a message, while an overlong token does send one.
static std::vector<std::string> Reports;
static void record_report(const char *s) { Reports.push_back(s); }

// All tokens of a line, joined by a bar.
static std::string tokens_of(const char *line, int raw = 0) {
  std::string out;
  char tok[KL_TOKEN_SIZE];
  const char *p = line;
  // Each call moves p past the token it read; a return of 0 ends the loop at the end of the line,
  // which is a newline or the terminating null.
  while (Kiln_extract_token(&p, tok, raw)) {
    if (!out.empty()) out += '|';
    out += tok;
  }
  return out;
}

class KltokenTest : public ::testing::Test {
 protected:
  // Also called by hand in the middle of TokenLengthLimit, where each part needs an empty report
  // list.
  void SetUp() override {
    Kiln_Error = 0;
    Kiln_Error_Routine = record_report;
    Reports.clear();
  }
  void TearDown() override {
    Kiln_Error = 0;
    // Detaches the routine so that errors raised after this test no longer land in Reports.
    Kiln_Error_Routine = nullptr;
  }
};

TEST_F(KltokenTest, SplitsLines) {
  struct Case {
    const char *line;
    const char *tokens;
  };
  // A minus inside a word belongs to it, so "a-b" is one token, and so is "x=1". A postfix
  // operator is moved to the front: "x++" gives "++x". Character constants turn into their decimal
  // codes, 'A' and '\x41' both into 65.
  const Case cases[] = {
      {"a-b", "a-b"},
      {"a - b", "a|-|b"},
      {"a -b", "a|-|b"},
      {"--x -= -5", "--x|-=|-5"},
      {"x++ y-- ++ -- +++", "++x|--y|++|--|+++"},
      {"f(a,b);", "f|(|a|,|b|)|;"},
      {"s[i]={x}", "s|[|i|]|=|{|x|}"},
      {"x=1", "x=1"},
      {"% comment", "%|comment"},
      {"a%b", "a|%|b"},
      {"'A' '\\x41' '\\e' '\\n' '\\''", "65|65|27|10|39"},
      {"\"a b;c\" d", "\"a b;c\"|d"},
      {"\t  x \n y", "x"},
      {"abc\"x\"", "abc|x"},  // the quote after a word is consumed with it
      {"\xe9t\xe9 -\xb2", "\xe9t\xe9|-|\xb2"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(tokens_of(c.line), c.tokens) << c.line;
    EXPECT_EQ(Kiln_Error, 0) << c.line;
  }
}

TEST_F(KltokenTest, StringEscapesExpandedOrKeptRaw) {
  EXPECT_EQ(tokens_of("\"a\\tb\""), "\"a\tb\"");
  EXPECT_EQ(tokens_of("\"a\\tb\"", 1), "\"a\\tb\"");
  // An escaped quote does not end the string, and the pair of backslashes before the last quote
  // stands for one backslash, leaving that quote free to close.
  EXPECT_EQ(tokens_of("\"q\\\"q\\\\\""), "\"q\"q\\\"");
  EXPECT_EQ(tokens_of("\"q\\\"q\"", 1), "\"q\\\"q\"");
  EXPECT_EQ(Kiln_Error, 0);
}

TEST_F(KltokenTest, EscapeTable) {
  struct Case {
    const char *text;  // after the backslash
    int byte;
    const char *rest;  // what follows the escape
  };
  // Octal takes at most three digits, so "1018" yields 65 and leaves "8"; decimal does likewise
  // with "d1234", giving 123 and "4". Values too big for a byte keep their low eight bits: octal
  // 777 is 511 and gives 255, decimal 300 gives 44.
  const Case cases[] = {
      {"a", 7, ""},     {"b", 8, ""},       {"t", 9, ""},     {"n", 10, ""},
      {"v", 11, ""},    {"f", 12, ""},      {"r", 13, ""},    {"e", 27, ""},
      {"E", 27, ""},    {"101", 65, ""},    {"1018", 65, "8"}, {"7", 7, ""},
      {"777", 0xFF, ""}, {"08", 0, "8"},    {"d65", 65, ""},  {"d", 0, ""},
      {"d300", 44, ""}, {"d1234", 123, "4"}, {"x41", 65, ""}, {"x4G", 4, "G"},
      {"xfF", 255, ""}, {"x", 0, ""},       {"q", 'q', ""},   {"\\", '\\', ""},
      {"\"", '"', ""},  {"'", '\'', ""},
  };
  for (const Case &c : cases) {
    // Starts at 1, a value no row expects, so a routine that forgot to store a 0 would be noticed.
    char byte = 1;
    const char *rest = KLexpand_escaped_char(c.text, &byte);
    // Where plain char is signed, byte 255 would compare as -1 without the cast.
    EXPECT_EQ((unsigned char)byte, c.byte) << c.text;
    EXPECT_STREQ(rest, c.rest) << c.text;
  }
}

TEST_F(KltokenTest, EscapedStringStopsAtItsEnd) {
  // The byte after the word is a digit: it must not join the escape.
  const char src[] = "\"x\\x4\"1";
  char out[16];
  // The end pointer is exclusive: src + 6 is just past the closing quote, so the digit 1 is not
  // copied.
  KLexpand_escaped_string(out, src, src + 6);
  EXPECT_EQ(std::string(out), "\"x\x04\"");
  const char tail[] = "ab\\";
  // Here the range ends right after a backslash, which has nothing to escape and is kept as it
  // stands.
  KLexpand_escaped_string(out, tail, tail + 3);
  EXPECT_EQ(std::string(out), "ab\\");
}

TEST_F(KltokenTest, MalformedLiteralsAreSyntaxErrors) {
  struct Case {
    const char *line;
    const char *first_token;
  };
  const Case cases[] = {
      {"\"abc", "\"abc"},
      {"\"abc\\", "\"abc"},
      {"'ab'", "'a"},
      {"'", "'"},
      {"'\\", "'\\"},
  };
  for (const Case &c : cases) {
    Kiln_Error = 0;
    char tok[KL_TOKEN_SIZE];
    const char *p = c.line;
    // Even a broken literal returns 1 and leaves the part read so far in tok; the failure shows in
    // Kiln_Error alone.
    EXPECT_EQ(Kiln_extract_token(&p, tok, 0), 1) << c.line;
    EXPECT_STREQ(tok, c.first_token) << c.line;
    EXPECT_EQ(Kiln_Error, KL_SYNTAX_ERROR) << c.line;
  }
  EXPECT_TRUE(Reports.empty());  // no message from the tokenizer itself
}

TEST_F(KltokenTest, TokenLengthLimit) {
  std::string ok(KL_TOKEN_MAX, 'w');
  EXPECT_EQ(tokens_of(ok.c_str()), ok);
  EXPECT_EQ(Kiln_Error, 0);

  // One character over the limit: the token is cut to its first KL_TOKEN_MAX characters and
  // reported.
  std::string big = ok + "w;";
  char tok[KL_TOKEN_SIZE];
  const char *p = big.c_str();
  EXPECT_EQ(Kiln_extract_token(&p, tok, 0), 1);
  EXPECT_EQ(std::string(tok), ok);
  EXPECT_EQ(Reports.front(), "Token to large.");

  // A full string still gets its closing quote inside the buffer.
  SetUp();
  std::string str = "\"" + std::string(KL_TOKEN_MAX - 1, 's') + "\"";
  EXPECT_EQ(tokens_of(str.c_str()), str);
  EXPECT_EQ(Kiln_Error, 0);
  SetUp();
  // In raw mode the backslash and the n count separately, so with the opening quote the text
  // reaches KL_TOKEN_MAX + 1 before its closing quote. Expanded to one byte, it would have fitted.
  std::string raw = "\"" + std::string(KL_TOKEN_MAX - 2, 's') + "\\n\"";
  tokens_of(raw.c_str(), 1);
  EXPECT_EQ(Reports.front(), "Token to large.");
}

TEST_F(KltokenTest, EmptyLineLeavesPositionAtItsEnd) {
  const char *line = "   \n next";
  const char *p = line;
  char tok[KL_TOKEN_SIZE];
  EXPECT_EQ(Kiln_extract_token(&p, tok, 0), 0);
  // The position stays on the newline, not after it, so the text of the next line is not touched.
  EXPECT_EQ(p, line + 3);
}

TEST_F(KltokenTest, GuessType) {
  struct Case {
    const char *text;
    int type;
  };
  // A bare "0x" is classed as an integer although KLatoi rejects it: the guess looks at the form
  // and does not prove that conversion will succeed.
  const Case cases[] = {
      {"12", INT_TYPE},     {"-7", INT_TYPE},     {"0x1F", INT_TYPE}, {"0x", INT_TYPE},
      {"12a", STRING_TYPE}, {"1.5", STRING_TYPE}, {"x", STRING_TYPE}, {"-", STRING_TYPE},
      {"", STRING_TYPE},    {"12x3", STRING_TYPE}, {"--1", STRING_TYPE},
  };
  for (const Case &c : cases) EXPECT_EQ(Kiln_guess_type(c.text), c.type) << c.text;
}

TEST_F(KltokenTest, Atoi) {
  struct Case {
    const char *text;
    int value;
    int error;
  };
  // A syntax error still yields a value. In "01a" the letter counts as ten in base 8, so 1 * 8 +
  // 10 gives 18, and "08" gives 8.
  const Case cases[] = {
      {"0", 0, 0},           {"017", 15, 0},         {"0x1f", 31, 0},   {"0X1F", 31, 0},
      {"-12", -12, 0},       {"42", 42, 0},          {"08", 8, KL_SYNTAX_ERROR},
      {"0x", -1, KL_SYNTAX_ERROR}, {"01a", 18, KL_SYNTAX_ERROR}, {"0xg", 0, KL_SYNTAX_ERROR},
      {"2147483647", 2147483647, 0}, {"-2147483648", INT32_MIN, 0},
      {"4294967297", 1, 0},  // wraps at 32 bits
      {"0xffffffff", -1, 0}, {"0x100000001", 1, 0},
  };
  for (const Case &c : cases) {
    Kiln_Error = 0;
    EXPECT_EQ(KLatoi(c.text), c.value) << c.text;
    EXPECT_EQ(Kiln_Error, c.error) << c.text;
  }
}
