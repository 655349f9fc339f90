// Byte-compiled script files: the writer that stands in for the compile step
// while a source loads, the compaction of names into record codes, and the
// comment lines (the tables' signature first, an end mark last) by which a
// loader tells a whole file made against its own tables.
#include "kiln/klmisc.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "kiln/kiln.h"
#include "kiln/klconfig.h"
#include "kiln/klerr.h"
#include "kiln/klparse.h"
#include "kiln/kltoken.h"
#include "kiln/kltypes.h"

// ---- Writer state (one byte compilation at a time; nothing runs meanwhile) --------

int KLByte_Compiling = 0;

static FILE *BC_File;                       // the temporary output
static int BC_Preprocess_Only;              // method nonzero: words are written unchanged
static int BC_Counter;                      // the line-length counter
static int BC_Decl;                         // inside a declaration list [ ... ]
static int BC_Def;                          // 0 none, 1 in a function body, -1 its name comes next
static int BC_After_Block;                  // the previous word was }
static std::vector<std::string> BC_Locals;  // locals of the function being written
static std::vector<std::string> BC_Held;    // words of that function, written after its name
static std::vector<std::string> BC_New_Globals; // created by the parser, not yet declared
static int BC_Global_Mark;                  // global records seen so far

static const char BC_Signature_Prefix[] = "% tev-tables ";  // the second line, before the signature
static const char BC_Trailer[] = "% tev-end";                // the last line of a complete file

// Words the compile step handles before any name lookup, some by context:
// they are written as they are, so that they mean what they mean in source.
static const char *const BC_Plain_Words[] = {
    "return", "break", "continue", "exch", "not", "~", "chs", "sign", "abs", "sqr", "mul2",
    ":", "{", "}", "(", ")", "[", "]",
};

static int is_plain_word(const char *word) {
  for (const char *w : BC_Plain_Words)
    if (strcmp(w, word) == 0) return 1;
  // string and number literals, assignments and references
  if (word[0] == '"' || word[0] == '&') return 1;
  if (word[0] <= '9' && Kiln_guess_type(word) == INT_TYPE) return 1;
  if (word[0] == '=' || strncmp(word, "+=", 2) == 0 || strncmp(word, "-=", 2) == 0 ||
      strncmp(word, "++", 2) == 0 || strncmp(word, "--", 2) == 0)
    return 1;
  return 0;
}

static int is_writer_local(const char *word) {
  for (const std::string &l : BC_Locals)
    if (l == word) return 1;
  return 0;
}

// "@#" + k + three letters for record m of the static table k - 3 places
// from the newest: 1 written to out, 0 in no static table, -1 a static
// record beyond what the code can address (the name is written as it is).
static int static_code(const char *word, char *out, size_t size) {
  unsigned char h = KLhash_name(word);
  int k = 0;
  for (KLName_Table *t = KLName_Table_Root; t != nullptr; t = t->next, k++) {
    for (int m = t->first[h] < 0 ? t->count : t->first[h]; m < t->count; m++) {
      const Kiln_Name_Record *r = &t->table[m];
      if (r->hash != h || strcmp(r->name, word) != 0) continue;
      if (m >= 26 * 26 * 26 || '3' + k > 127) return -1;
      snprintf(out, size, "@#%c%c%c%c", '3' + k, 'A' + m / 676, 'A' + m / 26 % 26, 'A' + m % 26);
      return 1;
    }
  }
  return 0;
}

char *KLbyte_compile_name(const char *word) {
  static char out[KL_TOKEN_SIZE + 8];
  snprintf(out, sizeof out, "%s", word);
  if (BC_Preprocess_Only || word[0] == 0) return out;
  if (BC_After_Block) {
    // only a directive may follow }: anything else stays an error, as in source
    if (kiln_eqs_name(word, KL_Directives) != 0) snprintf(out, sizeof out, "@#0%s", word);
    return out;
  }
  if (BC_Def == -1 || word[0] == '"') return out;
  if (kiln_eqs_name(word, KL_Binary_Ops) != 0) {
    snprintf(out, sizeof out, "@#1%s", word);
  } else if (is_plain_word(word)) {
    // written as it is
  } else if (is_writer_local(word)) {
    snprintf(out, sizeof out, "@#2%s", word);
  } else if (int found = static_code(word, out, sizeof out)) {
    if (found < 0) snprintf(out, sizeof out, "%s", word);
  } else if (Kiln_find_name(word) != nullptr) {
    snprintf(out, sizeof out, "@#2%s", word);
  }
  return out;
}

