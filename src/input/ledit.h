// The minibuffer, and the buffer and file commands: selecting, visiting,
// writing and killing buffers, and the buffer queries scripts use.
#pragma once
#include <string>

#include "input/misc.h"

struct Buffer;

// Minibuffer state
extern Buffer *MiniBuffer;       // the minibuffer's buffer while a prompt is active, else null
extern int MiniBuffer_Active;    // non-zero while a prompt is active (MINIBUFFER_ACTIVE)
extern Buffer *Last_Buffer;      // the buffer "switch_to_buffer" offers first, or null

// Buffer selection
int set_buffer(const char *name);           // "setbuf": make current, creating it; 1, 0 on error
int switch_to_buffer_named(const char *name); // "sw2buf": setbuf and show it in the current window
Buffer *replacement_buffer(Buffer *b);      // what a window shows instead of b
int delbuf(const char *name);               // "delbuf": kill a buffer, asking when it is modified

// Files
int visit_file_in_buffer(const char *name); // "read_file": visit without showing; 1, 0 on error
int find_file_in_window(const char *name);  // "find_file": visit and show in the current window
int write_buffer(const char *name);         // "write_buffer": write with backup and visit; 1 or 0

// Buffer queries and the region
int insert_string(const char *text);        // "insert": 0 in a read-only buffer
int insert_named_buffer(const char *name);  // "insbuf"
std::string region_text(void);              // the region as text ("bufsubstr"); error when no mark
int what_char(void);                        // the byte at the point, 0 at the end of the buffer
std::string count_chars_text(void);         // "count_chars"
const char *command_line_arg(int n);        // "command_line_arg"; "Argc out of bounds." gives argument 0
int dupmark(void);                          // "dupmark": push a copy of the top mark; 0 without one
int set_buffer_info(const char *file, const char *dir, const char *name, int flags); // "setbuf_info"
void set_mode_name(const char *name, int modes);  // "set_mode"
int bury_buffer(const char *name);          // "bury_buffer"

// Script loading along the library path (the interpreter's host opener)
int library_open_hook(struct Kiln_Load_Object *obj);  // kind 'F': find the file along TEV_LIBRARY
std::string library_find(const char *name);           // the file a load of name reads, "" if none
std::string pop_to_buffer(const char *name); // "pop2buf": show a buffer in another window; the name it replaced
