// The terminal interface: the hook table the front ends fill in, the
// capability and size variables, the virtual screen rows, and the
// operations that keep the row images in step with scrolls and with
// characters inserted or deleted directly on the terminal.
#pragma once

#include <stdint.h>

struct Line;

// A screen cell: the character in the low 21 bits, the colour-object number
// in the 8 above. In byte mode the character is a byte (0-255); in UTF-8
// mode it is a Unicode character, the right half of a wide character, or a
// cluster (a character with its combining marks, by number). Cells are
// taken apart only through CELL_CHAR and CELL_COLOUR.
typedef uint32_t Screen_Cell;
#define CELL_CHAR_MASK 0x1FFFFFu
#define CELL_COLOUR_SHIFT 21
#define CELL(ch, colour) \
  ((Screen_Cell)((((Screen_Cell)(colour) & 0xFFu) << CELL_COLOUR_SHIFT) | ((Screen_Cell)(ch) & CELL_CHAR_MASK)))
#define CELL_CHAR(cell) ((unsigned)((cell) & CELL_CHAR_MASK))
#define CELL_COLOUR(cell) ((int)(((cell) >> CELL_COLOUR_SHIFT) & 0xFFu))
#define CELL_WIDE_TAIL 0x110000u     // the right half of the wide character in the cell before
#define CELL_CLUSTER_FIRST 0x110001u // clusters from here (cell_cluster gives their characters)

// A cluster's characters (base first) and their count; null when c is not a
// cluster. cell_make_cluster gives the cluster of chars[0..n), or chars[0]
// alone once the table is full.
const uint32_t *cell_cluster(unsigned c, int *n);
unsigned cell_make_cluster(const uint32_t *chars, int n);
// The UTF-8 text a front end draws for a character cell (a byte below 256 is
// taken as the Latin-1 character); its length, 0 for a wide character's tail.
int cell_utf8(unsigned c, char *out, int size);

// Colour objects the display uses.
#define COLOR_NORMAL   0
#define COLOR_CURSOR   1
#define COLOR_STATUS   2
#define COLOR_REGION   3
#define COLOR_MENU     4
#define COLOR_MESSAGE 11
#define COLOR_ERROR   12
#define COLOR_DOLLAR  13

// ---- Hook table (rows and columns from 0; every entry a no-op by default,
// so batch mode and tests without a terminal never draw) -------------------
extern void (*tt_goto_rc)(int row, int col);     // move the output position (region-relative row)
extern void (*tt_begin_insert)(void);            // open a one-cell gap at the output position
extern void (*tt_end_insert)(void);              // end of that insertion
extern void (*tt_del_eol)(void);                 // blank to the end of the row
extern void (*tt_delete_nlines)(int n);          // scroll the region up by n from its top line
extern void (*tt_delete_char)(void);             // delete the cell at the output position
extern void (*tt_erase_line)(void);              // blank the whole row
extern void (*tt_tt_normal_video)(void);         // colour 0 for following output
extern void (*tt_normal_video)(void);            // colour 0 for following output
extern void (*tt_cls)(void);                     // blank the screen
extern void (*tt_beep)(void);                    // alert the user (IGNORE_BEEP)
extern void (*tt_reverse_index)(int n);          // scroll the region down by n from its top line
extern void (*tt_smart_puts)(const Screen_Cell *new_cells, const Screen_Cell *old_cells, int n, int row); // show row
extern void (*tt_write_string)(const char *text);// text at the output position
extern void (*tt_putchar)(int c);                // one character; 8 moves left and blanks
extern void (*tt_init_video)(void);              // device ready for full-screen output
extern void (*tt_reset_video)(void);             // give the device back
extern void (*tt_set_scroll_region)(int top, int bottom); // limit the line scrolls (inclusive)
extern void (*tt_reset_scroll_region)(void);     // the region is the whole screen
extern void (*tt_get_terminfo)(void);            // size and capabilities, once at start-up
extern void (*tt_set_color)(int obj, const char *name, const char *fg, const char *bg); // define a colour object
extern void (*tt_wide_width)(void);              // wide device width where it can
extern void (*tt_narrow_width)(void);            // normal device width
extern void (*tt_enable_cursor_keys)(void);      // terminal-mode switch
extern void (*tt_set_term_vtxxx)(void);          // terminal-mode switch
extern void (*flush_output)(void);               // push buffered device output out
extern void (*get_term_dimensions)(int *cols, int *rows); // the device size

