// The PC console layer: the few PC services the console front end is written
// against (text-mode video buffer, BIOS video, data area, keyboard, mouse,
// speaker, timer, Ctrl-Break), each keeping the BIOS meaning of its
// arguments and results. Two devices stand behind it: a real POSIX terminal
// (tty) and an in-memory PC for tests (sim).
#pragma once

#include <stdint.h>

// ---- Device selection -------------------------------------------------------
struct PC_Device;                        // the operations of one implementation
extern const PC_Device PC_Tty_Device;    // a real terminal through /dev/tty
extern const PC_Device PC_Sim_Device;    // the in-memory PC of the tests
extern const PC_Device *PC_Current_Device; // the one in use; tty by default

int pc_open(const PC_Device *dev);       // 0 on success, -1 (no terminal) on failure
void pc_close(void);                     // give the terminal back as it was found
int pc_is_open(void);

// ---- Text-mode video buffer and BIOS video (INT 10h) ------------------------
// A cell is the PC's 16 bits (character byte low, attribute byte high)
// with the rest of a character beyond a byte above them: a Unicode
// character, PC_WIDE_TAIL for the column the wide character before covers,
// or from PC_WIDE_TAIL + 1 a character the front end names (PC_Cell_Text).
typedef uint32_t PC_Cell;
#define PC_CELL(ch, attr) \
  ((PC_Cell)(((uint32_t)(ch) & 0xFFu) | ((uint32_t)(attr) & 0xFFu) << 8 | ((uint32_t)(ch) >> 8) << 16))
#define PC_CELL_CHAR(cell) ((uint32_t)(((cell) & 0xFFu) | ((cell) >> 16) << 8))
#define PC_CELL_ATTR(cell) ((int)(((cell) >> 8) & 0xFFu))
#define PC_WIDE_TAIL 0x110000u
extern PC_Cell *PC_Video;                // PC_Rows x PC_Cols cells, row-major
// The UTF-8 text of a character above PC_WIDE_TAIL (its length), set by the front end.
extern int (*PC_Cell_Text)(unsigned ch, char *out, int size);
// Characters beyond U+00FF typed at the keyboard are keys (pc_key_char)
// when set; else they cannot be one byte and are dropped with a beep.
extern int PC_Unicode_Keys;
extern int PC_Rows;                      // BIOS data area 0040:0084 holds PC_Rows - 1
extern int PC_Cols;                      // BIOS data area 0040:004A
extern int PC_Char_Height;               // BIOS data area 0040:0085
extern int PC_Blink_Is_Intensity;        // 10h/1003h with BL = 0: bit 7 = bright background

enum { PC_MAX_ROWS = 250, PC_MAX_COLS = 500, PC_MIN_ROWS = 4, PC_MIN_COLS = 10 };

void pc_set_cursor(int row, int col);    // 10h/02h, page 0
void pc_get_cursor(int *row, int *col);  // 10h/03h, page 0
void pc_set_cursor_shape(int start, int end); // 10h/01h; start > end hides it
void pc_cursor_shape(int *start, int *end);   // the shape last set
void pc_scroll_up(int top, int left, int bottom, int right, int n, int attr);   // 10h/06h; n = 0 blanks
void pc_scroll_down(int top, int left, int bottom, int right, int n, int attr); // 10h/07h; n = 0 blanks
void pc_set_blink(int blink);            // 10h/1003h: 1 blink, 0 intensity
void pc_write_cell(int row, int col, int ch, int attr); // a direct video write
void pc_flush(void);                     // bring the device in line with the video buffer

// ---- BIOS keyboard (INT 16h) -------------------------------------------------
enum { PC_SHIFT_RIGHT = 1, PC_SHIFT_LEFT = 2, PC_SHIFT_CTRL = 4, PC_SHIFT_ALT = 8 };
int pc_key_ready(void);                  // 16h/11h: a key is waiting (does not wait)
int pc_read_key(void);                   // 16h/10h: AX = scan * 256 + character; waits
int pc_shift_state(void);                // 16h/12h: shift state of the key last read
unsigned pc_key_char(void);              // the Unicode character of the key last read, 0 for none
// A bracketed paste that arrived whole: the key PC_PASTE_KEY stands for it
// in the key buffer, and its text is taken with pc_take_paste (the oldest
// first), as the terminal sent it.
enum { PC_PASTE_KEY = 0xFE00 };
int pc_take_paste(char **text, int *len); // 1 and a malloc'd text, 0 when none waits
void pc_set_shift_state(int shift);      // a device saw the shift keys change (a mouse report)
int pc_wait_input(int ms);               // wait up to ms (-1: for ever) for a key or a signal; 1 key waiting

