// The pending-key queue (translation, meta and 8-bit control splitting,
// pushback, type-ahead), the batch key reader, and the file-name, directory
// and random-number services shared by both front ends.
#include "input/misc.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#ifdef _WIN32
#include <direct.h>
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

#include "kiln/klerr.h"
#include "kiln/klkeymap.h"
#include "startup/main.h"

int (*Sys_Getkey_Function)(void);
int (*Sys_Input_Pending_Function)(int tsecs);

unsigned char Input_Buffer[INPUT_BUFFER_SIZE];
int Input_Buffer_Len;
int Meta_Char = -1;
int DEC_8Bit_Hack;

// The identity, written out so that it is in place before any code runs.
#define XLATE_ROW(n) n, n + 1, n + 2, n + 3, n + 4, n + 5, n + 6, n + 7, \
  n + 8, n + 9, n + 10, n + 11, n + 12, n + 13, n + 14, n + 15
unsigned char KeyBoard_Xlate[256] = {
  XLATE_ROW(0), XLATE_ROW(16), XLATE_ROW(32), XLATE_ROW(48),
  XLATE_ROW(64), XLATE_ROW(80), XLATE_ROW(96), XLATE_ROW(112),
  XLATE_ROW(128), XLATE_ROW(144), XLATE_ROW(160), XLATE_ROW(176),
  XLATE_ROW(192), XLATE_ROW(208), XLATE_ROW(224), XLATE_ROW(240)};
#undef XLATE_ROW

// ---- Batch keys -------------------------------------------------------------------

// The end of input (or a read error) is the abort key, so that a prompt in a
// batch run can neither hang nor answer by itself.
static int batch_abort(void)
{
  KLKeyBoard_Quit = 1;
  return ABORT_KEY;
}

static int read_stdin_byte(void)
{
  unsigned char c;
  for (;;) {
#ifdef _WIN32
    int n = _read(0, &c, 1);
#else
    long n = read(0, &c, 1);
#endif
    if (n == 1) return c;
    if (n < 0 && errno == EINTR) continue;
    return -1;
  }
}

// One key per line: the line's first byte; the rest of the line is read and
// dropped, so a long line never turns into further keys.
int batch_getkey(void)
{
  int first = read_stdin_byte();
  if (first < 0) return batch_abort();
  int c = first;
  while (c >= 0 && c != '\n') c = read_stdin_byte();
  return first;
}

// ---- The queue -------------------------------------------------------------------

void ungetkey(int key)
{
  if (Input_Buffer_Len + 1 > INPUT_BUFFER_SIZE) return;
  memmove(Input_Buffer + 1, Input_Buffer, Input_Buffer_Len);
  Input_Buffer[0] = (unsigned char)key;
  Input_Buffer_Len++;
}

void ungetkey_string(const char *bytes, int n)
{
  if (n <= 0 || n > INPUT_BUFFER_SIZE - Input_Buffer_Len) return;
  memmove(Input_Buffer + n, Input_Buffer, Input_Buffer_Len);
  memcpy(Input_Buffer, bytes, n);
  Input_Buffer_Len += n;
}

void buffer_keystring(const char *bytes, int n)
{
  if (n <= 0 || n > INPUT_BUFFER_SIZE - Input_Buffer_Len) return;
  memcpy(Input_Buffer + Input_Buffer_Len, bytes, n);
  Input_Buffer_Len += n;
}

static int platform_key(void)
{
  if (Sys_Getkey_Function == nullptr) return batch_abort();
  return Sys_Getkey_Function() & 0xFF;
}

// Results of the two 8-bit settings are delivered as bytes, whatever a
// script stored in them. A hack whose low byte is 128 would give back the
// very key it split, for ever, so it counts as off.
static int meta_byte(void) { return Meta_Char & 0xFF; }
static int dec_byte(int low) { return (low + DEC_8Bit_Hack) & 0xFF; }
static int dec_on(void) { return DEC_8Bit_Hack != 0 && (DEC_8Bit_Hack & 0xFF) != 128; }

