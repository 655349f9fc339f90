// wtev's windowed front end: the one top-level window that shows the
// editor's character-cell screen (mswin.cpp), the keyboard and mouse as the
// editor's byte sequences (mswkeys.cpp), and the menus, clipboard, help and
// programs scripts reach through the "MSWTev" table (mswmenu.cpp).
#pragma once
#include <windows.h>

#include "input/frontend.h"

extern const Front_End Mswin_Front_End;  // "mswin", the Windows layout of the intrinsic tables

// ---- The window (mswin.cpp) -----------------------------------------------------
struct Msw_Window_Type {
  HWND w;                   // the window, null before init_tty and in batch mode
  HDC dc;                   // the display context in use
  int ndc;                  // users of dc: acquired on the first, released when back to 0
  HFONT font;
  int cell_w, cell_h;       // pixels of one cell
  int client_w, client_h;   // pixels of the client area
  int rows, cols;           // the screen in cells
  int top, bottom;          // the scroll region (rows from 0, inclusive)
  int row, col;             // the output position
  int cursor_row, cursor_col, cursor_on;
  int focus;                // the window has the keyboard focus
  int updating;             // non-zero while the screen is updated or painted
};
extern Msw_Window_Type This_Window;

void msw_get_terminfo(void);        // the hooks, 80 x 24 cells until the window is measured
void msw_init_tty(void);            // class, settings, font, brushes, the window (nothing in batch mode)
void msw_reset_tty(void);           // nothing: the exit handler closes the window
void msw_set_window_name(const char *name);
void msw_acquire_dc(void);
void msw_release_dc(void);
int msw_get_terminfo_done(void);    // 1 once the window's hooks are in place
LRESULT CALLBACK TEVWNDPROC(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
int msw_dispatch_one(void);         // remove and dispatch one waiting message: 1, or 0 when none

// GDI work of the screen update, counted for the measurements (read by tests
// through the "msw_test_info" script function).
extern long Msw_TextOut_Calls;
extern long Msw_Cells_Drawn;

// ---- Settings (mswin.cpp) -------------------------------------------------------
extern const char Msw_Section[];    // "WTEV"
// A colour text: "r,g,b", or the name of another key of the section holding
// one. Anything else gives dflt.
COLORREF msw_parse_colour(const char *text, COLORREF dflt);

// ---- Keys and mouse (mswkeys.cpp) -----------------------------------------------
// The modifier row of the translation tables.
enum { MSW_ROW_NONE = 0, MSW_ROW_SHIFT = 1, MSW_ROW_CTRL = 2, MSW_ROW_ALT = 3 };
// The bytes a key-down gives (key code = scan code, 256 for the extended
// bit); 0 when the key is passed to Windows.
// The mouse record the script variables MOUSE_* read: the cell of the last
// event, from 1, its button (1 left, 2 middle, 3 right) and state bits
// (buttons 1, 2, 4; Ctrl 8; Shift 16).
struct Msw_Mouse_Type {
  int x, y, delta_time, button, event_type, state;
};
extern Msw_Mouse_Type Msw_Mouse;
int msw_key_bytes(int key_code, int row, int num_lock, unsigned char out[3]);
LRESULT msw_key_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, int *handled);
void msw_mouse_message(UINT message, WPARAM wparam, LPARAM lparam);
void msw_mouse_reset(void);         // WM_CREATE: no button is held
int msw_sys_getkey(void);
int msw_input_pending(int tsecs);
void msw_define_keys(KLKeyMap_List_Type *map);

// ---- Menus, clipboard, help, programs (mswmenu.cpp) -----------------------------
int msw_init_intrinsics(void);      // msw_system, the "MSWTev" table, MSWINDOWS and MOUSE
void msw_clear_menu_commands(void); // empty the command table and the popup callback
void msw_menu_command(int id);      // WM_COMMAND
void msw_init_menu_popup(HMENU popup); // WM_INITMENUPOPUP
int msw_System(const char *command);   // the editor's "system" through cmdrelay.exe
int msw_shell_escape(void);
