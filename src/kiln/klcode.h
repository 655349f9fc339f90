// Kiln's run form: the block code of the compile step turned into one flat
// array of engine instructions per function or top-level run, with jumps.
// Shared by the lowering (kllower.cpp) and the engine (kiln.cpp) only.
#pragma once

#include "kiln/kltypes.h"

struct KLChunk;
struct KLFallback;

// Engine instructions. A fused instruction (X_F_*) is followed by the plain
// instructions it stands for: it reads its operands from them, and when its
// fast case does not apply the engine simply runs them.
#define KL_ENGINE_OPS(X) \
  X(X_END) /* end of the chunk: result 1 */ \
  X(X_RET0) /* a failed ':' at the chunk's own level: result 0 */ \
  X(X_CHUNK_RET) /* leave the chunk with result 1 and the flags of sub (KL_FLAG_*) */ \
  X(X_PUSH_LOCAL) /* a: slot */ \
  X(X_PUSH_GLOBAL) /* v.n */ \
  X(X_PUSH_IVAR) /* v.n */ \
  X(X_PUSH_LIT) /* v.i, pushed borrowed */ \
  X(X_PUSH_STR) /* v.s, pushed borrowed (function literal) */ \
  X(X_PUSH_TOPSTR) /* v.s, pushed as an owned copy */ \
  X(X_BINARY) /* sub: class operator */ \
  X(X_INTEGER) /* sub: integer operator */ \
  X(X_UNARY) \
  X(X_INT_UNARY) \
  X(X_EXCH) \
  X(X_INTRINSIC) /* v.n */ \
  X(X_FUNCTION) /* v.n */ \
  X(X_ASSIGN) /* sub: variant as compiled; v.p: slot or record */ \
  X(X_LOCAL_REF) /* a: slot */ \
  X(X_NAME_REF) /* v.n */ \
  X(X_JUMP) /* a: target */ \
  X(X_JUMP_CLEAR) /* clear the unwinding flags, then jump to a */ \
  X(X_JFALSE) /* pop an integer; 0 jumps to a */ \
  X(X_JTRUE) /* pop an integer; nonzero jumps to a */ \
  X(X_TEST) /* ':' inside an inner block: 0 jumps to a (that block's end) */ \
  X(X_TEST0) /* ':' at the chunk's level: 0 ends the chunk with result 0 */ \
  X(X_ENTER) /* a block begins: the interrupt hook, the nesting bound (d) */ \
  X(X_LOOP_INIT) /* pop the count; the slot of a construct is its depth d */ \
  X(X_LOOP_TEST) /* count reached: jump to a (the exit) */ \
  X(X_LOOP_NEXT) /* count one; more to go: jump to a (the body) */ \
  X(X_FOR_INIT) /* pop step, last, first */ \
  X(X_FOR_TEST) /* past the last: jump to a (the exit); else push the index */ \
  X(X_FOR_STEP) /* step; not past the last: push the index, jump to a (the body) */ \
  X(X_SWITCH_INIT) /* pop the switch value */ \
  X(X_SWITCH_PUSH) /* push a copy of it */ \
  X(X_SWITCH_END) /* release it */ \
  X(X_ANDOR_TEST) /* pop the result; sub 1 (andelse) jumps to a at 0, sub 0 at nonzero */ \
  X(X_ANDOR_PUSH) /* push the last result */ \
  X(X_RELEASE) /* release the switch value of slot a on the way out */ \
  X(X_SET_ERROR) /* v.c: this chunk's error block */ \
  X(X_RUN_ERROR) /* EXECUTE_ERROR_BLOCK */ \
  X(X_SET_EXIT) /* v.c */ \
  X(X_SET_USER) /* v.c, sub: 0-4 */ \
  X(X_RUN_USER) /* sub: 0-4 */ \
  X(X_FALLBACK) /* v.f: a construct run over nested chunks */ \
  X(X_UNWIND) /* not unwinding: jump to a; else fall into the split below */ \
  X(X_UNWIND_SPLIT) /* return: fall through; break: jump to a; continue: jump to v.i */ \
  X(X_UNWIND_LEAVE) /* unwinding: leave the chunk with result 1 (the block engine's rule) */ \
  X(X_F_LIT_BINARY) /* LIT BINARY */ \
  X(X_F_LOCAL_LIT_BINARY) /* LOCAL LIT BINARY */ \
  X(X_F_GLOBAL_LIT_BINARY) /* GLOBAL LIT BINARY */ \
  X(X_F_LIT_ASSIGN) /* LIT ASSIGN (= of a local or global) */ \
  X(X_F_LOCAL_CMP_JUMP) /* LOCAL LIT BINARY JFALSE */ \
  X(X_F_GLOBAL_CMP_JUMP) /* GLOBAL LIT BINARY JFALSE */ \
  X(X_F_STRCAT) /* VAR STR-or-VAR INTRINSIC(strcat) ASSIGN(=VAR) */ \
  X(X_F_AGET) /* VAR INTRINSIC(aget): the element read in place */ \
  X(X_F_APUT) /* VAR INTRINSIC(aput): the element written in place */ \
  X(X_F_AGET_LOCAL) /* LOCAL VAR INTRINSIC(aget): the last index a local */ \
  X(X_F_LOCAL2_BINARY) /* LOCAL LOCAL BINARY-or-INTEGER */ \
  X(X_F_LOCAL2_CMP_JUMP) /* LOCAL LOCAL BINARY JFALSE */ \
  X(X_F_LIT_CMP_JUMP) /* LIT BINARY JFALSE */ \
  X(X_F_FOR_NEXT) /* in place of ENTER before LIT ASSIGN JUMP */ \
  X(X_F_APUT_LOCAL) /* LOCAL VAR INTRINSIC(aput): the last index a local */ \
  X(X_SET_LOCAL) /* an X_ASSIGN of sub 33 (= of a local), a: the slot */ \
  /* branches and steps */ \
  X(X_F_LOCAL_ARITH_CMP_JUMP) /* LOCAL LIT BINARY, then LIT_CMP_JUMP's LIT BINARY JFALSE-or-JTRUE */ \
  X(X_F_LOCAL_INT_CMP_JUMP) /* the same with INTEGER for BINARY */ \
  X(X_F_LOCAL_MOD_CMP_JUMP) /* the same for mod by a literal other than 0 and -1 */ \
  X(X_F_INC_LOCAL) /* ASSIGN (++ or -- of a local): a the step, v.i the slot */ \
  X(X_F_LOCAL_ADD_LIT) /* LIT ASSIGN (+= or -= of a local): a the amount, v.i the slot */ \
  X(X_F_INC_GLOBAL) /* ASSIGN (++ or -- of a global): a the step, v.n the record */ \
  X(X_F_GLOBAL_ADD_LIT) /* LIT ASSIGN (+= or -= of a global): a the amount, v.n the record */ \
  X(X_F_STEP_JUMP) /* in place of ENTER before a local's step and a JUMP to a */ \
  X(X_F_STEP_CMP) /* in place of ENTER before a local's step, the test's ENTER and its CMP_JUMP */ \
  X(X_F_STEP_TEST) /* in place of a local's step head just before the test's ENTER and CMP_JUMP */ \
  X(X_F_STEP_TEST_GLOBAL) /* the same for a global's step */ \
  /* calls */ \
  X(X_F_CALL_ARG) /* before X_F_LOCAL_LIT_BINARY of + or - then FUNCTION; v.i: what the literal adds */ \
  X(X_F_CMP_RETURN) /* in place of LOCAL_CMP_JUMP before ENTER LOCAL END: if (x < k) return y; its range kept */ \
  X(X_F_BINARY_RETURN) /* in place of a BINARY of + or - before END: return x + y; */ \
  /* arrays */ \
  X(X_F_APUT_BINARY) /* LOCAL LOCAL-or-LIT OPERATOR LOCAL VAR aput: a[i] = x op y (KLElement) */ \
  X(X_F_APUT_VARS) /* LOCAL... VAR aput: the indices, and maybe the value, locals (KLElement) */ \
  X(X_F_AGET_ASSIGN) /* LOCAL... VAR aget ASSIGN: s = += -= a[i, ...] (KLElement) */ \
  X(X_F_AGET_ADD) /* X_F_AGET_ASSIGN of s += a[i], all three locals */ \
  X(X_F_APUT_ADD) /* X_F_APUT_BINARY of a[i] = x + y, all four locals */ \
  X(X_BAD) /* an unknown opcode: fails when run */

