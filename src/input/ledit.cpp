// Minibuffer globals and, until the messages work lands, the editor's error
// and message channel.
#include "input/ledit.h"

#include <cstdio>

#include "kiln/klerr.h"

Buffer *MiniBuffer;
int MiniBuffer_Active;
char Error_Buffer[256];
char Message_Buffer[256];

void msg_error(const char *text) {
  if (Error_Buffer[0] == 0) snprintf(Error_Buffer, sizeof Error_Buffer, "%s", text);
  if (Kiln_Error == 0) Kiln_Error = KL_INTRINSIC_ERROR;
}

void message(const char *text) { snprintf(Message_Buffer, sizeof Message_Buffer, "%s", text); }

void clear_error_buffer(void) { Error_Buffer[0] = 0; }
