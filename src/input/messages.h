// The message line's side of reporting (core/report.h holds the texts and
// msg_error): messages shown at once, the interpreter's error routine, and
// the sources the screen update reads.
#pragma once
#include "core/report.h"

// ---- Messages ---------------------------------------------------------------------
void flush_message(const char *text); // show a message at once
void clear_message(void);          // ask for a blank message line
void editor_error_routine(const char *text); // the interpreter's error routine: an editor error
void install_display_sources(void); // the screen update reads these texts, macro and prompt states