// Follows the words that change how the next ones are compacted.
static void track_word(const char *word) {
  if (BC_Decl) {
    if (strcmp(word, "]") == 0) BC_Decl = 0;
    else if (BC_Def == 1) BC_Locals.push_back(word);
  } else if (BC_Def == -1) {
    BC_Def = 0;
    BC_Locals.clear();
  } else if (strcmp(word, "[") == 0) {
    BC_Decl = 1;
  } else if (strcmp(word, "(") == 0 && BC_Def == 0) {
    BC_Def = 1;
    BC_Locals.clear();
  } else if (strcmp(word, ")") == 0 && BC_Def == 1) {
    BC_Def = -1;
  }
}

// A word no reader could take back: too long for its length byte, or holding
// a byte that ends a line.
static int unwritable(const char *w, size_t len) {
  return len > KL_BC_MAX_WORD || memchr(w, '\n', len) != nullptr || (len > 0 && w[len - 1] == '\r');
}

// One length byte, then the word, on a new line when this one is full.
static void put_word(const std::string &w) {
  int len = (int)w.size();
  if (BC_Counter + len > KL_BC_LINE_LIMIT) {
    fputs("\n.@", BC_File);
    BC_Counter = len;
  } else {
    BC_Counter += len;
  }
  fputc(len + 32, BC_File);
  fwrite(w.data(), 1, (size_t)len, BC_File);
  BC_Counter++;
}

// global_variable creates its names while the source is parsed and leaves no
// word for them; the file declares them itself, at top level, so that they
// exist when it is loaded into another session.
static void note_new_globals(void) {
  for (; BC_Global_Mark < KL_MAX_GLOBALS && Kiln_Name_Table[BC_Global_Mark].hash != 0; BC_Global_Mark++)
    if (Kiln_Name_Table[BC_Global_Mark].kind == KL_GLOBAL_KIND)
      BC_New_Globals.push_back(Kiln_Name_Table[BC_Global_Mark].name);
}

static void declare_new_globals(void) {
  if (BC_New_Globals.empty()) return;
  put_word("[");
  for (const std::string &g : BC_New_Globals) put_word(g);
  put_word("]");
  BC_New_Globals.clear();
}

// KLcompile_ptr while byte compiling. The words of a function definition are
// held until its name, so that globals it creates are declared before it.
static void write_word(char *word) {
  if (Kiln_Error != 0) return;
  note_new_globals();
  char *w = BC_Decl ? word : KLbyte_compile_name(word);
  track_word(word);
  BC_After_Block = !BC_Decl && strcmp(word, "}") == 0;
  size_t len = strlen(w);
  if (len == 0) return;
  if (unwritable(w, len)) {
    Kiln_doerror(len > KL_BC_MAX_WORD ? "Word too long to byte compile." : "Word cannot be byte compiled.");
    return;
  }
  if (BC_Def != 0) {
    BC_Held.push_back(w);
    return;
  }
  declare_new_globals();
  for (const std::string &h : BC_Held) put_word(h);
  BC_Held.clear();
  put_word(w);
}

// ---- Table signature ------------------------------------------------------------------

static void fnv(uint64_t *h, const void *data, size_t n) {
  const unsigned char *p = (const unsigned char *)data;
  for (size_t i = 0; i < n; i++) {
    *h ^= p[i];
    *h *= 1099511628211ull;
  }
}

// Every table newest first, with its name, its records' names and kinds in
// order: whatever moves a record changes the signature.
const char *KLtables_signature(void) {
  static char text[32];
  uint64_t h = 14695981039346656037ull;
  for (KLName_Table *t = KLName_Table_Root; t != nullptr; t = t->next) {
    fnv(&h, t->name, strlen(t->name) + 1);
    for (int m = 0; m < t->count; m++) {
      fnv(&h, t->table[m].name, strlen(t->table[m].name) + 1);
      fnv(&h, &t->table[m].kind, 1);
    }
    fnv(&h, "\n", 1);
  }
  snprintf(text, sizeof text, "%016llx", (unsigned long long)h);
  return text;
}

// A line of words: ".@", then length bytes that each announce a word ending
// on the same line.
static int words_line_ok(const std::string &line) {
  if (line.compare(0, 2, ".@") != 0) return 0;
  for (size_t i = 2; i < line.size();) {
    size_t len = (unsigned char)line[i];
    if (len < 33 || i + 1 + (len - 32) > line.size()) return 0;
    i += 1 + (len - 32);
  }
  return 1;
}

