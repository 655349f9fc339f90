// The message line's side of reporting: what an error stops, messages shown
// at once, the interpreter's error routine, and what the screen update reads
// from the key reader, the macros and the prompt.
#include "input/messages.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/keys.h"
#include "core/report.h"
#include "core/view.h"
#include "display/screen.h"
#include "display/vterm.h"
#include "input/keymap.h"
#include "input/ledit.h"
#include "input/macro.h"
#include "input/prompt.h"
#include "kiln/klerr.h"
#include "kiln/klkeymap.h"

// ---- What an error stops -----------------------------------------------------------

// An error ends type-ahead, the keyboard macro being defined or replayed,
// the keyboard string and the prefix argument.
static void error_stops(void)
{
  flush_input();
  trash_window();
  Defining_Keyboard_Macro = 0;
  Executing_Keyboard_Macro = 0;
  save_macro_state();
  Read_This_Character = nullptr;
  Repeat_Factor = nullptr;
}

static int messages_muted(void) { return Executing_Keyboard_Macro; }

// In place from the start, before any initialisation has run: the line
// reader and the interpreter report through msg_error from the first call.
[[maybe_unused]] static const bool Report_Hooks_Installed =
    (Report_Hooks.error_stops = error_stops, Report_Hooks.messages_muted = messages_muted, true);

// ---- Messages -----------------------------------------------------------------------

void flush_message(const char *text)
{
  message(text);
  if (messages_to_stderr()) return;
  do_dialog(Message_Buffer);
  tt_goto_rc(JScreen_Rows - 1, (int)strlen(Message_Buffer));
  Message_Buffer[0] = 0;  // the drawn message stays for one more update
  trash_window();
  flush_output();
}

void clear_message(void) { message(nullptr); }

// The interpreter reports an undefined name by the name alone, and a failed
// load by where it stopped ("Kiln Error: line 4: file: F"), each after the
// first text, which the message line keeps: the message line then says
// "name is undefined", and a load's error gets its place in front, once
// ("F:4: ..."). What goes to standard error in batch mode is unchanged.
static std::string Located_Error;  // Error_Buffer as the last place put in front left it

static void say_undefined(const char *name)
{
  snprintf(Error_Buffer, sizeof Error_Buffer, "%s is undefined", name);
}

// The place of a loader's report; 0 when the text is none.
static int load_place(const char *text, std::string &place)
{
  static const char head[] = "Kiln Error: line ";
  if (strncmp(text, head, sizeof head - 1) != 0) return 0;
  const char *p = text + sizeof head - 1, *digits = p;
  while (*p >= '0' && *p <= '9') p++;
  if (p == digits || strncmp(p, ": file: ", 8) != 0) return 0;
  place = std::string(p + 8) + ":" + std::string(digits, (size_t)(p - digits));
  return 1;
}

static void put_place_in_front(const std::string &place)
{
  if (Located_Error == Error_Buffer) return;  // an outer load of a nested one
  std::string located = place + ": " + Error_Buffer;
  snprintf(Error_Buffer, sizeof Error_Buffer, "%s", located.c_str());
  Located_Error = Error_Buffer;
}

void editor_error_routine(const char *text)
{
  int saved = Kiln_Error, first = Error_Buffer[0] == 0;
  std::string place;
  msg_error(text);
  Kiln_Error = saved ? saved : Kiln_Error;
  if (text == nullptr) return;
  if (first && saved == KL_UNDEFINED_NAME && strncmp(text, "Kiln Error:", 11) != 0) say_undefined(text);
  else if (!first && load_place(text, place)) put_place_in_front(place);
}

// What the screen update reads from the key reader, the macros and the prompt.
static const char *pending_error(void) { return Error_Buffer; }
static const char *pending_message(void) { return Message_Buffer; }
static void clear_pending_texts(void)
{
  Error_Buffer[0] = 0;
  Message_Buffer[0] = 0;
}
static int macro_running(void) { return Executing_Keyboard_Macro; }
static int macro_defining(void) { return Defining_Keyboard_Macro; }
static int keystring_running(void) { return Read_This_Character != nullptr; }
static int prefix_pending(void) { return Repeat_Factor != nullptr; }
static const char *active_prompt(void) { return MiniBuffer_Active ? Mini_Prompt.c_str() : nullptr; }

void install_display_sources(void)
{
  Display_Sources.error_text = pending_error;
  Display_Sources.message_text = pending_message;
  Display_Sources.clear_messages = clear_pending_texts;
  Display_Sources.macro_running = macro_running;
  Display_Sources.macro_defining = macro_defining;
  Display_Sources.keystring_running = keystring_running;
  Display_Sources.prefix_pending = prefix_pending;
  Display_Sources.prompt = active_prompt;
}

