// Screen update (placeholder: the change notifications are no-ops until
// the virtual screen lands).
#pragma once
#include "core/buffer.h"

struct Window;

void register_change(int kind);           // a change of text of that kind happened
void touch_window(void);                  // the current window needs redisplay
void touch_screen(void);                  // every window needs redisplay
void touch_window_hard(Window *w, int all); // mark a window (all: every window) trashed
void touch_screen_for_buffer(Buffer *b);  // every window showing b needs redisplay
