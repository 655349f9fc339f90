// tev386's shell service: command lines through the relay's parse and run,
// with the terminal given to the command while it runs and every failure
// reported through msg_error; and the interactive shell of suspend.
#include "dos/dosshell.h"

#include <signal.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>

#include "display/screen.h"
#include "dos/dosinit.h"
#include "input/misc.h"
#include "pc/pc.h"
#include "relay/relay.h"
#include "startup/main.h"

// Messages met while the command has the terminal wait until the screen is
// back: its redraw would show them and clear the error state while the
// calling script still runs. The relay reports at most five in one run.
enum { MAX_HELD_MESSAGES = 8 };
static const char *Held_Messages[MAX_HELD_MESSAGES];
static int Held_Count = -1;  // -1: report at once

static void show_error(const char *message) {
  if (Held_Count < 0) msg_error(message);
  else if (Held_Count < MAX_HELD_MESSAGES) Held_Messages[Held_Count++] = message;
}

static void show_held_messages(void) {
  int n = Held_Count;
  Held_Count = -1;
  for (int i = 0; i < n; i++) msg_error(Held_Messages[i]);
}

// ---- The terminal while a command runs ------------------------------------------------

// A command may write to the terminal or read from it: it gets it in its
// ordinary modes, and the screen is set up and redrawn afterwards. 1 when
// the terminal was taken from the editor (a suspend has given it up already).
static int give_terminal(void) {
  if (Batch || !pc_is_open()) return 0;
  reset_display();
  reset_tty();
  return 1;
}

static void take_terminal(void) {
  init_tty();
  init_display(1);
  touch_screen();
}

// An interrupt or quit typed at the command reaches the editor's process
// group too: caught and dropped here, it stops only the command (a caught
// signal is back to its default action in the program started).
struct Held_Signals {
  struct sigaction interrupt, quit;
};

static void drop_signal(int) {}

static void hold_signals(Held_Signals *held) {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = drop_signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, &held->interrupt);
  sigaction(SIGQUIT, &sa, &held->quit);
}

static void release_signals(const Held_Signals *held) {
  sigaction(SIGINT, &held->interrupt, nullptr);
  sigaction(SIGQUIT, &held->quit, nullptr);
}

// ---- Running a command line ---------------------------------------------------------------

static int run_parsed(const Relay_Command *cmd) {
  int gave = give_terminal();
  if (gave) Held_Count = 0;
  Held_Signals held;
  if (!Batch) hold_signals(&held);
  int status;
  try {
    status = relay_run(cmd, show_error);
  } catch (std::bad_alloc &) {  // before any handle was moved
    show_error("Malloc error.");
    status = -1;
  }
  if (!Batch) release_signals(&held);
  if (gave) take_terminal();
  show_held_messages();
  return status;
}

static int run_line(const char *line, const std::string &shell) {
  Relay_Command cmd;
  try {
    relay_parse(line ? line : "", shell, Relay_Host_Shell, &cmd);
  } catch (std::bad_alloc &) {
    msg_error("Malloc error.");
    return -1;
  }
  return run_parsed(&cmd);
}

int sys_System(const char *command) {
  std::string shell;
  try {
    shell = relay_shell(Relay_Host_Shell);
  } catch (std::bad_alloc &) {
    msg_error("Malloc error.");
    return -1;
  }
  return run_line(command, shell);
}

// The empty command line runs the shell alone: an interactive shell.
int dos_suspend_shell(void) {
  const char *shell = getenv("SHELL");
  return run_line("", shell && *shell ? shell : Relay_Posix_Shell.default_shell);
}

int sys_shell_escape(void) { return dos_suspend_shell(); }
