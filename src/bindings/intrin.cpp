// The editor's intrinsic functions and variables (placeholder: the entry
// point start-up calls; the tables come with the bindings work).
#include "bindings/intrin.h"

int init_tev_intrinsics(void) { return 1; }
