// The host's file services on POSIX: opening, reading and writing
// descriptors, safe saving through a temporary file, file status and times.
#include "host/sysdep.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>


// Writes to a pipe whose reader went away must fail, not kill the editor.
static void ignore_sigpipe(void) {
  static int done = 0;
  if (!done) {
    signal(SIGPIPE, SIG_IGN);
    done = 1;
  }
}

int sys_open_file(const char *path, int how) {
  int fd = -1;
  do {
    switch (how) {
    case SYS_OPEN_READ:
      fd = open(path, O_RDONLY | O_CLOEXEC);
      break;
    case SYS_OPEN_WRITE:
      fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      break;
    case SYS_OPEN_APPEND:
      fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
      break;
    case SYS_OPEN_EXCL:
      fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      break;
    default:
      errno = EINVAL;
      return -1;
    }
  } while (fd < 0 && errno == EINTR);
  if (how != SYS_OPEN_READ) ignore_sigpipe();
  return fd;
}

long sys_read(int fd, void *buf, size_t n) {
  ssize_t r;
  do r = read(fd, buf, n);
  while (r < 0 && errno == EINTR);
  return r < 0 ? -1 : (long)r;
}

// A short write is continued; only a real error fails.
int sys_write(int fd, const void *buf, size_t n) {
  const char *p = (const char *)buf;
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (w == 0) {
      errno = EIO;
      return -1;
    }
    p += w;
    n -= (size_t)w;
  }
  return 0;
}

int sys_close(int fd) { return close(fd) == 0 || errno == EINTR ? 0 : -1; }

int sys_dup2(int from, int to) { return dup2(from, to) < 0 ? -1 : 0; }

int sys_writable(const char *path) {
  if (access(path, W_OK) == 0) return 1;
  if (errno == ENOENT || errno == ENOTDIR) return -1;
  return 0;
}

// --- safe saving -------------------------------------------------------

