// The pending-key queue (translation, meta and 8-bit control splitting,
// pushback, type-ahead), the batch key reader, the key reader tev_getkey with
// keyboard macros, messages, errors and prompts, and the file-name,
// directory and random-number services shared by both front ends.
#include "input/misc.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "display/screen.h"
#include "display/vterm.h"
#include "display/window.h"
#include "host/sysdep.h"
#include "input/keymap.h"
#include "input/ledit.h"
#include "kiln/klerr.h"
#include "kiln/klkeymap.h"
#include "kiln/kltypes.h"
#include "startup/main.h"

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
int batch_getkey(void)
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

// ---- The key reader ----------------------------------------------------------------

unsigned char Macro_Buffer[MACRO_BUFFER_SIZE];
unsigned char *Macro_Buffer_Ptr = Macro_Buffer;
unsigned char *Macro_Ptr_Max = Macro_Buffer;
int Defining_Keyboard_Macro;
int Executing_Keyboard_Macro;
int Macro_Replay_Active;
int Key_Echo_Shown;

static int Saved_Defining, Saved_Executing;  // save_macro_state's copy

// Where the last key came from, so that unget_last_key gives it back to its
// own source: a key of a keyboard string goes back into the string (through
// the queue it would come after the string's later keys).
enum { KEY_FROM_KEYBOARD, KEY_FROM_STRING, KEY_FROM_MACRO };
static int Last_Key_Source;
static const char *Last_String_Key;  // where that string key began
static int Last_Key_Recorded;        // the keyboard key went into the macro

static void trash_window(void)
{
  if (JWindow != nullptr) JWindow->trashed = 1;
}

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

// ---- Messages and errors -----------------------------------------------------------

char Error_Buffer[256];
char Message_Buffer[256];
int Errors_Reported;

// Batch runs and a start-up without a screen see messages on standard error.
static int messages_to_stderr(void) { return Batch || JScreen == nullptr; }

void message(const char *text)
{
  if (Executing_Keyboard_Macro) return;
  if (text == nullptr) text = "";
  if (messages_to_stderr() && *text) fprintf(stderr, "%s\n", text);
  snprintf(Message_Buffer, sizeof Message_Buffer, "%s", *text ? text : " ");
}

void msg_error(const char *text)
{
  if (text == nullptr) text = "";
  flush_input();
  trash_window();
  Defining_Keyboard_Macro = 0;
  Executing_Keyboard_Macro = 0;
  save_macro_state();
  Read_This_Character = nullptr;
  Repeat_Factor = nullptr;
  if (Batch) fprintf(stderr, "%s\n", text);
  Errors_Reported++;
  if (Kiln_Error == 0) Kiln_Error = KL_INTRINSIC_ERROR;
  if (Error_Buffer[0] == 0) snprintf(Error_Buffer, sizeof Error_Buffer, "%s", text);
}

// The line reader and the interpreter's other services report here from the
// start, before any initialisation has run.
[[maybe_unused]] static const bool Service_Errors_Installed = (Kiln_Service_Error_Hook = msg_error, true);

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

void clear_error_buffer(void) { Error_Buffer[0] = 0; }

