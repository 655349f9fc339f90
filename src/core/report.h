// Reporting, for every layer of the editor: errors and messages for the
// message line, fatal exits and the recovery point of allocation failures.
// The layers above install what each report also does there (Report_Hooks).
#pragma once
#include <csetjmp>

// Process-wide state, set by start-up (startup/main.h)
extern int Batch;                // 0 interactive, 1 "-batch", 2 "-script" (BATCH)
extern int Tev_Secure_Mode;      // 1 after "-secure": no shell access
extern int Main_Argc;            // argument count after option handling (MAIN_ARGC)
extern char **Main_Argv;         // argument vector after option handling
extern jmp_buf Jump_Buffer;      // the recovery point armed by main and the command loop
extern jmp_buf *Jump_Buffer_Ptr; // the recovery point in force for allocation failures
extern const char *Tev_Version;  // "0.97.14"
extern int Tev_Version_Number;   // 9714 (_tev_version)

// ---- Messages and errors ------------------------------------------------------------
// In batch mode every message and error also goes to standard error, one a line.
extern char Error_Buffer[256];   // the pending error text; the first one since the last display wins
extern char Message_Buffer[256]; // the pending message (MESSAGE_BUFFER); " " asks for a blank line
extern int Errors_Reported;      // msg_error calls so far (a replay stops at a new one)
void msg_error(const char *text);  // report an error: stop macros and key strings, set the interpreter error
void message(const char *text);    // set the message text (null: the empty text)
void clear_error_buffer(void);     // empty Error_Buffer (allocation failures report afresh)
int messages_to_stderr(void);      // batch runs and a start-up without a screen see messages on standard error

// ---- Fatal exits ---------------------------------------------------------------------
[[noreturn]] void exit_error(const char *message, int severity); // fatal report, status 255 (severity 0) or a core dump
[[noreturn]] void tev_longjmp(void); // jump to the recovery point in force

// ---- Hangup and terminate -------------------------------------------------------------
// Handlers only note the signal; the editor ends at its next safe point (the
// interpreter's interrupt hook, a step of a repeated command, the key wait)
// through exit_error: every modified buffer autosaved, status 255. A save in
// progress holds the exit until it is done.
extern int Exit_Entered;                   // exit_error has begun: a signal noted now changes nothing
void note_fatal_signal(int sig);           // a hangup or terminate was seen (SYS_SIGNAL_HANGUP, SYS_SIGNAL_TERMINATE); also the handler
void act_on_fatal_signal(void);            // a safe point: a noted signal ends the editor here
void hold_fatal_signals(int delta);        // +1 as a save starts, -1 when it is done (then acts)

// ---- What the layers above add -------------------------------------------------------
// Each entry may be null: then a report only records its text.
struct Report_Hooks_Type {
  void (*error_stops)(void);       // input: an error stops type-ahead, macros and key strings
  int (*messages_muted)(void);     // input: non-zero while a replayed macro's messages are dropped
  int (*screen_shown)(void);       // display: non-zero once there is a screen to show messages on
  void (*fatal_exit)(const char *message, int severity); // startup: save, reset, report, exit
};
extern Report_Hooks_Type Report_Hooks;
