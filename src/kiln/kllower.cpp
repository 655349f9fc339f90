// Kiln's lowering: block code (a sequence whose blocks are nested sequences
// waiting for their directive) into the engine's flat run form. Constructs
// become jumps inside one array; break, continue and return become jumps to
// where the block engine's unwinding would have ended. Constructs whose
// unwinding does not end at a jump (an error block inside, a break where the
// block engine leaves its flags set) stay nested and run by that engine.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "kiln/kiln.h"
#include "kiln/klarray.h"
#include "kiln/klclass.h"
#include "kiln/klcode.h"
#include "kiln/klerr.h"
#include "kiln/klstd.h"

// Where unwinding from inside a block goes, by flag: a label, or
// passed on outward, or a place the block engine leaves flags set.
enum { KL_PASS = -1, KL_BAD = -2 };
enum { KL_UBREAK, KL_UCONTINUE, KL_URETURN };
enum { KL_FR_ROOT, KL_FR_PLAIN, KL_FR_SWITCH, KL_FR_LOOP };

struct KLLowFrame {
  int kind;
  int slot;        // a switch's value
  int end;         // where ':' goes
  int target[3];   // by unwinding flag
  const Kiln_Object *construct;
};

struct KLLow {
  std::vector<KLIns> code;
  std::vector<int> labels;
  std::vector<KLScope> scopes;
  std::vector<KLChunk *> kids;
  std::vector<KLLowFrame> frames;
  std::vector<int> marks;                      // where open scopes began
  std::set<const Kiln_Object *> *nested;       // constructs left to the block engine
  int kind, faithful, retry, failed, maxdepth;
};

static void kl_lower_seq(KLLow *L, Kiln_Object *tree, int depth);

static int kl_label(KLLow *L) {
  L->labels.push_back(-1);
  return (int)L->labels.size() - 1;
}

static void kl_place(KLLow *L, int label) { L->labels[label] = (int)L->code.size(); }

static int kl_mark(KLLow *L) {
  L->marks.push_back((int)L->code.size());
  return (int)L->marks.size() - 1;
}

static int kl_unmark(KLLow *L, int m) {
  int pos = L->marks[m];
  L->marks.resize(m);
  return pos;
}

static KLIns *kl_put(KLLow *L, int op, int depth) {
  KLIns in;
  memset(&in, 0, sizeof in);
  in.op = (unsigned char)op;
  in.d = (unsigned short)depth;
  L->code.push_back(in);
  return &L->code.back();
}

static void kl_put_jump(KLLow *L, int op, int depth, int label) { kl_put(L, op, depth)->a = label; }

static void kl_scope(KLLow *L, int kind, int start, int end, int depth, int slot) {
  if (end <= start) return;
  KLScope s;
  s.start = start;
  s.end = end;
  s.kind = (unsigned char)kind;
  s.d = (unsigned short)depth;
  s.slot = slot;
  L->scopes.push_back(s);
}

// The construct of the innermost frame cannot be inlined: lower again.
static void kl_renest(KLLow *L, const Kiln_Object *construct) {
  if (construct == nullptr) return;
  if (L->nested->insert(construct).second) L->retry = 1;
}

static KLChunk *kl_kid(KLLow *L, Kiln_Object *tree) {
  KLChunk *c = KLlower(tree, KL_CHUNK_BLOCK, L->faithful);
  if (c == nullptr) {
    L->failed = 1;
    return nullptr;
  }
  L->kids.push_back(c);
  return c;
}

// ---------------------------------------------------------------- unwinding

static int kl_flags_of(int flag) {
  return flag == KL_UBREAK ? KL_FLAG_BREAK : flag == KL_URETURN ? KL_FLAG_BREAK | KL_FLAG_RETURN : 0;
}

// The code for break, continue or return here: the switch values left
// behind are released, then a jump to where the block engine's unwinding
// stops. When the flags are already set (dynamic), a stop clears them.
static void kl_unwind_action(KLLow *L, int flag, int depth, int dynamic) {
  std::vector<int> releases;
  for (int f = (int)L->frames.size() - 1; f >= 0; f--) {
    KLLowFrame &fr = L->frames[f];
    if (fr.kind == KL_FR_SWITCH) releases.push_back(fr.slot);
    if (fr.kind == KL_FR_ROOT) break;
    if (fr.kind != KL_FR_LOOP || fr.target[flag] == KL_PASS) continue;
    if (fr.target[flag] == KL_BAD) {
      kl_renest(L, fr.construct);
      return;
    }
    for (int s : releases) kl_put(L, X_RELEASE, depth)->a = s;
    kl_put_jump(L, dynamic ? X_JUMP_CLEAR : X_JUMP, depth, fr.target[flag]);
    return;
  }
  for (int s : releases) kl_put(L, X_RELEASE, depth)->a = s;
  if (L->kind == KL_CHUNK_BLOCK)
    kl_put(L, X_CHUNK_RET, depth)->sub = (unsigned char)kl_flags_of(flag);
  else
    kl_put(L, X_END, depth);  // the run's end clears the flags
}

// After an instruction that may come back unwinding (a nested construct,
// a user or error block): the same stops, chosen by the flags it left.
static void kl_unwind_check(KLLow *L, int depth) {
  if (L->faithful || L->frames.size() == 1) {
    kl_put(L, X_UNWIND_LEAVE, depth);
    return;
  }
  int skip = kl_label(L), brk = kl_label(L), cont = kl_label(L);
  kl_put_jump(L, X_UNWIND, depth, skip);
  KLIns *split = kl_put(L, X_UNWIND_SPLIT, depth);
  split->a = brk;
  split->v.i = cont;
  kl_unwind_action(L, KL_URETURN, depth, 1);
  kl_place(L, brk);
  kl_unwind_action(L, KL_UBREAK, depth, 1);
  kl_place(L, cont);
  kl_unwind_action(L, KL_UCONTINUE, depth, 1);
  kl_place(L, skip);
}

// ---------------------------------------------------------------- constructs

