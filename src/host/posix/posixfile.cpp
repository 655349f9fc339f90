// The host's file services on POSIX: opening, reading and writing
// descriptors, safe saving through a temporary file, file status and times.
#include "host/sysdep.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

// --- safe saving -------------------------------------------------------
// The ordinary save writes a hidden temporary beside the target and renames
// it over the target. Where the rename cannot be used (several names, a
// directory that takes no new files, an owner or group the rename would
// change, a refused rename) the target is rewritten in place, but only once
// the new text and the old are both whole on disk under names the user can
// find: NAME.tev-new and NAME.tev-old beside the file, else in ~/.tev-saves.

// Creates a new file only its owner may read, beside dir's other files;
// the name goes to name. O_EXCL makes a guessed name harmless.
static int make_temp_file(const std::string &dir, const std::string &base, std::string &name) {
  static unsigned long counter = 0;
  for (int attempt = 0; attempt < 100; attempt++) {
    unsigned long v = (unsigned long)getpid() * 7919u + (unsigned long)time(nullptr) + ++counter * 104729u;
    name = dir + save_temp_name(base, v);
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

// Copies the file at from to the new descriptor out and flushes it; closes out. 0 or -1.
static int copy_into_new(const std::string &from, int out) {
  int in = sys_open_file(from.c_str(), SYS_OPEN_READ);
  int ok = in >= 0 && copy_fd(in, out) == 0 && fsync(out) == 0;
  if (in >= 0) close(in);
  if (close(out) != 0) ok = 0;
  return ok ? 0 : -1;
}

// Copies the file at from to the name to with the given permission bits:
// written whole beside it, then renamed over whatever had the name, so
// that a name never holds part of a copy. 0 or -1 (nothing left behind).
static int copy_file_new(const std::string &from, const std::string &to, mode_t mode) {
  std::string temp;
  int out = make_temp_file(save_dir_part(to), save_name_part(to), temp);
  if (out < 0) return -1;
  fchmod(out, mode & 07777);
  if (copy_into_new(from, out) == 0 && rename(temp.c_str(), to.c_str()) == 0) return 0;
  unlink(temp.c_str());
  return -1;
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

static void sync_directory(const std::string &path) {
  std::string dir = save_dir_part(path);
  int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

// --- where an in-place save keeps its copies ---

// The user's directory for the copies of saves in directories that take
// no new files; empty when there is no home.
static std::string save_copy_dir(void) {
  const char *home = getenv("HOME");
  std::string dir;
  if (home && *home) dir = home;
  else if (struct passwd *pw = getpwuid(geteuid())) dir = pw->pw_dir ? pw->pw_dir : "";
  if (dir.empty()) return dir;
  if (dir.back() != '/') dir += '/';
  return dir + ".tev-saves/";
}

// The directory of copies, made if need be; empty when it is missing or
// not this user's own private directory (a planted one is never used).
static std::string own_save_copy_dir(int create) {
  std::string dir = save_copy_dir();
  if (dir.empty()) return dir;
  if (create) mkdir(dir.c_str(), 0700);
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 022))
    return std::string();
  return dir;
}

// Creates the copy of one kind for target: beside it when its directory
// takes the name, else in the user's directory. Descriptor, name in name.
static int make_copy_file(const std::string &target, int kind, std::string &name) {
  std::string places[2] = {save_dir_part(target) + save_name_part(target), std::string()};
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

// --- opening a save ---

// The temporary must not give the file another owner or group: 1 when it
// has them or could be given them.
static int keeps_owner(int fd, const struct stat &old) {
  struct stat now;
  if (fstat(fd, &now) != 0) return 0;
  if (now.st_uid == old.st_uid && now.st_gid == old.st_gid) return 1;
  return fchown(fd, old.st_uid, old.st_gid) == 0;
}

// The new text goes first to a copy the user can find; the target is
// rewritten from it only at the commit.
static int open_in_place(Sys_Save *s) {
  s->fd = make_copy_file(s->target, SAVE_COPY_NEW, s->temp);
  if (s->fd < 0) return -1;
  s->how = SYS_SAVE_IN_PLACE;
  return s->fd;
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
  ignore_sigpipe();
}

int sys_save_open(const char *path, const char *backup, Sys_Save *s) {
  reset_save(s, path);
  s->backup = backup ? backup : "";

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
    // Every name must see the new text.
    if (st.st_nlink > 1) return open_in_place(s);
  } else if (errno != ENOENT) {
    return -1;
  }

  s->fd = make_temp_file(save_dir_part(s->target), save_name_part(s->target), s->temp);
  if (s->fd < 0) {
    s->temp.clear();
    // A directory that takes no new files: an existing file is rewritten in place.
    return s->existed ? open_in_place(s) : -1;
  }
  if (s->existed && !keeps_owner(s->fd, st)) {
    close(s->fd);
    unlink(s->temp.c_str());
    s->temp.clear();
    return open_in_place(s);
  }
  fchmod(s->fd, s->existed ? st.st_mode & 07777 : new_file_mode());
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

// --- committing a save ---

// Makes the backup of a file about to be replaced by rename: a second name
// for the old text when possible, else a copy.
static void make_rename_backup(Sys_Save *s) {
  if (s->backup.empty() || !s->existed) return;
  unlink(s->backup.c_str());
  if (link(s->target.c_str(), s->backup.c_str()) == 0) return;
  struct stat st;
  if (stat(s->target.c_str(), &st) == 0) copy_file_new(s->target, s->backup, st.st_mode);
}

// The old text whole on disk before the target is touched: in the backup
// when one is asked for and can be made, else in a copy. 0 or -1.
static int keep_old_text(Sys_Save *s) {
  struct stat st;
  if (stat(s->target.c_str(), &st) != 0) return -1;
  if (!s->backup.empty()) {
    if (copy_file_new(s->target, s->backup, st.st_mode) == 0) {
      s->old_copy = s->backup;
      s->old_is_backup = 1;
      sync_directory(s->backup);
      return 0;
    }
  }
  int fd = make_copy_file(s->target, SAVE_COPY_OLD, s->old_copy);
  if (fd < 0) return -1;
  if (copy_into_new(s->target, fd) != 0) {
    unlink(s->old_copy.c_str());
    s->old_copy.clear();
    return -1;
  }
  sync_directory(s->old_copy);
  return 0;
}

// Rewrites the target with the bytes of the file from: over the old bytes,
// then cut to length and flushed. 0 or -1.
static int rewrite_from(const std::string &target, const std::string &from) {
  int in = sys_open_file(from.c_str(), SYS_OPEN_READ);
  if (in < 0) return -1;
  int out = open(target.c_str(), O_WRONLY | O_CLOEXEC);
  int ok = out >= 0 && copy_fd(in, out) == 0;
  if (ok) {
    off_t end = lseek(out, 0, SEEK_CUR);
    ok = end >= 0 && ftruncate(out, end) == 0 && fsync(out) == 0;
  }
  close(in);
  if (out >= 0 && close(out) != 0) ok = 0;
  return ok ? 0 : -1;
}

static void drop_copies(Sys_Save *s) {
  if (!s->temp.empty()) unlink(s->temp.c_str());
  if (!s->old_copy.empty() && !s->old_is_backup) unlink(s->old_copy.c_str());
  s->temp.clear();
  s->old_copy.clear();
}

// The new text is whole in temp: keep the old text, rewrite the target,
// then drop the copies. A failure puts the old text back; when even that
// fails both copies stay and are named by temp and old_copy (-3).
static int commit_in_place(Sys_Save *s) {
  sync_directory(s->temp);
  if (keep_old_text(s) != 0) {
    drop_copies(s);
    return -2;
  }
  int r = 0;
  if (rewrite_from(s->target, s->temp) != 0) {
    if (rewrite_from(s->target, s->old_copy) != 0) return -3;
    r = -2;
  }
  std::string temp = s->temp, old = s->old_copy;
  drop_copies(s);
  sync_directory(temp);
  if (!old.empty()) sync_directory(old);
  return r;
}

// A refused rename of a file that exists: the temporary becomes the new
// text's copy, under the name the user can find when it can have it.
static int rename_refused(Sys_Save *s) {
  chmod(s->temp.c_str(), 0600);
  std::string name;
  for (int n = 0; n < SAVE_COPY_NUMBERS; n++) {
    name = save_copy_name(s->target, SAVE_COPY_NEW, n);
    if (sys_rename(s->temp.c_str(), name.c_str()) == 0) {
      s->temp = name;
      break;
    }
    if (errno != EEXIST) break;
  }
  s->how = SYS_SAVE_IN_PLACE;
  return commit_in_place(s);
}

int sys_save_commit(Sys_Save *s) {
  int flushed = flush_fd(s->fd);
  if (close(s->fd) != 0) flushed = -1;
  s->fd = -1;
  switch (s->how) {
  case SYS_SAVE_RENAME:
    if (flushed < 0) {
      drop_copies(s);
      return -1;
    }
    make_rename_backup(s);
    if (rename(s->temp.c_str(), s->target.c_str()) != 0) {
      if ((errno == EPERM || errno == EACCES) && s->existed && !s->rename_only) return rename_refused(s);
      drop_copies(s);
      return -2;
    }
    s->temp.clear();
    sync_directory(s->target);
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
  if (s->fd >= 0) close(s->fd);
  s->fd = -1;
  if (s->how == SYS_SAVE_RENAME || s->how == SYS_SAVE_IN_PLACE) drop_copies(s);
}

// --- leftovers of interrupted saves ---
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

static const std::vector<std::string> *scan_directory(const std::string &dir) {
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

int sys_save_leftovers(const char *path, std::vector<std::string> &names) {
  names.clear();
  std::string target = path;
  struct stat st;
  if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
    char *real = realpath(path, nullptr);
    if (real) {
      target = real;
      free(real);
    }
  }
  std::string dir = save_dir_part(target), base = save_name_part(target);
  if (base.empty()) return 0;
  if (const std::vector<std::string> *entries = scan_directory(dir))
    for (const std::string &e : *entries)
      if (save_is_temp_of(e, base) || save_is_copy_of(e, base)) names.push_back(dir + e);
  std::string own = own_save_copy_dir(0);
  if (!own.empty() && target[0] == '/') {
    std::string stem = save_copy_stem(target);
    if (const std::vector<std::string> *entries = scan_directory(own))
      for (const std::string &e : *entries)
        if (save_is_copy_of(e, stem)) names.push_back(own + e);
  }
  std::sort(names.begin(), names.end());
  return (int)names.size();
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
