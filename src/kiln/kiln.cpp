// Kiln's compile step, code storage and execution engine.
// Owns the compile state (blocks, definitions, the top-level buffer), the
// run loop with its directives, the call frames and error recovery.
#include "kiln/kiln.h"
#include "kiln/klconfig.h"  // alloca

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>


#include "kiln/klarray.h"
#include "kiln/klclass.h"
#include "kiln/klcode.h"
#include "kiln/klerr.h"
#include "kiln/klparse.h"
#include "kiln/klstd.h"
#include "kiln/kltoken.h"

// Both tables are searched with kiln_eqs_name; their order is not significant.
const KLOp_Name KL_Binary_Ops[] = {
    {"+", -1}, {"-", -2}, {"*", -3}, {"/", -4}, {"<", -9}, {"<=", -10}, {"==", -5},
    {">", -7}, {">=", -8}, {"!=", -6}, {"and", 18}, {"or", 17}, {"mod", 16}, {"&", 19},
    {"shl", 22}, {"shr", 23}, {"xor", 21}, {"|", 20}, {nullptr, 0}};

const KLOp_Name KL_Directives[] = {
    {"ERROR_BLOCK", KL_DIR_ERROR}, {"EXIT_BLOCK", KL_DIR_EXIT}, {"USER_BLOCK0", 3},
    {"USER_BLOCK1", 4}, {"USER_BLOCK2", 5}, {"USER_BLOCK3", 6}, {"USER_BLOCK4", 7},
    {"if", KL_DIR_IF}, {"!if", KL_DIR_IFNOT}, {"else", KL_DIR_ELSE},
    {"andelse", KL_DIR_ANDELSE}, {"orelse", KL_DIR_ORELSE}, {"switch", KL_DIR_SWITCH},
    {"loop", KL_DIR_LOOP}, {"while", KL_DIR_WHILE}, {"_for", KL_DIR__FOR},
    {"forever", KL_DIR_FOREVER}, {"for", KL_DIR_FOR}, {"do_while", KL_DIR_DO_WHILE},
    {nullptr, 0}};

// Unary words: opcode 12 for the integer ones, 11 for the class ones.
struct KLUnary_Word {
  const char *name;
  unsigned char opcode, sub;
};
static const KLUnary_Word KL_Unary_Words[] = {
    {"not", KL_OP_INT_UNARY, 24}, {"~", KL_OP_INT_UNARY, 25}, {"abs", KL_OP_UNARY, 11},
    {"sign", KL_OP_UNARY, 12},    {"sqr", KL_OP_UNARY, 13},   {"mul2", KL_OP_UNARY, 14},
    {"chs", KL_OP_UNARY, 15}};

static void kl_default_dump(const char *text);

int Kiln_Trace = 0;
int Kiln_Traceback = 0;
void (*Kiln_Enter_Function)(const char *name) = nullptr;
void (*Kiln_Exit_Function)(const char *name) = nullptr;
void (*Kiln_Interrupt)(void) = nullptr;
void (*Kiln_Dump_Routine)(const char *text) = kl_default_dump;
void (*Kiln_User_Clear_Error)(void) = nullptr;

// ---------------------------------------------------------------- code storage
//
// Block code, as the compile step builds it: every sequence has a header
// slot before its first instruction (main type KL_CODE_HEAP or
// KL_CODE_STATIC), ends with opcode 0 and owns its blocks and string
// literals. A function keeps its block code beside its run form (klcode.h),
// which points into it for string literals.

enum { KL_CODE_HEAP = 1, KL_CODE_STATIC = 2 };

static Kiln_Object KLShared_Return[3] = {{KL_CODE_STATIC, 0, {0}}, {KL_OP_RETURN, 0, {0}}, {0, 0, {0}}};
static Kiln_Object KLShared_Break[3] = {{KL_CODE_STATIC, 0, {0}}, {KL_OP_BREAK, 0, {0}}, {0, 0, {0}}};
static Kiln_Object KLShared_Continue[3] = {{KL_CODE_STATIC, 0, {0}}, {KL_OP_CONTINUE, 0, {0}}, {0, 0, {0}}};

struct KLCode {
  Kiln_Object *base;  // first instruction (the header is base[-1])
  int pos;            // write position
  int cap;            // instruction slots; pos + 1 < cap always holds
};

static Kiln_Object *kl_alloc_code(int cap) {
  Kiln_Object *p = (Kiln_Object *)calloc((size_t)cap + 1, sizeof(Kiln_Object));
  if (p == nullptr) return nullptr;
  p[0].main_type = KL_CODE_HEAP;
  return p + 1;
}

// Room for one more instruction and the end after it.
static int kl_room(KLCode *c) {
  if (c->pos + 2 <= c->cap) return 0;
  int cap = c->cap * 2;
  Kiln_Object *p = (Kiln_Object *)realloc(c->base - 1, ((size_t)cap + 1) * sizeof(Kiln_Object));
  if (p == nullptr) {
    if (Kiln_Error == 0) Kiln_Error = KL_MALLOC_ERROR;
    return -1;
  }
  c->base = p + 1;
  c->cap = cap;
  return 0;
}

// The exit block and user blocks of the running call (or the top level).
struct KLBlock_Set {
  KLChunk *exit;
  KLChunk *user[5];
};
static KLBlock_Set KLTop_Blocks;
static KLBlock_Set *KLBlocks = &KLTop_Blocks;

static void kl_free_code(Kiln_Object *code);

// A literal about to be freed may still be borrowed by a stack slot (a
// function's result): such slots get copies of their own.
static void kl_unborrow(const char *text) {
  for (Kiln_Object *o = KLRun_Stack; o < KLStack_Pointer; o++) {
    if (o->main_type != KL_BORROWED || o->data_type != STRING_TYPE || o->v.s_val != text) continue;
    char *copy = strdup(text);
    if (copy == nullptr) {
      o->v.s_val = (char *)"";
      continue;
    }
    o->main_type = KL_OWNED;
    o->v.s_val = copy;
  }
}

// Releases what one instruction owns.
static void kl_free_instruction(Kiln_Object *in) {
  if (in->main_type == KL_OP_BLOCK) {
    kl_free_code(in->v.c_val);
  } else if (in->main_type == KL_OP_LITERAL && in->data_type == STRING_TYPE) {
    kl_unborrow(in->v.s_val);
    free(in->v.s_val);
  } else if (in->main_type == KL_OP_TOP_STRING) {
    free(in->v.s_val);
  }
}

static void kl_free_code(Kiln_Object *code) {
  if (code == nullptr || code[-1].main_type != KL_CODE_HEAP) return;
  for (Kiln_Object *in = code; in->main_type != KL_OP_END; in++) kl_free_instruction(in);
  free(code - 1);
}

// Top-level blocks die after they ran: forget them where they were installed.
void KLforget_chunk(KLChunk *c) {
  for (KLChunk *&b : KLTop_Blocks.user)
    if (b == c) b = nullptr;
  if (KLBlocks->exit == c) KLBlocks->exit = nullptr;  // never KLNo_Blocks: its exit is null
}

static void kl_free_function(KLChunk *c) {
  Kiln_Object *tree = c->tree;
  KLfree_chunk(c);
  kl_free_code(tree);
}

void KLfree_function_code(void *code) {
  KLChunk *c = (KLChunk *)code;
  if (c == nullptr) return;
  if (c->running > 0)
    c->replaced = 1;  // freed when its last activation ends
  else
    kl_free_function(c);
}

// ---------------------------------------------------------------- compile state

static int KLDef_State = 0;       // 0 none, 1 body, -1 the name comes next
static int KLDecl_Mode = 0;       // inside [ ... ]
static int KLAfter_Block = 0;     // the previous word was }
static KLCode KLCur;              // where instructions go inside a body or block
static KLCode KLBlock_Stack[KL_MAX_BLOCK_DEPTH];  // enclosing levels of open blocks
static int KLBlock_Depth = 0;
static Kiln_Object KLTop_Root[KL_TOP_SIZE + 1];
static Kiln_Object *KLTop = KLTop_Root;  // the top-level pending buffer in use
static int KLTop_Count = 0;

static int kl_at_top(void) { return KLBlock_Depth == 0 && KLDef_State == 0; }

static void kl_set_error(int code) {
  if (Kiln_Error == 0) Kiln_Error = code;
}

// ---------------------------------------------------------------- execution state

static int KLBreak, KLContinue, KLReturn, KLUnwinding;
static int KLError_Block_Level = 0;
// Four slots past the end that no frame uses: a new frame clears its
// first four locals without looking at how many it has, even a frame of
// none at the very end.
static Kiln_Object KLLocal_Stack[KL_LOCAL_STACK + 4];
static Kiln_Object *KLFrame = KLLocal_Stack;      // locals of the running call
static Kiln_Object *KLFrame_Top = KLLocal_Stack;  // first free local slot
static int KLCall_Depth = 0;
static int KLTrace_Level = 0;
static char KLTrace_Name[KL_NAME_SIZE];
static unsigned char KLTrace_Hash = 0;

static int KLExec_Depth = 0;  // nested runs, blocks run inline counted as before
static int kl_execute(KLChunk *code);
static void kl_call_intrinsic(Kiln_Name_Record *rec);

static void kl_default_dump(const char *text) {
  for (const char *p = text; *p; p++) {
    if (*p == '\n') fputc('\r', stderr);
    fputc(*p, stderr);
  }
}

// Runs the top-level buffer; code loaded meanwhile compiles into a fresh one.
static void kl_run_top(void) {
  Kiln_Object *run = KLTop;
  int n = KLTop_Count;
  run[n].main_type = KL_OP_END;
  Kiln_Object fresh[KL_TOP_SIZE + 1];
  KLTop = fresh;
  KLTop_Count = 0;
  KLChunk *chunk = KLlower(run, KL_CHUNK_TOP, 0);
  if (chunk != nullptr) kl_execute(chunk);
  KLBreak = KLContinue = KLReturn = KLUnwinding = 0;  // they end with the top-level run
  KLfree_chunk(chunk);
  for (int i = KLTop_Count - 1; i >= 0; i--) kl_free_instruction(&fresh[i]);
  for (int i = n - 1; i >= 0; i--) kl_free_instruction(&run[i]);
  KLTop = run;
  KLTop_Count = 0;
}

static void kl_emit_object(const Kiln_Object *ins) {
  if (!kl_at_top()) {
    if (kl_room(&KLCur) != 0) {
      Kiln_Object tmp = *ins;
      kl_free_instruction(&tmp);
      return;
    }
    KLCur.base[KLCur.pos++] = *ins;
    return;
  }
  KLTop[KLTop_Count++] = *ins;
  kl_run_top();
}

static void kl_emit(int op, int sub, void *value) {
  Kiln_Object ins;
  ins.main_type = (unsigned char)op;
  ins.data_type = (unsigned char)sub;
  ins.v.p_val = value;
  kl_emit_object(&ins);
}

static void kl_emit_int(int op, int sub, int value) {
  Kiln_Object ins;
  ins.main_type = (unsigned char)op;
  ins.data_type = (unsigned char)sub;
  ins.v.p_val = nullptr;
  ins.v.i_val = value;
  kl_emit_object(&ins);
}

// ---------------------------------------------------------------- compiling words

static Kiln_Object *kl_last_instruction(void) {
  if (!kl_at_top()) return KLCur.pos > 0 ? &KLCur.base[KLCur.pos - 1] : nullptr;
  return KLTop_Count > 0 ? &KLTop[KLTop_Count - 1] : nullptr;
}

static void kl_apply_directive(int code) {
  Kiln_Object *last = kl_last_instruction();
  if (last == nullptr || last->main_type != KL_OP_BLOCK) {
    Kiln_doerror("Internal Error with block!");
    return;
  }
  last->data_type = (unsigned char)code;
  if (kl_at_top()) kl_run_top();
}

static void kl_open_block(void) {
  if (KLBlock_Depth >= KL_MAX_BLOCK_DEPTH) {
    kl_set_error(KL_UNKNOWN_ERROR);
    Kiln_doerror("Block Nesting too deep.");
    return;
  }
  Kiln_Object *code = kl_alloc_code(5);
  if (code == nullptr) {
    kl_set_error(KL_MALLOC_ERROR);
    return;
  }
  KLBlock_Stack[KLBlock_Depth++] = KLCur;
  KLCur.base = code;
  KLCur.pos = 0;
  KLCur.cap = 5;
}

// A body that is one return, break or continue shares a static sequence.
static Kiln_Object *kl_share_single(Kiln_Object *code, int len) {
  if (len != 1) return code;
  Kiln_Object *shared = nullptr;
  switch (code[0].main_type) {
    case KL_OP_RETURN: shared = KLShared_Return + 1; break;
    case KL_OP_BREAK: shared = KLShared_Break + 1; break;
    case KL_OP_CONTINUE: shared = KLShared_Continue + 1; break;
    default: return code;
  }
  kl_free_code(code);
  return shared;
}

static void kl_close_block(void) {
  KLCur.base[KLCur.pos].main_type = KL_OP_END;
  Kiln_Object *code = kl_share_single(KLCur.base, KLCur.pos);
  KLCur = KLBlock_Stack[--KLBlock_Depth];
  Kiln_Object ins;
  ins.main_type = KL_OP_BLOCK;
  ins.data_type = 0;
  ins.v.c_val = code;
  if (!kl_at_top()) {
    if (kl_room(&KLCur) != 0) {
      kl_free_code(code);
      return;
    }
    KLCur.base[KLCur.pos++] = ins;
  } else {
    KLTop[KLTop_Count++] = ins;
  }
  KLAfter_Block = 1;
}

static void kl_start_definition(void) {
  if (KLDef_State != 0 || KLBlock_Depth > 0) {
    Kiln_doerror("Function nesting illegal.");
    return;
  }
  Kiln_Object *code = kl_alloc_code(3);
  if (code == nullptr) {
    Kiln_doerror("Calloc error defining function.");
    return;
  }
  KLCur.base = code;
  KLCur.pos = 0;
  KLCur.cap = 3;
  KLDef_State = 1;
  KLDefining_Function = 1;
}

