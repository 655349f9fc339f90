// The window ring (placeholder: the current window and showing a buffer in
// it; the window commands come with the screen work).
#include "display/window.h"

#include <new>

#include "startup/main.h"

Window *JWindow;
int Top_Window_Row = 2;

void window_buffer(Buffer *buffer) {
  if (JWindow == nullptr) {
    JWindow = new (std::nothrow) Window();
    if (JWindow == nullptr) exit_error("create_window: malloc error.", 0);
    JWindow->top = Top_Window_Row;
    JWindow->rows = 1;
    JWindow->width = 80;
    JWindow->column = 1;
    JWindow->next = JWindow;
  }
  Mark here = {CLine, Point, LineNum + buffer->hidden_above, nullptr, 0};
  JWindow->beg = here;
  JWindow->mark = here;
  JWindow->buffer = buffer;
  JWindow->trashed = 1;
}
