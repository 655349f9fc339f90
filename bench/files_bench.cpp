// Whole-process benchmark of the file layer: reads a file into a buffer
// and writes the buffer back out, as a batch run will. Usage:
//   files_bench IN OUT
// Time it as a whole process beside `cat IN > OUT` and another editor.
#include <cstdio>

#include "core/buffer.h"
#include "files/file.h"

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: files_bench IN OUT\n");
    return 2;
  }
  switch_to_buffer(make_buffer());
  uniquely_name_buffer("bench");
  int lines = read_file(argv[1]);
  if (lines < 0) {
    fprintf(stderr, "files_bench: cannot read %s\n", argv[1]);
    return 1;
  }
  if (write_whole_buffer(argv[2]) != lines) {
    fprintf(stderr, "files_bench: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
