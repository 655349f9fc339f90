// Shell command lines: the parse shared by the command relay and the editor's
// own shell service (relay_parse.cpp), running the parsed command with its
// redirections, and the relay's result file (relay_redirect.cpp over each
// system's steps in relay_run.cpp or relay_run_win.cpp).
#pragma once
#include <string>
#include <vector>

// Bits of Relay_Command.flags (the redirection record).
enum {
  RELAY_STDOUT = 1,    // standard output goes to the target file
  RELAY_STDERR = 2,    // standard error goes to the target file
  RELAY_DIRECT = 4096  // the words run as a program of their own, without the shell
};

// How a host starts its command interpreter: one setting per convention, so
// that both forms can be exercised on any host.
struct Relay_Shell_Convention {
  const char *default_shell;  // used when COMSPEC does not give one
  const char *command_switch; // put before the command's words
  int comspec_must_exec;      // COMSPEC counts only when it names an executable file
  int join_words;             // the words after the switch become one argument (sh -c)
};

extern const Relay_Shell_Convention Relay_Posix_Shell;  // COMSPEC if executable, else /bin/sh; -c "words"
extern const Relay_Shell_Convention Relay_Dos_Shell;    // COMSPEC, else command.com; /c words
extern const Relay_Shell_Convention *Relay_Host_Shell;  // the convention of this build

// A parsed command line. argv is the program and its arguments (empty only in
// direct mode without words); target is non-empty exactly when stream bits are set.
struct Relay_Command {
  std::vector<std::string> argv;  // what is run, the shell first unless RELAY_DIRECT
  int flags;                      // RELAY_* bits
  std::string target;             // the one file for every redirected stream
};

// Receives each message as it arises, always a constant text: the relay keeps
// the last, the editor shows each.
typedef void (*Relay_Report)(const char *message);

extern const char Relay_Result_File[];  // "tevshell.tmp", in the current directory

// Parsing (relay_parse.cpp, text only). These may throw std::bad_alloc;
// nothing has been run or redirected then.
void relay_parse(const char *line, const std::string &shell, const Relay_Shell_Convention *conv,
                 Relay_Command *cmd);  // split a command line into cmd

// Running (relay_redirect.cpp; the shell is the system's file's).
std::string relay_shell(const Relay_Shell_Convention *conv);  // the shell to run
int relay_run(const Relay_Command *cmd, Relay_Report report);  // exit status; -1 when not run
int relay_command(const char *line, Relay_Report report);     // parse with the host convention, run

// The result file: "%d\n%s", created afresh with owner-only permission. 0 or -1.
int relay_write_result(int status, const char *message);
