// tev386's mouse: the driver polled for presses, releases and drags, each
// queued as ESC NUL event button so that keymaps bind them like keys; the
// pointer shown and hidden around keys and updates; the private cut buffer.
#include "dos/dosmouse.h"

#include <string>

#include "core/buffer.h"
#include "core/ins.h"
#include "display/screen.h"
#include "input/ledit.h"
#include "input/misc.h"
#include "kiln/klprepr.h"
#include "pc/pc.h"

JMouse_Type JMouse;
void (*X_Mouse_Hide_Hook)(int show);
void (*X_Close_Mouse_Hook)(void);
int (*X_Mouse_Poll_Hook)(void);

static int Mouse_Hidden = 1;        // the pointer is not shown
static int Shown_Before_Update;     // update open found the pointer shown
static int Warp_Requested;          // x_warp_pointer: move it to the cursor after the next update
static int Last_Col, Last_Row;      // the cell the pointer was last seen in
// 0 when no button is held, else the button's code (1 left, 2 right,
// 3 middle) + 16 x the shift state when it went down. The driver numbers the
// same buttons code - 1 (06h) and bit code - 1 (03h).
static int Held_Code;
// A release taken from the driver before its press was seen (a click
// between two polls): its cell, given to the up event of the next poll.
static int Release_Pending, Pending_Col, Pending_Row;
static int Mouse_Symbol_Defined;    // "MOUSE" is in the preprocessor's list
static std::string Cut_Buffer;      // the copied region; empty for none

// ---- Pointer -----------------------------------------------------------------------------

static void show_pointer(void) {
  if (!Mouse_Hidden) return;
  pc_mouse_show();
  Mouse_Hidden = 0;
}

static void hide_pointer(void) {
  if (Mouse_Hidden) return;
  pc_mouse_hide();
  Mouse_Hidden = 1;
}

static void mouse_hide_or_show(int show) {
  if (show) show_pointer();
  else hide_pointer();
}

static void close_mouse(void) { hide_pointer(); }

static void update_open(void) {
  Shown_Before_Update = !Mouse_Hidden;
  hide_pointer();
}

static void update_close(void) {
  if (Shown_Before_Update) show_pointer();
  if (!Warp_Requested) return;
  int row, col;
  pc_get_cursor(&row, &col);
  pc_mouse_set_position(col * DOS_MOUSE_CELL, row * DOS_MOUSE_CELL);
  Warp_Requested = 0;
}

// ---- Events --------------------------------------------------------------------------------

static int cell_of(int pixel) { return pixel / DOS_MOUSE_CELL + 1; }

// Letter and MOUSE_BUTTON by button code: 1 left, 2 right, anything else middle.
struct Mouse_Button_Name {
  char letter;
  int button;
};
static const Mouse_Button_Name Button_Names[4] = {{'m', 2}, {'l', 1}, {'r', 3}, {'m', 2}};

// ESC NUL event letter; Alt makes the middle button's letter, Shift an upper
// case letter, Ctrl (without Shift) a control character.
static void queue_event(int event, int col, int row, int code) {
  int shift = code >> 4;
  Mouse_Button_Name name = Button_Names[code & 3];
  if (shift & PC_SHIFT_ALT) name = Button_Names[3];
  int letter = name.letter;
  if (shift & (PC_SHIFT_LEFT | PC_SHIFT_RIGHT)) letter -= 32;
  else if (shift & PC_SHIFT_CTRL) letter -= 96;
  JMouse.x = col;
  JMouse.y = row;
  JMouse.button = name.button;
  const char seq[4] = {27, 0, (char)event, (char)letter};
  buffer_keystring(seq, 4);
}

// The first button down, tested left, right, middle: its code, 0 for none.
static int button_down(int buttons) {
  for (int code = 1; code <= 3; code++)
    if (buttons & (1 << (code - 1))) return code;
  return 0;
}

static int released(int code, int *col, int *row) {
  int x, y;
  if (pc_mouse_release_count(code - 1, &x, &y) == 0) return 0;
  *col = cell_of(x);
  *row = cell_of(y);
  return 1;
}

