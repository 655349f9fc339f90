// The key reader tev_getkey, taking keys from a keyboard string, a macro
// being replayed or the key queue, and the keyboard macros it records.
#include "input/macro.h"

#include <cstdlib>
#include <cstring>

#include "core/keys.h"
#include "core/report.h"
#include "core/view.h"
#include "display/screen.h"
#include "display/window.h"
#include "input/keymap.h"
#include "input/ledit.h"
#include "input/messages.h"
#include "input/prompt.h"
#include "kiln/klerr.h"
#include "kiln/klkeymap.h"
#include "kiln/kltypes.h"

// ---- The key reader ----------------------------------------------------------------

unsigned char Macro_Buffer[MACRO_BUFFER_SIZE];
unsigned char *Macro_Buffer_Ptr = Macro_Buffer;
unsigned char *Macro_Ptr_Max = Macro_Buffer;
int Defining_Keyboard_Macro;
int Executing_Keyboard_Macro;
int Macro_Replay_Active;
static int Key_Echo_Shown;

static int Saved_Defining, Saved_Executing;  // save_macro_state's copy

// Where the last key came from, so that unget_last_key gives it back to its
// own source: a key of a keyboard string goes back into the string (through
// the queue it would come after the string's later keys).
enum { KEY_FROM_KEYBOARD, KEY_FROM_STRING, KEY_FROM_MACRO };
static int Last_Key_Source;
static const char *Last_String_Key;  // where that string key began
static int Last_Key_Recorded;        // the keyboard key went into the macro

void save_macro_state(void)
{
  Saved_Defining = Defining_Keyboard_Macro;
  Saved_Executing = Executing_Keyboard_Macro;
}

void restore_macro_state(void)
{
  Defining_Keyboard_Macro = Saved_Defining;
  Executing_Keyboard_Macro = Saved_Executing;
}

// The next key of the keyboard string being typed, in the caret notation.
// Bytes are sign-extended; lookups take their low byte.
static int keyboard_string_key(int *key)
{
  const char *p = Read_This_Character;
  if (p == nullptr) return 0;
  if (*p == 0) {
    Read_This_Character = nullptr;
    return 0;
  }
  Last_String_Key = p;
  int c = (signed char)*p++;
  if (c == '^' && *p) {
    c = *p == '?' ? 127 : (signed char)*p - 64;
    p++;
  } else if (c == '\\' && *p) {
    c = (signed char)*p++;
  }
  Read_This_Character = *p ? p : nullptr;
  *key = c;
  return 1;
}

static int replay_key(int *key)
{
  if (!Executing_Keyboard_Macro) return 0;
  if (Macro_Buffer_Ptr < Macro_Ptr_Max) {
    *key = (signed char)*Macro_Buffer_Ptr++;
    return 1;
  }
  Executing_Keyboard_Macro = 0;
  update(nullptr, 0, 0);
  return 0;
}

// An unfinished sequence shows its keys and "-" once the user pauses; after
// that every further key of the sequence is echoed at once.
static void echo_keys(int n)
{
  int shown = Key_Echo_Shown && n > 0;
  if (Kiln_Error || !Kiln_Key_TimeOut_Flag || (!shown && input_pending(10))) {
    Key_Echo_Shown = 0;
    return;
  }
  char text[KEY_BUFFER_SIZE + 2];
  memcpy(text, Key_Buffer, n);
  text[n] = '-';
  text[n + 1] = 0;
  message(text);
  int *prefix = Repeat_Factor;
  Repeat_Factor = nullptr;  // a pending prefix argument would hold the update back
  update(nullptr, 0, 0);
  Repeat_Factor = prefix;
  clear_message();
  Key_Echo_Shown = 1;
}

static void record_key(int key, int n)
{
  Last_Key_Recorded = 0;
  if (!Defining_Keyboard_Macro) return;
  if (n == 0) Macro_Ptr_Max = Macro_Buffer_Ptr;  // the macro ends before the sequence that stops it
  if (Macro_Buffer_Ptr >= Macro_Buffer + MACRO_BUFFER_SIZE) {
    msg_error("Macro Size exceeded.");
    return;
  }
  *Macro_Buffer_Ptr++ = (unsigned char)key;
  Last_Key_Recorded = 1;
}

