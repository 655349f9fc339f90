// The editor's keymap operations: binding and unbinding in the global and in
// named keymaps, creating and choosing keymaps, and listing bindings.
// The store itself (slots, records, notation, lookup) is kiln/klkeymap.
#pragma once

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