// Whether the held button was released, and where.
static int held_released(int *col, int *row) {
  if (!Release_Pending) return released(Held_Code & 15, col, row);
  Release_Pending = 0;
  *col = Pending_Col;
  *row = Pending_Row;
  return 1;
}

// Nothing is down: a button released meanwhile was clicked between polls.
static int missed_click(int *col, int *row) {
  for (int code = 1; code <= 3; code++) {
    if (!released(code, col, row)) continue;
    Release_Pending = 1;
    Pending_Col = *col;
    Pending_Row = *row;
    return code;
  }
  return 0;
}

// One event at most: 1 when one was queued.
static int poll_mouse(void) {
  int col, row;
  if (Held_Code) {
    show_pointer();
    if (held_released(&col, &row)) {
      queue_event('U', col, row, Held_Code);
      Held_Code = 0;
      return 1;
    }
  }
  int x, y, buttons;
  pc_mouse_state(&x, &y, &buttons);
  col = cell_of(x);
  row = cell_of(y);
  int moved = col != Last_Col || row != Last_Row;
  if (Held_Code) {
    if (!moved) return 0;
    Last_Col = col;
    Last_Row = row;
    queue_event(0, col, row, Held_Code);
    return 1;
  }
  if (moved) {
    show_pointer();
    Last_Col = col;
    Last_Row = row;
  }
  int code = button_down(buttons);
  if (code) {
    int rx, ry;  // a release counted before this press is not this press's
    released(code, &rx, &ry);
  } else {
    code = missed_click(&col, &row);
    if (!code) return 0;
  }
  Held_Code = code + 16 * (pc_shift_state() & 15);
  queue_event('D', col, row, Held_Code);
  return 1;
}

// ---- Driver ----------------------------------------------------------------------------------

static void clear_hooks(void) {
  X_Mouse_Hide_Hook = nullptr;
  X_Close_Mouse_Hook = nullptr;
  X_Mouse_Poll_Hook = nullptr;
  X_Update_Open_Hook = nullptr;
  X_Update_Close_Hook = nullptr;
}

int dos_open_mouse(void) {
  clear_hooks();
  if (pc_mouse_reset() == 0) return -1;
  Mouse_Hidden = 1;
  Held_Code = Release_Pending = 0;
  // Rows are 8 pixels high whatever the adapter's character height: the
  // positions are divided by 8, so the pointer never leaves the screen.
  pc_mouse_ranges(0, DOS_MOUSE_CELL * PC_Cols - 1, 0, DOS_MOUSE_CELL * PC_Rows - 1);
  Last_Col = PC_Cols / 2 + 1;
  Last_Row = PC_Rows / 2 + 1;
  pc_mouse_set_position((Last_Col - 1) * DOS_MOUSE_CELL, (Last_Row - 1) * DOS_MOUSE_CELL);
  // The "Mouse" table is registered with the editor's tables in every mode;
  // only the preprocessor name depends on a mouse being found.
  if (!Mouse_Symbol_Defined) Mouse_Symbol_Defined = KLdefine_for_ifdef("MOUSE");
  X_Mouse_Hide_Hook = mouse_hide_or_show;
  X_Close_Mouse_Hook = close_mouse;
  X_Mouse_Poll_Hook = poll_mouse;
  X_Update_Open_Hook = update_open;
  X_Update_Close_Hook = update_close;
  return 1;
}

// ---- Script functions ----------------------------------------------------------------------

void x_warp_pointer(void) { Warp_Requested = 1; }

void x_copy_region_to_cutbuffer(void) {
  int errors = Errors_Reported;
  std::string text = region_text();
  if (Errors_Reported != errors) return;  // no mark: the old cut buffer stays
  Cut_Buffer.swap(text);
}

int x_insert_cutbuffer(void) {
  if (CBuf->flags & BUFFER_READ_ONLY) {
    msg_error(Read_Only_Error);
    return 1;
  }
  if (Cut_Buffer.empty()) return 0;
  ins_chars((const unsigned char *)Cut_Buffer.data(), (int)Cut_Buffer.size());
  return (int)Cut_Buffer.size();
}
