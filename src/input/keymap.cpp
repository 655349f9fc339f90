// The editor's keymap operations behind the script functions setkey,
// unsetkey, definekey, make_keymap and the rest; and the command loop: the
// named built-in commands, key dispatch, the prefix argument, the abort,
// the main loop and the default bindings of the keymap "global".
#include "input/keymap.h"

#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/buffer.h"
#include "core/cmds.h"
#include "core/paste.h"
#include "core/text.h"
#include "core/ins.h"
#include "core/undo.h"
#include "display/screen.h"
#include "display/vterm.h"
#include "display/window.h"
#include "files/file.h"
#include "input/frontend.h"
#include "input/ledit.h"
#include "input/macro.h"
#include "lang/syntax.h"
#include "input/misc.h"
#include "input/sysdep.h"
#include "kiln/kiln.h"
#include "kiln/klerr.h"
#include "kiln/klparse.h"
#include "kiln/kltypes.h"
#include "lang/replace.h"

KLKeyMap_List_Type *Global_Map;

static KLKeyMap_List_Type *buffer_keymap(void)
{
  return CBuf ? (KLKeyMap_List_Type *)CBuf->keymap : nullptr;
}

// ---- Bindings -------------------------------------------------------------------

int set_key(const char *function, const char *key)
{
  return Kiln_define_key(key, function, Global_Map);
}

void unset_key(const char *key)
{
  Kiln_undefine_key(key, Global_Map);
}

int set_key_in_keymap(const char *function, const char *key, const char *keymap)
{
  KLKeyMap_List_Type *kml = Kiln_find_keymap(keymap);
  if (kml == nullptr) {
    msg_error("Unknown_Keymap");
    return -2;
  }
  return Kiln_define_key(key, function, kml);
}

void unset_key_in_keymap(const char *key, const char *keymap)
{
  KLKeyMap_List_Type *kml = Kiln_find_keymap(keymap);
  if (kml == nullptr) {
    msg_error("Unknown_Keymap");
    return;
  }
  Kiln_undefine_key(key, kml);
}

// ---- Keymaps --------------------------------------------------------------------

int create_keymap(const char *name)
{
  if (Kiln_create_keymap(name, Global_Map) == nullptr) {
    msg_error("Unable to create keymap.");
    return 0;
  }
  return 1;
}

int use_keymap(const char *name)
{
  KLKeyMap_List_Type *kml = Kiln_find_keymap(name);
  if (kml == nullptr || CBuf == nullptr) {
    msg_error("Unknown keymap.");
    return 0;
  }
  CBuf->keymap = kml;
  return 1;
}

const char *what_keymap(void)
{
  KLKeyMap_List_Type *kml = buffer_keymap();
  return kml ? kml->name : "";
}

int keymap_p(const char *name)
{
  return Kiln_find_keymap(name) != nullptr;
}

// ---- Listing --------------------------------------------------------------------

static int bound_to(const Key_Entry *k, KL_Command_Type f, const char *command)
{
  if (f) return k->type == KL_KEY_COMMAND && k->f.cmd == f;
  return k->type == KL_KEY_STRING && strcmp(k->f.s, command) == 0;
}

int which_key(const char *command)
{
  KLKeyMap_List_Type *kml = buffer_keymap();
  if (kml == nullptr) return 0;
  KL_Command_Type f = Kiln_find_key_function(command, kml);
  int count = 0;
  for (int i = 0; i < 256; i++) {
    const Key_Entry *r = kml->keymap + i;
    if (r->next == nullptr && bound_to(r, f, command)) {
      Kiln_push_string(Kiln_make_keystring(r->str));
      count++;
    }
    for (const Key_Entry *k = r->next; k; k = k->next) {
      if (!bound_to(k, f, command)) continue;
      Kiln_push_string(Kiln_make_keystring(k->str));
      count++;
    }
  }
  return count;
}

static void append_key_name(std::string &line, int c)
{
  if (c == 127) line += "DEL";
  else if (c > 32) line += (char)c;
  else if (c == 27) line += "ESC";
  else if (c == 32) line += "SPACE";
  else if (c == 9) line += "TAB";
  else {
    line += '^';
    line += (char)(c + 64);
  }
  line += ' ';
}

