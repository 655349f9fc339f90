// The minibuffer and its completion, and the buffer and file commands:
// selecting, visiting, writing and killing buffers, evaluating Kiln text,
// the script loader along the library path, and the buffer queries.
#pragma once
#include <string>

#include "core/paste.h"  // region_text
#include "input/misc.h"

struct Buffer;
struct Window;

// What the scripts' view of the editor (bindings) adds to the interpreter,
// installed by it before any code runs.
struct Interpreter_Hooks_Type {
  int (*add_intrinsics)(void);         // the editor's intrinsic tables: 1, 0 on failure
  void (*library_path_changed)(void);  // TEV_LIBRARY and TEV_ROOT as scripts read them
};
extern Interpreter_Hooks_Type Interpreter_Hooks;

// ---- Minibuffer state ------------------------------------------------------------
extern Buffer *The_MiniBuffer;   // " <mini>", made by init_minibuffer and kept to the end
// MiniBuffer, MiniBuffer_Active and Last_Buffer: core/buffer.h.

// ---- Completion state --------------------------------------------------------------
// A source enumerates candidates: open starts with the typed text, next goes
// on; each returns 1 and replaces text with the candidate, or 0 when done.
struct Completion_Source {
  const char *name;                  // "file", "buffer", "command", "list"
  int (*open)(std::string &text);
  int (*next)(std::string &text);
};

// ---- The minibuffer ----------------------------------------------------------------
void init_minibuffer(void);       // the minibuffer, then the interpreter with the editor's hooks (fatal on failure)
int exit_minibuffer(void);        // command "exit_mini": remove any listing, end the prompt; 0
int minibuffer_edit(const char *initial, std::string &answer); // the prompt's nested command loop: 1 done, 0 aborted, -1 a prompt is active
int mini_complete(void);          // command "mini_complete" (TAB and space in "Mini_Map")

// ---- Reading with completion -------------------------------------------------------
// type 'f' files (starting from the buffer's directory, answer expanded),
// 'b' buffers, 'F' commands, 's' the comma-separated list; any other: none.
int read_with_completion(const char *prompt, const char *dflt, const char *initial, int type,
                         const char *list, std::string &answer); // 1, or 0 when aborted

// ---- Buffer selection --------------------------------------------------------------
int set_buffer(const char *name);           // "setbuf": make current, creating it; 1, 0 on error
int switch_to_buffer_named(const char *name); // "sw2buf": setbuf and show it in the current window
std::string pop_to_buffer(const char *name); // "pop2buf": show a buffer in another window; the name it replaced
int delbuf(const char *name);               // "delbuf": kill a buffer, asking when it is modified
int bury_buffer(const char *name);          // "bury_buffer"

// ---- Files -------------------------------------------------------------------------
int visit_file_in_buffer(const char *name); // "read_file": visit without showing; 1, 0 on error
int find_file_in_window(const char *name);  // "find_file": visit and show in the current window
int write_buffer(const char *name);         // "write_buffer": write with backup and visit; 1 or 0
int save_over_disk_change_ok(Buffer *b);    // 1 unless b's file changed on disk and the user says not to save

// ---- Commands (1: refresh the screen) ---------------------------------------------
int find_file_cmd(void);          // "find_file": "Find file:"
int insert_file_cmd(void);        // "insert_file": "Insert file:"
int write_buffer_cmd(void);       // "write_buffer": "Write to file:"
int switch_to_buffer_cmd(void);   // "switch_to_buffer": "Switch to buffer:"
int kill_buffer_cmd(void);        // "kill_buffer": "Kill buffer:"
int evaluate_cmd(void);           // "evaluate_cmd": "Kiln>"

// ---- Evaluation and documentation --------------------------------------------------
int evalbuffer(void);             // load the current buffer as Kiln source; 1 clean, 0 after an error
int get_doc_string(const char *topic, const char *file); // pushes the entry: 1; 0 when none

// ---- Buffer queries and the region -------------------------------------------------
int insert_string(const char *text);        // "insert": 0 in a read-only buffer
int insert_named_buffer(const char *name);  // "insbuf"
int what_char(void);                        // the byte at the point, 0 at the end of the buffer
std::string count_chars_text(void);         // "count_chars"
const char *command_line_arg(int n);        // "command_line_arg"; "Argc out of bounds." gives argument 0
int dupmark(void);                          // "dupmark": push a copy of the top mark; 0 without one
int set_buffer_info(const char *file, const char *dir, const char *name, int flags); // "setbuf_info"
void set_mode_name(const char *name, int modes);  // "set_mode"

// ---- Script loading along the library path -----------------------------------------
extern std::string Tev_Root_Dir;   // TEV_ROOT, or empty (start-up finds both)
extern std::string Tev_Library;    // library path: a directory or a comma-separated list
int library_open_hook(struct Kiln_Load_Object *obj);  // 'F' along TEV_LIBRARY, 'B' a buffer's lines; else 10
std::string library_find(const char *name);           // the file a load of name reads, "" if none

// ---- Script functions (integers arrive by address) ---------------------------------
void read_with_completion_intrinsic(char *prompt, char *dflt, char *initial, int *type); // pushes the answer
void set_expansion_hook_intrinsic(char *name);               // "set_expansion_hook"
void evalbuffer_intrinsic(void);                             // "evalbuffer"
int get_doc_string_intrinsic(char *topic, char *file);       // "get_doc_string"
