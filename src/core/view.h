// The window record, which core keeps in step with the text, and what core
// and files tell the display: the rows a change touches, the columns the
// display draws, the typing fast path. The display (display/window.h for
// the ring, display/screen.h for the update) fills Display_Hooks.
#pragma once
#include "core/buffer.h"

// A window shows one buffer on rows top .. top + rows - 1, its status line
// on the row after them. beg and mark are kept in step by update_marks
// while the buffer changes; their n fields are absolute line numbers.
struct Window {
  int top;          // screen row of the first text row, from 1
  int rows;         // text rows; the status line follows
  int width;        // columns
  int column;       // first text column shown; 1 means no horizontal scroll
  Mark beg;         // the line on the top row (absolute line number)
  Window *next;     // next window of the ring (a window alone points to itself)
  Buffer *buffer;   // the buffer shown
  Mark mark;        // the buffer's point as this window last left it
  int trashed;      // non-zero: needs redisplay
};

extern Window *JWindow;         // the current window, null before start-up shows one

void trash_window(void);        // the current window (if any) needs redisplay
int buffer_visible(Buffer *buffer); // windows showing buffer

// ---- What core tells the display, and asks it ------------------------------
// Every entry is set: without a display the changes go nowhere and a column
// counts one per byte. The display puts its own in before any code runs.
struct Display_Hooks_Type {
  // Changes (the display's register_change, touch_* and update)
  void (*register_change)(int kind);           // the current line changed (CHANGE_* of core/ins.h)
  void (*touch_window)(void);                  // the current window needs redisplay
  void (*touch_screen)(void);                  // every window needs redisplay
  void (*touch_window_hard)(Window *w, int all); // flag and forget a window's rows (all: every window)
  void (*touch_screen_for_buffer)(Buffer *b);  // the windows showing b
  void (*update)(void);                        // bring the screen up to date now
  // Columns as the display draws them, from 1
  int (*calculate_column)(void);               // of the point (the display's cursor column follows)
  void (*point_column)(int column);            // point onto the character covering column
  int (*column_at)(int offset);                // of byte offset of CLine, nothing else changed
  // The typing fast path: may the command draw its edit itself, and how
  int (*draws_directly)(void);                 // a device is drawn, no macro or keyboard string runs
  int (*can_insert)(void);                     // the terminal inserts cells inside a row
  int (*shows_attributes)(void);               // the region is coloured
  int (*shows_line_numbers)(void);             // LINENUMBERS
  void (*typed_char)(unsigned char c, int insert); // the typed character at the cursor
  void (*backspace)(void);                     // the cursor one cell left
  void (*deleted_char)(void);                  // the cell at the cursor deleted on the device
  void (*mirror_insert)(unsigned char c);      // the row image: a cell inserted at the cursor
  void (*mirror_delete)(void);                 // the row image: the cell at the cursor deleted
};
extern Display_Hooks_Type Display_Hooks;
