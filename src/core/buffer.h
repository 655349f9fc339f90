// Buffers: the buffer record and ring, the current-position globals, the
// motion primitives, marks and spots, regions and narrowing.
#pragma once
#include <string>
#include "core/line.h"

struct Syntax_Table;       // syntax tables
struct Kiln_Name_Record;   // script functions used as per-buffer hooks
struct User_Mark_Type;     // user marks (core/paste.h)
struct Window;             // the window record (core/view.h)

// A position record: marks, spots, user marks and each window's two
// remembered positions. n is absolute: LineNum + hidden_above when set.
struct Mark {
  Line *line;   // the line the position is on
  int point;    // byte offset in that line
  int n;        // absolute line number
  Mark *next;   // the record below this one on its stack (null at the bottom)
  int flags;    // MARK_VISIBLE for a mark that highlights the region
};
#define MARK_VISIBLE 0x2

// One active narrowing, linked innermost first.
struct Narrow_Type {
  Narrow_Type *prev;  // the enclosing narrowing, or null
  int ntop;           // lines hidden above by this narrowing
  int nbot;           // lines hidden below by this narrowing
  Line *before;       // line just before the stretch, or null
  Line *after;        // line just after the stretch, or null
  Line *beg;          // the buffer's first line before this narrowing
  Line *end;          // the buffer's last line before this narrowing
  int is_region;      // 1: made by narrow_to_region (two line ends to remove)
};

// A buffer owns its lines, marks, spots, narrowings, user marks, undo ring
// and column colours. beg/end bound the accessible stretch; line, point,
// linenum and max_linenum are valid only while the buffer is not current.
struct Buffer {
  Line *beg;                 // first line (of the stretch while narrowed)
  Line *end;                 // last line (of the stretch while narrowed)
  Line *line;                // saved current line
  int point;                 // saved point
  int linenum;               // saved line number
  int max_linenum;           // saved line count
  std::string file;          // file name without directory; empty: visits no file
  std::string dir;           // directory, with a trailing separator
  char name[50];             // buffer name, unique in the ring
  int flags;                 // BUFFER_* bits
  Narrow_Type *narrow;       // innermost narrowing, or null
  int hidden_above;          // lines hidden above the stretch by all narrowings
  int hidden_below;          // lines hidden below the stretch
  Mark *marks;               // top of the mark stack
  Mark *spots;               // top of the spot stack
  User_Mark_Type *user_marks;// user marks of this buffer
  int modes;                 // set_mode bits; 0x1 wrap mode
  void *keymap;              // keymap used while current (Global_Map for new buffers)
  Buffer *next, *prev;       // circular buffer ring
  char mode_name[13];        // mode name for the status line
  int hits;                  // modifying commands since the last autosave
  unsigned long c_time;      // time stamp of the visited file as last seen
  void *undo;                // undo ring (core/undo), or null
  int tab;                   // tab width (TAB while current)
  int sd;                    // selective display (SELECTIVE_DISPLAY while current)
  Mark spot_pool[4];         // storage of the first four spots
  Mark mark_pool[4];         // storage of the first four marks
  int marks_in_pool;         // mark_pool entries in use (0-4)
  int spots_in_pool;         // spot_pool entries in use (0-4)
  int vis_marks;             // visible marks on the stack
  char status_line[80];      // own status-line format; empty for the default
  Kiln_Name_Record *par_sep, *indent_hook, *newline_indent_hook, *wrap_hook; // set_buffer_hook
  int column_colors_on;      // non-zero while per-column colours are used
  unsigned char *column_colors; // one colour byte per screen column, or null (malloc'd)
  int abbrev_table;          // abbreviation table index, -1 for none
  Syntax_Table *syntax_table;// syntax table
};

// Buffer flag bits
#define BUFFER_MODIFIED     0x0001
#define BUFFER_AUTOSAVE     0x0002
#define BUFFER_FILE_CHANGED 0x0004
#define BUFFER_READ_ONLY    0x0008
#define BUFFER_OVERWRITE    0x0010
#define BUFFER_UNDO         0x0020
#define BUFFER_BURIED       0x0040
#define BUFFER_SAVE_NO_ASK  0x0080
#define BUFFER_NO_BACKUP    0x0100
#define BUFFER_BINARY       0x0200
#define BUFFER_CRLF         0x0400
#define BUFFER_ABBREV       0x0800
#define BUFFER_ALL_NEWLINES 0x1000