static void kl_end_definition(char *name) {
  KLCur.base[KLCur.pos].main_type = KL_OP_END;
  Kiln_Object *code = kl_share_single(KLCur.base, KLCur.pos);
  KLCur.base = code;
  KLCur.pos = 0;
  while (code[KLCur.pos].main_type != KL_OP_END) KLCur.pos++;
  KLChunk *chunk = KLlower(code, KL_CHUNK_FUNCTION, 0);
  if (chunk == nullptr) return;
  if (KLadd_name(name, chunk, KL_FUNCTION_KIND, KLLocal_Count) != 0) {
    KLfree_chunk(chunk);
    return;
  }
  KLDef_State = 0;
  KLDefining_Function = 0;
  KLfree_local_table();
  KLCur.base = nullptr;
}

static void kl_compile_string(char *word) {
  size_t len = strlen(word + 1);
  if (len > 0 && word[len] == '"') len--;
  if (kl_at_top()) {
    char *text = (char *)malloc(len + 1);
    if (text == nullptr) {
      kl_set_error(KL_MALLOC_ERROR);
      return;
    }
    memcpy(text, word + 1, len);
    text[len] = 0;
    Kiln_push_malloced_string(text);
    return;
  }
  char *text = (char *)malloc(len + 1);
  if (text == nullptr) {
    kl_set_error(KL_MALLOC_ERROR);
    return;
  }
  memcpy(text, word + 1, len);
  text[len] = 0;
  kl_emit(KLDef_State != 0 ? KL_OP_LITERAL : KL_OP_TOP_STRING, STRING_TYPE, text);
}

static void kl_undefined(const char *name) {
  kl_set_error(KL_UNDEFINED_NAME);
  Kiln_doerror(name);
}

static Kiln_Name_Record *kl_lookup(const char *name) {
  Kiln_Name_Record *r = Kiln_locate_name(name);
  return (r != nullptr && r->hash != 0) ? r : nullptr;
}

// =x +=x -=x ++x --x; returns 0 when the word is not an assignment.
static int kl_compile_assignment(char *word) {
  int op, skip;
  if (word[0] == '=') op = 0, skip = 1;
  else if (word[0] == '+' && word[1] == '=') op = 1, skip = 2;
  else if (word[0] == '-' && word[1] == '=') op = 2, skip = 2;
  else if (word[0] == '+' && word[1] == '+') op = 3, skip = 2;
  else if (word[0] == '-' && word[1] == '-') op = 4, skip = 2;
  else return 0;
  const char *target = word + skip;
  if (*target == 0) return 0;
  Kiln_Name_Record *r = kl_lookup(target);
  if (r == nullptr) {
    kl_undefined(target);
    return 1;
  }
  switch (r->kind) {
    case KL_LOCAL_KIND: kl_emit(KL_OP_ASSIGN, 33 + op, r->value); break;
    case KL_GLOBAL_KIND: kl_emit(KL_OP_ASSIGN, 38 + op, r); break;
    case KL_IVARIABLE_KIND:
      if (r->info == INT_TYPE || r->info == KL_PTR_INT_TYPE)
        kl_emit(KL_OP_ASSIGN, 43 + op, r);
      else
        kl_set_error(KL_READ_ONLY);
      break;
    case KL_RVARIABLE_KIND: kl_set_error(KL_READ_ONLY); break;
    default:
      kl_set_error(KL_DUPLICATE_DEFINITION);
      Kiln_doerror(target);
  }
  return 1;
}

static void kl_compile_name(char *word) {
  if (strcmp(word, "EXECUTE_ERROR_BLOCK") == 0) {
    kl_emit(KL_OP_ERROR_BLOCK, 0, nullptr);
    return;
  }
  if (strncmp(word, "X_USER_BLOCK", 12) == 0 && word[12] >= '0' && word[12] <= '4' && word[13] == 0) {
    kl_emit(KL_OP_USER_BLOCK + word[12] - '0', 0, nullptr);
    return;
  }
  if (word[0] == '&' && word[1] != 0) {
    Kiln_Name_Record *r = kl_lookup(word + 1);
    if (r == nullptr)
      kl_undefined(word + 1);
    else if (r->kind == KL_LOCAL_KIND)
      kl_emit(KL_OP_LOCAL_REF, 0, r->value);
    else
      kl_emit(KL_OP_NAME_REF, 0, r);
    return;
  }
  Kiln_Name_Record *r = kl_lookup(word);
  if (r == nullptr)
    kl_undefined(word);
  else if (r->kind == KL_LOCAL_KIND)
    kl_emit(KL_OP_LOCAL, 0, r->value);
  else
    kl_emit(r->kind, r->info, r);
}

static void kl_compile_word(char *word);

// Byte-compiled words: @#0 directive, @#1 operator, @#2 name, @#k record.
static void kl_compile_at_word(char *word) {
  if (word[1] != '#' || word[2] < '0') {
    Kiln_doerror("Illegal name.");
    return;
  }
  char *rest = word + 3;
  switch (word[2]) {
    case '0': {
      int code = kiln_eqs_name(rest, KL_Directives);
      KLAfter_Block = 0;
      if (code == 0)
        Kiln_doerror("Illegal name.");
      else
        kl_apply_directive(code);
      return;
    }
    case '1': {
      int code = kiln_eqs_name(rest, KL_Binary_Ops);
      if (code == 0)
        Kiln_doerror("Illegal name.");
      else if (code < 0)
        kl_emit(KL_OP_BINARY, -code, nullptr);
      else
        kl_emit(KL_OP_INTEGER, code, nullptr);
      return;
    }
    case '2': {
      KLAfter_Block = 0;
      Kiln_Name_Record *r = KLDef_State == -1 ? nullptr : Kiln_locate_name(rest);
      bool from_tables = r != nullptr && r->hash != 0 &&
                         (r->kind == KL_LOCAL_KIND || (r >= Kiln_Name_Table && r < Kiln_Name_Table + KL_MAX_GLOBALS));
      if (!from_tables) {
        kl_compile_word(rest);
      } else if (r->kind == KL_LOCAL_KIND) {
        kl_emit(KL_OP_LOCAL, 0, r->value);
      } else {
        kl_emit(r->kind, r->info, r);
      }
      return;
    }
  }
  KLAfter_Block = 0;
  int k = word[2] - '3';
  KLName_Table *t = KLName_Table_Root;
  for (; t != nullptr && k > 0; k--) t = t->next;
  int m = -1;
  if (rest[0] >= 'A' && rest[0] <= 'Z' && rest[1] >= 'A' && rest[1] <= 'Z' && rest[2] >= 'A' &&
      rest[2] <= 'Z' && rest[3] == 0)
    m = 676 * (rest[0] - 'A') + 26 * (rest[1] - 'A') + (rest[2] - 'A');
  if (t == nullptr || m < 0 || m >= t->count) {
    Kiln_doerror("Illegal name.");
    return;
  }
  Kiln_Name_Record *r = &t->table[m];
  kl_emit(r->kind, r->info, r);
}

static int kl_compile_keyword(const char *word) {
  if (KLBlock_Depth > 0 && strcmp(word, "continue") == 0) kl_emit(KL_OP_CONTINUE, 0, nullptr);
  else if (KLBlock_Depth > 0 && strcmp(word, "break") == 0) kl_emit(KL_OP_BREAK, 0, nullptr);
  else if (KLDef_State != 0 && strcmp(word, "return") == 0) kl_emit(KL_OP_RETURN, 0, nullptr);
  else if (strcmp(word, "exch") == 0) kl_emit(KL_OP_EXCH, 0, nullptr);
  else return 0;
  return 1;
}

static int kl_compile_operator(const char *word) {
  int code = kiln_eqs_name(word, KL_Binary_Ops);
  if (code < 0) {
    kl_emit(KL_OP_BINARY, -code, nullptr);
    return 1;
  }
  if (code > 0) {
    kl_emit(KL_OP_INTEGER, code, nullptr);
    return 1;
  }
  for (const KLUnary_Word &u : KL_Unary_Words) {
    if (strcmp(word, u.name) == 0) {
      kl_emit(u.opcode, u.sub, nullptr);
      return 1;
    }
  }
  return 0;
}

static void kl_compile_word(char *word) {
  if (KLTop_Count > KL_TOP_SIZE - 2) {
    Kiln_doerror("Interpret stack overflow.");
    return;
  }
  if (strcmp(word, "{") == 0 && KLDef_State != -1) {  // after ')' it is taken as the name
    KLAfter_Block = 0;
    kl_open_block();
    return;
  }
  if (word[0] == '@') {
    kl_compile_at_word(word);
    return;
  }
  if (word[0] != '"') {
    if (KLAfter_Block) {
      KLAfter_Block = 0;
      int code = kiln_eqs_name(word, KL_Directives);
      if (code != 0) {
        kl_apply_directive(code);
      } else {
        kl_set_error(KL_SYNTAX_ERROR);
        Kiln_doerror(word);
      }
      return;
    }
    if (kl_compile_keyword(word)) return;
  }
  KLAfter_Block = 0;
  if (KLDecl_Mode) {
    if (strcmp(word, "]") == 0)
      KLDecl_Mode = 0;
    else
      KLadd_variable(word);
    return;
  }
  if (KLDef_State == -1) {
    kl_end_definition(word);
    return;
  }
  if (word[0] == '"') {
    kl_compile_string(word);
    return;
  }
  if (KLBlock_Depth > 0 && strcmp(word, ":") == 0) {
    kl_emit(KL_OP_TEST, 0, nullptr);
    return;
  }
  if (KLDef_State == 1 && strcmp(word, ")") == 0) {
    if (KLBlock_Depth > 0)
      Kiln_doerror("Function nesting illegal.");
    else
      KLDef_State = -1;
    return;
  }
  if (KLBlock_Depth > 0 && strcmp(word, "}") == 0) {
    kl_close_block();
    return;
  }
  if (strcmp(word, "(") == 0) {
    kl_start_definition();
    return;
  }
  if (strcmp(word, "[") == 0) {
    KLDecl_Mode = 1;
    return;
  }
  if (kl_compile_operator(word)) return;
  if (word[0] <= '9' && Kiln_guess_type(word) == INT_TYPE) {
    int value = KLatoi(word);
    if (Kiln_Error) return;
    if (kl_at_top())
      Kiln_push_integer(value);
    else
      kl_emit_int(KL_OP_LITERAL, INT_TYPE, value);
    return;
  }
  if (word[0] <= '=' && kl_compile_assignment(word)) return;
  kl_compile_name(word);
}

void KLcompile(char *word) {
  if (word == nullptr || word[0] == 0 || Kiln_Error) return;
  kl_compile_word(word);
  if (Kiln_Error) Kiln_restart(0);
}

// ---------------------------------------------------------------- running: helpers
//
// The engine's own fast paths handle the common integer cases on the stack
// in place; everything else goes through the general stack operations.

static inline int kl_pop_int(int *v) {
  Kiln_Object *top = KLStack_Pointer - 1;
  if (KLStack_Pointer > KLRun_Stack && top->data_type == INT_TYPE) {
    *v = top->v.i_val;
    top->main_type = KL_NO_VALUE;
    KLStack_Pointer = top;
    return 0;
  }
  return Kiln_pop_integer(v);
}

// Borrowed strings are copied into variables: the code they point into may
// be freed when its function is redefined.
static inline int kl_needs_release(const Kiln_Object *obj) {
  return obj->main_type != KL_NO_VALUE &&
         (obj->data_type == STRING_TYPE || obj->data_type >= KL_FIRST_USER_TYPE);
}

static void kl_store(Kiln_Object *var) {
  Kiln_Object obj;
  Kiln_Object *top = KLStack_Pointer - 1;
  if (KLStack_Pointer > KLRun_Stack && top->data_type == INT_TYPE && !kl_needs_release(var)) {
    *var = *top;
    top->main_type = KL_NO_VALUE;
    KLStack_Pointer = top;
    return;
  }
  if (Kiln_pop(&obj) != 0) return;
  if (obj.main_type == KL_BORROWED && obj.data_type == STRING_TYPE) {
    char *copy = strdup(obj.v.s_val);
    if (copy == nullptr) {
      kl_set_error(KL_MALLOC_ERROR);
      return;
    }
    obj.main_type = KL_OWNED;
    obj.v.s_val = copy;
  }
  KLrelease_object(var);
  *var = obj;
}

static int kl_update_int(int *target, int op) {
  int operand = 1;
  if ((op == 1 || op == 2) && kl_pop_int(&operand) != 0) return -1;
  unsigned int t = (unsigned int)*target, u = (unsigned int)operand;
  *target = (int)((op == 1 || op == 3) ? t + u : t - u);
  return 0;
}

// sub: the variant as compiled (33 local, 38 global, 43 intrinsic, + the
// operation); target: the local's slot or the record.
static void kl_assign(int sub, void *target) {
  int op = sub - (sub < 38 ? 33 : sub < 43 ? 38 : 43);
  Kiln_Name_Record *rec = (Kiln_Name_Record *)target;
  if (sub >= 38 && sub < 43 && rec->kind != KL_GLOBAL_KIND) {
    kl_set_error(KL_DUPLICATE_DEFINITION);  // the variable became a function since compiled
    return;
  }
  if (sub < 43) {
    Kiln_Object *var = sub < 38 ? &KLFrame[(intptr_t)target] : (Kiln_Object *)rec->value;
    if (op == 0) {
      kl_store(var);
    } else if (var->main_type == KL_NO_VALUE || var->data_type != INT_TYPE) {
      if (op == 1 || op == 2) KLdo_pop();
      kl_set_error(KL_TYPE_MISMATCH);
    } else {
      kl_update_int(&var->v.i_val, op);
    }
    return;
  }
  int *ip;
  if (rec->info == INT_TYPE)
    ip = (int *)rec->value;
  else if (rec->info == KL_PTR_INT_TYPE)
    ip = *(int **)rec->value;
  else {
    kl_set_error(KL_TYPE_MISMATCH);
    return;
  }
  if (op == 0) {
    int v;
    if (kl_pop_int(&v) == 0) *ip = v;
  } else {
    kl_update_int(ip, op);
  }
}

