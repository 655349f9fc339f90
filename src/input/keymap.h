// The editor's keymap operations (binding, creating and choosing keymaps,
// listing bindings) and the command loop: the named built-in commands, key
// dispatch, the prefix argument, the abort, and the default bindings.
// The store itself (slots, records, notation, lookup) is kiln/klkeymap.
#pragma once

#include <string>

#include "core/cmds.h"
#include "kiln/klkeymap.h"

// The keymap "global": new buffers use it. The command loop creates it in
// init_keymaps and gives it its named built-in commands (Tev_Functions) as the
// functions table; keymaps copied from it share that table, and command names
// in bindings are looked up there (Kiln_find_key_function).
extern KLKeyMap_List_Type *Global_Map;

// Bindings (argument orders as scripts see them)
int set_key(const char *function, const char *key);        // "setkey": in Global_Map; 0, -1, -2
void unset_key(const char *key);                           // "unsetkey": from Global_Map
int set_key_in_keymap(const char *function, const char *key, const char *keymap); // "definekey"
void unset_key_in_keymap(const char *key, const char *keymap); // "undefinekey"

// Keymaps
int create_keymap(const char *name);   // "make_keymap": a copy of Global_Map; 1, or 0 with "Unable to create keymap."
int use_keymap(const char *name);      // the current buffer's keymap; 1, or 0 with "Unknown keymap."
const char *what_keymap(void);         // name of the current buffer's keymap
int keymap_p(const char *name);        // 1 if a keymap of that name exists

// Listing
int which_key(const char *command);    // pushes each key string bound to command; their count
void dump_bindings(const char *name);  // inserts a listing of the keymap at the point

// Script functions: the intrinsic forms of the operations above
void setkey_intrinsic(char *function, char *key);              // "setkey"
void unsetkey_intrinsic(char *key);                            // "unsetkey"
void definekey_intrinsic(char *function, char *key, char *keymap); // "definekey"
void undefinekey_intrinsic(char *key, char *keymap);           // "undefinekey"
void make_keymap_intrinsic(char *name);                        // "make_keymap"
void use_keymap_intrinsic(char *name);                         // "use_keymap"
char *what_keymap_intrinsic(void);                             // "what_keymap"
int keymap_p_intrinsic(char *name);                            // "keymap_p"
int which_key_intrinsic(char *command);                        // "which_key"
void dump_bindings_intrinsic(char *name);                      // "dump_bindings"

// ---- The command loop --------------------------------------------------------------

enum {
  KEY_BUFFER_SIZE = 13,          // Key_Buffer: 12 keys and a terminator
  KBD_COMMAND_SIZE = 32,         // the command strings: 31 characters and a terminator
  MAX_PREFIX_DIGITS = 19,        // digits of a prefix argument that count
  MAX_COMPLETIONS = 100          // script names add_completion keeps
};

extern const KL_Function_Type Tev_Functions[]; // the named built-in commands, in their fixed order
extern int Digit_Arg_Value;               // what Repeat_Factor points to after a typed prefix
// Repeat_Factor and Last_Key_Function, which the commands read: core/cmds.h.

// The exits the command table and the scripts bind; start-up installs them
// before any code runs.
struct Exit_Hooks_Type {
  int (*exit_tev)(void);      // "exit_tev": the orderly exit through "exit_hook"
  void (*quit_tev)(void);     // "quit_tev": leave without asking
  int (*save_buffers)(void);  // "save_buffers"
  int (*suspend)(void);       // "sys_spawn_cmd" ("suspend")
};
extern Exit_Hooks_Type Exit_Hooks;
extern char Current_Kbd_Command_String[KBD_COMMAND_SIZE]; // CURRENT_KBD_COMMAND
extern char Last_Kbd_Command_String[KBD_COMMAND_SIZE];    // LAST_KBD_COMMAND
extern unsigned char Key_Buffer[KEY_BUFFER_SIZE];     // keys of the sequence being read, 0-terminated
extern unsigned char *Key_Bufferp;                    // where the next key of the sequence goes
extern char Tev_Key_Buffer[KEY_BUFFER_SIZE];          // the last complete sequence (LASTKEY)
extern int Last_Key_Sequence_Len;         // keys in Tev_Key_Buffer
extern const char *Read_This_Character;   // a keyboard string being typed by a binding, or null
extern int Macro_String_Depth;            // nesting of keyboard-string bindings
extern int Ignore_User_Abort;             // IGNORE_USER_ABORT (1): the abort is no interpreter error
extern int Abort_Char;                    // the abort key as the platform keyboard layer sees it (7)

// The loops
[[noreturn]] void tev(void);   // the main loop
int do_tev(void);              // run one command in the current buffer
int do_key(void);              // read one key sequence and run its binding; its result, 0 if none ran
void init_keymaps(void);       // Global_Map with the default bindings (fatal when it cannot)

// Built-in commands of this module
int digit_arg(void);           // "digit_arg": collect a prefix argument and run the next command
int kbd_quit(void);            // "kbd_quit": the abort
int beep(void);                // "beep"
int coreleft(void);            // "coreleft": the memory report

// Names of commands
const char *internal_function_name(KL_Command_Type f); // its name in Tev_Functions, or null
const char *find_key(int *is_internal);    // read a sequence: its command name (1) or string (0), or null
void open_function_list(const char *prefix);  // start listing names beginning with prefix
int next_function_list(std::string &name);    // the next such name into name; 0 when done
int add_completion(const char *name);         // 1, or 0 with "Undefined Symbol." / "Completion Quota Exceeded."

// Script functions of the command loop
void call_cmd(const char *name);        // "call": run a built-in command by name
int is_internal(const char *name);      // "is_internal"
int prefix_argument(int dflt);          // "prefix_argument": the pending count (consumed), else dflt
void get_key_function(void);            // "get_key_function": pushes 1 and a name, 0 and a string, or ""
void set_current_kbd_command(const char *s); // "set_current_kbd_command": at most 31 characters
void set_abort_char(int c);             // "set_abort_char": control characters 0..31 only