// The header with this session's signature, whole lines of words, and the
// last line: a damaged, cut or foreign file is not used.
int KLbyte_compiled_matches(const char *klc_path) {
  FILE *f = klc_path != nullptr ? fopen(klc_path, "rb") : nullptr;
  if (f == nullptr) return -1;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  int failed = ferror(f);
  fclose(f);
  if (failed || text.empty() || text.back() != '\n') return 0;
  std::vector<std::string> lines;
  for (size_t pos = 0; pos < text.size();) {
    size_t nl = text.find('\n', pos);
    std::string line = text.substr(pos, nl - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    pos = nl + 1;
  }
  if (lines.size() < 4 || lines[0] != ".@" || lines[1] != BC_Signature_Prefix + std::string(KLtables_signature()) ||
      lines.back() != BC_Trailer)
    return 0;
  for (size_t i = 2; i + 1 < lines.size(); i++)
    if (!words_line_ok(lines[i])) return 0;
  return 1;
}

// ---- Files -----------------------------------------------------------------------------

// Flushes the file to the disk and closes it; 0 when all of it was written.
static int finish_file(FILE *f) {
  int bad = fflush(f) != 0 || ferror(f);
  if (!bad) bad = KLsync_file(f) != 0;
  if (fclose(f) != 0) bad = 1;
  return bad ? -1 : 0;
}

static void start_writer(int method) {
  BC_Preprocess_Only = method != 0;
  BC_Decl = BC_Def = BC_After_Block = 0;
  BC_Locals.clear();
  BC_Held.clear();
  BC_New_Globals.clear();
  BC_Global_Mark = 0;
  note_new_globals();
  BC_New_Globals.clear();  // only names created from here on are declared
  fputs(".@\n", BC_File);
  fputs(BC_Signature_Prefix, BC_File);
  fputs(KLtables_signature(), BC_File);
  fputs("\n.@", BC_File);
  BC_Counter = 1;
}

// The source goes through the ordinary loader with the writer in place of the
// compile step. The output is written under a temporary name and takes the
// real name only after a complete compile, so a failed compile never leaves
// a broken file that would be preferred to its source.
int Kiln_byte_compile_file(const char *source, int method) {
  std::string src = source != nullptr ? source : "";
  std::string out = src + "c", tmp = out + ".tmp";
  if (!src.empty()) BC_File = KLcreate_temporary(tmp);
  if (src.empty() || BC_File == nullptr) {
    BC_File = nullptr;
    Kiln_Error_Message = "Error opening .klc file for byte compiling";
    return Kiln_doerror(out.c_str());
  }
  start_writer(method);
  Kiln_Load_Object obj = {};
  obj.kind = 'C';
  obj.name = src.c_str();
  KLcompile_ptr = write_word;
  KLByte_Compiling = 1;
  int r = Kiln_load_object(&obj);
  KLByte_Compiling = 0;
  KLcompile_ptr = KLcompile;
  BC_Locals.clear();

  if (r == KL_LOAD_CANNOT_OPEN || r == KL_LOAD_NOT_HANDLED || Kiln_Error != 0) {
    BC_Held.clear();
    fclose(BC_File);
    BC_File = nullptr;
    remove(tmp.c_str());
    std::string text = Kiln_Error == 0 ? "Error opening " + src + " for byte compiling."
                                       : "Kiln Error: line " + std::to_string(obj.line_num) +
                                             ": file: " + (obj.name != nullptr ? obj.name : src.c_str());
    return Kiln_doerror(text.c_str());
  }
  note_new_globals();  // a last global_variable without an initial value
  declare_new_globals();
  for (const std::string &h : BC_Held) put_word(h);  // a definition a raw line left open
  BC_Held.clear();
  fputc('\n', BC_File);
  fputs(BC_Trailer, BC_File);
  fputc('\n', BC_File);
  FILE *f = BC_File;
  BC_File = nullptr;
  if (finish_file(f) != 0 || KLreplace_file(tmp, out) != 0) {
    remove(tmp.c_str());
    Kiln_Error_Message = "Error writing .klc file for byte compiling";
    return Kiln_doerror(out.c_str());
  }
  return 0;
}

void KLdo_byte_compile_file(char *source, int *method) { Kiln_byte_compile_file(source, *method); }
