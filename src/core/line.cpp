// Line storage: records taken from groups of 32 with a free mask, text in
// blocks sized to a multiple of 4, the shared newline byte, and splitting
// and joining lines at the point.
#include "core/line.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/buffer.h"
#include "core/ins.h"
#include "core/undo.h"
#include "input/ledit.h"
#include "startup/main.h"

// A group of 32 line records. Groups form a ring; prev is ours (the ring
// is singly linked in the design) so that freeing a group and searching
// for the owner of a record both work from either side in constant time
// for the usual patterns.
struct Line_Group {
  Line_Group *next;    // next group of the ring
  Line_Group *prev;    // previous group of the ring
  uint32_t free_mask;  // bit i set: slot i free
  Line lines[32];
};

static unsigned char Shared_Newline = '\n'; // the data of every "\n" line made by make_line(1)

static Line_Group *Current_Group;   // most recently created group, or null
static int Next_Fresh = 32;         // next never-used slot of the current group; 32: none
static int Free_Slots;              // free slots over all groups
static Line_Group *Hint_Group;      // group of the last release, or null
static int Hint_Index;              // slot of the last release
static Line_Group *Search_Start;    // where a release starts looking; null: the current group
static int Group_Count;             // groups in the ring

// -1 for sizes no block can have (negative ones come from callers' sums
// that passed INT_MAX).
static int round_size(int size) {
  if (size < 0 || size > INT_MAX - 3) return -1;
  if (size == 0) size = 1;
  return (size + 3) & ~3;
}

// A sum of lengths as a block size; -1 when it does not fit an int.
static int size_sum(long long a, long long b) { return a + b > INT_MAX ? -1 : (int)(a + b); }

static Line *take_slot(Line_Group *g, int i) {
  g->free_mask &= ~(1u << i);
  Free_Slots--;
  return &g->lines[i];
}

static int lowest_free(uint32_t mask) {
  int i = 0;
  while (!(mask & (1u << i))) i++;
  return i;
}

static Line *alloc_line_record(void) {
  if (Hint_Group != nullptr) {
    Line_Group *g = Hint_Group;
    Hint_Group = nullptr;
    if (!(g->free_mask & (1u << Hint_Index))) exit_error("create group: internal error 1", 1);
    return take_slot(g, Hint_Index);
  }
  if (Next_Fresh < 32) {
    if (!(Current_Group->free_mask & (1u << Next_Fresh))) exit_error("free group: internal error 2", 1);
    return take_slot(Current_Group, Next_Fresh++);
  }
  if (Current_Group != nullptr && Free_Slots != 0) {
    Line_Group *g = Current_Group->next;
    for (int k = 0; k < Group_Count; k++, g = g->next)
      if (g->free_mask != 0) return take_slot(g, lowest_free(g->free_mask));
  }
  Line_Group *g = (Line_Group *)malloc(sizeof(Line_Group));
  if (g == nullptr) return nullptr;
  if (Current_Group == nullptr) {
    g->next = g->prev = g;
  } else {
    g->next = Current_Group->next;
    g->prev = Current_Group;
    Current_Group->next->prev = g;
    Current_Group->next = g;
  }
  Current_Group = g;
  Group_Count++;
  g->free_mask = 0xFFFFFFFFu & ~1u;
  Next_Fresh = 1;
  Free_Slots += 31;
  return &g->lines[0];
}

static int owns(const Line_Group *g, const Line *l) {
  uintptr_t a = (uintptr_t)l, lo = (uintptr_t)&g->lines[0], hi = (uintptr_t)&g->lines[32];
  return a >= lo && a < hi;
}

// Searches outward from the start in both directions: deleting a run of
// lines, in either order, finds each owner next to the previous one.
static Line_Group *find_owner(const Line *l) {
  Line_Group *start = Search_Start != nullptr ? Search_Start : Current_Group;
  if (start == nullptr) return nullptr;
  Line_Group *f = start, *b = start;
  for (int seen = 0; seen < Group_Count; f = f->next, b = b->prev) {
    if (owns(f, l)) return f;
    seen++;
    if (b != f && seen < Group_Count) {
      if (owns(b, l)) return b;
      seen++;
    }
  }
  return nullptr;
}

static void release_group(Line_Group *g) {
  Line_Group *pred = g->next == g ? nullptr : g->prev;
  if (pred != nullptr) {
    pred->next = g->next;
    g->next->prev = pred;
  }
  if (g == Current_Group) {
    Current_Group = pred;
    Next_Fresh = 32;
  }
  free(g);
  Group_Count--;
  Free_Slots -= 31;
  Hint_Group = nullptr;
  Search_Start = pred;
}

