// The host's file services on Windows: descriptors over the C runtime's
// files, safe saving through a temporary replaced by MoveFileEx (else an
// in-place rewrite from copies the user can find), file status and times.
#include "host/sysdep.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include "host/savename.h"

// ---- Descriptors ------------------------------------------------------------------

int sys_open_file(const char *path, int how) {
  int flags = _O_BINARY | _O_NOINHERIT;
  switch (how) {
  case SYS_OPEN_READ: flags |= _O_RDONLY; break;
  case SYS_OPEN_WRITE: flags |= _O_RDWR | _O_CREAT | _O_TRUNC; break;
  case SYS_OPEN_APPEND: flags |= _O_WRONLY | _O_CREAT | _O_APPEND; break;
  case SYS_OPEN_EXCL: flags |= _O_RDWR | _O_CREAT | _O_EXCL; break;
  default: return -1;
  }
  if (how == SYS_OPEN_READ && sys_is_directory(path)) {
    errno = EINVAL;
    return -1;
  }
  int fd = -1;
  if (_sopen_s(&fd, path, flags, _SH_DENYNO, _S_IREAD | _S_IWRITE) != 0) return -1;
  return fd;
}

long sys_read(int fd, void *buf, size_t n) {
  unsigned int part = n > 0x7FFFFFFFu ? 0x7FFFFFFFu : (unsigned int)n;
  return _read(fd, buf, part);
}

// No signal interrupts a read here.
long sys_read_once(int fd, void *buf, size_t n) { return sys_read(fd, buf, n); }

int sys_write(int fd, const void *buf, size_t n) {
  const char *p = (const char *)buf;
  while (n > 0) {
    unsigned int part = n > 0x40000000u ? 0x40000000u : (unsigned int)n;
    int w = _write(fd, p, part);
    if (w <= 0) return -1;
    p += w;
    n -= (size_t)w;
  }
  return 0;
}

int sys_close(int fd) { return _close(fd) == 0 ? 0 : -1; }

int sys_dup2(int from, int to) { return _dup2(from, to) == 0 ? 0 : -1; }

int sys_writable(const char *path) {
  DWORD a = GetFileAttributesA(path);
  if (a == INVALID_FILE_ATTRIBUTES) return -1;
  return (a & FILE_ATTRIBUTE_READONLY) && !(a & FILE_ATTRIBUTE_DIRECTORY) ? 0 : 1;
}

// ---- Safe saving ------------------------------------------------------------------
// As on POSIX: a hidden temporary beside the target replaces it at the end;
// where it cannot be made the target is rewritten in place once the new text
// and the old are whole on disk, as NAME.tev-new and NAME.tev-old beside it
// or in the user's directory of copies.

static int flush_and_close(int fd) {
  int ok = _commit(fd) == 0 || errno == EBADF;
  if (_close(fd) != 0) ok = 0;
  return ok ? 0 : -1;
}

