// Kiln's standard intrinsics (placeholder: the entry point start-up calls;
// the tables come with the interpreter work).
#include "kiln/klstd.h"

int init_Kiln(void) { return 0; }
