// Virtual terminal (placeholder: the fast-path cell operations are no-ops
// until the virtual screen lands).
#pragma once

void vins(unsigned char c);  // insert a character cell at the cursor
void vdel(void);             // delete the character cell at the cursor
