// Kiln's type classes: the class table, reference-counted user objects,
// and the class-level operators with the integer class's arithmetic.
#include "kiln/klclass.h"

#include <climits>
#include <cstdlib>

#include "kiln/klerr.h"

// Keeps one class record per type byte and routes operators on stack values through it.
// Registration must come first, because operators and copy functions can only be attached to a
// type whose class exists. An operator pops its operands, finds the function in the class table
// and passes it operand addresses; the function pushes the result itself, and the operands are
// released afterwards. User objects are counted here too, and the class's free function runs when
// the last reference goes.
Kiln_Class *Kiln_Registered_Types[256];

// The first error wins: a later failure leaves a code that is already set.
static void kl_set_error(int code) {
  if (Kiln_Error == 0) Kiln_Error = code;
}

static void kl_no_free(void *data) {}

// ---------------------------------------------------------------- classes

int Kiln_register_class(int type, KLFree_Fun free_fun, KLString_Fun string_fun) {
  // A type byte can be registered once; a second attempt returns 0 and leaves the existing class
  // in place.
  if (type < 0 || type > 255 || Kiln_Registered_Types[type] != nullptr) return 0;
  Kiln_Class *c = (Kiln_Class *)calloc(1, sizeof(Kiln_Class));
  if (c == nullptr) return 0;
  c->free_fun = free_fun != nullptr ? free_fun : kl_no_free;
  c->string_fun = string_fun;
  Kiln_Registered_Types[type] = c;
  return 1;
}

static Kiln_Class *kl_class(int type) {
  return (type >= 0 && type <= 255) ? Kiln_Registered_Types[type] : nullptr;
}

static void kl_append_op(Kiln_Class *c, KLBinary_Op *op) {
  // Walks the address of each link, so an empty list needs no separate case. Lookup takes the
  // first match, so an earlier entry for the same type keeps precedence.
  KLBinary_Op **p = &c->binary;
  while (*p != nullptr) p = &(*p)->next;
  *p = op;
}

int Kiln_add_binary_op(int type_a, int type_b, KLBinary_Fun fun) {
  Kiln_Class *a = kl_class(type_a), *b = kl_class(type_b);
  if (a == nullptr || b == nullptr) return 0;
  // Both entries are allocated before either is linked, so running out of memory leaves both
  // classes unchanged.
  KLBinary_Op *ea = (KLBinary_Op *)calloc(1, sizeof(KLBinary_Op));
  KLBinary_Op *eb = (KLBinary_Op *)calloc(1, sizeof(KLBinary_Op));
  if (ea == nullptr || eb == nullptr) {
    free(ea);
    free(eb);
    return 0;
  }
  ea->other_type = (unsigned char)type_b;
  ea->fun = fun;
  kl_append_op(a, ea);
  if (a == b && type_a == type_b) {
    free(eb);  // one entry serves both orders of a type with itself
    return 1;
  }
  // The mirrored entry lets dispatch look only in the left operand's class. The function still
  // gets the operands in stack order and must check the types it is passed.
  eb->other_type = (unsigned char)type_a;
  eb->fun = fun;
  kl_append_op(b, eb);
  return 1;
}

int Kiln_add_unary_op(int type, KLUnary_Fun fun) {
  Kiln_Class *c = kl_class(type);
  if (c == nullptr) return 0;
  // Unlike binary operations, a later unary function replaces the earlier one.
  c->unary_fun = fun;
  return 1;
}

int Kiln_add_copy_operation(int type, KLCopy_Fun fun) {
  Kiln_Class *c = kl_class(type);
  if (c == nullptr) return 0;
  c->copy_fun = fun;
  return 1;
}

// ---------------------------------------------------------------- integers

// Arithmetic wraps in 32 bits: done unsigned, so no step is undefined.
static int kl_wrap(unsigned int u) { return (int)u; }

static int kl_int_binary_op(int op, unsigned char lt, unsigned char rt, void *left, void *right) {
  if (op < KL_OP_PLUS || op > KL_OP_LE) return 0;
  int a = *(int *)left, b = *(int *)right;
  // Returns 1 although nothing is pushed: the error is already set, and 0 would make the
  // dispatcher report an undefined operation as well.
  if (op == KL_OP_DIVIDE && b == 0) {
    kl_set_error(KL_DIVIDE_ERROR);
    return 1;
  }
  Kiln_push_integer(KLint_binary(op, a, b));
  return 1;
}