// An integer operator on two integers; 0 when the general path must run
// (mod by zero, an unknown code).
static inline int kl_int_op(int sub, int a, int b, int *r) {
  unsigned int ua = (unsigned int)a, ub = (unsigned int)b;
  switch (sub) {
    case 16:
      if (b == 0) return 0;
      *r = (b == -1) ? 0 : a % b;
      return 1;
    case 17: *r = a || b; return 1;
    case 18: *r = a && b; return 1;
    case 19: *r = a & b; return 1;
    case 20: *r = a | b; return 1;
    case 21: *r = a ^ b; return 1;
    case 22: *r = (int)(ua << (ub & 31)); return 1;
    case 23: *r = a >> (ub & 31); return 1;
  }
  return 0;
}

static void kl_integer_op(int sub) {
  int b, a;
  if (kl_pop_int(&b) != 0 || kl_pop_int(&a) != 0) return;
  unsigned int ua = (unsigned int)a, ub = (unsigned int)b;
  int r;
  switch (sub) {
    case 16:
      if (b == 0) {
        kl_set_error(KL_DIVIDE_ERROR);
        return;
      }
      r = (b == -1) ? 0 : a % b;
      break;
    case 17: r = a || b; break;
    case 18: r = a && b; break;
    case 19: r = a & b; break;
    case 20: r = a | b; break;
    case 21: r = a ^ b; break;
    case 22: r = (int)(ua << (ub & 31)); break;
    case 23: r = a >> (ub & 31); break;
    default: kl_set_error(KL_UNKNOWN_OPCODE); return;
  }
  Kiln_push_integer(r);
}

static void kl_int_unary(int sub) {
  int a;
  if (Kiln_pop_integer(&a) != 0) return;
  Kiln_push_integer(sub == 24 ? !a : ~a);
}

static void kl_exch(void) {
  Kiln_Object a, b;
  if (Kiln_pop(&a) != 0) return;
  if (Kiln_pop(&b) != 0) {
    Kiln_push(&a);
    return;
  }
  Kiln_push(&a);
  Kiln_push(&b);
}

static void kl_push_local_ref(Kiln_Object *var) {
  if (var->main_type == KL_NO_VALUE) {
    Kiln_doerror("Local variable pointer not initialized.");
    return;
  }
  if (var->data_type != KL_REF_TYPE) {
    kl_set_error(KL_TYPE_MISMATCH);
    return;
  }
  Kiln_Object obj = *var;
  obj.main_type = KL_OWNED;
  Kiln_push(&obj);
}

static void kl_push_ref(Kiln_Name_Record *rec) {
  Kiln_Object obj;
  obj.main_type = KL_OWNED;
  obj.data_type = KL_REF_TYPE;
  obj.v.n_val = rec;
  Kiln_push(&obj);
}

// A variable may hold a reference to itself: chains of references are
// bounded like calls.
static int KLName_Depth = 0;

void KLexecute_name(Kiln_Name_Record *rec) {
  if (KLName_Depth >= KL_MAX_CALL_DEPTH) {
    Kiln_doerror("Local Variable Stack Overflow!");
    return;
  }
  KLName_Depth++;
  switch (rec->kind) {
    case KL_INTRINSIC_KIND: kl_call_intrinsic(rec); break;
    case KL_FUNCTION_KIND: KLexecute_function(rec); break;
    case KL_GLOBAL_KIND: KLpush_variable((Kiln_Object *)rec->value); break;
    case KL_IVARIABLE_KIND:
    case KL_RVARIABLE_KIND: KLpush_intrinsic_variable(rec); break;
    default: kl_set_error(KL_TYPE_MISMATCH);
  }
  KLName_Depth--;
}

// ---------------------------------------------------------------- constructs run nested
//
// The block engine's constructs, each block a chunk of its own run: for
// constructs whose unwinding does not end in a jump, and for the faithful
// form that runs while unwinding.

static void kl_iteration_done(void) {
  KLContinue = 0;
  KLUnwinding = 0;
}

static void kl_loop_done(void) {
  KLContinue = 0;
  KLBreak = 0;
  KLUnwinding = KLReturn;
}

// The body of a loop stopped for continue: the rest of the iteration runs normally.
static void kl_body_done(void) {
  if (!KLBreak) kl_iteration_done();
}

static void kl_construct(int dir, KLChunk **blocks, int n) {
  KLChunk *b1 = blocks[0];
  int v;
  switch (dir) {
    case KL_DIR_LOOP: {
      if (kl_pop_int(&v) != 0) return;
      for (int i = 0; i < v && !Kiln_Error; i++) {
        kl_execute(b1);
        if (KLBreak) break;
        kl_iteration_done();
      }
      kl_loop_done();
      return;
    }
    case KL_DIR_FOREVER:
      while (!Kiln_Error) {
        kl_execute(b1);
        if (KLBreak) break;
        kl_iteration_done();
      }
      kl_loop_done();
      return;
    case KL_DIR_WHILE:
    case KL_DIR_DO_WHILE: {
      if (n < 2) {
        Kiln_doerror("Block needed for while.");
        return;
      }
      KLChunk *b2 = blocks[1];
      while (!Kiln_Error) {
        kl_execute(b1);
        if (KLBreak) break;
        kl_body_done();
        if (dir == KL_DIR_DO_WHILE) kl_execute(b2);
        if (Kiln_Error || kl_pop_int(&v) != 0 || v == 0) break;
        if (dir == KL_DIR_WHILE) {
          kl_execute(b2);
          if (KLBreak) break;
        }
        kl_iteration_done();
      }
      kl_loop_done();
      return;
    }
    case KL_DIR_FOR: {
      if (n < 4) {
        Kiln_doerror("Block needed for for.");
        return;
      }
      KLChunk *b2 = blocks[1], *b3 = blocks[2], *b4 = blocks[3];
      kl_execute(b1);
      while (!Kiln_Error) {
        kl_execute(b2);
        if (Kiln_Error || kl_pop_int(&v) != 0 || v == 0) break;
        kl_execute(b4);
        if (KLBreak) break;
        kl_body_done();
        kl_execute(b3);
        kl_iteration_done();
      }
      kl_loop_done();
      return;
    }
    case KL_DIR__FOR: {
      int step, end, start;
      if (Kiln_pop_integer(&step) != 0 || Kiln_pop_integer(&end) != 0 || Kiln_pop_integer(&start) != 0)
        return;
      for (long long i = start; step < 0 ? i >= end : i <= end; i += step) {
        if (Kiln_Error) break;
        Kiln_push_integer((int)i);
        kl_execute(b1);
        if (KLBreak) break;
        kl_iteration_done();
      }
      kl_loop_done();
      return;
    }
    case KL_DIR_SWITCH: {
      Kiln_Object value;
      if (Kiln_pop_non_object(&value) != 0) return;
      for (int i = 0; i < n; i++) {
        Kiln_Object copy;
        if (KLcopy_object(&copy, &value) != 0) break;
        Kiln_push(&copy);
        int ran = kl_execute(blocks[i]);
        if (Kiln_Error || KLUnwinding || ran) break;
      }
      KLrelease_object(&value);
      return;
    }
    case KL_DIR_ANDELSE:
    case KL_DIR_ORELSE: {
      int result = 0;
      for (int i = 0; i < n; i++) {
        kl_execute(blocks[i]);
        if (Kiln_Error || KLUnwinding || Kiln_pop_integer(&result) != 0) return;
        if ((dir == KL_DIR_ANDELSE) == (result == 0)) break;
      }
      Kiln_push_integer(result);
      return;
    }
    case KL_DIR_IF:
    case KL_DIR_IFNOT:
      if (kl_pop_int(&v) == 0 && (v != 0) == (dir == KL_DIR_IF)) kl_execute(blocks[n - 1]);
      return;
    case KL_DIR_ELSE:
      if (n < 2) {
        Kiln_doerror("Block needed.");
        return;
      }
      if (kl_pop_int(&v) == 0) kl_execute(v != 0 ? blocks[0] : blocks[n - 1]);
      return;
  }
  kl_set_error(KL_UNKNOWN_OPCODE);
}

// An intrinsic error or user break meets the running chunk's error block.
// Returns 1 when the block cleared the error and the run goes on.
static int kl_handle_error(KLChunk *error_block) {
  if (Kiln_Error != KL_INTRINSIC_ERROR && Kiln_Error != KL_USER_BREAK) return 0;
  int saved = Kiln_Error, level = KLError_Block_Level;
  KLError_Block_Level++;
  Kiln_Error = 0;
  kl_execute(error_block);
  int cleared = KLError_Block_Level <= level;
  KLError_Block_Level = level;
  if (Kiln_Error) return 0;  // a new error inside the block propagates
  if (!cleared) {
    Kiln_Error = saved;
    return 0;
  }
  return 1;
}

// The block engine began a block even after the error just set: its
// nesting bound, else the interrupt hook.
static void kl_reenter(int d, int room) {
  if (d > room)
    Kiln_doerror("Local Variable Stack Overflow!");
  else if (Kiln_Interrupt != nullptr)
    Kiln_Interrupt();
}

// The way out of an error at instruction p: switch values released and
// the blocks the block engine would still have begun, innermost first;
// then this chunk's error block. Returns where the run resumes, or -1.
static int kl_unwind_error(KLChunk *ch, int p, KLSlot *slots, KLChunk **error_block, int room) {
  int resume = -1;
  for (int k = 0; k < ch->nscopes; k++) {
    KLScope *s = &ch->scopes[k];
    if (p < s->start || p >= s->end) continue;
    switch (s->kind) {
      case KL_SCOPE_SWITCH: KLrelease_object(&slots[s->slot].value); break;
      case KL_SCOPE_REENTER: kl_reenter(s->d, room); break;
      case KL_SCOPE_TOP: resume = s->end; break;
    }
  }
  if (*error_block == nullptr || !kl_handle_error(*error_block)) return -1;
  return resume;
}

static KLChunk *kl_twin(KLChunk *ch) {
  if (ch->twin == nullptr) ch->twin = KLlower(ch->tree, ch->kind, 1);
  return ch->twin;
}

// ---------------------------------------------------------------- the engine

// The array an element access (VAR, then the aget or aput intrinsic) reads
// or writes in place: a local or global holding an array of this
// interpreter's own storage (not the host's), the intrinsic still the one it was compiled
// as. Null: the plain instructions run.
static inline Kiln_Array *kl_array_in(const Kiln_Object *var, const KLIns *call, void *intrinsic) {
  if (var == nullptr || var->main_type == KL_NO_VALUE || var->data_type != ARRAY_TYPE) return nullptr;
  if (call->v.n->kind != KL_INTRINSIC_KIND || call->v.n->value != intrinsic) return nullptr;
  Kiln_Array *a = (Kiln_Array *)var->v.u_val->data;
  return a != nullptr && a->own_data ? a : nullptr;
}

static inline Kiln_Array *kl_plain_array(const KLIns *ip, Kiln_Object *fp, void *intrinsic) {
  const Kiln_Object *var;
  if (ip[0].op == X_PUSH_LOCAL) {
    var = &fp[ip[0].a];
  } else {
    if (ip[0].v.n->kind != KL_GLOBAL_KIND) return nullptr;
    var = (const Kiln_Object *)ip[0].v.n->value;
  }
  return kl_array_in(var, ip + 1, intrinsic);
}

// A value set (not KL_NO_VALUE) and of data type t, both bytes at once.
static inline bool kl_set_as(const Kiln_Object *o, int t) {
  unsigned int both = (unsigned int)o->main_type | (unsigned int)o->data_type << 8;
  return both - ((unsigned int)t << 8 | 1u) < 0xffu;
}

// The stack room an element head wants: what the instructions it stands
// for push at most (four locals and the array), so none of them overflows.
enum { KL_ELEMENT_ROOM = 5 };

// An element head's local slots (KLElement in klcode.h).
static inline const unsigned char *kl_element_slots(const KLIns *in) {
  return (const unsigned char *)&in->v + sizeof(int);
}

// The instruction at one of an element head's offsets (KL_ELEMENT_*).
static inline const KLIns *kl_element_part(const KLIns *in, int part) {
  return (const KLIns *)((const char *)in + ((const unsigned char *)&in->a)[part]);
}

// The array of an element head (its quick byte still to be looked at):
// in the local of slot, or in the global it pushes; the intrinsic still
// the one it was compiled as.
static inline Kiln_Array *kl_element_array(const KLIns *in, int slot, Kiln_Object *fp, void *intrinsic) {
  const Kiln_Object *var;
  if (slot != KL_ELEMENT_GLOBAL) {
    var = &fp[slot];
  } else {
    const KLIns *push = kl_element_part(in, KL_ELEMENT_ARRAY);
    if (push->v.n->kind != KL_GLOBAL_KIND) return nullptr;
    var = (const Kiln_Object *)push->v.n->value;
  }
  if (var->main_type == KL_NO_VALUE || var->data_type != ARRAY_TYPE) return nullptr;
  // Only an intrinsic's record holds the intrinsic's address.
  if (kl_element_part(in, KL_ELEMENT_CALL)->v.n->value != intrinsic) return nullptr;
  return (Kiln_Array *)var->v.u_val->data;
}

// The element number of the integers in the locals of slot (one per
// dimension, each in bounds); -1 otherwise.
static inline long kl_local_element(const Kiln_Array *a, int dims, const unsigned char *slot, Kiln_Object *fp) {
  const Kiln_Object *x = &fp[slot[0]];
  if (x->main_type == KL_NO_VALUE || x->data_type != INT_TYPE || (unsigned int)x->v.i_val >= (unsigned int)a->size[0])
    return -1;
  long n = x->v.i_val;
  for (int d = 1; d < dims; d++) {
    x = &fp[slot[d]];
    if (x->main_type == KL_NO_VALUE || x->data_type != INT_TYPE || (unsigned int)x->v.i_val >= (unsigned int)a->size[d])
      return -1;
    n = n * a->size[d] + x->v.i_val;
  }
  return n;
}

// Element n into out, as aget pushes it; 0 when aget must say why not
// (an uninitialized string, no memory) or the type is one it leaves alone.
static inline int kl_read_element(const Kiln_Array *a, long n, Kiln_Object *out) {
  if (a->type == INT_TYPE || a->type == KL_CHAR_TYPE) {
    out->data_type = INT_TYPE;
    out->v.p_val = nullptr;
    out->v.i_val = a->type == INT_TYPE ? ((int *)a->data)[n] : ((unsigned char *)a->data)[n];
  } else if (a->type == STRING_TYPE) {
    const char *e = ((char **)a->data)[n];
    char *copy = e != nullptr ? strdup(e) : nullptr;
    if (copy == nullptr) return 0;
    out->data_type = STRING_TYPE;
    out->v.s_val = copy;
  } else {
    return 0;
  }
  out->main_type = KL_OWNED;
  return 1;
}

