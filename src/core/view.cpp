// The window ring's current window and the display hooks' defaults: with no
// display linked, a change goes nowhere and a column counts one per byte.
#include "core/view.h"

Window *JWindow;

void trash_window(void)
{
  if (JWindow != nullptr) JWindow->trashed = 1;
}

int buffer_visible(Buffer *buffer) {
  if (buffer == nullptr || JWindow == nullptr) return 0;
  int n = 0;
  Window *w = JWindow;
  do {
    if (w->buffer == buffer) n++;
    w = w->next;
  } while (w != JWindow);
  return n;
}

static void no_change(int) {}
static void no_touch(void) {}
static void no_touch_hard(Window *, int) {}
static void no_touch_buffer(Buffer *) {}
static int byte_column(int offset) { return offset + 1; }
static int point_byte_column(void) { return byte_column(Point); }
static void point_to_byte_column(int column) {
  int len = CLine != nullptr ? CLine->len : 0;
  if (len > 0 && CLine->data[len - 1] == '\n') len--;
  Point = column - 1 < 0 ? 0 : column - 1 > len ? len : column - 1;
}
static int never(void) { return 0; }
static void no_char(unsigned char, int) {}
static void no_mirror_char(unsigned char) {}

Display_Hooks_Type Display_Hooks = {
  no_change, no_touch, no_touch, no_touch_hard, no_touch_buffer, no_touch,
  point_byte_column, point_to_byte_column, byte_column,
  never, never, never, never, no_char, no_touch, no_touch, no_mirror_char, no_touch,
};
