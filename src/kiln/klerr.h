// Kiln's error state and error reporting: one integer state, one report
// routine that the host may replace, and the fatal exit.
#pragma once

// Error codes of Kiln_Error (0 means no error).
enum {
  KL_INTRINSIC_ERROR = 1,     // "Intrinsic Error"; catchable by ERROR_BLOCK
  KL_USER_BREAK = 2,          // "User Break!"; catchable by ERROR_BLOCK
  KL_UNDEFINED_NAME = 3,      // "Undefined_Name"
  KL_SYNTAX_ERROR = 4,        // "Syntax Error"
  KL_DUPLICATE_DEFINITION = 5,// "Duplicate Definition"
  KL_TYPE_MISMATCH = 6,       // "Type Mismatch"
  KL_READ_ONLY = 7,           // "Variable is read only."
  KL_DIVIDE_ERROR = 8,        // "Divide by zero."
  KL_STACK_OVERFLOW = -1,     // "Stack Overflow"
  KL_STACK_UNDERFLOW = -2,    // "Stack Underflow"
  KL_UNKNOWN_ERROR = -3,      // no standard text: the given text, else "Unknown Error."
  KL_UNKNOWN_OPCODE = -4,     // no standard text: the given text, else "Unknown Error."
  KL_MALLOC_ERROR = -5,       // "Malloc Error."
  KL_INVALID_PARAM = -6       // "Invalid Parameter."
};

extern int Kiln_Error;                           // the error state; setters keep the first error
extern const char *Kiln_Error_Message;           // host text replacing the next report's standard text
extern void (*Kiln_Error_Routine)(const char *); // host receiver of report texts; null = standard error
extern void (*Kiln_Exit_Error_Hook)(const char *); // called by the fatal exit before it ends the program

// Errors of the services below a host (the line reader) go to the hook the
// host installs (the editor's message line); without one they set
// KL_INTRINSIC_ERROR and the text reaches Kiln_Error_Routine's receiver.
extern void (*Kiln_Service_Error_Hook)(const char *text);
void Kiln_service_error(const char *text);

int Kiln_doerror(const char *text);              // report the current error; text may be null
[[noreturn]] void Kiln_exit_error(const char *text); // fatal exit, status 255
const char *Kiln_error_text(int code);           // standard text of a code, null when it has none
