// Kiln arrays: the array record and its storage, host arrays, the array
// class's free function, and the script functions create_array, aget, aput,
// copy_array, array_info, array_sort and init_char_array.
#include "kiln/klarray.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "kiln/kiln.h"
#include "kiln/klerr.h"

// Implements array objects for the interpreter and the script functions that work on them. Each
// array is a record inside a reference-counted user object, its elements stored in one flat block.
// A script function pops the array object, holds that popped reference while it takes further
// operands from the stack and reads or writes elements, and releases it last. Errors go into the
// shared Kiln_Error, and set_error keeps the first code recorded, so a later failure cannot hide
// the cause.
static void set_error(int code) {
  if (Kiln_Error == 0) Kiln_Error = code;
}

// The code is set before the message goes out, so Kiln_Error is already nonzero when Kiln_doerror
// runs.
static void report(int code, const char *text) {
  set_error(code);
  Kiln_doerror(text);
}

// ---- Records and storage ------------------------------------------------------

// Element type of a type letter, or 0 when the letter is unknown.
static int element_type(int letter) {
  // The named letters must be matched first: 'i' is 105 and 's' is 115, so both also lie in the
  // 100-255 range that passes through as a type number.
  switch (letter) {
    case 'c': return KL_CHAR_TYPE;
    case 'i': return INT_TYPE;
    case 's': return STRING_TYPE;
  }
  return (letter >= 100 && letter <= 255) ? letter : 0;
}

static size_t element_width(int type) {
  if (type == KL_CHAR_TYPE) return 1;
  if (type == INT_TYPE) return sizeof(int);
  return sizeof(void *);  // strings and user objects
}

// For these types the block holds pointers to strings or objects that must be released one by one
// and cannot be copied bytewise.
static int is_pointer_type(int type) { return type == STRING_TYPE || type >= KL_FIRST_USER_TYPE; }

static int element_count(const Kiln_Array *a) { return a->size[0] * a->size[1] * a->size[2]; }

// Total bytes in 64 bits, step by step so that no product can wrap.
static int total_ok(int s0, int s1, int s2, int type) {
  uint64_t bytes = element_width(type);
  const int sizes[3] = {s0, s1, s2};
  for (int s : sizes) {
    // Sizes below 1 count as 1, as in KLcreate_array. Checking after each factor means the next
    // multiplication starts from a value within the limit.
    bytes *= (uint64_t)(s < 1 ? 1 : s);
    if (bytes > KL_MAX_ARRAY_BYTES) return 0;
  }
  return 1;
}

// The total of a new array fits the bound.
static int KLarray_size_ok(int dims, int s0, int s1, int s2, int type_letter) {
  int type = element_type(type_letter);
  if (dims < 1 || dims > KL_MAX_ARRAY_DIMS) return 0;
  // An unknown letter is measured as an integer, so this test fails only for dimensions or size.
  // KLcreate_array is what rejects the letter.
  return total_ok(s0, dims > 1 ? s1 : 1, dims > 2 ? s2 : 1, type != 0 ? type : INT_TYPE);
}

Kiln_User_Object *KLcreate_array(void *data, int dims, int s0, int s1, int s2, int type_letter,
                                 int storage) {
  int type = element_type(type_letter);
  if (type == 0 || dims < 1 || dims > KL_MAX_ARRAY_DIMS) return nullptr;
  // Unused dimensions get size 1, which lets element_count and the element number formula treat
  // every array as three-dimensional.
  int sizes[3] = {s0, dims > 1 ? s1 : 1, dims > 2 ? s2 : 1};
  for (int &s : sizes)
    if (s < 1) s = 1;
  if (!total_ok(sizes[0], sizes[1], sizes[2], type)) return nullptr;

  Kiln_Array *a = (Kiln_Array *)calloc(1, sizeof(Kiln_Array));
  if (a == nullptr) return nullptr;
  a->type = (unsigned char)type;
  a->dims = dims;
  memcpy(a->size, sizes, sizeof sizes);
  if (data == nullptr) {
    // Every kind of element starts zeroed: no stale bytes reach a script.
    a->data = calloc((size_t)element_count(a), element_width(type));
    a->own_data = 1;
    a->storage = (unsigned char)storage;
  } else {
    a->data = data;
    a->storage = (unsigned char)(storage == KL_ARRAY_NORMAL ? KL_ARRAY_HOST : storage);
  }
  if (a->own_data) {
    // Set only for storage the array owns; for host data it stays 0 from calloc. The dimension
    // count shares the byte with the flags: a normal two-dimensional integer array gets 2 with
    // KL_QUICK_INT and KL_QUICK_WRITABLE, while a string array gets no element flag.
    a->quick = (unsigned char)(dims | (type == INT_TYPE ? KL_QUICK_INT : type == KL_CHAR_TYPE ? KL_QUICK_CHAR : 0) |
                               (a->storage != KL_ARRAY_READ_ONLY ? KL_QUICK_WRITABLE : 0));
  }
  // A failed data allocation skips the object, so one branch cleans up after both failures. Host
  // data is left alone there because own_data is still 0.
  Kiln_User_Object *u = a->data != nullptr ? Kiln_create_user_object(ARRAY_TYPE) : nullptr;
  if (u == nullptr) {
    if (a->own_data) free(a->data);
    free(a);
    return nullptr;
  }
  u->data = a;
  return u;
}

