// tev386's own command-line words: "--help" and "--version", taken only as
// the sole argument so that no other command line changes meaning.
#pragma once
#include <cstdio>

int dos_argument_hook(int argc, char **argv); // the start-up's argument hook; exits after --help/--version
void dos_print_usage(FILE *out);              // the options and the environment
void dos_print_version(FILE *out);            // version and build revision
