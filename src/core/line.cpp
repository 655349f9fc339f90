// Line storage: records taken from groups of 32 with a free mask, in one
// reserved stretch so that links are short distances; text read from files
// in shared blocks, other text in private blocks sized to a multiple of 4;
// the shared newline byte; splitting and joining lines at the point.
#include "core/line.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "core/buffer.h"
#include "core/ins.h"
#include "core/report.h"
#include "core/undo.h"
#include "host/sysdep.h"

// Line records live in one reserved stretch of address space, so that a
// link can be the distance between two records. Group g is records 32g to
// 32g + 31; group 0 is never handed out. The memory of released groups
// goes back to the system 32 groups (three pages) at a time.
#define GROUP_SLOTS 32
#define GROUP_BYTES (GROUP_SLOTS * sizeof(Line))
#define PAGE_BYTES 4096
#define DISCARD_GROUPS 32           // 12 KB: a whole number of pages
#define COMMIT_GROUPS 2048          // the stretch is made usable 768 KB at a time
#define MAX_RESERVE ((size_t)1 << 32) // records for 350 million lines
#define MIN_RESERVE ((size_t)1 << 24)

struct Group_State {
  uint32_t free_mask;  // bit i set: slot i free
  uint32_t live;       // 1 while the group is handed out
};

Line *Line_Records;
uintptr_t Line_Records_Bytes;
static size_t Reserved_Groups;      // groups the reservation holds
static size_t Committed_Groups;     // groups whose memory is usable
static uint32_t Group_Top = 1;      // groups handed out at least once (and group 0)
static Group_State *Groups;         // state of groups 0 .. Group_Top - 1
static size_t Groups_Cap;
static uint32_t *Spare_Groups;      // released groups, taken before new ones
static size_t Spare_Count, Spare_Cap;

static uint32_t Current_Group;      // most recently created group, 0 when none
static int Next_Fresh = 32;         // next never-used slot of the current group; 32: none
static int Free_Slots;              // free slots over all live groups
static uint32_t Hint_Group;         // group of the last release, 0 for none
static int Hint_Index;              // slot of the last release
static uint32_t Search_Start;       // where the search for a free slot starts; 0: the current group
static int Group_Count;             // live groups

// ---- Address space --------------------------------------------------------------

// A block of n bytes straight from the system, so that freeing it gives
// the memory back; null when there is none.
static unsigned char *space_block(size_t n) {
  void *p = sys_space_reserve(n);
  if (p != nullptr && !sys_space_commit(p, n)) {
    sys_space_release(p, n);
    p = nullptr;
  }
  return (unsigned char *)p;
}

static size_t page_round(size_t n) { return (n + PAGE_BYTES - 1) & ~(size_t)(PAGE_BYTES - 1); }

// Grows an array of n-byte entries to hold at least want of them.
static int grow_array(void **array, size_t *cap, size_t want, size_t n) {
  if (want <= *cap) return 1;
  size_t c = *cap ? *cap : 64;
  while (c < want) c *= 2;
  void *p = realloc(*array, c * n);
  if (p == nullptr) return 0;
  *array = p;
  *cap = c;
  return 1;
}

// ---- Records --------------------------------------------------------------------

static int reserve_records(void) {
  for (size_t n = MAX_RESERVE; n >= MIN_RESERVE; n /= 2) {
    void *p = sys_space_reserve(n);
    if (p != nullptr) {
      Line_Records = (Line *)p;
      Reserved_Groups = n / GROUP_BYTES;
      Line_Records_Bytes = Reserved_Groups * GROUP_BYTES;
      return 1;
    }
  }
  return 0;
}

// Group number g made usable: its memory committed and its state slot there.
static int make_room_for_group(uint32_t g) {
  if (Line_Records == nullptr && !reserve_records()) return 0;
  if (g >= Reserved_Groups) return 0;
  if (!grow_array((void **)&Groups, &Groups_Cap, (size_t)g + 1, sizeof(Group_State))) return 0;
  if (g >= Committed_Groups) {
    size_t to = Committed_Groups + COMMIT_GROUPS;
    if (to > Reserved_Groups) to = Reserved_Groups;
    if (!sys_space_commit((char *)Line_Records + Committed_Groups * GROUP_BYTES, (to - Committed_Groups) * GROUP_BYTES))
      return 0;
    Committed_Groups = to;
  }
  return 1;
}

static Line *take_slot(uint32_t g, int i) {
  Groups[g].free_mask &= ~(1u << i);
  Free_Slots--;
  return &Line_Records[g * GROUP_SLOTS + i];
}

