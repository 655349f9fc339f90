// Insertion and deletion primitives at the point, and update_marks, which
// keeps marks, spots, user marks, windows, undo and the display in step.
#pragma once

// Change kinds reported to update_marks
#define CHANGE_DELETE_BYTES    1   // n bytes are removed at Point in CLine
#define CHANGE_INSERT_BYTES    2   // n bytes were inserted at Point in CLine
#define CHANGE_DELETE_LINE     4   // CLine is about to be unlinked
#define CHANGE_INSERT_NEWLINE  8   // CLine was split at Point
#define CHANGE_DELETE_NEWLINE 16   // CLine is about to be joined onto the previous line at Point

extern int Cursor_Motion;          // cleared by every change
extern int Suspend_Screen_Update;  // while non-zero changes are not reported to the display
extern int No_Screen_Update;       // the fast paths already updated the terminal

// Notification
void update_marks(int kind, int n); // shift every position for a change; n 0 does nothing

// Insertion
void ins(unsigned char c);                           // insert one byte; the point moves after it
void quick_insert(const unsigned char *text, int n); // no newline except possibly the last byte
void ins_chars(const unsigned char *text, int n);    // any bytes, newlines included
void ins_char_n_times(unsigned char c, int n);       // c n times, at most 255
void insert_buffer(struct Buffer *buffer);           // a copy of another buffer's text

// Deletion
int deln(int n);                   // up to n bytes without crossing the line end; how many
void del_newline(void);            // join the next line onto the current one
void generic_deln(int n);          // n characters forward, crossing line ends
void del(void);                    // one character forward ("del")

// Single characters
void fast_ins(unsigned char c);    // ins for self-insert with the terminal updated directly
void fast_del(void);               // del for the delete keys, likewise
void replace_char(unsigned char c);// overwrite the byte at the point