static std::string dir_part(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

static std::string name_part(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Creates a new file only its owner may read, beside dir's other files;
// the name goes to name. O_EXCL makes a guessed name harmless.
static int make_temp_file(const std::string &dir, const std::string &base, std::string &name) {
  static unsigned long counter = 0;
  std::string stem = "." + base + ".tev";
  if (stem.size() + 6 > NAME_MAX) stem = ".tev";
  for (int attempt = 0; attempt < 100; attempt++) {
    unsigned long v = (unsigned long)getpid() * 7919u + (unsigned long)time(nullptr) + ++counter * 104729u;
    char suffix[7];
    for (int i = 0; i < 6; i++) {
      suffix[i] = "abcdefghijklmnopqrstuvwxyz0123456789"[v % 36];
      v /= 36;
    }
    suffix[6] = 0;
    name = dir + stem + suffix;
    int fd = sys_open_file(name.c_str(), SYS_OPEN_EXCL);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Copies everything readable from one descriptor to another from where they stand.
static int copy_fd(int from, int to) {
  char block[65536];
  for (;;) {
    long r = sys_read(from, block, sizeof block);
    if (r < 0) return -1;
    if (r == 0) return 0;
    if (sys_write(to, block, (size_t)r) < 0) return -1;
  }
}

// Copies the file at from into a new file named to, created exclusively
// with the given permission bits. 0 or -1 (nothing left behind).
static int copy_file_new(const std::string &from, const std::string &to, mode_t mode) {
  int in = sys_open_file(from.c_str(), SYS_OPEN_READ);
  if (in < 0) return -1;
  int out = sys_open_file(to.c_str(), SYS_OPEN_EXCL);
  if (out < 0) {
    close(in);
    return -1;
  }
  int ok = copy_fd(in, out) == 0 && fsync(out) == 0;
  if (ok) fchmod(out, mode & 07777);
  close(in);
  if (close(out) != 0) ok = 0;
  if (!ok) unlink(to.c_str());
  return ok ? 0 : -1;
}

// fsync is meaningless for devices and pipes; only a real failure counts.
static int flush_fd(int fd) {
  if (fsync(fd) == 0) return 0;
  return errno == EINVAL || errno == EROFS || errno == ENOTSUP ? 0 : -1;
}

static mode_t new_file_mode(void) {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Gives the temporary file the old file's permission bits, and its owner
// and group where this process may; set-id bits only with the owner kept.
static void copy_attributes(int fd, const struct stat &old) {
  mode_t mode = old.st_mode & 07777;
  if (fchown(fd, old.st_uid, old.st_gid) != 0) mode &= 0777;
  fchmod(fd, mode);
}

// A file with several names is rewritten in place so that every name sees
// the new text; the old text is copied first (to the backup when one is
// asked for) so that a failed write can put it back.
static int open_in_place(Sys_Save *s, const struct stat &st) {
  if (!s->backup.empty()) {
    unlink(s->backup.c_str());
    if (copy_file_new(s->target, s->backup, st.st_mode) == 0) {
      s->temp = s->backup;
      s->keep_copy = 1;
    }
  }
  if (s->temp.empty()) {
    std::string copy;
    int fd = make_temp_file(dir_part(s->target), name_part(s->target), copy);
    if (fd < 0) {
      const char *tmpdir = getenv("TMPDIR");
      std::string dir = tmpdir && *tmpdir ? std::string(tmpdir) + "/" : std::string("/tmp/");
      fd = make_temp_file(dir, name_part(s->target), copy);
    }
    if (fd < 0) return -1;
    int in = sys_open_file(s->target.c_str(), SYS_OPEN_READ);
    int ok = in >= 0 && copy_fd(in, fd) == 0;
    if (in >= 0) close(in);
    if (close(fd) != 0) ok = 0;
    if (!ok) {
      unlink(copy.c_str());
      return -1;
    }
    s->temp = copy;
  }
  s->fd = open(s->target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (s->fd < 0) {
    if (!s->keep_copy) unlink(s->temp.c_str());
    s->temp.clear();
    return -1;
  }
  s->how = SYS_SAVE_IN_PLACE;
  return s->fd;
}

// Puts the old text back into a file rewritten in place.
static void restore_in_place(Sys_Save *s) {
  int in = sys_open_file(s->temp.c_str(), SYS_OPEN_READ);
  if (in >= 0) {
    if (ftruncate(s->fd, 0) == 0 && lseek(s->fd, 0, SEEK_SET) == 0) copy_fd(in, s->fd);
    fsync(s->fd);
    close(in);
  }
}

// The path with its directory resolved, so that two names of one directory entry compare equal.
static std::string canonical_entry(const std::string &path) {
  std::string dir = dir_part(path);
  char *real = realpath(dir.empty() ? "." : dir.c_str(), nullptr);
  if (!real) return path;
  std::string out = std::string(real) + "/" + name_part(path);
  free(real);
  return out;
}

int sys_save_open(const char *path, const char *backup, Sys_Save *s) {
  s->fd = -1;
  s->how = 0;
  s->existed = 0;
  s->keep_copy = 0;
  s->target = path;
  s->temp.clear();
  s->backup = backup ? backup : "";
  ignore_sigpipe();

  struct stat st;
  if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
    // Saved through the link: the link stays a link. A dangling link is refused.
    char *real = realpath(path, nullptr);
    if (!real) return -1;
    s->target = real;
    free(real);
  }
  // A backup that is the file itself would remove the only copy: none is made.
  if (!s->backup.empty() && canonical_entry(s->backup) == canonical_entry(s->target)) s->backup.clear();
  if (stat(s->target.c_str(), &st) == 0) {
    s->existed = 1;
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return -1;
    }
    if (!S_ISREG(st.st_mode)) {
      s->fd = open(s->target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      s->how = SYS_SAVE_DIRECT;
      return s->fd;
    }
    // A file this process may not write is not replaced behind its back.
    if (access(s->target.c_str(), W_OK) != 0) return -1;
    if (st.st_nlink > 1) return open_in_place(s, st);
  } else if (errno != ENOENT) {
    return -1;
  }

  s->fd = make_temp_file(dir_part(s->target), name_part(s->target), s->temp);
  if (s->fd < 0) {
    s->temp.clear();
    // A directory that takes no new files: an existing file is rewritten in place.
    return s->existed ? open_in_place(s, st) : -1;
  }
  if (s->existed)
    copy_attributes(s->fd, st);
  else
    fchmod(s->fd, new_file_mode());
  s->how = SYS_SAVE_RENAME;
  return s->fd;
}

// Makes the backup of a file about to be replaced by rename: a second name
// for the old text when possible, else a copy.
static void make_rename_backup(Sys_Save *s) {
  if (s->backup.empty() || !s->existed) return;
  unlink(s->backup.c_str());
  if (link(s->target.c_str(), s->backup.c_str()) == 0) return;
  struct stat st;
  if (stat(s->target.c_str(), &st) == 0) copy_file_new(s->target, s->backup, st.st_mode);
}

static void sync_directory(const std::string &path) {
  std::string dir = dir_part(path);
  int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

int sys_save_commit(Sys_Save *s) {
  int flushed = flush_fd(s->fd);
  switch (s->how) {
  case SYS_SAVE_RENAME:
    if (close(s->fd) != 0) flushed = -1;
    s->fd = -1;
    if (flushed < 0) {
      unlink(s->temp.c_str());
      return -1;
    }
    make_rename_backup(s);
    if (rename(s->temp.c_str(), s->target.c_str()) != 0) {
      unlink(s->temp.c_str());
      return -2;
    }
    sync_directory(s->target);
    return 0;
  case SYS_SAVE_IN_PLACE:
    if (flushed < 0) restore_in_place(s);
    if (close(s->fd) != 0 && flushed == 0) flushed = -1;
    s->fd = -1;
    if (!s->keep_copy) unlink(s->temp.c_str());
    return flushed;
  default:
    if (close(s->fd) != 0) flushed = -1;
    s->fd = -1;
    return flushed;
  }
}

void sys_save_abort(Sys_Save *s) {
  if (s->how == SYS_SAVE_IN_PLACE) restore_in_place(s);
  if (s->fd >= 0) close(s->fd);
  s->fd = -1;
  if (s->how == SYS_SAVE_RENAME || (s->how == SYS_SAVE_IN_PLACE && !s->keep_copy))
    if (!s->temp.empty()) unlink(s->temp.c_str());
}

// --- file services -----------------------------------------------------

int sys_delete_file(const char *path) { return unlink(path) == 0 ? 1 : 0; }

int sys_rename(const char *from, const char *to) {
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
#endif
  struct stat st;
  if (lstat(to, &st) == 0) return -1;
  return rename(from, to) == 0 ? 0 : -1;
}

unsigned long sys_file_mod_time(const char *path) {
  struct stat st;
  if (stat(path, &st) != 0) return 0;
  return (unsigned long)st.st_mtime;
}

// A missing file in a missing directory is "path not found" (-2).
static int missing_result(const char *path) {
  std::string dir = dir_part(path);
  struct stat st;
  if (dir.empty()) return 0;
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : -2;
}

int sys_chmod(const char *path, int mode, int *attr, int *uid, int *gid) {
  if (uid) *uid = 0;
  if (gid) *gid = 0;
  if (mode != 0) {
    if (chmod(path, (mode_t)(*attr & 07777)) == 0) return 0;
  } else {
    struct stat st;
    if (stat(path, &st) == 0) {
      *attr = (int)(st.st_mode & 0777);
      return S_ISDIR(st.st_mode) ? 2 : 1;
    }
  }
  switch (errno) {
  case ENOENT: return missing_result(path);
  case ENOTDIR: return -2;
  case EACCES: case EPERM: return -1;
  default: return -3;
  }
}

int sys_process_id(void) { return (int)getpid(); }
