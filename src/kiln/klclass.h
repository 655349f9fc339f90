// Kiln's type classes, reference-counted user objects and the class operators.
#pragma once

#include <climits>

#include "kiln/kltypes.h"

// A value of a user type (20 and above) points to one of these.
struct Kiln_User_Object {
  unsigned char main_type;   // KL_OWNED: made at run time; anything else: static, never freed
  unsigned char data_type;   // the user type
  void *data;                // class-specific data, freed by the class's free function
  unsigned int count;        // references held by value objects
};

// Operation codes of the class operators.
enum {
  KL_OP_PLUS = 1, KL_OP_MINUS, KL_OP_TIMES, KL_OP_DIVIDE, KL_OP_EQ, KL_OP_NE,
  KL_OP_GT, KL_OP_GE, KL_OP_LT, KL_OP_LE,
  KL_OP_ABS = 11, KL_OP_SIGN, KL_OP_SQR, KL_OP_MUL2, KL_OP_CHS
};

typedef void (*KLFree_Fun)(void *data);
typedef char *(*KLString_Fun)(Kiln_Object *value);   // owned text or null
typedef int (*KLUnary_Fun)(int op, unsigned char type, void *operand);
typedef int (*KLBinary_Fun)(int op, unsigned char ltype, unsigned char rtype, void *left, void *right);
typedef int (*KLCopy_Fun)(unsigned char type, void *dest, void *src, int count);

// One binary operation of a class for one type of the other operand.
struct KLBinary_Op {
  unsigned char other_type;
  KLBinary_Fun fun;          // nonzero when handled; it pushes the result itself
  KLBinary_Op *next;
};

// The class of one type byte.
struct Kiln_Class {
  KLFree_Fun free_fun;       // never null: a no-op when none is given
  KLString_Fun string_fun;   // may be null
  KLUnary_Fun unary_fun;     // may be null
  KLBinary_Op *binary;       // in the order added
  KLCopy_Fun copy_fun;       // may be null
};

extern Kiln_Class *Kiln_Registered_Types[256];   // class of each type byte, or null

// Classes
int Kiln_register_class(int type, KLFree_Fun free_fun, KLString_Fun string_fun); // 1 ok, 0 exists/fails
int Kiln_add_binary_op(int type_a, int type_b, KLBinary_Fun fun);   // serves both operand orders
int Kiln_add_unary_op(int type, KLUnary_Fun fun);
int Kiln_add_copy_operation(int type, KLCopy_Fun fun);
int KLregister_types(void);                                         // arrays, integers; 0 or -1
void KLarray_free_array(void *array);                              // the array class's free function (klarray)

// User objects
Kiln_User_Object *Kiln_create_user_object(int type);   // count 0; the push counts
int Kiln_free_user_object(Kiln_User_Object *obj);      // one reference given back

// Operators (opcodes 3 and 11 of the engine)
extern int KLInt_Class_Standard;                       // integer class registered by KLregister_types
inline int KLint_binary(int op, int a, int b);        // integer ops 1-10, wrapping; divisor nonzero
void KLdo_binary(int op);
void KLdo_unary(int op);

// Inline: the engine's integer fast paths call it for every operator.
// Arithmetic wraps in 32 bits: done unsigned, so no step is undefined.
inline int KLint_binary(int op, int a, int b) {
  unsigned int ua = (unsigned int)a, ub = (unsigned int)b;
  switch (op) {
    case KL_OP_PLUS: return (int)(ua + ub);
    case KL_OP_MINUS: return (int)(ua - ub);
    case KL_OP_TIMES: return (int)(ua * ub);
    case KL_OP_DIVIDE: return (a == INT_MIN && b == -1) ? INT_MIN : a / b;
    case KL_OP_EQ: return a == b;
    case KL_OP_NE: return a != b;
    case KL_OP_GT: return a > b;
    case KL_OP_GE: return a >= b;
    case KL_OP_LT: return a < b;
    case KL_OP_LE: return a <= b;
  }
  return 0;
}
