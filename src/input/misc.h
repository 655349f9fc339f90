// The pending-key queue between the front end's key source and the key
// reader, with its translation table and 8-bit key splitting; the batch key
// reader; the key reader tev_getkey with keyboard macros; messages, errors
// and prompts; and the system-independent file-name services.
#pragma once

#include <string>
#include <vector>

// ---- The front end's key source ------------------------------------------------
// Implemented by the front ends. The queue reaches them only through the two
// references below, which the front end points at these when its terminal is
// set up (tests point them at their own sources). Until then there are no
// platform keys: a read raises the abort as the end of batch input does.
int sys_getkey(void);                   // the next key byte from the platform
int sys_input_pending(int tsecs);       // wait up to tsecs tenths of a second; non-zero: a key is there
extern int (*Sys_Getkey_Function)(void);           // where my_getkey takes platform keys, or null
extern int (*Sys_Input_Pending_Function)(int tsecs); // the platform wait of input_pending, or null

// ---- Input queue ------------------------------------------------------------------
enum { INPUT_BUFFER_SIZE = 37 };        // keys the queue holds
enum { ABORT_KEY = 7 };                 // the key the batch reader returns at the end of input

extern unsigned char Input_Buffer[INPUT_BUFFER_SIZE]; // pending keys; the head is the next one
extern int Input_Buffer_Len;            // keys in Input_Buffer
extern unsigned char KeyBoard_Xlate[256]; // translation of every platform key; identity at start
extern int Meta_Char;                   // META_CHAR: prefix for 8-bit keys, -1 = off
extern int DEC_8Bit_Hack;               // DEC_8BIT_HACK: 128..159 as ESC + (key - 128 + this), 0 = off

int my_getkey(void);                    // next key 0..255: queue, then platform (or batch input)
int batch_getkey(void);                 // one line of standard input, its first byte; abort at the end
void ungetkey(int key);                 // push one key at the head
void ungetkey_string(const char *bytes, int n); // push n keys at the head, in order
void buffer_keystring(const char *bytes, int n); // append n keys at the tail
int input_pending(int tsecs);           // non-zero if a key is there within tsecs tenths of a second
void flush_input(void);                 // discard every pending key
void map_character(int from, int to);   // "map_input": KeyBoard_Xlate[from] = to
unsigned long sys_time(void);           // seconds since the epoch

// ---- The key reader and keyboard macros ---------------------------------------
enum { MACRO_BUFFER_SIZE = 256 };        // keys a keyboard macro holds

extern unsigned char Macro_Buffer[MACRO_BUFFER_SIZE]; // the recorded keys
extern unsigned char *Macro_Buffer_Ptr;  // next key to record or replay
extern unsigned char *Macro_Ptr_Max;     // end of the recorded macro (Macro_Buffer: none)
extern int Defining_Keyboard_Macro;      // DEFINING_MACRO: recording
extern int Executing_Keyboard_Macro;     // EXECUTING_MACRO: replaying
extern int Macro_Replay_Active;          // set while execute_macro runs: no nested definition or replay
extern int Key_Echo_Shown;               // the keys of an unfinished sequence were echoed

int tev_getkey(void);                    // next key: keyboard string, macro, then the keyboard
void unget_last_key(int key);            // give the key tev_getkey just returned back to its source
void save_macro_state(void);             // remember both macro flags
void restore_macro_state(void);          // bring the remembered flags back (a prompt's end)
int begin_keyboard_macro(void);          // "begin_macro"
int end_keyboard_macro(void);            // "end_macro"
int execute_keyboard_macro(void);        // "execute_macro"
int macro_query(void);                   // "macro_query"
std::string macro_text(void);            // the macro in key-string notation ("@" replays it)
void get_last_macro(void);               // "get_last_macro": push macro_text, or an error

// ---- Messages and errors ------------------------------------------------------------
// In batch mode every message and error also goes to standard error, one a line.
extern char Error_Buffer[256];   // the pending error text; the first one since the last display wins
extern char Message_Buffer[256]; // the pending message (MESSAGE_BUFFER); " " asks for a blank line
extern int Errors_Reported;      // msg_error calls so far (a replay stops at a new one)
void msg_error(const char *text);  // report an error: stop macros and key strings, set the interpreter error
void message(const char *text);    // set the message text (null: the empty text)
void flush_message(const char *text); // show a message at once
void clear_message(void);          // ask for a blank message line
void clear_error_buffer(void);     // empty Error_Buffer (allocation failures report afresh)
void editor_error_routine(const char *text); // the interpreter's error routine: an editor error
void install_display_sources(void); // the screen update reads these texts, macro and prompt states