#define KL_OP_ENUM(x) x,
enum { KL_ENGINE_OPS(KL_OP_ENUM) X_COUNT };
#undef KL_OP_ENUM

// A compare-and-branch head's sub: bit k+1 set when the comparison holds
// for x-y of sign k (-1, 0, 1).
enum { KL_CMP_LT = 1, KL_CMP_EQ = 2, KL_CMP_GT = 4 };
// Heads that compare with a literal test instead the range of values for
// which the comparison holds: from a, v.i more (unsigned, wrapping). Their
// sub keeps the mask, as it was compared.

// The integer operator mod as compiled (X_INTEGER's sub).
enum { KL_INT_MOD = 16 };

// What a step-and-test head (X_F_STEP_*) has: its sub.
enum { KL_STEP_LITERAL = 1, KL_STEP_GLOBAL_TEST = 2 };

// An element head (X_F_APUT_BINARY, X_F_APUT_VARS, X_F_AGET_ASSIGN, and
// X_F_APUT_ADD and X_F_AGET_ADD, which try the common case first) holds
// its operands itself: local slots in the bytes after v.i, a literal or
// the array's slot in v.i (KL_ELEMENT_GLOBAL: the array is a global), and
// in the bytes of a where the instructions it stands for are, in bytes
// from it (KL_ELEMENT_*). Its sub: the operator (X_F_APUT_BINARY, with
// KL_ELEMENT_INTEGER for an integer one), the count of locals
// (X_F_APUT_VARS), the count of indices plus 4 times the assignment's
// operation, 0-2 for = += -= (X_F_AGET_ASSIGN).
enum {
  KL_ELEMENT_SKIP = 0,     // byte of a: the end of what it stands for
  KL_ELEMENT_CALL = 1,     // the aget or aput
  KL_ELEMENT_ARRAY = 2,    // the push of the array
  KL_ELEMENT_ASSIGN = 3,   // the assignment
  KL_ELEMENT_GLOBAL = 0xff,
  KL_ELEMENT_INTEGER = 0x80
};

