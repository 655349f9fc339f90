// Abbreviation tables: named sets of abbreviation/expansion pairs with their
// own word characters, chosen per buffer, and expansion on self-insert.
#pragma once
#include <string>

#define ABBREV_SLOTS 48        // definitions per table
#define ABBREV_SLOT_SIZE 48    // bytes of a slot: abbreviation, NUL, expansion, NUL
#define ABBREV_TABLES 10       // tables at once
#define ABBREV_MAX_WORD 24     // words this long or longer are never expanded

struct Abbrev_Table {
  int count;                                    // definitions made, replacements included
  char entries[ABBREV_SLOTS][ABBREV_SLOT_SIZE]; // first byte 0: an empty slot
  unsigned char word_chars[256];                // non-zero for word bytes
  char name[16];
};

extern Abbrev_Table *Abbrev_Tables[ABBREV_TABLES]; // the table slots

// Tables
int find_abbrev_table(const char *name);          // slot of the table, or -1
void create_abbrev_table(const char *name, const char *word_chars); // "create_abbrev_table"
void delete_abbrev_table(const char *name);       // "delete_abbrev_table"
void define_abbrev(const char *table, const char *abbrev, const char *expansion); // "define_abbrev"
void use_abbrev_table(const char *name);          // "use_abbrev_table"
int abbrev_table_p(const char *name);             // "abbrev_table_p"
void what_abbrev_table(void);                     // "what_abbrev_table": pushes the name and range
std::string dump_abbrev_table(const char *name);  // "dump_abbrev_table": inserts; returns the range
int list_abbrev_tables(void);                     // "list_abbrev_tables": pushes names; their count
std::string abbrev_word_range(const Abbrev_Table *t); // word characters as a range string

// Expansion
int expand_abbrev(int ch);                        // 1 when the word before the point was expanded
