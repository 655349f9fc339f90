// Messages and errors (the first error wins, what an error stops, standard
// error in batch mode), the key reader's sources and notation, the macro's
// text form, and the batch side of prompts and yes/no questions.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "input/keymap.h"
#include "input/ledit.h"
#include "input/misc.h"
#include "kiln/klerr.h"
#include "kiln/klkeymap.h"
#include "kiln/klstd.h"
#include "kiln/kltypes.h"
#include "startup/main.h"

static void reset_state(void)
{
  Batch = 0;
  Kiln_Error = 0;
  KLKeyBoard_Quit = 0;
  Error_Buffer[0] = Message_Buffer[0] = 0;
  Input_Buffer_Len = 0;
  Defining_Keyboard_Macro = Executing_Keyboard_Macro = 0;
  Macro_Buffer_Ptr = Macro_Ptr_Max = Macro_Buffer;
  Read_This_Character = nullptr;
  Repeat_Factor = nullptr;
  Kiln_Key_TimeOut_Flag = 0;
  Key_Bufferp = Key_Buffer;
  MiniBuffer_Active = 0;
}

static void init_interpreter_once(void)
{
  static int ready = init_Kiln();
  ASSERT_TRUE(ready);
}

class Messages : public ::testing::Test {
 protected:
  void SetUp() override { reset_state(); }
  void TearDown() override { reset_state(); }
};

// Standard input replaced by a pipe holding the given text.
class Stdin_Pipe {
 public:
  explicit Stdin_Pipe(const std::string &text)
  {
    int p[2];
    saved_ = dup(0);
    EXPECT_EQ(pipe(p), 0);
    EXPECT_EQ(write(p[1], text.data(), text.size()), (ssize_t)text.size());
    close(p[1]);
    dup2(p[0], 0);
    close(p[0]);
  }
  ~Stdin_Pipe()
  {
    dup2(saved_, 0);
    close(saved_);
  }

 private:
  int saved_;
};

// Standard error collected in a file while it lives.
class Stderr_Capture {
 public:
  Stderr_Capture()
  {
    fflush(stderr);
    file_ = tmpfile();
    saved_ = dup(2);
    dup2(fileno(file_), 2);
  }
  ~Stderr_Capture()
  {
    fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    fclose(file_);
  }
  std::string text()
  {
    fflush(stderr);
    std::string s;
    rewind(file_);
    for (int c; (c = fgetc(file_)) != EOF;) s += (char)c;
    return s;
  }

 private:
  FILE *file_;
  int saved_;
};

// ---- Messages and errors ------------------------------------------------------------

TEST_F(Messages, FirstErrorWinsAndSetsTheInterpreterError)
{
  std::string long_text(300, 'e');
  msg_error(long_text.c_str());
  msg_error("second");
  EXPECT_EQ(std::string(Error_Buffer), long_text.substr(0, 255));
  EXPECT_EQ(Kiln_Error, KL_INTRINSIC_ERROR);
  reset_state();
  Kiln_Error = KL_TYPE_MISMATCH;
  msg_error("third");
  EXPECT_EQ(Kiln_Error, KL_TYPE_MISMATCH);  // an earlier error code stays
  reset_state();
  Kiln_Error = KL_DIVIDE_ERROR;
  editor_error_routine("Divide by zero.");
  EXPECT_EQ(Kiln_Error, KL_DIVIDE_ERROR);
  EXPECT_STREQ(Error_Buffer, "Divide by zero.");
}

TEST_F(Messages, ErrorStopsMacrosKeyStringsAndThePrefix)
{
  static int count = 4;
  Defining_Keyboard_Macro = Executing_Keyboard_Macro = 1;
  Read_This_Character = "abc";
  Repeat_Factor = &count;
  buffer_keystring("qq", 2);
  msg_error("stop");
  EXPECT_EQ(Defining_Keyboard_Macro, 0);
  EXPECT_EQ(Executing_Keyboard_Macro, 0);
  EXPECT_EQ(Read_This_Character, nullptr);
  EXPECT_EQ(Repeat_Factor, nullptr);
  EXPECT_EQ(Input_Buffer_Len, 0);
  restore_macro_state();  // the stopped state is the saved one
  EXPECT_EQ(Defining_Keyboard_Macro, 0);
}

