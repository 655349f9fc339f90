// The case tables every case-insensitive comparison goes through, and the
// skip-table fixed-string search over a byte range.
#pragma once

// Case tables, shared by the whole process (filled by Kiln_init_case_tables).
extern unsigned char Chg_UCase_Lut[256];  // entry c: the upper-case form of byte c
extern unsigned char Chg_LCase_Lut[256];  // entry c: the lower-case form of byte c
extern int Kiln_Case_Tables_Ready;        // non-zero once the tables are filled
// Host setting: non-zero adds the PC code-page letters (case pairs, and word
// bytes of the regular expressions); the Windows build has it, a POSIX host
// keeps ASCII pairs since those bytes are parts of UTF-8 or Latin-1 text.
extern int Kiln_PC_Charset;

// A prepared search key; the caller owns it. Valid from KLsearch_init until
// it is prepared again.
struct KLsearch_Key {
  int cs;                  // non-zero: compare bytes exactly; 0: compare upper-case forms
  unsigned char key[256];  // the key, NUL-terminated; upper-cased when cs is 0
  int skip[256];           // by text byte: how far the scan may move when it is seen
  int key_len;             // bytes in the key, 1..255 (0 after an empty string)
  int dir;                 // > 0 forward, <= 0 backward
};

// Case tables
void Kiln_init_case_tables(void);                 // fill the tables unless they are ready
void Kiln_define_case(int upper, int lower);      // make a case pair (low bytes count)

// Fixed-string search
int KLsearch_init(const char *str, int dir, int cs, KLsearch_Key *key); // key length, 0 empty, -1 too long
const unsigned char *KLsearch(const unsigned char *beg, const unsigned char *end,
                              const KLsearch_Key *key);                 // match start or null
