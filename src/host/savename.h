// The names of a safe save's files, the same on every host: the hidden
// temporary beside the target (.NAME.tev and six letters), the copies of an
// in-place save (NAME.tev-new, NAME.tev-old, numbered after the first), and
// how leftovers of an interrupted save are told from other files.
#pragma once
#include <string>

#define SAVE_TEMP_SUFFIX 6    // random letters after ".NAME.tev"
#define SAVE_COPY_NUMBERS 100 // NAME.tev-new, NAME.tev-new1 ... NAME.tev-new99
enum { SAVE_COPY_NEW = 0, SAVE_COPY_OLD = 1 };

std::string save_dir_part(const std::string &path);  // through the last separator; empty for none
std::string save_name_part(const std::string &path); // after it
std::string save_temp_name(const std::string &base, unsigned long seed); // a temporary's name for base
std::string save_copy_name(const std::string &stem, int kind, int n);    // stem + kind's ending + n
std::string save_copy_stem(const std::string &path); // a copy's stem in the user's directory of copies
int save_is_temp_of(const std::string &entry, const std::string &base);  // 1: a temporary of base
int save_is_copy_of(const std::string &entry, const std::string &stem);  // 1: a copy of stem
