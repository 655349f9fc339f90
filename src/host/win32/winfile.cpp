// The host's file services on Windows, as far as the interpreter needs them
// (the line reader opens, reads and closes). The rest of host/sysdep.h comes
// with the Windows program.
#include "host/sysdep.h"

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

int sys_open_file(const char *path, int how) {
  int flags = _O_BINARY | _O_NOINHERIT;
  switch (how) {
  case SYS_OPEN_READ: flags |= _O_RDONLY; break;
  case SYS_OPEN_WRITE: flags |= _O_RDWR | _O_CREAT | _O_TRUNC; break;
  case SYS_OPEN_APPEND: flags |= _O_WRONLY | _O_CREAT | _O_APPEND; break;
  case SYS_OPEN_EXCL: flags |= _O_RDWR | _O_CREAT | _O_EXCL; break;
  default: return -1;
  }
  int fd = -1;
  if (_sopen_s(&fd, path, flags, _SH_DENYNO, _S_IREAD | _S_IWRITE) != 0) return -1;
  return fd;
}

long sys_read(int fd, void *buf, size_t n) {
  unsigned int part = n > 0x7FFFFFFFu ? 0x7FFFFFFFu : (unsigned int)n;
  return _read(fd, buf, part);
}

int sys_close(int fd) { return _close(fd) == 0 ? 0 : -1; }