static void dump_one(const Key_Entry *k, KLKeyMap_List_Type *kml)
{
  std::string line;
  for (int i = 1; i <= k->str[0] - 1; i++) append_key_name(line, k->str[i]);
  line += "\t\t\t";
  if (k->type == KL_KEY_COMMAND) {
    const char *name = Kiln_key_function_name(k->f.cmd, kml);
    if (name == nullptr) name = Kiln_key_function_name(k->f.cmd, Global_Map);
    if (name) line += name;
  } else if (k->type == KL_KEY_STRING) {
    line += k->f.s;
  }
  line += '\n';
  ins_chars((const unsigned char *)line.data(), (int)line.size());
}

void dump_bindings(const char *name)
{
  KLKeyMap_List_Type *kml = Kiln_find_keymap(name);
  if (kml == nullptr) {
    msg_error("Keymap undefined.");
    return;
  }
  for (int i = 0; i < 256; i++) {
    const Key_Entry *r = kml->keymap + i;
    if (r->next) {
      for (const Key_Entry *k = r->next; k; k = k->next) dump_one(k, kml);
    } else if (r->type != KL_KEY_UNBOUND) {
      dump_one(r, kml);
    }
  }
}

// ---- Script functions -------------------------------------------------------------

void setkey_intrinsic(char *function, char *key) { set_key(function, key); }
void unsetkey_intrinsic(char *key) { unset_key(key); }
void definekey_intrinsic(char *function, char *key, char *keymap) { set_key_in_keymap(function, key, keymap); }
void undefinekey_intrinsic(char *key, char *keymap) { unset_key_in_keymap(key, keymap); }
void make_keymap_intrinsic(char *name) { create_keymap(name); }
void use_keymap_intrinsic(char *name) { use_keymap(name); }
char *what_keymap_intrinsic(void) { return (char *)what_keymap(); }
int keymap_p_intrinsic(char *name) { return keymap_p(name); }
int which_key_intrinsic(char *command) { return which_key(command); }
void dump_bindings_intrinsic(char *name) { dump_bindings(name); }

// ---- The command loop: state ---------------------------------------------------------

int Digit_Arg_Value;
char Current_Kbd_Command_String[KBD_COMMAND_SIZE];
char Last_Kbd_Command_String[KBD_COMMAND_SIZE];
unsigned char Key_Buffer[KEY_BUFFER_SIZE];
unsigned char *Key_Bufferp = Key_Buffer;
char Tev_Key_Buffer[KEY_BUFFER_SIZE];
int Last_Key_Sequence_Len;
const char *Read_This_Character;
int Macro_String_Depth;
int Ignore_User_Abort = 1;
int Abort_Char = 7;

enum { MAX_KEY_STRING_DEPTH = 10 };  // keyboard strings nest one level deeper than this at most

// ---- The named built-in commands ------------------------------------------------------

// The exits are start-up's (Exit_Hooks); 0 when none is installed.
Exit_Hooks_Type Exit_Hooks;
static int exit_tev_cmd(void) { return Exit_Hooks.exit_tev != nullptr ? Exit_Hooks.exit_tev() : 0; }
static int save_buffers_cmd(void) { return Exit_Hooks.save_buffers != nullptr ? Exit_Hooks.save_buffers() : 0; }
static int suspend_cmd(void) { return Exit_Hooks.suspend != nullptr ? Exit_Hooks.suspend() : 0; }

