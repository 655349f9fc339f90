// tev386's shell commands: a command line parsed and run as the relay runs
// it (direct mode, pipes, redirection words), each failure shown at once as
// an editor error, and the interactive shell of suspend.
#pragma once

int sys_System(const char *command); // the record's system: exit status, -1 when it could not run
int sys_shell_escape(void);          // the record's shell escape: dos_suspend_shell
int dos_suspend_shell(void);         // the user's shell ($SHELL, else /bin/sh) until it exits; status or -1