static KLLowFrame kl_frame(int kind, int end, const Kiln_Object *construct) {
  KLLowFrame f;
  f.kind = kind;
  f.slot = 0;
  f.end = end;
  f.target[0] = f.target[1] = f.target[2] = KL_PASS;
  f.construct = construct;
  return f;
}

static KLLowFrame kl_loop_frame(int end, const Kiln_Object *construct, int brk, int cont, int ret) {
  KLLowFrame f = kl_frame(KL_FR_LOOP, end, construct);
  f.target[KL_UBREAK] = brk;
  f.target[KL_UCONTINUE] = cont;
  f.target[KL_URETURN] = ret;
  return f;
}

// One block inline: its entry, then its code one level deeper.
static void kl_inline_block(KLLow *L, Kiln_Object *tree, int depth, const KLLowFrame &frame) {
  if (depth > L->maxdepth) L->maxdepth = depth;
  L->frames.push_back(frame);
  kl_put(L, X_ENTER, depth);
  kl_lower_seq(L, tree, depth);
  L->frames.pop_back();
}

static int kl_compare_mask(int op) {
  switch (op) {
    case KL_OP_EQ: return KL_CMP_EQ;
    case KL_OP_NE: return KL_CMP_LT | KL_CMP_GT;
    case KL_OP_GT: return KL_CMP_GT;
    case KL_OP_GE: return KL_CMP_GT | KL_CMP_EQ;
    case KL_OP_LT: return KL_CMP_LT;
    case KL_OP_LE: return KL_CMP_LT | KL_CMP_EQ;
  }
  return 0;
}

// The integers x for which x OP k holds (OP by its compare mask) as one
// range lo .. lo + span, wrapping (x != k: k + 1 .. k - 1), in the head's
// a and v.i: the engine tests x against it without branching on OP. 0
// when the comparison never holds (x < INT_MIN): no range.
static int kl_cmp_range(int mask, int k, KLIns *head) {
  unsigned int lo = (unsigned int)INT_MIN, hi = (unsigned int)INT_MAX, key = (unsigned int)k;
  switch (mask) {
    case KL_CMP_LT: hi = key - 1; if (k == INT_MIN) return 0; break;
    case KL_CMP_LT | KL_CMP_EQ: hi = key; break;
    case KL_CMP_GT: lo = key + 1; if (k == INT_MAX) return 0; break;
    case KL_CMP_GT | KL_CMP_EQ: lo = key; break;
    case KL_CMP_EQ: lo = hi = key; break;
    default: lo = key + 1, hi = key - 1; break;  // !=
  }
  head->a = (int)lo;
  head->v.i = (int)(hi - lo);
  return 1;
}

// The conditional jump after a comparison of a variable, two locals, the
// top of the stack, or a local's arithmetic with a literal takes the fused
// form, which branches at once. A jump on true is the same fused form with
// the comparison's mask inverted: it falls through when the test fails.
static void kl_put_branch(KLLow *L, int depth, int label, int on_true) {
  int n = (int)L->code.size();
  int mask = n >= 3 && L->code[n - 1].op == X_BINARY ? kl_compare_mask(L->code[n - 1].sub) : 0;
  // Only comparisons: their result is the integer the jump tests.
  if (!L->faithful && mask) {
    if (on_true) mask ^= KL_CMP_LT | KL_CMP_EQ | KL_CMP_GT;
    KLIns *head = n >= 4 ? &L->code[n - 4] : nullptr;
    int op = head == nullptr ? -1 : head->op;
    if (op == X_F_LOCAL_LIT_BINARY) op = X_F_LOCAL_CMP_JUMP;
    else if (op == X_F_GLOBAL_LIT_BINARY) op = X_F_GLOBAL_CMP_JUMP;
    else if (op == X_F_LOCAL2_BINARY) op = X_F_LOCAL2_CMP_JUMP;
    else if (L->code[n - 3].op == X_F_LIT_BINARY) op = X_F_LIT_CMP_JUMP, head = &L->code[n - 3];
    else op = -1;
    if (op >= 0 && op != X_F_LOCAL2_CMP_JUMP && !kl_cmp_range(mask, L->code[n - 2].v.i, head))
      op = -1;  // against a literal it never holds: the plain form
    if (op >= 0) {
      head->op = (unsigned char)op;
      head->sub = (unsigned char)mask;
    }
    // x OP lit1 CMP lit2: the arithmetic's head takes the whole test.
    if (op == X_F_LIT_CMP_JUMP && n >= 7 && L->code[n - 7].op == X_F_LOCAL_LIT_BINARY) {
      const KLIns *lit = &L->code[n - 5], *arith = &L->code[n - 4];
      int plain_mod = arith->op == X_INTEGER && arith->sub == KL_INT_MOD && lit->v.i != 0 && lit->v.i != -1;
      L->code[n - 7].op = plain_mod                  ? X_F_LOCAL_MOD_CMP_JUMP
                          : arith->op == X_INTEGER ? X_F_LOCAL_INT_CMP_JUMP
                                                   : X_F_LOCAL_ARITH_CMP_JUMP;
      kl_cmp_range(mask, L->code[n - 2].v.i, &L->code[n - 7]);
      L->code[n - 7].sub = (unsigned char)mask;
    }
  }
  kl_put_jump(L, on_true ? X_JTRUE : X_JFALSE, depth, label);
}

static void kl_put_jfalse(KLLow *L, int depth, int label) { kl_put_branch(L, depth, label, 0); }

static void kl_nested_construct(KLLow *L, int dir, Kiln_Object **blocks, int n, int depth) {
  KLFallback *f = (KLFallback *)calloc(1, sizeof(KLFallback) + sizeof(KLChunk *) * (size_t)n);
  if (f == nullptr) {
    L->failed = 1;
    return;
  }
  f->dir = (unsigned char)dir;
  f->n = n;
  for (int k = 0; k < n; k++) f->blocks[k] = kl_kid(L, blocks[k]);
  KLIns *in = kl_put(L, X_FALLBACK, depth);
  in->v.f = f;
  kl_unwind_check(L, depth);
}

