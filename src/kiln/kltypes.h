// Kiln's values, name records, static intrinsic tables and the run-time stack.
#pragma once

struct Kiln_Name_Record;
struct Kiln_User_Object;

// Main types of a value object (the opcode byte in compiled code).
enum {
  KL_NO_VALUE = 0,   // uninitialized variable
  KL_BORROWED = 8,   // a literal inside function code, never freed
  KL_OWNED = '0'     // owned by the object: strings freed, user objects released
};

// Data types of a value object (the sub byte in compiled code).
enum {
  KL_VOID_TYPE = 1,    // intrinsic result: none
  INT_TYPE = 2,
  KL_PTR_INT_TYPE = 5, // intrinsic variable reached through a pointer
  KL_REF_TYPE = 6,     // reference to a name record
  STRING_TYPE = 10,
  ARRAY_TYPE = 20,     // first user type
  KL_FIRST_USER_TYPE = 20
};

// Kinds of name record.
enum {
  KL_LOCAL_KIND = 1,
  KL_INTRINSIC_KIND = 6,
  KL_FUNCTION_KIND = 7,
  KL_GLOBAL_KIND = 13,
  KL_IVARIABLE_KIND = 14,
  KL_RVARIABLE_KIND = 15   // read-only intrinsic variable
};

enum {
  KL_NAME_SIZE = 31,        // name bytes of a record, NUL included
  KL_MAX_GLOBALS = 500,     // records of the global name table
  KL_STACK_SIZE = 500,      // slots of the run-time stack
  KL_MAX_LOCALS = 50,       // locals of one function
  KL_AUTOLOAD_SPEC = 255    // info of a Kiln function still to be loaded
};

// A value: the unit of the stack, of variables and of compiled code.
// Holds a pointer-sized value; an integer lives in i_val.
struct Kiln_Object {
  unsigned char main_type;  // KL_NO_VALUE, KL_BORROWED, KL_OWNED (opcode in code)
  unsigned char data_type;  // INT_TYPE, STRING_TYPE, ... (sub byte in code)
  union {
    int i_val;
    char *s_val;
    void *p_val;
    Kiln_Name_Record *n_val;
    Kiln_User_Object *u_val;
    Kiln_Object *c_val;     // block or function code
  } v;
};

// One named thing. Static tables, the global table and local tables share it.
// For an intrinsic function the info's high nibble is the argument count and
// its low nibble the result type; arg_types names each argument's type
// ('i' integer, 's' string, '?' either) and is checked before the call.
struct Kiln_Name_Record {
  unsigned char hash;            // hash byte; 0 = empty record / end of table
  char name[KL_NAME_SIZE];       // at most 30 characters
  unsigned char info;            // by kind: locals, arg/result nibbles, variable type
  unsigned char kind;            // KL_*_KIND
  void *value;                   // function, code, value object, address or slot index
  const char *arg_types;         // intrinsic argument types; null = not checked
};

// One registered static table; the chain is newest first.
struct KLName_Table {
  KLName_Table *next;
  Kiln_Name_Record *table;
  int count;                     // records before the end record
  char name[32];
  int first[256];                // first record of each hash byte, -1 = none
};

// Static table rows. The hash byte holds a placeholder until registration.
// An intrinsic with declared arguments takes one pointer per argument (int *
// for an integer, char * for a string) and returns void, int or char * by its
// result type; one with none pops its own arguments.
#define MAKE_INTRINSIC(name, fun, nargs, result, types) \
  {'.', name, (unsigned char)(((nargs) << 4) | (result)), KL_INTRINSIC_KIND, (void *)(fun), types}
#define MAKE_VARIABLE(name, addr, type, read_only) \
  {'.', name, (unsigned char)(type), (unsigned char)((read_only) ? KL_RVARIABLE_KIND : KL_IVARIABLE_KIND), \
   (void *)(addr), nullptr}
