// Minibuffer and buffer commands (placeholder: only the globals the text
// model needs, and the error channel until the messages work lands).
#pragma once

struct Buffer;

extern Buffer *MiniBuffer;       // the minibuffer's buffer while a prompt is active, else null
extern int MiniBuffer_Active;    // non-zero while a prompt is active (MINIBUFFER_ACTIVE)
extern char Error_Buffer[256];   // the pending error text; the first one since the last display wins
extern char Message_Buffer[256]; // the pending message

void msg_error(const char *text);  // report an error: keep the first text, set the interpreter error
void message(const char *text);    // set the message text
void clear_error_buffer(void);     // empty Error_Buffer (allocation failures report afresh)