static int kl_blocks_needed(int dir) {
  switch (dir) {
    case KL_DIR_ELSE: case KL_DIR_WHILE: case KL_DIR_DO_WHILE: return 2;
    case KL_DIR_FOR: return 4;
  }
  return 1;
}

// loop and _for: a counter set up once (init), tested before the body
// (test, jumping out when done) and stepped after it (step, jumping back).
static void kl_counted_loop(KLLow *L, const Kiln_Object *in, Kiln_Object *block, int depth,
                            int init, int test, int step) {
  int body = kl_label(L), next = kl_label(L), exit = kl_label(L);
  kl_put(L, init, depth);
  kl_put_jump(L, test, depth, exit);
  kl_place(L, body);
  kl_inline_block(L, block, depth + 1, kl_loop_frame(next, in, exit, next, KL_PASS));
  kl_place(L, next);
  kl_put_jump(L, step, depth, body);
  kl_place(L, exit);
}

static void kl_construct(KLLow *L, const Kiln_Object *in, int dir, Kiln_Object **b, int n, int depth) {
  if (L->faithful || n < kl_blocks_needed(dir) || L->nested->count(in) || depth + 1 >= 0xffff) {
    kl_nested_construct(L, dir, b, n, depth);
    return;
  }
  int d1 = depth + 1;
  if (depth > L->maxdepth) L->maxdepth = depth;
  switch (dir) {
    case KL_DIR_IF:
    case KL_DIR_IFNOT: {
      int end = kl_label(L);
      if (dir == KL_DIR_IF) kl_put_jfalse(L, depth, end);
      else kl_put_branch(L, depth, end, 1);
      kl_inline_block(L, b[n - 1], d1, kl_frame(KL_FR_PLAIN, end, in));
      kl_place(L, end);
      return;
    }
    case KL_DIR_ELSE: {
      int other = kl_label(L), end = kl_label(L);
      kl_put_jfalse(L, depth, other);
      kl_inline_block(L, b[0], d1, kl_frame(KL_FR_PLAIN, end, in));
      kl_put_jump(L, X_JUMP, depth, end);
      kl_place(L, other);
      kl_inline_block(L, b[n - 1], d1, kl_frame(KL_FR_PLAIN, end, in));
      kl_place(L, end);
      return;
    }
    case KL_DIR_LOOP:
      kl_counted_loop(L, in, b[0], depth, X_LOOP_INIT, X_LOOP_TEST, X_LOOP_NEXT);
      return;
    case KL_DIR_FOREVER: {
      int top = kl_label(L), exit = kl_label(L);
      kl_place(L, top);
      kl_inline_block(L, b[0], d1, kl_loop_frame(top, in, exit, top, KL_PASS));
      kl_put_jump(L, X_JUMP, depth, top);
      kl_place(L, exit);
      return;
    }
    case KL_DIR__FOR:
      kl_counted_loop(L, in, b[0], depth, X_FOR_INIT, X_FOR_TEST, X_FOR_STEP);
      return;
    case KL_DIR_WHILE: {  // the test after the body: one jump a step
      int top = kl_label(L), cond = kl_label(L), body = kl_label(L), exit = kl_label(L);
      kl_put_jump(L, X_JUMP, depth, top);
      kl_place(L, body);
      kl_inline_block(L, b[1], d1, kl_loop_frame(top, in, exit, top, KL_PASS));
      kl_place(L, top);
      kl_inline_block(L, b[0], d1, kl_loop_frame(cond, in, exit, cond, KL_PASS));
      kl_place(L, cond);
      kl_put_branch(L, depth, body, 1);
      kl_place(L, exit);
      return;
    }
    case KL_DIR_DO_WHILE: {
      int top = kl_label(L), second = kl_label(L), cond = kl_label(L), exit = kl_label(L);
      kl_place(L, top);
      int m = kl_mark(L);
      kl_inline_block(L, b[0], d1, kl_loop_frame(second, in, exit, second, KL_PASS));
      kl_scope(L, KL_SCOPE_REENTER, kl_unmark(L, m), (int)L->code.size(), d1, 0);
      kl_place(L, second);
      // After the test the block engine clears continue but not break or return.
      kl_inline_block(L, b[1], d1, kl_loop_frame(cond, in, KL_BAD, cond, KL_BAD));
      kl_place(L, cond);
      kl_put_branch(L, depth, top, 1);
      kl_place(L, exit);
      return;
    }
    case KL_DIR_FOR: {  // init, then the test after the body and step: one jump a step
      int top = kl_label(L), cond = kl_label(L), step = kl_label(L), exit = kl_label(L), init = kl_label(L),
          body = kl_label(L);
      kl_inline_block(L, b[0], d1, kl_loop_frame(init, in, KL_BAD, KL_BAD, KL_BAD));
      kl_place(L, init);
      kl_put_jump(L, X_JUMP, depth, top);
      kl_place(L, body);
      int m = kl_mark(L);
      kl_inline_block(L, b[3], d1, kl_loop_frame(step, in, exit, step, KL_PASS));
      kl_scope(L, KL_SCOPE_REENTER, kl_unmark(L, m), (int)L->code.size(), d1, 0);
      kl_place(L, step);
      kl_inline_block(L, b[2], d1, kl_loop_frame(top, in, KL_BAD, top, KL_BAD));
      kl_place(L, top);
      kl_inline_block(L, b[1], d1, kl_loop_frame(cond, in, KL_BAD, KL_BAD, KL_BAD));
      kl_place(L, cond);
      kl_put_branch(L, depth, body, 1);
      kl_place(L, exit);
      return;
    }
    case KL_DIR_SWITCH: {
      int end = kl_label(L);
      kl_put(L, X_SWITCH_INIT, depth);
      int m = kl_mark(L);
      for (int k = 0; k < n; k++) {
        int next = kl_label(L);
        kl_put(L, X_SWITCH_PUSH, depth);
        KLLowFrame fr = kl_frame(KL_FR_SWITCH, next, in);
        fr.slot = depth;
        kl_inline_block(L, b[k], d1, fr);
        kl_put_jump(L, X_JUMP, depth, end);
        kl_place(L, next);
      }
      kl_place(L, end);
      kl_scope(L, KL_SCOPE_SWITCH, kl_unmark(L, m), (int)L->code.size(), depth, depth);
      kl_put(L, X_SWITCH_END, depth);
      return;
    }
    case KL_DIR_ANDELSE:
    case KL_DIR_ORELSE: {
      int push = kl_label(L);
      for (int k = 0; k < n; k++) {
        int test = kl_label(L);
        kl_inline_block(L, b[k], d1, kl_frame(KL_FR_PLAIN, test, in));
        kl_place(L, test);
        KLIns *t = kl_put(L, X_ANDOR_TEST, depth);
        t->a = push;
        t->sub = dir == KL_DIR_ANDELSE;
      }
      kl_place(L, push);
      kl_put(L, X_ANDOR_PUSH, depth);
      return;
    }
  }
  kl_nested_construct(L, dir, b, n, depth);
}

