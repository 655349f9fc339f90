// Running parsed shell command lines on Windows: COMSPEC with /c, and the
// system's steps of a run (relay_sys.h): handles, a waited-for spawn, the
// result file's creation.
#include "relay/relay_sys.h"

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <share.h>
#include <stdlib.h>
#include <sys/stat.h>

const Relay_Shell_Convention *Relay_Host_Shell = &Relay_Dos_Shell;

std::string relay_shell(const Relay_Shell_Convention *conv) {
  const char *comspec = getenv("COMSPEC");
  if (comspec && *comspec) return comspec;
  return conv->default_shell;
}

// ---- Handles ----

int relay_sys_save_handle(int fd) { return _dup(fd); }

// In text mode, not inherited as such (the program gets it only as its
// handle 1 or 2).
int relay_sys_open_target(const std::string &name, int read_too) {
  int fd = -1;
  int access = read_too ? _O_RDWR : _O_WRONLY;
  if (_sopen_s(&fd, name.c_str(), access | _O_CREAT | _O_TRUNC | _O_APPEND | _O_TEXT | _O_NOINHERIT, _SH_DENYNO,
               _S_IREAD | _S_IWRITE) != 0)
    return -1;
  return fd;
}

int relay_sys_dup2(int from, int to) { return _dup2(from, to) < 0 ? -1 : 0; }

int relay_sys_close(int fd) { return _close(fd); }

// ---- The spawn ----

// The spawn joins the words with blanks, as a DOS command line is; a word
// with a blank (a shell under "Program Files") is quoted so it stays one.
std::vector<std::string> relay_sys_words(const Relay_Command *cmd) {
  std::vector<std::string> words = cmd->argv;
  for (std::string &w : words)
    if (w.find(' ') != std::string::npos && w.find('"') == std::string::npos) w = "\"" + w + "\"";
  return words;
}

int relay_sys_spawn(const std::string &program, const char *const *argv, int *err) {
  errno = 0;
  intptr_t status = _spawnvp(_P_WAIT, program.c_str(), argv);
  *err = status == -1 ? errno : 0;
  return (int)status;
}

// ---- Result file ----

// Exclusively, in text mode as designed.
int relay_sys_create_result(void) {
  int fd = -1;
  if (_sopen_s(&fd, Relay_Result_File, _O_WRONLY | _O_CREAT | _O_EXCL | _O_TEXT | _O_NOINHERIT, _SH_DENYNO,
               _S_IREAD | _S_IWRITE) != 0)
    return -1;
  return fd;
}

void relay_sys_remove_result(void) { _unlink(Relay_Result_File); }

int relay_sys_write(int fd, const char *p, size_t n) { return _write(fd, p, (unsigned)n) == (int)n ? 0 : -1; }
