// tev386: the DOS console front end's program entry.
#include "startup/main.h"

int main(int argc, char **argv) { return tev_main(argc, argv); }
