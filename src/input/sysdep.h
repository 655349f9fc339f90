// Platform services of the editor: the host's (host/sysdep.h), the directory
// search over the file-name services, and the terminal of the front end.
#pragma once
#include <string>
#include <vector>

#include "host/sysdep.h"

// Directory search: the file-name services' matches (input/sysfind.cpp), one at a time
int sys_findfirst(const char *pattern, std::string &name); // 1 with the first match in name, 0 for none
int sys_findnext(std::string &name);                    // 1 with the next match in name, 0 when done

// The terminal of the front end (the console's over the PC layer, or the window's)
void init_tty(void);    // take the terminal for full-screen use (nothing in batch mode)
void reset_tty(void);   // give it back as it was found
int sys_shell_escape(void); // the user's interactive shell, the editor waiting for it; its status
int sys_System(const char *command); // the editor's "system": exit status, -1 when it could not run