// In this order: completion lists them so, and scripts see their names.
const KL_Function_Type Tev_Functions[] = {
    {"backward_delete_char", backward_delete_char_cmd},
    {"backward_delete_char_untabify", backward_delete_char_untabify},
    {"beep", beep},
    {"begin_macro", begin_keyboard_macro},
    {"beg_of_buffer", bob},
    {"beg_of_line", bol},
    {"center_line", center_line},
    {"copy_region", copy_to_pastebuffer},
    {"coreleft", coreleft},
    {"delete_char_cmd", delete_char_cmd},
    {"delete_window", delete_window},
    {"digit_arg", digit_arg},
    {"end_macro", end_keyboard_macro},
    {"enlarge_window", enlarge_window},
    {"end_of_buffer", eob},
    {"eol_cmd", eol_cmd},
    {"evaluate_cmd", evaluate_cmd},
    {"execute_macro", execute_keyboard_macro},
    {"exchange", exchange_point_mark},
    {"exit_tev", exit_tev_cmd},
    {"exit_mini", exit_minibuffer},
    {"find_file", find_file_cmd},
    {"format_paragraph", text_format_paragraph},
    {"goto_match", goto_match},
    {"indent_line", indent_line},
    {"insert_file", insert_file_cmd},
    {"kbd_quit", kbd_quit},
    {"kill_buffer", kill_buffer_cmd},
    {"kill_line", kill_line},
    {"kill_region", kill_region},
    {"macro_query", macro_query},
    {"mark_spot", mark_spot},
    {"mini_complete", mini_complete},
    {"narrow", narrow_to_lines},
    {"narrow_paragraph", narrow_paragraph},
    {"narrow_to_region", narrow_to_region},
    {"newline", newline},
    {"newline_and_indent", newline_and_indent},
    {"next_char_cmd", next_char_cmd},
    {"next_line_cmd", next_line_cmd},
    {"one_window", one_window},
    {"other_window", other_window},
    {"page_down", pagedown_cmd},
    {"page_up", pageup_cmd},
    {"pop_spot", pop_spot},
    {"previous_char_cmd", previous_char_cmd},
    {"previous_line_cmd", previous_line_cmd},
    {"quoted_insert", quoted_insert},
    {"redraw", redraw_cmd},
    {"save_buffers", save_buffers_cmd},
    {"scroll_left", scroll_left},
    {"scroll_right", scroll_right},
    {"self_insert_cmd", ins_char_cmd},
    {"set_mark_cmd", set_mark_cmd},
    {"split_window", split_window},
    {"switch_to_buffer", switch_to_buffer_cmd},
    {"sys_spawn_cmd", suspend_cmd},
    {"text_smart_quote", text_smart_quote},
    {"trim_whitespace", trim_whitespace},
    {"undo", undo},
    {"widen", widen},
    {"widen_region", widen_region},
    {"write_buffer", write_buffer_cmd},
    {"yank", yank},
    {nullptr, nullptr},
};
static_assert(sizeof Tev_Functions / sizeof Tev_Functions[0] == 65, "64 named commands and the end pair");

const char *internal_function_name(KL_Command_Type f)
{
  for (const KL_Function_Type *t = Tev_Functions; t->name; t++)
    if (t->f == f) return t->name;
  return nullptr;
}

// ---- Key dispatch ----------------------------------------------------------------------

// Copies at most 31 characters, whatever the source's length.
static void set_command_string(char *to, const char *from)
{
  snprintf(to, KBD_COMMAND_SIZE, "%s", from);
}

// LASTKEY: a one-key sequence is kept as its byte, so that a NUL key survives.
static void save_last_key(void)
{
  int n = (int)(Key_Bufferp - Key_Buffer);
  if (n < 0 || n > KL_MAX_KEYS) n = 0;
  memcpy(Tev_Key_Buffer, Key_Buffer, n);
  Tev_Key_Buffer[n] = 0;
  Last_Key_Sequence_Len = n;
  Key_Bufferp = Key_Buffer;
}

static void start_sequence(void)
{
  Key_Bufferp = Key_Buffer;
  *Key_Bufferp = 0;
}

static Key_Entry *read_sequence(void)
{
  Key_Entry *k = Kiln_do_key(buffer_keymap(), tev_getkey);
  save_last_key();
  return k;
}

// "@" keys: typed through tev_getkey, count times, nested to a bounded depth.
static int run_key_string(const char *keys)
{
  int count = 1;
  if (Repeat_Factor != nullptr) {
    count = *Repeat_Factor;
    Repeat_Factor = nullptr;
  }
  if (Macro_String_Depth > MAX_KEY_STRING_DEPTH) {
    Macro_String_Depth = 0;
    msg_error("Possible runaway macro aborted.");
    return -1;
  }
  Macro_String_Depth++;
  const char *save = Read_This_Character;
  for (int i = 0; i < count; i++) {
    Read_This_Character = keys;
    while (Read_This_Character != nullptr && !KLKeyBoard_Quit && !Kiln_Error) do_key();
    if (KLKeyBoard_Quit || Kiln_Error) break;
  }
  Read_This_Character = save;
  Macro_String_Depth--;
  return 1;
}

// A string binding, by its first character: " " inserts the rest, "@" types
// keys, "." is postfix Kiln, else a script function or, failing that, source.
static int run_string_binding(const char *s)
{
  set_command_string(Current_Kbd_Command_String, s);
  if (s[0] == ' ') {
    insert_string(s + 1);
    return 1;
  }
  if (s[0] == '@' && s[1]) return run_key_string(s + 1);
  if (s[0] != '.' && Kiln_execute_function(s)) return 1;
  Kiln_load_string(s);
  return 1;
}

