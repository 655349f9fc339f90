// Prompts: the prompt text and state, reading an answer, yes-or-no
// questions and "read_mini".
#pragma once
#include <string>

// ---- Prompts -------------------------------------------------------------------------
// The prompt text is built without a fixed limit; only its drawing is bound
// by the screen width.
extern std::string Mini_Prompt;  // the prompt as displayed before the minibuffer text
extern int Mini_Prompt_Width;    // its width in screen columns
extern int Exit_From_MiniBuffer; // set by "exit_mini": the prompt's loop ends
char *read_from_minibuffer(const char *prompt, const char *dflt, const char *initial, int *len); // malloc'd answer, or null
int get_yes_no(const char *question); // 1 yes, 0 no, -1 aborted
void mini_read(const char *prompt, const char *dflt, const char *initial); // "read_mini": pushes the answer, "" when aborted