// Publishes an array under a name and returns its record, which still belongs to the object. Host
// data is not copied, only pointed to, so it must live as long as the array can be used.
Kiln_Array *Kiln_add_array(const char *name, void *data, int dims, int s0, int s1, int s2,
                           int type_letter, int storage) {
  Kiln_User_Object *u = KLcreate_array(data, dims, s0, s1, s2, type_letter, storage);
  if (u == nullptr) return nullptr;
  u->main_type = KL_BORROWED;  // static: never freed, whatever its count
  if (KLadd_name(name, u, KL_IVARIABLE_KIND, ARRAY_TYPE) != 0) {
    // Marked owned again, because a borrowed object would not be freed by the next call.
    u->main_type = KL_OWNED;
    Kiln_free_user_object(u);
    return nullptr;
  }
  return (Kiln_Array *)u->data;
}

void KLarray_free_array(void *array) {
  Kiln_Array *a = (Kiln_Array *)array;
  if (a == nullptr) return;
  // The elements go before the block that holds their pointers. Slots never assigned are still
  // null from calloc and are skipped.
  if (is_pointer_type(a->type) && a->data != nullptr) {
    void **slot = (void **)a->data;
    for (int i = 0, n = element_count(a); i < n; i++) {
      if (slot[i] == nullptr) continue;
      if (a->type == STRING_TYPE) free(slot[i]);
      else Kiln_free_user_object((Kiln_User_Object *)slot[i]);
    }
  }
  if (a->own_data) free(a->data);  // host storage stays the host's
  free(a);
}

// ---- Popping ----------------------------------------------------------------------

void *Kiln_pop_array(int *string_allowed) {
  // string_allowed works in both directions. Nonzero on entry lets a string through; on return it
  // is 0 for an array, 1 for a string the caller must free and -1 for a borrowed one. With a null
  // pointer or 0, a string is a type mismatch. A returned array carries the popped reference,
  // which the caller must release.
  Kiln_Object obj;
  if (Kiln_pop(&obj) != 0) return nullptr;
  if (obj.data_type == ARRAY_TYPE) {
    if (string_allowed != nullptr) *string_allowed = 0;
    return obj.v.u_val;
  }
  if (obj.data_type == STRING_TYPE && string_allowed != nullptr && *string_allowed) {
    *string_allowed = obj.main_type == KL_OWNED ? 1 : -1;
    return obj.v.s_val;
  }
  KLrelease_object(&obj);
  set_error(KL_TYPE_MISMATCH);
  return nullptr;
}

static Kiln_Array *array_of(Kiln_User_Object *u) { return (Kiln_Array *)u->data; }

static Kiln_User_Object *pop_array_object(void) { return (Kiln_User_Object *)Kiln_pop_array(nullptr); }

// The popped reference is given back.
static void release(Kiln_User_Object *u) {
  if (u != nullptr) Kiln_free_user_object(u);
}

// One index per dimension, the last dimension's first; the element number,
// or -1 after an error.
static long pop_element_number(const Kiln_Array *a) {
  int index[3] = {0, 0, 0};
  for (int d = a->dims - 1; d >= 0; d--) {
    if (Kiln_pop_integer(&index[d]) != 0) return -1;
    if (index[d] < 0 || index[d] >= a->size[d]) {
      Kiln_doerror("Array dims out of bounds");
      return -1;
    }
  }
  // For sizes 2, 3, 4 and indexes 1, 2, 3 this gives (1 * 3 + 2) * 4 + 3 = 23, the last of 24
  // elements. With one dimension the other sizes are 1 and their indexes 0, leaving just index[0].
  return ((long)index[0] * a->size[1] + index[1]) * a->size[2] + index[2];
}

