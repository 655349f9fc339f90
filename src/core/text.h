// Text-mode editing: paragraph boundaries and filling, breaking lines at
// the wrap column, centring, smart quotes, case and table transforms of the
// region, and the word characters of word motion.
#pragma once

// State
extern char Tev_Word_Range[256];         // word characters in lookup-table notation ("a-z" ranges)
extern unsigned char Translate_Table[256]; // TRANSLATE_ARRAY's storage: translate_region's table (all 0)

// Paragraphs
int forward_paragraph(void);       // "forward_paragraph": to the end of the next separator or last line; 1
int backward_paragraph(void);      // "backward_paragraph": to the previous separator's start; 0 on the first line
int text_format_paragraph(void);   // command "format_paragraph": fill to WRAP; 0 on a separator line
int narrow_paragraph(void);        // command "narrow_paragraph": fill with WRAP less the indentation; 0 too indented

// Lines
void wrap_line(int format);        // break the current line before WRAP; format: normalise blanks first
void run_wrap_hook(void);          // the buffer's "wrap_hook", when it has one (self-insert after a wrap)
int center_line(void);             // command "center_line"
int text_smart_quote(void);        // command "text_smart_quote": ` or ' by what precedes the point

// Region transforms (the point comes back)
void transform_region(int kind);   // "xform_region": 'u' upper, 'd' lower, 'c' capitalise lines, else swap case
void translate_region(void);       // "translate_region": every byte c of the region becomes Translate_Table[c]

// Word characters
void define_word(const char *chars); // "define_word": at most 255 characters are kept
const char *default_word_chars(void); // the start-up word characters of this build and locale
void skip_word_chars(void);          // "skip_word_chars"
void skip_non_word_chars(void);      // "skip_non_word_chars"
void bskip_word_chars(void);         // "bskip_word_chars"
void bskip_non_word_chars(void);     // "bskip_non_word_chars"
