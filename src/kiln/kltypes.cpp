// Kiln's name records: the hash, the static tables, the global and local
// tables and the lookup order; the run-time stack and the value conventions
// (owned and borrowed strings, counted user objects).
#include "kiln/kltypes.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kiln/kiln.h"
#include "kiln/klclass.h"
#include "kiln/klerr.h"

// Resolves names to records and carries values between those records and the run-time stack. Names
// are hashed to one byte; static tables and the global array each keep an index of the first
// record per hash, and a search runs forward from there. A global search that finds nothing ends
// on the empty record that KLadd_name then fills, so global records are appended and stay in
// place. Values leave variables as copies, and whoever pops one takes over its string or object
// reference. Failures set Kiln_Error or go through Kiln_doerror.
static Kiln_Name_Record KLGlobal_Records[KL_MAX_GLOBALS];
static int KLGlobal_First[256];  // first record of each hash; [0] = where new names begin
// Set once by kl_names_ready, which the lookup and registration routines call first, so tables may
// be added before any explicit start-up.
static int KLNames_Ready = 0;
static Kiln_Object KLStack_Slots[KL_STACK_SIZE];

Kiln_Name_Record *Kiln_Name_Table = KLGlobal_Records;
KLName_Table *KLName_Table_Root = nullptr;
Kiln_Object *KLRun_Stack = KLStack_Slots;
// Points at the next free slot, so the top value is one below it and an empty stack has it equal
// to KLRun_Stack.
Kiln_Object *KLStack_Pointer = KLStack_Slots;
unsigned char KLstupid_hash[256];
Kiln_Name_Record *KLLocal_Table = nullptr;
int KLLocal_Count = 0;
int KLDefining_Function = 0;

static void kl_set_error(int code) {
  // The first error is kept, so failures that follow from it do not hide the cause.
  if (Kiln_Error == 0) Kiln_Error = code;
}

static void kl_names_ready(void) {
  if (KLNames_Ready) return;
  for (int &f : KLGlobal_First) f = -1;
  // Must come after the fill with -1: this slot is a start position for new names, not a hash
  // entry, and a search beginning at -1 would read before the array.
  KLGlobal_First[0] = 0;
  KLinit_stupid_hash();
  KLNames_Ready = 1;
}

// ---------------------------------------------------------------- names

unsigned char KLhash_name(const char *name) {
  // Worked example: "ab" gives 97 * 5 + 98 = 583, whose low byte is 71. The fallbacks below keep
  // the result nonzero for every non-empty name, because hash 0 marks an empty record and the end
  // of a static table.
  unsigned short h = 0;
  for (const unsigned char *p = (const unsigned char *)name; *p; p++)
    h = (unsigned short)(h * 5 + *p);
  if (h & 0xFF) return (unsigned char)(h & 0xFF);
  if (h >> 8) return (unsigned char)(h >> 8);
  return (unsigned char)name[0];
}

// Links a static table in front of the earlier ones, so its names win over theirs. The table is
// not copied: its records are changed here and must outlive the interpreter's use of them.
int Kiln_add_table(Kiln_Name_Record *table, const char *name) {
  kl_names_ready();
  KLName_Table *t = (KLName_Table *)calloc(1, sizeof(KLName_Table));
  if (t == nullptr) return 0;
  t->table = table;
  strncpy(t->name, name != nullptr ? name : "", sizeof t->name - 1);
  for (int &f : t->first) f = -1;
  int n = 0;
  // On entry a nonzero hash only says that the record is in use; the real hash replaces it, and
  // the first record with hash 0 ends the table.
  for (; table[n].hash != 0; n++) {
    unsigned char h = KLhash_name(table[n].name);
    table[n].hash = h;
    if (t->first[h] < 0) t->first[h] = n;
  }
  t->count = n;
  t->next = KLName_Table_Root;
  KLName_Table_Root = t;
  return 1;
}

static Kiln_Name_Record *kl_find_static(const char *name, unsigned char h) {
  for (KLName_Table *t = KLName_Table_Root; t != nullptr; t = t->next) {
    // Records before this index cannot have the hash, and -1 rules out the whole table without a
    // string comparison.
    int i = t->first[h];
    if (i < 0) continue;
    for (; i < t->count; i++) {
      Kiln_Name_Record *r = &t->table[i];
      if (r->hash == h && strcmp(r->name, name) == 0) return r;
    }
  }
  return nullptr;
}