#define KILN_END_TABLE {0, "", 0, 0, nullptr, nullptr}

// Operator and directive tables searched by kiln_eqs_name; end with a null name.
struct KLOp_Name {
  const char *name;
  int code;
};

extern Kiln_Name_Record *Kiln_Name_Table;   // the global table, KL_MAX_GLOBALS records
extern KLName_Table *KLName_Table_Root;     // registered static tables, newest first
extern Kiln_Object *KLRun_Stack;            // the run-time stack, KL_STACK_SIZE slots
extern Kiln_Object *KLStack_Pointer;        // first free slot of the stack
extern unsigned char KLstupid_hash[256];    // second characters of operator and directive names
extern Kiln_Name_Record *KLLocal_Table;     // locals of the function being compiled, or null
extern int KLLocal_Count;                   // records used in KLLocal_Table
extern int KLDefining_Function;             // nonzero while a function body is compiled

// Names and tables
unsigned char KLhash_name(const char *name);                 // hash byte of a name
int Kiln_add_table(Kiln_Name_Record *table, const char *name); // register a static table; 1 ok
Kiln_Name_Record *Kiln_locate_name(const char *name);        // locals, statics, globals; empty global when absent
Kiln_Name_Record *Kiln_find_name(const char *name);          // statics and globals, matches only
int Kiln_is_defined(const char *name);                       // 1 intrinsic, 2 function, -2 global, -1 variable, 0
Kiln_Name_Record *Kiln_get_function(const char *name);       // the record if a Kiln function
int KLadd_name(const char *name, void *value, int kind, int info); // create or replace; 0 ok, -1 fails
int Kiln_add_intrinsic_function(const char *name, void *fun, int nargs, int result, const char *types); // 0 ok
int Kiln_add_global_variable(const char *name);              // define once as an uninitialized global
int KLadd_variable(const char *name);                        // a local inside a definition, else a global
void KLfree_local_table(void);                               // end of a definition
void KLinit_stupid_hash(void);                               // operator filter from the two tables
int kiln_eqs_name(const char *word, const KLOp_Name *table); // code of the word in the table, or 0

// The stack
void Kiln_push(Kiln_Object *obj);                           // takes ownership; when full: released, Stack Overflow
int Kiln_pop(Kiln_Object *obj);                             // 0 ok; 1 and Stack Underflow when empty
int Kiln_pop_non_object(Kiln_Object *obj);                  // user objects refused (Type Mismatch)
int Kiln_pop_integer(int *value);                           // 0 ok
int Kiln_pop_string(char **text, int *owned);               // 0 ok; owned 1 when the caller frees
Kiln_User_Object *Kiln_pop_user_object(int type);           // exactly that user type, else null
void *Kiln_pop_pointer(unsigned char *main_type, unsigned char *data_type, int *owned);
void Kiln_push_integer(int value);
void Kiln_push_string(const char *text);                    // pushes an owned copy
void Kiln_push_malloced_string(char *text);                 // takes ownership
void Kiln_push_user_object(Kiln_User_Object *obj);          // counts one reference
void KLdo_pop(void);                                        // pop and discard
int KLreverse_stack(int offset);                            // pops n, reverses the top n + offset
void KLroll_stack(int n);
int KLstack_depth(void);

// Values
void KLrelease_object(Kiln_Object *obj);                    // free an owned string, release a user object
int KLcopy_object(Kiln_Object *dst, const Kiln_Object *src); // value copy; 0 ok, -1 Malloc Error
int KLappend_in_place(Kiln_Object *var, const char *tail); // var's owned string grows; 0 ok
void KLpush_variable(Kiln_Object *var);                     // push a variable's value (uninitialized reported)
void KLpush_intrinsic_variable(Kiln_Name_Record *rec);      // push an intrinsic variable by its info
extern void (*Kiln_Variable_Read_Hook)(Kiln_Name_Record *rec); // host: called before a variable is read, or null