// The value at val into element n, as aput stores it (an owned string is
// taken over); 0 when aput must run (a value of the wrong type, no memory).
static inline int kl_write_element(Kiln_Array *a, long n, const Kiln_Object *val) {
  if (a->type == INT_TYPE || a->type == KL_CHAR_TYPE) {
    if (val->data_type != INT_TYPE) return 0;
    if (a->type == INT_TYPE) ((int *)a->data)[n] = val->v.i_val;
    else ((unsigned char *)a->data)[n] = (unsigned char)(val->v.i_val & 0xFF);
    return 1;
  }
  if (a->type != STRING_TYPE || val->data_type != STRING_TYPE) return 0;
  char *copy = val->main_type == KL_OWNED ? val->v.s_val : strdup(val->v.s_val);
  if (copy == nullptr) return 0;
  char **slot = &((char **)a->data)[n];
  free(*slot);
  *slot = copy;
  return 1;
}

// The element number of the indices at idx (one per dimension, each an
// integer in bounds; the last one at last when that is given), with avail
// values on the stack; -1 otherwise.
static inline long kl_element_number(const Kiln_Array *a, const Kiln_Object *idx, long avail,
                                     const Kiln_Object *last) {
  int nd = a->dims;
  if (nd == 1 && last != nullptr)  // the common case, straight
    return last->data_type == INT_TYPE && (unsigned int)last->v.i_val < (unsigned int)a->size[0] ? last->v.i_val : -1;
  if (avail < nd - (last != nullptr)) return -1;
  long n = 0;
  for (int d = 0; d < nd; d++) {
    const Kiln_Object *x = d == nd - 1 && last != nullptr ? last : &idx[d];
    if (x->data_type != INT_TYPE || (unsigned int)x->v.i_val >= (unsigned int)a->size[d]) return -1;
    n = n * a->size[d] + x->v.i_val;
  }
  return n;
}

#if defined(__GNUC__) || defined(__clang__)
#define KL_COMPUTED_GOTO 1
#define KL_RARE(x) __builtin_expect(!!(x), 0)  // keeps the common way of a call straight
#else
#define KL_COMPUTED_GOTO 0
#define KL_RARE(x) (x)
#endif

// A variable's integer, or null when it holds something else.
static inline Kiln_Object *kl_int_var(Kiln_Object *var) {
  return var != nullptr && var->main_type != KL_NO_VALUE && var->data_type == INT_TYPE ? var : nullptr;
}

static inline Kiln_Object *kl_global_of(const KLIns *in) {
  return in->v.n->kind == KL_GLOBAL_KIND ? (Kiln_Object *)in->v.n->value : nullptr;
}

// A comparison by the mask the lowering gave its head (KL_CMP_* in klcode.h).
#define KL_COMPARE(mask, x, y) ((((x) < (y) ? (mask) : (x) == (y) ? (mask) >> 1 : (mask) >> 2)) & 1)
// The same for a head that compares with a literal: x in its range.
#define KL_IN_RANGE(head, x) ((unsigned int)(x) - (unsigned int)(head)->a <= (unsigned int)(head)->v.i)

// LIT ASSIGN at ip (the literal, then = of a local or global) done in
// place; 0 when the plain instructions must run. Steps by a literal
// (+= -=) have heads of their own.
static inline int kl_lit_assign(const KLIns *ip, Kiln_Object *fp) {
  Kiln_Object *var;
  if (ip[1].sub == 33) {
    var = &fp[(intptr_t)ip[1].v.p];
  } else {
    Kiln_Name_Record *r = (Kiln_Name_Record *)ip[1].v.p;
    if (r->kind != KL_GLOBAL_KIND) return 0;
    var = (Kiln_Object *)r->value;
  }
  if (kl_needs_release(var)) return 0;
  var->main_type = KL_BORROWED;  // as the pushed literal would be stored
  var->data_type = INT_TYPE;
  var->v.p_val = nullptr;
  var->v.i_val = ip[0].v.i;
  return 1;
}

// A call of a Kiln function run inside its caller's engine loop: the
// state of kl_run_function and KLexecute_function for that call, and the
// caller's run to go back to.
struct KLCall {
  Kiln_Name_Record *rec;
  KLChunk *fn;  // the function's chunk, kept while it runs
  int nlocals;
  int traced, indent;
  Kiln_Object *frame;  // the caller's locals
  KLBlock_Set *saved_blocks;
  KLBlock_Set blocks;  // its own, once it sets one
  // The caller's run.
  KLChunk *ch;
  KLIns *ip;  // after the call instruction
  KLSlot *slots;
  KLChunk *error_block;
  int room;
  bool quiet_depth;
  KLSlot own[8];  // the control slots of the call's run, when they fit
};
enum { KL_CALL_SLOTS = (int)(sizeof(((KLCall *)nullptr)->own) / sizeof(KLSlot)) };

// Calls run in place, innermost last. KLCall_Depth bounds them; a run
// whose control slots do not fit its record runs nested.
static KLCall KLCalls[KL_MAX_CALL_DEPTH];
static KLCall *KLCall_Top = KLCalls;
// The blocks of a call run in place until it sets one of its own: all
// null, never written.
static KLBlock_Set KLNo_Blocks;
static_assert((int)KL_AUTOLOAD_SPEC > (int)KL_LOCAL_STACK, "an autoload's mark must not fit a frame");

static int kl_engine(KLChunk *ch);
static void kl_traceback(Kiln_Name_Record *rec, Kiln_Object *frame, int nlocals);
static void kl_trace(int indent, const char *mark, const char *name);

// Runs one chunk: 1 at its end or when it leaves unwinding; 0 when a ':'
// test at its own level failed or an error ended it.
static int kl_run(KLChunk *ch) {
  if (Kiln_Interrupt != nullptr) Kiln_Interrupt();
  if (ch == nullptr) {
    kl_set_error(KL_UNKNOWN_ERROR);
    return 0;
  }
  if (Kiln_Error) return 0;
  if (KLUnwinding | KLBreak | KLReturn) {  // entered while unwinding: the block engine's rules
    ch = kl_twin(ch);
    if (ch == nullptr) return 0;
  }
  return kl_engine(ch);
}

// A call's steps around its run, shared by the nested path
// (KLexecute_function) and the engine's own calls.

// A fresh set of user blocks and no exit block for the call.
static inline void kl_call_blocks(KLCall *c) {
  c->saved_blocks = KLBlocks;
  c->blocks = KLBlock_Set();
  KLBlocks = &c->blocks;
}

// The caller's blocks back.
static inline void kl_call_leave(KLCall *c) {
  KLBreak = KLReturn = KLUnwinding = 0;
  KLBlocks = c->saved_blocks;
}

// Whether the call can begin at once: defined, within the limits.
static inline int kl_call_fits(const Kiln_Name_Record *rec) {
  return rec->info != KL_AUTOLOAD_SPEC && KLCall_Depth < KL_MAX_CALL_DEPTH &&
         KLFrame_Top + rec->info <= KLLocal_Stack + KL_LOCAL_STACK;
}

static void kl_trace_enter(KLCall *c) {
  if (c->rec->hash == KLTrace_Hash && strcmp(c->rec->name, KLTrace_Name) == 0) KLTrace_Level = 1;
  if (KLTrace_Level > 0) {
    c->indent = KLTrace_Level - 1 < 50 ? KLTrace_Level - 1 : 50;
    kl_trace(c->indent, ">>", c->rec->name);
    KLTrace_Level++;
    c->traced = 1;
  }
}

// The entry hook, then the trace.
static void kl_call_hooks(KLCall *c) {
  if (Kiln_Enter_Function != nullptr) Kiln_Enter_Function(c->rec->name);
  if (Kiln_Trace) kl_trace_enter(c);
}

// A new frame's locals hold no value.
static inline void kl_clear_locals(Kiln_Object *p, int n) {
  p[0].main_type = p[1].main_type = p[2].main_type = p[3].main_type = KL_NO_VALUE;  // see KLLocal_Stack
  for (int i = 4; i < n; i++) p[i].main_type = KL_NO_VALUE;
}

// The frame of locals, the counts, the entry hook and the trace.
static inline void kl_call_begin(KLCall *c, Kiln_Name_Record *rec) {
  int nlocals = rec->info;
  c->rec = rec;
  c->fn = (KLChunk *)rec->value;
  c->nlocals = nlocals;
  c->frame = KLFrame;
  KLFrame = KLFrame_Top;
  kl_clear_locals(KLFrame, nlocals);
  KLFrame_Top += nlocals;
  KLCall_Depth++;
  c->fn->running++;
  c->traced = 0;
  kl_call_hooks(c);
}

// The call's end after its run: the exit block, the hooks, the traceback,
// the locals released.
static void kl_call_end(KLCall *c) {
  KLBreak = KLReturn = KLUnwinding = 0;
  if (KLBlocks->exit != nullptr && !Kiln_Error) kl_execute(KLBlocks->exit);
  if (c->traced && KLTrace_Level > 0) {
    kl_trace(c->indent, "<<", c->rec->name);
    KLTrace_Level = KLTrace_Level == 2 ? 0 : KLTrace_Level - 1;
  }
  if (Kiln_Exit_Function != nullptr) Kiln_Exit_Function(c->rec->name);
  if (Kiln_Error && Kiln_Traceback) kl_traceback(c->rec, KLFrame, c->nlocals);
  for (int i = c->nlocals - 1; i >= 0; i--)
    if (kl_needs_release(&KLFrame[i])) KLrelease_object(&KLFrame[i]);
  KLFrame_Top = KLFrame;
  KLFrame = c->frame;
  KLCall_Depth--;
  KLChunk *fn = c->fn;
  if (--fn->running == 0 && fn->replaced) kl_free_function(fn);
}

// The engine's own calls: the steps of kl_call_blocks and kl_call_begin
// without the hooks, on a record of KLCalls.

// depth: what the call adds to KLExec_Depth at once.
static inline KLCall *kl_call_push(Kiln_Name_Record *rec, KLChunk *fn, int nlocals, int depth) {
  KLCall *c = KLCall_Top++;
  KLExec_Depth += depth;
  c->saved_blocks = KLBlocks;
  KLBlocks = &KLNo_Blocks;  // its own set once it sets one
  c->rec = rec;
  c->fn = fn;
  c->nlocals = nlocals;
  c->traced = 0;
  Kiln_Object *frame = KLFrame_Top;
  c->frame = KLFrame;
  KLFrame = frame;
  KLFrame_Top = frame + nlocals;
  kl_clear_locals(frame, nlocals);
  KLCall_Depth++;
  fn->running++;
  return c;
}

// The caller's run, to go back to.
static inline void kl_call_keep(KLCall *c, KLChunk *ch, KLIns *ip, KLSlot *slots, KLChunk *error_block,
                                int room, bool quiet_depth) {
  c->ch = ch;
  c->ip = ip;
  c->slots = slots;
  c->error_block = error_block;
  c->room = room;
  c->quiet_depth = quiet_depth;
}

// Whether a call may begin the quick way: a function defined in Kiln that
// fits the frame, the call depth and the nesting of runs, its control
// slots its record, with no entry hook or trace to run and no error or
// unwinding under way. The rare states share one test.
static inline bool kl_call_quick(const Kiln_Name_Record *rec, int d) {
  if (rec->kind != KL_FUNCTION_KIND ||  // an autoload's mark never fits the frame
      (uintptr_t)KLFrame_Top + rec->info * sizeof(Kiln_Object) > (uintptr_t)(KLLocal_Stack + KL_LOCAL_STACK))
    return false;
  if (KLCall_Depth >= KL_MAX_CALL_DEPTH || KLExec_Depth + d >= KL_MAX_EXEC_DEPTH) return false;
  if (((uintptr_t)Kiln_Enter_Function | (unsigned int)(Kiln_Trace | Kiln_Error | KLUnwinding | KLBreak | KLReturn)) != 0)
    return false;
  return ((const KLChunk *)rec->value)->nslots <= KL_CALL_SLOTS;
}

// Whether the call's end has nothing to run: no exit block (nor user
// blocks set), trace, exit hook or traceback.
static inline bool kl_call_plain_end(const KLCall *c) {
  return (((uintptr_t)KLBlocks ^ (uintptr_t)&KLNo_Blocks) | (uintptr_t)Kiln_Exit_Function |
          (unsigned int)(c->traced | Kiln_Error)) == 0;
}

// kl_call_end with nothing to run: the locals released, the counts back.
static inline void kl_call_release(KLCall *c) {
  for (Kiln_Object *p = KLFrame_Top; p != KLFrame;)
    if (KL_RARE(kl_needs_release(--p))) KLrelease_object(p);
  KLFrame_Top = KLFrame;
  KLFrame = c->frame;
  KLCall_Depth--;
  KLChunk *fn = c->fn;
  if (--fn->running == 0 && fn->replaced) kl_free_function(fn);
}

