// Temporary: the link-time names the editor still reaches its front end by,
// forwarding to the record, and the host services of host/sysdep.h that the
// Windows host does not provide yet. Both go when the front-end record and
// the Windows host land.
#include "mswin/mswstub.h"

#include "bindings/intrin.h"
#include "display/vterm.h"
#include "input/keymap.h"
#include "input/sysdep.h"
#include "startup/main.h"

void mswin_install_front_end(const Front_End *fe) {
  Tev_Front_End = fe;
  Tev_Intrinsic_Build = fe->intrinsic_build;
  tt_get_terminfo = fe->get_terminfo;
  X_Define_Keys_Hook = fe->define_keys;
  X_Argc_Argv_Hook = fe->argc_argv;
}

void init_tty(void) { Tev_Front_End->init_tty(); }
void reset_tty(void) { Tev_Front_End->reset_tty(); }
int sys_shell_escape(void) { return Tev_Front_End->shell_escape(); }
int sys_System(const char *command) { return Tev_Front_End->system(command); }

// The console's rows of the intrinsic list, never registered in this build
// (declared as the console declares them; its headers are another front end's).
int PC_Alt_Char = 27;
struct JMouse_Type {
  int x, y, delta_time, button, event_type, state;
};
JMouse_Type JMouse;
void x_warp_pointer(void) {}
void x_copy_region_to_cutbuffer(void) {}
int x_insert_cutbuffer(void) { return 0; }

// ---- Temporary: the Windows host's services beyond winfile.cpp ---------------------
// With the DOS conventions of this build: attribute bytes, DOS dates.
#include <windows.h>
#include <io.h>
#include <stdio.h>
#include <time.h>

int sys_write(int fd, const void *buf, size_t n) {
  const char *p = (const char *)buf;
  while (n > 0) {
    unsigned part = n > 0x40000000u ? 0x40000000u : (unsigned)n;
    int k = _write(fd, p, part);
    if (k <= 0) return -1;
    p += k;
    n -= (size_t)k;
  }
  return 0;
}

int sys_dup2(int from, int to) { return _dup2(from, to) == 0 ? 0 : -1; }

int sys_writable(const char *path) {
  DWORD a = GetFileAttributesA(path);
  if (a == INVALID_FILE_ATTRIBUTES) return -1;
  return (a & FILE_ATTRIBUTE_READONLY) ? 0 : 1;
}

static void reset_save(Sys_Save *s, const char *path) {
  s->fd = -1;
  s->how = SYS_SAVE_RENAME;
  s->existed = s->rename_only = s->old_is_backup = 0;
  s->target = path;
  s->temp.clear();
  s->old_copy.clear();
  s->backup.clear();
}

// A new file beside the target, created exclusively.
static int open_temp(Sys_Save *s) {
  for (int i = 0; i < 100; i++) {
    char suffix[32];
    snprintf(suffix, sizeof suffix, ".%lu-%d.tmp", GetCurrentProcessId(), i);
    s->temp = s->target + suffix;
    s->fd = sys_open_file(s->temp.c_str(), SYS_OPEN_EXCL);
    if (s->fd >= 0) return s->fd;
  }
  s->temp.clear();
  return -1;
}

int sys_save_open(const char *path, const char *backup, Sys_Save *s) {
  reset_save(s, path);
  s->backup = backup ? backup : "";
  DWORD a = GetFileAttributesA(path);
  if (a != INVALID_FILE_ATTRIBUTES) {
    s->existed = 1;
    if (a & FILE_ATTRIBUTE_DIRECTORY) return -1;
    if (a & FILE_ATTRIBUTE_READONLY) return -1;
  }
  return open_temp(s);
}

int sys_save_open_private(const char *path, Sys_Save *s) {
  reset_save(s, path);
  s->rename_only = 1;
  s->existed = GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
  return open_temp(s);
}

int sys_save_commit(Sys_Save *s) {
  int flushed = _commit(s->fd) == 0 ? 0 : -1;
  if (_close(s->fd) != 0) flushed = -1;
  s->fd = -1;
  if (flushed < 0) {
    DeleteFileA(s->temp.c_str());
    s->temp.clear();
    return -1;
  }
  if (!s->backup.empty() && s->existed) CopyFileA(s->target.c_str(), s->backup.c_str(), FALSE);
  if (!MoveFileExA(s->temp.c_str(), s->target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileA(s->temp.c_str());
    s->temp.clear();
    return -2;
  }
  s->temp.clear();
  return 0;
}

void sys_save_abort(Sys_Save *s) {
  if (s->fd >= 0) _close(s->fd);
  s->fd = -1;
  if (!s->temp.empty()) DeleteFileA(s->temp.c_str());
  s->temp.clear();
}

int sys_save_leftovers(const char *path, std::vector<std::string> &names) {
  names.clear();
  return 0;
}

int sys_delete_file(const char *path) { return DeleteFileA(path) ? 1 : 0; }

int sys_rename(const char *from, const char *to) { return MoveFileA(from, to) ? 0 : -1; }

// The entry's DOS date and time, decoded field by field as local time.
unsigned long sys_file_mod_time(const char *path) {
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA(path, &fd);
  if (h == INVALID_HANDLE_VALUE) return 0;
  FindClose(h);
  FILETIME local;
  WORD date, time;
  if (!FileTimeToLocalFileTime(&fd.ftLastWriteTime, &local) || !FileTimeToDosDateTime(&local, &date, &time))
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

// The DOS attribute byte: read (mode 0) or set (mode 1). 2 for a directory,
// else 1; 0 when there is no such file; -1 on another error.
int sys_chmod(const char *path, int mode, int *attr, int *uid, int *gid) {
  DWORD a = GetFileAttributesA(path);
  if (a == INVALID_FILE_ATTRIBUTES) {
    DWORD e = GetLastError();
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? 0 : -1;
  }
  if (mode == 0) *attr = (int)(a & 0x37);
  else if (!SetFileAttributesA(path, (DWORD)(*attr & 0x27) ? (DWORD)(*attr & 0x27) : FILE_ATTRIBUTE_NORMAL))
    return -1;
  return (a & FILE_ATTRIBUTE_DIRECTORY) ? 2 : 1;
}

int sys_process_id(void) { return (int)GetCurrentProcessId(); }
