// The command loop driven by keys from a platform source of our own: the
// default bindings, the prefix argument, keyboard macros, unbound keys,
// string bindings and "@" key strings, failing commands, the recovery
// point, the autosave count, and the script functions of the loop.
#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <unistd.h>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "bindings/intrin.h"
#include "core/buffer.h"
#include "core/cmds.h"
#include "core/ins.h"
#include "display/screen.h"
#include "display/vterm.h"
#include "display/window.h"
#include "files/file.h"
#include "input/keymap.h"
#include "input/ledit.h"
#include "input/misc.h"
#include "kiln/kiln.h"
#include "kiln/klerr.h"
#include "kiln/klparse.h"
#include "kiln/klstd.h"
#include "kiln/kltypes.h"
#include "startup/main.h"

// ---- Keys, and the end of them ------------------------------------------------

struct End_Of_Keys {};                    // thrown out of the loop when the keys run out
static std::deque<int> Keys;
static int Beeps;

static std::string (*Watch_Screen)(void);  // when set, what the screen showed as each key was read
static std::vector<std::string> Screen_At_Key;

static int test_getkey(void)
{
  if (Watch_Screen != nullptr) Screen_At_Key.push_back(Watch_Screen());
  if (Keys.empty()) throw End_Of_Keys();
  int c = Keys.front();
  Keys.pop_front();
  return c;
}
static int nothing_typed_ahead(int) { return 0; }  // errors flush only the queue
static void count_beep(void) { Beeps++; }

static void type(const std::string &keys)
{
  for (unsigned char c : keys) Keys.push_back(c);
}

// Runs the main loop until every key has been read.
static void run(const std::string &keys)
{
  type(keys);
  try {
    tev();
  } catch (End_Of_Keys &) {
  }
}

static std::string text_of(const Buffer *b)
{
  std::string s;
  for (Line *l = b->beg; l; l = l->next) s.append((const char *)l->data, l->len);
  return s;
}

static std::string pop_string(void)
{
  char *s;
  int owned;
  if (Kiln_pop_string(&s, &owned)) return "<none>";
  std::string r = s;
  if (owned) free(s);
  return r;
}

static int Consumed_Prefix;               // what the last run of take_prefix saw
static int take_prefix(void)
{
  Consumed_Prefix = prefix_argument(-1);
  return 1;
}
static int Failing_Runs;
static int fail_with_allocation(void)     // as a line allocation failure does
{
  Failing_Runs++;
  msg_error("Malloc error.");
  tev_longjmp();
}

class CommandLoop : public ::testing::Test {
 protected:
  static void SetUpTestSuite()
  {
    init_keymaps();
    switch_to_buffer(make_buffer());
    uniquely_name_buffer("*scratch*");
    ASSERT_TRUE(init_Kiln() && init_tev_intrinsics());
    KLkm_define_key("^Tp", take_prefix, Global_Map);
    KLkm_define_key("^Tm", fail_with_allocation, Global_Map);
  }
  void SetUp() override
  {
    Keys.clear();
    Beeps = 0;
    Sys_Getkey_Function = test_getkey;
    Sys_Input_Pending_Function = nothing_typed_ahead;
    tt_beep = count_beep;
    Batch = 0;
    Buffer *b = make_buffer();
    switch_to_buffer(b);
    uniquely_name_buffer("test");
    window_buffer(b);
    b->flags |= BUFFER_UNDO;
    reset_state();
  }
  void TearDown() override
  {
    reset_state();
    Sys_Getkey_Function = nullptr;
    Sys_Input_Pending_Function = nullptr;
  }
  static void reset_state()
  {
    Input_Buffer_Len = 0;
    KLKeyBoard_Quit = 0;
    Kiln_Error = 0;
    Error_Buffer[0] = Message_Buffer[0] = 0;
    Defining_Keyboard_Macro = Executing_Keyboard_Macro = Macro_Replay_Active = 0;
    Repeat_Factor = nullptr;
    Read_This_Character = nullptr;
    Kiln_Key_TimeOut_Flag = 0;
    Ignore_User_Abort = 1;
    while (KLstack_depth() > 0) KLdo_pop();
  }
};

// ---- The named commands and the default bindings --------------------------------

