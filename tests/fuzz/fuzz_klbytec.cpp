// Fuzzes byte-compiled text. Input: one mode byte, then the text.
// Mode bit 0 clear: the text is loaded as a byte-compiled file through the
// real compile step and engine (damaged lengths, codes that address no
// record, stray words); nothing may read out of bounds. Mode bit 0 set: the
// text is a source file that is byte compiled; a compile that succeeds must
// give a file whose every line holds whole words only, ending in its last line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "kiln/kiln.h"
#include "kiln/klerr.h"
#include "kiln/klmisc.h"
#include "kiln/klparse.h"
#include "kiln/klstd.h"

namespace {

void quiet(const char *) {}

// Scripts run here: every code sequence counts, and a long run is a break.
long Steps;
void step_limit(void) {
  if (++Steps > 20000 && Kiln_Error == 0) Kiln_Error = KL_USER_BREAK;
}

// Intrinsics that reach outside the process do nothing here.
void inert(void) {}
int inert_int(char *) { return 0; }
void inert_two(char *, int *) {}

void disarm(const char *name, void *fun) {
  for (Kiln_Name_Record *r = KL_Basic_Table; r->hash != 0; r++)
    if (strcmp(r->name, name) == 0) r->value = fun;
}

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

void load_compiled(const std::string &text) {
  Lines l{{}, 0};
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    size_t end = nl == std::string::npos ? text.size() : nl + 1;
    l.lines.push_back(text.substr(start, end - start));
    start = end;
  }
  Kiln_Load_Object obj = {};
  obj.kind = 'B';
  obj.handle = &l;
  Kiln_load_object(&obj);
}

// Every line after the two header lines: ".@", then length bytes that
// announce words ending on the same line.
void check_well_formed(const std::string &file) {
  size_t pos = 0;
  int n = 0;
  while (pos < file.size()) {
    size_t nl = file.find('\n', pos);
    if (nl == std::string::npos) abort();  // the file ends with a newline
    std::string line = file.substr(pos, nl - pos);
    pos = nl + 1;
    if (n++ < 2) continue;
    if (pos == file.size() && line == "% tev-end") return;
    if (line.compare(0, 2, ".@") != 0) abort();
    for (size_t i = 2; i < line.size();) {
      size_t len = (unsigned char)line[i];
      if (len < 33 || i + 1 + (len - 32) > line.size()) abort();
      i += 1 + (len - 32);
    }
  }
  abort();  // no last line
}

std::string Dir;  // scratch directory for compiled sources, removed at exit

void remove_dir(void) {
  remove((Dir + "/f.kl").c_str());
  remove((Dir + "/f.klc").c_str());
  rmdir(Dir.c_str());
}

void compile_source(const std::string &src) {
  if (Dir.empty()) {
    char tmpl[] = "/tmp/fuzz_klbytec.XXXXXX";
    if (mkdtemp(tmpl) == nullptr) abort();
    Dir = tmpl;
    atexit(remove_dir);
  }
  const std::string &dir = Dir;
  std::string kl = dir + "/f.kl", klc = kl + "c";
  FILE *f = fopen(kl.c_str(), "wb");
  if (f == nullptr) abort();
  fwrite(src.data(), 1, src.size(), f);
  fclose(f);
  remove(klc.c_str());
  if (Kiln_byte_compile_file(kl.c_str(), 0) == 0) {
    f = fopen(klc.c_str(), "rb");
    if (f == nullptr) abort();
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
    check_well_formed(out);
  }
  remove(klc.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = false;
  if (!ready) {
    if (!init_Kiln()) abort();
    disarm("system", (void *)inert_int);
    disarm("putenv", (void *)inert);
    disarm("evalfile", (void *)inert_int);
    disarm("byte_compile_file", (void *)inert_two);
    Kiln_Error_Routine = quiet;
    Kiln_Dump_Routine = quiet;
    Kiln_Interrupt = step_limit;
    Kiln_User_Open_Kiln_Object = open_host;
    ready = true;
  }
  if (size == 0) return 0;
  std::string text((const char *)data + 1, size - 1);
  Kiln_Error = 0;
  Steps = 0;
  if (data[0] & 1) compile_source(text);
  else load_compiled(text);
  Kiln_Error = 0;
  Kiln_restart(1);
  while (KLstack_depth() > 0) KLdo_pop();
  Kiln_Error = 0;
  return 0;
}
