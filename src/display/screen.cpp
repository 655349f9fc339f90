// Screen update (placeholder: the change notifications do nothing until the
// virtual screen lands).
#include "display/screen.h"

void register_change(int kind) {}
void touch_window(void) {}
void touch_screen(void) {}
void touch_window_hard(Window *w, int all) {}
void touch_screen_for_buffer(Buffer *b) {}
