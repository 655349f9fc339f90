// The host's file services on POSIX: opening, reading and writing
// descriptors, the system's steps of a safe save, file status and times.
#include "host/sysdep.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/savefile.h"
#include "host/savename.h"


// Writes to a pipe whose reader went away must fail, not kill the editor.
static void ignore_sigpipe(void) {
  static int done = 0;
  if (!done) {
    signal(SIGPIPE, SIG_IGN);
    done = 1;
  }
}

// Only ordinary files (and directories, whose read then fails) are read:
// a FIFO would block the open and every read, a device may never end. The
// kind is checked before opening, so that no device sees an open, and again
// on the descriptor, opened without blocking in case the name changed hands.
static int readable_kind(mode_t mode) { return S_ISREG(mode) || S_ISDIR(mode); }

static int open_for_reading(const char *path) {
  struct stat st;
  if (stat(path, &st) == 0 && !readable_kind(st.st_mode)) {
    errno = EINVAL;
    return -1;
  }
  int fd;
  do fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  if (fstat(fd, &st) != 0 || !readable_kind(st.st_mode)) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

int sys_open_file(const char *path, int how) {
  int fd = -1;
  if (how == SYS_OPEN_READ) return open_for_reading(path);
  do {
    switch (how) {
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
  ignore_sigpipe();
  return fd;
}

long sys_read(int fd, void *buf, size_t n) {
  ssize_t r;
  do r = read(fd, buf, n);
  while (r < 0 && errno == EINTR);
  return r < 0 ? -1 : (long)r;
}

long sys_read_once(int fd, void *buf, size_t n) {
  ssize_t r = read(fd, buf, n);
  if (r < 0) return errno == EINTR ? SYS_INTERRUPTED : -1;
  return (long)r;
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

// --- the steps of a safe save (the save itself: savefile.cpp) ----------

void save_sys_begin(void) { ignore_sigpipe(); }

int save_sys_link_target(const char *path, std::string &target) {
  struct stat st;
  if (lstat(path, &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
  char *real = realpath(path, nullptr);
  if (!real) return -1;
  target = real;
  free(real);
  return 1;
}

// The path with its directory resolved, so that two names of one directory entry compare equal.
static std::string canonical_entry(const std::string &path) {
  std::string dir = save_dir_part(path);
  char *real = realpath(dir.empty() ? "." : dir.c_str(), nullptr);
  if (!real) return path;
  std::string out = std::string(real) + "/" + save_name_part(path);
  free(real);
  return out;
}

int save_sys_same_entry(const std::string &a, const std::string &b) { return canonical_entry(a) == canonical_entry(b); }

int save_sys_examine(const std::string &target, Save_Old *old) {
  struct stat st;
  if (stat(target.c_str(), &st) != 0) return errno == ENOENT ? SAVE_OLD_MISSING : SAVE_OLD_ERROR;
  if (S_ISDIR(st.st_mode)) return SAVE_OLD_DIRECTORY;
  if (!S_ISREG(st.st_mode)) return SAVE_OLD_DEVICE;
  if (access(target.c_str(), W_OK) != 0) return SAVE_OLD_REFUSED;
  old->mode = st.st_mode & 07777;
  old->uid = st.st_uid;
  old->gid = st.st_gid;
  return st.st_nlink > 1 ? SAVE_OLD_SHARED : SAVE_OLD_FILE;
}

int save_sys_open_direct(const std::string &target) { return open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC); }

static mode_t new_file_mode(void) {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// The temporary must not give the file another owner or group: 1 when it
// has them or could be given them.
static int keeps_owner(int fd, const Save_Old &old) {
  struct stat now;
  if (fstat(fd, &now) != 0) return 0;
  if (now.st_uid == (uid_t)old.uid && now.st_gid == (gid_t)old.gid) return 1;
  return fchown(fd, (uid_t)old.uid, (gid_t)old.gid) == 0;
}

int save_sys_fit_temp(int fd, int existed, const Save_Old &old) {
  if (existed && !keeps_owner(fd, old)) return 0;
  fchmod(fd, existed ? (mode_t)old.mode : new_file_mode());
  return 1;
}

// fsync is meaningless for devices and pipes; only a real failure counts.
static int flush_fd(int fd) {
  if (fsync(fd) == 0) return 0;
  return errno == EINVAL || errno == EROFS || errno == ENOTSUP ? 0 : -1;
}

int save_sys_flush_close(int fd) {
  int flushed = flush_fd(fd);
  if (close(fd) != 0) flushed = -1;
  return flushed;
}

int save_sys_replace(const std::string &temp, const std::string &target) {
  if (rename(temp.c_str(), target.c_str()) == 0) return 0;
  return errno == EPERM || errno == EACCES ? SAVE_REPLACE_REFUSED : -1;
}

// The temporary has the target's permissions: as a copy it is the owner's alone.
int save_sys_refused_gets_name(const std::string &temp) {
  chmod(temp.c_str(), 0600);
  return 1;
}

int save_sys_link(const std::string &from, const std::string &to) {
  return link(from.c_str(), to.c_str()) == 0 ? 0 : -1;
}

int save_sys_fill_copy(const std::string &from, int out, const std::string &) {
  int in = sys_open_file(from.c_str(), SYS_OPEN_READ);
  int ok = in >= 0 && save_copy_fd(in, out) == 0 && fsync(out) == 0;
  if (in >= 0) close(in);
  if (close(out) != 0) ok = 0;
  return ok ? 0 : -1;
}

// Written whole beside to with from's permission bits, then renamed over
// whatever had the name, so that a name never holds part of a copy
// (nothing is left behind on a failure).
int save_sys_copy_file(const std::string &from, const std::string &to) {
  struct stat st;
  if (stat(from.c_str(), &st) != 0) return -1;
  std::string temp;
  int out = save_make_temp(save_dir_part(to), save_name_part(to), temp);
  if (out < 0) return -1;
  fchmod(out, st.st_mode & 07777);
  if (save_sys_fill_copy(from, out, temp) == 0 && rename(temp.c_str(), to.c_str()) == 0) return 0;
  unlink(temp.c_str());
  return -1;
}

int save_sys_open_rewrite(const std::string &target) { return open(target.c_str(), O_WRONLY | O_CLOEXEC); }

int save_sys_end_rewrite(int fd, int copied) {
  int ok = copied;
  if (ok) {
    off_t end = lseek(fd, 0, SEEK_CUR);
    ok = end >= 0 && ftruncate(fd, end) == 0 && fsync(fd) == 0;
  }
  if (close(fd) != 0) ok = 0;
  return ok ? 0 : -1;
}

void save_sys_sync_dir(const std::string &path) {
  std::string dir = save_dir_part(path);
  int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

// The user's directory for the copies of saves in directories that take
// no new files; empty when there is no home.
static std::string home_copy_dir(void) {
  const char *home = getenv("HOME");
  std::string dir;
  if (home && *home) dir = home;
  else if (struct passwd *pw = getpwuid(geteuid())) dir = pw->pw_dir ? pw->pw_dir : "";
  if (dir.empty()) return dir;
  if (dir.back() != '/') dir += '/';
  return dir + ".tev-saves/";
}

// Made if need be; empty when it is missing or not this user's own private
// directory (a planted one is never used).
std::string save_sys_copy_dir(int create) {
  std::string dir = home_copy_dir();
  if (dir.empty()) return dir;
  if (create) mkdir(dir.c_str(), 0700);
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 022))
    return std::string();
  return dir;
}

// The copies' stem is made from an absolute path only.
int save_sys_absolute(const std::string &target, std::string &full) {
  if (target[0] != '/') return 0;
  full = target;
  return 1;
}

// A directory's names that may be leftovers, read once and kept while the
// directory is unchanged: visiting many files of one directory reads it once.
struct Dir_Scan {
  struct timespec mtime; // the directory's modification time when read
  dev_t dev;
  ino_t ino;
  std::vector<std::string> names; // its entries that contain ".tev"
};
static std::map<std::string, Dir_Scan> Dir_Scans;
#define MAX_DIR_SCANS 256

const std::vector<std::string> *save_sys_scan(const std::string &dir) {
  struct stat st;
  if (stat(dir.empty() ? "." : dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
  auto found = Dir_Scans.find(dir);
  if (found != Dir_Scans.end()) {
    const Dir_Scan &d = found->second;
    if (d.dev == st.st_dev && d.ino == st.st_ino && d.mtime.tv_sec == st.st_mtim.tv_sec &&
        d.mtime.tv_nsec == st.st_mtim.tv_nsec)
      return &d.names;
  }
  DIR *dp = opendir(dir.empty() ? "." : dir.c_str());
  if (!dp) return nullptr;
  if (Dir_Scans.size() >= MAX_DIR_SCANS) Dir_Scans.clear();
  Dir_Scan &d = Dir_Scans[dir];
  d.mtime = st.st_mtim;
  d.dev = st.st_dev;
  d.ino = st.st_ino;
  d.names.clear();
  while (struct dirent *e = readdir(dp))
    if (strstr(e->d_name, ".tev")) d.names.push_back(e->d_name);
  closedir(dp);
  return &d.names;
}

// --- background writers ------------------------------------------------
// A forked child: until either side changes a page both share it, so the
// child writes the text as it was at the fork while the editor reads keys.

// A hangup of the terminal reaches the whole process group: the child must
// finish its file (the editor waits for it on the way out). The editor's
// handlers would write into the editor's self-pipe, and a stop would hold
// the file half written.
static const int Writer_Ignored[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGTSTP,
                                     SIGTTIN, SIGTTOU, SIGWINCH, SIGCONT, SIGPIPE};

int sys_spawn_writer(int (*write)(void *arg), void *arg) {
  // Blocked across the fork: no signal reaches the child before it ignores it.
  sigset_t all, old;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &old);
  pid_t pid = fork();
  if (pid != 0) {
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return pid < 0 ? -1 : (int)pid;
  }
  for (int sig : Writer_Ignored) signal(sig, SIG_IGN);
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (nice(5) == -1) { /* the editor's own priority will do */ }
  // _exit: no exit handlers, no stdio buffers of the editor flushed twice.
  _exit(write(arg) & 0xff);
}

int sys_writer_status(int id, int wait) {
  int status = 0;
  pid_t r;
  do r = waitpid((pid_t)id, &status, wait ? 0 : WNOHANG);
  while (r < 0 && errno == EINTR);
  if (r == 0) return -1;
  if (r < 0) return 256; // not a child of ours any more: nothing says it succeeded
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 256 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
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
  std::string dir = save_dir_part(path);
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