TEST_F(CommandLoop, TableOfNamedCommands)
{
  EXPECT_STREQ(Tev_Functions[0].name, "backward_delete_char");
  EXPECT_STREQ(Tev_Functions[63].name, "yank");
  EXPECT_EQ(Tev_Functions[64].name, nullptr);
  EXPECT_STREQ(internal_function_name(ins_char_cmd), "self_insert_cmd");
  EXPECT_EQ(internal_function_name(take_prefix), nullptr);
  EXPECT_EQ(Global_Map->functions, Tev_Functions);
  EXPECT_EQ(is_internal("kill_line"), 1);
  EXPECT_EQ(is_internal("kill-line"), 0);
}

struct Binding_Case {
  const char *keys;      // typed
  const char *command;   // the name find_key gives, or null for none
};

static const Binding_Case Binding_Cases[] = {
    {"a", "self_insert_cmd"},
    {"\xFF", "self_insert_cmd"},
    {"^", "self_insert_cmd"},
    {"\x0B(", "begin_macro"},
    {"\x0Bx", "execute_macro"},           // the last key of a sequence matches either case
    {"\x0B\x17", "write_buffer"},
    {"\x1B" "5", "digit_arg"},
    {"\x1B" "Ow", "beg_of_line"},
    {"\x1B" "OM", "newline"},
    {"\xE0H", "previous_line_cmd"},
    {"\xE0\x03", "set_mark_cmd"},
    {"\x18^", "enlarge_window"},
    {"\x18\x1B", "evaluate_cmd"},
    {"\x1B\\", "trim_whitespace"},
    {"\x1C", "goto_match"},
    {"`", "quoted_insert"},
    {"'", "text_smart_quote"},
    {"\x7F", "backward_delete_char_untabify"},
    {"\x07", "kbd_quit"},
    {"\x01", nullptr},
};

TEST_F(CommandLoop, DefaultBindings)
{
  for (const Binding_Case &c : Binding_Cases) {
    type(c.keys);
    int internal = -1;
    const char *name = find_key(&internal);
    if (c.command == nullptr) {
      EXPECT_EQ(name, nullptr) << c.keys;
    } else {
      ASSERT_NE(name, nullptr) << c.keys;
      EXPECT_STREQ(name, c.command) << c.keys;
      EXPECT_EQ(internal, 1);
    }
    EXPECT_TRUE(Keys.empty()) << c.keys;
    Keys.clear();
  }
  Keys = {0, ';'};  // the PC function key F1
  int internal;
  EXPECT_STREQ(find_key(&internal), "kbd_quit");
  EXPECT_STREQ(Tev_Key_Buffer, "");  // the NUL sequence is kept from its first byte
  EXPECT_EQ(Last_Key_Sequence_Len, 2);
}

// ---- The prefix argument ------------------------------------------------------------

TEST_F(CommandLoop, PrefixArgumentRepeatsTheNextCommand)
{
  run("\x1B" "12a" "\x1B" "0b" "\x1B" "3cd");
  EXPECT_EQ(text_of(CBuf), std::string(12, 'a') + "cccd");
  EXPECT_EQ(Repeat_Factor, nullptr);
}

TEST_F(CommandLoop, PrefixArgumentIsWideAndClamped)
{
  run("\x1B" "70000\x14p");
  EXPECT_EQ(Consumed_Prefix, 70000);  // not its low 16 bits
  run("\x1B" "9999999999999999999999999\x14p");
  EXPECT_EQ(Consumed_Prefix, INT_MAX);
  run("\x14p");
  EXPECT_EQ(Consumed_Prefix, -1);
}

// Stands in for the front end's interrupt hook: on its call number At it
// queues keys typed meanwhile, or raises a signal.
static int Hook_Calls, Hook_At, Hook_Signal;
static std::string Hook_Keys;
static void typing_hook(void)
{
  if (++Hook_Calls != Hook_At) return;
  if (Hook_Signal) raise(Hook_Signal);
  buffer_keystring(Hook_Keys.data(), (int)Hook_Keys.size());
}

static void arm_hook(int at, const std::string &keys, int sig)
{
  Hook_Calls = 0;
  Hook_At = at;
  Hook_Keys = keys;
  Hook_Signal = sig;
  Kiln_Interrupt = typing_hook;
}

// The hook runs between steps: the abort typed then stops the repeat after
// the steps done so far, as the abort command does, and the keys around it
// stay queued for afterwards; a prefix byte's scan code is never the abort.
TEST_F(CommandLoop, AbortKeyTypedDuringARepeatStopsIt)
{
  arm_hook(5, "b\xE0\x07\x07" "c", 0);
  type("\x1B" "100000a");
  do_tev();
  Kiln_Interrupt = nullptr;
  EXPECT_EQ(text_of(CBuf), "aaaaa");
  EXPECT_EQ(KLKeyBoard_Quit, 1);
  EXPECT_STREQ(Error_Buffer, "Quit!");
  EXPECT_EQ(std::string((const char *)Input_Buffer, Input_Buffer_Len), "b\xE0\x07" "c");
  EXPECT_EQ(Repeat_Factor, nullptr);
}