void editor_error_routine(const char *text)
{
  int saved = Kiln_Error;
  msg_error(text);
  Kiln_Error = saved ? saved : Kiln_Error;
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

// ---- Prompts -------------------------------------------------------------------------

std::string Mini_Prompt;
int Mini_Prompt_Width;
int Exit_From_MiniBuffer;

// Columns the default display classes give the prompt's bytes.
static int prompt_columns(const std::string &text)
{
  int width = 0;
  for (unsigned char c : text) {
    if (c >= 32 && c < 127) width += 1;
    else if (c < 128 || (c >= 160 && c < 255)) width += 2;
    else width += 3;
  }
  return width;
}

static void build_prompt(const char *prompt, const char *dflt)
{
  Mini_Prompt.clear();
  if (prompt != nullptr && *prompt) {
    Mini_Prompt = prompt;
    Mini_Prompt += ' ';
  }
  if (dflt != nullptr && *dflt) {
    Mini_Prompt += "(default: ";
    Mini_Prompt += dflt;
    Mini_Prompt += ") ";
  }
  Mini_Prompt_Width = prompt_columns(Mini_Prompt);
}

// The answer typed key by key without the minibuffer: the batch side of a
// prompt (one line of standard input per key; the end of input is the
// abort), and the stand-in until the minibuffer's own loop takes over.
// Return or line feed ends it, delete and backspace take a byte back, the
// abort key or the abort flag gives up (0).
static int read_answer_keys(std::string &answer)
{
  if (Batch) fprintf(stderr, "%s%s\n", Mini_Prompt.c_str(), answer.c_str());
  for (;;) {
    if (!Batch) {
      message((Mini_Prompt + answer).c_str());
      update(nullptr, 1, 0);
    }
    int key = tev_getkey() & 0xFF;
    if (KLKeyBoard_Quit || key == ABORT_KEY) return 0;
    if (key == '\r' || key == '\n') return 1;
    if (key == 127 || key == 8) {
      if (!answer.empty()) answer.pop_back();
    } else {
      answer += (char)key;
    }
  }
}

char *read_from_minibuffer(const char *prompt, const char *dflt, const char *initial, int *len)
{
  if (MiniBuffer_Active) return nullptr;  // prompts do not nest
  build_prompt(prompt, dflt);
  std::string answer = initial != nullptr ? initial : "";
  int done;
  if (!Batch && The_MiniWindow != nullptr && JWindow != nullptr && JScreen != nullptr) {
    done = minibuffer_edit(initial, answer) == 1;  // the minibuffer's own command loop
  } else {
    MiniBuffer_Active = 1;
    done = read_answer_keys(answer);
    MiniBuffer_Active = 0;
  }
  Exit_From_MiniBuffer = 0;
  restore_macro_state();
  trash_window();
  if (!done) return nullptr;
  if (answer.empty() && dflt != nullptr) answer = dflt;
  if (len != nullptr) *len = (int)answer.size();
  return strdup(answer.c_str());
}

// Reports a wrong answer; the prompt goes on as it does after an update
// has shown the error (batch runs have no update to clear it).
static void complain_and_ask_again(const char *text)
{
  int saved = Kiln_Error, had_text = Error_Buffer[0] != 0;
  msg_error(text);
  if (!messages_to_stderr()) {
    update(nullptr, 1, 0);
    return;
  }
  Kiln_Error = saved;
  if (!had_text) Error_Buffer[0] = 0;
}

int get_yes_no(const char *question)
{
  std::string prompt = question != nullptr ? question : "";
  prompt += "? (yes or no)";
  for (;;) {
    char *answer = read_from_minibuffer(prompt.c_str(), nullptr, nullptr, nullptr);
    if (answer == nullptr) return -1;
    int yes = strcmp(answer, "yes") == 0, no = strcmp(answer, "no") == 0;
    free(answer);
    if (yes) return 1;
    if (no) return 0;
    complain_and_ask_again("yes or no!");
  }
}

void mini_read(const char *prompt, const char *dflt, const char *initial)
{
  char *answer = read_from_minibuffer(prompt, dflt, initial, nullptr);
  Kiln_push_string(answer != nullptr ? answer : "");
  free(answer);
}

// ---- Path conventions ------------------------------------------------------------

int Path_Style = HOST_PATH_STYLE_DOS ? PATH_STYLE_DOS : PATH_STYLE_POSIX;

enum {
  POSIX_PATH_MAX = 4096,  // PATH_MAX, terminator included
  DOS_PATH_MAX = 260      // MAX_PATH, terminator included
};

int path_max_length(void)
{
  return (Path_Style == PATH_STYLE_DOS ? DOS_PATH_MAX : POSIX_PATH_MAX) - 1;
}

char path_separator(void)
{
  return Path_Style == PATH_STYLE_DOS ? '\\' : '/';
}

int is_path_separator(int c)
{
  return c == '/' || (c == '\\' && Path_Style == PATH_STYLE_DOS);
}

static int is_drive_at(const std::string &s, size_t colon)
{
  return Path_Style == PATH_STYLE_DOS && colon > 0 && s[colon] == ':' &&
         isalpha((unsigned char)s[colon - 1]);
}

static void to_native_separators(std::string &s)
{
  if (Path_Style == PATH_STYLE_DOS) std::replace(s.begin(), s.end(), '/', '\\');
}

// ---- File names -------------------------------------------------------------------

// Removes "." and ".." components that a separator follows, after the root
// separator at s[root] (none when root is npos). Only whole components count,
// so "v1." and "b.." are names; ".." never climbs above the root; a "." or
// ".." at the very end stays.
static void normalise_path(std::string &s, size_t root)
{
  char sep = path_separator();
  size_t base = root == std::string::npos ? 0 : root + 1;
  std::string out = s.substr(0, base);
  size_t i = base;
  while (i < s.size()) {
    size_t j = s.find(sep, i);
    if (j == std::string::npos) {
      out.append(s, i, std::string::npos);
      break;
    }
    size_t n = j - i;
    if (n == 2 && s[i] == '.' && s[i + 1] == '.') {
      if (out.size() > base) {  // drop the last component kept
        size_t k = out.size() - 1;
        while (k > base && out[k - 1] != sep) k--;
        out.resize(k);
      }
    } else if (!(n == 1 && s[i] == '.')) {
      out.append(s, i, n + 1);
    }
    i = j + 1;
  }
  s = out;
}

// The root separator of an absolute path: after a drive, or the first byte.
static size_t root_of(const std::string &s)
{
  char sep = path_separator();
  if (s.size() > 2 && is_drive_at(s, 1) && s[2] == sep) return 2;
  if (!s.empty() && s[0] == sep) return 0;
  return s.find(sep);
}

std::string expand_filename_from(const char *name, const std::string &cwd, const char *home)
{
  char sep = path_separator();
  std::string n = name;
  to_native_separators(n);
  std::string out;
  size_t root = std::string::npos;
  bool found = false;
  // The last of: a double separator, "~" and a separator, a drive.
  for (size_t p = n.size(); p-- > 0 && !found;) {
    found = true;
    if (n[p] == sep && p > 0 && n[p - 1] == sep) {
      out = (p == 1) ? n : n.substr(p);
      root = (p == 1) ? 1 : 0;  // a leading pair both stay
    } else if (n[p] == '~' && p + 1 < n.size() && n[p + 1] == sep && (p == 0 || n[p - 1] == sep)) {
      std::string h = home ? home : "/";
      to_native_separators(h);
      if (!h.empty() && h.back() == sep) h.pop_back();
      out = h + n.substr(p + 1);
      root = out.find(sep);
    } else if (is_drive_at(n, p)) {
      out = n.substr(p - 1);
      if (out.size() == 2 || out[2] != sep) out.insert(2, 1, sep);
      root = 2;
    } else {
      found = false;
    }
  }
  if (!found) {
    out = (!n.empty() && n[0] == sep) ? n : cwd + n;
    root = root_of(out);
  }
  normalise_path(out, root);
  if ((int)out.size() > path_max_length()) return "";
  return out;
}

static std::string Expanded_Name;  // the result of expand_filename

static bool is_absolute(const std::string &s)
{
  if (!s.empty() && s[0] == path_separator()) return true;
  return s.size() > 2 && is_drive_at(s, 1) && s[2] == path_separator();
}

// Without a working directory only names that need none expand.
const char *expand_filename(const char *name)
{
  std::string cwd;
  bool have_cwd = get_current_dir(cwd) == 0;
  Expanded_Name = expand_filename_from(name, cwd, getenv("HOME"));
  if (!have_cwd && !is_absolute(Expanded_Name)) Expanded_Name.clear();
  return Expanded_Name.c_str();
}

const char *extract_file(const char *path)
{
  const char *file = path;
  for (const char *p = path; *p; p++)
    if (is_path_separator((unsigned char)*p)) file = p + 1;
  return file;
}

void deslash(std::string &dir)
{
  size_t n = dir.size();
  if (n < 2 || !is_path_separator((unsigned char)dir[n - 1])) return;
  if (Path_Style == PATH_STYLE_DOS && dir[n - 2] == ':') return;
  dir.pop_back();
}

// Any non-empty text is made to end with a separator, so that appending a
// file name always names a file in that directory.
void fixup_dir(std::string &dir)
{
  if (dir.empty() || is_path_separator((unsigned char)dir.back())) return;
  dir += path_separator();
}

std::string msdos_pinhead_fix_dir(const char *dir)
{
  std::string s = dir;
  if (s.empty() || (int)s.size() > path_max_length()) return s.empty() ? s : std::string();
  size_t start = 0;
  if (Path_Style == PATH_STYLE_DOS) {
    size_t colon = s.find(':');
    if (colon != std::string::npos) start = colon + 1;
  }
  size_t n = s.size() - start;
  if (n == 0) s += path_separator();
  else if (n == 1 && is_path_separator((unsigned char)s[start])) return s;
  else if (is_path_separator((unsigned char)s.back())) s.pop_back();
  return s;
}

int get_current_dir(std::string &dir)
{
  std::string buf;
  if (sys_get_cwd(buf) != 0) return -1;
  if (Path_Style == PATH_STYLE_DOS) std::replace(buf.begin(), buf.end(), '/', '\\');
  fixup_dir(buf);
  if ((int)buf.size() > path_max_length()) return -1;
  dir = buf;
  return 0;
}

// ---- Directories --------------------------------------------------------------------

// The path as the system call gets it: no trailing separator; false when too long.
static bool directory_path(const char *path, std::string &p)
{
  p = path;
  if ((int)p.size() > path_max_length()) return false;
  deslash(p);
  return true;
}

int make_directory(const char *path)
{
  std::string p;
  if (!directory_path(path, p)) return 0;
  return sys_mkdir(p.c_str()) == 0;
}

int delete_directory(const char *path)
{
  std::string p;
  if (!directory_path(path, p)) return 0;
  return sys_rmdir(p.c_str()) == 0;
}

int ch_dir(const char *path)
{
  std::string p;
  if (!directory_path(path, p)) return -1;
  return sys_chdir(p.c_str());
}

// ---- Directory search ------------------------------------------------------------------

std::string complete_file_pattern(const char *name_part)
{
  std::string p = name_part;
  if (p.find('*') != std::string::npos) return p;
  if (Path_Style == PATH_STYLE_POSIX) return p + "*";
  return p + (p.find('.') != std::string::npos ? "*" : "*.*");
}

static int glob_match(const char *p, const char *s)
{
  const char *star = nullptr, *resume = nullptr;
  while (*s) {
    if (*p == '?' || (*p == *s && *p != '*')) {
      p++;
      s++;
    } else if (*p == '*') {
      star = p++;
      resume = s;
    } else if (star) {
      p = star + 1;
      s = ++resume;
    } else {
      return 0;
    }
  }
  while (*p == '*') p++;
  return *p == 0;
}

static std::string lower_ascii(const char *s)
{
  std::string out = s;
  for (char &c : out)
    if (c >= 'A' && c <= 'Z') c = (char)(c + 32);
  return out;
}

// POSIX: "*.*" is every name. DOS: letters in either case, and a trailing
// ".*" also matches a name without a dot.
int file_pattern_match(const char *pattern, const char *name)
{
  if (Path_Style == PATH_STYLE_POSIX) {
    if (strcmp(pattern, "*.*") == 0) return 1;
    return glob_match(pattern, name);
  }
  std::string p = lower_ascii(pattern), s = lower_ascii(name);
  if (glob_match(p.c_str(), s.c_str())) return 1;
  size_t n = p.size();
  if (n >= 2 && p.compare(n - 2, 2, ".*") == 0 && s.find('.') == std::string::npos)
    return glob_match(p.substr(0, n - 2).c_str(), s.c_str());
  return 0;
}

int file_search(const char *pattern, std::vector<std::string> &found)
{
  found.clear();
  std::string full = expand_filename(pattern);
  if (full.empty()) return 0;
  const char *name_part = extract_file(full.c_str());
  std::string dir = full.substr(0, name_part - full.c_str());
  std::string pat = complete_file_pattern(name_part);
  bool posix = Path_Style == PATH_STYLE_POSIX;
  std::vector<std::string> names;
  if (sys_list_directory(dir.empty() ? "." : dir.c_str(), names) < 0) return 0;
  for (const std::string &entry : names) {
    const char *name = entry.c_str();
    if (posix && name[0] == '.' && pat[0] != '.') continue;
    if (!file_pattern_match(pat.c_str(), name)) continue;
    std::string path = dir + (posix ? std::string(name) : lower_ascii(name));
    if ((int)path.size() >= path_max_length()) continue;  // never a cut name
    if (sys_is_directory((dir + name).c_str())) path += path_separator();
    found.push_back(path);
  }
  std::sort(found.begin(), found.end());
  return (int)found.size();
}

// ---- Random numbers -------------------------------------------------------------------

static unsigned long long Random_State = 1;

static unsigned int next_random(void)
{
  Random_State = Random_State * 6364136223846793005ULL + 1442695040888963407ULL;
  return (unsigned int)(Random_State >> 33);  // 31 bits
}

static long process_id(void)
{
  return sys_process_id();
}

int make_random_number(int seed, int n)
{
  if (seed == -1) Random_State = (unsigned long long)((long)time(nullptr) & process_id());
  else if (seed != 0) Random_State = (unsigned int)seed;
  if (n <= 0) {
    if (Kiln_Error == 0) Kiln_Error = KL_INVALID_PARAM;
    return 0;
  }
  return (int)(next_random() % (unsigned int)n);
}

// ---- Script functions -------------------------------------------------------------------

void ungetkey_intrinsic(int *key) { ungetkey(*key); }
void buffer_keystring_intrinsic(char *keys) { buffer_keystring(keys, (int)strlen(keys)); }
int input_pending_intrinsic(int *tsecs) { return input_pending(*tsecs); }
void map_input_intrinsic(int *from, int *to) { map_character(*from, *to); }
char *expand_filename_intrinsic(char *name) { return (char *)expand_filename(name); }
char *extract_filename_intrinsic(char *path) { return (char *)extract_file(path); }
int mkdir_intrinsic(char *dir) { return make_directory(dir); }
int rmdir_intrinsic(char *dir) { return delete_directory(dir); }
int change_default_dir_intrinsic(char *dir) { return ch_dir(dir); }
int random_intrinsic(int *seed, int *range) { return make_random_number(*seed, *range); }

static std::string Fixed_Dirspec;  // the result of msdos_fixup_dirspec

char *msdos_fixup_dirspec_intrinsic(char *dir)
{
  Fixed_Dirspec = msdos_pinhead_fix_dir(dir);
  return (char *)Fixed_Dirspec.c_str();
}