static int make_temp_file(const std::string &dir, const std::string &base, std::string &name) {
  static unsigned long counter = 0;
  for (int attempt = 0; attempt < 100; attempt++) {
    unsigned long v = (unsigned long)GetCurrentProcessId() * 7919u + (unsigned long)time(nullptr) + ++counter * 104729u;
    name = dir + save_temp_name(base, v);
    int fd = sys_open_file(name.c_str(), SYS_OPEN_EXCL);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// The user's directory for copies of saves in directories that take no
// new files; empty when there is no profile.
static std::string own_save_copy_dir(int create) {
  const char *home = getenv("USERPROFILE");
  if (home == nullptr || *home == 0) return std::string();
  std::string dir = home;
  if (dir.back() != '\\' && dir.back() != '/') dir += '\\';
  dir += ".tev-saves\\";
  if (create) CreateDirectoryA(dir.c_str(), nullptr);
  return sys_is_directory(dir.c_str()) ? dir : std::string();
}

static int make_copy_file(const std::string &target, int kind, std::string &name) {
  std::string places[2] = {target, std::string()};
  std::string own = own_save_copy_dir(1);
  if (!own.empty()) places[1] = own + save_copy_stem(target);
  for (const std::string &stem : places) {
    if (stem.empty()) continue;
    for (int n = 0; n < SAVE_COPY_NUMBERS; n++) {
      name = save_copy_name(stem, kind, n);
      int fd = sys_open_file(name.c_str(), SYS_OPEN_EXCL);
      if (fd >= 0) return fd;
      if (errno != EEXIST) break;
    }
  }
  name.clear();
  return -1;
}

static int copy_fd(int from, int to) {
  char block[65536];
  for (;;) {
    long r = sys_read(from, block, sizeof block);
    if (r < 0) return -1;
    if (r == 0) return 0;
    if (sys_write(to, block, (size_t)r) < 0) return -1;
  }
}

// Rewrites the file at to with the bytes of the file at from, flushed. 0 or -1.
static int rewrite_from(const std::string &to, const std::string &from) {
  int in = sys_open_file(from.c_str(), SYS_OPEN_READ);
  if (in < 0) return -1;
  int out = -1;
  int ok = _sopen_s(&out, to.c_str(), _O_BINARY | _O_NOINHERIT | _O_WRONLY | _O_TRUNC, _SH_DENYNO, 0) == 0 &&
           copy_fd(in, out) == 0;
  _close(in);
  if (out >= 0 && flush_and_close(out) != 0) ok = 0;
  return ok ? 0 : -1;
}

static void reset_save(Sys_Save *s, const char *path) {
  s->fd = -1;
  s->how = 0;
  s->existed = 0;
  s->rename_only = 0;
  s->old_is_backup = 0;
  s->target = path;
  s->temp.clear();
  s->old_copy.clear();
  s->backup.clear();
}

static int open_in_place(Sys_Save *s) {
  s->fd = make_copy_file(s->target, SAVE_COPY_NEW, s->temp);
  if (s->fd < 0) return -1;
  s->how = SYS_SAVE_IN_PLACE;
  return s->fd;
}

static int same_file(const std::string &a, const std::string &b) {
  std::string ra, rb;
  if (sys_real_path(a.c_str(), ra) != 0 || sys_real_path(b.c_str(), rb) != 0) return 0;
  return _stricmp(ra.c_str(), rb.c_str()) == 0;
}

int sys_save_open(const char *path, const char *backup, Sys_Save *s) {
  reset_save(s, path);
  s->backup = backup ? backup : "";
  if (!s->backup.empty() && same_file(s->backup, s->target)) s->backup.clear();
  DWORD a = GetFileAttributesA(path);
  if (a != INVALID_FILE_ATTRIBUTES) {
    s->existed = 1;
    if (a & FILE_ATTRIBUTE_DIRECTORY) {
      errno = EISDIR;
      return -1;
    }
    if (a & FILE_ATTRIBUTE_READONLY) {
      errno = EACCES;
      return -1;
    }
  } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
    return -1;
  }
  s->fd = make_temp_file(save_dir_part(s->target), save_name_part(s->target), s->temp);
  if (s->fd < 0) {
    s->temp.clear();
    return s->existed ? open_in_place(s) : -1;
  }
  s->how = SYS_SAVE_RENAME;
  return s->fd;
}

int sys_save_open_private(const char *path, Sys_Save *s) {
  reset_save(s, path);
  s->rename_only = 1;
  s->fd = make_temp_file(save_dir_part(path), save_name_part(path), s->temp);
  if (s->fd < 0) {
    s->temp.clear();
    return -1;
  }
  s->how = SYS_SAVE_RENAME;
  return s->fd;
}

static void drop_copies(Sys_Save *s) {
  if (!s->temp.empty()) DeleteFileA(s->temp.c_str());
  if (!s->old_copy.empty() && !s->old_is_backup) DeleteFileA(s->old_copy.c_str());
  s->temp.clear();
  s->old_copy.clear();
}

// The old text whole on disk before the target is touched: in the backup
// when one is asked for, else in a copy. 0 or -1.
static int keep_old_text(Sys_Save *s) {
  if (!s->backup.empty() && CopyFileA(s->target.c_str(), s->backup.c_str(), FALSE)) {
    s->old_copy = s->backup;
    s->old_is_backup = 1;
    return 0;
  }
  int fd = make_copy_file(s->target, SAVE_COPY_OLD, s->old_copy);
  if (fd < 0) return -1;
  _close(fd);
  if (!CopyFileA(s->target.c_str(), s->old_copy.c_str(), FALSE)) {
    DeleteFileA(s->old_copy.c_str());
    s->old_copy.clear();
    return -1;
  }
  return 0;
}

static int commit_in_place(Sys_Save *s) {
  if (keep_old_text(s) != 0) {
    drop_copies(s);
    return -2;
  }
  int r = 0;
  if (rewrite_from(s->target, s->temp) != 0) {
    if (rewrite_from(s->target, s->old_copy) != 0) return -3;
    r = -2;
  }
  drop_copies(s);
  return r;
}

int sys_save_commit(Sys_Save *s) {
  int flushed = flush_and_close(s->fd);
  s->fd = -1;
  switch (s->how) {
  case SYS_SAVE_RENAME:
    if (flushed < 0) {
      drop_copies(s);
      return -1;
    }
    if (!s->backup.empty() && s->existed) {
      DeleteFileA(s->backup.c_str());
      if (!CreateHardLinkA(s->backup.c_str(), s->target.c_str(), nullptr))
        CopyFileA(s->target.c_str(), s->backup.c_str(), FALSE);
    }
    if (!MoveFileExA(s->temp.c_str(), s->target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      if (GetLastError() == ERROR_ACCESS_DENIED && s->existed && !s->rename_only) {
        s->how = SYS_SAVE_IN_PLACE;
        return commit_in_place(s);
      }
      drop_copies(s);
      return -2;
    }
    s->temp.clear();
    return 0;
  case SYS_SAVE_IN_PLACE:
    if (flushed < 0) {
      drop_copies(s);
      return -1;
    }
    return commit_in_place(s);
  default:
    return flushed;
  }
}

void sys_save_abort(Sys_Save *s) {
  if (s->fd >= 0) _close(s->fd);
  s->fd = -1;
  if (s->how == SYS_SAVE_RENAME || s->how == SYS_SAVE_IN_PLACE) drop_copies(s);
}

int sys_save_leftovers(const char *path, std::vector<std::string> &names) {
  names.clear();
  std::string target = path;
  std::string dir = save_dir_part(target), base = save_name_part(target);
  if (base.empty()) return 0;
  std::vector<std::string> entries;
  if (sys_list_directory(dir.empty() ? "." : dir.c_str(), entries) >= 0)
    for (const std::string &e : entries)
      if (save_is_temp_of(e, base) || save_is_copy_of(e, base)) names.push_back(dir + e);
  std::string own = own_save_copy_dir(0), full;
  if (!own.empty() && sys_real_path(path, full) == 0 && sys_list_directory(own.c_str(), entries) >= 0) {
    std::string stem = save_copy_stem(full);
    for (const std::string &e : entries)
      if (save_is_copy_of(e, stem)) names.push_back(own + e);
  }
  std::sort(names.begin(), names.end());
  return (int)names.size();
}

// ---- File services ----------------------------------------------------------------

int sys_delete_file(const char *path) { return DeleteFileA(path) ? 1 : 0; }

// Without MOVEFILE_REPLACE_EXISTING an existing target is never replaced.
int sys_rename(const char *from, const char *to) { return MoveFileExA(from, to, 0) ? 0 : -1; }

// The entry's DOS date and time (two-second steps), decoded field by field
// and taken as local time, as the DOS build's programs see it.
unsigned long sys_file_mod_time(const char *path) {
  WIN32_FILE_ATTRIBUTE_DATA d;
  FILETIME local;
  WORD date, time;
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &d)) return 0;
  if (!FileTimeToLocalFileTime(&d.ftLastWriteTime, &local) || !FileTimeToDosDateTime(&local, &date, &time))
    return 0;
  struct tm t = {};
  t.tm_mday = date & 31;
  t.tm_mon = ((date >> 5) & 15) - 1;
  t.tm_year = (date >> 9) + 80;
  t.tm_sec = (time & 31) * 2;
  t.tm_min = (time >> 5) & 63;
  t.tm_hour = time >> 11;
  t.tm_isdst = -1;
  time_t v = mktime(&t);
  return v == (time_t)-1 ? 0 : (unsigned long)v;
}

