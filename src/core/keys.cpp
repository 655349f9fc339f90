// The pending-key queue between the front end's key source and the key
// reader: translation, meta and 8-bit control splitting, pushback and
// type-ahead; the batch key reader; the clock.
#include "core/keys.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/cmds.h"  // X_Take_Paste_Hook
#include "core/report.h"
#include "host/sysdep.h"
#include "kiln/klkeymap.h"

int (*Sys_Getkey_Function)(void);
int (*Sys_Input_Pending_Function)(int tsecs);

unsigned char Input_Buffer[INPUT_BUFFER_SIZE];
int Input_Buffer_Len;
int Meta_Char = -1;
int DEC_8Bit_Hack;

// The identity, written out so that it is in place before any code runs.
#define XLATE_ROW(n) n, n + 1, n + 2, n + 3, n + 4, n + 5, n + 6, n + 7, \
  n + 8, n + 9, n + 10, n + 11, n + 12, n + 13, n + 14, n + 15
unsigned char KeyBoard_Xlate[256] = {
  XLATE_ROW(0), XLATE_ROW(16), XLATE_ROW(32), XLATE_ROW(48),
  XLATE_ROW(64), XLATE_ROW(80), XLATE_ROW(96), XLATE_ROW(112),
  XLATE_ROW(128), XLATE_ROW(144), XLATE_ROW(160), XLATE_ROW(176),
  XLATE_ROW(192), XLATE_ROW(208), XLATE_ROW(224), XLATE_ROW(240)};
#undef XLATE_ROW

// ---- Batch keys -------------------------------------------------------------------

// The end of input (or a read error) is the abort key, so that a prompt in a
// batch run can neither hang nor answer by itself.
static int batch_abort(void)
{
  KLKeyBoard_Quit = 1;
  return ABORT_KEY;
}

static int read_stdin_byte(void)
{
  unsigned char c;
  for (;;) {
    long n = sys_read_once(0, &c, 1);
    if (n == 1) return c;
    if (n == SYS_INTERRUPTED) {
      act_on_fatal_signal();  // the key wait is a safe point
      continue;
    }
    return -1;
  }
}

// One key per line: the line's first byte; the rest of the line is read and
// dropped, so a long line never turns into further keys.
static int batch_getkey(void)
{
  int first = read_stdin_byte();
  if (first < 0) return batch_abort();
  int c = first;
  while (c >= 0 && c != '\n') c = read_stdin_byte();
  return first;
}

// ---- The queue -------------------------------------------------------------------

void ungetkey(int key)
{
  if (Input_Buffer_Len + 1 > INPUT_BUFFER_SIZE) return;
  memmove(Input_Buffer + 1, Input_Buffer, Input_Buffer_Len);
  Input_Buffer[0] = (unsigned char)key;
  Input_Buffer_Len++;
}

void ungetkey_string(const char *bytes, int n)
{
  if (n <= 0 || n > INPUT_BUFFER_SIZE - Input_Buffer_Len) return;
  memmove(Input_Buffer + n, Input_Buffer, Input_Buffer_Len);
  memcpy(Input_Buffer, bytes, n);
  Input_Buffer_Len += n;
}

void buffer_keystring(const char *bytes, int n)
{
  if (n <= 0 || n > INPUT_BUFFER_SIZE - Input_Buffer_Len) return;
  memcpy(Input_Buffer + Input_Buffer_Len, bytes, n);
  Input_Buffer_Len += n;
}

static int platform_key(void)
{
  if (Sys_Getkey_Function == nullptr) return batch_abort();
  return Sys_Getkey_Function() & 0xFF;
}

// Results of the two 8-bit settings are delivered as bytes, whatever a
// script stored in them. A hack whose low byte is 128 would give back the
// very key it split, for ever, so it counts as off.
static int meta_byte(void) { return Meta_Char & 0xFF; }
static int dec_byte(int low) { return (low + DEC_8Bit_Hack) & 0xFF; }
static int dec_on(void) { return DEC_8Bit_Hack != 0 && (DEC_8Bit_Hack & 0xFF) != 128; }

// Splits the queue's 8-bit head in place: returns the prefix, and the head
// becomes the second key. -1 when the head is delivered as it is.
static int split_head(void)
{
  int c = Input_Buffer[0];
  if (!(c & 0x80)) return -1;
  int low = c & 0x7F;
  if (low < 32 && dec_on()) {
    Input_Buffer[0] = (unsigned char)dec_byte(low);
    return 27;
  }
  if (Meta_Char == -1) return -1;
  Input_Buffer[0] = (unsigned char)low;
  return meta_byte();
}

static int take_head(void)
{
  int c = Input_Buffer[0];
  Input_Buffer_Len--;
  memmove(Input_Buffer, Input_Buffer + 1, Input_Buffer_Len);
  return c;
}

// Queued keys come first in every mode: a key pushed back (by the prefix
// argument, for one) is never lost to the next line of batch input.
int my_getkey(void)
{
  if (Input_Buffer_Len) {
    int prefix = split_head();
    return prefix >= 0 ? prefix : take_head();
  }
  if (Batch) return batch_getkey();
  int c = KeyBoard_Xlate[platform_key()];
  if (!(c & 0x80) || Input_Buffer_Len >= INPUT_BUFFER_SIZE) return c;
  int low = c & 0x7F;
  if (low < 32 && dec_on()) {
    ungetkey(dec_byte(low));
    return 27;
  }
  if (Meta_Char != -1) {
    ungetkey(low);
    return meta_byte();
  }
  return c;
}

int input_pending(int tsecs)
{
  if (Input_Buffer_Len) return Input_Buffer_Len;
  if (Batch) return 1;  // the next line is the next key
  if (Sys_Input_Pending_Function == nullptr || !Sys_Input_Pending_Function(tsecs)) return Input_Buffer_Len;
  if (Input_Buffer_Len == 0) ungetkey(my_getkey());  // translated once, kept for the reader
  return Input_Buffer_Len;
}

// Batch input is not type-ahead: only the queue is emptied there.
void flush_input(void)
{
  Input_Buffer_Len = 0;
  if (Batch) return;
  int quit = KLKeyBoard_Quit;
  KLKeyBoard_Quit = 0;
  while (input_pending(0)) {
    if (my_getkey() == 0 && input_pending(0)) my_getkey();  // the second byte of a PC key
  }
  KLKeyBoard_Quit = quit;
  // The keys of the pastes are gone: their texts must not wait for a later one.
  char *text;
  int len;
  while (X_Take_Paste_Hook != nullptr && X_Take_Paste_Hook(&text, &len)) free(text);
}

void map_character(int from, int to)
{
  if (from < 0 || from > 255 || to < 0 || to > 255) return;
  KeyBoard_Xlate[from] = (unsigned char)to;
}

unsigned long sys_time(void)
{
  return (unsigned long)time(nullptr);
}


// ---- Script functions -------------------------------------------------------------------

void ungetkey_intrinsic(int *key) { ungetkey(*key); }
void buffer_keystring_intrinsic(char *keys) { buffer_keystring(keys, (int)strlen(keys)); }
int input_pending_intrinsic(int *tsecs) { return input_pending(*tsecs); }
void map_input_intrinsic(int *from, int *to) { map_character(*from, *to); }
