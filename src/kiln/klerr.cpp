// Kiln's error state, the report routine and the fatal exit.
// Owns Kiln_Error, the table of standard error texts and the host's
// replaceable receivers of report texts.
#include "kiln/klerr.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int Kiln_Error = 0;
const char *Kiln_Error_Message = nullptr;
void (*Kiln_Error_Routine)(const char *) = nullptr;
void (*Kiln_Exit_Error_Hook)(const char *) = nullptr;
void (*Kiln_Service_Error_Hook)(const char *) = nullptr;

// Standard texts by code; codes -3 and -4 have none (the caller's text is used).
struct KLErr_Text {
  int code;
  const char *text;
};

static const KLErr_Text KL_Error_Texts[] = {
    {KL_INTRINSIC_ERROR, "Intrinsic Error"},
    {KL_USER_BREAK, "User Break!"},
    {KL_UNDEFINED_NAME, "Undefined_Name"},
    {KL_SYNTAX_ERROR, "Syntax Error"},
    {KL_DUPLICATE_DEFINITION, "Duplicate Definition"},
    {KL_TYPE_MISMATCH, "Type Mismatch"},
    {KL_READ_ONLY, "Variable is read only."},
    {KL_DIVIDE_ERROR, "Divide by zero."},
    {KL_STACK_OVERFLOW, "Stack Overflow"},
    {KL_STACK_UNDERFLOW, "Stack Underflow"},
    {KL_MALLOC_ERROR, "Malloc Error."},
    {KL_INVALID_PARAM, "Invalid Parameter."},
};

// The report line holds the prefix and the message in 256 bytes.
enum { KL_REPORT_SIZE = 256 };

const char *Kiln_error_text(int code) {
  for (const KLErr_Text &e : KL_Error_Texts)
    if (e.code == code) return e.text;
  return nullptr;
}

static void kl_write_stderr(const char *s) {
  fputs(s, stderr);
  fputs("\r\n", stderr);
}

void Kiln_service_error(const char *text) {
  if (Kiln_Service_Error_Hook != nullptr) {
    Kiln_Service_Error_Hook(text);
    return;
  }
  if (Kiln_Error == 0) Kiln_Error = KL_INTRINSIC_ERROR;
  if (Kiln_Error_Routine != nullptr) Kiln_Error_Routine(text);
  else kl_write_stderr(text);
}

int Kiln_doerror(const char *text) {
  if (Kiln_Error == 0) Kiln_Error = KL_UNKNOWN_ERROR;

  const char *msg = Kiln_Error_Message;
  if (msg == nullptr) msg = Kiln_error_text(Kiln_Error);
  if (msg == nullptr) msg = text != nullptr ? text : "Unknown Error.";
  Kiln_Error_Message = nullptr;

  // snprintf cuts a message that does not fit the report line.
  char line[KL_REPORT_SIZE];
  snprintf(line, sizeof line, "Kiln Error: %s", msg);
  bool same = text != nullptr && strcmp(msg, text) == 0;

  if (Kiln_Error_Routine != nullptr) {
    if (text != nullptr) Kiln_Error_Routine(text);
    if (!same) Kiln_Error_Routine(line);
  } else {
    if (text != nullptr) kl_write_stderr(text);
    if (!same) kl_write_stderr(line);
  }
  return Kiln_Error;
}

void Kiln_exit_error(const char *text) {
  if (Kiln_Exit_Error_Hook != nullptr) Kiln_Exit_Error_Hook(text);
  if (text != nullptr) {
    fputs(text, stderr);
    fputs("\n", stderr);
  }
  exit(255);
}
