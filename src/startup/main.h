// Start-up and exit: the program's entry, options, batch mode, the library
// path, the orderly and the fatal exits.
#pragma once
#include <csetjmp>
#include <csignal>
#include <string>

// Process-wide state
extern int Batch;                  // 0 interactive, 1 "-batch", 2 "-script" (BATCH)
extern int Tev_Secure_Mode;        // 1 after "-secure": no shell access
extern int Main_Argc;              // argument count after option handling (MAIN_ARGC)
extern char **Main_Argv;           // argument vector after option handling
extern int Stdin_Is_TTY;           // 0: not yet known; else standard input is not read
extern std::string Tev_Root_Dir;   // TEV_ROOT, or empty
extern std::string Tev_Library;    // library path: a directory or a comma-separated list
extern jmp_buf Jump_Buffer;        // the recovery point armed by main
extern jmp_buf *Jump_Buffer_Ptr;   // the recovery point in force for allocation failures
extern const char *Tev_Version;    // "0.97.14"
extern int Tev_Version_Number;     // 9714 (_tev_version)

// Entry
int tev_main(int argc, char **argv);  // everything main does; the programs call it

// Exits
[[noreturn]] void exit_error(const char *message, int severity); // fatal report, status 255
[[noreturn]] void quit_tev(void);  // leave without asking; status 0
int exit_tev(void);                // "exit_tev": the orderly exit through "exit_hook"
int save_some_buffers(void);       // "save_buffers": 1 all done, -1 cancelled or failed
int sys_spawn_cmd(void);           // "suspend": 1 resumed, 0 nothing done, -1 refused
[[noreturn]] void tev_longjmp(void); // jump to the recovery point in force

// Hangup and terminate. Handlers only note the signal; the editor ends at
// its next safe point (the interpreter's interrupt hook, a step of a
// repeated command, the key wait) through exit_error: every modified buffer
// autosaved, status 255. A save in progress holds the exit until it is done.
void install_fatal_signal_handlers(void);  // hangup and terminate are noted from now on
void note_fatal_signal(int sig);           // a hangup or terminate was seen (SYS_SIGNAL_HANGUP, SYS_SIGNAL_TERMINATE)
void act_on_fatal_signal(void);            // a safe point: a noted signal ends the editor here
void hold_fatal_signals(int delta);        // +1 as a save starts, -1 when it is done (then acts)

// Start-up pieces, exposed for tests
int apply_startup_options(int *argc, char ***argv); // -secure, the front-end hook, -batch/-script
void find_library(const char *program);             // Tev_Root_Dir and Tev_Library: the environment, else beside the program