// A binding as dispatch runs it: copied out of its key record, since the
// command may rebind or free its own key (and so the record) while it runs.
struct Binding {
  int type;            // KL_KEY_COMMAND or KL_KEY_STRING
  KL_Command_Type cmd; // the entry point
  char *s;             // a copy of the string (malloc'd)
  const char *id;      // the record's own string: Last_Key_Function for a string binding
};

static int take_binding(const Key_Entry *k, Binding *b)
{
  b->type = k->type;
  b->cmd = k->type == KL_KEY_COMMAND ? k->f.cmd : nullptr;
  b->id = k->type == KL_KEY_STRING ? k->f.s : nullptr;
  b->s = nullptr;
  if (k->type == KL_KEY_COMMAND) return b->cmd != nullptr;
  if (k->type != KL_KEY_STRING || k->f.s == nullptr) return 0;
  b->s = strdup(k->f.s);
  if (b->s == nullptr) msg_error("Malloc Error.");
  return b->s != nullptr;
}

static int execute_binding(const Binding *b)
{
  memcpy(Last_Kbd_Command_String, Current_Kbd_Command_String, KBD_COMMAND_SIZE);
  if (b->type == KL_KEY_COMMAND) {
    set_command_string(Current_Kbd_Command_String, Tev_Key_Buffer);
    int result = b->cmd();
    Last_Key_Function = b->cmd;
    return result;
  }
  int result = run_string_binding(b->s);
  if (result == -1) return 1;  // a runaway key string sets no Last_Key_Function
  Last_Key_Function = (KL_Command_Type)(void *)b->id;  // compared, never called
  return result;
}

// The keys of the last sequence in caret notation ("^XZ"); a byte above
// 127 by its number ("<224>H").
static std::string caret_keys(const unsigned char *keys, int n)
{
  std::string text;
  for (int i = 0; i < n; i++) {
    int c = keys[i];
    if (c < 32) text += '^', text += (char)(c + 64);
    else if (c == 127) text += "^?";
    else if (c > 127) text += "<" + std::to_string(c) + ">";
    else text += (char)c;
  }
  return text;
}

// The library's name for a key ("key_name_hook", given the key as the
// binding list writes it: "^@ ?" for F5); empty when it has none.
static std::string library_key_name(const unsigned char *keys, int n)
{
  if (Kiln_Error || Kiln_is_defined("key_name_hook") != 2) return "";
  std::string listed;
  for (int i = 0; i < n; i++) append_key_name(listed, keys[i]);
  if (!listed.empty()) listed.pop_back();
  if (!Kiln_run_hooks("key_name_hook", listed.c_str(), nullptr)) return "";
  char *text;
  int owned;
  if (Kiln_pop_string(&text, &owned) != 0) {
    Kiln_Error = 0;
    return "";
  }
  std::string name = text;
  if (owned) free(text);
  return name;
}

static void say_not_bound(void)
{
  const unsigned char *keys = (const unsigned char *)Tev_Key_Buffer;
  std::string name = library_key_name(keys, Last_Key_Sequence_Len);
  if (name.empty()) name = caret_keys(keys, Last_Key_Sequence_Len);
  message(("Key not bound: " + name).c_str());
}

static int no_binding(void)
{
  if (!Executing_Keyboard_Macro && !KLKeyBoard_Quit) {
    beep();
    flush_input();
    if (Last_Key_Sequence_Len > 0) say_not_bound();
  }
  if (KLKeyBoard_Quit) kbd_quit();
  return 0;
}

// A key that, typed alone, runs the abort (^G, or what set_abort_char chose).
static int is_abort_key(int c)
{
  KLKeyMap_List_Type *kml = buffer_keymap();
  if (kml == nullptr || kml->keymap == nullptr) return c == 7;
  const Key_Entry *r = kml->keymap + c;
  return r->next == nullptr && r->type == KL_KEY_COMMAND && r->f.cmd == kbd_quit;
}

// Takes an abort key out of the keys typed ahead, keeping the others in
// order; the byte after a 0 or 224 prefix is a scan code, never the key.
static int take_typed_abort(void)
{
  for (int i = 0; i < Input_Buffer_Len; i++) {
    int c = Input_Buffer[i];
    if (c == 0 || c == 224) {
      i++;
      continue;
    }
    if (!is_abort_key(c)) continue;
    memmove(Input_Buffer + i, Input_Buffer + i + 1, Input_Buffer_Len - i - 1);
    Input_Buffer_Len--;
    return 1;
  }
  return 0;
}