static int lowest_free(uint32_t mask) {
  int i = 0;
  while (!(mask & (1u << i))) i++;
  return i;
}

// A group for the allocator: a released one when there is one, else the
// next never-used one; 0 when there is no memory.
static uint32_t new_group(void) {
  if (Spare_Count > 0) return Spare_Groups[--Spare_Count];
  if (!make_room_for_group(Group_Top)) return 0;
  return Group_Top++;
}

static Line *alloc_line_record(void) {
  if (Hint_Group != 0) {
    uint32_t g = Hint_Group;
    Hint_Group = 0;
    if (!(Groups[g].free_mask & (1u << Hint_Index))) exit_error("create group: internal error 1", 1);
    return take_slot(g, Hint_Index);
  }
  if (Next_Fresh < GROUP_SLOTS) {
    if (!(Groups[Current_Group].free_mask & (1u << Next_Fresh))) exit_error("free group: internal error 2", 1);
    return take_slot(Current_Group, Next_Fresh++);
  }
  if (Free_Slots != 0) {
    uint32_t g = Search_Start != 0 ? Search_Start : Current_Group;
    for (uint32_t k = 1; k < Group_Top; k++) {
      g = g + 1 < Group_Top ? g + 1 : 1;
      if (Groups[g].live && Groups[g].free_mask != 0) {
        Search_Start = g;
        return take_slot(g, lowest_free(Groups[g].free_mask));
      }
    }
  }
  uint32_t g = new_group();
  if (g == 0) return nullptr;
  Groups[g].live = 1;
  Groups[g].free_mask = 0xFFFFFFFFu & ~1u;
  Current_Group = g;
  Group_Count++;
  Next_Fresh = 1;
  Free_Slots += GROUP_SLOTS - 1;
  return &Line_Records[g * GROUP_SLOTS];
}

// A released group waits for reuse; its page goes back to the system once
// no group on it is live.
static void release_group(uint32_t g) {
  Groups[g].live = 0;
  if (!grow_array((void **)&Spare_Groups, &Spare_Cap, Spare_Count + 1, sizeof(uint32_t)))
    exit_error("free group: out of memory", 1);
  Spare_Groups[Spare_Count++] = g;
  if (g == Current_Group) {
    Current_Group = 0;
    Next_Fresh = GROUP_SLOTS;
  }
  if (Search_Start == g) Search_Start = 0;
  Group_Count--;
  Free_Slots -= GROUP_SLOTS - 1;
  Hint_Group = 0;
  uint32_t first = g - g % DISCARD_GROUPS;
  for (uint32_t k = first; k < first + DISCARD_GROUPS; k++)
    if (k < Group_Top && Groups[k].live) return;
  sys_space_discard((char *)Line_Records + (size_t)first * GROUP_BYTES, DISCARD_GROUPS * GROUP_BYTES);
}

static void free_line_record(Line *l) {
  uintptr_t at = (uintptr_t)l - (uintptr_t)Line_Records;
  size_t n = at / sizeof(Line);
  if (Line_Records == nullptr || (uintptr_t)l < (uintptr_t)Line_Records || at % sizeof(Line) != 0 ||
      n / GROUP_SLOTS >= Group_Top || !Groups[n / GROUP_SLOTS].live)
    exit_error("destroy_bunch_line: internal error 1", 1);
  uint32_t g = (uint32_t)(n / GROUP_SLOTS);
  int i = (int)(n % GROUP_SLOTS);
  if (Groups[g].free_mask & (1u << i)) exit_error("free group: internal error 2", 1);
  l->next = nullptr;  // drops far links from the side table
  l->prev = nullptr;
  Groups[g].free_mask |= 1u << i;
  Hint_Group = g;
  Hint_Index = i;
  if (Groups[g].free_mask == 0xFFFFFFFFu) release_group(g);
  else Free_Slots++;
}

// ---- Far links --------------------------------------------------------------------

// Links too long for 16 bits: the place of the link (in 2-byte units from
// the start of the records) to the number of the record it names.
static std::unordered_map<uint32_t, uint32_t> Far_Links;

static uint32_t link_place(const Line_Link *link) {
  return (uint32_t)(((uintptr_t)link - (uintptr_t)Line_Records) / sizeof(Line_Link));
}

Line *line_far_link(const Line_Link *link) {
  auto at = Far_Links.find(link_place(link));
  if (at == Far_Links.end()) exit_error("line link: internal error 1", 1);
  return Line_Records + at->second;
}

