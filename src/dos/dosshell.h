// tev386's shell commands: a command line parsed and run as the relay runs
// it (direct mode, pipes, redirection words), each failure shown at once as
// an editor error, and the interactive shell of suspend.
#pragma once
#include "input/sysdep.h"  // sys_System, sys_shell_escape

int dos_suspend_shell(void);          // the user's shell ($SHELL, else /bin/sh) until it exits; status or -1
