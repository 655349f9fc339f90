// The headless front end: nothing to take or give back, no shell to hand
// the user, no command runner, no keys or tables of its own. The layout of
// the editor's tables is tev386's, so byte-compiled files of the editor's
// own tables load the same.
#include "headless/headless.h"

#include "bindings/intrin.h"

static void no_terminal(void) {}
static int no_shell(void) { return -1; }
static int no_system(const char *command) { return -1; }

const Front_End Headless_Front_End = {
    "headless",
    TEV_BUILD_DOS,
    nullptr,      // no options of its own
    no_terminal,  // get_terminfo: the display keeps its no-op hooks
    no_terminal,  // init_tty
    no_terminal,  // reset_tty
    no_shell,
    no_system,
    nullptr,      // no keys of its own
    nullptr,      // no tables of its own
    nullptr,      // holds no keys
};