// Takes an abort key out of the keys the front end holds beyond the queue.
static int take_held_abort(void)
{
  const Front_End *fe = Tev_Front_End;
  return fe != nullptr && fe->take_held_key != nullptr && fe->take_held_key(is_abort_key);
}

// Between two steps of a repeated command: the front end reads keys typed
// meanwhile (the interrupt hook), into the queue and, when it is full, into
// its own keeping; a typed abort stops the repeat as the abort command does
// (the other keys stay for afterwards), and a hangup or terminate ends the
// editor.
static void between_repeat_steps(void)
{
  if (Kiln_Interrupt != nullptr) Kiln_Interrupt();
  act_on_fatal_signal();
  int queued = Input_Buffer_Len > 0 && take_typed_abort();
  if (!queued && !take_held_abort()) return;
  // The abort's error report discards type-ahead: the queue is put back, and
  // keys the front end holds are not asked for meanwhile.
  unsigned char kept[INPUT_BUFFER_SIZE];
  int n = Input_Buffer_Len;
  memcpy(kept, Input_Buffer, n);
  int (*pending)(int) = Sys_Input_Pending_Function;
  Sys_Input_Pending_Function = nullptr;
  kbd_quit();
  Sys_Input_Pending_Function = pending;
  memcpy(Input_Buffer, kept, n);
  Input_Buffer_Len = n;
}

static void repeat_binding(const Binding *b, int n)
{
  Suspend_Screen_Update = 1;
  for (int i = 0; i < n && !KLKeyBoard_Quit && !Kiln_Error && Repeat_Factor != nullptr; i++) {
    if (i > 0) between_repeat_steps();
    if (KLKeyBoard_Quit) break;
    execute_binding(b);
  }
}

// What self-insert asks of the key reader for a character of several keys.
static int typed_key_waiting(void)
{
  return Input_Buffer_Len > 0 || Read_This_Character != nullptr || Executing_Keyboard_Macro;
}
static int sequence_first(void)
{
  return Last_Key_Sequence_Len == 2 ? (unsigned char)Tev_Key_Buffer[0] : -1;
}
[[maybe_unused]] static const bool Typed_Key_Hooks_Installed =
    (Command_Hooks.unget_key = unget_last_key, Command_Hooks.key_waiting = typed_key_waiting,
     Command_Hooks.sequence_first = sequence_first, true);

// A paste from the terminal comes as a key no keymap binds: its text is
// inserted whatever the keymaps say.
static int is_paste_key(void)
{
  return Last_Key_Sequence_Len == 2 && Tev_Key_Buffer[0] == 0 && (unsigned char)Tev_Key_Buffer[1] == PASTE_KEY_SCAN;
}

int do_key(void)
{
  if (!Kiln_Key_TimeOut_Flag) start_sequence();
  Key_Entry *k = read_sequence();
  Binding b;
  if (k == nullptr && is_paste_key()) return paste_from_terminal();
  if (k == nullptr || !take_binding(k, &b)) return no_binding();
  int result = 1;
  if (Repeat_Factor == nullptr) {
    result = execute_binding(&b);
  } else {
    repeat_binding(&b, *Repeat_Factor);
    Repeat_Factor = nullptr;
  }
  free(b.s);
  return result;
}

// ---- One command, and the main loop ---------------------------------------------------------

// In batch mode the update does nothing, so nothing shows and then clears
// the texts and the abort; the loop does that itself after every command.
static void update_screen(void)
{
  if (!Batch) {
    update(nullptr, 0, 0);
    return;
  }
  if (Kiln_Error) Kiln_restart(0);
  Kiln_Error = 0;
  KLKeyBoard_Quit = 0;
  Error_Buffer[0] = 0;
  Message_Buffer[0] = 0;
}

int do_tev(void)
{
  mark_undo_boundary(CBuf);
  Repeat_Factor = nullptr;
  Replace_Preserve_Case = 0;
  if (do_key() && JWindow != nullptr) JWindow->trashed = 1;
  if (JWindow != nullptr && JWindow->buffer != CBuf) {
    if (buffer_exists(JWindow->buffer)) switch_to_buffer_named(JWindow->buffer->name);
    else switch_to_buffer_named("*scratch*");
  }
  return 1;
}

