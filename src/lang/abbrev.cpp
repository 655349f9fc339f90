// Abbreviation tables and their script interface, and the expansion of the
// word before the point that self-insert asks for in abbreviation mode.
#include "lang/abbrev.h"

#include <string.h>

#include <new>

#include "core/buffer.h"
#include "core/cmds.h"
#include "core/ins.h"
#include "core/report.h"
#include "core/text.h"
#include "kiln/klstd.h"
#include "kiln/kltypes.h"

// Keeps up to ten abbreviation tables in fixed slots and replaces a typed abbreviation with its
// expansion. A buffer holds the slot number of its table, or -1, and falls back on the table named
// Global, so a slot number has to stay meaningful while a buffer holds it. A table must exist
// before definitions are added to it or a buffer selects it. Self-insert reaches expand_abbrev
// through a command hook set during static initialization, and that call looks up the word before
// the point in the current table.
Abbrev_Table *Abbrev_Tables[ABBREV_TABLES];
static Abbrev_Table *Global_Abbrev_Table;

static const char No_Table[] = "Table does not exist.";

int find_abbrev_table(const char *name) {
  for (int i = 0; i < ABBREV_TABLES; i++)
    if (Abbrev_Tables[i] != nullptr && strcmp(Abbrev_Tables[i]->name, name) == 0) return i;
  return -1;
}

static Abbrev_Table *table_or_error(const char *name) {
  int i = find_abbrev_table(name);
  if (i < 0) msg_error(No_Table);
  return i < 0 ? nullptr : Abbrev_Tables[i];
}

// An existing name keeps its slot but loses its definitions, so buffers already using that slot
// carry on with the emptied table.
void create_abbrev_table(const char *name, const char *word_chars) {
  int i = find_abbrev_table(name);
  if (i < 0) {
    for (i = 0; i < ABBREV_TABLES && Abbrev_Tables[i] != nullptr; i++) {}
    if (i == ABBREV_TABLES) {
      msg_error("Abbrev Table Quota reached.");
      return;
    }
    Abbrev_Tables[i] = new (std::nothrow) Abbrev_Table;
    if (Abbrev_Tables[i] == nullptr) {
      msg_error("Malloc error.");
      return;
    }
  }
  Abbrev_Table *t = Abbrev_Tables[i];
  // Plain new leaves the struct uninitialized. This clear sets the count to 0, marks the slots
  // empty and supplies the NUL after the 15-byte name copy below.
  memset(t, 0, sizeof *t);
  const char *range = word_chars[0] ? word_chars : Tev_Word_Range;
  KLmake_lut(t->word_chars, (const unsigned char *)range, 0);
  strncpy(t->name, name, sizeof t->name - 1);
  if (strcmp(t->name, "Global") == 0) Global_Abbrev_Table = t;
}

void delete_abbrev_table(const char *name) {
  int i = find_abbrev_table(name);
  if (i < 0) {
    msg_error(No_Table);
    return;
  }
  // The fallback pointer aliases the slot, so it must be dropped before the delete leaves it
  // dangling.
  if (Global_Abbrev_Table == Abbrev_Tables[i]) Global_Abbrev_Table = nullptr;
  delete Abbrev_Tables[i];
  Abbrev_Tables[i] = nullptr;
  Buffer *b = CBuf;
  if (b == nullptr) return;
  // A later table can take over the freed slot, and a buffer still holding its number would
  // silently switch to that table. The walk ends on coming back to CBuf or at a null link.
  do {
    if (b->abbrev_table == i) b->abbrev_table = -1;
    b = b->next;
  } while (b != CBuf && b != nullptr);
}

void define_abbrev(const char *table, const char *abbrev, const char *expansion) {
  Abbrev_Table *t = table_or_error(table);
  if (t == nullptr || t->count >= ABBREV_SLOTS) return;
  size_t a = strlen(abbrev), e = strlen(expansion);
  // Both strings and their two NULs must fit in 48 bytes, so a + e can be 46 at most.
  if (a + e + 1 >= ABBREV_SLOT_SIZE) {
    msg_error("Expansion is too long.");
    return;
  }
  for (int i = 0; i < ABBREV_SLOTS; i++) {
    char *slot = t->entries[i];
    // Slots fill from the front and are not emptied one by one, so an existing definition is met
    // before the first empty slot.
    if (slot[0] != 0 && strcmp(slot, abbrev) != 0) continue;
    memcpy(slot, abbrev, a + 1);
    // For "teh" and "the" the slot holds teh, NUL, the, NUL, so the expansion starts at index 4.
    memcpy(slot + a + 1, expansion, e + 1);
    t->count++;  // a replaced definition counts too
    return;
  }
}

