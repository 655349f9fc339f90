// tev386's platform entry points: terminal set-up and reset, the key
// reader and input wait the input queue calls, the interpreter's interrupt
// hook, suspend, and the host's signals acted on at safe points.
#pragma once

void dos_get_terminfo(void);   // the terminal hook: open the PC screen, size, hooks, key source
void dos_install_front_end(void); // dos_get_terminfo as the get-terminfo hook; the extra key bindings
int dos_sys_getkey(void);      // the next key byte (BIOS key translated into the input queue)
int dos_input_pending(int tsecs); // a key within tsecs tenths of a second
void dos_interrupt_hook(void); // between interpreter steps: waiting keys into the queue, signals
void dos_handle_events(void);  // act on resizes, hangups and resumes reported by the PC layer
