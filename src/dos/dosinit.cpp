// tev386's platform layer over the PC console: the terminal set-up that
// fills the display's hook table with the console's functions, the key
// reader and input wait, the interpreter's interrupt hook, suspend, and the
// host signals (resize, hangup, terminate, continue) acted on at safe points.
#include "dos/dosinit.h"

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <deque>

#include "bindings/intrin.h"
#include "core/cmds.h"
#include "core/charwidth.h"
#include "display/screen.h"
#include "display/vterm.h"
#include "display/window.h"
#include "dos/doscons.h"
#include "dos/dosmouse.h"
#include "dos/dosshell.h"
#include "dos/dosusage.h"
#include "host/sysdep.h"
#include "input/keymap.h"
#include "input/misc.h"
#include "kiln/kiln.h"
#include "kiln/klkeymap.h"
#include "pc/pc.h"
#include "startup/main.h"

static int Dos_Rows = 25, Dos_Cols = 80;  // the screen size the display works with
static void dos_interrupt_hook(void);
static int dos_take_held_key(int (*wanted)(int key));

// ---- Terminal set-up -------------------------------------------------------------

static void install_hooks(void) {
  tt_goto_rc = dos_goto_rc;
  tt_begin_insert = dos_begin_insert;
  tt_end_insert = dos_end_insert;
  tt_delete_char = dos_delete_char;
  tt_del_eol = dos_del_eol;
  tt_erase_line = dos_erase_line;
  tt_delete_nlines = dos_delete_nlines;
  tt_reverse_index = dos_reverse_index;
  tt_normal_video = dos_normal_video;
  tt_tt_normal_video = dos_normal_video;
  tt_cls = dos_cls;
  tt_beep = dos_beep;
  tt_smart_puts = dos_smart_puts;
  tt_write_string = dos_write_string;
  tt_putchar = dos_putchar;
  tt_init_video = dos_init_video;
  tt_reset_video = dos_reset_video;
  tt_set_scroll_region = dos_set_scroll_region;
  tt_reset_scroll_region = dos_reset_scroll_region;
  tt_set_color = dos_set_color;
  flush_output = pc_flush;
  get_term_dimensions = dos_get_term_dimensions;
}

void dos_get_terminfo(void) {
  if (!pc_is_open() && pc_open(&PC_Tty_Device) != 0)
    exit_error("No terminal: use -batch or -script without one.", 0);
  Dos_Rows = PC_Rows;
  Dos_Cols = PC_Cols;
  // Text is shown and typed as UTF-8 where the locale's character set is.
  UTF8_Mode = PC_Current_Device == &PC_Tty_Device && pc_tty_is_utf8();
  PC_Unicode_Keys = 1;
  X_Take_Paste_Hook = pc_take_paste;  // a paste arrives as PC_PASTE_KEY: NUL, then PASTE_KEY_SCAN
  tt_Screen_Rows = &Dos_Rows;
  tt_Screen_Cols = &Dos_Cols;
  tt_Ignore_Beep = &PC_Ignore_Beep;
  install_hooks();
  Sys_Getkey_Function = dos_sys_getkey;
  Sys_Input_Pending_Function = dos_input_pending;
  Kiln_Interrupt = dos_interrupt_hook;
}

// 0xE0 leads the grey keys; a typed U+00E0 arrives as 224 224, which must
// still insert itself, and so must the UTF-8 characters that begin with
// 0xE0 (their second byte is 0xA0-0xBF, no grey key's scan code).
static void dos_define_keys(KLKeyMap_List_Type *map) {
  KLkm_define_key("\xE0\xE0", ins_char_cmd, map);
  char key[3] = {'\xE0', 0, 0};
  for (int c = 0xA0; c <= 0xBF; c++) {
    key[1] = (char)c;
    KLkm_define_key(key, ins_char_cmd, map);
  }
}

void init_tty(void) {
  if (Batch) return;
  if (dos_init_tty() == 0) dos_open_mouse();
}

void reset_tty(void) {
  if (Batch) return;
  dos_reset_tty();
  if (X_Close_Mouse_Hook) X_Close_Mouse_Hook();
}

const Front_End Dos_Front_End = {
    "dos",
    TEV_BUILD_DOS,
    dos_argument_hook,  // --help, --version
    dos_get_terminfo,
    init_tty,
    reset_tty,
    sys_shell_escape,
    sys_System,
    dos_define_keys,
    dos_init_intrinsics,
    dos_take_held_key,
};

// ---- Host events --------------------------------------------------------------------

// A hangup or terminate the terminal reported joins those noted while it
// was closed; they end the editor unless a save is in progress.
static void note_fatal_events(int e) {
  if (e & PC_EVENT_HANGUP) note_fatal_signal(SYS_SIGNAL_HANGUP);
  else if (e & PC_EVENT_TERMINATE) note_fatal_signal(SYS_SIGNAL_TERMINATE);
  act_on_fatal_signal();
}

static void dos_handle_events(void) {
  int e = pc_take_events();
  note_fatal_events(e);
  if (e & PC_EVENT_RESIZE) {
    change_screen_size(PC_Cols, PC_Rows);
    update(NULL, 1, 1);
  } else if (e & PC_EVENT_CONTINUE) {
    redraw_screen(1);
  }
}

