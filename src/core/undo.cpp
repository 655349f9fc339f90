// Undo: owns the per-buffer ring of undo records, the merging of typing
// and forward deletion into few records, and reverting one command group
// at a time through the ordinary primitives.
#include "core/undo.h"
#include <climits>
#include <cstdlib>
#include "core/ins.h"
#include "input/ledit.h"

int Undo_Buf_Unch_Flag;
int Undo_In_Progress;

// The ring changes of CBuf go to, or null when nothing is to be recorded.
static Undo_Type *recording_ring(void) {
  if (CBuf == nullptr || !(CBuf->flags & BUFFER_UNDO) || Undo_In_Progress) return nullptr;
  return (Undo_Type *)CBuf->undo;
}

static int absolute_line(void) { return LineNum + CBuf->hidden_above; }

// Move current to a fresh record, dropping the oldest when the ring is full.
static Undo_Object_Type *advance_record(Undo_Type *u) {
  u->current++;
  if (u->current == u->undo_ring + MAX_UNDOS) u->current = u->undo_ring;
  if (u->current == u->first) {
    u->first++;
    if (u->first == u->undo_ring + MAX_UNDOS) u->first = u->undo_ring;
  }
  u->current->type = 0;
  u->current->count = 0;
  return u->current;
}

void create_undo_ring(void) {
  if (CBuf == nullptr) return;
  Undo_Type *u = (Undo_Type *)calloc(1, sizeof(Undo_Type));
  if (u == nullptr) {
    msg_error("Unable to malloc space for undo!");
    return;
  }
  u->current = u->first = u->undo_ring;
  delete_undo_ring(CBuf);
  CBuf->undo = u;
}

void delete_undo_ring(Buffer *b) {
  if (b == nullptr) return;
  free(b->undo);
  b->undo = nullptr;
}

// A change made while the buffer was unmodified never joins an older record:
// undoing the joined record would mark the buffer unmodified with the older
// text gone, which is not the text that was saved.
void record_insertion(int n) {
  Undo_Type *u = recording_ring();
  if (u == nullptr || n <= 0) return;
  Undo_Object_Type *r = u->current;
  int line = absolute_line();
  if (r->type == 0) {
    r->count = n;
    r->point = Point;
  } else if (!Undo_Buf_Unch_Flag && (r->type & UNDO_KIND_MASK) == UNDO_INSERT &&
             r->linenum == line && r->point + r->count == Point &&
             r->count <= UNDO_MERGE_LIMIT && n <= INT_MAX - r->count) {
    r->count += n;
  } else {
    r = advance_record(u);
    r->point = Point;
    r->count = n;
  }
  r->type |= UNDO_INSERT;
  if (Undo_Buf_Unch_Flag) r->type |= UNDO_UNCHANGED_FLAG;
  r->linenum = line;
}

void record_deletion(const unsigned char *text, int n) {
  Undo_Type *u = recording_ring();
  if (u == nullptr || n <= 0 || text == nullptr) return;
  Undo_Object_Type *r = u->current;
  int line = absolute_line();
  int takes = r->type == 0 ||
              (!Undo_Buf_Unch_Flag && (r->type & UNDO_KIND_MASK) == UNDO_DELETE &&
               r->linenum == line && r->point == Point && r->count < UNDO_BUF_SIZE);
  if (!takes) r = advance_record(u);
  int i = 0;
  for (;;) {
    while (r->count < UNDO_BUF_SIZE && i < n) r->buf[r->count++] = text[i++];
    r->type |= UNDO_DELETE;
    r->linenum = line;
    r->point = Point;
    if (Undo_Buf_Unch_Flag) {
      r->type |= UNDO_UNCHANGED_FLAG;
      Undo_Buf_Unch_Flag = 0;
    }
    if (i >= n) break;
    r = advance_record(u);  // a long deletion becomes a chain of full records
  }
}

void record_newline_insertion(void) {
  Undo_Type *u = recording_ring();
  if (u == nullptr) return;
  Undo_Object_Type *r = u->current;
  if (r->type != 0) r = advance_record(u);
  r->type = UNDO_NEWLINE;
  if (Undo_Buf_Unch_Flag) r->type |= UNDO_UNCHANGED_FLAG;
  r->point = Point;
  r->count = 0;
  r->linenum = absolute_line();
}

void mark_undo_boundary(Buffer *b) {
  // No command runs inside undo, so a flag still set here was left by a
  // non-local exit out of it; without this, recording would stay off.
  Undo_In_Progress = 0;
  if (b == nullptr || !(b->flags & BUFFER_UNDO) || b->undo == nullptr) return;
  Undo_Type *u = (Undo_Type *)b->undo;
  if (u->current->type != 0) u->current->type |= UNDO_BOUNDARY;
}

void undo_buffer_saved(Buffer *b) {
  if (b == nullptr || b->undo == nullptr) return;
  Undo_Type *u = (Undo_Type *)b->undo;
  for (int i = 0; i < MAX_UNDOS; i++) u->undo_ring[i].type &= ~UNDO_UNCHANGED_FLAG;
}

// Whether a record can be reverted in the accessible region. A split of
// the region's last line has its line end hidden below a narrowing (or
// missing), so it waits in the ring like a change outside.
static int record_visible(const Undo_Object_Type *r) {
  int top = CBuf->hidden_above, last = top + Max_LineNum;
  if (r->linenum <= top || r->linenum > last) return 0;
  return !((r->type & UNDO_KIND_MASK) == UNDO_NEWLINE && r->linenum == last);
}

// Revert one record at its place.
static void revert_record(const Undo_Object_Type *r) {
  goto_line(r->linenum - CBuf->hidden_above);
  Point = r->point;
  clamp_point();
  switch (r->type & UNDO_KIND_MASK) {
    case UNDO_DELETE: ins_chars(r->buf, r->count); break;
    case UNDO_INSERT: deln(r->count); break;
    case UNDO_NEWLINE: del(); break;
  }
}

// Step current back one record; an emptied ring keeps one cleared record.
static void step_back(Undo_Type *u) {
  if (u->current == u->first) {
    u->current->type = 0;
    u->current->count = 0;
    return;
  }
  if (u->current == u->undo_ring) u->current = u->undo_ring + MAX_UNDOS;
  u->current--;
}

int undo(void) {
  if (CBuf->flags & BUFFER_READ_ONLY) {
    msg_error(Read_Only_Error);
    return 1;
  }
  if (!(CBuf->flags & BUFFER_UNDO)) {
    msg_error("Undo not enabled for this buffer.");
    return 0;
  }
  Undo_Type *u = (Undo_Type *)CBuf->undo;
  if (u == nullptr || u->current->type == 0) {
    msg_error("No more undo information.");
    return 0;
  }
  Undo_In_Progress = 1;
  do {
    Undo_Object_Type *r = u->current;
    if (!record_visible(r)) {
      msg_error("Next undo lies outside visible buffer.");
      break;
    }
    revert_record(r);
    if (r->type & UNDO_UNCHANGED_FLAG) mark_buffer_modified(0);
    step_back(u);
  } while (u->current->type != 0 && !(u->current->type & UNDO_BOUNDARY));
  message("Undo!");
  Undo_In_Progress = 0;
  return 1;
}