TEST_F(CommandLoop, SignalDuringARepeatAutosavesAndEnds)
{
  char tmpl[] = "/tmp/tev_cmdloop_XXXXXX";
  std::string dir = std::string(mkdtemp(tmpl)) + "/";
  EXPECT_EXIT(
      {
        install_fatal_signal_handlers();
        buffer_filename(dir.c_str(), "r.txt");
        arm_hook(5, "", SIGTERM);
        run("\x1B" "100000a");
      },
      testing::ExitedWithCode(255), "Fatal Error: Terminated.");
  FILE *f = fopen((dir + "#r.txt#").c_str(), "rb");
  char text[16] = "";
  if (f != nullptr) {
    text[fread(text, 1, sizeof text - 1, f)] = 0;
    fclose(f);
  }
  EXPECT_STREQ(text, "aaaaa");
  unlink((dir + "#r.txt#").c_str());
  rmdir(dir.c_str());
}

// ---- Keyboard macros ----------------------------------------------------------------------

TEST_F(CommandLoop, MacroRecordsKeysAndReplays)
{
  run("\x0B(ab\x0B)");
  EXPECT_EQ(std::string((char *)Macro_Buffer, Macro_Ptr_Max - Macro_Buffer), "ab");
  EXPECT_EQ(Defining_Keyboard_Macro, 0);
  strcpy(Error_Buffer, "pending from before");  // only an error of the replay itself stops it
  run("\x0BX" "\x1B" "3\x0BX");
  EXPECT_EQ(text_of(CBuf), std::string("ab") + "ab" + "ababab");
  Kiln_load_string("get_last_macro();");
  EXPECT_EQ(pop_string(), "ab");
}

TEST_F(CommandLoop, MacroOfCursorKeysReplaysTheirBytes)
{
  insert_string("xy");
  bob();
  run("\x0B(" "\xE0M" "-" "\x0B)");  // right, then a dash
  run("\x0BX");
  EXPECT_EQ(text_of(CBuf), "x-y-");
}

TEST_F(CommandLoop, ErrorStopsTheReplay)
{
  insert_string("xy");
  bob();
  run("\x0B(a\xE0Mb\x0B)");  // a, right, b
  EXPECT_EQ(text_of(CBuf), "axby");
  Error_Buffer[0] = 0;
  run("\x1B>\x0BX");  // at the end "right" fails: no b
  EXPECT_EQ(text_of(CBuf), "axbya");
  EXPECT_STREQ(Error_Buffer, "End Of Buffer.");
  EXPECT_EQ(Executing_Keyboard_Macro, 0);
  EXPECT_EQ(Macro_Replay_Active, 0);
}

TEST_F(CommandLoop, FullMacroBufferEndsTheRecording)
{
  std::string keys = "\x0B(" + std::string(MACRO_BUFFER_SIZE + 5, 'k');
  run(keys);
  EXPECT_STREQ(Error_Buffer, "Macro Size exceeded.");
  EXPECT_EQ(Defining_Keyboard_Macro, 0);
  EXPECT_EQ(Macro_Ptr_Max - Macro_Buffer, MACRO_BUFFER_SIZE);  // the keys before the failing one
  EXPECT_EQ(text_of(CBuf), std::string(MACRO_BUFFER_SIZE + 5, 'k'));
}

TEST_F(CommandLoop, MacroRefusals)
{
  run("\x0B)");
  EXPECT_STREQ(Error_Buffer, "Not defining Macro!");
  Error_Buffer[0] = 0;
  run("\x0B(\x0BX");
  EXPECT_STREQ(Error_Buffer, "Can't execute a macro while defining one.");
  Kiln_Error = 0;
  Kiln_load_string("get_last_macro();");
  EXPECT_EQ(KLstack_depth(), 0);  // the refused replay also ended the recording: no macro
  EXPECT_STREQ(Error_Buffer, "Can't execute a macro while defining one.");
}

// ---- Unbound keys, the abort, failing commands -----------------------------------------

TEST_F(CommandLoop, UnboundKeyBeepsAndFlushesInput)
{
  buffer_keystring("\x01zz", 3);  // keys typed ahead after the unbound one
  do_tev();
  EXPECT_EQ(Beeps, 1);
  EXPECT_EQ(Input_Buffer_Len, 0);
  EXPECT_EQ(text_of(CBuf), "");
  EXPECT_EQ(Kiln_Error, 0);
}