TEST_F(Messages, MessageTexts)
{
  message("hello");
  EXPECT_STREQ(Message_Buffer, "hello");
  clear_message();
  EXPECT_STREQ(Message_Buffer, " ");  // so the next update blanks the line
  message(std::string(400, 'm').c_str());
  EXPECT_EQ(strlen(Message_Buffer), 255u);
  Executing_Keyboard_Macro = 1;
  message("during replay");
  EXPECT_EQ(strlen(Message_Buffer), 255u);
}

TEST_F(Messages, BatchModeWritesEveryMessageAndErrorToStandardError)
{
  Batch = 1;
  Stderr_Capture err;
  message("one");
  msg_error("two");
  msg_error("three");  // not kept, still written
  flush_message("four");
  message("");
  EXPECT_EQ(err.text(), "one\ntwo\nthree\nfour\n");
  EXPECT_STREQ(Error_Buffer, "two");
}

// ---- The key reader ---------------------------------------------------------------------

static std::vector<int> string_keys(const char *s)
{
  std::vector<int> keys;
  Read_This_Character = s;
  while (Read_This_Character != nullptr) keys.push_back(tev_getkey());
  return keys;
}

TEST_F(Messages, KeyboardStringNotation)
{
  EXPECT_EQ(string_keys("^Xa\\^^?\\\\\xE0^"), (std::vector<int>{24, 'a', '^', 127, '\\', -32, '^'}));
  EXPECT_EQ(string_keys("^@"), (std::vector<int>{0}));
  buffer_keystring("k", 1);
  Read_This_Character = "";  // a used-up string falls through to the keyboard
  EXPECT_EQ(tev_getkey(), 'k');
  EXPECT_EQ(Read_This_Character, nullptr);
}

TEST_F(Messages, MacroBytesComeBackSignExtended)
{
  Macro_Buffer[0] = 0xE0;
  Macro_Buffer[1] = 'H';
  Macro_Ptr_Max = Macro_Buffer + 2;
  Executing_Keyboard_Macro = 1;
  EXPECT_EQ(tev_getkey(), -32);
  EXPECT_EQ(tev_getkey(), 'H');
  buffer_keystring("z", 1);
  EXPECT_EQ(tev_getkey(), 'z');  // the end of the macro switches replay off
  EXPECT_EQ(Executing_Keyboard_Macro, 0);
}

TEST_F(Messages, KeyStoreHoldsTwelveKeysThenRestarts)
{
  buffer_keystring("abcdefghijklmn", 14);
  for (int i = 0; i < 12; i++) tev_getkey();
  EXPECT_STREQ((char *)Key_Buffer, "abcdefghijkl");
  tev_getkey();  // the 13th is not stored: the store starts again
  EXPECT_EQ(Key_Bufferp, Key_Buffer);
  tev_getkey();
  EXPECT_EQ(Key_Buffer[0], 'n');
}

// Every byte written out by the macro's text form reads back as itself.
TEST_F(Messages, MacroTextReplaysEveryByte)
{
  for (int c = 0; c < 256; c++) Macro_Buffer[c] = (unsigned char)c;
  Macro_Ptr_Max = Macro_Buffer + 256;
  std::string text = macro_text();
  EXPECT_EQ(text.substr(0, 4), "^@^A");
  EXPECT_NE(text.find("\\^"), std::string::npos);
  EXPECT_NE(text.find("\\\\"), std::string::npos);
  std::vector<int> keys = string_keys(text.c_str());
  ASSERT_EQ(keys.size(), 256u);
  for (int c = 0; c < 256; c++) EXPECT_EQ(keys[c] & 0xFF, c);
}

