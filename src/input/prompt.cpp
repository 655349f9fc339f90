// Prompts: the prompt text, reading an answer in the minibuffer (or key by
// key in batch runs), yes-or-no questions and "read_mini".
#include "input/prompt.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/keys.h"
#include "core/report.h"
#include "core/view.h"
#include "display/screen.h"
#include "display/window.h"
#include "input/ledit.h"
#include "input/macro.h"
#include "input/messages.h"
#include "kiln/klerr.h"
#include "kiln/klkeymap.h"
#include "kiln/kltypes.h"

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