TEST_F(CommandLoop, AbortKeepsOrSetsTheInterpreterError)
{
  type("\x07");
  do_tev();
  EXPECT_EQ(KLKeyBoard_Quit, 1);
  EXPECT_STREQ(Error_Buffer, "Quit!");
  EXPECT_EQ(Kiln_Error, 0);
  reset_state();
  Ignore_User_Abort = 0;
  type("\x07");
  do_tev();
  EXPECT_EQ(Kiln_Error, KL_INTRINSIC_ERROR);
}

TEST_F(CommandLoop, FailedScriptBindingRestartsTheInterpreter)
{
  Kiln_load_string("define cl_fails () { variable v; v = 1; error (\"boom\"); }");
  set_key("cl_fails", "^T1");
  set_key("insert(\"ok\")", "^T2");
  run("\x14" "1a\x14" "2");
  EXPECT_EQ(text_of(CBuf), "aok");
  EXPECT_STREQ(Error_Buffer, "boom");
  EXPECT_EQ(Kiln_Error, 0);
  EXPECT_EQ(KLstack_depth(), 0);
}

TEST_F(CommandLoop, AllocationFailureEndsOnlyThatCommand)
{
  Failing_Runs = 0;
  run("x\x14mz");
  EXPECT_EQ(Failing_Runs, 1);
  EXPECT_EQ(text_of(CBuf), "xz");
  EXPECT_EQ(Kiln_Error, 0);
}

// ---- String bindings --------------------------------------------------------------------------

TEST_F(CommandLoop, StringBindingsByTheirFirstCharacter)
{
  set_key(" inserted", "^T3");
  set_key(".\"dot\" insert", "^T4");
  set_key("@^T3\\^", "^T5");
  set_key("eol", "^T6");                       // an intrinsic of that name
  run("\x14" "3\x14" "4\x14" "5");
  EXPECT_EQ(text_of(CBuf), "inserteddotinserted^");
  EXPECT_EQ(Kiln_Error, 0);
  bob();
  run("\x14" "6!");
  EXPECT_EQ(text_of(CBuf), "inserteddotinserted^!");
}

TEST_F(CommandLoop, KeyStringsTypeKeysAndNestWithALimit)
{
  run("\x0B(\x18" "a\x0B)");  // control-X a is unbound in Global_Map: a beep
  Kiln_load_string("get_last_macro();");
  std::string keys = pop_string();
  EXPECT_EQ(keys, "^Xa");
  set_key(("@" + keys).c_str(), "^T7");
  Beeps = 0;
  run("\x14" "7");
  EXPECT_EQ(Beeps, 1);  // the same keys again

  set_key("@x^T8", "^T8");  // types itself again
  Error_Buffer[0] = 0;
  run("\x14" "8");
  EXPECT_STREQ(Error_Buffer, "Possible runaway macro aborted.");
  EXPECT_EQ(text_of(CBuf), std::string(11, 'x'));
  EXPECT_EQ(Read_This_Character, nullptr);
}

TEST_F(CommandLoop, PrefixInsideAKeyStringKeepsTheKeyOrder)
{
  set_key("@^[3ab", "^T9");
  run("\x14" "9");
  EXPECT_EQ(text_of(CBuf), "aaab");
}

TEST_F(CommandLoop, CommandStringsAreCutAt31Characters)
{
  std::string longer = " " + std::string(40, 'q');
  set_key(longer.c_str(), "^T0");
  run("\x14" "0x");
  EXPECT_EQ(std::string(Last_Kbd_Command_String), longer.substr(0, 31));
  EXPECT_STREQ(Current_Kbd_Command_String, "x");
}

TEST_F(CommandLoop, CommandLeavesTheWindowsBufferCurrent)
{
  Buffer *shown = CBuf;
  set_key("setbuf(\"cl_other\")", "^Ta");
  run("\x14" "a");
  EXPECT_EQ(CBuf, shown);
  std::string killed = CBuf->name;
  set_key("variable b; b = whatbuf(); setbuf(\"cl_gone\"); delbuf(b);", "^Tb");
  run("\x14" "b");
  EXPECT_EQ(find_buffer(killed.c_str()), nullptr);
  EXPECT_EQ(JWindow->buffer, CBuf);
}

