// Kiln's parser and source loading: lines from a file, a string or a host
// reader go through the preprocessor and the tokenizer, and the infix
// syntax comes out as postfix words handed one by one to KLcompile_ptr.
#pragma once

#include <cstddef>

struct Kiln_Load_Object;
typedef const char *(*KLRead_Fun)(Kiln_Load_Object *obj);  // next line, null at the end

// One source being loaded. The caller fills name and kind (and read_pos for
// kind 'S'); the opener fills handle, line_buffer and read; the loader keeps
// the rest. name must stay valid until the load returns (a host opener that
// replaces it keeps its text alive past its close hook: the loader's reports
// name it). A zeroed object with those fields set is a valid start.
struct Kiln_Load_Object {
  const char *name;       // file name; for 'S' the text itself; host kinds: the host's
  void *handle;           // open stream or host handle
  const char *read_pos;   // next unread character (string sources); null after the last line
  char kind;              // 'F' file, 'S' string, 'C' file for byte compiling, or a host letter
  char *line_buffer;      // the built-in file reader's line, grown to fit the longest line
  KLRead_Fun read;        // returns the next line (ending at newline or NUL), null at the end
  int line_num;           // number of the line last read, from 1
  char token[256];        // text of the current token
  int token_offset;       // offset in the line just after the token most recently read
  int statement_start;    // 1 while the loader is between top-level statements
  const char *line;       // the line last read (for 'S' a position in the text)
  size_t buffer_size;     // bytes at line_buffer
  int builtin;            // nonzero when the built-in opener opened it (and closes it)
};

enum {
  KL_LOAD_CANNOT_OPEN = 9,   // Kiln_load_object: the source cannot be opened
  KL_LOAD_NOT_HANDLED = 10,  // no opener handles the kind; also the close hook's "not mine"
  KL_NAME_STACK_SIZE = 100,  // pending names
  KL_PENDING_NAME = 32,      // bytes of a pending name or pushed-back token, NUL included
  KL_PUSHBACK_SIZE = 3,      // tokens the look-ahead may give back
  KL_MAX_LOAD_DEPTH = 40     // nested loads, so that a script loading itself cannot overflow the machine stack
};

extern void (*KLcompile_ptr)(char *word);                      // receives every postfix word; normally KLcompile
extern int (*Kiln_User_Open_Kiln_Object)(Kiln_Load_Object *);  // host opener: 0 opened, 9 cannot open, else not handled
extern int (*Kiln_User_Close_Kiln_Object)(Kiln_Load_Object *); // host closer: 10 when not handled
extern const char *Kiln_User_Prompt;                           // printed before each line read from standard input

// Loading
int Kiln_load_file(const char *name);            // kind 'F'; null name = standard input; 0 after an error
const char *Kiln_load_string(const char *text);  // kind 'S'; returns where the parser stopped
int Kiln_load_object(Kiln_Load_Object *obj);     // 0 or the error state; 9 cannot open; 10 not handled

// Postfix text and the at-handler
const char *Kiln_rpn_interpret(const char *text);          // words straight to KLcompile_ptr
int KLadd_at_handler(void (*fun)(char *line), const char *name); // 0 if one is registered already
