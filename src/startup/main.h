// Start-up and exit: the program's entry, options, batch mode, the library
// path, the orderly and the fatal exits.
#pragma once
#include <csetjmp>
#include <csignal>
#include <string>

#include "core/report.h"  // Batch and the process state, exit_error, tev_longjmp, the version
#include "input/ledit.h"   // Tev_Root_Dir, Tev_Library

// Process-wide state
extern int Stdin_Is_TTY;           // 0: not yet known; else standard input is not read

// Entry
int tev_main(int argc, char **argv);  // everything main does; the programs call it

// Exits
[[noreturn]] void quit_tev(void);  // leave without asking; status 0
int exit_tev(void);                // "exit_tev": the orderly exit through "exit_hook"
int save_some_buffers(void);       // "save_buffers": 1 all done, -1 cancelled or failed
int sys_spawn_cmd(void);           // "suspend": 1 resumed, 0 nothing done, -1 refused

// Hangup and terminate (noting them and the safe points: core/report.h)
void install_fatal_signal_handlers(void);  // hangup and terminate are noted from now on

// Start-up pieces, exposed for tests
int apply_startup_options(int *argc, char ***argv); // -secure, the front-end hook, -batch/-script
void find_library(const char *program);             // Tev_Root_Dir and Tev_Library: the environment, else beside the program
