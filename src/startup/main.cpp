// Start-up and exit (placeholder until the start-up sequence lands).
#include "startup/main.h"

int tev_main(int argc, char **argv) { return 0; }
