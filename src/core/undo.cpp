// Undo: owns the per-buffer ring of undo records, the merging of typing
// and forward deletion into few records, and reverting one command group
// at a time through the ordinary primitives.
#include "core/undo.h"
#include <climits>
#include <cstdlib>
#include <cstring>
#include "core/ins.h"
#include "core/report.h"

int Undo_Buf_Unch_Flag;
static int Undo_In_Progress;

// The ring changes of CBuf go to, or null when nothing is to be recorded.
static Undo_Type *recording_ring(void) {
  if (CBuf == nullptr || !(CBuf->flags & BUFFER_UNDO) || Undo_In_Progress) return nullptr;
  return (Undo_Type *)CBuf->undo;
}

static int absolute_line(void) { return LineNum + CBuf->hidden_above; }

static Undo_Object_Type *after(Undo_Type *u, Undo_Object_Type *r) {
  return r + 1 == u->undo_ring + u->size ? u->undo_ring : r + 1;
}

static void clear_record(Undo_Object_Type *r) {
  free(r->text);
  r->text = nullptr;
  r->room = 0;
  r->type = 0;
  r->count = 0;
}

// Twice the records, the kept ones in order from the start; 0 when memory is short.
static int grow_ring(Undo_Type *u) {
  if (u->size > INT_MAX / 2) return 0;
  int size = u->size * 2;
  Undo_Object_Type *ring = (Undo_Object_Type *)calloc((size_t)size, sizeof *ring);
  if (ring == nullptr) return 0;
  int n = 0;
  for (Undo_Object_Type *r = u->first;; r = after(u, r)) {
    ring[n++] = *r;
    if (r == u->current) break;
  }
  free(u->undo_ring);
  u->undo_ring = ring;
  u->size = size;
  u->first = ring;
  u->current = ring + n - 1;
  return 1;
}

// The ring is full. The oldest command goes, all of its records, so that
// no half of it is left to undo; when the ring holds only the command being
// made, the ring grows instead (without memory, its oldest record goes).
static void make_room(Undo_Type *u) {
  Undo_Object_Type *end = u->first;  // the oldest command's last record
  while (end != u->current && !(end->type & UNDO_BOUNDARY)) end = after(u, end);
  if (end == u->current) {
    if (grow_ring(u)) return;
    end = u->first;
  }
  for (;;) {
    Undo_Object_Type *r = u->first;
    u->first = after(u, r);
    clear_record(r);
    if (r == end) break;
  }
}

// Move current to a fresh record.
static Undo_Object_Type *advance_record(Undo_Type *u) {
  if (after(u, u->current) == u->first) make_room(u);
  u->current = after(u, u->current);
  clear_record(u->current);
  return u->current;
}

void create_undo_ring(void) {
  if (CBuf == nullptr) return;
  Undo_Type *u = (Undo_Type *)calloc(1, sizeof(Undo_Type));
  Undo_Object_Type *ring = (Undo_Object_Type *)calloc(MAX_UNDOS, sizeof(Undo_Object_Type));
  if (u == nullptr || ring == nullptr) {
    free(u);
    free(ring);
    msg_error("Unable to malloc space for undo!");
    return;
  }
  u->undo_ring = ring;
  u->size = MAX_UNDOS;
  u->current = u->first = ring;
  delete_undo_ring(CBuf);
  CBuf->undo = u;
}

void delete_undo_ring(Buffer *b) {
  if (b == nullptr || b->undo == nullptr) return;
  Undo_Type *u = (Undo_Type *)b->undo;
  for (int i = 0; i < u->size; i++) free(u->undo_ring[i].text);
  free(u->undo_ring);
  free(u);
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

// Deleted bytes into r; how many it took. A record holds 8 in itself; one
// made by the command still running (no boundary after it yet) holds any
// number in its text, so that a long deletion is one record.
static int take_deleted(Undo_Object_Type *r, const unsigned char *p, int n) {
  int growing = !(r->type & UNDO_BOUNDARY);
  if (r->text == nullptr && (r->count + n <= UNDO_BUF_SIZE || !growing)) {
    int k = UNDO_BUF_SIZE - r->count;
    if (k > n) k = n;
    if (k < 0) k = 0;
    memcpy(r->buf + r->count, p, (size_t)k);
    r->count += k;
    return k;
  }
  if (!growing || n > INT_MAX - r->count) return 0;
  int need = r->count + n;
  if (need > r->room) {
    long long room = (long long)r->room * 2;
    if (room < need) room = need;
    if (room > INT_MAX) room = INT_MAX;
    unsigned char *t = (unsigned char *)realloc(r->text, (size_t)room);
    if (t == nullptr) {
      if (r->text != nullptr || r->count >= UNDO_BUF_SIZE) return 0;
      int k = UNDO_BUF_SIZE - r->count;  // short of memory: a chain of records of 8
      memcpy(r->buf + r->count, p, (size_t)k);
      r->count += k;
      return k;
    }
    if (r->text == nullptr) memcpy(t, r->buf, (size_t)r->count);
    r->text = t;
    r->room = (int)room;
  }
  memcpy(r->text + r->count, p, (size_t)n);
  r->count += n;
  return n;
}

void record_deletion(const unsigned char *text, int n) {
  Undo_Type *u = recording_ring();
  if (u == nullptr || n <= 0 || text == nullptr) return;
  Undo_Object_Type *r = u->current;
  int line = absolute_line();
  int takes = r->type == 0 ||
              (!Undo_Buf_Unch_Flag && (r->type & UNDO_KIND_MASK) == UNDO_DELETE && r->linenum == line &&
               r->point == Point && (r->count < UNDO_BUF_SIZE || !(r->type & UNDO_BOUNDARY)));
  if (!takes) r = advance_record(u);
  int i = 0;
  for (;;) {
    i += take_deleted(r, text + i, n - i);
    r->type |= UNDO_DELETE;
    r->linenum = line;
    r->point = Point;
    if (Undo_Buf_Unch_Flag) {
      r->type |= UNDO_UNCHANGED_FLAG;
      Undo_Buf_Unch_Flag = 0;
    }
    if (i >= n) break;
    r = advance_record(u);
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
  for (int i = 0; i < u->size; i++) u->undo_ring[i].type &= ~UNDO_UNCHANGED_FLAG;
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
    case UNDO_DELETE: ins_chars(r->text != nullptr ? r->text : r->buf, r->count); break;
    case UNDO_INSERT: deln(r->count); break;
    case UNDO_NEWLINE: del(); break;
  }
}

// Step current back one record; an emptied ring keeps one cleared record.
static void step_back(Undo_Type *u) {
  if (u->current == u->first) {
    clear_record(u->current);
    return;
  }
  if (u->current == u->undo_ring) u->current = u->undo_ring + u->size;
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