// Splits the queue's 8-bit head in place: returns the prefix, and the head
// becomes the second key. -1 when the head is delivered as it is.
static int split_head(void)
{
  int c = Input_Buffer[0];
  if (!(c & 0x80)) return -1;
  int low = c & 0x7F;
  if (low < 32 && dec_on()) {
    Input_Buffer[0] = (unsigned char)dec_byte(low);
    return 27;
  }
  if (Meta_Char == -1) return -1;
  Input_Buffer[0] = (unsigned char)low;
  return meta_byte();
}

static int take_head(void)
{
  int c = Input_Buffer[0];
  Input_Buffer_Len--;
  memmove(Input_Buffer, Input_Buffer + 1, Input_Buffer_Len);
  return c;
}

// Queued keys come first in every mode: a key pushed back (by the prefix
// argument, for one) is never lost to the next line of batch input.
int my_getkey(void)
{
  if (Input_Buffer_Len) {
    int prefix = split_head();
    return prefix >= 0 ? prefix : take_head();
  }
  if (Batch) return batch_getkey();
  int c = KeyBoard_Xlate[platform_key()];
  if (!(c & 0x80) || Input_Buffer_Len >= INPUT_BUFFER_SIZE) return c;
  int low = c & 0x7F;
  if (low < 32 && dec_on()) {
    ungetkey(dec_byte(low));
    return 27;
  }
  if (Meta_Char != -1) {
    ungetkey(low);
    return meta_byte();
  }
  return c;
}

int input_pending(int tsecs)
{
  if (Input_Buffer_Len) return Input_Buffer_Len;
  if (Batch) return 1;  // the next line is the next key
  if (Sys_Input_Pending_Function == nullptr || !Sys_Input_Pending_Function(tsecs)) return Input_Buffer_Len;
  if (Input_Buffer_Len == 0) ungetkey(my_getkey());  // translated once, kept for the reader
  return Input_Buffer_Len;
}

// Batch input is not type-ahead: only the queue is emptied there.
void flush_input(void)
{
  Input_Buffer_Len = 0;
  if (Batch) return;
  int quit = KLKeyBoard_Quit;
  KLKeyBoard_Quit = 0;
  while (input_pending(0)) {
    if (my_getkey() == 0 && input_pending(0)) my_getkey();  // the second byte of a PC key
  }
  KLKeyBoard_Quit = quit;
}

void map_character(int from, int to)
{
  if (from < 0 || from > 255 || to < 0 || to > 255) return;
  KeyBoard_Xlate[from] = (unsigned char)to;
}

unsigned long sys_time(void)
{
  return (unsigned long)time(nullptr);
}

// ---- Path conventions ------------------------------------------------------------

#ifdef _WIN32
int Path_Style = PATH_STYLE_DOS;
#else
int Path_Style = PATH_STYLE_POSIX;
#endif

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

int is_path_separator(int c)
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
  std::string buf(256, '\0');
  for (;;) {
#ifdef _WIN32
    char *ok = _getcwd(&buf[0], (int)buf.size());
#else
    char *ok = getcwd(&buf[0], buf.size());
#endif
    if (ok) break;
    if (errno != ERANGE || (int)buf.size() > path_max_length() + 1) return -1;
    buf.resize(buf.size() * 2);
  }
  buf.resize(strlen(buf.c_str()));
  if (Path_Style == PATH_STYLE_DOS) std::replace(buf.begin(), buf.end(), '/', '\\');
  fixup_dir(buf);
  if ((int)buf.size() > path_max_length()) return -1;
  dir = buf;
  return 0;
}

// ---- Directories --------------------------------------------------------------------

// The path as the system call gets it: no trailing separator; false when too long.
static bool directory_path(const char *path, std::string &p)
{
  p = path;
  if ((int)p.size() > path_max_length()) return false;
  deslash(p);
  return true;
}

int make_directory(const char *path)
{
  std::string p;
  if (!directory_path(path, p)) return 0;
#ifdef _WIN32
  return _mkdir(p.c_str()) == 0;
#else
  return mkdir(p.c_str(), 0777) == 0;
#endif
}

