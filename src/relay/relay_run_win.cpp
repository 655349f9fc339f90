// Running parsed shell command lines on Windows: COMSPEC with /c, handles 1
// and 2 saved, redirected and restored around a waited-for spawn, and the
// relay's result file.
#include "relay/relay.h"

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <share.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

const Relay_Shell_Convention *Relay_Host_Shell = &Relay_Dos_Shell;

const char Relay_Result_File[] = "tevshell.tmp";

std::string relay_shell(const Relay_Shell_Convention *conv) {
  const char *comspec = getenv("COMSPEC");
  if (comspec && *comspec) return comspec;
  return conv->default_shell;
}

// ---- Running ----

// Created or truncated, appending, in text mode, not inherited as such (the
// program gets it only as its handle 1 or 2).
static int open_target(const std::string &name, int access) {
  int fd = -1;
  if (_sopen_s(&fd, name.c_str(), access | _O_CREAT | _O_TRUNC | _O_APPEND | _O_TEXT | _O_NOINHERIT,
               _SH_DENYNO, _S_IREAD | _S_IWRITE) != 0)
    return -1;
  return fd;
}

static void close_handle(int fd) {
  if (fd >= 0) _close(fd);
}

static void restore_handle(int saved, int fd, const char *message, Relay_Report report) {
  if (saved < 0) return;
  if (_dup2(saved, fd) < 0) report(message);
  _close(saved);
}

static const char *spawn_error_text(int err, int direct) {
  if (err == ENOENT) return direct ? "Command not found." : "Shell not found.";
  if (err == ENOMEM) return "Insufficient Memory.";
  return "Unknown Error.";
}

// The spawn joins the words with blanks, as a DOS command line is; a word
// with a blank (a shell under "Program Files") is quoted so it stays one.
static std::vector<std::string> command_words(const Relay_Command *cmd) {
  std::vector<std::string> words = cmd->argv;
  for (std::string &w : words)
    if (w.find(' ') != std::string::npos && w.find('"') == std::string::npos) w = "\"" + w + "\"";
  return words;
}

static int spawn_and_wait(const Relay_Command *cmd, Relay_Report report) {
  int direct = cmd->flags & RELAY_DIRECT;
  if (cmd->argv.empty()) {
    report(spawn_error_text(ENOENT, direct));
    return -1;
  }
  std::vector<std::string> words = command_words(cmd);
  std::vector<const char *> argv;
  for (const std::string &w : words) argv.push_back(w.c_str());
  argv.push_back(nullptr);
  errno = 0;
  intptr_t status = _spawnvp(_P_WAIT, cmd->argv[0].c_str(), argv.data());
  if (status == -1 && errno != 0) {
    report(spawn_error_text(errno, direct));
    return -1;
  }
  return (int)status;
}

int relay_run(const Relay_Command *cmd, Relay_Report report) {
  int failed = 0;
  int saved_out = -1, saved_err = -1, file_out = -1, file_err = -1;
  fflush(stdout);
  fflush(stderr);
  if (cmd->flags & RELAY_STDOUT) {
    saved_out = _dup(1);
    if (saved_out < 0) {
      report("Unable to dup stdout");
      failed = 1;
    } else {
      file_out = open_target(cmd->target, _O_WRONLY);
      if (file_out < 0 || _dup2(file_out, 1) < 0) {
        report("Unable to redirect stdout!");
        failed = 1;
      }
    }
  }
  if (cmd->flags & RELAY_STDERR) {
    saved_err = _dup(2);
    if (saved_err < 0) {
      report("Unable to dup stderr");
      failed = 1;
    } else {
      int fd = file_out >= 0 ? file_out : (file_err = open_target(cmd->target, _O_RDWR));
      if (fd < 0 || _dup2(fd, 2) < 0) {
        report("Unable to redirect stderr!");
        failed = 1;
      }
    }
  }
  close_handle(file_out);
  close_handle(file_err);

  int status = failed ? -1 : spawn_and_wait(cmd, report);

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

// Deleted first, then created exclusively, in text mode as designed.
int relay_write_result(int status, const char *message) {
  _unlink(Relay_Result_File);
  int fd = -1;
  if (_sopen_s(&fd, Relay_Result_File, _O_WRONLY | _O_CREAT | _O_EXCL | _O_TEXT | _O_NOINHERIT, _SH_DENYNO,
               _S_IREAD | _S_IWRITE) != 0)
    return -1;
  char number[16];
  snprintf(number, sizeof number, "%d\n", status);
  size_t n1 = strlen(number), n2 = strlen(message);
  int ok = _write(fd, number, (unsigned)n1) == (int)n1 && _write(fd, message, (unsigned)n2) == (int)n2;
  if (_close(fd) != 0) ok = 0;
  if (ok) return 0;
  _unlink(Relay_Result_File);  // a half-written result would be read as the command's
  return -1;
}
