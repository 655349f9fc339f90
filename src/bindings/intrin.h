// The editor's functions and variables as scripts see them.
#pragma once

int init_tev_intrinsics(void);         // register `Tev` and `TevLine`; 1 when done, 0 on failure
void tev_refresh_path_variables(void); // TEV_LIBRARY and TEV_ROOT follow the library path found
