// Syntax tables and what is built on them: bracket matching, the delimiter
// blink, the string/comment state at the point, keyword lists, the syntax
// highlighter of screen rows and the colour objects.
#pragma once
#include "core/buffer.h"
#include "display/vterm.h"

// Table flags
#define SYN_CASE_FOLD       1    // keywords compared in lower case
#define SYN_COLUMN1_COMMENT 2    // a line starting with neither blank nor digit is a comment
#define SYN_C_EXTRAS        4    // "*" continuation lines; "//" with two-byte comments
#define SYN_QUOTE_SEQUENCE  8    // the quote char starts a highlighted control sequence
#define SYN_TWO_BYTE        256  // comment delimiters are two bytes
#define SYN_EOL_COMMENT     512  // comments end at the end of the line

// Char flags
#define SYN_WORD     1
#define SYN_NUMBER   2
#define SYN_DELIM    4
#define SYN_QUOTE    8
#define SYN_STRING   16
#define SYN_OPEN     32
#define SYN_CLOSE    64
#define SYN_COMMENT  128
#define SYN_OPERATOR 256
#define SYN_TAG_OPEN 512
#define SYN_TAG_CLOSE 1024

#define SYN_MAX_KEYWORD 20        // longest keyword
#define SYN_NAME_LEN 15           // characters of a table name that count

struct Syntax_Table {
  unsigned char string_char1, string_char2;
  int flags;
  unsigned char comment_start1, comment_start2;
  unsigned char comment_end1, comment_end2;
  unsigned char quote_char;
  unsigned char preprocess_char;
  unsigned short char_flags[256];
  unsigned char matching[256];
  char name[SYN_NAME_LEN + 1];
  char *keywords[2][SYN_MAX_KEYWORD]; // [table][length - 1], malloc'd, or null
  Syntax_Table *next;
};

// Colour objects the highlighter gives
enum {
  COLOR_OPERATOR = 5, COLOR_NUMBER = 6, COLOR_STRING = 7, COLOR_COMMENT = 8,
  COLOR_DELIMITER = 9, COLOR_PREPROCESS = 10, COLOR_KEYWORD = 14, COLOR_KEYWORD1 = 15
};

extern Syntax_Table Default_Syntax_Table; // brackets only; not in the named list
extern int Blink_Flag;                    // BLINK: blink the matching opener (1)
extern int C_Bra_Newline;                 // C_BRA_NEWLINE: for C mode scripts (1)
extern int C_Comment_Hint;                // C_COMMENT_HINT: for C mode scripts, read-only (0)

// Tables
void init_syntax_tables(void);            // Default_Syntax_Table; hooks the highlighter to the display
Syntax_Table *find_syntax_table(const char *name); // by the first 15 characters, or null
void create_syntax_table(const char *name);         // "create_syntax_table"
void use_syntax_table(const char *name);            // "use_syntax_table"
void set_syntax_flags(const char *name, int flags); // "set_syntax_flags": ORs the low 8 bits
void define_syntax(void);                           // "define_syntax": pops its own arguments
void define_keywords_n(const char *name, const char *words, int length, int table); // pushes the old list

// Matching
int find_matching_delimiter(int ch);      // "find_matching_delimiter": 1, 0, -1, -2 or 2
int goto_match(void);                     // "goto_match" command
void blink_match(void);                   // "blink_match"
int parse_to_point(void);                 // -1 in a string, -2 in a comment, else 0

// Colours and highlighting
int color_number(const char *name);       // object number of a colour name, or -1
void set_color(const char *name, const char *fg, const char *bg);  // "set_color"
void set_color_object(int n, const char *fg, const char *bg);      // "set_color_object"
void set_column_colors(int colour, int first, int last);           // "set_column_colors"
void init_syntax_highlight(void);         // per window update: sets Mode_Has_Syntax_Highlight