// Steps 2 and 3 of the lookup: a match, the empty record where the global
// search stopped, or null when the global table is full.
static Kiln_Name_Record *kl_locate_global(const char *name, unsigned char h) {
  Kiln_Name_Record *r = kl_find_static(name, h);
  if (r != nullptr) return r;
  int i = KLGlobal_First[h];
  // A hash with no first record is not in the array at all, so the search may skip ahead. With
  // hashes 10, 20, 10 stored, slot 0 holds 1, and a search for hash 30 runs from record 1 to the
  // empty record 3.
  if (i < 0) i = KLGlobal_First[0];
  for (; i < KL_MAX_GLOBALS; i++) {
    r = &KLGlobal_Records[i];
    if (r->hash == 0) return r;
    if (r->hash == h && strcmp(r->name, name) == 0) return r;
  }
  return nullptr;
}

// Locals hide static and global names. The result may be null (table full) or an empty record, so
// callers must test the hash before using it as a match.
Kiln_Name_Record *Kiln_locate_name(const char *name) {
  kl_names_ready();
  unsigned char h = KLhash_name(name);
  for (int i = 0; i < KLLocal_Count; i++) {
    Kiln_Name_Record *r = &KLLocal_Table[i];
    if (r->hash == h && strcmp(r->name, name) == 0) return r;
  }
  return kl_locate_global(name, h);
}

// Turns the empty record of a failed search into null. Locals are left out, so a local name alone
// does not count as found.
Kiln_Name_Record *Kiln_find_name(const char *name) {
  kl_names_ready();
  Kiln_Name_Record *r = kl_locate_global(name, KLhash_name(name));
  return (r != nullptr && r->hash != 0) ? r : nullptr;
}

// Functions give positive codes and variables negative ones; an unknown name or any other kind
// gives 0.
int Kiln_is_defined(const char *name) {
  Kiln_Name_Record *r = Kiln_find_name(name);
  if (r == nullptr) return 0;
  switch (r->kind) {
    case KL_INTRINSIC_KIND: return 1;
    case KL_FUNCTION_KIND: return 2;
    case KL_GLOBAL_KIND: return -2;
    case KL_IVARIABLE_KIND:
    case KL_RVARIABLE_KIND: return -1;
  }
  return 0;
}

Kiln_Name_Record *Kiln_get_function(const char *name) {
  Kiln_Name_Record *r = Kiln_find_name(name);
  return (r != nullptr && r->kind == KL_FUNCTION_KIND) ? r : nullptr;
}

// 0, or reports "Name Syntax" / "Name too long.".
static int KLcheck_name(const char *name) {
  for (const char *p = name; *p; p++) {
    char c = *p;
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '$' || c == '!' || c == '?';
    if (!ok) {
      Kiln_doerror("Name Syntax");
      return -1;
    }
  }
  if (name[0] == 0) {
    Kiln_doerror("Name Syntax");
    return -1;
  }
  // KLadd_name and KLadd_variable copy the name with strcpy, so this limit, which leaves one byte
  // for the NUL, protects the record's name field.
  if (strlen(name) > KL_NAME_SIZE - 1) {
    Kiln_doerror("Name too long.");
    return -1;
  }
  return 0;
}

// What a record owns by its kind, released when the record is redefined.
static void kl_release_record_value(Kiln_Name_Record *r) {
  if (r->kind == KL_FUNCTION_KIND) {
    // An autoload record holds a single plain allocation, while a compiled function needs its code
    // walked and freed.
    if (r->info == KL_AUTOLOAD_SPEC)
      free(r->value);
    else
      KLfree_function_code((Kiln_Object *)r->value);
  } else if (r->kind == KL_GLOBAL_KIND) {
    Kiln_Object *obj = (Kiln_Object *)r->value;
    if (obj != nullptr) KLrelease_object(obj);
    free(obj);
  }
  // Intrinsic kinds reach this line with nothing freed, since their values belong to the host.
  r->value = nullptr;
}