TEST_F(Messages, LastMacroRefusals)
{
  init_interpreter_once();
  Kiln_Error_Routine = [](const char *) {};
  Defining_Keyboard_Macro = 1;
  get_last_macro();
  EXPECT_STREQ(Error_Buffer, "Complete Macro first!");
  reset_state();
  get_last_macro();
  EXPECT_STREQ(Error_Buffer, "Macro not defined.");
  EXPECT_EQ(KLstack_depth(), 0);
  Kiln_Error_Routine = nullptr;
}

// ---- Prompts in batch mode: one key per line, the end of input aborts -----------------

TEST_F(Messages, YesOrNoAsksUntilAnswered)
{
  Batch = 1;
  Stderr_Capture err;
  {
    Stdin_Pipe in("m\na\ny\nb\ne\n\ny\ne\ns\n\n");
    EXPECT_EQ(get_yes_no("Really"), 1);
  }
  EXPECT_NE(err.text().find("Really? (yes or no) \nyes or no!\n"), std::string::npos);
  EXPECT_EQ(Kiln_Error, 0);  // the complaint did not fail the question
  {
    Stdin_Pipe in("n\no\n\n");
    EXPECT_EQ(get_yes_no("Again"), 0);
  }
  {
    Stdin_Pipe in("y\ne\n");  // input ends mid-answer
    EXPECT_EQ(get_yes_no("Last"), -1);
  }
  EXPECT_EQ(KLKeyBoard_Quit, 1);
}

TEST_F(Messages, ReadingALine)
{
  Batch = 1;
  Stderr_Capture err;
  int len = -1;
  {
    Stdin_Pipe in("\n");
    char *answer = read_from_minibuffer("File:", "dflt.txt", nullptr, &len);
    ASSERT_NE(answer, nullptr);
    EXPECT_STREQ(answer, "dflt.txt");  // an empty answer takes the default
    EXPECT_EQ(len, 8);
    free(answer);
  }
  EXPECT_EQ(Mini_Prompt, "File: (default: dflt.txt) ");
  EXPECT_EQ(Mini_Prompt_Width, 26);
  {
    Stdin_Pipe in("b\nx\n\x7f\nc\n\r\n");
    char *answer = read_from_minibuffer("Edit:", nullptr, "a", &len);
    EXPECT_STREQ(answer, "abc");  // the initial text, one byte taken back
    free(answer);
  }
  {
    Stdin_Pipe in("q\n\x07\nz\n\n");
    EXPECT_EQ(read_from_minibuffer("Abort:", nullptr, nullptr, &len), nullptr);
  }
  MiniBuffer_Active = 1;  // prompts do not nest
  EXPECT_EQ(read_from_minibuffer("Nested:", nullptr, nullptr, &len), nullptr);
}

TEST_F(Messages, LongPromptsAreKeptWhole)
{
  Batch = 1;
  Stderr_Capture err;
  std::string question(300, 'w'), dflt(4000, 'd');
  Stdin_Pipe in("\n");
  char *answer = read_from_minibuffer(question.c_str(), dflt.c_str(), nullptr, nullptr);
  EXPECT_EQ(Mini_Prompt.size(), question.size() + 1 + 10 + dflt.size() + 2);
  EXPECT_EQ(std::string(answer), dflt);
  free(answer);
}

TEST_F(Messages, ReadMiniPushesTheAnswerOrNothing)
{
  Batch = 1;
  Stderr_Capture err;
  init_interpreter_once();
  {
    Stdin_Pipe in("\n");
    mini_read("Name:", "given", "");
  }
  {
    Stdin_Pipe in("");
    mini_read("Name:", "given", "");
  }
  ASSERT_EQ(KLstack_depth(), 2);
  EXPECT_STREQ(KLRun_Stack[0].v.s_val, "given");
  EXPECT_STREQ(KLRun_Stack[1].v.s_val, "");
  while (KLstack_depth() > 0) KLdo_pop();
}