// Runs one chosen chunk in the engine loop, with the calls it makes to
// defined Kiln functions run in the same loop.
static int kl_engine(KLChunk *ch) {
  // Loop counters and switch values, one slot per depth of construct.
  KLSlot *slots = ch->nslots > 0 ? (KLSlot *)alloca(sizeof(KLSlot) * (size_t)ch->nslots) : nullptr;
  KLChunk *error_block = nullptr;
  int room = KL_MAX_EXEC_DEPTH - KLExec_Depth;  // blocks deeper than this overflow
  bool quiet_depth = ch->nslots - 1 <= room;     // none of this chunk's are
  // Block entries have nothing to do: they cannot overflow and there is no
  // interrupt hook. Only code the engine calls out to can set the hook, so
  // this is looked at again after each call out (LOAD).
  bool quiet = quiet_depth && Kiln_Interrupt == nullptr;
  KLIns *code = ch->code;
  KLIns *ip = code, *in;
  Kiln_Object *fp = KLFrame;
  KLCall *const calls = KLCall_Top;  // this run's own calls begin here
  KLCall *call;
  Kiln_Name_Record *rec;
  KLChunk *fn;
  Kiln_Object *const stack_base = KLRun_Stack, *const stack_end = KLRun_Stack + KL_STACK_SIZE;
  Kiln_Object *sp = KLStack_Pointer;
  int v;
  Kiln_Object *var;
  KLIns *test;

#define SAVE() (KLStack_Pointer = sp)
#define LOAD() (sp = KLStack_Pointer, quiet = quiet_depth && Kiln_Interrupt == nullptr)
// The end of the run, or of the run of a call made in this loop.
#define RETURN(r)                      \
  do {                                 \
    SAVE();                            \
    if (KLCall_Top == calls) return r; \
    goto call_ran;                     \
  } while (0)
#define CHECK() \
  do {                          \
    LOAD();                     \
    if (Kiln_Error) goto error; \
  } while (0)
#define NESTED(call)             \
  do {                           \
    SAVE();                      \
    KLExec_Depth += in->d;       \
    call;                        \
    KLExec_Depth -= in->d;       \
    CHECK();                     \
  } while (0)
// Pops an integer into v; a failed pop is an error.
#define POP_INT()                                                   \
  do {                                                              \
    if (sp > KLRun_Stack && sp[-1].data_type == INT_TYPE) {         \
      v = (--sp)->v.i_val;                                          \
      sp->main_type = KL_NO_VALUE;                                  \
    } else {                                                        \
      SAVE();                                                       \
      if (Kiln_pop_integer(&v) != 0) {                              \
        LOAD();                                                     \
        goto error;                                                 \
      }                                                             \
      LOAD();                                                       \
    }                                                               \
  } while (0)
#define PUSH_INT(x, main)                                           \
  do {                                                              \
    if (sp < stack_end) {                                           \
      sp->main_type = (main);                                       \
      sp->data_type = INT_TYPE;                                     \
      sp->v.p_val = nullptr;                                        \
      sp->v.i_val = (x);                                            \
      sp++;                                                         \
    } else {                                                        \
      Kiln_Object o_;                                               \
      o_.main_type = (main);                                        \
      o_.data_type = INT_TYPE;                                      \
      o_.v.p_val = nullptr;                                         \
      o_.v.i_val = (x);                                             \
      SAVE();                                                       \
      Kiln_push(&o_);                                               \
      CHECK();                                                      \
    }                                                               \
  } while (0)
// A block entry next with nothing to do (no hook, no overflow) is passed over.
#define SKIP_ENTER() \
  do { \
    if (ip->op == X_ENTER && quiet) ip++; \
  } while (0)
#define INT_VAR(x) ((x)->main_type != KL_NO_VALUE && (x)->data_type == INT_TYPE)
// A step head's amount added to var, then on past the plain instructions
// (a fixed count: the next instruction's place never waits for data).
#define STEP_VAR(plain)                                                      \
  do {                                                                       \
    var->v.i_val = (int)((unsigned int)var->v.i_val + (unsigned int)in->a); \
    ip += (plain);                                                           \
    NEXT;                                                                    \
  } while (0)
// The caller's run back after the call of the record call; a CHECK
// follows (it sets quiet).
#define CALLER_BACK()                  \
  do {                                 \
    kl_call_leave(call);               \
    ch = call->ch;                     \
    code = ch->code;                   \
    ip = call->ip;                     \
    in = ip - 1;                       \
    slots = call->slots;               \
    error_block = call->error_block;   \
    room = call->room;                 \
    quiet_depth = call->quiet_depth;   \
    fp = KLFrame;                      \
    KLCall_Top = call;                 \
  } while (0)
// The run of the function fn called by the record call begins in this loop.
#define CALLEE_RUN()                         \
  do {                                       \
    ch = fn;                                 \
    code = fn->code;                         \
    slots = call->own;                       \
    error_block = nullptr;                   \
    room = KL_MAX_EXEC_DEPTH - KLExec_Depth; \
    quiet_depth = fn->nslots - 1 <= room;    \
    quiet = quiet_depth && Kiln_Interrupt == nullptr; \
    fp = KLFrame;                            \
  } while (0)
#define GLOBAL_OF(ins) ((ins).v.n->kind == KL_GLOBAL_KIND ? (Kiln_Object *)(ins).v.n->value : nullptr)

#if KL_COMPUTED_GOTO
#define KL_LABEL_OF(x) &&L_##x,
  static void *const kl_labels[] = {KL_ENGINE_OPS(KL_LABEL_OF)};
#undef KL_LABEL_OF
#define OP(x) L_##x
#define NEXT goto *kl_labels[(in = ip++)->op]
  NEXT;
#else
#define OP(x) case x
#define NEXT continue
  for (;;) {
  dispatch:
    in = ip++;
    switch (in->op) {
#endif

  OP(X_END):
    if (KLCall_Top != calls) goto call_return;
    RETURN(1);
  OP(X_RET0):
    RETURN(0);
  OP(X_CHUNK_RET):
    if (in->sub & KL_FLAG_RETURN) KLReturn = 1;
    if (in->sub & KL_FLAG_BREAK) KLBreak = 1;
    else KLContinue = 1;
    KLUnwinding = 1;
    RETURN(1);
  OP(X_PUSH_LOCAL):
    var = &fp[in->a];
    if (INT_VAR(var) && sp < stack_end) {
      *sp++ = *var;
      NEXT;
    }
    NESTED(KLpush_variable(var));
    NEXT;
  OP(X_PUSH_GLOBAL):
    var = GLOBAL_OF(*in);
    if (var != nullptr && INT_VAR(var) && sp < stack_end && !in->sub) {
      *sp++ = *var;
      NEXT;
    }
    if (var != nullptr)
      NESTED(KLpush_variable(var));
    else
      NESTED(KLexecute_name(in->v.n));
    if (in->sub && KLUnwinding) {  // the faithful form's test after a lone global
      if (KLReturn || KLBreak) KLBreak = 1;
      RETURN(1);
    }
    NEXT;
  OP(X_PUSH_IVAR):
    SAVE();
    KLpush_intrinsic_variable(in->v.n);
    CHECK();
    NEXT;
  OP(X_PUSH_LIT):
    PUSH_INT(in->v.i, KL_BORROWED);
    NEXT;
  OP(X_PUSH_STR): {
    Kiln_Object o;
    o.main_type = KL_BORROWED;
    o.data_type = STRING_TYPE;
    o.v.s_val = in->v.s;
    if (sp < stack_end) {
      *sp++ = o;
      NEXT;
    }
    SAVE();
    Kiln_push(&o);
    CHECK();
    NEXT;
  }
  OP(X_PUSH_TOPSTR):
    SAVE();
    Kiln_push_string(in->v.s);
    CHECK();
    NEXT;
  OP(X_BINARY): {
    int op = in->sub;
    if (KLInt_Class_Standard && sp - KLRun_Stack >= 2 && sp[-1].data_type == INT_TYPE &&
        sp[-2].data_type == INT_TYPE && !(op == KL_OP_DIVIDE && sp[-1].v.i_val == 0)) {
      sp[-2].v.i_val = KLint_binary(op, sp[-2].v.i_val, sp[-1].v.i_val);
      sp[-2].main_type = KL_OWNED;
      sp[-1].main_type = KL_NO_VALUE;
      sp--;
      NEXT;
    }
    SAVE();
    KLdo_binary(op);
    CHECK();
    NEXT;
  }
  OP(X_INTEGER): {
    int r;
    if (sp - KLRun_Stack >= 2 && sp[-1].data_type == INT_TYPE && sp[-2].data_type == INT_TYPE &&
        kl_int_op(in->sub, sp[-2].v.i_val, sp[-1].v.i_val, &r)) {
      sp[-2].main_type = KL_OWNED;
      sp[-2].v.p_val = nullptr;
      sp[-2].v.i_val = r;
      sp[-1].main_type = KL_NO_VALUE;
      sp--;
      NEXT;
    }
    SAVE();
    kl_integer_op(in->sub);
    CHECK();
    NEXT;
  }
  OP(X_UNARY):
    SAVE();
    KLdo_unary(in->sub);
    CHECK();
    NEXT;
  OP(X_INT_UNARY):
    SAVE();
    kl_int_unary(in->sub);
    CHECK();
    NEXT;
  OP(X_EXCH):
    SAVE();
    kl_exch();
    CHECK();
    NEXT;
  OP(X_INTRINSIC):
    NESTED(kl_call_intrinsic(in->v.n));
    NEXT;
  // f(x + k) or f(x - k): the argument made as LOCAL LIT BINARY makes it
  // and the call begun in one step; the argument goes straight to the
  // callee's first parameter. Its plain instructions follow the
  // operator's head.
  OP(X_F_CALL_ARG):
    var = &fp[ip[1].a];
    rec = ip[4].v.n;
    if (KL_RARE(!INT_VAR(var) || !KLInt_Class_Standard || sp + 2 > stack_end || !kl_call_quick(rec, ip[4].d))) NEXT;
    v = (int)((unsigned int)var->v.i_val + (unsigned int)in->v.i);
    in = ip + 4;
    ip += 5;
    fn = (KLChunk *)rec->value;
    if (!KL_RARE(Kiln_Interrupt != nullptr || fn->nparams == 0)) {  // else the hook may look at the stack
      call = kl_call_push(rec, fn, rec->info, in->d + 1);
      kl_call_keep(call, ch, ip, slots, error_block, room, quiet_depth);
      CALLEE_RUN();
      var = &fp[code->a];  // as X_SET_LOCAL stores the pushed integer
      var->main_type = KL_OWNED;
      var->data_type = INT_TYPE;
      var->v.p_val = nullptr;
      var->v.i_val = v;
      ip = code + 1;
      NEXT;
    }
    PUSH_INT(v, KL_OWNED);
    goto call_quick;
  OP(X_FUNCTION):
    rec = in->v.n;
    if (kl_call_quick(rec, in->d)) goto call_quick;
    if (rec->kind != KL_FUNCTION_KIND) {
      NESTED(KLexecute_name(rec));  // redefined as another kind since compiled
      NEXT;
    }
    if (KLCall_Depth >= KL_MAX_CALL_DEPTH || rec->info > KLLocal_Stack + KL_LOCAL_STACK - KLFrame_Top) {
      NESTED(KLexecute_function(rec));  // autoload and the limits: their errors as they stand
      NEXT;
    }
    // KLexecute_function, kl_run_function and kl_execute, step by step.
    SAVE();
    fn = (KLChunk *)rec->value;
    call = kl_call_push(rec, fn, rec->info, in->d);
    if (Kiln_Enter_Function != nullptr || Kiln_Trace) kl_call_hooks(call);
    kl_call_keep(call, ch, ip, slots, error_block, room, quiet_depth);
    if (KLExec_Depth >= KL_MAX_EXEC_DEPTH) {
      Kiln_doerror("Local Variable Stack Overflow!");
      goto call_done;
    }
    KLExec_Depth++;
    // kl_run's entry.
    if (Kiln_Interrupt != nullptr) Kiln_Interrupt();
  call_entered:
    if (Kiln_Error | KLUnwinding | KLBreak | KLReturn) {
      if (Kiln_Error) goto call_ran;
      if ((fn = kl_twin(fn)) != nullptr) kl_engine(fn);  // the block engine's rules: run nested
      goto call_ran;
    }
    if (fn->nslots > KL_CALL_SLOTS) {
      kl_engine(fn);
      goto call_ran;
    }
    CALLEE_RUN();
    ip = code;
    NEXT;
  // The common call, known to fit every limit with no hook to run at its
  // entry: the same steps without the tests they pass.
  call_quick:
    fn = (KLChunk *)rec->value;
    call = kl_call_push(rec, fn, rec->info, in->d + 1);
    kl_call_keep(call, ch, ip, slots, error_block, room, quiet_depth);
    if (Kiln_Interrupt != nullptr) {
      SAVE();
      Kiln_Interrupt();
      if (Kiln_Error | KLUnwinding | KLBreak | KLReturn) goto call_entered;
    }
    CALLEE_RUN();
    // Its leading =x take integer arguments as X_SET_LOCAL does (a fresh
    // local has nothing to release); from the first other one on they run.
    ip = code;
    for (int n = fn->nparams; n > 0 && sp > stack_base && sp[-1].data_type == INT_TYPE; n--, ip++) {
      fp[ip->a] = *--sp;
      sp->main_type = KL_NO_VALUE;
    }
    NEXT;
  call_ran:  // the call's run ended elsewhere, the stack as it left it
    LOAD();
  call_return:  // the call's own run ended in this loop
    call = KLCall_Top - 1;
    SAVE();
    if (KL_RARE(!kl_call_plain_end(call))) goto call_end;
    kl_call_release(call);
    KLExec_Depth -= 1 + call->ip[-1].d;
    CALLER_BACK();
    CHECK();
    NEXT;
  call_end:
    KLExec_Depth--;
  call_done:
    kl_call_end(call);
    KLExec_Depth -= call->ip[-1].d;
    CALLER_BACK();
    CHECK();
    NEXT;
  OP(X_SET_LOCAL):
    var = &fp[in->a];
    if (sp > KLRun_Stack && sp[-1].data_type == INT_TYPE && !kl_needs_release(var)) {
      *var = *--sp;
      sp->main_type = KL_NO_VALUE;
      NEXT;
    }
    goto assign;
  OP(X_ASSIGN):
    if (in->sub < 43 && sp > KLRun_Stack && sp[-1].data_type == INT_TYPE) {  // = += -= of an integer
      int op = in->sub - (in->sub < 38 ? 33 : 38);
      var = in->sub < 38 ? &fp[(intptr_t)in->v.p] : kl_global_of(in);
      if (var == nullptr || op > 2) goto assign;
      if (op == 0) {
        if (kl_needs_release(var)) goto assign;
        *var = *--sp;
      } else {
        if (!INT_VAR(var)) goto assign;
        unsigned int t = (unsigned int)var->v.i_val, u = (unsigned int)(--sp)->v.i_val;
        var->v.i_val = (int)(op == 1 ? t + u : t - u);
      }
      sp->main_type = KL_NO_VALUE;
      NEXT;
    }
  assign:
    SAVE();
    kl_assign(in->sub, in->v.p);
    CHECK();
    NEXT;
  OP(X_LOCAL_REF):
    SAVE();
    kl_push_local_ref(&fp[in->a]);
    CHECK();
    NEXT;
  OP(X_NAME_REF):
    SAVE();
    kl_push_ref(in->v.n);
    CHECK();
    NEXT;
  OP(X_JUMP):
    ip = code + in->a;
    SKIP_ENTER();
    NEXT;
  OP(X_JUMP_CLEAR):
    KLBreak = KLContinue = KLReturn = KLUnwinding = 0;
    ip = code + in->a;
    NEXT;
  OP(X_JFALSE):
    POP_INT();
    if (v == 0) ip = code + in->a;
    else SKIP_ENTER();
    NEXT;
  OP(X_JTRUE):
    POP_INT();
    if (v != 0) ip = code + in->a;
    NEXT;
  OP(X_TEST):
    POP_INT();
    if (v == 0) ip = code + in->a;
    NEXT;
  OP(X_TEST0):
    POP_INT();
    if (v == 0) RETURN(0);
    NEXT;
  OP(X_ENTER):
  enter:
    if (in->d > room) {
      SAVE();
      Kiln_doerror("Local Variable Stack Overflow!");
      goto error;
    }
    if (Kiln_Interrupt != nullptr) {
      SAVE();
      Kiln_Interrupt();
      CHECK();
    }
    NEXT;
  OP(X_LOOP_INIT):
    POP_INT();
    slots[in->d].i = 0;
    slots[in->d].end = v;
    NEXT;
  OP(X_LOOP_TEST):
    if (slots[in->d].i >= slots[in->d].end) ip = code + in->a;
    NEXT;
  OP(X_LOOP_NEXT):
    if (++slots[in->d].i < slots[in->d].end) ip = code + in->a;
    NEXT;
  OP(X_FOR_INIT): {
    int step, end, start;
    SAVE();
    if (Kiln_pop_integer(&step) != 0 || Kiln_pop_integer(&end) != 0 || Kiln_pop_integer(&start) != 0) {
      LOAD();
      goto error;
    }
    LOAD();
    slots[in->d].i = start;
    slots[in->d].end = end;
    slots[in->d].step = step;
    NEXT;
  }
  OP(X_FOR_TEST): {
    KLSlot *s = &slots[in->d];
    if (s->step < 0 ? s->i < s->end : s->i > s->end) {
      ip = code + in->a;
      NEXT;
    }
    goto for_push;
  }
  OP(X_FOR_STEP): {
    KLSlot *s = &slots[in->d];
    s->i += s->step;
    if (s->step < 0 ? s->i < s->end : s->i > s->end) NEXT;
    ip = code + in->a;
  }
  for_push:
    if (sp >= stack_end) {  // the index does not fit; the body still began
      SAVE();
      Kiln_push_integer((int)slots[in->d].i);
      kl_reenter(in->d + 1, room);
      goto error;
    }
    PUSH_INT((int)slots[in->d].i, KL_OWNED);
    NEXT;
  OP(X_SWITCH_INIT):
    SAVE();
    if (Kiln_pop_non_object(&slots[in->d].value) != 0) {
      slots[in->d].value.main_type = KL_NO_VALUE;
      LOAD();
      goto error;
    }
    LOAD();
    NEXT;
  OP(X_SWITCH_PUSH): {
    Kiln_Object copy;
    SAVE();
    if (KLcopy_object(&copy, &slots[in->d].value) != 0) {
      kl_set_error(KL_MALLOC_ERROR);
      goto error;
    }
    Kiln_push(&copy);
    if (Kiln_Error) kl_reenter(in->d + 1, room);  // the block still began
    CHECK();
    NEXT;
  }
  OP(X_SWITCH_END):
  OP(X_RELEASE):
    KLrelease_object(&slots[in->op == X_RELEASE ? in->a : in->d].value);
    NEXT;
  OP(X_ANDOR_TEST):
    SAVE();
    if (Kiln_pop_integer(&v) != 0) {
      LOAD();
      goto error;
    }
    LOAD();
    slots[in->d].i = v;
    if ((v == 0) == (in->sub != 0)) ip = code + in->a;
    NEXT;
  OP(X_ANDOR_PUSH):
    PUSH_INT((int)slots[in->d].i, KL_OWNED);
    NEXT;
  OP(X_SET_ERROR):
    error_block = in->v.c;
    NEXT;
  OP(X_RUN_ERROR):
    if (error_block == nullptr) {
      SAVE();
      Kiln_doerror("No Error Block");
      goto error;
    }
    SAVE();
    KLExec_Depth += in->d;
    kl_execute(error_block);
    KLExec_Depth -= in->d;
    if (Kiln_Error) error_block = nullptr;
    CHECK();
    NEXT;
  OP(X_SET_EXIT):
  OP(X_SET_USER):
    if (KLBlocks == &KLNo_Blocks) {  // the innermost call, run in place, sets its first
      KLBlocks = &KLCall_Top[-1].blocks;
      *KLBlocks = KLBlock_Set();
    }
    if (in->op == X_SET_EXIT) KLBlocks->exit = in->v.c;
    else KLBlocks->user[in->sub] = in->v.c;
    NEXT;
  OP(X_RUN_USER): {
    KLChunk *blk = KLBlocks->user[in->sub];
    if (blk == nullptr) {
      SAVE();
      Kiln_doerror("No User Block");
      goto error;
    }
    NESTED(kl_execute(blk));
    NEXT;
  }
  OP(X_FALLBACK):
    NESTED(kl_construct(in->v.f->dir, in->v.f->blocks, in->v.f->n));
    NEXT;
  OP(X_UNWIND):
    if (!KLUnwinding) ip = code + in->a;
    NEXT;
  OP(X_UNWIND_SPLIT):
    if (!KLReturn) ip = code + (KLBreak ? in->a : in->v.i);
    NEXT;
  OP(X_UNWIND_LEAVE):
    if (KLUnwinding) {
      if (KLReturn || KLBreak) KLBreak = 1;
      RETURN(1);
    }
    NEXT;
  OP(X_F_LIT_BINARY): {
    int op = ip[1].sub, b = ip[0].v.i;
    if (KLInt_Class_Standard && sp > KLRun_Stack && sp < stack_end && sp[-1].data_type == INT_TYPE &&
        !(op == KL_OP_DIVIDE && b == 0)) {
      sp[-1].v.i_val = KLint_binary(op, sp[-1].v.i_val, b);
      sp[-1].main_type = KL_OWNED;
      ip += 2;
    }
    NEXT;
  }
  OP(X_F_LOCAL_LIT_BINARY):
    var = &fp[ip[0].a];
    goto lit_binary;
  OP(X_F_GLOBAL_LIT_BINARY):
    var = GLOBAL_OF(ip[0]);
    if (var == nullptr) NEXT;
  lit_binary: {
    int op = ip[2].sub, b = ip[1].v.i, r;
    if (!INT_VAR(var) || sp + 2 > stack_end) NEXT;
    if (ip[2].op == X_INTEGER) {
      if (!kl_int_op(op, var->v.i_val, b, &r)) NEXT;
    } else {
      if (!KLInt_Class_Standard || (op == KL_OP_DIVIDE && b == 0)) NEXT;
      r = KLint_binary(op, var->v.i_val, b);
    }
    PUSH_INT(r, KL_OWNED);
    ip += 3;
    NEXT;
  }
  // Compare and branch: the head's sub is the comparison's mask.
  OP(X_F_LOCAL_CMP_JUMP):
    var = &fp[ip[0].a];
    if (!INT_VAR(var) || !KLInt_Class_Standard || sp + 2 > stack_end) NEXT;
    ip = KL_IN_RANGE(in, var->v.i_val) ? ip + 4 : code + ip[3].a;
    SKIP_ENTER();
    NEXT;
  OP(X_F_GLOBAL_CMP_JUMP):
    var = GLOBAL_OF(ip[0]);
    if (var == nullptr || !INT_VAR(var) || !KLInt_Class_Standard || sp + 2 > stack_end) NEXT;
    ip = KL_IN_RANGE(in, var->v.i_val) ? ip + 4 : code + ip[3].a;
    SKIP_ENTER();
    NEXT;
  OP(X_F_LOCAL2_CMP_JUMP): {
    Kiln_Object *x = &fp[ip[0].a], *y = &fp[ip[1].a];
    if (!INT_VAR(x) || !INT_VAR(y) || !KLInt_Class_Standard || sp + 2 > stack_end) NEXT;
    ip = KL_COMPARE(in->sub, x->v.i_val, y->v.i_val) ? ip + 4 : code + ip[3].a;
    SKIP_ENTER();
    NEXT;
  }
  OP(X_F_LIT_CMP_JUMP): {  // LIT BINARY JFALSE on the integer on top
    if (!KLInt_Class_Standard || sp <= KLRun_Stack || sp >= stack_end || sp[-1].data_type != INT_TYPE) NEXT;
    int r = KL_IN_RANGE(in, sp[-1].v.i_val);
    (--sp)->main_type = KL_NO_VALUE;
    ip = r ? ip + 3 : code + ip[2].a;
    SKIP_ENTER();
    NEXT;
  }
  OP(X_F_LOCAL2_BINARY): {  // LOCAL LOCAL BINARY-or-INTEGER
    Kiln_Object *x = kl_int_var(&fp[ip[0].a]), *y = kl_int_var(&fp[ip[1].a]);
    int op = ip[2].sub, r;
    if (x == nullptr || y == nullptr || sp + 2 > stack_end) NEXT;
    if (ip[2].op == X_INTEGER) {
      if (!kl_int_op(op, x->v.i_val, y->v.i_val, &r)) NEXT;
    } else {
      if (!KLInt_Class_Standard || (op == KL_OP_DIVIDE && y->v.i_val == 0)) NEXT;
      r = KLint_binary(op, x->v.i_val, y->v.i_val);
    }
    PUSH_INT(r, KL_OWNED);
    ip += 3;
    NEXT;
  }
  OP(X_F_LIT_ASSIGN):
    if (sp < stack_end && kl_lit_assign(ip, fp)) ip += 2;
    NEXT;
  // A block entry, a literal's assignment and a jump (a for loop's init,
  // an if's branch) at once, when block entries have nothing to do.
  OP(X_F_FOR_NEXT):
    if (!quiet) goto enter;
    if (sp >= stack_end || !kl_lit_assign(ip + 1, fp)) NEXT;
    ip = code + ip[3].a;
    SKIP_ENTER();
    NEXT;
  OP(X_F_STRCAT): {
    var = ip[0].op == X_PUSH_LOCAL ? &fp[ip[0].a] : GLOBAL_OF(ip[0]);
    if (var == nullptr || var->main_type != KL_OWNED || var->data_type != STRING_TYPE) NEXT;
    if (sp + 2 > stack_end || ip[2].v.n->kind != KL_INTRINSIC_KIND || ip[2].v.n->value != KLStrcat_Function)
      NEXT;
    const char *tail;
    if (ip[1].op == X_PUSH_STR || ip[1].op == X_PUSH_TOPSTR) {
      tail = ip[1].v.s;
    } else {
      Kiln_Object *y = ip[1].op == X_PUSH_LOCAL ? &fp[ip[1].a] : GLOBAL_OF(ip[1]);
      if (y == nullptr || y == var || y->main_type == KL_NO_VALUE || y->data_type != STRING_TYPE) NEXT;
      tail = y->v.s_val;
    }
    if (KLappend_in_place(var, tail) != 0) {
      in = ip + 2;  // the strcat failed
      goto error;
    }
    ip += 4;
    NEXT;
  }
  OP(X_F_AGET): {  // indices on the stack; the plain form pushes the array
    Kiln_Array *a = sp < stack_end ? kl_plain_array(ip, fp, (void *)KLdo_aget) : nullptr;
    if (a == nullptr) NEXT;
    Kiln_Object *idx = sp - a->dims;
    long n = kl_element_number(a, idx, sp - KLRun_Stack, nullptr);
    if (n < 0 || !kl_read_element(a, n, idx)) NEXT;
    for (Kiln_Object *o = idx + 1; o < sp; o++) o->main_type = KL_NO_VALUE;
    sp = idx + 1;
    ip += 2;
    NEXT;
  }
  OP(X_F_AGET_LOCAL): {  // LOCAL: the last index, the others on the stack
    Kiln_Array *a = sp + 2 <= stack_end ? kl_plain_array(ip + 1, fp, (void *)KLdo_aget) : nullptr;
    if (a == nullptr) NEXT;
    Kiln_Object *idx = sp - (a->dims - 1);
    long n = kl_element_number(a, idx, sp - KLRun_Stack, &fp[ip[0].a]);
    if (n < 0 || fp[ip[0].a].main_type == KL_NO_VALUE || !kl_read_element(a, n, idx)) NEXT;
    for (Kiln_Object *o = idx + 1; o < sp; o++) o->main_type = KL_NO_VALUE;
    sp = idx + 1;
    ip += 3;
    NEXT;
  }
  OP(X_F_APUT): {  // value and indices on the stack
    Kiln_Array *a = sp < stack_end ? kl_plain_array(ip, fp, (void *)KLdo_aput) : nullptr;
    if (a == nullptr || a->storage == KL_ARRAY_READ_ONLY) NEXT;
    Kiln_Object *val = sp - a->dims - 1;
    long n = kl_element_number(a, val + 1, sp - KLRun_Stack - 1, nullptr);
    if (n < 0 || !kl_write_element(a, n, val)) NEXT;
    for (Kiln_Object *o = val; o < sp; o++) o->main_type = KL_NO_VALUE;
    sp = val;
    ip += 2;
    NEXT;
  }
  OP(X_F_APUT_LOCAL): {  // LOCAL: the last index; the value and the others on the stack
    Kiln_Array *a = sp + 2 <= stack_end ? kl_plain_array(ip + 1, fp, (void *)KLdo_aput) : nullptr;
    if (a == nullptr || a->storage == KL_ARRAY_READ_ONLY) NEXT;
    Kiln_Object *val = sp - a->dims;
    if (val < KLRun_Stack) NEXT;  // no value: aput says so
    long n = kl_element_number(a, val + 1, sp - KLRun_Stack - 1, &fp[ip[0].a]);
    if (n < 0 || fp[ip[0].a].main_type == KL_NO_VALUE || !kl_write_element(a, n, val)) NEXT;
    for (Kiln_Object *o = val; o < sp; o++) o->main_type = KL_NO_VALUE;
    sp = val;
    ip += 3;
    NEXT;
  }
  // x OP lit1 CMP lit2 and branch, x a local: LOCAL LIT OP at ip, the
  // comparison's LIT at ip[4], the jump at ip[6].
  OP(X_F_LOCAL_ARITH_CMP_JUMP): {
    int op = ip[2].sub, b = ip[1].v.i;
    var = &fp[ip[0].a];
    if (!INT_VAR(var) || !KLInt_Class_Standard || sp + 2 > stack_end || (op == KL_OP_DIVIDE && b == 0)) NEXT;
    v = KLint_binary(op, var->v.i_val, b);
    goto arith_cmp_jump;
  }
  OP(X_F_LOCAL_INT_CMP_JUMP):
    var = &fp[ip[0].a];
    if (!INT_VAR(var) || !KLInt_Class_Standard || sp + 2 > stack_end ||
        !kl_int_op(ip[2].sub, var->v.i_val, ip[1].v.i, &v))
      NEXT;
    goto arith_cmp_jump;
  OP(X_F_LOCAL_MOD_CMP_JUMP):  // the literal is neither 0 nor -1
    var = &fp[ip[0].a];
    if (!INT_VAR(var) || !KLInt_Class_Standard || sp + 2 > stack_end) NEXT;
    v = var->v.i_val % ip[1].v.i;
  arith_cmp_jump:
    ip = KL_IN_RANGE(in, v) ? ip + 7 : code + ip[6].a;
    SKIP_ENTER();
    NEXT;
  // A variable's step by a constant (its amount in a); the plain form when
  // it holds no integer or the stack has no room for the plain literal.
  OP(X_F_INC_LOCAL):
    var = &fp[in->v.i];
    if (!INT_VAR(var)) NEXT;
    STEP_VAR(1);
  OP(X_F_LOCAL_ADD_LIT):
    var = &fp[in->v.i];
    if (!INT_VAR(var) || sp >= stack_end) NEXT;
    STEP_VAR(2);
  OP(X_F_INC_GLOBAL):
    var = GLOBAL_OF(*in);
    if (var == nullptr || !INT_VAR(var)) NEXT;
    STEP_VAR(1);
  OP(X_F_GLOBAL_ADD_LIT):
    var = GLOBAL_OF(*in);
    if (var == nullptr || !INT_VAR(var) || sp >= stack_end) NEXT;
    STEP_VAR(2);
  // A block entry, a local's step and the jump back (STEP_JUMP) or the
  // loop's test and its branch (STEP_CMP) at once, when block entries have
  // nothing to do; STEP_TEST is a step just before the test. sub: the
  // KL_STEP_* bits of the step and the test.
  OP(X_F_STEP_JUMP):
  OP(X_F_STEP_CMP):
    if (!quiet) goto enter;
    var = &fp[ip[0].v.i];
    if (!INT_VAR(var) || sp + 2 > stack_end) NEXT;  // the plain form decides
    var->v.i_val = (int)((unsigned int)var->v.i_val + (unsigned int)ip[0].a);
    if (in->op == X_F_STEP_JUMP) {
      ip = code + in->a;
      if (ip->op == X_ENTER) ip++;
      NEXT;
    }
    // The test's head follows the step at a fixed place: found without
    // waiting for a load.
    test = in + (in->sub & KL_STEP_LITERAL ? 5 : 4);
    goto step_test;
  OP(X_F_STEP_TEST):
    var = &fp[in->v.i];
    goto step_then_test;
  OP(X_F_STEP_TEST_GLOBAL):
    var = GLOBAL_OF(*in);
    if (var == nullptr) NEXT;
  step_then_test:
    if (!INT_VAR(var) || sp + 2 > stack_end) NEXT;
    var->v.i_val = (int)((unsigned int)var->v.i_val + (unsigned int)in->a);
    test = ip + (in->sub & KL_STEP_LITERAL ? 3 : 2);
    if (!quiet) {
      ip = test - 1;
      NEXT;
    }
  step_test:  // test: the head of the loop's compare-and-branch, its block entry passed
    if (in->sub & KL_STEP_GLOBAL_TEST) {
      var = GLOBAL_OF(test[1]);
      if (var == nullptr) goto step_test_plain;
    } else {
      var = &fp[test[1].a];
    }
    if (!INT_VAR(var) || !KLInt_Class_Standard) {
    step_test_plain:
      ip = test - 1;  // the test's own block entry, then its plain form
      NEXT;
    }
    ip = KL_IN_RANGE(test, var->v.i_val) ? test + 5 : code + test[4].a;
    if (ip->op == X_ENTER) ip++;  // block entries have nothing to do here
    NEXT;
  // if (x < k) return y; where the block's entry has nothing to do but
  // the interrupt hook: the compare and branch, the entry, the push and
  // the return in one step.
  OP(X_F_CMP_RETURN):
    var = &fp[ip[0].a];
    if (!INT_VAR(var) || !KLInt_Class_Standard || sp + 2 > stack_end) NEXT;
    if (!KL_IN_RANGE(in, var->v.i_val)) {
      ip = code + ip[3].a;
      SKIP_ENTER();
      NEXT;
    }
    ip += 4;  // the block's entry
    if (!quiet_depth) NEXT;
    if (Kiln_Interrupt != nullptr) {
      in = ip;
      SAVE();
      Kiln_Interrupt();
      CHECK();
    }
    var = &fp[ip[1].a];
    if (!INT_VAR(var)) {
      ip++;
      NEXT;
    }
    *sp++ = *var;  // room checked above; then the END
    if (KLCall_Top != calls) goto call_return;
    RETURN(1);
  // return x + y; (or x - y): the integer operator, then the return.
  OP(X_F_BINARY_RETURN):
    if (KLInt_Class_Standard && sp - stack_base >= 2 && sp[-1].data_type == INT_TYPE && sp[-2].data_type == INT_TYPE) {
      unsigned int x = (unsigned int)sp[-2].v.i_val, y = (unsigned int)sp[-1].v.i_val;
      sp[-2].v.i_val = (int)(in->sub == KL_OP_PLUS ? x + y : x - y);
      sp[-2].main_type = KL_OWNED;
      (--sp)->main_type = KL_NO_VALUE;  // then the END
      if (KLCall_Top != calls) goto call_return;
      RETURN(1);
    }
    SAVE();  // as X_BINARY, then the END
    KLdo_binary(in->sub);
    CHECK();
    NEXT;
  // Element heads: operands in the head, nothing pushed; any other case
  // runs the instructions they stand for.
  OP(X_F_APUT_BINARY):  // a[i] = x op y
  aput_binary: {
    const unsigned char *s = kl_element_slots(in);
    Kiln_Object *x = &fp[s[0]], *i = &fp[s[2]];
    int y = in->v.i, op = in->sub, r;
    if (s[1] != KL_ELEMENT_GLOBAL) {
      if (!INT_VAR(&fp[s[1]])) NEXT;
      y = fp[s[1]].v.i_val;
    }
    if (!INT_VAR(x) || !INT_VAR(i) || sp + KL_ELEMENT_ROOM > stack_end) NEXT;
    Kiln_Array *a = kl_element_array(in, s[3], fp, (void *)KLdo_aput);
    if (a == nullptr || (a->quick & ~(KL_QUICK_INT | KL_QUICK_CHAR)) != (1 | KL_QUICK_WRITABLE) ||
        (unsigned int)i->v.i_val >= (unsigned int)a->size[0])
      NEXT;
    if (op == KL_OP_PLUS && KLInt_Class_Standard) {
      r = (int)((unsigned int)x->v.i_val + (unsigned int)y);
    } else if (op & KL_ELEMENT_INTEGER) {
      if (!kl_int_op(op & ~KL_ELEMENT_INTEGER, x->v.i_val, y, &r)) NEXT;
    } else {
      if (!KLInt_Class_Standard || (op == KL_OP_DIVIDE && y == 0)) NEXT;
      r = KLint_binary(op, x->v.i_val, y);
    }
    if (a->quick & KL_QUICK_INT) ((int *)a->data)[i->v.i_val] = r;
    else if (a->quick & KL_QUICK_CHAR) ((unsigned char *)a->data)[i->v.i_val] = (unsigned char)(r & 0xFF);
    else NEXT;
    ip = (KLIns *)kl_element_part(in, KL_ELEMENT_SKIP);
    NEXT;
  }
  OP(X_F_APUT_VARS): {  // sub locals: the indices, the value on the stack; or the value and the indices
    const unsigned char *s = kl_element_slots(in);
    int n = in->sub;
    if (sp + KL_ELEMENT_ROOM > stack_end) NEXT;
    Kiln_Array *a = kl_element_array(in, in->v.i, fp, (void *)KLdo_aput);
    if (a == nullptr || !(a->quick & KL_QUICK_WRITABLE)) NEXT;  // host storage: quick 0
    Kiln_Object *val;
    if (a->dims == n) {
      if (sp == KLRun_Stack) NEXT;
      val = sp - 1;
    } else if (a->dims == n - 1) {
      val = &fp[*s++];
      if (val->main_type == KL_NO_VALUE) NEXT;
    } else {
      NEXT;
    }
    long e = kl_local_element(a, a->dims, s, fp);
    if (e < 0) NEXT;
    if (val->data_type == INT_TYPE && (a->quick & KL_QUICK_INT)) {
      ((int *)a->data)[e] = val->v.i_val;
    } else if (val->data_type == INT_TYPE && (a->quick & KL_QUICK_CHAR)) {
      ((unsigned char *)a->data)[e] = (unsigned char)(val->v.i_val & 0xFF);
    } else {
      if (a->type != STRING_TYPE || val->data_type != STRING_TYPE) NEXT;
      char *copy = val == sp - 1 && val->main_type == KL_OWNED ? val->v.s_val : strdup(val->v.s_val);
      if (copy == nullptr) NEXT;
      char **slot = &((char **)a->data)[e];
      free(*slot);
      *slot = copy;
    }
    if (val == sp - 1) (--sp)->main_type = KL_NO_VALUE;
    ip = (KLIns *)kl_element_part(in, KL_ELEMENT_SKIP);
    NEXT;
  }
  OP(X_F_AGET_ASSIGN):  // s = += -= a[i, ...], the indices locals
  aget_assign: {
    const unsigned char *s = kl_element_slots(in);
    int op = in->sub >> 2, n = in->sub & 3, x;
    if (sp + KL_ELEMENT_ROOM > stack_end) NEXT;
    Kiln_Array *a = kl_element_array(in, in->v.i, fp, (void *)KLdo_aget);
    if (a == nullptr || (a->quick & 3) != n) NEXT;  // the dims; host storage: 0
    long e = kl_local_element(a, n, s, fp);
    if (e < 0) NEXT;
    if (a->quick & KL_QUICK_INT) x = ((int *)a->data)[e];
    else if (a->quick & KL_QUICK_CHAR) x = ((unsigned char *)a->data)[e];
    else NEXT;
    if (s[3] != KL_ELEMENT_GLOBAL) {
      var = &fp[s[3]];
    } else {
      Kiln_Name_Record *r = (Kiln_Name_Record *)kl_element_part(in, KL_ELEMENT_ASSIGN)->v.p;
      if (r->kind != KL_GLOBAL_KIND) NEXT;
      var = (Kiln_Object *)r->value;
    }
    if (op == 0) {
      if (kl_needs_release(var)) NEXT;
      var->main_type = KL_OWNED;  // as aget pushes it
      var->data_type = INT_TYPE;
      var->v.p_val = nullptr;
      var->v.i_val = x;
    } else {
      if (!INT_VAR(var)) NEXT;
      unsigned int t = (unsigned int)var->v.i_val, u = (unsigned int)x;
      var->v.i_val = (int)(op == 1 ? t + u : t - u);
    }
    ip = (KLIns *)kl_element_part(in, KL_ELEMENT_SKIP);
    NEXT;
  }
  OP(X_F_APUT_ADD): {  // a[i] = x + y, the shortest path: an integer element
    const unsigned char *s = kl_element_slots(in);
    const Kiln_Object *av = &fp[s[3]], *x = &fp[s[0]], *y = &fp[s[1]], *i = &fp[s[2]];
    if (sp + KL_ELEMENT_ROOM > stack_end || !kl_set_as(av, ARRAY_TYPE) ||
        kl_element_part(in, KL_ELEMENT_CALL)->v.n->value != (void *)KLdo_aput)
      NEXT;
    // An array's data is never null (aget and aput rely on it too).
    Kiln_Array *a = (Kiln_Array *)av->v.u_val->data;
    if (a->quick != (1 | KL_QUICK_INT | KL_QUICK_WRITABLE) || !kl_set_as(x, INT_TYPE) || !kl_set_as(y, INT_TYPE) ||
        !kl_set_as(i, INT_TYPE) || (unsigned int)i->v.i_val >= (unsigned int)a->size[0] || !KLInt_Class_Standard)
      goto aput_binary;
    ((int *)a->data)[i->v.i_val] = (int)((unsigned int)x->v.i_val + (unsigned int)y->v.i_val);
    ip = (KLIns *)kl_element_part(in, KL_ELEMENT_SKIP);
    NEXT;
  }
  OP(X_F_AGET_ADD): {  // s += a[i], the shortest path: an integer element
    const unsigned char *s = kl_element_slots(in);
    const Kiln_Object *av = &fp[in->v.i], *i = &fp[s[0]];
    var = &fp[s[3]];
    if (sp + KL_ELEMENT_ROOM > stack_end || !kl_set_as(av, ARRAY_TYPE) ||
        kl_element_part(in, KL_ELEMENT_CALL)->v.n->value != (void *)KLdo_aget)
      NEXT;
    const Kiln_Array *a = (const Kiln_Array *)av->v.u_val->data;  // never null
    if ((a->quick & ~KL_QUICK_WRITABLE) != (1 | KL_QUICK_INT) || !kl_set_as(i, INT_TYPE) ||
        (unsigned int)i->v.i_val >= (unsigned int)a->size[0] || !kl_set_as(var, INT_TYPE))
      goto aget_assign;
    var->v.i_val = (int)((unsigned int)var->v.i_val + (unsigned int)((const int *)a->data)[i->v.i_val]);
    ip = (KLIns *)kl_element_part(in, KL_ELEMENT_SKIP);
    NEXT;
  }
  OP(X_BAD):
    SAVE();
    kl_set_error(KL_UNKNOWN_OPCODE);
    goto error;

#if !KL_COMPUTED_GOTO
    default:
      SAVE();
      kl_set_error(KL_UNKNOWN_OPCODE);
      goto error;
    }
  }
#endif

error:
  SAVE();
  {
    int resume = kl_unwind_error(ch, (int)(in - code), slots, &error_block, room);
    LOAD();
    if (resume < 0) RETURN(0);
    if (KLUnwinding) RETURN(1);
    ip = code + resume;
  }
#if KL_COMPUTED_GOTO
  NEXT;
#else
  goto dispatch;
#endif
#undef SAVE
#undef LOAD
#undef RETURN
#undef CHECK
#undef NESTED
#undef POP_INT
#undef PUSH_INT
#undef INT_VAR
#undef STEP_VAR
#undef CALLEE_RUN
#undef CALLER_BACK
#undef SKIP_ENTER
#undef GLOBAL_OF
#undef OP
#undef NEXT
}