int tev_getkey(void)
{
  int key;
  if (keyboard_string_key(&key)) {
    Last_Key_Source = KEY_FROM_STRING;
    return key;
  }
  if (replay_key(&key)) {
    Last_Key_Source = KEY_FROM_MACRO;
    return key;
  }
  Last_Key_Source = KEY_FROM_KEYBOARD;
  int n = (int)(Key_Bufferp - Key_Buffer);
  echo_keys(n);
  key = my_getkey();
  if (n < KL_MAX_KEYS) {
    *Key_Bufferp++ = (unsigned char)key;
    *Key_Bufferp = 0;
  } else {
    Key_Bufferp = Key_Buffer;  // an over-long sequence fills the store afresh
  }
  record_key(key, n);
  return key;
}

void unget_last_key(int key)
{
  if (Last_Key_Source == KEY_FROM_STRING) {
    Read_This_Character = Last_String_Key;
  } else if (Last_Key_Source == KEY_FROM_MACRO) {
    if (Macro_Buffer_Ptr > Macro_Buffer) Macro_Buffer_Ptr--;
    Executing_Keyboard_Macro = 1;
  } else {
    ungetkey(key);
    if (Last_Key_Recorded && Macro_Buffer_Ptr > Macro_Buffer) Macro_Buffer_Ptr--;
    if (Key_Bufferp > Key_Buffer) Key_Bufferp--;
  }
}

// ---- Keyboard macros ---------------------------------------------------------------

int begin_keyboard_macro(void)
{
  if (Macro_Replay_Active) {
    msg_error("Illegal context for Macro definition.");
    return 0;
  }
  Macro_Buffer_Ptr = Macro_Ptr_Max = Macro_Buffer;
  message("Defining Macro.");
  Defining_Keyboard_Macro = 1;
  save_macro_state();
  return 1;
}

int end_keyboard_macro(void)
{
  if (Defining_Keyboard_Macro) {
    message("Macro Defined.");
  } else if (!Executing_Keyboard_Macro) {
    msg_error("Not defining Macro!");
  }
  Defining_Keyboard_Macro = 0;
  Executing_Keyboard_Macro = 0;
  save_macro_state();
  return 1;
}

int execute_keyboard_macro(void)
{
  if (Macro_Replay_Active) {
    msg_error("Illegal context for Macro definition.");
    return 0;
  }
  if (Defining_Keyboard_Macro) {
    msg_error("Can't execute a macro while defining one.");
    return 0;
  }
  Executing_Keyboard_Macro = 1;
  save_macro_state();
  Macro_Buffer_Ptr = Macro_Buffer;
  int *prefix = Repeat_Factor;
  int count = prefix ? *prefix : 0;
  trash_window();
  Macro_Replay_Active = 1;
  int errors = Errors_Reported;  // an error text pending from before (batch runs never show one) does not count
  while (Macro_Buffer_Ptr < Macro_Ptr_Max && Executing_Keyboard_Macro && !KLKeyBoard_Quit && Errors_Reported == errors) {
    Repeat_Factor = nullptr;
    do_key();
  }
  Macro_Replay_Active = 0;
  Repeat_Factor = prefix;  // a count given to execute_macro makes the dispatcher replay it again
  if (prefix) *prefix = count;
  Executing_Keyboard_Macro = 0;
  save_macro_state();
  return 1;
}

int macro_query(void)
{
  Defining_Keyboard_Macro = 0;
  Executing_Keyboard_Macro = 0;  // the prompt brings the saved state back
  if (window_is_minibuffer(JWindow)) return 1;
  int len;
  char *text = read_from_minibuffer("Enter String:", nullptr, nullptr, &len);
  if (text == nullptr) return 0;
  (void)len;
  insert_string(text);
  free(text);
  return 1;
}

std::string macro_text(void)
{
  std::string text;
  for (const unsigned char *p = Macro_Buffer; p < Macro_Ptr_Max; p++) {
    int c = *p;
    if (c == 192 || c == 255) {  // their caret forms would be a NUL (ending the text) and "^?" (127)
      text += '\\';
      text += (char)c;
    } else if (c < 32 || c >= 127) {
      text += '^';
      text += c == 127 ? '?' : (char)((c + 64) & 0xFF);
    } else {
      if (c == '^' || c == '\\') text += '\\';
      text += (char)c;
    }
  }
  return text;
}

void get_last_macro(void)
{
  if (Defining_Keyboard_Macro) {
    msg_error("Complete Macro first!");
    return;
  }
  if (Macro_Ptr_Max == Macro_Buffer) {
    msg_error("Macro not defined.");
    return;
  }
  Kiln_push_string(macro_text().c_str());
}


// A quoted key is read as the rest of a key sequence; in place before any code runs.
[[maybe_unused]] static const bool Read_Key_Installed = (Command_Hooks.read_key = tev_getkey, true);
