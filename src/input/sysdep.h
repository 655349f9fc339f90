// Platform services of the editor: the host's (host/sysdep.h) and the
// directory search over the file-name services. The terminal and the shell
// are the front end's (input/frontend.h).
#pragma once
#include <string>
#include <vector>

#include "host/sysdep.h"

// Directory search: the file-name services' matches (input/sysfind.cpp), one at a time
int sys_findfirst(const char *pattern, std::string &name); // 1 with the first match in name, 0 for none
int sys_findnext(std::string &name);                    // 1 with the next match in name, 0 when done
