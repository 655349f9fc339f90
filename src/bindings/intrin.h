// The editor's intrinsic functions and variables (placeholder: the entry
// point start-up calls).
#pragma once

int init_tev_intrinsics(void);  // register the editor's tables; 1 when done, 0 on failure
