// Kiln's keymap store: named keymaps of 256 key records, multi-key chains,
// the caret key-string notation, definition, removal and lookup.
#pragma once
#include "kiln/klconfig.h"

enum {
  KL_MAX_KEYMAPS = KL_CONFIG_MAX_KEYMAPS, // keymap slots of the build
  KL_MAX_KEYS = 12,        // keys in one sequence (the key field holds 12)
  KL_KEYMAP_NAME_LEN = 8   // characters of a keymap name that count
};

// Binding kinds of a key record
enum {
  KL_KEY_UNBOUND = 0,
  KL_KEY_STRING = 1,       // a Kiln string (f.s)
  KL_KEY_COMMAND = 2       // a built-in command (f.cmd)
};

typedef int (*KL_Command_Type)(void);  // a built-in command: non-zero = refresh the screen

// One (name, command) row of a keymap's functions table; a null name ends it.
struct KL_Function_Type {
  const char *name;
  KL_Command_Type f;
};

// A key record. The 256 records of a keymap stand for the one-key sequences;
// a record with a chain (next) is a prefix key whose own binding is ignored.
// Chain records hold whole sequences (first byte included), sorted ascending
// by unsigned bytes, and none is a proper prefix of another.
struct Key_Entry {
  unsigned char str[KL_MAX_KEYS + 1]; // str[0] = keys + 1, str[1..] the keys
  unsigned char type;                 // KL_KEY_*
  union {
    char *s;                          // KL_KEY_STRING: the string (see ownership below)
    KL_Command_Type cmd;              // KL_KEY_COMMAND: the entry point
  } f;                                // null when unbound
  Key_Entry *next;                    // next sequence of the chain (malloc'd records)
};

// A keymap slot, in use when keymap is not null. The name comes first so a
// slot pointer doubles as the keymap's name. String bindings copied from a
// parent are shared; they are freed only while this is the only keymap.
struct KLKeyMap_List_Type {
  char name[KL_KEYMAP_NAME_LEN + 1];
  Key_Entry *keymap;                  // 256 records, malloc'd, never freed
  const KL_Function_Type *functions;  // named built-in commands usable here, or null
};

extern KLKeyMap_List_Type KLKeyMap_List[KL_MAX_KEYMAPS]; // every keymap, first "global"
extern int Kiln_Key_TimeOut_Flag;   // set while a lookup waits for later keys of a sequence
extern int Kiln_Last_Key_Char;      // the last byte a lookup read, 0..255 (LAST_CHAR)
extern int KLKeyBoard_Quit;         // the abort flag: set by the abort key, stops lookups

// Key strings (results live in shared buffers until the next call)
unsigned char *Kiln_process_keystring(const char *s); // notation -> length byte + keys; over 12 keys: length byte 14
char *Kiln_make_keystring(const unsigned char *s);    // length byte + keys -> notation

// Keymaps
KLKeyMap_List_Type *Kiln_create_keymap(const char *name, KLKeyMap_List_Type *parent); // copy of parent or empty; null on failure
KLKeyMap_List_Type *Kiln_find_keymap(const char *name);  // by the first 8 characters, or null

// Bindings: 0, -1 no memory, -2 inconsistency or too long a sequence
int Kiln_define_key(const char *keys, const char *name, KLKeyMap_List_Type *kml); // command by name, else string
int KLkm_define_key(const char *keys, KL_Command_Type f, KLKeyMap_List_Type *kml); // command by entry point
void Kiln_undefine_key(const char *keys, KLKeyMap_List_Type *kml); // removes it and all sequences it begins
KL_Command_Type Kiln_find_key_function(const char *name, KLKeyMap_List_Type *kml); // in the functions table, or null
const char *Kiln_key_function_name(KL_Command_Type f, KLKeyMap_List_Type *kml); // name of an entry point there, or null

// Lookup
Key_Entry *Kiln_do_key(KLKeyMap_List_Type *kml, int (*getkey)(void)); // read keys, return the record or null
