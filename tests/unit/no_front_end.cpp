// For tests of the editor without a front end: the names the editor still
// reaches its front end by at link time. In batch mode there is no terminal
// to take, as with the console, and one never taken needs no giving back;
// anything else ends the test, so a test that needs the front end says so
// at once. The console's script
// variables keep their start values. The headless front end replaces this.
#include <cstdio>
#include <cstdlib>

#include "dos/doscons.h"
#include "dos/dosmouse.h"
#include "input/sysdep.h"
#include "startup/main.h"

[[noreturn]] static void not_linked(const char *name) {
  fprintf(stderr, "%s: this test links no front end\n", name);
  abort();
}

int PC_Alt_Char = 27;
JMouse_Type JMouse;

void init_tty(void) {
  if (!Batch) not_linked("init_tty");
}
void reset_tty(void) {}
int sys_shell_escape(void) { not_linked("sys_shell_escape"); }
int sys_System(const char *command) { not_linked("sys_System"); }
void x_warp_pointer(void) { not_linked("x_warp_pointer"); }
void x_copy_region_to_cutbuffer(void) { not_linked("x_copy_region_to_cutbuffer"); }
int x_insert_cutbuffer(void) { not_linked("x_insert_cutbuffer"); }
