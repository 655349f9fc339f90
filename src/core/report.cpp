// The report routines every layer calls: the pending error and message
// texts, the fatal exit and the recovery jump. What they do beyond that
// belongs to the layers above, which install it in Report_Hooks.
#include "core/report.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "host/sysdep.h"
#include "kiln/klerr.h"

int Batch;
int Tev_Secure_Mode;
int Main_Argc;
char **Main_Argv;
jmp_buf Jump_Buffer;
jmp_buf *Jump_Buffer_Ptr;
const char *Tev_Version = "0.97.14";
int Tev_Version_Number = 9714;
char Error_Buffer[256];
char Message_Buffer[256];
int Errors_Reported;
Report_Hooks_Type Report_Hooks;

int messages_to_stderr(void)
{
  return Batch || Report_Hooks.screen_shown == nullptr || !Report_Hooks.screen_shown();
}

void clear_error_buffer(void) { Error_Buffer[0] = 0; }

void message(const char *text)
{
  if (Report_Hooks.messages_muted != nullptr && Report_Hooks.messages_muted()) return;
  if (text == nullptr) text = "";
  if (messages_to_stderr() && *text) fprintf(stderr, "%s\n", text);
  snprintf(Message_Buffer, sizeof Message_Buffer, "%s", *text ? text : " ");
}

void msg_error(const char *text)
{
  if (text == nullptr) text = "";
  if (Report_Hooks.error_stops != nullptr) Report_Hooks.error_stops();
  if (Batch) fprintf(stderr, "%s\n", text);
  Errors_Reported++;
  if (Kiln_Error == 0) Kiln_Error = KL_INTRINSIC_ERROR;
  if (Error_Buffer[0] == 0) snprintf(Error_Buffer, sizeof Error_Buffer, "%s", text);
}

// The line reader and the interpreter's other services report here from the
// start, before any initialisation has run.
[[maybe_unused]] static const bool Service_Errors_Installed = (Kiln_Service_Error_Hook = msg_error, true);

// Without the start-up's exit (a program that links no start-up) the report
// is all there is.
void exit_error(const char *message, int severity)
{
  if (Report_Hooks.fatal_exit != nullptr) Report_Hooks.fatal_exit(message, severity);
  fprintf(stderr, "\007\rTEV: Fatal Error: %s\n", message);
  fflush(stderr);
  if (severity == 0) exit(255);
  abort();
}

static volatile sig_atomic_t Fatal_Signal;  // the signal noted (SYS_SIGNAL_*), 0 for none
int Exit_Entered;
static int Fatal_Hold;  // saves in progress

void note_fatal_signal(int sig) {
  if (!Fatal_Signal) Fatal_Signal = sig;
}

void act_on_fatal_signal(void) {
  int sig = Fatal_Signal;
  if (sig == 0 || Fatal_Hold > 0 || Exit_Entered) return;
  exit_error(sig == SYS_SIGNAL_HANGUP ? "Hangup." : "Terminated.", 0);
}

void hold_fatal_signals(int delta) {
  Fatal_Hold += delta;
  if (Fatal_Hold < 0) Fatal_Hold = 0;
  if (Fatal_Hold == 0) act_on_fatal_signal();
}

void tev_longjmp(void)
{
  if (Jump_Buffer_Ptr == nullptr) exit_error("main: Fatal Error", 0);
  longjmp(*Jump_Buffer_Ptr, 1);
}
