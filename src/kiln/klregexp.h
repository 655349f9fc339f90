// Kiln's regular expressions: a pattern compiled into a byte code in a buffer
// the caller owns, and a backtracking matcher that finds the leftmost match in
// a byte range and fills the match registers.
#pragma once

enum { KL_REGEXP_REGISTERS = 10 };  // register 0 (whole match) and groups 1..9

// Compiled-pattern record; the caller owns it and its code buffer.
// The caller fills pat, buf, buf_len and case_sensitive before compiling;
// the compiler fills the rest; the matcher sets the registers on success.
struct KLregexp_Record {
  const char *pat;                         // pattern text, NUL-terminated
  unsigned char *buf;                      // the compiled code is written here
  int buf_len;                             // size of buf in bytes (the editor uses 512)
  int case_sensitive;                      // initial mode: non-zero exact, 0 upper-case forms
  int must_match;                          // 1 when must_match_str holds a string every match contains
  int anchored;                            // 1 when the pattern begins with ^
  unsigned char must_match_str[16];        // up to 15 bytes, NUL-terminated
  int plain_string;                        // 1 when the pattern is a string with no operator
  int min_length;                          // no match is possible in a shorter text
  int group_start[KL_REGEXP_REGISTERS];    // from the start of the matched text; -1 = not set
  int group_len[KL_REGEXP_REGISTERS];      // register lengths
  int offset;                              // the caller's; added to starts by the editor
};

// Compiled code: one opcode byte, then its operands; a 0 byte ends it.
enum {
  KLRE_END = 0,         // match succeeds here
  KLRE_LITERAL = 1,     // 1 byte (upper-cased when compiled case-insensitive)
  KLRE_CLASS = 2,       // 32-byte bit set: byte c is bit (c & 7) of byte (c >> 3)
  KLRE_ANY = 3,         // any byte but newline
  KLRE_BOL = 4,         // first instruction only: the start of the text
  KLRE_EOL = 5,         // end of line; last before END
  KLRE_BACKREF = 6,     // 1 byte n: the text of group n again
  KLRE_OPEN = 7,        // start of the next group
  KLRE_CLOSE = 8,       // end of the open group
  KLRE_DIGIT = 9,       // one of 0..9
  KLRE_WORD_START = 10, // \<
  KLRE_WORD_END = 11,   // \>
  KLRE_CASE_ON = 132,   // compare exactly from here on
  KLRE_CASE_OFF = 133   // compare upper-case forms from here on
};
// Repetition bits OR-ed into an atom's opcode; COUNT appends min and max bytes.
enum { KLRE_STAR = 128, KLRE_PLUS = 64, KLRE_QUERY = 32, KLRE_COUNT = 16 };

// Nesting of open choices one match call may reach; beyond it, as beyond
// KLregexp_Step_Limit, the call reports "Pattern too complex to match." and
// finds nothing.
enum { KLRE_DEPTH_LIMIT = 1000 };

extern long KLregexp_Step_Limit;       // work one match call may do (20,000,000 steps)
extern int KLregexp_Word_Table_Ready;  // non-zero once the word-character table is built

// Compiling and matching
int Kiln_regexp_compile(KLregexp_Record *rec);  // 0, or the 1-based position just past the failure
const unsigned char *Kiln_regexp_match(const unsigned char *str, int len,
                                       KLregexp_Record *rec);  // leftmost match start or null
char *KLregexp_quote_string(const char *str, char *buf, int size);  // backslash the operators
int KLregexp_is_word_char(unsigned char c);  // the word characters of \< and \>
