// Running parsed shell command lines on a POSIX host: the shell to use, and
// the system's steps of a run (relay_sys.h): handles, the spawn and its
// wait, the result file's creation.
#include "relay/relay_sys.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

// This file is the POSIX host's; a Windows one chooses Relay_Dos_Shell.
const Relay_Shell_Convention *Relay_Host_Shell = &Relay_Posix_Shell;

// ---- The shell ----

static int is_executable_file(const char *path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, X_OK) == 0;
}

std::string relay_shell(const Relay_Shell_Convention *conv) {
  const char *comspec = getenv("COMSPEC");
  if (comspec && *comspec && (!conv->comspec_must_exec || is_executable_file(comspec)))
    return comspec;
  return conv->default_shell;
}

// ---- Handles ----

// Duplicates above 2 and closed on exec, so the program does not inherit them.
int relay_sys_save_handle(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 3); }

// Read and write for everyone less the umask.
int relay_sys_open_target(const std::string &name, int read_too) {
  return open(name.c_str(), (read_too ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
}

int relay_sys_dup2(int from, int to) { return dup2(from, to) < 0 ? -1 : 0; }

int relay_sys_close(int fd) { return close(fd); }

// ---- The spawn ----

std::vector<std::string> relay_sys_words(const Relay_Command *cmd) { return cmd->argv; }

// The exit code, or 128 + n for a death by signal n.
static int relay_wait_status(int wstatus) {
  if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
  return -1;
}

// Spawn in wait mode. The program gets the default action for SIGPIPE,
// which the editor ignores for itself.
int relay_sys_spawn(const std::string &program, const char *const *argv, int *err) {
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  pid_t pid;
  *err = posix_spawnp(&pid, program.c_str(), nullptr, &attr, const_cast<char *const *>(argv), environ);
  posix_spawnattr_destroy(&attr);
  if (*err) return -1;
  int wstatus;
  while (waitpid(pid, &wstatus, 0) < 0) {
    if (errno != EINTR) {
      *err = -1;
      return -1;
    }
  }
  return relay_wait_status(wstatus);
}

// ---- Result file ----

// Exclusively, never through a symbolic link, the owner's alone.
int relay_sys_create_result(void) {
  return open(Relay_Result_File, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

void relay_sys_remove_result(void) { unlink(Relay_Result_File); }

int relay_sys_write(int fd, const char *p, size_t n) {
  while (n > 0) {
    ssize_t k = write(fd, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return -1;
    p += k;
    n -= k;
  }
  return 0;
}