// ---------------------------------------------------------------- one sequence

static int kl_is_int_literal(const Kiln_Object *in) {
  return in->main_type == KL_OP_LITERAL && in->data_type == INT_TYPE;
}

static int kl_is_var(const Kiln_Object *in) {
  return in->main_type == KL_OP_LOCAL || in->main_type == KL_OP_GLOBAL;
}

// The assignment =x to the variable pushed by in.
static int kl_assigns_back(const Kiln_Object *in, const Kiln_Object *as) {
  if (as->main_type != KL_OP_ASSIGN) return 0;
  if (in->main_type == KL_OP_LOCAL) return as->data_type == 33 && as->v.p_val == in->v.p_val;
  return as->data_type == 38 && as->v.p_val == in->v.p_val;
}

// The intrinsic call of an element access: 1 aget, 2 aput; at t[1].
static int kl_element_intrinsic(const Kiln_Object *t) {
  if (t->main_type != KL_OP_INTRINSIC) return 0;
  return t->v.n_val->value == (void *)KLdo_aget ? 1 : t->v.n_val->value == (void *)KLdo_aput ? 2 : 0;
}

// VAR then aget or aput: 1 or 2; LOCAL VAR then aget or aput (a local
// index): -1 or -2; else 0.
static int kl_element_access(const Kiln_Object *t) {
  if (!kl_is_var(&t[0])) return 0;
  if (t[0].main_type == KL_OP_LOCAL && kl_is_var(&t[1])) return -kl_element_intrinsic(&t[2]);
  return kl_element_intrinsic(&t[1]);
}

// ---------------------------------------------------------------- element heads

// An element head before the fused and plain instructions of the words it
// stands for (see KLElement in klcode.h); the words that must be found
// among those instructions, by their word number.
struct KLElementPlan {
  int op, sub, words;
  int lit;
  unsigned char slot[4];
  int call, array, assign;  // word numbers; assign -1 when none
};

static int kl_slot_of(const Kiln_Object *in) { return (int)(intptr_t)in->v.p_val; }

// Locals from t on, at most max: how many.
static int kl_local_run(const Kiln_Object *t, int max) {
  int n = 0;
  while (n < max && t[n].main_type == KL_OP_LOCAL && kl_slot_of(&t[n]) < KL_ELEMENT_GLOBAL) n++;
  return n;
}

static int kl_array_word(const Kiln_Object *in) {
  if (in->main_type == KL_OP_GLOBAL) return KL_ELEMENT_GLOBAL;
  return in->main_type == KL_OP_LOCAL && kl_slot_of(in) < KL_ELEMENT_GLOBAL ? kl_slot_of(in) : -1;
}

// x y op i a aput: x and i locals, y a local or integer literal.
static int kl_plan_aput_binary(const Kiln_Object *t, KLElementPlan *p) {
  // In order: the words end at the first that is not the pattern's.
  if (kl_local_run(t, 1) != 1) return 0;
  if (kl_local_run(&t[1], 1) != 1 && !kl_is_int_literal(&t[1])) return 0;
  if (t[2].main_type != KL_OP_BINARY && t[2].main_type != KL_OP_INTEGER) return 0;
  if (t[2].data_type >= KL_ELEMENT_INTEGER || kl_local_run(&t[3], 1) != 1) return 0;
  int arr = kl_array_word(&t[4]);
  if (arr < 0 || kl_element_intrinsic(&t[5]) != 2) return 0;
  int plus = t[2].main_type == KL_OP_BINARY && t[2].data_type == KL_OP_PLUS;
  p->op = plus && arr != KL_ELEMENT_GLOBAL && t[1].main_type == KL_OP_LOCAL ? X_F_APUT_ADD : X_F_APUT_BINARY;
  p->sub = t[2].data_type | (t[2].main_type == KL_OP_INTEGER ? KL_ELEMENT_INTEGER : 0);
  p->words = 6;
  p->slot[0] = (unsigned char)kl_slot_of(&t[0]);
  p->slot[1] = (unsigned char)(t[1].main_type == KL_OP_LOCAL ? kl_slot_of(&t[1]) : (int)KL_ELEMENT_GLOBAL);
  p->lit = t[1].main_type == KL_OP_LOCAL ? 0 : t[1].v.i_val;
  p->slot[2] = (unsigned char)kl_slot_of(&t[3]);
  p->slot[3] = (unsigned char)arr;
  p->array = 4;
  p->call = 5;
  return 1;
}

