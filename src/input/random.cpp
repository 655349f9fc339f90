// The script's random numbers: one generator, seeded from the clock and the
// process or by the script.
#include "input/random.h"

#include <ctime>

#include "host/sysdep.h"
#include "kiln/klerr.h"

// ---- Random numbers -------------------------------------------------------------------

static unsigned long long Random_State = 1;

static unsigned int next_random(void)
{
  Random_State = Random_State * 6364136223846793005ULL + 1442695040888963407ULL;
  return (unsigned int)(Random_State >> 33);  // 31 bits
}

static long process_id(void)
{
  return sys_process_id();
}

int make_random_number(int seed, int n)
{
  if (seed == -1) Random_State = (unsigned long long)((long)time(nullptr) & process_id());
  else if (seed != 0) Random_State = (unsigned int)seed;
  if (n <= 0) {
    if (Kiln_Error == 0) Kiln_Error = KL_INVALID_PARAM;
    return 0;
  }
  return (int)(next_random() % (unsigned int)n);
}


int random_intrinsic(int *seed, int *range) { return make_random_number(*seed, *range); }
