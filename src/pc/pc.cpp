// The PC console layer's shared state: the video buffer, the BIOS cursor,
// the key buffer, the mouse driver's state, and the dispatch to the device.
#include "pc/pc.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <deque>
#include <string>

// Keeps one text screen, one key ring and one mouse in file-level state and offers BIOS-style
// calls over them. The front end draws into PC_Video and calls pc_flush to have the device show
// it; the device delivers keys, pastes, mouse changes and host events through the push, update and
// note calls. Drawing, cursor and mouse calls touch memory alone, while flush, sound, suspend and
// the key waits reach the device only between a successful pc_open and pc_close. A device's open
// is expected to call pc_resize_video, since there is no buffer before that.
PC_Cell *PC_Video;
int (*PC_Cell_Text)(unsigned ch, char *out, int size);
int PC_Unicode_Keys;
int PC_Rows;
int PC_Cols;
int PC_Char_Height = 8;
int PC_Blink_Is_Intensity;
int PC_Mouse_Present;
const PC_Device *PC_Current_Device = &PC_Tty_Device;

static int Is_Open;
static int Cursor_Row, Cursor_Col;
static int Cursor_Start = 6, Cursor_End = 7;
static int Ctrl_Break = 1;
// PC_EVENT_ bits ORed together, so an event noted twice before pc_take_events is reported once.
static volatile int Pending_Events;

// The BIOS key buffer: a small ring of (AX, shift state).
enum { KEY_RING = 64 };
static struct {
  int ax, shift;
  unsigned ch;
} Key_Ring[KEY_RING];
// Key_Head is the oldest key's slot; the next free one is (Key_Head + Key_Count) % 64, so head 62
// with 3 keys writes slot 1.
static int Key_Head, Key_Count;
static int Last_Shift;
static unsigned Last_Char;
static std::deque<std::string> Pastes;  // the texts of the paste keys in the ring, oldest first

// The mouse driver's state, in pixels of 8 x 8 per cell.
static int Mouse_X, Mouse_Y, Mouse_Buttons, Mouse_Visible;
// Inclusive limits; the defaults fit 80 x 25 cells: 80 * 8 - 1 = 639 and 25 * 8 - 1 = 199.
static int Mouse_Xmin, Mouse_Xmax = 639, Mouse_Ymin, Mouse_Ymax = 199;
static int Release_Count[3], Release_X[3], Release_Y[3];

static int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

int pc_open(const PC_Device *dev) {
  if (Is_Open) pc_close();
  PC_Current_Device = dev;
  // Emptied before dev->open, so keys or events the device delivers while opening are kept.
  Key_Head = Key_Count = 0;
  Pastes.clear();
  Pending_Events = 0;
  if (dev->open() != 0) return -1;
  Is_Open = 1;
  return 0;
}

void pc_close(void) {
  if (!Is_Open) return;
  // Cleared before the device closes, so a pc_close or pc_flush made from inside its close does
  // nothing.
  Is_Open = 0;
  PC_Current_Device->close();
}

int pc_is_open(void) { return Is_Open; }

// On -1 the old buffer and size stay in use. On success the old buffer is freed, so pointers into
// PC_Video must be fetched again.
int pc_resize_video(int rows, int cols) {
  rows = clamp(rows, PC_MIN_ROWS, PC_MAX_ROWS);
  cols = clamp(cols, PC_MIN_COLS, PC_MAX_COLS);
  PC_Cell *v = (PC_Cell *)malloc(sizeof(PC_Cell) * rows * cols);
  if (v == NULL) return -1;
  // A space (0x20) with attribute 0x07.
  for (int i = 0; i < rows * cols; i++) v[i] = 0x0720;
  // Copied cell by cell because the row stride changes: going from 80 to 100 columns, cell (1,0)
  // moves from index 80 to 100. The first call has no old buffer and copies nothing.
  for (int r = 0; PC_Video && r < rows && r < PC_Rows; r++)
    for (int c = 0; c < cols && c < PC_Cols; c++) v[r * cols + c] = PC_Video[r * PC_Cols + c];
  free(PC_Video);
  PC_Video = v;
  PC_Rows = rows;
  PC_Cols = cols;
  Cursor_Row = clamp(Cursor_Row, 0, rows - 1);
  Cursor_Col = clamp(Cursor_Col, 0, cols - 1);
  Mouse_Xmax = cols * 8 - 1;
  Mouse_Ymax = rows * 8 - 1;
  return 0;
}