TEST_F(CommandLoop, ModifyingCommandsCountTowardsAutosave)
{
  int saved_max = Max_Hits;
  Max_Hits = 3;
  run("ab\xE0K");  // the motion does not count
  EXPECT_EQ(CBuf->hits, 2);
  run("cd");  // the fourth modifying command autosaves, which restarts the count
  EXPECT_EQ(CBuf->hits, 0);
  Max_Hits = saved_max;
}

// ---- Script functions of the loop ---------------------------------------------------------

TEST_F(CommandLoop, GetKeyFunctionPushesWhatIsBound)
{
  type("\x0BX");
  get_key_function();
  EXPECT_EQ(pop_string(), "execute_macro");
  int internal = -1;
  Kiln_pop_integer(&internal);
  EXPECT_EQ(internal, 1);
  set_key("cl_string", "^Tc");
  type("\x14" "c");
  get_key_function();
  EXPECT_EQ(pop_string(), "cl_string");
  Kiln_pop_integer(&internal);
  EXPECT_EQ(internal, 0);
  type("\x01");
  get_key_function();
  EXPECT_EQ(pop_string(), "");
  EXPECT_EQ(KLstack_depth(), 0);  // no integer for an unbound key
  EXPECT_STREQ(Tev_Key_Buffer, "\x01");
}

TEST_F(CommandLoop, CallRunsBuiltInsByName)
{
  Kiln_load_string("call(\"newline\"); call(\"newline\");");
  EXPECT_EQ(text_of(CBuf), "\n\n");
  Kiln_load_string("call(\"no_such_command\");");
  EXPECT_STREQ(Error_Buffer, "Function does not exist!");
}

TEST_F(CommandLoop, AbortCharacterIsRebound)
{
  set_abort_char(-31);  // outside the control characters: nothing happens
  set_abort_char(32);
  EXPECT_EQ(Abort_Char, 7);
  Batch = 1;            // the terminal is re-initialised: not here
  set_abort_char(25);   // control-Y, typed by the key of scan code 15h
  EXPECT_EQ(Abort_Char, 0x15);
  int internal;
  type("\x19");
  EXPECT_STREQ(find_key(&internal), "kbd_quit");
  set_abort_char(9);
  EXPECT_EQ(Abort_Char, 0x0F);  // Tab
  set_abort_char(7);
  EXPECT_EQ(Abort_Char, 0x22);
}

TEST_F(CommandLoop, CompletionNames)
{
  open_function_list("next-");
  std::string name = "next-";
  std::vector<std::string> found;
  while (next_function_list(name)) found.push_back(name);
  EXPECT_EQ(found, (std::vector<std::string>{"next_char_cmd", "next_line_cmd"}));

  EXPECT_EQ(add_completion("cl_no_such_name"), 0);
  EXPECT_STREQ(Error_Buffer, "Undefined Symbol.");
  Kiln_Error = 0;
  Kiln_load_string("define cl_complete_me () { }");
  int added = 0;
  while (add_completion("cl_complete_me")) added++;
  EXPECT_EQ(added, MAX_COMPLETIONS);
  EXPECT_STREQ(Error_Buffer, "Undefined Symbol.");  // the first error text stays
  Error_Buffer[0] = 0;
  EXPECT_EQ(add_completion("cl_complete_me"), 0);
  EXPECT_STREQ(Error_Buffer, "Completion Quota Exceeded.");
  open_function_list("cl_");
  name = "cl_";
  EXPECT_EQ(next_function_list(name), 1);
  EXPECT_EQ(name, "cl_complete_me");
}

// ---- The echo of an unfinished sequence (on the virtual screen) ------------------------

static std::string last_row(void)
{
  std::string s;
  const Screen_Type *row = &JScreen[JScreen_Rows - 1];
  for (int i = 0; i < JScreen_Cols && row->old[i]; i++) s += (char)(row->old[i] & 0xFF);
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

TEST_F(CommandLoop, PausedPrefixKeyEchoesWithADash)
{
  init_display(0);
  install_display_sources();
  Watch_Screen = last_row;
  Screen_At_Key.clear();
  run("\x0B(" "\x0B)");  // no key is ever waiting: every pause is long
  Watch_Screen = nullptr;
  ASSERT_EQ(Screen_At_Key.size(), 5u);
  EXPECT_EQ(Screen_At_Key[1], "^K-");  // the second key of the sequence was awaited under the echo
  EXPECT_EQ(Screen_At_Key[2], "Defining Macro.");
  EXPECT_EQ(Screen_At_Key[3], "^K-");
  EXPECT_EQ(Screen_At_Key[4], "Macro Defined.");
  reset_display();
}
