// Kiln's compile step, code storage and execution engine.
// Owns the compile state, the lexical frames and the run loop.
#include "kiln/kiln.h"

void KLcompile(char *word) { (void)word; }
void Kiln_restart(int reset_frames) { (void)reset_frames; }