// Sequences nest through blocks as well as calls; the bound keeps the
// machine stack safe however the two are combined. Blocks run inline
// count as the nested runs they replace (X_ENTER, NESTED).
static int kl_execute(KLChunk *code) {
  if (KLExec_Depth >= KL_MAX_EXEC_DEPTH) {
    Kiln_doerror("Local Variable Stack Overflow!");
    return 0;
  }
  KLExec_Depth++;
  int r = kl_run(code);
  KLExec_Depth--;
  return r;
}

// ---------------------------------------------------------------- intrinsic calls

enum { KL_MAX_ARGS = 7 };

typedef void *KLArg;

// Host functions are declared with their own pointer parameter types.
#if defined(__clang__)
__attribute__((no_sanitize("function")))
#endif
static void kl_call_host(void *f, int n, KLArg *a, int rtype, int *ires, char **sres) {
  typedef void (*V0)(); typedef void (*V1)(KLArg); typedef void (*V2)(KLArg, KLArg);
  typedef void (*V3)(KLArg, KLArg, KLArg); typedef void (*V4)(KLArg, KLArg, KLArg, KLArg);
  typedef void (*V5)(KLArg, KLArg, KLArg, KLArg, KLArg);
  typedef void (*V6)(KLArg, KLArg, KLArg, KLArg, KLArg, KLArg);
  typedef void (*V7)(KLArg, KLArg, KLArg, KLArg, KLArg, KLArg, KLArg);
  typedef int (*I0)(); typedef int (*I1)(KLArg); typedef int (*I2)(KLArg, KLArg);
  typedef int (*I3)(KLArg, KLArg, KLArg); typedef int (*I4)(KLArg, KLArg, KLArg, KLArg);
  typedef int (*I5)(KLArg, KLArg, KLArg, KLArg, KLArg);
  typedef int (*I6)(KLArg, KLArg, KLArg, KLArg, KLArg, KLArg);
  typedef int (*I7)(KLArg, KLArg, KLArg, KLArg, KLArg, KLArg, KLArg);
  typedef char *(*S0)(); typedef char *(*S1)(KLArg); typedef char *(*S2)(KLArg, KLArg);
  typedef char *(*S3)(KLArg, KLArg, KLArg); typedef char *(*S4)(KLArg, KLArg, KLArg, KLArg);
  typedef char *(*S5)(KLArg, KLArg, KLArg, KLArg, KLArg);
  typedef char *(*S6)(KLArg, KLArg, KLArg, KLArg, KLArg, KLArg);
  typedef char *(*S7)(KLArg, KLArg, KLArg, KLArg, KLArg, KLArg, KLArg);
  if (rtype == INT_TYPE) {
    switch (n) {
      case 0: *ires = ((I0)f)(); break;
      case 1: *ires = ((I1)f)(a[0]); break;
      case 2: *ires = ((I2)f)(a[0], a[1]); break;
      case 3: *ires = ((I3)f)(a[0], a[1], a[2]); break;
      case 4: *ires = ((I4)f)(a[0], a[1], a[2], a[3]); break;
      case 5: *ires = ((I5)f)(a[0], a[1], a[2], a[3], a[4]); break;
      case 6: *ires = ((I6)f)(a[0], a[1], a[2], a[3], a[4], a[5]); break;
      default: *ires = ((I7)f)(a[0], a[1], a[2], a[3], a[4], a[5], a[6]); break;
    }
  } else if (rtype == STRING_TYPE) {
    switch (n) {
      case 0: *sres = ((S0)f)(); break;
      case 1: *sres = ((S1)f)(a[0]); break;
      case 2: *sres = ((S2)f)(a[0], a[1]); break;
      case 3: *sres = ((S3)f)(a[0], a[1], a[2]); break;
      case 4: *sres = ((S4)f)(a[0], a[1], a[2], a[3]); break;
      case 5: *sres = ((S5)f)(a[0], a[1], a[2], a[3], a[4]); break;
      case 6: *sres = ((S6)f)(a[0], a[1], a[2], a[3], a[4], a[5]); break;
      default: *sres = ((S7)f)(a[0], a[1], a[2], a[3], a[4], a[5], a[6]); break;
    }
  } else {
    switch (n) {
      case 0: ((V0)f)(); break;
      case 1: ((V1)f)(a[0]); break;
      case 2: ((V2)f)(a[0], a[1]); break;
      case 3: ((V3)f)(a[0], a[1], a[2]); break;
      case 4: ((V4)f)(a[0], a[1], a[2], a[3]); break;
      case 5: ((V5)f)(a[0], a[1], a[2], a[3], a[4]); break;
      case 6: ((V6)f)(a[0], a[1], a[2], a[3], a[4], a[5]); break;
      default: ((V7)f)(a[0], a[1], a[2], a[3], a[4], a[5], a[6]); break;
    }
  }
}