static int error_result(void) {
  switch (GetLastError()) {
  case ERROR_FILE_NOT_FOUND: return 0;
  case ERROR_PATH_NOT_FOUND: case ERROR_INVALID_DRIVE: case ERROR_BAD_NETPATH: return -2;
  case ERROR_ACCESS_DENIED: case ERROR_SHARING_VIOLATION: return -1;
  default: return -3;
  }
}

// The DOS attribute byte (read-only 1, hidden 2, system 4, directory 16,
// archive 32): read with mode 0, set from attr otherwise. 2 for a directory,
// else 1, in both modes; uid and gid are not touched.
int sys_chmod(const char *path, int mode, int *attr, int *uid, int *gid) {
  DWORD a = GetFileAttributesA(path);
  if (a == INVALID_FILE_ATTRIBUTES) return error_result();
  if (mode == 0) {
    *attr = (int)(a & 0x37);
  } else {
    DWORD b = (DWORD)(*attr & 0x27);  // the directory bit is not the caller's to set
    if (!SetFileAttributesA(path, b != 0 ? b : FILE_ATTRIBUTE_NORMAL)) return error_result();
  }
  return (a & FILE_ATTRIBUTE_DIRECTORY) ? 2 : 1;
}

// No background writers here: the autosave writes in place.
int sys_spawn_writer(int (*)(void *), void *) { return 0; }
int sys_writer_status(int, int) { return 0; }
