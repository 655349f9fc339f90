// The window ring (its record is core/view.h): creating and showing buffers in
// windows, moving between them, splitting, joining, resizing and deleting
// them, and adapting them to a new screen size.
#pragma once
#include "core/buffer.h"
#include "core/view.h"  // the window record, JWindow, buffer_visible

extern Window *The_MiniWindow;  // the minibuffer's window (made by the minibuffer), or null
extern int Top_Window_Row;      // first row of the windows (TOP_WINDOW_ROW): 2 with the top line

// Creating and showing
Window *create_window(int top, int rows, int column, int width); // a new unlinked window
void window_buffer(Buffer *buffer); // show buffer in the current window (creating it if none)

// Commands (1 done, 0 nothing done)
int other_window(void);         // "other_window": the next window of the ring becomes current
int split_window(void);         // "split_window": halve the current window
int one_window(void);           // "one_window": keep only the current window
int enlarge_window(void);       // "enlarge_window": one row more, taken from a neighbour
int delete_window(void);        // "delete_window": give the rows to a neighbour

// Queries
int nwindows(void);             // windows in the ring
int window_info(int code);      // 'r' rows, 'c' column, 't' top, 'w' width; else generic error, 0
int is_line_visible(int n);     // 1 when line n is shown in the current window
int window_is_minibuffer(const Window *w); // 1 for the minibuffer's window

// Screen size
void change_screen_size(int cols, int rows); // resize every window to a new screen size
int clamp_screen_rows(int rows);             // rows in the virtual screen's bounds
int clamp_screen_cols(int cols);             // columns in its bounds

// The status-line row of a window.
inline int window_status_row(const Window *w) { return w->top + w->rows; }