// Pushes element n: integers and characters as integers, strings as owned
// copies, user objects with their reference counted.
static void push_element(const Kiln_Array *a, long n) {
  switch (a->type) {
    case INT_TYPE: Kiln_push_integer(((int *)a->data)[n]); return;
    // Read as unsigned, so a stored byte of 200 comes back as 200 and not as a negative number.
    case KL_CHAR_TYPE: Kiln_push_integer(((unsigned char *)a->data)[n]); return;
  }
  if (a->type < KL_FIRST_USER_TYPE && a->type != STRING_TYPE) {
    Kiln_doerror("Internal Error in array element.");
    return;
  }
  void *e = ((void **)a->data)[n];
  if (e == nullptr) Kiln_doerror("Array Element uninitialized.");
  else if (a->type == STRING_TYPE) Kiln_push_string((const char *)e);
  else Kiln_push_user_object((Kiln_User_Object *)e);
}

// ---- create_array, aget, aput -------------------------------------------------------

void KLdo_create_array(void) {
  int dims, sizes[3] = {1, 1, 1}, letter;
  // The dimension count is on top of the stack, then the sizes with the last one first, then the
  // type letter. A script therefore pushes letter, sizes, count: 'i', 2, 3, 2 makes a 2 by 3
  // integer array.
  if (Kiln_pop_integer(&dims) != 0) return;
  if (dims < 1 || dims > KL_MAX_ARRAY_DIMS) {
    report(KL_INVALID_PARAM, "Array size not supported.");
    return;
  }
  for (int d = dims - 1; d >= 0; d--) {
    if (Kiln_pop_integer(&sizes[d]) != 0) return;
    if (sizes[d] < 1) {
      set_error(KL_INVALID_PARAM);
      return;
    }
  }
  if (Kiln_pop_integer(&letter) != 0) return;
  if (!KLarray_size_ok(dims, sizes[0], sizes[1], sizes[2], letter)) {
    report(KL_INVALID_PARAM, "Array size not supported.");
    return;
  }
  Kiln_User_Object *u = KLcreate_array(nullptr, dims, sizes[0], sizes[1], sizes[2], letter, KL_ARRAY_NORMAL);
  if (u == nullptr) {
    Kiln_doerror("Unable to create array.");
    return;
  }
  Kiln_push_user_object(u);
}

// A string in place of the array: index 0 to its length reads a character
// code (the terminating NUL reads as 0).
static void aget_string(char *s, int owned) {
  int i;
  if (Kiln_pop_integer(&i) == 0) {
    int len = (int)strlen(s);
    if (i < 0 || i > len) report(KL_INVALID_PARAM, "Array dims out of bounds");
    else Kiln_push_integer((unsigned char)s[i]);
  }
  // Reached even when the index was missing or out of range, so an owned string is freed on each
  // path. A borrowed one has -1 here and is left alone.
  if (owned == 1) free(s);
}

void KLdo_aget(void) {
  int kind = 1;
  void *p = Kiln_pop_array(&kind);
  if (p == nullptr) return;
  if (kind != 0) {
    aget_string((char *)p, kind);
    return;
  }
  Kiln_User_Object *u = (Kiln_User_Object *)p;
  long n = pop_element_number(array_of(u));
  // The array is released only after the push, since dropping the popped reference may free the
  // array and its elements.
  if (n >= 0) push_element(array_of(u), n);
  release(u);
}