// A failed command ends there: the interpreter is reset for the next one.
static void recover_from_failure(void)
{
  if (!Kiln_Error) return;
  if (!Error_Buffer[0] && !KLKeyBoard_Quit) {
    const char *text = Kiln_error_text(Kiln_Error);
    msg_error(text != nullptr ? text : "Unknown Error.");
  }
  Kiln_restart(1);
  Kiln_Error = 0;
}

static void count_hit(void)
{
  if (!KLKeyBoard_Quit && (CBuf->flags & BUFFER_MODIFIED) && !Cursor_Motion) CBuf->hits++;
  auto_save_reap();
  if (CBuf->hits > Max_Hits) {
    auto_save_in_background(CBuf);
    check_buffers();
  }
}

// The typed character was drawn by the command itself.
static int update_not_needed(void)
{
  Window *w = JWindow;
  return Last_Key_Function == ins_char_cmd && w != nullptr && !w->trashed && w->next == w &&
         !Suspend_Screen_Update && Mini_Ghost == 0 && !Message_Buffer[0] && !Error_Buffer[0];
}

static void run_startup_hook(void)
{
  if (Kiln_is_defined("tev_startup_hook") != 2) return;
  Kiln_execute_function("tev_startup_hook");
  Kiln_load_string(".()tev_startup_hook");  // defined anew as empty: it runs once
}

void tev(void)
{
  run_startup_hook();
  if (setjmp(Jump_Buffer) != 0) {  // an allocation failure ended a command
    Kiln_restart(1);
    Kiln_Error = 0;
  }
  Jump_Buffer_Ptr = &Jump_Buffer;
  if (JWindow != nullptr && JWindow->buffer != CBuf) {
    switch_to_buffer(JWindow->buffer);
    window_buffer(CBuf);
  }
  if (JWindow != nullptr) JWindow->trashed = 1;
  update_screen();
  Read_This_Character = nullptr;
  for (;;) {
    Suspend_Screen_Update = 0;
    do_tev();
    recover_from_failure();
    count_hit();
    if (!update_not_needed()) update_screen();
  }
}

// ---- Commands of the loop -----------------------------------------------------------------

// Digits accumulate without overflow; the count is clamped to INT_MAX. A
// first "digit" that is not one (LAST_CHAR set by a script) counts as none.
static int parse_prefix(const char *digits)
{
  long long value = 0;
  for (const char *p = digits; *p; p++) {
    if (*p < '0' || *p > '9') continue;
    value = value * 10 + (*p - '0');
    if (value > INT_MAX) return INT_MAX;
  }
  return (int)value;
}

int digit_arg(void)
{
  char digits[MAX_PREFIX_DIGITS + 1];
  int n = 0;
  digits[n++] = (char)Kiln_Last_Key_Char;
  Key_Bufferp = Key_Buffer + Last_Key_Sequence_Len;  // the echo goes on showing the keys
  Kiln_Key_TimeOut_Flag = 1;
  int key;
  for (;;) {
    key = tev_getkey();
    if (key < '0' || key > '9') break;
    if (n < MAX_PREFIX_DIGITS) digits[n++] = (char)key;
  }
  digits[n] = 0;
  Digit_Arg_Value = parse_prefix(digits);
  Repeat_Factor = &Digit_Arg_Value;
  unget_last_key(key);
  do_key();
  return 1;
}

int kbd_quit(void)
{
  int error = Kiln_Error;
  KLKeyBoard_Quit = 1;
  msg_error("Quit!");
  if (Ignore_User_Abort) Kiln_Error = error;
  return 1;
}

int beep(void)
{
  tt_beep();
  flush_output();
  return 1;
}

int coreleft(void)
{
  char text[160];
  if (!sys_memory_report(text, sizeof text)) return 0;
  message(text);
  return 0;
}

// ---- Script functions of the loop -------------------------------------------------------

void call_cmd(const char *name)
{
  KL_Command_Type f = Kiln_find_key_function(name, buffer_keymap());
  if (f == nullptr) {
    msg_error("Function does not exist!");
    return;
  }
  f();
}

int is_internal(const char *name)
{
  return Kiln_find_key_function(name, buffer_keymap()) != nullptr;
}

int prefix_argument(int dflt)
{
  if (Repeat_Factor == nullptr) return dflt;
  int n = *Repeat_Factor;
  Repeat_Factor = nullptr;  // consumed: the running command is not repeated
  return n;
}

