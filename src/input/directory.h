// Directories: making, removing and changing them, and the directory search
// that lists the names a pattern matches.
#pragma once
#include <string>
#include <vector>

// ---- Directories ----------------------------------------------------------------------
int make_directory(const char *path);   // "mkdir": 1 on success, 0 on failure
int delete_directory(const char *path); // "rmdir": 1 on success, 0 on failure
int ch_dir(const char *path);           // "change_default_dir": 0 on success, -1 on failure

// Directory search: the names a pattern lists, each the directory, the name
// and a separator for a directory, sorted. POSIX: "*" and "?" are the only
// wildcards, a name part without "*" gets "*" appended, "*.*" is every name,
// names keep their case and dot names are listed only for a pattern whose
// name part begins with ".". DOS: "*" appended after a ".", else "*.*";
// names in lower case.
int file_search(const char *pattern, std::vector<std::string> &found); // number of names
std::string complete_file_pattern(const char *name_part); // the name part as searched
int file_pattern_match(const char *pattern, const char *name); // 1 if name matches the searched pattern


// Script functions
int mkdir_intrinsic(char *dir);                     // "mkdir"
int rmdir_intrinsic(char *dir);                     // "rmdir"
int change_default_dir_intrinsic(char *dir);        // "change_default_dir"