// Host events that reach the key wait (collected from signals outside the handlers).
enum { PC_EVENT_RESIZE = 1, PC_EVENT_HANGUP = 2, PC_EVENT_TERMINATE = 4, PC_EVENT_CONTINUE = 8 };
int pc_take_events(void);                // the events since the last call, then cleared

// ---- Mouse driver (INT 33h) ---------------------------------------------------
int pc_mouse_reset(void);                // 33h/00h: number of buttons, 0 without a mouse
void pc_mouse_show(void);                // 33h/01h
void pc_mouse_hide(void);                // 33h/02h
void pc_mouse_state(int *x, int *y, int *buttons); // 33h/03h: pixel position (8 per cell)
void pc_mouse_set_position(int x, int y);           // 33h/04h
int pc_mouse_release_count(int button, int *x, int *y); // 33h/06h
void pc_mouse_ranges(int xmin, int xmax, int ymin, int ymax); // 33h/07h and 08h

// ---- Speaker, timer, DOS services ---------------------------------------------
void pc_sound(int hz);                   // speaker on at a frequency
void pc_nosound(void);                   // speaker off
void pc_delay(int ms);                   // a millisecond wait
int pc_get_ctrl_break(void);             // 21h/3300h
void pc_set_ctrl_break(int on);          // 21h/3301h
long pc_free_memory(void);               // 31h/0500h: largest free block in bytes
int pc_suspend(void);                    // job control stop; 1 when the process was stopped and resumed

// ---- Internals shared by the devices -----------------------------------------
struct PC_Device {
  const char *name;
  int (*open)(void);                     // set up the device, the size and the video buffer
  void (*close)(void);
  void (*flush)(void);
  int (*wait_input)(int ms);             // fill the key buffer; 1 when a key is waiting
  void (*sound)(int hz);                 // 0 = off
  int (*suspend)(void);
  void (*delay)(int ms);                 // a wait of ms > 0 milliseconds (the sim's time does not pass)
};

int pc_resize_video(int rows, int cols); // clamp, reallocate the video buffer (kept content), set the data area
void pc_push_key(int ax, int shift);     // into the BIOS key buffer
void pc_push_char(int ax, unsigned ch, int shift); // a key with its Unicode character
void pc_push_paste(const char *text, int len);     // a whole paste: its text and its key
void pc_note_event(int events);          // add host events for pc_take_events
void pc_mouse_update(int x, int y, int buttons); // a device saw the mouse move or a button change
extern int PC_Mouse_Present;             // the device can report a mouse
// Shifts a front end made in the video buffer, in order: a cell inserted or
// deleted inside a row, or the rows of a full-width window scrolled (the
// BIOS scroll records these itself). A device that can shift cells or lines
// itself sends that instead of the cells that moved.
enum { PC_MAX_SHIFT_HINTS = 32 };
enum { PC_SHIFT_CELLS, PC_SHIFT_ROWS };
struct PC_Shift_Hint {
  int kind;       // PC_SHIFT_CELLS or PC_SHIFT_ROWS
  int row, col;   // cells: where the shift starts; rows: the window's top row
  int n;          // cells: 1 moved right, -1 moved left; rows: > 0 moved up, < 0 down
  int bottom;     // rows: the window's bottom row (inclusive)
  int attr;       // rows: the attribute the vacated rows were filled with
};
void pc_hint_shift(int row, int col, int n);
int pc_take_shift_hints(PC_Shift_Hint *out); // the hints since the last flush; -1 when there were too many
int pc_keys_buffered(void);              // keys in the BIOS buffer, without asking the device
int pc_keys_full(void);                  // the BIOS buffer cannot take another key
int pc_term_has_scroll_region(const char *term); // tty: from TERM; 0 keeps scrolls as resent cells
int pc_tty_is_utf8(void);                // tty: the locale's character set is UTF-8 (known once open)
extern int PC_Esc_Timeout_Ms;            // tty: how long a lone ESC waits for the rest of a sequence

// ---- The sim PC, for tests ----------------------------------------------------
struct PC_Sim_Sound {
  int hz;                                // 0 = speaker off
};
void pc_sim_set_size(int rows, int cols);   // the size the next open (or a resize) takes
void pc_sim_resize(int rows, int cols);     // a screen-size change while open (PC_EVENT_RESIZE)
void pc_sim_push_key(int ax, int shift);    // a key typed on the sim keyboard
int pc_sim_sound_count(void);               // speaker switchings so far
int pc_sim_sound_at(int i);                 // the frequency of switching i (0 = off)
int pc_sim_flush_count(void);               // flushes so far
int pc_sim_suspend_count(void);