// ---- Prompts -------------------------------------------------------------------------
// The prompt text is built without a fixed limit; only its drawing is bound
// by the screen width.
extern std::string Mini_Prompt;  // the prompt as displayed before the minibuffer text
extern int Mini_Prompt_Width;    // its width in screen columns
extern int Exit_From_MiniBuffer; // set by "exit_mini": the prompt's loop ends
char *read_from_minibuffer(const char *prompt, const char *dflt, const char *initial, int *len); // malloc'd answer, or null
int get_yes_no(const char *question); // 1 yes, 0 no, -1 aborted
void mini_read(const char *prompt, const char *dflt, const char *initial); // "read_mini": pushes the answer, "" when aborted

// ---- File names ---------------------------------------------------------------------
// One setting chooses the conventions: POSIX (only "/", no drives; the default
// on POSIX hosts) or DOS (backslash, "/" accepted and converted, drive
// letters; the Windows build). Paths are never cut: a result over the
// convention's limit is refused (an empty result, or the failure value).
enum { PATH_STYLE_POSIX = 0, PATH_STYLE_DOS = 1 };
extern int Path_Style;                  // PATH_STYLE_*
int path_max_length(void);              // longest path of the convention, in bytes
char path_separator(void);              // "/" or the backslash
int is_path_separator(int c);           // "/", and the backslash under DOS

const char *expand_filename(const char *name); // absolute, normalised; "" when too long (valid until the next call)
std::string expand_filename_from(const char *name, const std::string &cwd, const char *home); // the same, cwd and HOME given
const char *extract_file(const char *path);    // the part after the last separator (a pointer into path)
void deslash(std::string &dir);         // remove a trailing separator
void fixup_dir(std::string &dir);       // add a trailing separator
std::string msdos_pinhead_fix_dir(const char *dir); // "msdos_fixup_dirspec": canonical directory form
int get_current_dir(std::string &dir);  // the working directory with a trailing separator; 0, or -1

// ---- Directories ----------------------------------------------------------------------
int make_directory(const char *path);   // "mkdir": 1 on success, 0 on failure
int delete_directory(const char *path); // "rmdir": 1 on success, 0 on failure
int ch_dir(const char *path);           // "change_default_dir": 0 on success, -1 on failure

// Directory search: the names a pattern lists, each the directory, the name
// and a separator for a directory, sorted. POSIX: "*" and "?" are the only
// wildcards, a name part without "*" gets "*" appended, "*.*" is every name,
// names keep their case and dot names are listed only for a pattern whose
// name part begins with ".". DOS: "*" appended after a ".", else "*.*";
// names in lower case.
int file_search(const char *pattern, std::vector<std::string> &found); // number of names
std::string complete_file_pattern(const char *name_part); // the name part as searched
int file_pattern_match(const char *pattern, const char *name); // 1 if name matches the searched pattern

// ---- Random numbers ------------------------------------------------------------------
int make_random_number(int seed, int n); // "random": 0..n-1; n <= 0 is Invalid Parameter, 0

// ---- Script functions -------------------------------------------------------------------
// The intrinsic forms of the services above: integers arrive by address,
// strings as text, string results are copied by the interpreter.
void ungetkey_intrinsic(int *key);                  // "ungetkey"
void buffer_keystring_intrinsic(char *keys);        // "buffer_keystring"
int input_pending_intrinsic(int *tsecs);            // "input_pending"
void map_input_intrinsic(int *from, int *to);       // "map_input"
char *expand_filename_intrinsic(char *name);        // "expand_filename"
char *extract_filename_intrinsic(char *path);       // "extract_filename"
char *msdos_fixup_dirspec_intrinsic(char *dir);     // "msdos_fixup_dirspec"
int mkdir_intrinsic(char *dir);                     // "mkdir"
int rmdir_intrinsic(char *dir);                     // "rmdir"
int change_default_dir_intrinsic(char *dir);        // "change_default_dir"
int random_intrinsic(int *seed, int *range);        // "random"