// i... a aput (one to four locals: the indices, or the value and the
// indices) and i... a aget then = += -= of a variable (one to three).
static int kl_plan_element_vars(const Kiln_Object *t, KLElementPlan *p) {
  int n = kl_local_run(t, 5), access;  // the locals, the array among them when it is one
  if (t[n].main_type == KL_OP_GLOBAL && kl_element_intrinsic(&t[n + 1]) != 0) {
    access = kl_element_intrinsic(&t[n + 1]);
  } else if (n >= 2 && kl_element_intrinsic(&t[n]) != 0) {
    access = kl_element_intrinsic(&t[n]);
    n--;
  } else {
    return 0;
  }
  int arr = kl_array_word(&t[n]);
  if (n == 0 || n > 4 || arr < 0) return 0;
  if (access == 2) {
    p->op = X_F_APUT_VARS;
    p->sub = n;
    p->words = n + 2;
    p->assign = -1;
  } else if (access == 1 && n <= 3 && t[n + 2].main_type == KL_OP_ASSIGN) {
    int as = t[n + 2].data_type, target;
    if (as >= 33 && as <= 35 && kl_slot_of(&t[n + 2]) < KL_ELEMENT_GLOBAL) target = kl_slot_of(&t[n + 2]);
    else if (as >= 38 && as <= 40) target = KL_ELEMENT_GLOBAL;
    else return 0;
    p->op = n == 1 && as == 34 && arr != KL_ELEMENT_GLOBAL ? X_F_AGET_ADD : X_F_AGET_ASSIGN;
    p->sub = n + 4 * (as - (as < 38 ? 33 : 38));
    p->words = n + 3;
    p->slot[3] = (unsigned char)target;
    p->assign = n + 2;
  } else {
    return 0;
  }
  for (int k = 0; k < n; k++) p->slot[k] = (unsigned char)kl_slot_of(&t[k]);
  p->lit = arr;
  p->array = n;
  p->call = n + 1;
  return 1;
}

static int kl_plan_element(const Kiln_Object *t, KLElementPlan *p) {
  memset(p, 0, sizeof *p);
  p->assign = -1;
  return kl_plan_aput_binary(t, p) || kl_plan_element_vars(t, p);
}

// The head, before the words it stands for are lowered.
static int kl_put_element_head(KLLow *L, const KLElementPlan *p, int depth) {
  KLIns *h = kl_put(L, p->op, depth);
  h->sub = (unsigned char)p->sub;
  h->v.i = p->lit;
  memcpy((char *)&h->v + sizeof(int), p->slot, sizeof p->slot);
  return (int)L->code.size() - 1;
}

// After word w of those it stands for: where its instruction is, in bytes
// from the head. Past what a byte holds the head only passes on.
static void kl_element_offset(KLLow *L, int head, int part, int at) {
  KLIns *h = &L->code[head];
  if (h->op == X_JUMP) return;
  if (at > 0xff) {
    h->op = X_JUMP;
    h->a = kl_label(L);
    L->labels[h->a] = head + 1;
    return;
  }
  ((unsigned char *)&h->a)[part] = (unsigned char)at;
}

static void kl_note_element_word(KLLow *L, int head, const KLElementPlan *p, int w) {
  int at = ((int)L->code.size() - 1 - head) * (int)sizeof(KLIns);
  if (w == p->call) kl_element_offset(L, head, KL_ELEMENT_CALL, at);
  if (w == p->array) kl_element_offset(L, head, KL_ELEMENT_ARRAY, at);
  if (w == p->assign) kl_element_offset(L, head, KL_ELEMENT_ASSIGN, at);
  if (w == p->words - 1) kl_element_offset(L, head, KL_ELEMENT_SKIP, at + (int)sizeof(KLIns));
}

// A variable's step by a constant (x += lit, x -= lit, ++x, --x): its
// head has the amount (a) and the variable (a local's slot in v.i, a
// global's record in v.n), so loops can take it in place.
static int kl_var_step(const Kiln_Object *t, int *len, KLIns *head) {
  int sub = t[0].data_type, amount;
  if (t[0].main_type == KL_OP_ASSIGN && (sub == 36 || sub == 37 || sub == 41 || sub == 42)) {
    *len = 1;
    amount = sub == 36 || sub == 41 ? 1 : -1;
  } else {
    sub = t[1].data_type;
    if (!kl_is_int_literal(&t[0]) || t[1].main_type != KL_OP_ASSIGN || !(sub == 34 || sub == 35 || sub == 39 || sub == 40))
      return -1;
    unsigned int u = (unsigned int)t[0].v.i_val;
    *len = 2;
    amount = (int)(sub == 34 || sub == 39 ? u : 0u - u);  // wraps as the step itself does
    t++;
  }
  head->a = amount;
  if (sub < 38) {
    head->v.i = (int)(intptr_t)t[0].v.p_val;
    return *len == 1 ? X_F_INC_LOCAL : X_F_LOCAL_ADD_LIT;
  }
  head->v.n = t[0].v.n_val;
  return *len == 1 ? X_F_INC_GLOBAL : X_F_GLOBAL_ADD_LIT;
}

// The fused instruction that heads the plain ones from tree[i], or -1;
// head gets its operands where it has its own.
static int kl_fusion(const Kiln_Object *t, int *len, KLIns *head) {
  int step = kl_var_step(t, len, head);
  if (step >= 0) return step;
  int element = kl_element_access(t);
  if (element != 0) {
    *len = element > 0 ? 2 : 3;
    return element > 0 ? (element == 1 ? X_F_AGET : X_F_APUT) : (element == -1 ? X_F_AGET_LOCAL : X_F_APUT_LOCAL);
  }
  if (t[0].main_type == KL_OP_LOCAL && t[1].main_type == KL_OP_LOCAL &&
      (t[2].main_type == KL_OP_BINARY || t[2].main_type == KL_OP_INTEGER)) {
    *len = 3;
    return X_F_LOCAL2_BINARY;
  }
  if (kl_is_var(&t[0]) && t[1].main_type != KL_OP_END) {
    if (kl_is_int_literal(&t[1]) && (t[2].main_type == KL_OP_BINARY || t[2].main_type == KL_OP_INTEGER)) {
      *len = 3;
      return t[0].main_type == KL_OP_LOCAL ? X_F_LOCAL_LIT_BINARY : X_F_GLOBAL_LIT_BINARY;
    }
    int second = (t[1].main_type == KL_OP_LITERAL && t[1].data_type == STRING_TYPE) ||
                 t[1].main_type == KL_OP_TOP_STRING || kl_is_var(&t[1]);
    if (second && t[2].main_type == KL_OP_INTRINSIC && t[2].v.n_val->value == KLStrcat_Function &&
        kl_assigns_back(&t[0], &t[3])) {
      *len = 4;
      return X_F_STRCAT;
    }
  }
  if (kl_is_int_literal(&t[0])) {
    if (t[1].main_type == KL_OP_BINARY) {
      *len = 2;
      return X_F_LIT_BINARY;
    }
    int sub = t[1].data_type;
    if (t[1].main_type == KL_OP_ASSIGN && (sub == 33 || sub == 38)) {  // += -=: kl_var_step
      *len = 2;
      return X_F_LIT_ASSIGN;
    }
  }
  return -1;
}