// ---- video -------------------------------------------------------------------

void pc_set_cursor(int row, int col) {
  Cursor_Row = clamp(row, 0, PC_Rows - 1);
  Cursor_Col = clamp(col, 0, PC_Cols - 1);
}

void pc_get_cursor(int *row, int *col) {
  *row = Cursor_Row;
  *col = Cursor_Col;
}

void pc_cursor_shape(int *start, int *end) {
  *start = Cursor_Start;
  *end = Cursor_End;
}

void pc_set_cursor_shape(int start, int end) {
  Cursor_Start = start;
  Cursor_End = end;
}

void pc_write_cell(int row, int col, int ch, int attr) {
  if (row < 0 || row >= PC_Rows || col < 0 || col >= PC_Cols) return;
  // The mask keeps 21 bits, enough for Unicode and the values above PC_WIDE_TAIL. Character 0x20AC
  // with attribute 7 becomes 0x002007AC.
  PC_Video[row * PC_Cols + col] = PC_CELL((uint32_t)ch & 0x1FFFFFu, attr);
}

static void blank_rows(int from, int to, int left, int right, int attr) {
  for (int r = from; r <= to; r++)
    for (int c = left; c <= right; c++) pc_write_cell(r, c, ' ', attr);
}

// Corners off the screen are pulled to its edge rather than refused; only a reversed window gives
// 0.
static int clip_window(int *top, int *left, int *bottom, int *right) {
  *top = clamp(*top, 0, PC_Rows - 1);
  *bottom = clamp(*bottom, 0, PC_Rows - 1);
  *left = clamp(*left, 0, PC_Cols - 1);
  *right = clamp(*right, 0, PC_Cols - 1);
  return *top <= *bottom && *left <= *right;
}

static void hint_rows(int top, int left, int bottom, int right, int n, int attr);

void pc_scroll_up(int top, int left, int bottom, int right, int n, int attr) {
  if (PC_Video == NULL || !clip_window(&top, &left, &bottom, &right)) return;
  int height = bottom - top + 1;
  // n then covers the whole window, so the copy loop does nothing and blank_rows clears it all.
  // Otherwise, rows 2..10 with n = 3 copy 5..10 to 2..7 and blank 8..10.
  if (n <= 0 || n >= height) n = height;
  hint_rows(top, left, bottom, right, n, attr);
  // Runs from the top so that each source row is read before it is overwritten; pc_scroll_down
  // runs from the bottom for the same reason.
  for (int r = top; r + n <= bottom; r++)
    memmove(&PC_Video[r * PC_Cols + left], &PC_Video[(r + n) * PC_Cols + left],
            sizeof(PC_Cell) * (right - left + 1));
  blank_rows(bottom - n + 1, bottom, left, right, attr);
}

void pc_scroll_down(int top, int left, int bottom, int right, int n, int attr) {
  if (PC_Video == NULL || !clip_window(&top, &left, &bottom, &right)) return;
  int height = bottom - top + 1;
  if (n <= 0 || n >= height) n = height;
  hint_rows(top, left, bottom, right, -n, attr);
  for (int r = bottom; r - n >= top; r--)
    memmove(&PC_Video[r * PC_Cols + left], &PC_Video[(r - n) * PC_Cols + left],
            sizeof(PC_Cell) * (right - left + 1));
  blank_rows(top, top + n - 1, left, right, attr);
}

