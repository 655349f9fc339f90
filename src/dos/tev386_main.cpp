// tev386: the console editor's program entry. Its front end is the console
// layer over the PC services; the rest is the shared editor.
#include "dos/dosinit.h"
#include "startup/main.h"

int main(int argc, char **argv) {
  Tev_Front_End = &Dos_Front_End;
  return tev_main(argc, argv);
}
