// Load time of scripts from source and from their byte-compiled form, side by
// side in one run: lib/site.kl and a generated script of about 5,000 lines, each
// compiled once and then loaded repeatedly in both forms, alternating.
// Usage: bytecompile_bench SITE.kl WORK_DIR
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "bindings/intrin.h"
#include "dos/dosinit.h"
#include "kiln/kiln.h"
#include "kiln/klerr.h"
#include "kiln/klmisc.h"
#include "kiln/klparse.h"
#include "kiln/klstd.h"

namespace {

void to_stderr(const char *text) { fprintf(stderr, "%s\n", text); }

std::string read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// 417 functions of twelve lines (the global table holds 500 names):
// declarations, loops, conditions, arrays, strings with escapes, calls of
// intrinsics and of each other.
std::string generated_script(void) {
  std::string s;
  char buf[2048], call[64];
  for (int i = 0; i < 417; i++) {
    if (i == 0) snprintf(call, sizeof call, "1");
    else snprintf(call, sizeof call, "gen_f%d (0, 1)", i - 1);
    snprintf(buf, sizeof buf,
             "define gen_f%d (a, b)\n"
             "{\n"
             "   variable s = \"text %d \\t with escapes\\n\", i, n = 0, t;\n"
             "   for (i = 0; i < a; i++) n += strlen (s) * b;\n"
             "   if (n > 100) n = n mod 7; else n = n + %s;\n"
             "   while (n > 0) { n--; if (n == 3) break; }\n"
             "   t = create_array ('i', 4, 1);\n"
             "   t[0] = n; t[1] = t[0] * 2;\n"
             "   switch (n) { case 1: n = 2; } { case 2: n = 3; }\n"
             "   !if (strcmp (s, \"x\")) n = -n;\n"
             "   return Sprintf (\"%%d-%%s\", t[1], extract_element (\"a:b:c\", 1, ':'), 2);\n"
             "}\n",
             i, i, call);
    s += buf;
  }
  return s;
}

int load_or_die(const std::string &path) {
  Kiln_Error = 0;
  Kiln_load_file(path.c_str());
  if (Kiln_Error != 0) {
    fprintf(stderr, "bytecompile_bench: loading %s failed\n", path.c_str());
    exit(1);
  }
  while (KLstack_depth() > 0) KLdo_pop();
  return 0;
}

double seconds_for(const std::string &path, int repeats) {
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < repeats; i++) load_or_die(path);
  auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(t1 - t0).count();
}

void measure(const char *label, const std::string &kl, int repeats) {
  if (Kiln_byte_compile_file(kl.c_str(), 0) != 0) {
    fprintf(stderr, "bytecompile_bench: compiling %s failed\n", kl.c_str());
    exit(1);
  }
  std::string klc = kl + "c";
  load_or_die(kl);  // warm both forms once
  load_or_die(klc);
  double best_kl = 1e30, best_klc = 1e30;
  for (int round = 0; round < 5; round++) {  // alternate, keep the best round of each
    double a = seconds_for(kl, repeats), b = seconds_for(klc, repeats);
    if (a < best_kl) best_kl = a;
    if (b < best_klc) best_klc = b;
  }
  int lines = 0;
  for (char c : read_file(kl)) lines += c == '\n';
  printf("%-14s %6d %8zu %8zu %12.4f %12.4f %7.2f\n", label, lines, read_file(kl).size(), read_file(klc).size(),
         1e3 * best_kl / repeats, 1e3 * best_klc / repeats, best_kl / best_klc);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: bytecompile_bench SITE.kl WORK_DIR\n");
    return 2;
  }
  Tev_Front_End = &Dos_Front_End;  // its tables as tev386 registers them
  if (!init_Kiln() || !init_tev_intrinsics()) {
    fprintf(stderr, "bytecompile_bench: the interpreter did not start\n");
    return 1;
  }
  // Files are read as named, without the editor's library path or messages.
  Kiln_User_Open_Kiln_Object = nullptr;
  Kiln_Error_Routine = to_stderr;

  std::string dir = argv[2];
  std::string site = dir + "/site.kl", gen = dir + "/generated.kl";
  std::ofstream(site, std::ios::binary) << read_file(argv[1]);
  std::ofstream(gen, std::ios::binary) << generated_script();

  printf("%-14s %6s %8s %8s %12s %12s %7s\n", "script", "lines", "kl_bytes", "klc_bytes", "source_ms", "klc_ms",
         "ratio");
  measure("site.kl", site, 2000);
  measure("generated.kl", gen, 20);
  return 0;
}
