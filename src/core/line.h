// Lines: the doubly linked text lines of a buffer, their record groups,
// the shared newline byte, the shared blocks that hold text read from
// files, and splitting and joining lines.
#pragma once
#include <cstddef>
#include <cstdint>

struct Line;

// A line's next or prev: how many records on from this one the other line
// is, 0 for none; a link too far for 16 bits is kept in a side table. It
// reads and assigns as a Line pointer. Lines read or typed one after the
// other take neighbouring records, so nearly every link is short, and the
// record costs 12 bytes instead of 32. The value depends on where the link
// is, so a link is never copied out of its record.
struct Line_Link {
  int16_t d;
  Line_Link() = default;
  Line_Link(std::nullptr_t) : d(0) {}
  Line_Link(const Line_Link &) = delete;
  Line_Link &operator=(const Line_Link &other) { return *this = (Line *)other; }
  Line_Link &operator=(Line *line);
  operator Line *() const;
  Line *operator->() const { return *this; }
};

// A line's data: a number naming either a place in a shared block of text
// read from a file or a private block of its own. It reads as the byte
// pointer; only the line store changes it.
struct Line_Text {
  uint32_t ref;
  Line_Text() = default;
  Line_Text(std::nullptr_t) : ref(0) {}
  operator unsigned char *() const;
  explicit operator char *() const { return (char *)(unsigned char *)*this; }
};

// One text line. Every line but the last of a buffer (or of its narrowed
// stretch) ends with a newline that is stored in data and counted in len.
// A private block has the size last asked of make_line1/remake_line,
// rounded up to a multiple of 4. Text read from a file stays in a shared
// block, with room for exactly len bytes, until remake_line gives the line
// a private block (so anything that lengthens a line calls remake_line
// first, as it always has). A line holding just "\n" may point at the
// shared newline byte instead, which no one frees.
struct Line {
  Line_Link next;      // following line; null for the last line
  Line_Link prev;      // preceding line; null for the first line
  Line_Text data;      // the bytes
  int len;             // bytes in use
};
static_assert(sizeof(Line) == 12, "a line record is 12 bytes");

// Line storage
Line *make_line1(int size);        // new unlinked line, len 0, room for size bytes
unsigned char *make_line(int size);// new line after CLine, made current; its data
unsigned char *remake_line(int size); // resize CLine's block (private from now on); the new data
void free_line(Line *line);        // release the text (unless shared) and the record
void check_line(void);             // give a "\n" line the shared byte back
int line_uses_shared_newline(const Line *line); // 1 when data is the shared byte
void set_file_text(Line *line, const unsigned char *text, int len); // line's text := a copy kept in a shared block
int line_in_shared_block(const Line *line); // 1 while the text sits in a shared block
Line_Text line_text_for(unsigned char *fixed); // data for a static line no one frees (the display's "[EOB]")

// Splitting and joining (notify change kinds 8 and 16)
void split_line(void);             // cut CLine at Point; the tail becomes the next line
void splice_line(void);            // join the next line onto CLine at Point

// Allocator figures (tests and benchmarks)
int line_group_count(void);        // groups of 32 records now allocated
int line_free_slots(void);         // free record slots over all groups
int line_shared_blocks(void);      // shared text blocks now held

// The store behind the links and the texts (read by the inline conversions)
extern Line *Line_Records;             // all line records; 0 is never handed out
extern uintptr_t Line_Records_Bytes;   // size of the stretch they live in
extern unsigned char **Line_Private;   // private blocks by number
extern unsigned char *Line_Block_Base[]; // shared blocks by number (0: none)

#define LINE_TEXT_PRIVATE 0x80000000u  // ref: a private block's number follows
#define LINE_BLOCK_SHIFT 20            // ref of shared text: block << 20 | offset

#define LINE_LINK_FAR INT16_MIN         // the link is in the side table
Line *line_far_link(const Line_Link *link);
void line_set_far_link(Line_Link *link, Line *line); // line null: drop the entry

// The record a link belongs to.
inline Line *line_of_link(const Line_Link *link) {
  return Line_Records + ((uintptr_t)link - (uintptr_t)Line_Records) / sizeof(Line);
}
inline Line_Link::operator Line *() const {
  if (d == 0) return nullptr;
  if (d == LINE_LINK_FAR) return line_far_link(this);
  return line_of_link(this) + d;
}
inline Line_Link &Line_Link::operator=(Line *line) {
  if (d == LINE_LINK_FAR) line_set_far_link(this, nullptr);
  if (line == nullptr) {
    d = 0;
    return *this;
  }
  ptrdiff_t k = line - line_of_link(this);
  if ((uintptr_t)this - (uintptr_t)Line_Records < Line_Records_Bytes && k > INT16_MIN && k <= INT16_MAX && k != 0)
    d = (int16_t)k;
  else
    line_set_far_link(this, line);
  return *this;
}
inline Line_Text::operator unsigned char *() const {
  if (ref & LINE_TEXT_PRIVATE) return Line_Private[ref & ~LINE_TEXT_PRIVATE];
  return Line_Block_Base[ref >> LINE_BLOCK_SHIFT] + (ref & ((1u << LINE_BLOCK_SHIFT) - 1));
}
