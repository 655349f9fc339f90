// Kiln's platform choices, all in one place. The toolchain decides the host
// (as a C library's configuration header does); the rest of the interpreter
// uses only the names below and the standard library.
#pragma once
#include <stdio.h>
#include <time.h>

#include <string>

#ifdef _WIN32
#include <io.h>
#include <malloc.h>  // alloca

enum {
  KL_CONFIG_MAX_KEYMAPS = 10,  // keymap slots of the Windows build
  KL_CONFIG_PC_CHARSET = 1     // code-page-437 case pairs in the case tables
};

// "Sun Mar  3 09:05:01 2024": the C library here has no %e.
static inline void KLformat_local_time(char *buf, size_t size, time_t t) {
  struct tm tmv;
  localtime_s(&tmv, &t);
  size_t n = strftime(buf, size, "%a %b ", &tmv);
  n += (size_t)snprintf(buf + n, size - n, "%2d ", tmv.tm_mday);
  strftime(buf + n, size - n, "%H:%M:%S %Y", &tmv);
}

// A fresh temporary file; the stale one of that name is removed first.
static inline FILE *KLcreate_temporary(const std::string &path) {
  remove(path.c_str());
  return fopen(path.c_str(), "wb");
}
static inline int KLsync_file(FILE *f) { return _commit(_fileno(f)); }
// rename does not replace an existing file here.
static inline int KLreplace_file(const std::string &from, const std::string &to) {
  remove(to.c_str());
  return rename(from.c_str(), to.c_str());
}

#else
#include <alloca.h>
#include <fcntl.h>
#include <unistd.h>

enum {
  KL_CONFIG_MAX_KEYMAPS = 30,  // keymap slots of the 32-bit DOS build
  KL_CONFIG_PC_CHARSET = 0     // ASCII case tables: the PC pairs would corrupt UTF-8 and Latin-1
};

// "Sun Mar  3 09:05:01 2024"
static inline void KLformat_local_time(char *buf, size_t size, time_t t) {
  struct tm tmv;
  localtime_r(&t, &tmv);
  strftime(buf, size, "%a %b %e %H:%M:%S %Y", &tmv);
}

// A fresh temporary file: a stale one (or a link planted under its name) is
// removed and the new one created exclusively.
static inline FILE *KLcreate_temporary(const std::string &path) {
  unlink(path.c_str());
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  FILE *f = fdopen(fd, "wb");
  if (f == nullptr) close(fd);
  return f;
}
static inline int KLsync_file(FILE *f) { return fsync(fileno(f)); }
static inline int KLreplace_file(const std::string &from, const std::string &to) {
  return rename(from.c_str(), to.c_str());
}
#endif
