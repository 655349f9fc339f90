// Start-up and exit: the program's entry, options, batch mode, the library
// path, the orderly and the fatal exits.
#pragma once

int tev_main(int argc, char **argv);  // everything main does; the programs call it
