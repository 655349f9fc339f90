// Searches over the current buffer: literal, line-start and regular-expression
// searches, the match registers they leave for replace_match and
// regexp_nth_match, and the two file utilities that scan a file on disk.
#pragma once
#include "kiln/klregexp.h"
#include "kiln/klsearch.h"

enum { REGEXP_CODE_SIZE = 512 };  // bytes of compiled code one search call may use

extern int Regexp_Search_Made;         // non-zero once a pattern was compiled by a search or search_file

// Literal searches: the length of str when found, else 0; the point moves only on success
int search(const char *str, int dir, int n);  // dir 1 / -1; at most n lines, 0 for no limit
int search_forward(const char *str);          // "fsearch": to the end of the buffer
int search_backward(const char *str);         // "bsearch": a match starts before the point
int forward_search_line(const char *str);     // "ffind": the rest of the current line
int backward_search_line(const char *str);    // "bfind": the current line before the point
int bol_fsearch(const char *str);             // "bol_fsearch": next line that begins with str
int bol_bsearch(const char *str);             // "bol_bsearch": previous line that begins with str
int search_char(int c, int dir, int n);       // the _char forms of search: the low byte of c
int bol_search_char(int c, int dir);          // the _char forms of bol_fsearch / bol_bsearch

// Regular expressions: the match length + 1 when found, else 0
int re_search_forward(const char *pattern);   // "re_fsearch": leftmost match from the point on
int re_search_backward(const char *pattern);  // "re_bsearch": rightmost match before the point
int regexp_match_usable(void);                // 1 when register 0 is a match inside the current line
int regexp_group(int n, int *from, int *len); // 1 with group n's line offset and length when it took part
void regexp_nth_match(int n);                 // "regexp_nth_match": push group n's text, or error -3

// Files
int search_file(const char *file, const char *pattern, int max);              // push matching lines; their count
int insert_file_region(const char *file, const char *begin, const char *end); // lines inserted; -1 no file
