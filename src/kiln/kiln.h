// Kiln's compile step and execution engine: postfix words in, code out, run.
#pragma once

#include "kiln/kltypes.h"

// Opcodes of compiled code (the main-type byte of an instruction).
enum {
  KL_OP_END = 0,
  KL_OP_LOCAL = 1,          // push a local's value (value: slot index)
  KL_OP_INTEGER = 2,        // integer operation, sub 16-25
  KL_OP_BINARY = 3,         // class binary operation, sub 1-10
  KL_OP_INTRINSIC = 6,
  KL_OP_FUNCTION = 7,
  KL_OP_LITERAL = 8,        // push the instruction itself (borrowed)
  KL_OP_BLOCK = 9,          // block; directive code in the sub byte
  KL_OP_ASSIGN = 10,        // assignment; variant in the sub byte
  KL_OP_UNARY = 11,         // class unary operation, sub 11-15
  KL_OP_INT_UNARY = 12,     // not, ~
  KL_OP_GLOBAL = 13,
  KL_OP_IVARIABLE = 14,
  KL_OP_RVARIABLE = 15,
  KL_OP_RETURN = 16,
  KL_OP_BREAK = 17,
  KL_OP_CONTINUE = 18,
  KL_OP_EXCH = 19,
  KL_OP_TEST = 20,          // ':'
  KL_OP_LOCAL_REF = 21,     // push the reference held in a local
  KL_OP_NAME_REF = 22,      // push a reference to a record
  KL_OP_ERROR_BLOCK = 23,   // EXECUTE_ERROR_BLOCK
  KL_OP_USER_BLOCK = 24,    // 24-28: X_USER_BLOCK0-4
  KL_OP_TOP_STRING = 48     // push a fresh owned copy
};

// Directive codes (the sub byte of a block instruction).
enum {
  KL_DIR_ERROR = 1, KL_DIR_EXIT = 2, KL_DIR_USER0 = 3, /* 3-7 */
  KL_DIR_ANDELSE = 17, KL_DIR_ORELSE = 18, KL_DIR_SWITCH = 19,
  KL_DIR_IF = 65, KL_DIR_IFNOT = 66, KL_DIR_ELSE = 67,
  KL_DIR_LOOP = 129, KL_DIR_WHILE = 130, KL_DIR__FOR = 131, KL_DIR_FOREVER = 132,
  KL_DIR_FOR = 133, KL_DIR_DO_WHILE = 134
};

enum {
  KL_MAX_BLOCK_DEPTH = 30,  // nested blocks being compiled
  KL_TOP_SIZE = 10,         // slots of the top-level pending buffer
  KL_LOCAL_STACK = 200,     // local-variable slots of all running calls
  KL_MAX_CALL_DEPTH = 1000, // nested Kiln calls, so the machine stack cannot overflow
  KL_MAX_EXEC_DEPTH = 4000  // nested code sequences (calls and blocks together)
};

extern const KLOp_Name KL_Binary_Ops[];   // operator words; negative code = opcode 3
extern const KLOp_Name KL_Directives[];   // directive words and their codes

extern int Kiln_Trace;                    // nonzero: trace Kiln_Trace_Function
extern int Kiln_Traceback;                // nonzero: write a traceback on errors
extern void (*Kiln_Enter_Function)(const char *name);  // host hook around Kiln calls
extern void (*Kiln_Exit_Function)(const char *name);
extern void (*Kiln_Interrupt)(void);      // host hook at the start of every sequence
extern void (*Kiln_Dump_Routine)(const char *text);    // trace and traceback text
extern void (*Kiln_User_Clear_Error)(void);            // host hook of _clear_error

// Compiling
void KLcompile(char *word);              // compile one postfix word
void Kiln_restart(int reset_frames);     // unwind the interpreter after an error

// Running
void KLexecute_function(Kiln_Name_Record *rec);          // call a Kiln function
int Kiln_execute_function(const char *name);             // 1 when a function was called
int Kiln_run_hooks(const char *name, const char *first, const char *second); // 1 ran cleanly
void KLexecute_name(Kiln_Name_Record *rec);              // run a name as if compiled (references)
int Kiln_autoload(const char *name, const char *file);   // declare a function loaded on first call
int Kiln_clear_error(void);
void Kiln_trace_fun(const char *name);

// Code storage
void KLfree_function_code(void *code);  // a function's code: freed now, or when its last activation ends
