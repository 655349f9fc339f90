// The host's file services on Windows: descriptors over the C runtime's
// files, the system's steps of a safe save, file status and times.
#include "host/sysdep.h"

#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include "host/savefile.h"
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

// ---- The steps of a safe save (the save itself: savefile.cpp) -----------------------
// A hidden temporary beside the target replaces it through MoveFileEx; the
// copies of an in-place rewrite are made by CopyFile. No links are followed
// and no owner or permission is carried over.

static int flush_and_close(int fd) {
  int ok = _commit(fd) == 0 || errno == EBADF;
  if (_close(fd) != 0) ok = 0;
  return ok ? 0 : -1;
}

void save_sys_begin(void) {}

int save_sys_link_target(const char *, std::string &) { return 0; }

int save_sys_same_entry(const std::string &a, const std::string &b) {
  std::string ra, rb;
  if (sys_real_path(a.c_str(), ra) != 0 || sys_real_path(b.c_str(), rb) != 0) return 0;
  return _stricmp(ra.c_str(), rb.c_str()) == 0;
}

int save_sys_examine(const std::string &target, Save_Old *) {
  DWORD a = GetFileAttributesA(target.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return GetLastError() == ERROR_FILE_NOT_FOUND ? SAVE_OLD_MISSING : SAVE_OLD_ERROR;
  if (a & FILE_ATTRIBUTE_DIRECTORY) return SAVE_OLD_DIRECTORY;
  if (a & FILE_ATTRIBUTE_READONLY) {
    errno = EACCES;
    return SAVE_OLD_REFUSED;
  }
  return SAVE_OLD_FILE;
}

// Never asked: no target is taken for a device.
int save_sys_open_direct(const std::string &) { return -1; }

int save_sys_fit_temp(int, int, const Save_Old &) { return 1; }

int save_sys_flush_close(int fd) { return flush_and_close(fd); }

int save_sys_replace(const std::string &temp, const std::string &target) {
  if (MoveFileExA(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
  return GetLastError() == ERROR_ACCESS_DENIED ? SAVE_REPLACE_REFUSED : -1;
}

// The temporary itself is the new text's copy for the rewrite.
int save_sys_refused_gets_name(const std::string &) { return 0; }

int save_sys_link(const std::string &from, const std::string &to) {
  return CreateHardLinkA(to.c_str(), from.c_str(), nullptr) ? 0 : -1;
}

int save_sys_copy_file(const std::string &from, const std::string &to) {
  return CopyFileA(from.c_str(), to.c_str(), FALSE) ? 0 : -1;
}

int save_sys_fill_copy(const std::string &from, int fd, const std::string &name) {
  _close(fd);
  return save_sys_copy_file(from, name);
}

int save_sys_open_rewrite(const std::string &target) {
  int fd = -1;
  if (_sopen_s(&fd, target.c_str(), _O_BINARY | _O_NOINHERIT | _O_WRONLY | _O_TRUNC, _SH_DENYNO, 0) != 0) return -1;
  return fd;
}

// Cut to length by the open already.
int save_sys_end_rewrite(int fd, int) { return flush_and_close(fd); }

// The directory's entries go out with MoveFileEx's write-through.
void save_sys_sync_dir(const std::string &) {}

// The user's directory for copies of saves in directories that take no
// new files; empty when there is no profile.
std::string save_sys_copy_dir(int create) {
  const char *home = getenv("USERPROFILE");
  if (home == nullptr || *home == 0) return std::string();
  std::string dir = home;
  if (dir.back() != '\\' && dir.back() != '/') dir += '\\';
  dir += ".tev-saves\\";
  if (create) CreateDirectoryA(dir.c_str(), nullptr);
  return sys_is_directory(dir.c_str()) ? dir : std::string();
}

int save_sys_absolute(const std::string &target, std::string &full) { return sys_real_path(target.c_str(), full) == 0; }

// Listed afresh each time; the list lasts until the next call.
const std::vector<std::string> *save_sys_scan(const std::string &dir) {
  static std::vector<std::string> entries;
  if (sys_list_directory(dir.empty() ? "." : dir.c_str(), entries) < 0) return nullptr;
  return &entries;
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
