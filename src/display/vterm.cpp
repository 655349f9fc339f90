// Virtual terminal (placeholder: the fast-path cell operations do nothing
// until the virtual screen lands).
#include "display/vterm.h"

void vins(unsigned char c) {}
void vdel(void) {}
