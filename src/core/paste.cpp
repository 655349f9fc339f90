// User marks: positions held by scripts that follow the text and become
// invalid when their buffer is deleted. (The paste buffer and rectangles
// are filled in later.)
#include "core/paste.h"

#include <new>

#include "startup/main.h"

User_Mark_Type *create_user_mark_at_point(void) {
  User_Mark_Type *um = new (std::nothrow) User_Mark_Type();
  if (um == nullptr) exit_error("create_user_mark: malloc error", 0);
  um->m.line = CLine;
  um->m.point = Point;
  um->m.n = LineNum + CBuf->hidden_above;
  um->buffer = CBuf;
  um->next = CBuf->user_marks;
  CBuf->user_marks = um;
  return um;
}

// The records stay alive for the script values that hold them.
void free_user_marks(Buffer *buffer) {
  User_Mark_Type *um = buffer->user_marks;
  while (um != nullptr) {
    User_Mark_Type *next = um->next;
    um->flags |= USER_MARK_INVALID;
    um->buffer = nullptr;
    um->m.line = nullptr;
    um->next = nullptr;
    um = next;
  }
  buffer->user_marks = nullptr;
}

void release_user_mark(User_Mark_Type *um) {
  if (!(um->flags & USER_MARK_INVALID) && um->buffer != nullptr) {
    User_Mark_Type **p = &um->buffer->user_marks;
    while (*p != nullptr && *p != um) p = &(*p)->next;
    if (*p == um) *p = um->next;
  }
  delete um;
}