// Pops the value for element n by the element type and stores it.
static void store_element(Kiln_Array *a, long n) {
  int v;
  switch (a->type) {
    case INT_TYPE:
      if (Kiln_pop_integer(&v) == 0) ((int *)a->data)[n] = v;
      return;
    case KL_CHAR_TYPE:
      // Only the low eight bits are kept: 300 is stored as 44 and -1 as 255.
      if (Kiln_pop_integer(&v) == 0) ((unsigned char *)a->data)[n] = (unsigned char)(v & 0xFF);
      return;
    case STRING_TYPE: {
      char *s;
      int owned;
      if (Kiln_pop_string(&s, &owned) != 0) return;
      // An owned string is taken over as it is; a borrowed one is duplicated so that the array can
      // free it later. This happens before the old element is freed, so a failed copy leaves the
      // slot unchanged.
      char *copy = owned ? s : strdup(s);
      if (copy == nullptr) {
        set_error(KL_MALLOC_ERROR);
        return;
      }
      char **slot = &((char **)a->data)[n];
      free(*slot);
      *slot = copy;
      return;
    }
  }
  if (a->type < KL_FIRST_USER_TYPE) {
    Kiln_doerror("Corrupted Array.");
    return;
  }
  Kiln_User_Object *e = Kiln_pop_user_object(a->type);
  if (e == nullptr) return;
  Kiln_User_Object **slot = &((Kiln_User_Object **)a->data)[n];
  // The slot gets its new object before the old reference is dropped, so it never points to a
  // released object.
  Kiln_User_Object *old = *slot;
  *slot = e;  // the popped reference is now the array's
  if (old != nullptr) Kiln_free_user_object(old);
}

// The array is on top of the stack, then the indexes, then the value. With a read-only array
// neither indexes nor value are popped, and after a bad index the value stays on the stack.
void KLdo_aput(void) {
  Kiln_User_Object *u = pop_array_object();
  if (u == nullptr) return;
  Kiln_Array *a = array_of(u);
  if (a->storage == KL_ARRAY_READ_ONLY) {
    set_error(KL_READ_ONLY);
  } else {
    long n = pop_element_number(a);
    if (n >= 0) store_element(a, n);
  }
  release(u);
}

// ---- copy_array, array_info, init_char_array ---------------------------------------

static int same_shape(const Kiln_Array *a, const Kiln_Array *b) {
  // The dimension count matters on its own: a one-dimensional array of 6 and a 6 by 1 array both
  // store the sizes 6, 1, 1.
  return a->dims == b->dims && a->type == b->type && a->size[0] == b->size[0] &&
         a->size[1] == b->size[1] && a->size[2] == b->size[2];
}

void KLdo_copy_array(void) {
  Kiln_User_Object *src = pop_array_object();
  if (src == nullptr) return;
  Kiln_User_Object *dst = pop_array_object();
  if (dst != nullptr) {
    Kiln_Array *d = array_of(dst), *s = array_of(src);
    // Every check comes before the first byte is written, so a refused copy leaves the destination
    // as it was. Pointer elements are refused because a bytewise copy would leave two arrays
    // owning the same strings or objects. memmove allows source and destination to be the same
    // array.
    if (d->storage == KL_ARRAY_READ_ONLY)
      set_error(KL_READ_ONLY);
    else if (!same_shape(d, s))
      set_error(KL_TYPE_MISMATCH);
    else if (d->type != INT_TYPE && d->type != KL_CHAR_TYPE)
      Kiln_doerror("Copy not supported for this array type.");
    else
      memmove(d->data, s->data, (size_t)element_count(d) * element_width(d->type));
  }
  release(dst);
  release(src);
}

void KLdo_array_info(void) {
  Kiln_User_Object *u = pop_array_object();
  if (u == nullptr) return;
  Kiln_Array *a = array_of(u);
  // The dimension count is pushed last so that a script pops it first and knows how many sizes
  // follow. A 2 by 3 array leaves type, 2, 3, 2 with the final 2 on top.
  Kiln_push_integer(a->type);
  for (int d = 0; d < a->dims; d++) Kiln_push_integer(a->size[d]);
  Kiln_push_integer(a->dims);
  release(u);
}

void KLdo_init_char_array(void) {
  char *text;
  int owned;
  if (Kiln_pop_string(&text, &owned) != 0) return;
  Kiln_User_Object *u = pop_array_object();
  if (u != nullptr) {
    Kiln_Array *a = array_of(u);
    size_t len = strlen(text), n = (size_t)element_count(a);
    if (a->type != KL_CHAR_TYPE) {
      Kiln_doerror("Operation requires character array.");
    } else if (a->storage == KL_ARRAY_READ_ONLY) {
      set_error(KL_READ_ONLY);
    } else if (len > n) {
      Kiln_doerror("String too big to init Array.");
    } else {
      // The terminating NUL is not copied; the zero fill supplies it when there is room. "abc" in
      // five elements becomes a, b, c, 0, 0, but a text of exactly n characters leaves no NUL at
      // the end.
      memcpy(a->data, text, len);
      memset((char *)a->data + len, 0, n - len);
    }
  }
  release(u);
  if (owned) free(text);
}