void line_set_far_link(Line_Link *link, Line *line) {
  if (line == nullptr) {
    Far_Links.erase(link_place(link));
    return;
  }
  if ((uintptr_t)link - (uintptr_t)Line_Records >= Line_Records_Bytes) exit_error("line link: internal error 2", 1);
  Far_Links[link_place(link)] = (uint32_t)(line - Line_Records);
  link->d = LINE_LINK_FAR;
}

// ---- Texts ----------------------------------------------------------------------

// Shared blocks take the text of lines read from files, back to back; a
// block counts the lines whose text is in it and goes back to the system
// when the last of them is freed or gets a block of its own.
#define MAX_BLOCKS 2048
#define BLOCK_BYTES ((size_t)1 << LINE_BLOCK_SHIFT)

unsigned char *Line_Block_Base[MAX_BLOCKS]; // block 0 is never used: ref 0 reads as null
static size_t Block_Size[MAX_BLOCKS];
static int Block_Lines[MAX_BLOCKS];
static int Block_Count;
static int Fill_Block;              // the block new text goes to, 0 for none
static size_t Fill_Used;            // bytes of it taken

static unsigned char Shared_Newline = '\n'; // the data of every "\n" line made by make_line(1)

// Private blocks by number; number 0 is the shared newline byte.
static unsigned char *Private_First[1] = {&Shared_Newline}; // the table until it first grows
unsigned char **Line_Private = Private_First;
static size_t Private_Cap, Private_Top;
static uint32_t *Private_Spare;     // numbers free for reuse
static size_t Private_Spare_Count, Private_Spare_Cap;

#define SHARED_NEWLINE_REF LINE_TEXT_PRIVATE

// A number for a new private block, 0 when there is no memory.
static uint32_t private_number(unsigned char *block) {
  uint32_t k;
  if (Private_Spare_Count > 0) {
    k = Private_Spare[--Private_Spare_Count];
  } else {
    if (Private_Top >= LINE_TEXT_PRIVATE) return 0;
    if (Private_Cap == 0) {
      Line_Private = nullptr;
      Private_Top = 1;
    }
    if (!grow_array((void **)&Line_Private, &Private_Cap, Private_Top + 1, sizeof(unsigned char *))) {
      if (Private_Cap == 0) Line_Private = Private_First;
      return 0;
    }
    Line_Private[0] = &Shared_Newline;
    k = (uint32_t)Private_Top++;
  }
  Line_Private[k] = block;
  return k;
}

static void drop_private_number(uint32_t k) {
  if (!grow_array((void **)&Private_Spare, &Private_Spare_Cap, Private_Spare_Count + 1, sizeof(uint32_t))) return;
  Line_Private[k] = nullptr;
  Private_Spare[Private_Spare_Count++] = k;
}

static void free_block(int b) {
  sys_space_release(Line_Block_Base[b], Block_Size[b]);
  Line_Block_Base[b] = nullptr;
  Block_Count--;
  if (b == Fill_Block) Fill_Block = 0;
}

// The line gives up its text (the shared newline byte stays).
static void release_text(Line_Text t) {
  if (t.ref & LINE_TEXT_PRIVATE) {
    uint32_t k = t.ref & ~LINE_TEXT_PRIVATE;
    if (k == 0) return;
    free(Line_Private[k]);
    drop_private_number(k);
    return;
  }
  int b = (int)(t.ref >> LINE_BLOCK_SHIFT);
  if (b != 0 && --Block_Lines[b] == 0) free_block(b);
}

// Opens a new fill block with room for at least len bytes: 1 or 0.
static int open_fill_block(int len) {
  int b = 1;
  while (b < MAX_BLOCKS && Line_Block_Base[b] != nullptr) b++;
  if (b == MAX_BLOCKS) return 0;
  size_t size = (size_t)len > BLOCK_BYTES ? page_round((size_t)len) : BLOCK_BYTES;
  unsigned char *base = space_block(size);
  if (base == nullptr) return 0;
  if (Fill_Block != 0 && Block_Lines[Fill_Block] == 0) free_block(Fill_Block);
  Line_Block_Base[b] = base;
  Block_Size[b] = size;
  Block_Lines[b] = 0;
  Block_Count++;
  Fill_Block = b;
  Fill_Used = 0;
  return 1;
}

// Room for len bytes in the fill block: the ref, or 0 when there is none.
static uint32_t shared_space(int len) {
  if (Fill_Block == 0 || Fill_Used >= BLOCK_BYTES || Fill_Used + (size_t)len > Block_Size[Fill_Block])
    if (!open_fill_block(len)) return 0;
  uint32_t ref = (uint32_t)Fill_Block << LINE_BLOCK_SHIFT | (uint32_t)Fill_Used;
  Fill_Used += (size_t)len;
  Block_Lines[Fill_Block]++;
  return ref;
}

