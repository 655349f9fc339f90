// Lines: the doubly linked text lines of a buffer, their record groups,
// the shared newline byte, and splitting and joining lines.
#pragma once

// One text line. Every line but the last of a buffer (or of its narrowed
// stretch) ends with a newline that is stored in data and counted in len.
// The block behind data has the size last asked of make_line1/remake_line,
// rounded up to a multiple of 4; a line holding just "\n" may point at the
// shared newline byte instead, which no one frees.
struct Line {
  Line *next;          // following line; null for the last line
  Line *prev;          // preceding line; null for the first line
  unsigned char *data; // the bytes; owned unless it is the shared newline byte
  int len;             // bytes in use
};

// Line storage
Line *make_line1(int size);        // new unlinked line, len 0, room for size bytes
unsigned char *make_line(int size);// new line after CLine, made current; its data
unsigned char *remake_line(int size); // resize CLine's block; the new data pointer
void free_line(Line *line);        // release the text (unless shared) and the record
int delete_line(void);             // unlink and free CLine: 0; 1 when it is the first line
void check_line(void);             // give a private "\n" line the shared byte back
int line_uses_shared_newline(const Line *line); // 1 when data is the shared byte

// Splitting and joining (notify change kinds 8 and 16)
void split_line(void);             // cut CLine at Point; the tail becomes the next line
void splice_line(void);            // join the next line onto CLine at Point

// Allocator figures (tests and benchmarks)
int line_group_count(void);        // groups of 32 records now allocated
int line_free_slots(void);         // free record slots over all groups
