// cmdrelay: runs one command line made of its arguments and leaves the exit
// status and the last message in the result file. It never prints anything.
#include <new>
#include <string>

#include "relay/relay.h"

static const char *Relay_Message = "";  // the last message (a constant text); every report replaces it

static void keep_message(const char *message) { Relay_Message = message; }

int main(int argc, char **argv) {
  int status;
  try {
    std::string line;
    for (int i = 1; i < argc; i++) {
      if (i > 1) line += ' ';
      line += argv[i];
    }
    status = relay_command(line.c_str(), keep_message);
  } catch (const std::bad_alloc &) {
    Relay_Message = "Malloc error";
    status = -1;
  }
  if (relay_write_result(status, Relay_Message) != 0) {
    Relay_Message = "Unable to open tmp file.";
    return -1;
  }
  return 0;
}