// Stored inverted: blink 0 sets the flag.
void pc_set_blink(int blink) { PC_Blink_Is_Intensity = !blink; }

void pc_flush(void) {
  if (Is_Open) PC_Current_Device->flush();
}

// ---- keyboard ----------------------------------------------------------------

void pc_push_char(int ax, unsigned ch, int shift) {
  if (Key_Count == KEY_RING) return;  // a full BIOS buffer drops the key
  int i = (Key_Head + Key_Count) % KEY_RING;
  Key_Ring[i].ax = ax & 0xFFFF;
  Key_Ring[i].shift = shift;
  Key_Ring[i].ch = ch;
  Key_Count++;
}

void pc_push_key(int ax, int shift) { pc_push_char(ax, 0, shift); }

void pc_push_paste(const char *text, int len) {
  // Tested before the text is queued: pc_push_key would drop the key silently and leave a text
  // with no key to match it.
  if (Key_Count == KEY_RING) return;
  Pastes.emplace_back(text, (size_t)len);
  pc_push_key(PC_PASTE_KEY, 0);
}

// The caller must free the text. The terminating zero is not counted in len.
int pc_take_paste(char **text, int *len) {
  if (Pastes.empty()) return 0;
  std::string &p = Pastes.front();
  *text = (char *)malloc(p.size() + 1);
  if (*text == NULL) {
    // The text is dropped even here, so the next paste key still meets its own text.
    Pastes.pop_front();
    return 0;
  }
  memcpy(*text, p.data(), p.size());
  (*text)[p.size()] = 0;
  *len = (int)p.size();
  Pastes.pop_front();
  return 1;
}

int pc_key_ready(void) {
  if (Key_Count == 0 && Is_Open) PC_Current_Device->wait_input(0);
  return Key_Count > 0;
}

int pc_wait_input(int ms) {
  if (Key_Count > 0) return 1;
  if (!Is_Open) return 0;
  return PC_Current_Device->wait_input(ms);
}

// Returns 0 when the device is closed or events interrupt the wait, and then the shift state and
// character of the previous key remain.
int pc_read_key(void) {
  while (Key_Count == 0) {
    if (!Is_Open) return 0;
    PC_Current_Device->wait_input(-1);
    if (Pending_Events && Key_Count == 0) return 0;  // the caller looks at the events
  }
  int ax = Key_Ring[Key_Head].ax;
  Last_Shift = Key_Ring[Key_Head].shift;
  Last_Char = Key_Ring[Key_Head].ch;
  Key_Head = (Key_Head + 1) % KEY_RING;
  Key_Count--;
  return ax;
}

int pc_shift_state(void) { return Last_Shift; }
unsigned pc_key_char(void) { return Last_Char; }
void pc_set_shift_state(int shift) { Last_Shift = shift; }

void pc_note_event(int events) { Pending_Events |= events; }

int pc_take_events(void) {
  int e = Pending_Events;
  Pending_Events = 0;
  return e;
}

// ---- mouse -------------------------------------------------------------------

int pc_mouse_reset(void) {
  Mouse_Visible = 0;
  Mouse_Buttons = 0;
  memset(Release_Count, 0, sizeof Release_Count);
  return PC_Mouse_Present ? 3 : 0;
}

void pc_mouse_show(void) { Mouse_Visible = 1; }
void pc_mouse_hide(void) { Mouse_Visible = 0; }

void pc_mouse_state(int *x, int *y, int *buttons) {
  *x = Mouse_X;
  *y = Mouse_Y;
  *buttons = Mouse_Buttons;
}

void pc_mouse_set_position(int x, int y) {
  Mouse_X = clamp(x, Mouse_Xmin, Mouse_Xmax);
  Mouse_Y = clamp(y, Mouse_Ymin, Mouse_Ymax);
}

