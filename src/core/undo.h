// Undo: the fixed per-buffer ring of change records and the "undo" command.
#ifndef TEV_CORE_UNDO_H
#define TEV_CORE_UNDO_H

struct Buffer;

// Recording (called by the insertion and deletion primitives)
void create_undo_ring(void);
void delete_undo_ring(Buffer *b);
void record_insertion(int n);
void record_deletion(const unsigned char *text, int n);
void record_newline_insertion(void);

// Command groups and reverting
void mark_undo_boundary(Buffer *b);
int undo(void);

// 1 when the buffer was not modified before the change being recorded.
extern int Undo_Buf_Unch_Flag;

#endif