// Locals are not searched: a new global or function never takes over a
// record of the local table being built.
int KLadd_name(const char *name, void *value, int kind, int info) {
  if (KLcheck_name(name) != 0) return -1;
  kl_names_ready();
  unsigned char h = KLhash_name(name);
  Kiln_Name_Record *r = kl_locate_global(name, h);
  if (r == nullptr) {
    Kiln_doerror("Table size exceeded!");
    return -1;
  }
  if (r->hash != 0) {
    // An intrinsic may be registered again under the same kind, which replaces its value, but a
    // script cannot turn it into a function or global.
    bool intrinsic = r->kind == KL_INTRINSIC_KIND || r->kind == KL_IVARIABLE_KIND ||
                     r->kind == KL_RVARIABLE_KIND;
    if (intrinsic && r->kind != kind) {
      kl_set_error(KL_DUPLICATE_DEFINITION);
      Kiln_doerror(name);
      return -1;
    }
    // Storing the same pointer again must not free it, or the record would keep a dead value.
    if (!intrinsic && r->value != value) kl_release_record_value(r);
  } else {
    // The subtraction is valid because an empty record can only come from the global array; static
    // searches return matches only.
    int idx = (int)(r - KLGlobal_Records);
    strcpy(r->name, name);
    r->hash = h;
    if (KLGlobal_First[h] < 0) {
      // Records whose hash is already indexed leave both entries alone, since a search from the
      // older position still reaches them.
      KLGlobal_First[h] = idx;
      KLGlobal_First[0] = idx;
    }
  }
  // Argument types stay only while they still describe the arguments.
  if (kind != KL_INTRINSIC_KIND || r->kind != KL_INTRINSIC_KIND || (r->info >> 4) != (info >> 4))
    r->arg_types = nullptr;
  r->value = value;
  r->info = (unsigned char)info;
  r->kind = (unsigned char)kind;
  return 0;
}

int Kiln_add_intrinsic_function(const char *name, void *fun, int nargs, int result, const char *types) {
  // The argument count goes in the upper four bits and the result type in the lower four: two
  // arguments give 32 plus the type. The type list is attached afterwards because KLadd_name may
  // clear it.
  if (KLadd_name(name, fun, KL_INTRINSIC_KIND, (nargs << 4) | result) != 0) return -1;
  Kiln_find_name(name)->arg_types = types;
  return 0;
}

// Returns 1 on success, unlike KLadd_name. A name already defined as anything, even a function,
// also gives 1 and is left untouched.
int Kiln_add_global_variable(const char *name) {
  if (Kiln_is_defined(name) != 0) return 1;
  Kiln_Object *obj = (Kiln_Object *)calloc(1, sizeof(Kiln_Object));
  if (obj == nullptr) {
    kl_set_error(KL_MALLOC_ERROR);
    return 0;
  }
  if (KLadd_name(name, obj, KL_GLOBAL_KIND, 0) != 0) {
    // A failed KLadd_name has not stored the object, so it is still ours to free.
    free(obj);
    return 0;
  }
  return 1;
}

// Outside a function definition this makes a global; inside one it appends to the local table,
// which is allocated on the first local.
int KLadd_variable(const char *name) {
  if (KLcheck_name(name) != 0) return 0;
  if (!KLDefining_Function) return Kiln_add_global_variable(name);
  if (KLLocal_Table == nullptr) {
    KLLocal_Table = (Kiln_Name_Record *)calloc(KL_MAX_LOCALS, sizeof(Kiln_Name_Record));
    if (KLLocal_Table == nullptr) {
      Kiln_doerror("Lang: calloc error.");
      return 0;
    }
    KLLocal_Count = 0;
  }
  if (KLLocal_Count >= KL_MAX_LOCALS) {
    Kiln_doerror("Table size exceeded!");
    return 0;
  }
  Kiln_Name_Record *r = &KLLocal_Table[KLLocal_Count];
  strcpy(r->name, name);
  r->hash = KLhash_name(name);
  r->kind = KL_LOCAL_KIND;
  r->info = 0;
  // A local has no storage here: the value field carries its index, 0 for the first local, 1 for
  // the second, and must not be followed as a pointer.
  r->value = (void *)(intptr_t)KLLocal_Count;
  KLLocal_Count++;
  return 1;
}