void use_abbrev_table(const char *name) {
  int i = find_abbrev_table(name);
  if (i < 0) msg_error(No_Table);
  else CBuf->abbrev_table = i;
}

int abbrev_table_p(const char *name) { return find_abbrev_table(name) >= 0; }

// The buffer's table, else the global one.
static Abbrev_Table *current_table(void) {
  int i = CBuf != nullptr ? CBuf->abbrev_table : -1;
  if (i >= 0 && i < ABBREV_TABLES && Abbrev_Tables[i] != nullptr) return Abbrev_Tables[i];
  return Global_Abbrev_Table;
}

static void put_range_byte(std::string *s, int c) {
  if (c == '\\') *s += '\\';
  *s += (char)c;
}

// Turns the lookup table back into text by joining neighbouring bytes into runs: a to z plus the
// underscore gives "_a-z". Bytes below 33, the space among them, are left out.
std::string abbrev_word_range(const Abbrev_Table *t) {
  std::string s;
  // The hyphen goes first and breaks the runs below, so it cannot be read as a range sign between
  // two characters.
  if (t->word_chars[(unsigned char)'-']) s += '-';
  int c = 33;
  while (c < 256) {
    if (c == '-' || !t->word_chars[c]) {
      c++;
      continue;
    }
    int last = c;
    while (last + 1 < 256 && last + 1 != '-' && t->word_chars[last + 1]) last++;
    put_range_byte(&s, c);
    if (last > c) {
      s += '-';
      put_range_byte(&s, last);
    }
    c = last + 1;
  }
  return s;
}

void what_abbrev_table(void) {
  Abbrev_Table *t = current_table();
  if (t == nullptr) {
    // Two values are pushed in either case, so the caller can pop a fixed number.
    Kiln_push_string("");
    Kiln_push_string("");
    return;
  }
  Kiln_push_string(t->name);
  Kiln_push_string(abbrev_word_range(t).c_str());
}

std::string dump_abbrev_table(const char *name) {
  Abbrev_Table *t = table_or_error(name);
  if (t == nullptr) return std::string();
  // Replacements raise the count too, so it can exceed the filled slots, hence the test for empty
  // ones.
  for (int i = 0; i < t->count && i < ABBREV_SLOTS; i++) {
    const char *slot = t->entries[i];
    if (slot[0] == 0) continue;
    std::string line = std::string(slot) + "\t" + (slot + strlen(slot) + 1) + "\n";
    ins_chars((const unsigned char *)line.data(), (int)line.size());
  }
  return abbrev_word_range(t);
}

int list_abbrev_tables(void) {
  int n = 0;
  while (n < ABBREV_TABLES && Abbrev_Tables[n] != nullptr) Kiln_push_string(Abbrev_Tables[n++]->name);
  return n;
}

int expand_abbrev(int ch) {
  Abbrev_Table *t = current_table();
  // Typing another word character would lengthen the word, so expansion waits for a byte outside
  // the table's set.
  if (t == nullptr || t->count == 0 || CLine == nullptr || t->word_chars[ch & 0xFF]) return 0;
  if (Point > CLine->len) return 0;
  // With the point at 7 in "see teh", the walk stops at 4 and the word is 3 bytes long.
  int start = Point;
  while (start > 0 && t->word_chars[CLine->data[start - 1]]) start--;
  int len = Point - start;
  if (len == 0 || len >= ABBREV_MAX_WORD) return 0;
  for (int i = 0; i < t->count && i < ABBREV_SLOTS; i++) {
    const char *slot = t->entries[i];
    if ((int)strlen(slot) != len || memcmp(slot, CLine->data + start, (size_t)len) != 0) continue;
    const char *expansion = slot + len + 1;
    int n = (int)strlen(expansion);
    Point = start;
    deln(len);
    if (CBuf->flags & BUFFER_OVERWRITE) deln(n);
    ins_chars((const unsigned char *)expansion, n);
    return 1;
  }
  return 0;
}

// Typing expands abbreviations and blinks delimiters (core/cmds); in place
// before any code runs.
[[maybe_unused]] static const bool Expand_Hook_Installed = (Command_Hooks.expand_abbrev = expand_abbrev, true);
