// The names of a safe save's files and of its leftovers, shared by the
// POSIX and the Windows host so that both find what the other would leave.
#include "host/savename.h"

#include <cstdio>
#include <cstring>

#include "hostconf.h"

static const char Temp_Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
static const char *const Copy_Kinds[] = {".tev-new", ".tev-old"}; // the new text, the old text

static size_t last_separator(const std::string &path) { return path.find_last_of(HOST_SEPARATORS); }

std::string save_dir_part(const std::string &path) {
  size_t slash = last_separator(path);
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string save_name_part(const std::string &path) {
  size_t slash = last_separator(path);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The hidden temporary's stem for a file name; a name too long for it gets a bare one.
static std::string temp_stem(const std::string &base) {
  std::string stem = "." + base + ".tev";
  return stem.size() + SAVE_TEMP_SUFFIX > HOST_FILE_NAME_MAX ? std::string(".tev") : stem;
}

std::string save_temp_name(const std::string &base, unsigned long seed) {
  char suffix[SAVE_TEMP_SUFFIX + 1];
  for (int i = 0; i < SAVE_TEMP_SUFFIX; i++) {
    suffix[i] = Temp_Letters[seed % 36];
    seed /= 36;
  }
  suffix[SAVE_TEMP_SUFFIX] = 0;
  return temp_stem(base) + suffix;
}

std::string save_copy_name(const std::string &stem, int kind, int n) {
  return stem + Copy_Kinds[kind] + (n ? std::to_string(n) : std::string());
}

// The whole path with its separators (and a drive's colon) as '!', so that
// the next visit finds it again; a path too long for one name is shortened
// to a hash of it and the file's name.
std::string save_copy_stem(const std::string &path) {
  std::string stem = path;
  for (char &c : stem)
    if (strchr(HOST_SEPARATORS, c) || (HOST_PATH_STYLE_DOS && c == ':')) c = '!';
  if (stem.size() + 12 <= HOST_FILE_NAME_MAX) return stem;
  unsigned long long h = 1469598103934665603ull;
  for (unsigned char c : path) h = (h ^ c) * 1099511628211ull;
  char hex[17];
  snprintf(hex, sizeof hex, "%016llx", h);
  return std::string(hex) + "!" + save_name_part(path).substr(0, HOST_FILE_NAME_MAX - 40);
}

static int all_of(const std::string &s, size_t from, const char *set) {
  return s.find_first_not_of(set, from) == std::string::npos;
}

// NAME.tev-new or NAME.tev-old, with or without a number.
int save_is_copy_of(const std::string &entry, const std::string &stem) {
  for (const char *kind : Copy_Kinds) {
    std::string start = stem + kind;
    if (entry.compare(0, start.size(), start) == 0 && all_of(entry, start.size(), "0123456789")) return 1;
  }
  return 0;
}

// .NAME.tev and six letters: a rename save's temporary.
int save_is_temp_of(const std::string &entry, const std::string &base) {
  std::string stem = temp_stem(base);
  return stem != ".tev" && entry.size() == stem.size() + SAVE_TEMP_SUFFIX && entry.compare(0, stem.size(), stem) == 0 &&
         all_of(entry, stem.size(), Temp_Letters);
}