// A new sequence read for a script; its binding, or null.
static Key_Entry *read_new_sequence(void)
{
  Kiln_Key_TimeOut_Flag = 0;
  start_sequence();
  Key_Entry *k = read_sequence();
  if (k == nullptr || (k->type == KL_KEY_COMMAND ? k->f.cmd == nullptr : k->type != KL_KEY_STRING)) return nullptr;
  if (KLKeyBoard_Quit && Kiln_Error == KL_USER_BREAK) {
    KLKeyBoard_Quit = 0;  // asking for the abort key's binding does not abort
    Kiln_Error = 0;
  }
  return k;
}

const char *find_key(int *internal)
{
  Key_Entry *k = read_new_sequence();
  if (k == nullptr) return nullptr;
  *internal = k->type == KL_KEY_COMMAND;
  if (k->type == KL_KEY_STRING) return k->f.s;
  return Kiln_key_function_name(k->f.cmd, buffer_keymap());
}

void get_key_function(void)
{
  int internal = 0;
  const char *name = find_key(&internal);
  if (name == nullptr) {
    Kiln_push_string("");
    return;
  }
  Kiln_push_integer(internal);
  Kiln_push_string(name);
}

void set_current_kbd_command(const char *s)
{
  set_command_string(Current_Kbd_Command_String, s);
}

// The control character c is typed by the key whose scan code is its place
// in this table plus 3.
static const char Abort_Scan_Letters[] = "@#$%^&*()_+?IQWERTYUIOP[]!!ASDFGHJKL!!!!\\ZXCVBNM";
static_assert(sizeof Abort_Scan_Letters - 1 == 48, "one letter per scan code from 3");

void set_abort_char(int c)
{
  if (c < 0 || c > 31) return;  // only control characters have an abort key
  const char *at = strchr(Abort_Scan_Letters, c + 64);
  if (at == nullptr) return;
  Abort_Char = (int)(at - Abort_Scan_Letters) + 3;
  if (Tev_Front_End != nullptr) {  // the terminal learns the new key
    Tev_Front_End->reset_tty();
    Tev_Front_End->init_tty();
  }
  char key[3] = {'^', (char)(c + 64), 0};
  for (KLKeyMap_List_Type &slot : KLKeyMap_List) {
    if (slot.keymap == nullptr) continue;
    Kiln_undefine_key(key, &slot);
    KLkm_define_key(key, kbd_quit, &slot);
  }
}

// ---- Names for completion -----------------------------------------------------------------

static char *Completion_List[MAX_COMPLETIONS];  // script names, in order of registration (malloc'd)
static int Completion_Count;
static int Function_List_Prefix;   // characters that must match
static int Function_List_Next;     // next entry: Tev_Functions first, then Completion_List

int add_completion(const char *name)
{
  if (Kiln_find_name(name) == nullptr) {
    msg_error("Undefined Symbol.");
    return 0;
  }
  if (Completion_Count >= MAX_COMPLETIONS) {
    msg_error("Completion Quota Exceeded.");
    return 0;
  }
  char *copy = strdup(name);
  if (copy == nullptr) {
    msg_error("Malloc Error.");
    return 0;
  }
  Completion_List[Completion_Count++] = copy;
  return 1;
}

void open_function_list(const char *prefix)
{
  Function_List_Prefix = (int)strlen(prefix);
  Function_List_Next = 0;
}

static const char *function_list_entry(int i)
{
  static const int builtins = (int)(sizeof Tev_Functions / sizeof Tev_Functions[0]) - 1;
  if (i < builtins) return Tev_Functions[i].name;
  return i - builtins < Completion_Count ? Completion_List[i - builtins] : nullptr;
}

int next_function_list(std::string &name)
{
  for (char &c : name)
    if (c == '-') c = '_';
  for (const char *entry; (entry = function_list_entry(Function_List_Next)) != nullptr;) {
    Function_List_Next++;
    if (name.compare(0, Function_List_Prefix, entry, 0, Function_List_Prefix) == 0 &&
        (int)strlen(entry) >= Function_List_Prefix) {
      name = entry;
      return 1;
    }
  }
  return 0;
}

// ---- The default bindings -----------------------------------------------------------------

struct Default_Binding {
  const char *keys;      // caret notation; "\xE0" is the PC cursor-key prefix
  const char *command;   // a name in Tev_Functions
};