int delete_directory(const char *path)
{
  std::string p;
  if (!directory_path(path, p)) return 0;
#ifdef _WIN32
  return _rmdir(p.c_str()) == 0;
#else
  return rmdir(p.c_str()) == 0;
#endif
}

int ch_dir(const char *path)
{
  std::string p;
  if (!directory_path(path, p)) return -1;
#ifdef _WIN32
  return _chdir(p.c_str()) == 0 ? 0 : -1;
#else
  return chdir(p.c_str()) == 0 ? 0 : -1;
#endif
}

// ---- Directory search ------------------------------------------------------------------

std::string complete_file_pattern(const char *name_part)
{
  std::string p = name_part;
  if (p.find('*') != std::string::npos) return p;
  if (Path_Style == PATH_STYLE_POSIX) return p + "*";
  return p + (p.find('.') != std::string::npos ? "*" : "*.*");
}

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
  if (n >= 2 && p.compare(n - 2, 2, ".*") == 0 && s.find('.') == std::string::npos)
    return glob_match(p.substr(0, n - 2).c_str(), s.c_str());
  return 0;
}

static bool is_directory(const std::string &path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int file_search(const char *pattern, std::vector<std::string> &found)
{
  found.clear();
  std::string full = expand_filename(pattern);
  if (full.empty()) return 0;
  const char *name_part = extract_file(full.c_str());
  std::string dir = full.substr(0, name_part - full.c_str());
  std::string pat = complete_file_pattern(name_part);
  bool posix = Path_Style == PATH_STYLE_POSIX;
  DIR *d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return 0;
  while (struct dirent *e = readdir(d)) {
    const char *name = e->d_name;
    if (posix && name[0] == '.' && pat[0] != '.') continue;
    if (!file_pattern_match(pat.c_str(), name)) continue;
    std::string path = dir + (posix ? std::string(name) : lower_ascii(name));
    if ((int)path.size() >= path_max_length()) continue;  // never a cut name
    if (is_directory(dir + name)) path += path_separator();
    found.push_back(path);
  }
  closedir(d);
  std::sort(found.begin(), found.end());
  return (int)found.size();
}

// ---- Random numbers -------------------------------------------------------------------

static unsigned long long Random_State = 1;

static unsigned int next_random(void)
{
  Random_State = Random_State * 6364136223846793005ULL + 1442695040888963407ULL;
  return (unsigned int)(Random_State >> 33);  // 31 bits
}

static long process_id(void)
{
#ifdef _WIN32
  return _getpid();
#else
  return (long)getpid();
#endif
}

int make_random_number(int seed, int n)
{
  if (seed == -1) Random_State = (unsigned long long)((long)time(nullptr) & process_id());
  else if (seed != 0) Random_State = (unsigned int)seed;
  if (n <= 0) {
    if (Kiln_Error == 0) Kiln_Error = KL_INVALID_PARAM;
    return 0;
  }
  return (int)(next_random() % (unsigned int)n);
}

// ---- Script functions -------------------------------------------------------------------

void ungetkey_intrinsic(int *key) { ungetkey(*key); }
void buffer_keystring_intrinsic(char *keys) { buffer_keystring(keys, (int)strlen(keys)); }
int input_pending_intrinsic(int *tsecs) { return input_pending(*tsecs); }
void map_input_intrinsic(int *from, int *to) { map_character(*from, *to); }
char *expand_filename_intrinsic(char *name) { return (char *)expand_filename(name); }
char *extract_filename_intrinsic(char *path) { return (char *)extract_file(path); }
int mkdir_intrinsic(char *dir) { return make_directory(dir); }
int rmdir_intrinsic(char *dir) { return delete_directory(dir); }
int change_default_dir_intrinsic(char *dir) { return ch_dir(dir); }
int random_intrinsic(int *seed, int *range) { return make_random_number(*seed, *range); }

static std::string Fixed_Dirspec;  // the result of msdos_fixup_dirspec

char *msdos_fixup_dirspec_intrinsic(char *dir)
{
  Fixed_Dirspec = msdos_pinhead_fix_dir(dir);
  return (char *)Fixed_Dirspec.c_str();
}
