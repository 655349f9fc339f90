// Kiln's compile step and execution engine: postfix words in, code out, run.
#pragma once

void KLcompile(char *word);              // compile one postfix word
void Kiln_restart(int reset_frames);     // unwind the interpreter after an error