// In this order: a later binding of the same keys replaces an earlier one.
static const Default_Binding Default_Bindings[] = {
    {"^[1", "digit_arg"}, {"^[2", "digit_arg"}, {"^[3", "digit_arg"}, {"^[4", "digit_arg"},
    {"^[5", "digit_arg"}, {"^[6", "digit_arg"}, {"^[7", "digit_arg"}, {"^[8", "digit_arg"},
    {"^[9", "digit_arg"}, {"^[0", "digit_arg"},
    // PC cursor keys and the same keys as keypad sequences
    {"\xE0S", "delete_char_cmd"}, {"^[On", "delete_char_cmd"},
    {"\xE0^C", "set_mark_cmd"},
    {"\xE0K", "previous_char_cmd"}, {"^[Ot", "previous_char_cmd"},
    {"\xE0H", "previous_line_cmd"}, {"^[Ox", "previous_line_cmd"},
    {"\xE0P", "next_line_cmd"}, {"^[Or", "next_line_cmd"},
    {"\xE0M", "next_char_cmd"}, {"^[Ov", "next_char_cmd"},
    {"\xE0I", "page_up"}, {"^[Oy", "page_up"},
    {"\xE0Q", "page_down"}, {"^[Os", "page_down"},
    {"\xE0G", "beg_of_line"}, {"^[Ow", "beg_of_line"},
    {"\xE0O", "eol_cmd"}, {"^[Oq", "eol_cmd"},
    {"^[OM", "newline"},
    // PC function keys: NUL and the scan code
    {"^@;", "kbd_quit"}, {"^@>", "indent_line"}, {"^@l", "set_mark_cmd"},
    {"^@W", "narrow_paragraph"}, {"^@Y", "center_line"}, {"^@A", "exit_tev"},
    {"'", "text_smart_quote"}, {"\"", "text_smart_quote"},
    {"^_", "undo"}, {"^?", "backward_delete_char_untabify"}, {"^B", "beg_of_line"},
    {"^D", "page_down"}, {"^E", "eol_cmd"}, {"^G", "kbd_quit"}, {"^I", "indent_line"},
    {"^K(", "begin_macro"}, {"^K)", "end_macro"}, {"^KD", "evaluate_cmd"}, {"^KE", "exit_tev"},
    {"^KG", "find_file"}, {"^KK", "copy_region"}, {"^KM", "mark_spot"}, {"^KX", "execute_macro"},
    {"^K^B", "set_mark_cmd"}, {"^K^I", "insert_file"}, {"^K^M", "pop_spot"}, {"^K^P", "yank"},
    {"^K^V", "kill_region"}, {"^K^W", "write_buffer"},
    {"^L", "kill_line"}, {"^M", "newline_and_indent"}, {"^R", "redraw"}, {"^U", "page_up"},
    {"^V", "delete_char_cmd"},
    {"^W0", "delete_window"}, {"^W1", "one_window"}, {"^W2", "split_window"}, {"^WO", "other_window"},
    {"^XB", "switch_to_buffer"}, {"^XK", "kill_buffer"}, {"^XN", "narrow_to_region"},
    {"^XQ", "macro_query"}, {"^XS", "save_buffers"}, {"^XW", "widen_region"},
    {"^X^", "enlarge_window"}, {"^X^[", "evaluate_cmd"}, {"^X^X", "exchange"}, {"^Z", "sys_spawn_cmd"},
    {"^[<", "beg_of_buffer"}, {"^[>", "end_of_buffer"}, {"^[N", "narrow_paragraph"},
    {"^[Q", "format_paragraph"}, {"^[S", "center_line"}, {"^[X", "evaluate_cmd"},
    {"^[\\", "trim_whitespace"}, {"^\\", "goto_match"}, {"`", "quoted_insert"},
};

void init_keymaps(void)
{
  Global_Map = Kiln_create_keymap("global", nullptr);
  if (Global_Map == nullptr) exit_error("Malloc error creating keymap.", 0);
  Global_Map->functions = Tev_Functions;
  install_display_sources();
  char key[2] = {0, 0};
  for (int c = 32; c < 256; c++) {
    key[0] = (char)c;
    KLkm_define_key(key, ins_char_cmd, Global_Map);
  }
  for (const Default_Binding &b : Default_Bindings)
    KLkm_define_key(b.keys, Kiln_find_key_function(b.command, Global_Map), Global_Map);
  if (Tev_Front_End != nullptr && Tev_Front_End->define_keys != nullptr) Tev_Front_End->define_keys(Global_Map);
}

// A new buffer starts with the global keymap; in place before any code runs.
static void *global_map(void) { return Global_Map; }
[[maybe_unused]] static const bool Buffer_Keymap_Installed = (Buffer_Defaults.keymap = global_map, true);
