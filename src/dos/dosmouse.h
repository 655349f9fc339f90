// tev386's mouse and cut buffer: the mouse driver's presses, releases and
// drags queued as key sequences (ESC NUL event button), the pointer shown
// and hidden around keys and screen updates, and a private cut buffer.
#pragma once

// ---- The mouse record the script variables read ------------------------------------
// Cell of the last event, from 1, and its button. The fields this front end
// does not keep stay 0.
struct JMouse_Type {
  int x;           // MOUSE_X: column of the last event
  int y;           // MOUSE_Y: row of the last event
  int delta_time;  // MOUSE_DELTA_TIME: not kept here (0)
  int button;      // MOUSE_BUTTON: 1 left, 2 middle, 3 right
  int event_type;  // MOUSE_EVENT_TYPE: not kept here (0)
  int state;       // MOUSE_STATE: not kept here (0)
};
extern JMouse_Type JMouse;

// ---- Hooks installed by dos_open_mouse (all null without a mouse) --------------------
extern void (*X_Mouse_Hide_Hook)(int show); // 0 hides (the key reader, before each key), 1 shows
extern void (*X_Close_Mouse_Hook)(void);    // hide; reset_tty calls it
extern int (*X_Mouse_Poll_Hook)(void);      // the input wait: 1 when an event was queued
// The display's X_Update_Open_Hook and X_Update_Close_Hook are set too: the
// pointer is hidden while the screen is drawn, and a warp is done at the end.

// ---- Driver ---------------------------------------------------------------------------
int dos_open_mouse(void);      // init_tty: reset the driver, ranges, centre; 1, or -1 without a driver
enum { DOS_MOUSE_CELL = 8 };   // virtual pixels per cell, in both directions

// ---- Script functions (the "Mouse" table) -----------------------------------------------
void x_warp_pointer(void);             // the pointer goes to the cursor after the next update
void x_copy_region_to_cutbuffer(void); // the region's text replaces the cut buffer
int x_insert_cutbuffer(void);          // insert it at the point: its length, 0 when empty
