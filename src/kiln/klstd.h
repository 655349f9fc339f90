// Kiln's standard intrinsics (placeholder: the entry point start-up calls).
#pragma once

int init_Kiln(void);  // initialise the interpreter; 0 on success
