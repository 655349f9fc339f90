// wtev.exe: the windowed editor's program entry. Its front end is the
// window of src/mswin; the rest is the shared editor.
#include "mswin/mswin.h"
#include "startup/main.h"

int main(int argc, char **argv) {
  Tev_Front_End = &Mswin_Front_End;
  return tev_main(argc, argv);
}