void KLfree_local_table(void) {
  // The value fields are plain numbers, so freeing the array is enough; the null pointer makes the
  // next local start a new table.
  free(KLLocal_Table);
  KLLocal_Table = nullptr;
  KLLocal_Count = 0;
}

// Marks the second character of every operator and directive name, a quick filter for
// kiln_eqs_name. A one-character name marks slot 0 through its NUL.
void KLinit_stupid_hash(void) {
  memset(KLstupid_hash, 0, sizeof KLstupid_hash);
  const KLOp_Name *tables[] = {KL_Binary_Ops, KL_Directives};
  for (const KLOp_Name *t : tables)
    for (; t->name != nullptr; t++) KLstupid_hash[(unsigned char)t->name[1]] = 1;
}

// Returns the code of a matching name, or 0. The filter covers only KL_Binary_Ops and
// KL_Directives, so a name in another table is found only if its second character occurs there
// too.
int kiln_eqs_name(const char *word, const KLOp_Name *table) {
  kl_names_ready();
  if (word[0] == 0 || !KLstupid_hash[(unsigned char)word[1]]) return 0;
  for (; table->name != nullptr; table++)
    if (table->name[0] == word[0] && strcmp(table->name + 1, word + 1) == 0) return table->code;
  return 0;
}

// ---------------------------------------------------------------- values

// The string last grown in place, with its length and room: s = strcat (s, x)
// in a loop appends without measuring or copying s. A variable's string is
// its own (reads copy it) and leaves it only through KLrelease_object, which
// forgets it here.
static struct {
  char *text;
  // The length excludes the NUL; the room includes it.
  size_t len, cap;
} KLAppend;

// The variable must hold an owned heap string, and the tail must not lie inside it, since realloc
// may move the text before the tail is copied.
int KLappend_in_place(Kiln_Object *var, const char *tail) {
  char *text = var->v.s_val;
  size_t len = text == KLAppend.text ? KLAppend.len : strlen(text);
  size_t cap = text == KLAppend.text ? KLAppend.cap : len + 1;
  size_t lb = strlen(tail), need = len + lb + 1;
  if (need > cap) {
    // Growing by half keeps repeated appends cheap. "abc" plus "de" needs 6 bytes but has 4, so it
    // gets 32; a later need of 40 gets 60.
    size_t grown = need < 32 ? 32 : need + need / 2;
    char *p = (char *)realloc(text, grown);
    // On failure the old block is still valid and the variable still points to it, so its text is
    // unchanged.
    if (p == nullptr) {
      kl_set_error(KL_MALLOC_ERROR);
      return -1;
    }
    text = var->v.s_val = p;
    cap = grown;
  }
  memcpy(text + len, tail, lb + 1);
  KLAppend.text = text;
  KLAppend.len = len + lb;
  KLAppend.cap = cap;
  return 0;
}

void KLrelease_object(Kiln_Object *obj) {
  if (obj->main_type == KL_NO_VALUE) return;
  if (obj->data_type == STRING_TYPE) {
    if (obj->main_type == KL_OWNED) {
      // The allocator may hand the same address to another string, which would then be appended to
      // with a stale length.
      if (obj->v.s_val == KLAppend.text) KLAppend.text = nullptr;
      free(obj->v.s_val);
    }
  } else if (obj->data_type >= KL_FIRST_USER_TYPE) {
    Kiln_free_user_object(obj->v.u_val);
  }
  // Makes a second release of the same object harmless.
  obj->main_type = KL_NO_VALUE;
}

int KLcopy_object(Kiln_Object *dst, const Kiln_Object *src) {
  *dst = *src;
  if (src->main_type == KL_NO_VALUE) return 0;
  if (src->data_type == STRING_TYPE && src->main_type == KL_OWNED) {
    // Only owned strings are duplicated; a borrowed one keeps sharing its pointer, as neither copy
    // will free it.
    dst->v.s_val = strdup(src->v.s_val);
    if (dst->v.s_val == nullptr) {
      // The struct copy left the source's pointer here; without this mark, releasing the copy
      // would free the source's string.
      dst->main_type = KL_NO_VALUE;
      kl_set_error(KL_MALLOC_ERROR);
      return -1;
    }
  } else if (src->data_type >= KL_FIRST_USER_TYPE) {
    src->v.u_val->count++;
  }
  return 0;
}

