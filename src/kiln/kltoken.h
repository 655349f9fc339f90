// Kiln's tokenizer: one line of text cut into tokens, backslash escapes,
// integer literals. Pure functions; a malformed literal sets Syntax Error.
#pragma once

enum {
  KL_TOKEN_MAX = 250,   // characters of one token
  KL_TOKEN_SIZE = 252   // least size of a token buffer: the token, a closing quote, NUL
};

// Tokens
int Kiln_extract_token(const char **pos, char *token, int raw_escapes); // 1 stored, 0 line ended
int Kiln_guess_type(const char *text);                                  // INT_TYPE or STRING_TYPE
int KLatoi(const char *text);                                           // value of an integer literal

// Escapes
const char *KLexpand_escaped_char(const char *text, char *result);      // text follows the backslash
void KLexpand_escaped_string(char *dest, const char *src, const char *src_end); // NUL-terminates dest