// The blocks of a construct: the block instructions from its first block
// to its directive (whatever else sits between them runs as it comes).
static int kl_gather(Kiln_Object *tree, int first, int last, std::vector<Kiln_Object *> *blocks) {
  for (int k = first; k <= last; k++)
    if (tree[k].main_type == KL_OP_BLOCK) blocks->push_back(tree[k].v.c_val);
  return (int)blocks->size();
}

static void kl_block_instruction(KLLow *L, Kiln_Object *tree, int i, int *first, int depth) {
  const Kiln_Object *in = &tree[i];
  int dir = in->data_type;
  if (dir == 0) {
    if (*first < 0) *first = i;
    if (L->faithful) kl_put(L, X_UNWIND_LEAVE, depth);
    return;
  }
  int from = *first >= 0 ? *first : i;
  *first = -1;
  if (dir == KL_DIR_ERROR) {
    if (depth > 0) {
      kl_renest(L, L->frames.back().construct);
      return;
    }
    kl_put(L, X_SET_ERROR, depth)->v.c = kl_kid(L, in->v.c_val);
    return;
  }
  if (dir == KL_DIR_EXIT || (dir >= KL_DIR_USER0 && dir < KL_DIR_USER0 + 5)) {
    KLIns *x = kl_put(L, dir == KL_DIR_EXIT ? X_SET_EXIT : X_SET_USER, depth);
    x->sub = (unsigned char)(dir - KL_DIR_USER0);
    x->v.c = kl_kid(L, in->v.c_val);
    if (L->faithful) kl_put(L, X_UNWIND_LEAVE, depth);
    return;
  }
  std::vector<Kiln_Object *> blocks;
  int n = kl_gather(tree, from, i, &blocks);
  kl_construct(L, in, dir, blocks.data(), n, depth);
}

static void kl_lower_one(KLLow *L, Kiln_Object *tree, int i, int *first, int depth) {
  const Kiln_Object *in = &tree[i];
  KLIns *x;
  switch (in->main_type) {
    case KL_OP_BLOCK: kl_block_instruction(L, tree, i, first, depth); return;
    case KL_OP_LOCAL: kl_put(L, X_PUSH_LOCAL, depth)->a = (int)(intptr_t)in->v.p_val; return;
    case KL_OP_GLOBAL: x = kl_put(L, X_PUSH_GLOBAL, depth); x->v.n = in->v.n_val; break;
    case KL_OP_IVARIABLE:
    case KL_OP_RVARIABLE: kl_put(L, X_PUSH_IVAR, depth)->v.n = in->v.n_val; return;
    case KL_OP_LITERAL:
      x = kl_put(L, in->data_type == STRING_TYPE ? X_PUSH_STR : X_PUSH_LIT, depth);
      if (in->data_type == STRING_TYPE) x->v.s = in->v.s_val;
      else x->v.i = in->v.i_val;
      return;
    case KL_OP_TOP_STRING: kl_put(L, X_PUSH_TOPSTR, depth)->v.s = in->v.s_val; return;
    case KL_OP_BINARY: kl_put(L, X_BINARY, depth)->sub = in->data_type; return;
    case KL_OP_INTEGER: kl_put(L, X_INTEGER, depth)->sub = in->data_type; return;
    case KL_OP_UNARY: kl_put(L, X_UNARY, depth)->sub = in->data_type; return;
    case KL_OP_INT_UNARY: kl_put(L, X_INT_UNARY, depth)->sub = in->data_type; return;
    case KL_OP_EXCH: kl_put(L, X_EXCH, depth); return;
    case KL_OP_INTRINSIC: kl_put(L, X_INTRINSIC, depth)->v.n = in->v.n_val; return;
    case KL_OP_FUNCTION: x = kl_put(L, X_FUNCTION, depth); x->v.n = in->v.n_val; break;
    case KL_OP_ASSIGN:
      x = kl_put(L, in->data_type == 33 ? X_SET_LOCAL : X_ASSIGN, depth);
      x->sub = in->data_type;
      x->v.p = in->v.p_val;
      x->a = (int)(intptr_t)in->v.p_val;
      return;
    case KL_OP_LOCAL_REF: kl_put(L, X_LOCAL_REF, depth)->a = (int)(intptr_t)in->v.p_val; return;
    case KL_OP_NAME_REF: kl_put(L, X_NAME_REF, depth)->v.n = in->v.n_val; return;
    case KL_OP_RETURN:
    case KL_OP_BREAK:
    case KL_OP_CONTINUE: {
      int flag = in->main_type == KL_OP_RETURN ? KL_URETURN : in->main_type == KL_OP_BREAK ? KL_UBREAK : KL_UCONTINUE;
      if (L->faithful) kl_put(L, X_CHUNK_RET, depth)->sub = (unsigned char)kl_flags_of(flag);
      else kl_unwind_action(L, flag, depth, 0);
      return;
    }
    case KL_OP_TEST:
      if (depth == 0) kl_put(L, X_TEST0, depth);
      else kl_put_jump(L, X_TEST, depth, L->frames.back().end);
      return;
    case KL_OP_ERROR_BLOCK:
      if (depth > 0) {
        kl_renest(L, L->frames.back().construct);
        return;
      }
      kl_put(L, X_RUN_ERROR, depth);
      kl_unwind_check(L, depth);
      return;
    case KL_OP_USER_BLOCK:
    case KL_OP_USER_BLOCK + 1:
    case KL_OP_USER_BLOCK + 2:
    case KL_OP_USER_BLOCK + 3:
    case KL_OP_USER_BLOCK + 4:
      kl_put(L, X_RUN_USER, depth)->sub = (unsigned char)(in->main_type - KL_OP_USER_BLOCK);
      kl_unwind_check(L, depth);
      return;
    default:
      kl_put(L, X_BAD, depth);  // fails when it runs, as before
      return;
  }
  // Names that may run code: a function, or a reference held in a global.
  if (L->faithful) kl_put(L, X_UNWIND_LEAVE, depth);
}