// ---- array_sort ------------------------------------------------------------------------

struct Sort_Job {
  Kiln_Name_Record *fun;   // the Kiln comparison function
  Kiln_Array *a;           // the array being sorted (unchanged)
  int *index;              // element numbers, sorted in place
};

// Calls the function with elements i and j; 1 when i sorts before j, 0 when
// not, -1 when the sort must end (an error, or a result that is no integer).
static int sorts_before(Sort_Job *job, int i, int j) {
  // Element i is pushed first, so the comparison function finds j on top of the stack.
  push_element(job->a, i);
  if (Kiln_Error == 0) push_element(job->a, j);
  if (Kiln_Error != 0) return -1;
  KLexecute_function(job->fun);
  int r;
  if (Kiln_Error != 0 || Kiln_pop_integer(&r) != 0) return -1;
  return r != 0;
}

// Moves index[root] down the heap of the first n entries (largest on top).
static int sift_down(Sort_Job *job, int root, int n) {
  for (;;) {
    int child = 2 * root + 1;
    if (child >= n) return 0;
    if (child + 1 < n) {
      // Picks the child that sorts later: if the left one sorts before the right one, the right
      // one must be compared with the root.
      int before = sorts_before(job, job->index[child], job->index[child + 1]);
      if (before < 0) return -1;
      if (before) child++;
    }
    int before = sorts_before(job, job->index[root], job->index[child]);
    if (before < 0) return -1;
    // Equal entries stop here too, so the function should answer 0 for them to avoid needless
    // swaps.
    if (!before) return 0;
    int t = job->index[root];
    job->index[root] = job->index[child];
    job->index[child] = t;
    root = child;
  }
}

static int heap_sort(Sort_Job *job, int n) {
  // Builds the heap from the last entry that has a child; with n = 5 that is entry 1, whose
  // children are 3 and 4. A single element needs no comparison at all.
  for (int i = n / 2 - 1; i >= 0; i--)
    if (sift_down(job, i, n) < 0) return -1;
  // The top entry sorts last among those left, so it moves to the end and the heap shrinks by one.
  // For elements 30, 10, 20 and a less-than function, the index goes from 0, 1, 2 to 2, 1, 0 and
  // ends as 1, 2, 0.
  for (int end = n - 1; end > 0; end--) {
    int t = job->index[0];
    job->index[0] = job->index[end];
    job->index[end] = t;
    if (sift_down(job, 0, end) < 0) return -1;
  }
  return 0;
}

void KLdo_array_sort(char *function) {
  // The function is looked up before anything is popped, so a bad name leaves the array on the
  // stack.
  Kiln_Name_Record *fun = Kiln_find_name(function);
  if (fun == nullptr) {
    Kiln_doerror("Sort function undefined.");
    return;
  }
  if (fun->kind != KL_FUNCTION_KIND) {
    Kiln_doerror("Invalid sort function.");
    return;
  }
  Kiln_User_Object *u = pop_array_object();
  if (u == nullptr) return;
  Kiln_Array *a = array_of(u);
  if (a->storage == KL_ARRAY_READ_ONLY) {
    set_error(KL_READ_ONLY);
    release(u);
    return;
  }
  if (a->dims != 1) {
    Kiln_doerror("Sort requires 1 dim arrays.");
    release(u);
    return;
  }
  // The elements stay where they are; the script receives a new integer array of element numbers
  // in sorted order.
  Kiln_User_Object *result = KLcreate_array(nullptr, 1, a->size[0], 1, 1, 'i', KL_ARRAY_NORMAL);
  if (result == nullptr) {
    Kiln_doerror("Error Creating index array.");
    release(u);
    return;
  }
  result->count = 1;  // held here while the comparisons run
  Sort_Job job = {fun, a, (int *)array_of(result)->data};
  for (int i = 0; i < a->size[0]; i++) job.index[i] = i;
  int ok = heap_sort(&job, a->size[0]) == 0;
  // The push counts a reference for the stack, and the release below then drops the one held here.
  // After a failed sort nothing was pushed, so that same release frees the index array.
  if (ok) Kiln_push_user_object(result);
  release(result);
  release(u);
}
