// The editor's functions and variables as scripts see them.
#pragma once
#include <string>
#include <vector>

// The builds whose tables differ (bits of a row's mark)
enum {
  TEV_BUILD_DOS = 1,   // tev386
  TEV_BUILD_WIN = 2,   // wtev
  TEV_BUILD_BOTH = 3
};

int init_tev_intrinsics(void);         // register `Tev`, `TevLine`, then the front end's tables; 1 when done, 0 on failure
int tev_front_end_variable(const char *name, void *storage); // a front end's storage behind one of Tev's
                                       // variables (ALT_CHAR, MOUSE_*); 1, or 0 when there is no such variable
void tev_refresh_path_variables(void); // TEV_LIBRARY and TEV_ROOT follow the library path found
std::vector<std::string> tev_intrinsic_layout(const char *table, int build); // a table's names in a build, in order