// The faithful form keeps the block engine's one fusion that shows while
// unwinding: a global, a literal and an operator ran as one step before
// its unwinding test (X_PUSH_GLOBAL sub 1 tests when run alone).
static int kl_faithful_fusion(const Kiln_Object *t) {
  return t[0].main_type == KL_OP_GLOBAL && kl_is_int_literal(&t[1]) && t[2].main_type == KL_OP_BINARY;
}

// f(x + k) or f(x - k) of a local x (LOCAL LIT BINARY FUNCTION): the
// call's head goes before the operator's, which it falls into when the
// call cannot begin at once. Its v.i is what the literal adds, so the
// engine adds without looking at the operator again.
static void kl_call_fusion(KLLow *L, const Kiln_Object *t, int depth) {
  if (t[0].main_type != KL_OP_LOCAL || !kl_is_int_literal(&t[1]) || t[2].main_type != KL_OP_BINARY ||
      (t[2].data_type != KL_OP_PLUS && t[2].data_type != KL_OP_MINUS) || t[3].main_type != KL_OP_FUNCTION)
    return;
  unsigned int k = (unsigned int)t[1].v.i_val;
  kl_put(L, X_F_CALL_ARG, depth)->v.i = (int)(t[2].data_type == KL_OP_PLUS ? k : 0u - k);
}

static void kl_lower_seq(KLLow *L, Kiln_Object *tree, int depth) {
  int first = -1, fused_until = -1, leave_after = -1;
  KLElementPlan plan;
  int element_head = -1, element_from = 0;
  for (int i = 0; tree[i].main_type != KL_OP_END && !L->failed && !L->retry; i++) {
    int m = depth == 0 ? kl_mark(L) : -1;
    int len = 0, op;
    if (!L->faithful && i > fused_until && element_head < 0 && kl_plan_element(&tree[i], &plan)) {
      element_head = kl_put_element_head(L, &plan, depth);
      element_from = i;
    }
    KLIns head;
    memset(&head, 0, sizeof head);
    if (!L->faithful && i > fused_until && (op = kl_fusion(&tree[i], &len, &head)) >= 0) {
      if (op == X_F_LOCAL_LIT_BINARY) kl_call_fusion(L, &tree[i], depth);
      KLIns *x = kl_put(L, op, depth);
      x->a = head.a;
      x->v = head.v;
      fused_until = i + len - 1;
    }
    if (L->faithful && i > leave_after && kl_faithful_fusion(&tree[i])) {
      kl_put(L, X_F_GLOBAL_LIT_BINARY, depth);
      kl_put(L, X_PUSH_GLOBAL, depth)->v.n = tree[i].v.n_val;
      L->code.back().sub = 1;
      leave_after = i + 2;
    } else {
      kl_lower_one(L, tree, i, &first, depth);
    }
    if (element_head >= 0) {
      kl_note_element_word(L, element_head, &plan, i - element_from);
      if (i - element_from == plan.words - 1) element_head = -1;
    }
    if (i == leave_after) kl_put(L, X_UNWIND_LEAVE, depth);
    if (m >= 0) kl_scope(L, KL_SCOPE_TOP, kl_unmark(L, m), (int)L->code.size(), 0, 0);
  }
}

// ---------------------------------------------------------------- chunks

static void kl_discard_kids(KLLow *L) {
  for (KLChunk *c : L->kids) KLfree_chunk(c);
  for (KLIns &in : L->code)
    if (in.op == X_FALLBACK) free(in.v.f);
  L->kids.clear();
}

static int kl_has_target(int op) {
  switch (op) {
    case X_JUMP: case X_JUMP_CLEAR: case X_JFALSE: case X_JTRUE: case X_TEST: case X_LOOP_TEST:
    case X_LOOP_NEXT: case X_FOR_TEST: case X_FOR_STEP: case X_ANDOR_TEST: case X_UNWIND:
    case X_UNWIND_SPLIT:
      return 1;
  }
  return 0;
}

// The length of a variable's step (its head and plain form) at k, or 0.
static size_t kl_step_length(const std::vector<KLIns> &c, size_t k) {
  switch (c[k].op) {
    case X_F_INC_LOCAL: case X_F_INC_GLOBAL: return 2;
    case X_F_LOCAL_ADD_LIT: case X_F_GLOBAL_ADD_LIT: return 3;
  }
  return 0;
}

// A loop's test at j: its block entry, the compare-and-branch of a
// variable, the jump back on true.
static int kl_is_loop_test(const std::vector<KLIns> &c, size_t j) {
  return j + 5 < c.size() && c[j].op == X_ENTER &&
         (c[j + 1].op == X_F_LOCAL_CMP_JUMP || c[j + 1].op == X_F_GLOBAL_CMP_JUMP) && c[j + 5].op == X_JTRUE;
}

// What a step-and-test head must know of the step at k and the test at j.
static unsigned char kl_step_bits(const std::vector<KLIns> &c, size_t k, size_t j) {
  int op = c[k].op, bits = 0;
  if (op == X_F_LOCAL_ADD_LIT || op == X_F_GLOBAL_ADD_LIT) bits |= KL_STEP_LITERAL;
  if (j + 1 < c.size() && c[j + 1].op == X_F_GLOBAL_CMP_JUMP) bits |= KL_STEP_GLOBAL_TEST;
  return (unsigned char)bits;
}

