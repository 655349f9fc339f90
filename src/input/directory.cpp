// Directories: making, removing and changing them, and the directory search
// behind file-name completion.
#include "input/directory.h"

#include <algorithm>
#include <cstring>

#include "core/filename.h"
#include "host/sysdep.h"

// ---- Directories --------------------------------------------------------------------

// The path as the system call gets it: no trailing separator; false when too long.
static bool directory_path(const char *path, std::string &p)
{
  p = path;
  // The length is that of the path as given, before a trailing separator is dropped.
  if ((int)p.size() > path_max_length()) return false;
  deslash(p);
  return true;
}

int make_directory(const char *path)
{
  std::string p;
  if (!directory_path(path, p)) return 0;
  return sys_mkdir(p.c_str()) == 0;
}

int delete_directory(const char *path)
{
  std::string p;
  if (!directory_path(path, p)) return 0;
  return sys_rmdir(p.c_str()) == 0;
}

int ch_dir(const char *path)
{
  std::string p;
  if (!directory_path(path, p)) return -1;
  return sys_chdir(p.c_str());
}

// ---- Directory search ------------------------------------------------------------------

std::string complete_file_pattern(const char *name_part)
{
  std::string p = name_part;
  if (p.find('*') != std::string::npos) return p;
  if (Path_Style == PATH_STYLE_POSIX) return p + "*";
  // DOS style: "ab" becomes "ab*.*", "ab.c" becomes "ab.c*", and an empty name part "*.*".
  return p + (p.find('.') != std::string::npos ? "*" : "*.*");
}

// Matches the whole name without recursion. A "*" first stands for nothing; on a mismatch the last
// "*" takes one character more and matching restarts behind it. "a*bc" on "abbc": "b" matches, "c"
// fails on the second "b", so the "*" takes the first "b" and "bc" then fits.
static int glob_match(const char *p, const char *s)
{
  const char *star = nullptr, *resume = nullptr;
  while (*s) {
    if (*p == '?' || (*p == *s && *p != '*')) {
      p++;
      s++;
    } else if (*p == '*') {
      star = p++;
      resume = s;
    } else if (star) {
      p = star + 1;
      s = ++resume;
    } else {
      return 0;
    }
  }
  while (*p == '*') p++;
  return *p == 0;
}

static std::string lower_ascii(const char *s)
{
  std::string out = s;
  for (char &c : out)
    if (c >= 'A' && c <= 'Z') c = (char)(c + 32);
  return out;
}

// POSIX: "*.*" is every name. DOS: letters in either case, and a trailing
// ".*" also matches a name without a dot.
int file_pattern_match(const char *pattern, const char *name)
{
  if (Path_Style == PATH_STYLE_POSIX) {
    if (strcmp(pattern, "*.*") == 0) return 1;
    return glob_match(pattern, name);
  }
  std::string p = lower_ascii(pattern), s = lower_ascii(name);
  if (glob_match(p.c_str(), s.c_str())) return 1;
  size_t n = p.size();
  // "read*.*" fails on "README" for want of a dot; cut to "read*" it matches.
  if (n >= 2 && p.compare(n - 2, 2, ".*") == 0 && s.find('.') == std::string::npos)
    return glob_match(p.substr(0, n - 2).c_str(), s.c_str());
  return 0;
}

int file_search(const char *pattern, std::vector<std::string> &found)
{
  found.clear();
  std::string full = expand_filename(pattern);
  if (full.empty()) return 0;
  // Points into full, so the subtraction below gives the length of the directory part; full must
  // stay unchanged until then.
  const char *name_part = extract_file(full.c_str());
  std::string dir = full.substr(0, name_part - full.c_str());
  std::string pat = complete_file_pattern(name_part);
  bool posix = Path_Style == PATH_STYLE_POSIX;
  std::vector<std::string> names;
  if (sys_list_directory(dir.empty() ? "." : dir.c_str(), names) < 0) return 0;
  for (const std::string &entry : names) {
    const char *name = entry.c_str();
    if (posix && name[0] == '.' && pat[0] != '.') continue;
    if (!file_pattern_match(pat.c_str(), name)) continue;
    std::string path = dir + (posix ? std::string(name) : lower_ascii(name));
    // Leaves room for the separator: were the limit 260, a directory path of 259 characters would
    // pass and end at 260, which directory_path still accepts.
    if ((int)path.size() >= path_max_length()) continue;  // never a cut name
    // Asks with the name as listed, not in lower case, since the host's file system may tell the
    // two apart.
    if (sys_is_directory((dir + name).c_str())) path += path_separator();
    found.push_back(path);
  }
  // Sorted by byte value with the separators in place, so "src.c" comes before "src/".
  std::sort(found.begin(), found.end());
  return (int)found.size();
}


int mkdir_intrinsic(char *dir) { return make_directory(dir); }
int rmdir_intrinsic(char *dir) { return delete_directory(dir); }
int change_default_dir_intrinsic(char *dir) { return ch_dir(dir); }