// Reading clears the count. For a button outside 0..2, x and y are left unset.
int pc_mouse_release_count(int button, int *x, int *y) {
  if (button < 0 || button > 2) return 0;
  int n = Release_Count[button];
  *x = Release_X[button];
  *y = Release_Y[button];
  Release_Count[button] = 0;
  return n;
}

void pc_mouse_ranges(int xmin, int xmax, int ymin, int ymax) {
  Mouse_Xmin = xmin < xmax ? xmin : xmax;
  Mouse_Xmax = xmin < xmax ? xmax : xmin;
  Mouse_Ymin = ymin < ymax ? ymin : ymax;
  Mouse_Ymax = ymin < ymax ? ymax : ymin;
  // Pulls the pointer into the new range at once.
  pc_mouse_set_position(Mouse_X, Mouse_Y);
}

void pc_mouse_update(int x, int y, int buttons) {
  // Moved first, so a release is recorded at the new, clamped position.
  pc_mouse_set_position(x, y);
  for (int b = 0; b < 3; b++) {
    // Only a bit going from 1 to 0 counts: buttons 5 then 4 is one release of button 0.
    if ((Mouse_Buttons & (1 << b)) && !(buttons & (1 << b))) {
      Release_Count[b]++;
      Release_X[b] = Mouse_X;
      Release_Y[b] = Mouse_Y;
    }
  }
  Mouse_Buttons = buttons;
}

// ---- speaker, timer, DOS -------------------------------------------------------

void pc_sound(int hz) {
  if (Is_Open) PC_Current_Device->sound(hz);
}

void pc_nosound(void) { pc_sound(0); }

int pc_get_ctrl_break(void) { return Ctrl_Break; }
void pc_set_ctrl_break(int on) { Ctrl_Break = on != 0; }

int pc_suspend(void) { return Is_Open ? PC_Current_Device->suspend() : 0; }

void pc_delay(int ms) {
  // Needs no open device, as PC_Current_Device points at the tty device from the start.
  if (ms > 0) PC_Current_Device->delay(ms);
}

long pc_free_memory(void) {
  long pages = sysconf(_SC_AVPHYS_PAGES), size = sysconf(_SC_PAGESIZE);
  // sysconf gives -1 for a value it cannot tell, which becomes 0 here.
  return pages > 0 && size > 0 ? pages * size : 0;
}

int pc_keys_buffered(void) { return Key_Count; }
int pc_keys_full(void) { return Key_Count == KEY_RING; }

static PC_Shift_Hint Hints[PC_MAX_SHIFT_HINTS];
static int Hint_Count;  // -1 after an overflow: the device diffs the whole frame

static void add_hint(const PC_Shift_Hint &h) {
  // Hints only make sense as a complete, ordered list, so after an overflow the rest are ignored
  // until pc_take_shift_hints resets the count.
  if (Hint_Count < 0) return;
  if (Hint_Count == PC_MAX_SHIFT_HINTS) {
    Hint_Count = -1;
    return;
  }
  Hints[Hint_Count++] = h;
}

void pc_hint_shift(int row, int col, int n) { add_hint({PC_SHIFT_CELLS, row, col, n, row, 0}); }

// Only a scroll of whole rows that keeps some of them is a shift a terminal
// can make; a blanked window is just new cells.
static void hint_rows(int top, int left, int bottom, int right, int n, int attr) {
  // For rows 2..10, n = 8 still keeps one row and is a shift; n = 9 keeps none.
  if (left == 0 && right == PC_Cols - 1 && n != 0 && (n < 0 ? -n : n) <= bottom - top)
    add_hint({PC_SHIFT_ROWS, top, 0, n, bottom, attr & 0xFF});
}

// out needs room for PC_MAX_SHIFT_HINTS entries; nothing is copied when the result is -1.
int pc_take_shift_hints(PC_Shift_Hint *out) {
  int n = Hint_Count;
  for (int i = 0; i < n; i++) out[i] = Hints[i];
  Hint_Count = 0;
  return n;
}
