// Fuzzes the loader: preprocessor, tokenizer and parser over arbitrary text,
// with a recording compile step. Input: one mode byte, then the source.
// Mode bit 0: read the source through a host reader (lines may hold NUL
// bytes) instead of as a string; bit 1: hand it to the postfix reader.
// Checks: every word fits the compile step's buffer, a clean load emits
// balanced braces, and the parser is usable for the next load.
#include "kiln/klerr.h"
#include "kiln/klparse.h"
#include "kiln/klprepr.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Words;
long Braces;

void quiet(const char *) {}

void record(char *word) {
  size_t n = strlen(word);
  if (n > 255) abort();
  if (strcmp(word, "{") == 0) Braces++;
  if (strcmp(word, "}") == 0) Braces--;
  if (Words.size() < 4096) {
    Words += word;
    Words += ' ';
  }
}

// Host source: lines of the input as they are, NUL bytes included.
struct Lines {
  std::vector<std::string> lines;
  size_t next;
};

const char *read_line(Kiln_Load_Object *obj) {
  Lines *l = (Lines *)obj->handle;
  return l->next < l->lines.size() ? l->lines[l->next++].c_str() : nullptr;
}

int open_host(Kiln_Load_Object *obj) {
  if (obj->kind != 'B') return KL_LOAD_NOT_HANDLED;
  obj->read = read_line;
  return 0;
}

void check_usable() {
  Kiln_Error = 0;
  Words.clear();
  Kiln_load_string("y = f(2);");
  if (Kiln_Error != 0 || Words != "2 f =y ") abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = false;
  if (!ready) {
    Kiln_Error_Routine = quiet;
    KLcompile_ptr = record;
    Kiln_User_Open_Kiln_Object = open_host;
    KLdefine_for_ifdef("MSDOS");
    ready = true;
  }
  if (size == 0) return 0;
  int mode = data[0];
  std::string src((const char *)data + 1, size - 1);
  Kiln_Error = 0;
  Words.clear();
  Braces = 0;

  if (mode & 2) {
    Kiln_rpn_interpret(src.c_str());
  } else if (mode & 1) {
    Lines l{{}, 0};
    size_t start = 0;
    while (start <= src.size()) {
      size_t nl = src.find('\n', start);
      size_t end = nl == std::string::npos ? src.size() : nl + 1;
      l.lines.push_back(src.substr(start, end - start));
      start = end + (nl == std::string::npos);
    }
    Kiln_Load_Object obj = {};
    obj.kind = 'B';
    obj.handle = &l;
    Kiln_load_object(&obj);
  } else {
    Kiln_load_string(src.c_str());
  }
  bool raw_lines = src.find("\n.") != std::string::npos || src.compare(0, 1, ".") == 0;
  if (!(mode & 2) && Kiln_Error == 0 && !raw_lines && Braces != 0) abort();
  check_usable();
  return 0;
}