static int kl_arg_type_ok(char want, int type) {
  switch (want) {
    case 'i': return type == INT_TYPE;
    case 's': return type == STRING_TYPE;
    default: return 1;
  }
}

static void kl_traceback_line(const char *name) {
  char line[KL_NAME_SIZE + 32];
  snprintf(line, sizeof line, "Kiln Traceback: %s\n", name);
  Kiln_Dump_Routine(line);
}

// Integer arguments are copied into this call's own array, so an intrinsic
// that pushes while it still reads its arguments cannot overwrite them.
static void kl_call_intrinsic(Kiln_Name_Record *rec) {
  int n = rec->info >> 4, rtype = rec->info & 15;
  if (n > KL_MAX_ARGS) {
    kl_set_error(KL_UNKNOWN_ERROR);
    Kiln_doerror("Function requires too many parameters");
    return;
  }
  KLArg args[KL_MAX_ARGS] = {};
  int ints[KL_MAX_ARGS];
  char *owned[KL_MAX_ARGS] = {};
  const char *types = rec->arg_types;
  int ntypes = types != nullptr ? (int)strlen(types) : 0;
  for (int i = n - 1; i >= 0 && !Kiln_Error; i--) {
    Kiln_Object obj;
    if (Kiln_pop_non_object(&obj) != 0) break;
    if (i < ntypes && !kl_arg_type_ok(types[i], obj.data_type)) {
      KLrelease_object(&obj);
      kl_set_error(KL_TYPE_MISMATCH);
      break;
    }
    if (obj.data_type == INT_TYPE) {
      ints[i] = obj.v.i_val;
      args[i] = &ints[i];
    } else {
      args[i] = obj.v.p_val;
      if (obj.data_type == STRING_TYPE && obj.main_type == KL_OWNED) owned[i] = obj.v.s_val;
    }
  }
  if (!Kiln_Error) {
    int ires = 0;
    char *sres = nullptr;
    kl_call_host(rec->value, n, args, rtype, &ires, &sres);
    if (rtype == INT_TYPE) {
      Kiln_push_integer(ires);
    } else if (rtype == STRING_TYPE) {
      if (sres != nullptr)
        Kiln_push_string(sres);
      else
        kl_set_error(KL_INTRINSIC_ERROR);
    } else if (rtype != KL_VOID_TYPE) {
      kl_set_error(KL_TYPE_MISMATCH);
    }
  }
  for (char *s : owned) free(s);
  if (Kiln_Error && Kiln_Traceback) kl_traceback_line(rec->name);
}

