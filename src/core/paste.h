// The paste buffer, region copy and delete, rectangles, user marks (the
// positions scripts hold as values) and the numbered kill array.
#pragma once
#include <string>
#include "core/buffer.h"

// A position held by a script; it follows the text like a mark and becomes
// invalid (USER_MARK_INVALID) when its buffer is deleted. The script value
// (user class USER_MARK_CLASS) owns the record.
struct User_Mark_Type {
  Mark m;           // line, point, n; m.next is unused
  User_Mark_Type *next; // next user mark of the same buffer
  int flags;        // USER_MARK_INVALID
  Buffer *buffer;   // owning buffer; null once invalid
};
#define USER_MARK_INVALID 0x1
#define USER_MARK_CLASS 128   // the editor's user class number

// The hidden buffers. Each copy or kill replaces the buffer as a whole; an
// old one that is current or shown in a window is kept as an ordinary
// hidden buffer instead of being freed under its user.

// Regions and the paste buffer
Buffer *paste_buffer(void);                  // the live paste buffer, or null
int copy_region_to_buffer(Buffer *target);   // the region into target at its point; 1, or 0
int copy_to_pastebuffer(void);               // command "copy_region": a new paste buffer holds the region
int yank(void);                              // command "yank"; 0 without a paste buffer
int delete_region(void);                     // "del_region"; 0 without a region
int kill_region(void);                       // command "kill_region": copy, then delete
int copy_region_to_named_buffer(const char *name); // script "copy_region"; "Unable to find buffer."

// Rectangles: lines from the mark's to the point's, columns between theirs
int copy_rectangle(void);      // "copy_rect"
int kill_rectangle(void);      // "kill_rect"
int insert_rectangle(void);    // "insert_rect"; 0 without a rectangle
int open_rectangle(void);      // "open_rect": spaces pushed in at the left column
int blank_rectangle(void);     // "blank_rect": the rectangle's text becomes spaces

// User marks
User_Mark_Type *create_user_mark_at_point(void); // new record on CBuf at the point; null without memory
void free_user_marks(Buffer *buffer);   // invalidate and unlink the buffer's user marks
void release_user_mark(User_Mark_Type *um); // the holder lets go of a user mark
int goto_user_mark(User_Mark_Type *um);     // 1; 0 with "Mark is invalid." / "Mark not in buffer."
int move_user_mark(User_Mark_Type *um);     // the mark to the point; same checks
const char *user_mark_buffer(User_Mark_Type *um); // its buffer's name; "" and "Mark is invalid."
int register_user_mark_class(void);         // the interpreter's class 128 (once); 1 done

// User marks as script values (the mark value on the interpreter's stack)
void create_user_mark(void);          // "create_user_mark": push a new mark at the point
void goto_user_mark_value(void);      // "goto_user_mark"
void move_user_mark_value(void);      // "move_user_mark"
const char *user_mark_buffer_value(void); // "user_mark_buffer"

// Kill array: numbered registers beside the paste buffer (n < 0 is register
// 0, else n modulo the size)
#define KILL_ARRAY_REGISTERS 16
extern int Kill_Array_Size;            // KILL_ARRAY_SIZE (16), read-only for scripts
void copy_region_to_kill_array(int n);   // the register becomes the region's text
void append_region_to_kill_array(int n); // the region's text added to the register's end
void insert_from_kill_array(int n);      // the register's text at the point
std::string region_text(void);   // the region as text ("bufsubstr"); error when no mark