void KLpush_variable(Kiln_Object *var) {
  if (var->main_type == KL_NO_VALUE) {
    Kiln_doerror("Variable uninitialized.");
    return;
  }
  // Reading a reference executes the name it points to, so what lands on the stack comes from the
  // target.
  if (var->data_type == KL_REF_TYPE) {
    if (var->v.n_val == nullptr)
      Kiln_doerror("Object Ptr is Nil!");
    else
      KLexecute_name(var->v.n_val);
    return;
  }
  Kiln_Object copy;
  if (KLcopy_object(&copy, var) == 0) Kiln_push(&copy);
}

void (*Kiln_Variable_Read_Hook)(Kiln_Name_Record *rec);

void KLpush_intrinsic_variable(Kiln_Name_Record *rec) {
  // Runs before the value is read, so a hook can bring the host variable up to date first.
  if (Kiln_Variable_Read_Hook != nullptr) Kiln_Variable_Read_Hook(rec);
  int info = rec->info;
  if (info == INT_TYPE)
    Kiln_push_integer(*(int *)rec->value);
  else if (info == KL_PTR_INT_TYPE)
    Kiln_push_integer(**(int **)rec->value);
  else if (info == STRING_TYPE)
    Kiln_push_string((const char *)rec->value);
  else if (info >= KL_FIRST_USER_TYPE)
    Kiln_push_user_object((Kiln_User_Object *)rec->value);
  else
    Kiln_doerror("Unsupported Type!");
}

// ---------------------------------------------------------------- stack

// The stack takes ownership: an object that does not fit is released.
void Kiln_push(Kiln_Object *obj) {
  if (KLStack_Pointer >= KLRun_Stack + KL_STACK_SIZE) {
    kl_set_error(KL_STACK_OVERFLOW);
    KLrelease_object(obj);
    return;
  }
  *KLStack_Pointer++ = *obj;
}

// On underflow the output is marked as having no value, so releasing it does nothing. On success
// the caller owns the value; the vacated slot loses its main type but keeps its payload, which
// Kiln_pop_pointer relies on.
int Kiln_pop(Kiln_Object *obj) {
  if (KLStack_Pointer <= KLRun_Stack) {
    obj->main_type = KL_NO_VALUE;
    kl_set_error(KL_STACK_UNDERFLOW);
    return 1;
  }
  *obj = *--KLStack_Pointer;
  KLStack_Pointer->main_type = KL_NO_VALUE;
  return 0;
}

// A user object is consumed even when refused: it is released, not put back.
int Kiln_pop_non_object(Kiln_Object *obj) {
  if (Kiln_pop(obj) != 0) return 1;
  if (obj->data_type >= KL_FIRST_USER_TYPE) {
    KLrelease_object(obj);
    kl_set_error(KL_TYPE_MISMATCH);
    return 1;
  }
  return 0;
}

int Kiln_pop_integer(int *value) {
  Kiln_Object obj;
  if (Kiln_pop_non_object(&obj) != 0) return 1;
  if (obj.data_type != INT_TYPE) {
    KLrelease_object(&obj);
    kl_set_error(KL_TYPE_MISMATCH);
    return 1;
  }
  *value = obj.v.i_val;
  return 0;
}

// The outputs are cleared first, so after a failure callers see null and not owned. When owned is
// 1 the caller must free the text.
int Kiln_pop_string(char **text, int *owned) {
  Kiln_Object obj;
  *text = nullptr;
  *owned = 0;
  if (Kiln_pop_non_object(&obj) != 0) return 1;
  if (obj.data_type != STRING_TYPE) {
    KLrelease_object(&obj);
    kl_set_error(KL_TYPE_MISMATCH);
    return 1;
  }
  *text = obj.v.s_val;
  *owned = obj.main_type == KL_OWNED;
  return 0;
}

Kiln_User_Object *Kiln_pop_user_object(int type) {
  Kiln_Object obj;
  if (Kiln_pop(&obj) != 0) return nullptr;
  if (type < KL_FIRST_USER_TYPE || obj.data_type != type) {
    KLrelease_object(&obj);
    kl_set_error(KL_TYPE_MISMATCH);
    return nullptr;
  }
  // The reference counted for the stack passes to the caller, who must release it.
  return obj.v.u_val;
}