struct Buffer_Local_Type {
  int tab;  // TAB
  int sd;   // SELECTIVE_DISPLAY
};

// Current position
extern Buffer *CBuf;          // the current buffer
extern Line *CLine;           // the current line of CBuf
extern int Point;             // byte offset in CLine, from 0 (POINT)
extern int LineNum;           // number of CLine, from 1 at beg (what_line)
extern int Max_LineNum;       // lines from beg to end
extern Buffer_Local_Type Buffer_Local; // the current buffer's TAB and SELECTIVE_DISPLAY
extern int Goal_Column;       // column vertical motion tries to keep
extern const char *Read_Only_Error; // "Buffer is read only!"
extern int New_Buffer_CRLF;   // 1: new buffers write CR-LF line ends (Windows build); 0: the host's LF

// Buffers and the ring
Buffer *make_buffer(void);             // new empty buffer linked before CBuf
void delete_buffer(Buffer *buffer);    // free a buffer that is not current
void uniquely_name_buffer(const char *name); // give CBuf a name unique in the ring
void buffer_filename(const char *directory, const char *file); // dir, file, name of CBuf
Buffer *find_buffer(const char *name); // buffer of that name, or null
int buffer_exists(Buffer *buffer);     // 1 if in the ring
Buffer *find_file_buffer(const char *path); // buffer visiting that file, or null
int switch_to_buffer(Buffer *buffer);  // 1 when the current buffer changed
int erase_buffer(void);                // delete all text of CBuf; 1
void mark_buffer_modified(int flag);   // set or clear BUFFER_MODIFIED
int minibuffer_is_current(void);       // 1 while the active minibuffer is CBuf

// Motion
int bob(void);                 // beginning of buffer; 1
int eob(void);                 // end of buffer; 0 when there is no line
int bol(void);                 // beginning of line; 1
int eol(void);                 // end of line; 0 for an empty line
int bobp(void);                // 1 at the beginning of the buffer
int eobp(void);                // 1 at the end of the buffer
int bolp(void);                // 1 at the beginning of a line
int eolp(void);                // 1 at the end of a line
int nextline(int n);           // down n lines; lines moved
int prevline(int n);           // up n lines; lines moved
int forwchars(int n);          // right n characters; characters moved
int backwchars(int n);         // left n characters; characters moved
int goto_line(int n);          // go to line n (1 when below 1); lines moved
int clamp_point(void);         // bring Point inside CLine as eol would place it; the point

// Marks and spots
void push_mark(void);          // push a mark at the point
int pop_mark(int go);          // pop the top mark, going there when go; 0 without one
int set_mark_cmd(void);        // command "set_mark_cmd"
int exchange_point_mark(void); // command "exchange"; 0 without a mark
void goto_mark(Mark *position);// go to a position (nearer stretch end when hidden)
void push_spot(void);          // push a spot at the point
int pop_spot(void);            // go to the top spot and pop it; 0 without one
int mark_spot(void);           // command "mark_spot"
int check_region(int push);    // order mark and point; 0 without a mark ("Set mark first.")

// Narrowing
int narrow_to_lines(void);     // "narrow": the lines from the mark's to the point's
int narrow_to_region(void);    // "narrow_to_region": exactly the region's characters
int widen_buffer(Buffer *buffer);       // remove every narrowing (before whole-buffer saves); 0 if none
int widen(void);               // "widen": undo CBuf's innermost narrowing of either kind
int widen_region(void);        // "widen_region": the same

// ---- The prompt's buffers (the minibuffer, input/ledit, sets them) -----------------
extern Buffer *MiniBuffer;       // the minibuffer's buffer while a prompt is active, else null
extern int MiniBuffer_Active;    // non-zero while a prompt is active (MINIBUFFER_ACTIVE)
extern Buffer *Last_Buffer;      // the buffer "switch_to_buffer" offers first, or null

// ---- What a new buffer starts with, from the modules that own it -------------------
// input/keymap installs the keymap, lang/syntax the syntax table; null until then.
struct Buffer_Defaults_Type {
  void *(*keymap)(void);                // Global_Map
  Syntax_Table *(*syntax_table)(void);  // the default syntax table
};
extern Buffer_Defaults_Type Buffer_Defaults;