static int kl_int_unary_op(int op, unsigned char type, void *operand) {
  int a = *(int *)operand;
  unsigned int ua = (unsigned int)a;
  int r;
  switch (op) {
    // The most negative integer has no positive counterpart, so its absolute value wraps back to
    // itself.
    case KL_OP_ABS: r = a < 0 ? kl_wrap(0u - ua) : a; break;
    case KL_OP_SIGN: r = (a > 0) - (a < 0); break;
    // Wraps as well: 65536 squared gives 0.
    case KL_OP_SQR: r = kl_wrap(ua * ua); break;
    case KL_OP_MUL2: r = kl_wrap(ua * 2u); break;
    case KL_OP_CHS: r = kl_wrap(0u - ua); break;
    default: return 0;
  }
  Kiln_push_integer(r);
  return 1;
}

int KLInt_Class_Standard = 0;

int KLregister_types(void) {
  if (!Kiln_register_class(ARRAY_TYPE, KLarray_free_array, nullptr)) return -1;
  if (!Kiln_register_class(INT_TYPE, nullptr, nullptr)) return -1;
  if (!Kiln_add_binary_op(INT_TYPE, INT_TYPE, kl_int_binary_op)) return -1;
  if (!Kiln_add_unary_op(INT_TYPE, kl_int_unary_op)) return -1;
  // Set last, so the integer shortcut in KLdo_binary opens only once the class and its operators
  // are in place.
  KLInt_Class_Standard = 1;
  return 0;
}

// ---------------------------------------------------------------- user objects

Kiln_User_Object *Kiln_create_user_object(int type) {
  if (type < KL_FIRST_USER_TYPE || type > 255) return nullptr;
  if (Kiln_Registered_Types[type] == nullptr) {
    Kiln_doerror("Type not registered.");
    return nullptr;
  }
  Kiln_User_Object *u = (Kiln_User_Object *)calloc(1, sizeof(Kiln_User_Object));
  if (u == nullptr) {
    kl_set_error(KL_MALLOC_ERROR);
    return nullptr;
  }
  u->main_type = KL_OWNED;
  u->data_type = (unsigned char)type;
  return u;
}

int Kiln_free_user_object(Kiln_User_Object *u) {
  if (u == nullptr || u->main_type != KL_OWNED) return 0;
  // A count of 0, an object never pushed, is freed at once; a count of 2 drops to 1 and the object
  // stays.
  if (u->count > 0) u->count--;
  if (u->count > 0) return 0;
  Kiln_Class *c = Kiln_Registered_Types[u->data_type];
  // The data goes first, since its pointer is read from the object.
  if (c != nullptr) c->free_fun(u->data);
  free(u);
  return 1;
}

// ---------------------------------------------------------------- operators

// What class functions receive for an operand.
static void *KLoperand_address(Kiln_Object *obj) {
  // Low types pass the address of the value inside the stack object, the middle range the stored
  // pointer, and user types their object's data.
  if (obj->data_type <= 9) return &obj->v;
  if (obj->data_type < KL_FIRST_USER_TYPE) return obj->v.p_val;
  return obj->v.u_val->data;
}

void KLdo_binary(int op) {
  Kiln_Object r, l;
  // The right operand was pushed last, so it comes off first.
  if (Kiln_pop(&r) != 0) return;
  if (Kiln_pop(&l) != 0) {
    KLrelease_object(&r);
    return;
  }
  if (KLInt_Class_Standard && l.data_type == INT_TYPE && r.data_type == INT_TYPE) {
    kl_int_binary_op(op, INT_TYPE, INT_TYPE, &l.v.i_val, &r.v.i_val);
    return;
  }
  Kiln_Class *c = Kiln_Registered_Types[l.data_type];
  if (c == nullptr || c->binary == nullptr) {
    Kiln_doerror("Operation undefined for type.");
  } else {
    KLBinary_Op *e = c->binary;
    while (e != nullptr && e->other_type != r.data_type) e = e->next;
    if (e == nullptr)
      kl_set_error(KL_TYPE_MISMATCH);
    else if (!e->fun(op, l.data_type, r.data_type, KLoperand_address(&l), KLoperand_address(&r)))
      Kiln_doerror("Operation undefined for type.");
  }
  // Released only after the call, because the function worked on addresses inside or owned by
  // these operands.
  KLrelease_object(&l);
  KLrelease_object(&r);
}

void KLdo_unary(int op) {
  Kiln_Object a;
  if (Kiln_pop(&a) != 0) return;
  Kiln_Class *c = Kiln_Registered_Types[a.data_type];
  if (c == nullptr || c->unary_fun == nullptr)
    kl_set_error(KL_TYPE_MISMATCH);
  else if (!c->unary_fun(op, a.data_type, KLoperand_address(&a)))
    Kiln_doerror("Operation undefined for type.");
  KLrelease_object(&a);
}
