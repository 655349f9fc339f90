// The editing commands keys are bound to (motion, typing, deletion, line
// kill, indentation, paging, quoting) and the text utilities scripts use
// (skip and test functions, columns, indentation).
#pragma once
#include "core/buffer.h"
#include "kiln/klkeymap.h"

// Script variables of the text commands.
struct User_Vars_Type {
  int wrap;         // WRAP: the wrap column (78)
  int tab_default;  // TAB_DEFAULT: tab width of new buffers (8)
  int c_indent;     // C_INDENT: indentation step of the C mode scripts (3)
  int c_brace;      // C_BRACE (2)
  int max_hits;     // MAX_HITS: modifying commands between autosaves (300)
};
extern User_Vars_Type User_Vars;   // WRAP, TAB_DEFAULT, C_INDENT, C_BRACE, MAX_HITS
extern int Kill_Line_Feature;      // KILL_LINE_FEATURE (1): kill_line at a line start takes the line
extern int Indented_Text_Mode;     // WRAP_INDENTS (0): re-indent after wrapping
#define WRAP_MODE 0x1              // bit of Buffer.modes: wrap while typing

extern int Case_Sensitive;                // CASE_SEARCH (0): looking_at and the searches of lang

// The command being run, as the command loop (input/keymap) sets it.
extern int *Repeat_Factor;                // the pending prefix argument, or null
extern KL_Command_Type Last_Key_Function; // what the last binding called (a string binding's text, cast)

// What the commands ask of the modules above core, installed by them before
// any code runs; each may be null (then the command does without).
struct Command_Hooks_Type {
  int (*read_key)(void);                  // input: the next key, as a key sequence reads it
  int (*expand_abbrev)(int c);            // lang: expand the abbreviation before the point, c about to be typed
  void (*blink_match)(unsigned char c);   // lang: show the delimiter a typed closer matches
  int (*exit_prompt)(void);               // input: "exit_mini", Return in the minibuffer
  int (*page_prompt)(int down);           // input: paging while the minibuffer is current
  // input: for a typed character of several keys (UTF-8 mode)
  void (*unget_key)(int key);             // give the key read_key just returned back to its source
  int (*key_waiting)(void);               // the source of keys has one without waiting
  int (*sequence_first)(void);            // the first key of the two-key sequence just run, else -1
};
extern Command_Hooks_Type Command_Hooks;

// Motion commands
int previous_char_cmd(void);   // "previous_char_cmd"
int next_char_cmd(void);       // "next_char_cmd"
int previous_line_cmd(void);   // "previous_line_cmd": keeps the goal column
int next_line_cmd(void);       // "next_line_cmd"
int pageup_cmd(void);          // "page_up"
int pagedown_cmd(void);        // "page_down"
int scroll_left(void);         // "scroll_left": show columns further right
int scroll_right(void);        // "scroll_right"
int eol_cmd(void);             // "eol_cmd": end of line, trailing blanks trimmed

// Typing and deleting
int ins_char_cmd(void);                   // "self_insert_cmd": the byte of LAST_CHAR
int newline(void);                        // "newline"
int newline_and_indent(void);             // "newline_and_indent"
int indent_line(void);                    // "indent_line": as the previous line
int delete_char_cmd(void);                // "delete_char_cmd"
int backward_delete_char_cmd(void);       // "backward_delete_char"
int backward_delete_char_untabify(void);  // "backward_delete_char_untabify"
int kill_line(void);                      // "kill_line": into the paste buffer
int trim_whitespace(void);                // "trim_whitespace" ("trim"): blanks around the point
int quoted_insert(void);                  // "quoted_insert"
// A paste from the terminal, inserted as it came (no bindings, indentation
// or wrap): CR LF and a lone CR become the line end; in a prompt the
// answer takes it up to its first line end. One command, so one undo group.
int insert_pasted_text(const unsigned char *text, int len);
// A paste reaches the key reader as the key sequence NUL, PASTE_KEY_SCAN,
// bound to nothing; its text comes from the front end's hook (1 and a
// malloc'd text, 0 when none waits).
enum { PASTE_KEY_SCAN = 0xFE };
extern int (*X_Take_Paste_Hook)(char **text, int *len);
int paste_from_terminal(void);  // the waiting paste inserted; 0 when there is none

// Columns and indentation (scripts)
int get_current_indent(int *first);  // indentation width of CLine; first non-blank offset in *first
void indent_to(int column);          // re-indent CLine to a 0-based column
void insert_whitespace(int n);       // "whitespace": n columns, tabs when TAB allows
int goto_column1(int n);             // "goto_column_best_try": nearest reachable column
void goto_column(int n);             // "goto_column": pads short lines with whitespace

// Skipping and testing (scripts)
void skip_whitespace(void);             // "skip_white"
void skip_chars(const char *set);      // "skip_chars": forward over a character class
void bskip_chars(const char *set);     // "bskip_chars": backward over it
int looking_at(const char *text);       // "looking_at": 1 if text follows the point
int buffer_visible_by_name(const char *name); // "buffer_visible": windows showing the buffer