static void free_line_record(Line *l) {
  Line_Group *g = find_owner(l);
  if (g == nullptr) exit_error("destroy_bunch_line: internal error 1", 1);
  int i = (int)(l - &g->lines[0]);
  if (g->free_mask & (1u << i)) exit_error("free group: internal error 2", 1);
  g->free_mask |= 1u << i;
  Hint_Group = g;
  Hint_Index = i;
  if (g->free_mask == 0xFFFFFFFFu) {
    release_group(g);
  } else {
    Free_Slots++;
    Search_Start = g;
  }
}

[[noreturn]] static void line_memory_failure(const char *fmt, int size) {
  char text[96];
  snprintf(text, sizeof text, fmt, size);
  clear_error_buffer();
  msg_error(text);
  tev_longjmp();
}

Line *make_line1(int size) {
  Line *l = alloc_line_record();
  unsigned char *data = nullptr;
  if (l != nullptr) {
    int rounded = round_size(size);
    if (size == 1) data = &Shared_Newline;
    else if (rounded > 0) data = (unsigned char *)malloc(rounded);
    if (data == nullptr) free_line_record(l);
  }
  if (l == nullptr || data == nullptr) line_memory_failure("Malloc Error in make_line: requested size: %d.", size);
  l->next = l->prev = nullptr;
  l->data = data;
  l->len = 0;
  return l;
}

unsigned char *make_line(int size) {
  Line *l = make_line1(size);
  if (CLine != nullptr) {
    l->next = CLine->next;
    l->prev = CLine;
    if (CLine->next != nullptr) CLine->next->prev = l;
    CLine->next = l;
    if (CBuf->end == CLine) CBuf->end = l;
    LineNum++;
    Max_LineNum++;
  } else {
    CBuf->beg = CBuf->end = l;
    LineNum = Max_LineNum = 1;
  }
  CLine = l;
  return l->data;
}

unsigned char *remake_line(int size) {
  int rounded = round_size(size);
  unsigned char *data = nullptr;
  if (rounded > 0) {
    if (CLine->data == &Shared_Newline) {
      data = (unsigned char *)malloc(rounded);
      if (data != nullptr) data[0] = '\n';
    } else {
      data = (unsigned char *)realloc(CLine->data, rounded);
    }
  }
  if (data == nullptr) line_memory_failure("remake_line: realloc error!, size = %d", rounded < 0 ? size : rounded);
  CLine->data = data;
  return data;
}

// The record goes first: its invariant check catches a line freed twice
// before its text block would be.
void free_line(Line *line) {
  unsigned char *data = line->data;
  free_line_record(line);
  if (data != &Shared_Newline) free(data);
}

int delete_line(void) {
  Line *l = CLine;
  if (l->prev == nullptr) return 1;
  l->prev->next = l->next;
  if (l->next != nullptr) l->next->prev = l->prev;
  if (CBuf->end == l) CBuf->end = l->prev;
  CLine = l->prev;
  free_line(l);
  LineNum--;
  Max_LineNum--;
  return 0;
}

void check_line(void) {
  if (CLine != nullptr && CLine->len == 1 && CLine->data[0] == '\n' && CLine->data != &Shared_Newline) {
    free(CLine->data);
    CLine->data = &Shared_Newline;
  }
}

int line_uses_shared_newline(const Line *line) { return line->data == &Shared_Newline; }

void split_line(void) {
  if (CLine == nullptr) exit_error("split_line: Null Line", 1);
  clamp_point();
  Line *first = CLine;
  int tail = first->len - Point;
  make_line(tail + 1);
  memcpy(CLine->data, first->data + Point, tail);
  CLine->len = tail;
  CLine = first;
  LineNum--;
  first->len = Point;
  remake_line(Point + 1);
  update_marks(CHANGE_INSERT_NEWLINE, 1);
  record_newline_insertion();
}

void splice_line(void) {
  Line *next = CLine->next;
  if (next == nullptr) exit_error("splice line: next line is Null", 1);
  push_spot();
  int n = next->len;
  unsigned char *data = remake_line(size_sum(CLine->len, n + 1LL));
  memcpy(data + Point, next->data, n);
  CLine->len = Point + n;
  CLine = next;
  LineNum++;
  update_marks(CHANGE_DELETE_NEWLINE, 1);
  delete_line();
  pop_spot();
}

int line_group_count(void) { return Group_Count; }
int line_free_slots(void) { return Free_Slots; }
