// Running parsed shell command lines on a POSIX host: the shell to use, the
// command with handles 1 and 2 saved, redirected and restored, and the
// relay's result file.
#include "relay/relay.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

// This file is the POSIX host's; a Windows one chooses Relay_Dos_Shell.
const Relay_Shell_Convention *Relay_Host_Shell = &Relay_Posix_Shell;

const char Relay_Result_File[] = "tevshell.tmp";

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

// ---- Running ----

// The exit code, or 128 + n for a death by signal n.
static int relay_wait_status(int wstatus) {
  if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
  return -1;
}

// Duplicates above 2 and closed on exec, so the program does not inherit them.
static int save_handle(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 3); }

// Created or truncated, appending, read and write for everyone less the umask.
static int open_target(const std::string &name, int access) {
  return open(name.c_str(), access | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
}

static void close_handle(int fd) {
  if (fd >= 0) close(fd);
}

static void restore_handle(int saved, int fd, const char *message, Relay_Report report) {
  if (saved < 0) return;
  if (dup2(saved, fd) < 0) report(message);
  close(saved);
}

static const char *spawn_error_text(int err, int direct) {
  if (err == ENOENT) return direct ? "Command not found." : "Shell not found.";
  if (err == ENOMEM) return "Insufficient Memory.";
  return "Unknown Error.";
}

// Spawn in wait mode. The program gets the default action for SIGPIPE,
// which the editor ignores for itself.
static int spawn_and_wait(char *const *argv, int direct, Relay_Report report) {
  if (!argv[0]) {
    report(spawn_error_text(ENOENT, direct));
    return -1;
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  pid_t pid;
  int err = posix_spawnp(&pid, argv[0], nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  if (err) {
    report(spawn_error_text(err, direct));
    return -1;
  }
  int wstatus;
  while (waitpid(pid, &wstatus, 0) < 0) {
    if (errno != EINTR) {
      report("Unknown Error.");
      return -1;
    }
  }
  return relay_wait_status(wstatus);
}

int relay_run(const Relay_Command *cmd, Relay_Report report) {
  // Built before any handle moves, so an allocation failure leaves them alone.
  std::vector<char *> argv;
  for (const std::string &a : cmd->argv) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);

  int failed = 0;
  int saved_out = -1, saved_err = -1, file_out = -1, file_err = -1;
  fflush(stdout);
  fflush(stderr);
  if (cmd->flags & RELAY_STDOUT) {
    saved_out = save_handle(1);
    if (saved_out < 0) {
      report("Unable to dup stdout");
      failed = 1;
    } else {
      file_out = open_target(cmd->target, O_WRONLY);
      if (file_out < 0 || dup2(file_out, 1) < 0) {
        report("Unable to redirect stdout!");
        failed = 1;
      }
    }
  }
  if (cmd->flags & RELAY_STDERR) {
    saved_err = save_handle(2);
    if (saved_err < 0) {
      report("Unable to dup stderr");
      failed = 1;
    } else {
      int fd = file_out >= 0 ? file_out : (file_err = open_target(cmd->target, O_RDWR));
      if (fd < 0 || dup2(fd, 2) < 0) {
        report("Unable to redirect stderr!");
        failed = 1;
      }
    }
  }
  close_handle(file_out);
  close_handle(file_err);

  int status = failed ? -1 : spawn_and_wait(argv.data(), cmd->flags & RELAY_DIRECT, report);

  restore_handle(saved_out, 1, "Unable to reattach stdout", report);
  restore_handle(saved_err, 2, "Unable to reattach stderr", report);
  return status;
}

int relay_command(const char *line, Relay_Report report) {
  Relay_Command cmd;
  relay_parse(line, relay_shell(Relay_Host_Shell), Relay_Host_Shell, &cmd);
  return relay_run(&cmd, report);
}

// ---- Result file ----

static int write_all(int fd, const char *p, size_t n) {
  while (n > 0) {
    ssize_t k = write(fd, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return -1;
    p += k;
    n -= k;
  }
  return 0;
}

// Deleted first, then created exclusively and never through a symbolic link:
// the current directory may be writable by others.
int relay_write_result(int status, const char *message) {
  unlink(Relay_Result_File);
  int fd = open(Relay_Result_File, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  char number[16];
  snprintf(number, sizeof number, "%d\n", status);
  int ok = write_all(fd, number, strlen(number)) == 0 && write_all(fd, message, strlen(message)) == 0;
  if (close(fd) != 0) ok = 0;
  if (ok) return 0;
  unlink(Relay_Result_File);  // a half-written result would be read as the command's
  return -1;
}
