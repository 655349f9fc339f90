// Benchmark driver: loads one Kiln source file with the standard intrinsics
// and prints what the script left on top of the stack.
#include <cstdio>
#include <cstdlib>

#include "kiln/kiln.h"
#include "kiln/klerr.h"
#include "kiln/klparse.h"
#include "kiln/klstd.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: kiln_run FILE.kl\n");
    return 2;
  }
  if (!init_Kiln()) {
    fprintf(stderr, "kiln_run: init_Kiln failed\n");
    return 1;
  }
  if (!Kiln_load_file(argv[1]) || Kiln_Error) return 1;
  if (KLstack_depth() > 0) {
    Kiln_Object *top = KLStack_Pointer - 1;
    if (top->data_type == INT_TYPE)
      printf("%d\n", top->v.i_val);
    else if (top->data_type == STRING_TYPE)
      printf("%s\n", top->v.s_val);
  }
  return 0;
}
