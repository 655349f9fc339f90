// Undo: the fixed per-buffer ring of change records and the "undo" command.
#pragma once
#include "core/buffer.h"
#include "hostconf.h"

// Record type: exactly one kind in the low byte, plus the two flag bits.
#define UNDO_DELETE         0x0001  // bytes were deleted; buf holds them
#define UNDO_INSERT         0x0002  // count bytes were inserted
#define UNDO_NEWLINE        0x0008  // the line was split at point
#define UNDO_UNCHANGED_FLAG 0x4000  // the buffer was not modified before this change
#define UNDO_BOUNDARY       0x8000  // a command boundary follows this record
#define UNDO_KIND_MASK      0x00FF

#define UNDO_BUF_SIZE 8             // bytes a deletion record holds in itself
#define UNDO_MERGE_LIMIT 32         // an insertion record is extended while its count is at most this

// Ring size to start with: the Windows build keeps the smaller ring of its
// design. A command that fills the whole ring makes it grow, so that the
// last command can always be undone whole.
#define MAX_UNDOS HOST_MAX_UNDOS

// One change. Every field is 32 bits so long lines and big files never wrap.
struct Undo_Object_Type {
  int type;                         // UNDO_* bits; 0 is an empty record
  int linenum;                      // absolute line number (LineNum + hidden_above)
  int point;                        // offset in the line where the change happened
  unsigned char buf[UNDO_BUF_SIZE]; // deletion records: the deleted bytes, up to 8
  int count;                        // deletion: bytes deleted; insertion: bytes inserted
  unsigned char *text;              // a deletion of more than 8 bytes in one command: all of them
  int room;                         // bytes text has room for
};

// The ring a buffer's undo field points to.
struct Undo_Type {
  Undo_Object_Type *undo_ring;      // size records
  int size;
  Undo_Object_Type *current;        // the newest record
  Undo_Object_Type *first;          // the oldest record still kept
};

// Recording (called by the insertion and deletion primitives)
void create_undo_ring(void);                             // a new empty ring for CBuf
void delete_undo_ring(Buffer *b);                        // free b's ring
void record_insertion(int n);                            // n bytes just inserted at Point
void record_deletion(const unsigned char *text, int n);  // n bytes at Point about to go
void record_newline_insertion(void);                     // CLine was just split at Point

// Command groups, saves and reverting
void mark_undo_boundary(Buffer *b);  // the command loop, before every command
void undo_buffer_saved(Buffer *b);   // a save cleared b's modified flag: forget the unmodified states
int undo(void);                      // command "undo": revert the newest command group

extern int Undo_Buf_Unch_Flag;       // 1 when the buffer was not modified before the change being recorded
