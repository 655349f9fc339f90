// Running a parsed command the same way on every host: handles 1 and 2
// saved, redirected to the target and restored around the spawn, the
// messages of each failure, and the relay's result file. The system's own
// calls are behind relay_sys.h.
#include "relay/relay_sys.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

const char Relay_Result_File[] = "tevshell.tmp";

static void close_handle(int fd) {
  if (fd >= 0) relay_sys_close(fd);
}

static void restore_handle(int saved, int fd, const char *message, Relay_Report report) {
  if (saved < 0) return;
  if (relay_sys_dup2(saved, fd) < 0) report(message);
  relay_sys_close(saved);
}

static const char *spawn_error_text(int err, int direct) {
  if (err == ENOENT) return direct ? "Command not found." : "Shell not found.";
  if (err == ENOMEM) return "Insufficient Memory.";
  return "Unknown Error.";
}

static int spawn_and_wait(const Relay_Command *cmd, const char *const *argv, Relay_Report report) {
  int direct = cmd->flags & RELAY_DIRECT;
  if (cmd->argv.empty()) {
    report(spawn_error_text(ENOENT, direct));
    return -1;
  }
  int err = 0;
  int status = relay_sys_spawn(cmd->argv[0], argv, &err);
  if (err) {
    report(spawn_error_text(err, direct));
    return -1;
  }
  return status;
}

// The streams a command may redirect, in the order they are set up and put back.
struct Relay_Stream {
  int flag;                // RELAY_STDOUT or RELAY_STDERR
  int fd;                  // its handle
  int read_too;            // the target opened for reading as well
  const char *no_dup;      // the handle could not be saved
  const char *no_redirect; // the target could not be opened or put in place
  const char *no_reattach; // the saved handle could not be put back
};
static const Relay_Stream Relay_Streams[] = {
  {RELAY_STDOUT, 1, 0, "Unable to dup stdout", "Unable to redirect stdout!", "Unable to reattach stdout"},
  {RELAY_STDERR, 2, 1, "Unable to dup stderr", "Unable to redirect stderr!", "Unable to reattach stderr"},
};
#define RELAY_STREAMS (int)(sizeof Relay_Streams / sizeof Relay_Streams[0])

// Saves a stream's handle and points it at the target. The first stream to
// open the target leaves it in file, where the later ones find it. 1 on a
// failure (reported).
static int redirect(const Relay_Stream &st, const std::string &target, int *saved, int *file, Relay_Report report) {
  *saved = relay_sys_save_handle(st.fd);
  if (*saved < 0) {
    report(st.no_dup);
    return 1;
  }
  if (*file < 0) *file = relay_sys_open_target(target, st.read_too);
  if (*file < 0 || relay_sys_dup2(*file, st.fd) < 0) {
    report(st.no_redirect);
    return 1;
  }
  return 0;
}

int relay_run(const Relay_Command *cmd, Relay_Report report) {
  // Built before any handle moves, so an allocation failure leaves them alone.
  std::vector<std::string> words = relay_sys_words(cmd);
  std::vector<const char *> argv;
  for (const std::string &w : words) argv.push_back(w.c_str());
  argv.push_back(nullptr);

  int failed = 0;
  int saved[RELAY_STREAMS], file = -1;
  fflush(stdout);
  fflush(stderr);
  for (int i = 0; i < RELAY_STREAMS; i++) {
    saved[i] = -1;
    if (cmd->flags & Relay_Streams[i].flag) failed |= redirect(Relay_Streams[i], cmd->target, &saved[i], &file, report);
  }
  close_handle(file);

  int status = failed ? -1 : spawn_and_wait(cmd, argv.data(), report);

  for (int i = 0; i < RELAY_STREAMS; i++)
    restore_handle(saved[i], Relay_Streams[i].fd, Relay_Streams[i].no_reattach, report);
  return status;
}

int relay_command(const char *line, Relay_Report report) {
  Relay_Command cmd;
  relay_parse(line, relay_shell(Relay_Host_Shell), Relay_Host_Shell, &cmd);
  return relay_run(&cmd, report);
}

// ---- Result file ----

// Deleted first, then created afresh (never through a link where the system
// has them: the current directory may be writable by others).
int relay_write_result(int status, const char *message) {
  relay_sys_remove_result();
  int fd = relay_sys_create_result();
  if (fd < 0) return -1;
  char number[16];
  snprintf(number, sizeof number, "%d\n", status);
  int ok = relay_sys_write(fd, number, strlen(number)) == 0 && relay_sys_write(fd, message, strlen(message)) == 0;
  if (relay_sys_close(fd) != 0) ok = 0;
  if (ok) return 0;
  relay_sys_remove_result();  // a half-written result would be read as the command's
  return -1;
}