// The unwinding flags a chunk leaves with (X_CHUNK_RET's sub).
enum { KL_FLAG_BREAK = 1, KL_FLAG_RETURN = 2 };  // neither: continue

// One instruction: 16 bytes, as a value object.
struct KLIns {
  unsigned char op;
  unsigned char sub;
  unsigned short d;   // depth of the block it sits in, below the chunk's own level
  int a;
  union {
    int i;
    void *p;
    char *s;
    Kiln_Name_Record *n;
    KLChunk *c;
    KLFallback *f;
  } v;
};

// What the error path must do for the instructions of a range [start, end).
enum {
  KL_SCOPE_SWITCH,   // release the switch value in slot
  KL_SCOPE_REENTER,  // the block engine began one more block (d) after an error here
  KL_SCOPE_TOP       // one instruction of the chunk's own level: an error block resumes at end
};

struct KLScope {
  int start, end;
  unsigned char kind;
  unsigned short d;
  int slot;
};

// Kinds of chunk: where its unwinding ends.
enum { KL_CHUNK_FUNCTION, KL_CHUNK_TOP, KL_CHUNK_BLOCK };

struct KLChunk {
  KLIns *code;
  int ncode;
  KLScope *scopes;        // innermost first for any instruction
  int nscopes;
  int nslots;             // control slots (loop counters, switch values)
  unsigned char kind;
  unsigned char faithful; // run form of the block engine, for entries while unwinding
  Kiln_Object *tree;      // the block code it was made from
  KLChunk *twin;          // its faithful form, made when first needed
  KLChunk **kids;         // chunks it owns (nested blocks)
  int nkids;
  int running;            // activations of a function's chunk
  int nparams;            // a function's leading =x of locals (its parameters)
  unsigned char replaced; // the function was redefined meanwhile: freed at the last one
};

// A construct left to the block engine: its directive and its blocks.
struct KLFallback {
  unsigned char dir;
  int n;
  KLChunk *blocks[1];
};

// Control slots of one chunk activation.
struct KLSlot {
  long long i;
  int end, step;
  Kiln_Object value;
};

KLChunk *KLlower(Kiln_Object *tree, int kind, int faithful);  // null: Malloc Error set
void KLfree_chunk(KLChunk *c);          // calls KLforget_chunk for each chunk freed
void KLforget_chunk(KLChunk *c);        // the engine drops references it installed