// ---- Keys ------------------------------------------------------------------------------

// Every key read from the keyboard waits here, as the bytes the queue takes,
// until the queue has room for it. A long command reads the keyboard on
// while the queue is full, so that an abort typed behind more keys than the
// queue holds is seen; beyond MAX_HELD_KEYS the terminal waits again.
struct Held_Key {
  unsigned char n;
  unsigned char bytes[4];
};
static std::deque<Held_Key> Held_Keys;
static size_t Held_Looked;  // keys at the front that dos_take_held_key found unwanted
enum { MAX_HELD_KEYS = 1 << 20 };

static void hold_bios_key(void) {
  int ax = pc_read_key();
  Held_Key k;
  k.n = (unsigned char)dos_char_bytes(ax, pc_key_char(), pc_shift_state(), k.bytes);
  if (k.n == 0) dos_beep();  // a character no byte can carry
  else Held_Keys.push_back(k);
}

// The keyboard's keys until it has none ready, or the held keys are many.
static void hold_ready_keys(void) {
  while (Held_Keys.size() < MAX_HELD_KEYS && pc_key_ready()) hold_bios_key();
}

// Held keys into the queue, oldest first, while it has fewer than `below`
// keys and room for the next one.
static void queue_held_keys(int below) {
  while (!Held_Keys.empty() && Input_Buffer_Len < below) {
    const Held_Key &k = Held_Keys.front();
    if (k.n > INPUT_BUFFER_SIZE - Input_Buffer_Len) return;
    buffer_keystring((const char *)k.bytes, k.n);
    Held_Keys.pop_front();
    if (Held_Looked > 0) Held_Looked--;
  }
}

// The record's take_held_key. A key found unwanted is not looked at again:
// the looking is done between the steps of a repeated command, which looks
// for the same key throughout, and the keys looked at leave from the front.
static int dos_take_held_key(int (*wanted)(int key)) {
  for (size_t i = Held_Looked; i < Held_Keys.size(); i++) {
    const Held_Key &k = Held_Keys[i];
    if (k.n != 1 || !wanted(k.bytes[0])) continue;
    Held_Keys.erase(Held_Keys.begin() + (long)i);
    Held_Looked = i;
    return 1;
  }
  Held_Looked = Held_Keys.size();
  return 0;
}

// A key or a mouse event, waiting in periods of 30 seconds; an idle period
// redraws the clock. The pointer hides while keys are handled.
int dos_sys_getkey(void) {
  while (Input_Buffer_Len == 0 && Held_Keys.empty() && !pc_key_ready()) {
    if (!dos_input_pending(300) && !pc_keys_buffered() && Display_Time) {
      touch_window();
      update(NULL, 0, 1);
    }
  }
  if (X_Mouse_Hide_Hook) X_Mouse_Hide_Hook(0);
  if (Input_Buffer_Len == 0) {
    if (Held_Keys.empty()) hold_bios_key();
    queue_held_keys(1);  // one key at a time, as the keyboard gives them
  }
  return my_getkey();
}

// Waits for a key, a mouse report or a host event, up to tsecs tenths of a
// second, sleeping in between: the terminal wakes the wait for each of them.
int dos_input_pending(int tsecs) {
  long long left_ms = 100LL * (tsecs > 0 ? tsecs : 0);
  for (;;) {
    if (!Held_Keys.empty() || pc_key_ready()) return 1;
    dos_handle_events();
    if (X_Mouse_Poll_Hook && X_Mouse_Poll_Hook()) return 1;
    if (left_ms <= 0) return 0;
    int slice = left_ms > 30000 ? 30000 : (int)left_ms;
    struct timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    pc_wait_input(slice);
    clock_gettime(CLOCK_MONOTONIC, &t1);
    long long spent = (t1.tv_sec - t0.tv_sec) * 1000LL + (t1.tv_nsec - t0.tv_nsec) / 1000000;
    left_ms -= spent > 0 ? spent : 1;
  }
}

// Every 20 ms or so, looked at every 16th call (a step can be slow).
static int time_to_look(void) {
  static unsigned calls;
  static long long last_ms;
  if ((++calls & 15) != 0) return 0;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  long long ms = now.tv_sec * 1000LL + now.tv_nsec / 1000000;
  if (ms - last_ms < 20) return 0;
  last_ms = ms;
  return 1;
}

// Long script runs and repeated commands look at the keyboard now and then:
// every key typed is read and held, the first of them go to the queue, and
// a hangup or terminate still ends the editor with its autosave. A resize
// waits for the key wait; it is put aside while the terminal is polled,
// which would otherwise return at once to report it.
static void dos_interrupt_hook(void) {
  if (!time_to_look()) return;
  int e = pc_take_events();
  hold_ready_keys();
  queue_held_keys(32);
  e |= pc_take_events();
  pc_note_event(e & ~(PC_EVENT_HANGUP | PC_EVENT_TERMINATE));
  note_fatal_events(e);
}