// A private block of size bytes as a ref, 0 when there is no memory.
static uint32_t private_block(size_t size) {
  unsigned char *p = (unsigned char *)malloc(size);
  if (p == nullptr) return 0;
  uint32_t k = private_number(p);
  if (k == 0) {
    free(p);
    return 0;
  }
  return LINE_TEXT_PRIVATE | k;
}

// -1 for sizes no block can have (negative ones come from callers' sums
// that passed INT_MAX).
static int round_size(int size) {
  if (size < 0 || size > INT_MAX - 3) return -1;
  if (size == 0) size = 1;
  return (size + 3) & ~3;
}

// A sum of lengths as a block size; -1 when it does not fit an int.
static int size_sum(long long a, long long b) { return a + b > INT_MAX ? -1 : (int)(a + b); }

[[noreturn]] static void line_memory_failure(const char *fmt, int size) {
  char text[96];
  snprintf(text, sizeof text, fmt, size);
  clear_error_buffer();
  msg_error(text);
  tev_longjmp();
}

Line *make_line1(int size) {
  Line *l = alloc_line_record();
  uint32_t ref = 0;
  if (l != nullptr) {
    int rounded = round_size(size);
    if (size == 1) ref = SHARED_NEWLINE_REF;
    else if (rounded > 0) ref = private_block((size_t)rounded);
    if (ref == 0) free_line_record(l);
  }
  if (l == nullptr || ref == 0) line_memory_failure("Malloc Error in make_line: requested size: %d.", size);
  l->next = l->prev = nullptr;
  l->data.ref = ref;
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

// A line with the shared newline byte or text in a shared block gets a
// private block here, holding what it held.
unsigned char *remake_line(int size) {
  int rounded = round_size(size);
  Line_Text old = CLine->data;
  uint32_t k = old.ref & ~LINE_TEXT_PRIVATE;
  if (rounded > 0 && (old.ref & LINE_TEXT_PRIVATE) && k != 0) {
    unsigned char *p = (unsigned char *)realloc(Line_Private[k], (size_t)rounded);
    if (p != nullptr) {
      Line_Private[k] = p;
      return p;
    }
  } else if (rounded > 0) {
    uint32_t ref = private_block((size_t)rounded);
    if (ref != 0) {
      Line_Text t;
      t.ref = ref;
      unsigned char *p = t;
      if (old.ref == SHARED_NEWLINE_REF) p[0] = '\n';
      else memcpy(p, (unsigned char *)old, CLine->len < rounded ? (size_t)CLine->len : (size_t)rounded);
      release_text(old);
      CLine->data = t;
      return p;
    }
  }
  line_memory_failure("remake_line: realloc error!, size = %d", rounded < 0 ? size : rounded);
}

void set_file_text(Line *line, const unsigned char *text, int len) {
  Line_Text old = line->data;
  uint32_t ref = len == 1 && text[0] == '\n' ? SHARED_NEWLINE_REF : shared_space(len);
  if (ref == 0) ref = private_block((size_t)round_size(len));
  if (ref == 0) line_memory_failure("Malloc Error in make_line: requested size: %d.", len);
  line->data.ref = ref;
  if (ref != SHARED_NEWLINE_REF) memcpy((unsigned char *)line->data, text, (size_t)len);
  line->len = len;
  release_text(old);
}

int line_in_shared_block(const Line *line) {
  return !(line->data.ref & LINE_TEXT_PRIVATE) && (line->data.ref >> LINE_BLOCK_SHIFT) != 0;
}

Line_Text line_text_for(unsigned char *fixed) {
  uint32_t k = private_number(fixed);
  if (k == 0) exit_error("line_text_for: out of memory", 0);
  Line_Text t;
  t.ref = LINE_TEXT_PRIVATE | k;
  return t;
}

// The record goes first: its invariant check catches a line freed twice
// before its text would be.
void free_line(Line *line) {
  Line_Text data = line->data;
  free_line_record(line);
  release_text(data);
}

static int delete_line(void) {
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
  if (CLine != nullptr && CLine->len == 1 && CLine->data[0] == '\n' && CLine->data.ref != SHARED_NEWLINE_REF) {
    release_text(CLine->data);
    CLine->data.ref = SHARED_NEWLINE_REF;
  }
}

int line_uses_shared_newline(const Line *line) { return line->data.ref == SHARED_NEWLINE_REF; }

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
int line_shared_blocks(void) { return Block_Count; }
