// Kiln's preprocessor: drops comment and empty lines and the lines of
// inactive #if sections; conditions test host symbols and the environment.
#pragma once

// State of one load in progress.
struct KLprep {
  int level;            // nesting depth of #if directives
  int active_level;     // lines pass when it equals level
  int taken_level;      // level at which a branch of the conditional was taken
  char directive_char;  // '#'
  char comment_char;    // '%'
};

enum {
  KL_MAX_SYMBOLS = 10,  // entries of the defined-symbol list
  KL_SYMBOL_MAX = 14    // characters kept of a symbol's name
};

int KLprep_open_prep(KLprep *state);               // start of a load; returns 0
void KLprep_close_prep(KLprep *state);             // end of a load; nothing to release
int KLprep_line_ok(const char *line, KLprep *state); // 1: give the line to the lexer, 0: drop it
int KLdefine_for_ifdef(const char *name);          // 1 added, 0 the list is full
