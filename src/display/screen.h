// Screen update: the virtual screen's lifecycle, change notification,
// choosing each window's top line, rendering lines into cells, the message
// line, cursor placement, and the status lines and top line.
#pragma once
#include <string>

#include "core/buffer.h"
#include "display/vterm.h"

struct Window;

// ---- Display variables (script names in the comments) --------------------
extern int Tev_Dollar;                 // DOLLAR_CHARACTER: the truncation mark ('$')
extern int Wants_HScroll;              // HORIZONTAL_PAN: >0 pan the line, <0 the window, 0 off (20)
extern int Wants_Attributes;           // HIGHLIGHT: colour the region (1)
extern int Want_Eob;                   // WANT_EOB: show the "[EOB]" line (0)
extern int Display_Eight_Bit;          // DISPLAY_EIGHT_BIT: bytes from here to 255 shown as themselves (0)
extern int TEV_CSI;                    // TEV_CSI: byte hidden with its follower; used only when 1..255 (-1)
extern int Display_Time;               // DISPLAY_TIME: 0 no clock, >0 12-hour, <0 24-hour (1)
extern int Wants_Syntax_Highlight;     // WANT_SYNTAX_HIGHLIGHT (0)
extern int Mode_Has_Syntax_Highlight;  // set by the highlighter's initialisation per window
extern int User_Prefers_Line_Numbers;  // LINENUMBERS: 0 percentage, else line/lines; >1 also columns
extern char Default_Status_Line[80];   // Status_Line_String: the default status format
extern unsigned char Char_Widths[256]; // display class of every byte (0-3)
extern Line EOB_Line;                  // the "[EOB]" line

// ---- Update state ----------------------------------------------------------
extern int Point_On_Char;              // the cell under the cursor after the last update
extern int Mini_Ghost;                 // message row: 0 nothing, 1 shown, <0 survive one more update
extern int Message_Colour;             // colour ORed into every cell being rendered
extern int Screen_Written;             // a row was sent: place the cursor
extern int HScroll_Pan;                // columns the panned line is shifted by
extern Line *HScroll_Line;             // the line drawn panned in this update
extern Line *Last_Panned_Line;         // the line panned in the previous update
extern int Last_Column;                // the column calculate_column last computed
extern void (*X_Update_Open_Hook)(void);  // front end: called as an update begins, or null
extern void (*X_Update_Close_Hook)(void); // front end: called as it ends, or null

// ---- What the display reads from other modules -----------------------------
// The message line, the key reader, the minibuffer and the highlighter are
// built elsewhere; their owners replace these entries. The defaults read
// the pending texts of input/ledit and answer "nothing" for the rest.
struct Display_Sources_Type {
  const char *(*error_text)(void);     // the pending error text ("" for none)
  const char *(*message_text)(void);   // the pending message ("" for none)
  void (*clear_messages)(void);        // empty both after they were shown
  int (*macro_running)(void);          // a keyboard macro is being replayed
  int (*macro_defining)(void);         // a keyboard macro is being recorded
  int (*keystring_running)(void);      // a keyboard string is being typed
  int (*prefix_pending)(void);         // a prefix argument is pending
  const char *(*prompt)(void);         // the minibuffer prompt, or null
  void (*highlight_init)(void);        // prepare highlighting for CBuf (sets Mode_Has_Syntax_Highlight)
  void (*highlight_cells)(Line *line, Screen_Cell *cells, int n, int start_col); // colour a row, or null
};
extern Display_Sources_Type Display_Sources;

// ---- Lifecycle -------------------------------------------------------------
void init_display(int ask_size);          // allocate the virtual screen, prepare the device
void reset_display(void);                 // give the device back, free the images
void blank_line(int row);                 // fill a row's old image with spaces

// ---- Change notification ---------------------------------------------------
void register_change(int kind);           // the current line changed: flag the rows showing it
void touch_window(void);                  // the current window needs redisplay
void touch_screen(void);                  // every window needs redisplay
void touch_window_hard(Window *w, int all); // flag and forget a window's rows (all: every window)
void touch_screen_for_buffer(Buffer *b);  // touch_window_hard for every window showing b

// ---- Updating --------------------------------------------------------------
void update(Line *top, int force, int keep_message); // bring the screen up to date
int update_windows(Line *top, int force); // every window; 1 done, 0 skipped or interrupted
void update_from_script(int force);       // "update": the window trashed, then update
void redraw_screen(int force);            // clear the device and redraw everything
int redraw_cmd(void);                     // "redraw"
void recenter(int n);                     // "recenter": 0 centre and redraw, n window row n
int window_line(void);                    // "window_line": window row of the current line
Line *find_top(void);                     // the line for the current window's top row
Line *find_top_back(int *back);           // the same; *back = lines from it to the current line
int calculate_column(void);               // "what_column": screen column of the point, from 1
void point_column(int column);            // point onto the character covering a screen column
// The same measures for any text, as the display draws it: the column (from
// 1) after its first `to` bytes, limit + 1 once past limit; and the offset
// of the character that covers a column (from 1) in len bytes.
int text_column(const unsigned char *text, int to, int len, int limit);
int text_offset_of_column(const unsigned char *text, int len, int goal);
void point_cursor(int column);            // place the terminal cursor on the point
void do_dialog(const char *text);         // draw a message or error on the last row

// ---- Status line and top line ----------------------------------------------
void set_status_line(const char *format, int default_flag); // "set_status_format"
std::string set_top_status_line(const char *text); // "define_top_screen_line": the previous text
void enable_top_status_line(int flag);    // top line on (non-zero) or off
void draw_status_line(int recompute_column); // the current window's status line
void draw_top_line(void);                 // the top line on row 1
const char *top_line_text(void);          // the top line's text
const char *clock_text(void);             // the "%t" text ("" without a clock)

// ---- The typing fast path's contract ----------------------------------------
// The self-insert and delete commands check display_draws_directly, make
// the edit through fast_ins / fast_del (which mirror it with vins / vdel at
// the cursor), then draw it with these; the update is skipped afterwards.
int display_draws_directly(void);         // a device is drawn, no macro or keyboard string runs
void display_typed_char(unsigned char c, int insert); // the typed character at the cursor
void display_backspace(void);             // the cursor one cell left (before a backward delete)
void display_deleted_char(void);          // the cell at the cursor deleted on the device
