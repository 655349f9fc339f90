// Byte-compiled script files: the writer behind byte_compile_file, the
// compact names of intrinsic records, and the signature of the tables a
// byte-compiled file was made against.
#pragma once

enum {
  KL_BC_LINE_LIMIT = 250,  // a line's counter may not pass this (words are never split)
  KL_BC_MAX_WORD = 223     // longest word a length byte (length + 32) can announce
};

extern int KLByte_Compiling;  // nonzero while a file is byte compiled: string words stay raw

// Writing
int Kiln_byte_compile_file(const char *source, int method); // 0 written; nonzero after a reported error
void KLdo_byte_compile_file(char *source, int *method);     // the script function byte_compile_file
char *KLbyte_compile_name(const char *word);                // compact form of one word, static buffer

// Which tables a byte-compiled file addresses
const char *KLtables_signature(void);              // of the tables registered now, static buffer
int KLbyte_compiled_matches(const char *klc_path); // 1 whole and made against these tables; 0 not; -1 unreadable
