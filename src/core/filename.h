// File names as text: the path conventions and the services every layer
// uses on names (expansion, the file part, directory forms, the working
// directory).
#pragma once
#include <string>

// ---- File names ---------------------------------------------------------------------
// One setting chooses the conventions: POSIX (only "/", no drives; the default
// on POSIX hosts) or DOS (backslash, "/" accepted and converted, drive
// letters; the Windows build). Paths are never cut: a result over the
// convention's limit is refused (an empty result, or the failure value).
enum { PATH_STYLE_POSIX = 0, PATH_STYLE_DOS = 1 };
extern int Path_Style;                  // PATH_STYLE_*
int path_max_length(void);              // longest path of the convention, in bytes
char path_separator(void);              // "/" or the backslash

const char *expand_filename(const char *name); // absolute, normalised; "" when too long (valid until the next call)
std::string expand_filename_from(const char *name, const std::string &cwd, const char *home); // the same, cwd and HOME given
const char *extract_file(const char *path);    // the part after the last separator (a pointer into path)
void deslash(std::string &dir);         // remove a trailing separator
void fixup_dir(std::string &dir);       // add a trailing separator
std::string msdos_pinhead_fix_dir(const char *dir); // "msdos_fixup_dirspec": canonical directory form
int get_current_dir(std::string &dir);  // the working directory with a trailing separator; 0, or -1


// Script functions
char *expand_filename_intrinsic(char *name);        // "expand_filename"
char *extract_filename_intrinsic(char *path);       // "extract_filename"
char *msdos_fixup_dirspec_intrinsic(char *dir);     // "msdos_fixup_dirspec"