void *Kiln_pop_pointer(unsigned char *main_type, unsigned char *data_type, int *owned) {
  Kiln_Object obj;
  *owned = 0;
  if (Kiln_pop_non_object(&obj) != 0) {
    *main_type = KL_NO_VALUE;
    *data_type = 0;
    return nullptr;
  }
  *main_type = obj.main_type;
  *data_type = obj.data_type;
  // The local object dies on return, so an integer is addressed in the slot just vacated. The
  // pointer holds only until the next push overwrites that slot.
  if (obj.data_type == INT_TYPE) return &KLStack_Pointer->v.i_val;
  *owned = obj.data_type == STRING_TYPE && obj.main_type == KL_OWNED;
  return obj.v.p_val;
}

void Kiln_push_integer(int value) {
  Kiln_Object obj;
  obj.main_type = KL_OWNED;
  obj.data_type = INT_TYPE;
  obj.v.i_val = value;
  Kiln_push(&obj);
}

void Kiln_push_string(const char *text) {
  char *copy = strdup(text);
  if (copy == nullptr) {
    kl_set_error(KL_MALLOC_ERROR);
    return;
  }
  Kiln_push_malloced_string(copy);
}

// Takes the block over even when the stack is full, so the caller must not free it afterwards.
// Null is reported as a failed allocation, which lets callers pass an allocator's result
// unchecked.
void Kiln_push_malloced_string(char *text) {
  if (text == nullptr) {
    kl_set_error(KL_MALLOC_ERROR);
    return;
  }
  Kiln_Object obj;
  obj.main_type = KL_OWNED;
  obj.data_type = STRING_TYPE;
  obj.v.s_val = text;
  Kiln_push(&obj);
}

// A static object whose main type is 0 must not look like "no value".
void Kiln_push_user_object(Kiln_User_Object *uo) {
  Kiln_Object obj;
  // Counted before the push, so that if the stack is full, Kiln_push releases the reference taken
  // here and not someone else's.
  uo->count++;
  obj.main_type = uo->main_type != KL_NO_VALUE ? uo->main_type : (unsigned char)KL_BORROWED;
  obj.data_type = uo->data_type;
  obj.v.u_val = uo;
  Kiln_push(&obj);
}

void KLdo_pop(void) {
  Kiln_Object obj;
  if (Kiln_pop(&obj) == 0) KLrelease_object(&obj);
}

int KLstack_depth(void) { return (int)(KLStack_Pointer - KLRun_Stack); }

// Pops a count, adds the offset and reverses that many top values: 1 2 3 4 with count 3 and offset
// 0 becomes 1 4 3 2. The count stays consumed on failure.
int KLreverse_stack(int offset) {
  int n;
  if (Kiln_pop_integer(&n) != 0) return -1;
  long total = (long)n + offset;
  if (total < 0 || total > KLstack_depth()) {
    kl_set_error(KL_STACK_UNDERFLOW);
    return -1;
  }
  Kiln_Object *lo = KLStack_Pointer - total, *hi = KLStack_Pointer - 1;
  for (; lo < hi; lo++, hi--) {
    Kiln_Object t = *lo;
    *lo = *hi;
    *hi = t;
  }
  return 0;
}

// Rotates the top |n| values by one place. With 1 2 3, n = 3 moves the top down and gives 3 1 2; n
// = -3 brings the lowest up and gives 2 3 1. The values are moved, so ownership and counts do not
// change.
void KLroll_stack(int n) {
  long m = n < 0 ? -(long)n : n;
  if (m <= 1) return;
  if (m > KLstack_depth()) {
    kl_set_error(KL_STACK_UNDERFLOW);
    return;
  }
  Kiln_Object *place = KLStack_Pointer - m, *top = KLStack_Pointer - 1;
  if (n > 0) {
    Kiln_Object t = *top;
    memmove(place + 1, place, (m - 1) * sizeof(Kiln_Object));
    *place = t;
  } else {
    Kiln_Object t = *place;
    memmove(place, place + 1, (m - 1) * sizeof(Kiln_Object));
    *top = t;
  }
}