// ---------------------------------------------------------------- Kiln calls

static void kl_dump_local(int n, Kiln_Object *obj) {
  char head[32];
  snprintf(head, sizeof head, "\t$%d: ", n);
  Kiln_Dump_Routine(head);
  char num[16];
  const char *text = "?";
  char *made = nullptr;
  if (obj->main_type == KL_NO_VALUE) {
    text = "?";
  } else if (obj->data_type == INT_TYPE) {
    snprintf(num, sizeof num, "%d", obj->v.i_val);
    text = num;
  } else if (obj->data_type == STRING_TYPE) {
    Kiln_Dump_Routine("\"");
    Kiln_Dump_Routine(obj->v.s_val);
    text = "\"";
  } else if (Kiln_Registered_Types[obj->data_type] != nullptr &&
             Kiln_Registered_Types[obj->data_type]->string_fun != nullptr) {
    made = Kiln_Registered_Types[obj->data_type]->string_fun(obj);
    text = made != nullptr ? made : "??";
  }
  Kiln_Dump_Routine(text);
  Kiln_Dump_Routine("\n");
  free(made);
}

static void kl_traceback(Kiln_Name_Record *rec, Kiln_Object *frame, int nlocals) {
  kl_traceback_line(rec->name);
  if (nlocals == 0) return;
  Kiln_Dump_Routine("  Local Variables:\n");
  for (int i = 0; i < nlocals; i++) kl_dump_local(i, &frame[i]);
}

static void kl_trace(int indent, const char *mark, const char *name) {
  char line[64 + KL_NAME_SIZE];
  snprintf(line, sizeof line, "%*s%s%s\n", indent, "", mark, name);
  Kiln_Dump_Routine(line);
}

// Loads an autoloaded function; 0 when it is still not defined.
static int kl_autoload_now(Kiln_Name_Record *rec) {
  char *file = strdup((const char *)rec->value);
  if (file == nullptr) {
    kl_set_error(KL_MALLOC_ERROR);
    return 0;
  }
  int ok = Kiln_load_file(file) != 0;
  free(file);
  if (!ok) return 0;
  if (rec->kind != KL_FUNCTION_KIND || rec->info == KL_AUTOLOAD_SPEC) {
    Kiln_doerror("Function did not autoload!");
    return 0;
  }
  return 1;
}

void KLexecute_function(Kiln_Name_Record *rec) {
  KLCall c;
  kl_call_blocks(&c);
  if (rec->info != KL_AUTOLOAD_SPEC || kl_autoload_now(rec)) {
    if (!kl_call_fits(rec)) {
      Kiln_doerror("Local Variable Stack Overflow!");
    } else {
      kl_call_begin(&c, rec);
      kl_execute(c.fn);
      kl_call_end(&c);
    }
  }
  kl_call_leave(&c);
}

int Kiln_execute_function(const char *name) {
  Kiln_Name_Record *rec = Kiln_find_name(name);
  if (rec == nullptr) return 0;
  if (rec->kind == KL_FUNCTION_KIND)
    KLexecute_function(rec);
  else if (rec->kind == KL_INTRINSIC_KIND)
    kl_call_intrinsic(rec);
  else
    return 0;
  if (Kiln_Error) Kiln_doerror(nullptr);
  return 1;
}

int Kiln_run_hooks(const char *name, const char *first, const char *second) {
  if (Kiln_Error) return 0;
  int d = Kiln_is_defined(name);
  if (d != 1 && d != 2) return 0;
  if (first != nullptr) Kiln_push_string(first);
  if (second != nullptr) Kiln_push_string(second);
  return Kiln_execute_function(name) && !Kiln_Error;
}

int Kiln_autoload(const char *name, const char *file) {
  if (Kiln_is_defined(name) != 0) return 0;
  char *copy = strdup(file);
  if (copy == nullptr) {
    kl_set_error(KL_MALLOC_ERROR);
    return -1;
  }
  if (KLadd_name(name, copy, KL_FUNCTION_KIND, KL_AUTOLOAD_SPEC) != 0) {
    free(copy);
    return -1;
  }
  return 0;
}

int Kiln_clear_error(void) {
  if (KLError_Block_Level <= 0) {
    KLError_Block_Level = 0;
    return 0;
  }
  KLError_Block_Level--;
  if (Kiln_User_Clear_Error != nullptr) Kiln_User_Clear_Error();
  return 1;
}

void Kiln_trace_fun(const char *name) {
  Kiln_Trace = 1;
  strncpy(KLTrace_Name, name, KL_NAME_SIZE - 1);
  KLTrace_Name[KL_NAME_SIZE - 1] = 0;
  KLTrace_Hash = KLhash_name(KLTrace_Name);
}

// ---------------------------------------------------------------- recovery

static void kl_discard(KLCode *c) {
  if (c->base == nullptr) return;
  c->base[c->pos].main_type = KL_OP_END;
  kl_free_code(c->base);
  c->base = nullptr;
}

void Kiln_restart(int reset_frames) {
  int saved = Kiln_Error;
  Kiln_Error = KL_UNKNOWN_ERROR;
  KLcompile_ptr = KLcompile;
  KLBreak = KLContinue = KLReturn = KLUnwinding = 0;
  // Open blocks, innermost first; level 0 of the stack is the enclosing body.
  while (KLBlock_Depth > 0) {
    kl_discard(&KLCur);
    KLCur = KLBlock_Stack[--KLBlock_Depth];
  }
  if (KLDef_State != 0) {
    kl_discard(&KLCur);
    KLfree_local_table();
    KLDef_State = 0;
    KLDefining_Function = 0;
  }
  KLCur.base = nullptr;
  Kiln_Error = saved;
  if (saved == KL_STACK_OVERFLOW)
    while (KLStack_Pointer > KLRun_Stack) KLdo_pop();
  for (int i = KLTop_Count - 1; i >= 0; i--) kl_free_instruction(&KLTop[i]);
  KLTop_Count = 0;
  if (reset_frames) {
    for (Kiln_Object *p = KLFrame_Top - 1; p >= KLLocal_Stack; p--) KLrelease_object(p);
    KLFrame = KLFrame_Top = KLLocal_Stack;
  }
  KLDecl_Mode = 0;
  KLAfter_Block = 0;
}
