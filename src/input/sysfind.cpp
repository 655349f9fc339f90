// Directory search as the front ends' services give it, first then next:
// the file-name services do the matching (their path convention decides the
// rules) and the matches are handed out one at a time, in name order.
#include "input/sysdep.h"

#include <string>
#include <vector>

#include "input/misc.h"

static std::vector<std::string> Find_Matches; // what sys_findnext still hands out
static size_t Find_Next;                       // the next entry of Find_Matches

int sys_findfirst(const char *pattern, std::string &name) {
  Find_Next = 0;
  file_search(pattern, Find_Matches);
  return sys_findnext(name);
}

int sys_findnext(std::string &name) {
  if (Find_Next >= Find_Matches.size()) return 0;
  name = Find_Matches[Find_Next++];
  return 1;
}
