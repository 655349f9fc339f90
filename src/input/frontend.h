// The front end as the editor sees it: one record of functions that the
// program's entry hands to the editor before start-up, in place of
// link-time names, so the editor links with any front end (or none).
#pragma once

struct KLKeyMap_List_Type;

struct Front_End {
  const char *name;                              // "dos", "mswin", "headless"
  int intrinsic_build;                           // layout of the editor's intrinsic table (TEV_BUILD_*)
  int (*argc_argv)(int argc, char **argv);       // its own leading options: arguments used, or null
  void (*get_terminfo)(void);                    // size and capabilities, once; installs the tt_* hooks
  void (*init_tty)(void);                        // take the terminal for full-screen use (nothing in batch mode)
  void (*reset_tty)(void);                       // give it back as it was found
  int (*shell_escape)(void);                     // the user's interactive shell, the editor waiting; its status
  int (*system)(const char *command);            // the editor's "system": exit status, -1 when it could not run
  void (*define_keys)(KLKeyMap_List_Type *map);  // its extra default bindings, or null
  int (*init_intrinsics)(void);                  // its tables, after the editor's, in their fixed place; 0 on failure
  // Keys typed while a command runs that the key queue had no room for wait
  // in the front end, in order; this takes out the first key typed alone
  // (one byte) for which wanted holds, the others keeping their order: 1
  // when it took one. Null where the front end holds no keys.
  int (*take_held_key)(int (*wanted)(int key));
};

extern const Front_End *Tev_Front_End;           // set by the program's entry before tev_main