// ---- Capability and size variables (each reached through a pointer) ------
extern int *tt_Screen_Rows;          // SCREEN_HEIGHT: lines, top line and minibuffer line included
extern int *tt_Screen_Cols;          // SCREEN_WIDTH: columns
extern int *tt_Term_Cannot_Scroll;   // non-zero: no region scrolls (-1: special top-line choice)
extern int *tt_Term_Cannot_Insert;   // non-zero: no cell insertion inside a row
extern int *tt_Ignore_Beep;          // IGNORE_BEEP: 1 audible, 2 visible
extern int *tt_Use_Ansi_Colors;      // the device shows colours
extern int *tt_Baud_Rate;            // line speed, 0 = not set
extern int Scroll_By_Copying;        // 1: a line scroll leaves the vacated lines showing their old cells

// Bounds of the virtual screen (the terminal's real size is clamped to them).
#define MIN_SCREEN_ROWS 4
#define MAX_SCREEN_ROWS 500
#define MIN_SCREEN_COLS 4
#define MAX_SCREEN_COLS 1000

// ---- The virtual screen (allocated by init_display) -----------------------
// One record per screen row; row r (from 1) is JScreen[r - 1]. old always
// equals what the terminal shows; line is valid unless flags is set.
struct Screen_Type {
  Line *line;                  // the line shown, or null when nothing known
  int n;                       // 0: the image is all plain spaces; else its significant items
  int flags;                   // 1: touched, redraw even when it shows the wanted line
  Screen_Cell *old;            // image of the terminal row (cols + 3 cells)
  Screen_Cell *neew;           // scratch image for the next rendering
  unsigned char *hi_start;     // region bounds into the line's text, or null
  unsigned char *hi_end;
};
extern Screen_Type *JScreen;   // JScreen_Rows records, null before init_display
extern int JScreen_Rows;       // rows allocated (the screen height in use)
extern int JScreen_Cols;       // columns of each image in use (cells allocated: + 3)

// Output position as the display last set it (from 1).
extern int Screen_Row;
extern int Screen_Col;

// ---- Virtual scrolling (rows from 1, inclusive) ---------------------------
void vscroll_up(int top, int bottom, int n);          // move line pointers and flags up
void vscroll_down(int top, int bottom, int n);        // move them down
void execute_vscroll_up(int top, int bottom, int n);  // move the images as the terminal does
void execute_vscroll_down(int top, int bottom, int n);

// Pending scroll batching: one device scroll for a run of requests.
extern int Scroll_Region_1;    // pending region top row
extern int Scroll_Region_2;    // pending region bottom row
extern int Scroll_Lines;       // pending lines: positive up, negative down
void reset_pending_scroll(void);                      // whole screen, count 0
void queue_scroll(int n, int top, int bottom);        // batch a request (n > 0 up)
void do_pending_scroll(void);                         // carry the pending scroll out
void finish_pending_scroll(void);                     // carry out, then reset the device region
int scroll_up(int n, int top, int bottom);            // plan an upward scroll; 1 when recorded
void scroll_down(int n, int top, int bottom);         // scroll down on the device at once

// ---- Direct drawing mirrored in the row image -----------------------------
void vins(unsigned char c);  // insert a character cell at (Screen_Row, Screen_Col)
void vdel(void);             // delete the cell there
void vdel_eol(void);         // blank from there to the window's right edge

void reset_terminal_hooks(void);  // every hook back to its no-op (tests)
