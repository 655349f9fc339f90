// File names as text under one of two conventions, POSIX or DOS: the
// separators, expansion to an absolute normalised name, the parts of a name,
// and the working directory.
#include "core/filename.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "host/sysdep.h"

// ---- Path conventions ------------------------------------------------------------

int Path_Style = HOST_PATH_STYLE_DOS ? PATH_STYLE_DOS : PATH_STYLE_POSIX;

enum {
  POSIX_PATH_MAX = 4096,  // PATH_MAX, terminator included
  DOS_PATH_MAX = 260      // MAX_PATH, terminator included
};

int path_max_length(void)
{
  return (Path_Style == PATH_STYLE_DOS ? DOS_PATH_MAX : POSIX_PATH_MAX) - 1;
}

char path_separator(void)
{
  return Path_Style == PATH_STYLE_DOS ? '\\' : '/';
}

static int is_path_separator(int c)
{
  return c == '/' || (c == '\\' && Path_Style == PATH_STYLE_DOS);
}

static int is_drive_at(const std::string &s, size_t colon)
{
  return Path_Style == PATH_STYLE_DOS && colon > 0 && s[colon] == ':' &&
         isalpha((unsigned char)s[colon - 1]);
}

static void to_native_separators(std::string &s)
{
  if (Path_Style == PATH_STYLE_DOS) std::replace(s.begin(), s.end(), '/', '\\');
}

// ---- File names -------------------------------------------------------------------

// Removes "." and ".." components that a separator follows, after the root
// separator at s[root] (none when root is npos). Only whole components count,
// so "v1." and "b.." are names; ".." never climbs above the root; a "." or
// ".." at the very end stays.
static void normalise_path(std::string &s, size_t root)
{
  char sep = path_separator();
  size_t base = root == std::string::npos ? 0 : root + 1;
  std::string out = s.substr(0, base);
  size_t i = base;
  while (i < s.size()) {
    size_t j = s.find(sep, i);
    if (j == std::string::npos) {
      out.append(s, i, std::string::npos);
      break;
    }
    size_t n = j - i;
    if (n == 2 && s[i] == '.' && s[i + 1] == '.') {
      if (out.size() > base) {  // drop the last component kept
        size_t k = out.size() - 1;
        while (k > base && out[k - 1] != sep) k--;
        out.resize(k);
      }
    } else if (!(n == 1 && s[i] == '.')) {
      out.append(s, i, n + 1);
    }
    i = j + 1;
  }
  s = out;
}

// The root separator of an absolute path: after a drive, or the first byte.
static size_t root_of(const std::string &s)
{
  char sep = path_separator();
  if (s.size() > 2 && is_drive_at(s, 1) && s[2] == sep) return 2;
  if (!s.empty() && s[0] == sep) return 0;
  return s.find(sep);
}

std::string expand_filename_from(const char *name, const std::string &cwd, const char *home)
{
  char sep = path_separator();
  std::string n = name;
  to_native_separators(n);
  std::string out;
  size_t root = std::string::npos;
  bool found = false;
  // The last of: a double separator, "~" and a separator, a drive.
  for (size_t p = n.size(); p-- > 0 && !found;) {
    found = true;
    if (n[p] == sep && p > 0 && n[p - 1] == sep) {
      out = (p == 1) ? n : n.substr(p);
      root = (p == 1) ? 1 : 0;  // a leading pair both stay
    } else if (n[p] == '~' && p + 1 < n.size() && n[p + 1] == sep && (p == 0 || n[p - 1] == sep)) {
      std::string h = home ? home : "/";
      to_native_separators(h);
      if (!h.empty() && h.back() == sep) h.pop_back();
      out = h + n.substr(p + 1);
      root = out.find(sep);
    } else if (is_drive_at(n, p)) {
      out = n.substr(p - 1);
      if (out.size() == 2 || out[2] != sep) out.insert(2, 1, sep);
      root = 2;
    } else {
      found = false;
    }
  }
  if (!found) {
    out = (!n.empty() && n[0] == sep) ? n : cwd + n;
    root = root_of(out);
  }
  normalise_path(out, root);
  if ((int)out.size() > path_max_length()) return "";
  return out;
}

static std::string Expanded_Name;  // the result of expand_filename

static bool is_absolute(const std::string &s)
{
  if (!s.empty() && s[0] == path_separator()) return true;
  return s.size() > 2 && is_drive_at(s, 1) && s[2] == path_separator();
}

// Without a working directory only names that need none expand.
const char *expand_filename(const char *name)
{
  std::string cwd;
  bool have_cwd = get_current_dir(cwd) == 0;
  Expanded_Name = expand_filename_from(name, cwd, getenv("HOME"));
  if (!have_cwd && !is_absolute(Expanded_Name)) Expanded_Name.clear();
  return Expanded_Name.c_str();
}

const char *extract_file(const char *path)
{
  const char *file = path;
  for (const char *p = path; *p; p++)
    if (is_path_separator((unsigned char)*p)) file = p + 1;
  return file;
}

void deslash(std::string &dir)
{
  size_t n = dir.size();
  if (n < 2 || !is_path_separator((unsigned char)dir[n - 1])) return;
  if (Path_Style == PATH_STYLE_DOS && dir[n - 2] == ':') return;
  dir.pop_back();
}

// Any non-empty text is made to end with a separator, so that appending a
// file name always names a file in that directory.
void fixup_dir(std::string &dir)
{
  if (dir.empty() || is_path_separator((unsigned char)dir.back())) return;
  dir += path_separator();
}

std::string msdos_pinhead_fix_dir(const char *dir)
{
  std::string s = dir;
  if (s.empty() || (int)s.size() > path_max_length()) return s.empty() ? s : std::string();
  size_t start = 0;
  if (Path_Style == PATH_STYLE_DOS) {
    size_t colon = s.find(':');
    if (colon != std::string::npos) start = colon + 1;
  }
  size_t n = s.size() - start;
  if (n == 0) s += path_separator();
  else if (n == 1 && is_path_separator((unsigned char)s[start])) return s;
  else if (is_path_separator((unsigned char)s.back())) s.pop_back();
  return s;
}

int get_current_dir(std::string &dir)
{
  std::string buf;
  if (sys_get_cwd(buf) != 0) return -1;
  if (Path_Style == PATH_STYLE_DOS) std::replace(buf.begin(), buf.end(), '/', '\\');
  fixup_dir(buf);
  if ((int)buf.size() > path_max_length()) return -1;
  dir = buf;
  return 0;
}


static std::string Fixed_Dirspec;  // the result of msdos_fixup_dirspec

char *expand_filename_intrinsic(char *name) { return (char *)expand_filename(name); }
char *extract_filename_intrinsic(char *path) { return (char *)extract_file(path); }

char *msdos_fixup_dirspec_intrinsic(char *dir)
{
  Fixed_Dirspec = msdos_pinhead_fix_dir(dir);
  return (char *)Fixed_Dirspec.c_str();
}
