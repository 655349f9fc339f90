// Runs arbitrary Kiln text through the real loader and engine, with a step
// limit so that loops end; every input must leave the interpreter usable.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "kiln/kiln.h"
#include "kiln/klerr.h"
#include "kiln/klparse.h"
#include "kiln/klstd.h"

static long Steps;

// Every code sequence counts; past the limit the run is broken off.
static void step_limit(void) {
  if (++Steps > 20000 && Kiln_Error == 0) Kiln_Error = KL_USER_BREAK;
}

static int no_shell(const char *) { return 0; }  // never run what a fuzzer writes
static void quiet(const char *) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static int ready;
  if (!ready) {
    ready = init_Kiln();
    Kiln_System_Routine = no_shell;
    Kiln_Error_Routine = quiet;
    Kiln_Dump_Routine = quiet;
    Kiln_Interrupt = step_limit;
  }
  std::string text((const char *)data, size);
  if (text.find("evalfile") != std::string::npos || text.find("putenv") != std::string::npos) return 0;
  Steps = 0;
  Kiln_Error = 0;
  Kiln_load_string(text.c_str());
  Kiln_restart(1);
  Kiln_Error = 0;
  while (KLstack_depth() > 0) KLdo_pop();
  // Still usable: a small program gives its answer.
  Steps = 0;
  Kiln_load_string("define fuzz_check(a) { return a * 2; } fuzz_check(21);");
  int v = 0;
  if (Kiln_Error || Kiln_pop_integer(&v) || v != 42) abort();
  Kiln_Error = 0;
  return 0;
}
