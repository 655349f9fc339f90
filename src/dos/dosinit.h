// tev386's platform entry points: its front-end record, terminal set-up
// and reset, the key reader and input wait the input queue calls, the
// interpreter's interrupt hook, and the host's signals acted on at safe points.
#pragma once
#include <string>
#include <vector>

#include "input/frontend.h"

extern const Front_End Dos_Front_End; // the console's record, handed to the editor by tev386's entry

void dos_get_terminfo(void);   // the record's get_terminfo: open the PC screen, size, hooks, key source
void init_tty(void);           // take the terminal, open the mouse (nothing in batch mode)
void reset_tty(void);          // give them back
int dos_init_intrinsics(void); // the "Mouse" table and the storage behind ALT_CHAR and MOUSE_*; 0 on failure
std::vector<std::string> dos_intrinsic_layout(const char *table); // the names of one of its tables, in order
int dos_sys_getkey(void);      // the next key byte (BIOS key translated into the input queue)
int dos_input_pending(int tsecs); // a key within tsecs tenths of a second
