// The usage and version texts of tev386 and the argument hook that prints
// them. The hook runs before the terminal is touched, so printing and
// leaving draws nothing.
#include "dos/dosusage.h"

#include <cstdlib>
#include <cstring>

#include "startup/main.h"
#include "tev_revision.h"  // TEV_BUILD_REVISION, written by the build

// Answers a command line holding just one of two words by printing to standard output and ending
// the process. The hook compares the word and passes the matching printer to a shared helper,
// which flushes and picks the exit status; the printers themselves neither flush nor exit.
static const char Usage_Text[] =
    "Usage: tev [-secure] [+N] [FILE]...\n"
    "       tev [-secure] -batch [+N] [FILE]...\n"
    "       tev [-secure] -script SCRIPT [ARG]...\n"
    "       tev --help | --version\n"
    "\n"
    "A programmable text editor for programmers (tev386 is the same program).\n"
    "\n"
    "Options, only in this order:\n"
    "  -secure         refuse running commands: the script functions \"system\"\n"
    "                  and \"suspend\" and the command sys_spawn_cmd (^Z); nothing\n"
    "                  else is refused, scripts may still write, delete and\n"
    "                  rename any file you may: it is not a sandbox\n"
    "  -batch          no screen: load the start-up script, visit the FILEs,\n"
    "                  read keys from standard input, one line a key\n"
    "  -script SCRIPT  no screen: load the start-up script, then run SCRIPT\n"
    "  +N FILE         visit FILE at line N\n"
    "  --help          print this text and exit\n"
    "  --version       print the version and exit\n"
    "\n"
    "Environment:\n"
    "  TEV_ROOT        the installation root; the library is its lib/\n"
    "  TEV_LIBRARY     the library path, directories separated by commas;\n"
    "                  wins over TEV_ROOT. Without either the library is\n"
    "                  PREFIX/share/tev/lib beside PREFIX/bin/tev386, else the\n"
    "                  program's own directory\n"
    "  HOME            the directory that \"~\" names in file names\n"
    "  COMSPEC         the command interpreter of \"system\" (else /bin/sh)\n"
    "  SHELL           the shell started by suspend when there is no job control\n"
    "\n"
    "A standard input that is not a terminal is read into the buffer \"*stdin*\".\n"
    "Exit status: 0 after quitting, 255 after a fatal error.\n";

// fputs takes the text literally, so a percent sign added to it needs no doubling.
void dos_print_usage(FILE *out) { fputs(Usage_Text, out); }

// The revision fills a %s, so the build must define it as a string, not a bare number.
void dos_print_version(FILE *out) { fprintf(out, "tev %s (%s)\n", Tev_Version, TEV_BUILD_REVISION); }

// Exits with 1 when the text could not be written (a full disk, a closed pipe).
static void print_and_exit(void (*print)(FILE *)) {
  print(stdout);
  // Output is buffered, so a full disk may show only at the flush; ferror also catches a write
  // that failed earlier, during print.
  exit(fflush(stdout) != 0 || ferror(stdout) ? 1 : 0);
}

int dos_argument_hook(int argc, char **argv) {
  // argc counts the program name: "tev --help" gives 2 and goes on, "tev --help x" gives 3 and
  // returns 1.
  if (argc != 2 || Tev_Secure_Mode) return 1;
  // No return is needed after a match, since print_and_exit ends in exit.
  if (strcmp(argv[1], "--help") == 0) print_and_exit(dos_print_usage);
  if (strcmp(argv[1], "--version") == 0) print_and_exit(dos_print_version);
  return 1;
}