// A loop's step (a block entry, a variable's step, the jump back or the
// loop's test) takes the form that runs it at once. The head keeps its
// block entry's depth.
static void kl_loop_forms(std::vector<KLIns> &c) {
  for (size_t k = 0; k + 4 < c.size(); k++) {
    if (c[k].op == X_ENTER && c[k + 1].op == X_F_LIT_ASSIGN && c[k + 4].op == X_JUMP) {
      c[k].op = X_F_FOR_NEXT;
      continue;
    }
    size_t len = kl_step_length(c, k + 1), j = k + 1 + len;
    int local = c[k + 1].op == X_F_INC_LOCAL || c[k + 1].op == X_F_LOCAL_ADD_LIT;
    if (c[k].op == X_ENTER && local && j < c.size()) {
      if (c[j].op == X_JUMP) {
        c[k].op = X_F_STEP_JUMP;
        c[k].a = c[j].a;
      } else if (kl_is_loop_test(c, j)) {
        c[k].op = X_F_STEP_CMP;  // the test's head at a fixed place after the step
      } else {
        continue;
      }
      c[k].sub = kl_step_bits(c, k + 1, j);
      k++;  // the step's head stays as the plain form reads it
      continue;
    }
    len = kl_step_length(c, k);
    if (len > 0 && kl_is_loop_test(c, k + len)) {  // a while loop's last statement; operands stay
      c[k].sub = kl_step_bits(c, k, k + len);
      c[k].op = c[k].op == X_F_INC_LOCAL || c[k].op == X_F_LOCAL_ADD_LIT ? X_F_STEP_TEST : X_F_STEP_TEST_GLOBAL;
    }
  }
}

// In a function, if (x < k) return y; of locals (the compare and branch,
// then the block's entry, LOCAL, END) and return x + y; (a BINARY of + or
// -, then END) take the forms that return at once. Each stands for the
// same instructions wherever the run comes in.
static void kl_return_forms(std::vector<KLIns> &c) {
  for (size_t k = 0; k + 7 < c.size(); k++)
    if (c[k].op == X_F_LOCAL_CMP_JUMP && c[k + 4].op == X_JFALSE && c[k + 5].op == X_ENTER &&
        c[k + 6].op == X_PUSH_LOCAL && c[k + 7].op == X_END) {  // an if's, not a loop's test (JTRUE)
      c[k].op = X_F_CMP_RETURN;  // its range as the compare and branch had it
    }
  for (size_t k = 0; k + 1 < c.size(); k++)
    if (c[k].op == X_BINARY && (c[k].sub == KL_OP_PLUS || c[k].sub == KL_OP_MINUS) && c[k + 1].op == X_END)
      c[k].op = X_F_BINARY_RETURN;
}

// A function's leading =x of locals: the engine's calls take integer
// arguments for them straight into the new frame.
static int kl_count_params(const std::vector<KLIns> &c) {
  int n = 0;
  while (n < (int)c.size() && c[n].op == X_SET_LOCAL) n++;
  return n;
}

static KLChunk *kl_finish(KLLow *L, Kiln_Object *tree) {
  kl_put(L, X_END, 0);
  for (KLIns &in : L->code) {
    if (!kl_has_target(in.op)) continue;
    in.a = L->labels[in.a];
    if (in.op == X_UNWIND_SPLIT) in.v.i = L->labels[in.v.i];
  }
  kl_loop_forms(L->code);
  if (L->kind == KL_CHUNK_FUNCTION && !L->faithful) kl_return_forms(L->code);
  KLChunk *c = (KLChunk *)calloc(1, sizeof(KLChunk));
  size_t ncode = L->code.size(), nscopes = L->scopes.size(), nkids = L->kids.size();
  if (c != nullptr) {
    c->code = (KLIns *)malloc(ncode * sizeof(KLIns));
    c->scopes = nscopes ? (KLScope *)malloc(nscopes * sizeof(KLScope)) : nullptr;
    c->kids = nkids ? (KLChunk **)malloc(nkids * sizeof(KLChunk *)) : nullptr;
  }
  if (c == nullptr || c->code == nullptr || (nscopes && c->scopes == nullptr) || (nkids && c->kids == nullptr)) {
    if (c != nullptr) {
      free(c->code);
      free(c->scopes);
      free(c->kids);
      free(c);
    }
    kl_discard_kids(L);
    return nullptr;
  }
  memcpy(c->code, L->code.data(), ncode * sizeof(KLIns));
  if (nscopes) memcpy(c->scopes, L->scopes.data(), nscopes * sizeof(KLScope));
  if (nkids) memcpy(c->kids, L->kids.data(), nkids * sizeof(KLChunk *));
  c->ncode = (int)ncode;
  c->nscopes = (int)nscopes;
  c->nkids = (int)nkids;
  c->nslots = L->maxdepth + 1;
  c->nparams = L->kind == KL_CHUNK_FUNCTION ? kl_count_params(L->code) : 0;
  c->kind = (unsigned char)L->kind;
  c->faithful = (unsigned char)L->faithful;
  c->tree = tree;
  return c;
}

KLChunk *KLlower(Kiln_Object *tree, int kind, int faithful) {
  std::set<const Kiln_Object *> nested;
  KLLow L;
  L.nested = &nested;
  L.kind = kind;
  L.faithful = faithful;
  for (;;) {
    L.code.clear();
    L.labels.clear();
    L.scopes.clear();
    L.marks.clear();
    L.frames.clear();
    L.retry = L.failed = 0;
    L.maxdepth = 0;
    L.frames.push_back(kl_frame(KL_FR_ROOT, -1, nullptr));
    kl_lower_seq(&L, tree, 0);
    if (L.failed || L.retry) kl_discard_kids(&L);
    if (L.failed) break;
    if (!L.retry) return kl_finish(&L, tree);
  }
  if (Kiln_Error == 0) Kiln_Error = KL_MALLOC_ERROR;
  return nullptr;
}

void KLfree_chunk(KLChunk *c) {
  if (c == nullptr) return;
  KLforget_chunk(c);
  for (int k = 0; k < c->nkids; k++) KLfree_chunk(c->kids[k]);
  for (int k = 0; k < c->ncode; k++)
    if (c->code[k].op == X_FALLBACK) free(c->code[k].v.f);
  KLfree_chunk(c->twin);
  free(c->kids);
  free(c->code);
  free(c->scopes);
  free(c);
}
