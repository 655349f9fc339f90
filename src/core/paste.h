// The paste buffer, rectangles and user marks. For now: the user-mark
// record and list that update_marks adjusts.
#pragma once
#include "core/buffer.h"

// A position held by a script; it follows the text like a mark and becomes
// invalid (USER_MARK_INVALID) when its buffer is deleted.
struct User_Mark_Type {
  Mark m;           // line, point, n; m.next is unused
  User_Mark_Type *next; // next user mark of the same buffer
  int flags;        // USER_MARK_INVALID
  Buffer *buffer;   // owning buffer
};
#define USER_MARK_INVALID 0x1

User_Mark_Type *create_user_mark_at_point(void); // new user mark on CBuf at the point
void free_user_marks(Buffer *buffer);   // invalidate and unlink the buffer's user marks
void release_user_mark(User_Mark_Type *um); // the holder lets go of a user mark
