// The window ring (placeholder: the record and the current window only;
// creating, splitting and resizing windows come with the screen work).
#pragma once
#include "core/buffer.h"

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
extern int Top_Window_Row;      // first row of the windows (TOP_WINDOW_ROW)

void window_buffer(Buffer *buffer); // show buffer in the current window (creating it if none)
