// wtev.exe: the windowed editor's program entry. Its front end is the
// window of src/mswin; the rest is the shared editor.
#include "mswin/mswin.h"
#include "mswin/mswstub.h"
#include "startup/main.h"

int main(int argc, char **argv) {
  mswin_install_front_end(&Mswin_Front_End);
  return tev_main(argc, argv);
}
