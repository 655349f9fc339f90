// Kiln's parser and source loading: the built-in file and string readers,
// the lexer (token codes, pushback, replay), the infix parser emitting
// postfix words, raw postfix lines and the at-handler.
#include "kiln/klparse.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "files/vfile.h"
#include "kiln/kiln.h"
#include "kiln/klerr.h"
#include "kiln/klmisc.h"
#include "kiln/klprepr.h"
#include "kiln/kltoken.h"
#include "kiln/kltypes.h"

void (*KLcompile_ptr)(char *word) = KLcompile;
int (*Kiln_User_Open_Kiln_Object)(Kiln_Load_Object *) = nullptr;
int (*Kiln_User_Close_Kiln_Object)(Kiln_Load_Object *) = nullptr;
const char *Kiln_User_Prompt = nullptr;

#ifdef PATH_MAX
enum { KL_PATH_MAX = PATH_MAX };
#else
enum { KL_PATH_MAX = 4096 };
#endif

// ---------------------------------------------------------------------------
// Token codes

enum {
  TK_PLUS = 1, TK_MINUS = 2, TK_TIMES = 3, TK_DIVIDE = 4,
  TK_EQ = 5, TK_NE = 6, TK_GT = 7, TK_GE = 8, TK_LT = 9, TK_LE = 10,
  TK_MOD = 16, TK_OR = 17, TK_AND = 18, TK_BAND = 19, TK_BOR = 20,
  TK_XOR = 21, TK_SHL = 22, TK_SHR = 23,
  TK_NAME = 256, TK_ASSIGN = 257, TK_LPAREN = 258, TK_RPAREN = 259,
  TK_EOS = 260, TK_COMMA = 261, TK_SEMI = 262, TK_LBRACKET = 263,
  TK_RBRACKET = 264, TK_LBRACE = 265, TK_RBRACE = 266, TK_COLON = 267,
  TK_MINUS_ASSIGN = 268, TK_PLUS_ASSIGN = 269, TK_CASE = 270,
  TK_IF = 300, TK_ELSE = 301, TK_WHILE = 302, TK_FOREVER = 303,
  TK__FOR = 304, TK_LOOP = 305, TK_SWITCH = 306, TK_DEFINE = 307,
  TK_VARIABLE = 308, TK_RPN_LINE = 309, TK_IFNOT = 310,
  TK_ERROR_BLOCK = 311, TK_FOR = 312, TK_DO = 313, TK_RETURN = 314,
  TK_EXIT_BLOCK = 315, TK_USER_BLOCK = 316, TK_ORELSE = 317,
  TK_ANDELSE = 318, TK_AT_LINE = 319, TK_GLOBAL_VARIABLE = 320
};

struct KLToken_Code {
  const char *text;
  int code;
};

// Operators, recognised only when the whole token equals the text.
static const KLToken_Code KL_Operator_Codes[] = {
    {"+", TK_PLUS}, {"-", TK_MINUS}, {"*", TK_TIMES}, {"/", TK_DIVIDE},
    {"==", TK_EQ},  {"!=", TK_NE},   {">", TK_GT},    {">=", TK_GE},
    {"<", TK_LT},   {"<=", TK_LE},   {"mod", TK_MOD}, {"or", TK_OR},
    {"and", TK_AND}, {"&", TK_BAND}, {"|", TK_BOR},   {"xor", TK_XOR},
    {"shl", TK_SHL}, {"shr", TK_SHR},
};

static const KLToken_Code KL_Keyword_Codes[] = {
    {"-=", TK_MINUS_ASSIGN}, {"+=", TK_PLUS_ASSIGN}, {"case", TK_CASE},
    {"if", TK_IF},           {"else", TK_ELSE},      {"while", TK_WHILE},
    {"forever", TK_FOREVER}, {"_for", TK__FOR},      {"loop", TK_LOOP},
    {"switch", TK_SWITCH},   {"define", TK_DEFINE},  {"variable", TK_VARIABLE},
    {"!if", TK_IFNOT},       {"ERROR_BLOCK", TK_ERROR_BLOCK},
    {"for", TK_FOR},         {"do", TK_DO},          {"return", TK_RETURN},
    {"EXIT_BLOCK", TK_EXIT_BLOCK}, {"orelse", TK_ORELSE},
    {"andelse", TK_ANDELSE}, {"global_variable", TK_GLOBAL_VARIABLE},
};

// One-character punctuation tokens.
static const KLToken_Code KL_Punctuation_Codes[] = {
    {"(", TK_LPAREN},   {")", TK_RPAREN},   {",", TK_COMMA},
    {";", TK_SEMI},     {"=", TK_ASSIGN},   {"[", TK_LBRACKET},
    {"]", TK_RBRACKET}, {"{", TK_LBRACE},   {"}", TK_RBRACE},
};

// ---------------------------------------------------------------------------
// Parser state. Everything here is saved on entry to a load and restored on
// exit, so loads nest.

struct KLSaved_Token {
  char text[KL_PENDING_NAME];
  int code;
};

// A token to be read again (the index of an array element is parsed after
// the value assigned to it).
struct KLReplay_Token {
  std::string text;
  int code;
};

static Kiln_Load_Object *KLobj;         // the load in progress, or null
static int KLtok = TK_EOS;              // code of the current token; its text is KLobj->token
static const char *KLline;              // line being tokenized, null when exhausted
static const char *KLpos;               // read position in KLline
static const char *KLspecial_line;      // the line of a TK_RPN_LINE or TK_AT_LINE token
static KLprep KLprep_state;             // preprocessor state of this load
static long KLtokens_read;              // tokens delivered, to catch a statement that reads none
static int KLreported;                  // a parser message was reported during this load

static char KLName_Stack[KL_NAME_STACK_SIZE][KL_PENDING_NAME];  // pending names
static int KLName_Count;                // used entries of KLName_Stack
static int KLName_Base;                 // KLName_Count when this load began
static KLSaved_Token KLPushback[KL_PUSHBACK_SIZE];  // tokens given back by the look-ahead
static int KLPushback_Count;
static std::vector<KLReplay_Token> KLReplay;  // tokens to read again, next one last

static char KLAt_Handler[KL_PENDING_NAME];  // name of the at-handler, empty when none
static int KLLoad_Depth;                    // loads in progress

struct KLParse_State {
  Kiln_Load_Object *obj;
  int tok;
  const char *line, *pos, *special_line;
  KLprep prep;
  long tokens_read;
  int reported;
  int name_count, name_base;
  KLSaved_Token pushback[KL_PUSHBACK_SIZE];
  int pushback_count;
  std::vector<KLReplay_Token> replay;
};

static void kl_save_state(KLParse_State *s) {
  s->obj = KLobj;
  s->tok = KLtok;
  s->line = KLline;
  s->pos = KLpos;
  s->special_line = KLspecial_line;
  s->prep = KLprep_state;
  s->tokens_read = KLtokens_read;
  s->reported = KLreported;
  s->name_count = KLName_Count;
  s->name_base = KLName_Base;
  memcpy(s->pushback, KLPushback, sizeof KLPushback);
  s->pushback_count = KLPushback_Count;
  s->replay = std::move(KLReplay);
  KLReplay.clear();
}

// Also what "emptied after an error" means for the pending names and the
// pushback: back to what the enclosing load had.
static void kl_restore_state(KLParse_State *s) {
  KLobj = s->obj;
  KLtok = s->tok;
  KLline = s->line;
  KLpos = s->pos;
  KLspecial_line = s->special_line;
  KLprep_state = s->prep;
  KLtokens_read = s->tokens_read;
  KLreported = s->reported;
  KLName_Count = s->name_count;
  KLName_Base = s->name_base;
  memcpy(KLPushback, s->pushback, sizeof KLPushback);
  KLPushback_Count = s->pushback_count;
  KLReplay = std::move(s->replay);
}

// ---------------------------------------------------------------------------
// Reports

static int kl_is_string(const char *t) { return t[0] == '"'; }

static void kl_report(const std::string &text) {
  if (KLreported) return;  // one parser report per load, not a cascade
  KLreported = 1;
  Kiln_doerror(text.c_str());
}

// "Line %d: %s"; with no message the current token is shown.
static void kl_error(const char *msg) {
  const char *what = msg != nullptr ? msg : (KLobj != nullptr ? KLobj->token : "");
  int line = KLobj != nullptr ? KLobj->line_num : 0;
  kl_report("Line " + std::to_string(line) + ": " + what);
}

// For messages that follow an earlier error (a malformed literal ends the
// source): the line alone is shown.
static void kl_error_quiet(const char *msg) { kl_error(Kiln_Error != 0 ? "" : msg); }

// ---------------------------------------------------------------------------
// Emitting words

static void kl_emit(const char *word) {
  if (Kiln_Error != 0) return;
  // The compile step may run code that reuses the pending-name slot.
  char buf[KL_TOKEN_SIZE + 4];
  snprintf(buf, sizeof buf, "%s", word);
  KLcompile_ptr(buf);
}

// "=x", "+=x", "-=x"
static void kl_emit_assign(const char *op, const char *name) {
  if (Kiln_Error != 0) return;
  char buf[KL_PENDING_NAME + 4];
  snprintf(buf, sizeof buf, "%s%s", op, name);
  KLcompile_ptr(buf);
}

// Pending names. Every level of nesting of the parser holds at least one,
// so the stack also bounds the depth of recursion.
static int kl_push_name(const char *name) {
  if (strlen(name) >= KL_PENDING_NAME) {
    kl_error("Name too long.");
    return 0;
  }
  if (KLName_Count >= KL_NAME_STACK_SIZE) {
    KLName_Count = KLName_Base;
    kl_error("Name stack overflow.");
    return 0;
  }
  strcpy(KLName_Stack[KLName_Count++], name);
  return 1;
}

static const char *kl_pop_name(void) {
  if (KLName_Count <= KLName_Base) return "";
  return KLName_Stack[--KLName_Count];
}

// ---------------------------------------------------------------------------
// Lexer

static int kl_lookup(const KLToken_Code *table, size_t n, const char *t) {
  for (size_t i = 0; i < n; i++)
    if (strcmp(table[i].text, t) == 0) return table[i].code;
  return 0;
}

#define KL_LOOKUP(table, t) kl_lookup(table, sizeof table / sizeof table[0], t)

static int kl_token_code(const char *t) {
  int code;
  if (t[0] != 0 && t[1] == 0 && (code = KL_LOOKUP(KL_Punctuation_Codes, t)) != 0) return code;
  if (kl_is_string(t)) return TK_NAME;
  if ((code = KL_LOOKUP(KL_Operator_Codes, t)) != 0) return code;
  if ((code = KL_LOOKUP(KL_Keyword_Codes, t)) != 0) return code;
  if (strncmp(t, "USER_BLOCK", 10) == 0 && t[10] >= '0' && t[10] <= '4' && t[11] == 0)
    return TK_USER_BLOCK;
  return TK_NAME;
}

static void kl_set_token(const char *text, int code) {
  snprintf(KLobj->token, sizeof KLobj->token, "%s", text);
  KLtok = code;
}

static void kl_end_of_source(void) {
  KLobj->token[0] = 0;
  KLtok = TK_EOS;
}

// Next line that the preprocessor passes on; 0 at the end of the source.
static int kl_read_line(void) {
  for (;;) {
    if (Kiln_Error != 0 || KLobj->read == nullptr) return 0;
    const char *line = KLobj->read(KLobj);
    if (line == nullptr) return 0;
    KLobj->line_num++;
    KLobj->line = line;
    KLobj->token_offset = 0;
    if (!KLprep_line_ok(line, &KLprep_state)) continue;
    KLline = line;
    KLpos = line;
    return 1;
  }
}

static void kl_next(void) {
  KLtokens_read++;
  if (Kiln_Error != 0) {
    kl_end_of_source();
    return;
  }
  if (KLPushback_Count > 0) {
    const KLSaved_Token &t = KLPushback[--KLPushback_Count];
    kl_set_token(t.text, t.code);
    return;
  }
  if (!KLReplay.empty()) {
    kl_set_token(KLReplay.back().text.c_str(), KLReplay.back().code);
    KLReplay.pop_back();
    return;
  }
  int raw = KLcompile_ptr != KLcompile;
  for (;;) {
    if (KLline != nullptr) {
      if (Kiln_extract_token(&KLpos, KLobj->token, raw)) {
        KLobj->token_offset = (int)(KLpos - KLline);
        if (Kiln_Error != 0) break;  // a malformed literal or an over-long token
        if (KLobj->token[0] == '%') {
          KLline = nullptr;
          continue;
        }
        if (KLobj->token[0] == '@') {
          kl_error_quiet("Illegal Name.");
          break;
        }
        KLtok = kl_token_code(KLobj->token);
        return;
      }
      KLline = nullptr;
    }
    if (!kl_read_line()) break;
    if (KLline[0] == '.' || (KLline[0] == '@' && KLAt_Handler[0] != 0)) {
      KLspecial_line = KLline;
      KLline = nullptr;
      KLobj->token[0] = 0;
      KLtok = KLspecial_line[0] == '.' ? TK_RPN_LINE : TK_AT_LINE;
      return;
    }
  }
  kl_end_of_source();
}

// The look-ahead keeps tokens in name-sized slots: longer ones are refused.
static int kl_save_token(KLSaved_Token *t) {
  size_t n = strlen(KLobj->token);
  if (n >= sizeof t->text) {
    if (kl_is_string(KLobj->token) && Kiln_Error == 0) Kiln_Error = KL_SYNTAX_ERROR;
    kl_error(kl_is_string(KLobj->token) ? "Syntax Error." : "Name too long.");
    return 0;
  }
  memcpy(t->text, KLobj->token, n + 1);
  t->code = KLtok;
  return 1;
}

// Gives a token back to the lexer: at most 3, never a string.
static int kl_unget(const KLSaved_Token &t) {
  if (KLPushback_Count >= KL_PUSHBACK_SIZE || kl_is_string(t.text)) {
    KLPushback_Count = 0;
    if (Kiln_Error == 0) Kiln_Error = KL_SYNTAX_ERROR;
    return 0;
  }
  KLPushback[KLPushback_Count++] = t;
  return 1;
}

// ---------------------------------------------------------------------------
// Expressions

static void kl_expression(void);

static int kl_is_lowest_op(int code) {
  return (code >= TK_EQ && code <= TK_LE) || (code >= TK_OR && code <= TK_SHR);
}

static int kl_is_multiplicative_op(int code) {
  return code == TK_TIMES || code == TK_DIVIDE || code == TK_MOD;
}

// ")" "," ";" "]" "{" "}" ":" and the end of the source end an expression
// silently (the end of the source so that an unclosed list is reported as
// such); ":" becomes TK_COLON so that the next expression starts with ":".
static void kl_expression_end(int began_with_paren) {
  switch (KLtok) {
    case TK_RPAREN: case TK_COMMA: case TK_SEMI: case TK_RBRACKET:
    case TK_LBRACE: case TK_RBRACE: case TK_COLON: case TK_EOS:
      return;
  }
  if (KLtok == TK_NAME && strcmp(KLobj->token, ":") == 0) {
    KLtok = TK_COLON;
    return;
  }
  if (!began_with_paren) kl_error("Expecting ';'");
}

// e1, e2, ... ) from the token after "(", the ")" consumed; an empty list
// is allowed. unclosed reports a list that ends otherwise.
static void kl_expression_list(void (*unclosed)(void)) {
  if (KLtok == TK_RPAREN) {
    kl_next();
    return;
  }
  while (Kiln_Error == 0) {
    kl_expression();
    if (Kiln_Error != 0) return;
    if (KLtok == TK_COMMA) {
      kl_next();
    } else if (KLtok == TK_RPAREN) {
      kl_next();
      return;
    } else {
      unclosed();
      return;
    }
  }
}

static void kl_incomplete_list(void) { kl_error("Incomplete list"); }
static void kl_unbalanced(void) { kl_report("Unbalanced parenthesis!"); }

// f(a, b):  a b f
static void kl_call_arguments(void) {
  kl_next();
  kl_expression_list(kl_incomplete_list);
}

// The tokens after "[" up to the matching "]" (which is included).
static int kl_collect_index(std::vector<KLReplay_Token> *index) {
  for (int depth = 1; Kiln_Error == 0;) {
    kl_next();
    // A raw line inside the index is an error too: its text will not survive.
    if (KLtok == TK_EOS || KLtok == TK_LBRACE || KLtok == TK_RBRACE ||
        KLtok == TK_RPN_LINE || KLtok == TK_AT_LINE)
      break;
    index->push_back({KLobj->token, KLtok});
    if (KLtok == TK_LBRACKET) depth++;
    if (KLtok == TK_RBRACKET && --depth == 0) return 1;
  }
  kl_error("Incomplete Statement.");
  return 0;
}

// s[i, j] = v:  v i j s aput        s[i, j]:  i j s aget
// The current token is "["; the array name is the top pending name.
static void kl_array_element(void) {
  std::vector<KLReplay_Token> index;
  if (!kl_collect_index(&index)) return;
  kl_next();
  const char *word = "aget";
  if (KLtok == TK_ASSIGN) {
    word = "aput";
    kl_next();
    kl_expression();
    if (Kiln_Error != 0) return;
  }
  // Read the index again, then the token that followed.
  KLReplay.push_back({KLobj->token, KLtok});
  for (size_t i = index.size(); i-- > 0;) KLReplay.push_back(std::move(index[i]));
  kl_next();
  while (Kiln_Error == 0) {
    kl_expression();
    if (Kiln_Error != 0) return;
    if (KLtok == TK_RBRACKET) break;
    if (KLtok != TK_COMMA) {
      kl_error("Incomplete Statement.");
      return;
    }
    kl_next();
  }
  kl_next();
  kl_emit(kl_pop_name());
  kl_emit(word);
}

// name | name(args) | name = e | name += e | name -= e | name[index] [= e]
static void kl_name_primary(void) {
  if (!kl_push_name(KLobj->token)) return;
  kl_next();
  const char *op = nullptr;
  switch (KLtok) {
    case TK_LPAREN:
      kl_call_arguments();
      kl_emit(kl_pop_name());
      return;
    case TK_LBRACKET:
      kl_array_element();
      return;
    case TK_ASSIGN: op = "="; break;
    case TK_PLUS_ASSIGN: op = "+="; break;
    case TK_MINUS_ASSIGN: op = "-="; break;
    default:
      kl_emit(kl_pop_name());
      return;
  }
  kl_next();
  kl_expression();
  kl_emit_assign(op, kl_pop_name());
}

static void kl_primary(void);

// - p:  p chs        case p:  p case
static void kl_prefix_primary(const char *word) {
  if (!kl_push_name(word)) return;
  kl_next();
  kl_primary();
  kl_emit(kl_pop_name());
}

// (e1, e2, ...):  e1 e2 ...     ():  nothing (x = (); takes the top of the stack)
static void kl_paren_list(void) {
  if (!kl_push_name("(")) return;
  kl_next();
  kl_expression_list(kl_unbalanced);
  if (Kiln_Error == 0) kl_pop_name();
}

static void kl_primary(void) {
  if (Kiln_Error != 0) return;
  switch (KLtok) {
    case TK_NAME:
      if (kl_is_string(KLobj->token)) {
        kl_emit(KLobj->token);
        kl_next();
      } else {
        kl_name_primary();
      }
      return;
    case TK_MINUS: kl_prefix_primary("chs"); return;
    case TK_CASE: kl_prefix_primary("case"); return;
    case TK_LPAREN: kl_paren_list(); return;
  }
  kl_error("Syntax Error.");
}

// Binary operators of one level: each emitted after its right operand.
static void kl_binary_level(void (*operand)(void), int (*is_op)(int)) {
  operand();
  while (Kiln_Error == 0 && is_op(KLtok)) {
    if (!kl_push_name(KLobj->token)) return;
    kl_next();
    operand();
    kl_emit(kl_pop_name());
  }
}

static int kl_is_additive_op(int code) { return code == TK_PLUS || code == TK_MINUS; }
static void kl_multiplicative(void) { kl_binary_level(kl_primary, kl_is_multiplicative_op); }
static void kl_additive(void) { kl_binary_level(kl_multiplicative, kl_is_additive_op); }

// additive [ relop expression ]: the lowest level takes the whole rest of the
// expression as its right operand, so a < b and c < d is a < (b and (c < d)).
static void kl_expression(void) {
  if (Kiln_Error != 0) return;
  if (KLtok == TK_COLON) {
    kl_emit(":");
    kl_next();
    if (KLtok == TK_SEMI || KLtok == TK_RBRACE) return;
  }
  int began_with_paren = KLtok == TK_LPAREN;
  kl_additive();
  if (Kiln_Error != 0) return;
  if (kl_is_lowest_op(KLtok)) {
    if (!kl_push_name(KLobj->token)) return;
    kl_next();
    kl_expression();
    kl_emit(kl_pop_name());
    return;
  }
  kl_expression_end(began_with_paren);
}

// ---------------------------------------------------------------------------
// Statements

static void kl_statement(void);

// Statements up to the closing brace, which is consumed; the current token
// is the first one after "{".
static void kl_block_statements(void) {
  while (Kiln_Error == 0) {
    if (KLtok == TK_RBRACE) {
      kl_next();
      return;
    }
    if (KLtok == TK_EOS) {
      kl_error_quiet("Unexpected end of source.");
      return;
    }
    if (KLtok == TK_SEMI) kl_next();
    else kl_statement();
  }
}

// S: { statements } | ; | statement, emitted as { S }
static void kl_braced_body(void) {
  kl_emit("{");
  if (KLtok == TK_LBRACE) {
    kl_next();
    kl_block_statements();
  } else if (KLtok != TK_SEMI) {
    kl_statement();
  }
  kl_emit("}");
}

// Every following block: { ... } { ... }
static void kl_blocks(void) {
  while (Kiln_Error == 0 && KLtok == TK_LBRACE) {
    kl_emit("{");
    kl_next();
    kl_block_statements();
    kl_emit("}");
  }
}

// if (c) S1 [else S2]:  c { S1 } if   |   c { S1 } { S2 } else
static void kl_if(void) {
  if (!kl_push_name("if")) return;
  kl_next();
  kl_expression();
  kl_braced_body();
  const char *word = "if";
  if (KLtok == TK_SEMI) kl_next();
  if (KLtok == TK_ELSE) {
    kl_next();
    kl_braced_body();
    word = "else";
  }
  kl_pop_name();
  kl_emit(word);
}

// while (c) S:  { c } { S } while
static void kl_while(void) {
  if (!kl_push_name("while")) return;
  kl_next();
  kl_emit("{");
  kl_expression();
  kl_emit("}");
  kl_braced_body();
  kl_emit(kl_pop_name());
}

// do S while (c);:  { S } { c } do_while
static void kl_do(void) {
  if (!kl_push_name("do_while")) return;
  kl_next();
  kl_braced_body();
  if (KLtok == TK_SEMI) kl_next();
  if (Kiln_Error != 0) return;
  if (KLtok != TK_WHILE) {
    kl_error("Expecting while.");
    return;
  }
  kl_next();
  kl_emit("{");
  kl_expression();
  kl_emit("}");
  kl_emit(kl_pop_name());
}

// One part of a for header: { e1 e2 ... }, ended by the given token.
static void kl_for_part(int end) {
  kl_emit("{");
  while (Kiln_Error == 0 && KLtok != end) {
    kl_expression();
    if (KLtok != TK_COMMA) break;
    kl_next();
  }
  if (Kiln_Error != 0) return;
  if (KLtok != end) {
    kl_error_quiet("Syntax Error.");
    return;
  }
  kl_emit("}");
  kl_next();
}

// for (a; b; c) S:  { a } { b } { c } { S } for
static void kl_for(void) {
  if (!kl_push_name("for")) return;
  kl_next();
  if (KLtok != TK_LPAREN) {
    kl_error_quiet("Syntax Error.");
    return;
  }
  kl_next();
  kl_for_part(TK_SEMI);
  kl_for_part(TK_SEMI);
  kl_for_part(TK_RPAREN);
  kl_braced_body();
  kl_emit(kl_pop_name());
}

// loop (n) S, _for (a, b, c) S, !if (c) S:  values { S } keyword
static void kl_valued_block(void) {
  if (!kl_push_name(KLobj->token)) return;
  kl_next();
  kl_expression();
  kl_braced_body();
  kl_emit(kl_pop_name());
}

// forever S, ERROR_BLOCK S, EXIT_BLOCK S, USER_BLOCKn S:  { S } keyword
static void kl_plain_block(void) {
  if (!kl_push_name(KLobj->token)) return;
  kl_next();
  kl_braced_body();
  kl_emit(kl_pop_name());
}

// switch (x) {...} {...}:  x {...} {...} switch
static void kl_switch(void) {
  if (!kl_push_name("switch")) return;
  kl_next();
  kl_expression();
  kl_blocks();
  kl_emit(kl_pop_name());
}

// orelse {...} {...}, andelse {...} {...}:  {...} {...} keyword
static void kl_orelse(void) {
  if (!kl_push_name(KLobj->token)) return;
  kl_next();
  kl_blocks();
  kl_emit(kl_pop_name());
}

// return; | return e;:  return | e return
static void kl_return(void) {
  if (!kl_push_name("return")) return;
  kl_next();
  if (KLtok != TK_SEMI && KLtok != TK_RBRACE) kl_expression();
  kl_emit(kl_pop_name());
}

// A name where the syntax needs one; strings are "Invalid Name".
static int kl_need_name(const char *message) {
  if (KLtok == TK_NAME && !kl_is_string(KLobj->token)) return 1;
  if (KLtok == TK_NAME) kl_error("Invalid Name");
  else if (KLtok == TK_EOS) kl_error_quiet("Unexpected end of source.");
  else kl_error(message);
  return 0;
}

// (p, q) after a function name: the parameters become pending names.
static void kl_parameters(void) {
  kl_next();
  if (KLtok == TK_RPAREN) {
    kl_next();
    return;
  }
  while (Kiln_Error == 0) {
    if (!kl_need_name("Expecting comma.") || !kl_push_name(KLobj->token)) return;
    kl_next();
    if (KLtok == TK_RPAREN) {
      kl_next();
      return;
    }
    if (KLtok != TK_COMMA) {
      kl_error("Expecting comma.");
      return;
    }
    kl_next();
  }
}

// define f (p, q) { S }:  ( [ p q ] =q =p S ) f
// define f () { S }, define f { S }:  ( S ) f
static void kl_define(void) {
  kl_next();
  if (!kl_need_name("Expecting function name.") || !kl_push_name(KLobj->token)) return;
  int first_param = KLName_Count;
  kl_next();
  if (KLtok == TK_LPAREN) kl_parameters();
  if (Kiln_Error != 0) return;
  if (KLtok != TK_LBRACE) {
    kl_error("Expecting '{'");
    return;
  }
  kl_emit("(");
  if (KLName_Count > first_param) {
    kl_emit("[");
    for (int i = first_param; i < KLName_Count; i++) kl_emit(KLName_Stack[i]);
    kl_emit("]");
    while (KLName_Count > first_param) kl_emit_assign("=", kl_pop_name());
  }
  kl_next();
  kl_block_statements();
  kl_emit(")");
  kl_emit(kl_pop_name());
}

// variable a, b = e, c;:  [ a b ] e =b [ c ]
// global_variable a, b = e;:  a and b created now; e =b
static void kl_variable(void) {
  int global = KLtok == TK_GLOBAL_VARIABLE;
  int open = 0;
  kl_next();
  while (Kiln_Error == 0) {
    if (!kl_need_name("Syntax Error.") || !kl_push_name(KLobj->token)) return;
    if (global) {
      Kiln_add_global_variable(KLobj->token);
    } else {
      if (!open) kl_emit("[");
      open = 1;
      kl_emit(KLobj->token);
    }
    kl_next();
    if (KLtok == TK_ASSIGN) {
      if (open) kl_emit("]");
      open = 0;
      kl_next();
      kl_expression();
      kl_emit_assign("=", kl_pop_name());
    } else {
      kl_pop_name();
    }
    if (Kiln_Error != 0) return;
    if (KLtok == TK_SEMI) break;
    if (KLtok != TK_COMMA) {
      kl_error("Expecting EOS.");
      return;
    }
    kl_next();
  }
  if (open) kl_emit("]");
}

// .words: the rest of the line goes straight to the compile step.
static void kl_rpn_line(void) {
  Kiln_rpn_interpret(KLspecial_line + 1);
  kl_next();
}

// @text: the rest of the line as a string literal for the at-handler.
static void kl_at_line(void) {
  std::string call = "\"";
  for (const char *p = KLspecial_line + 1; *p != 0 && *p != '\n'; p++) {
    if (*p == '"' || *p == '\\') call += '\\';
    call += *p;
  }
  call += "\" ";
  call += KLAt_Handler;
  Kiln_rpn_interpret(call.c_str());
  kl_next();
}

// The targets of a multiple assignment, from the current token up to ")":
// names, and "" for an empty place.
static int kl_collect_targets(void) {
  int expect_name = 1, commas = 0;
  for (;;) {
    if (Kiln_Error != 0) return 0;
    if (KLtok == TK_NAME) {
      if (kl_is_string(KLobj->token)) {
        kl_error("Invalid Name");
        return 0;
      }
      if (!expect_name) {
        kl_error("Expecting comma.");
        return 0;
      }
      if (!kl_push_name(KLobj->token)) return 0;
      expect_name = 0;
    } else if (KLtok == TK_COMMA) {
      if (expect_name && !kl_push_name("")) return 0;
      expect_name = 1;
      commas++;
    } else if (KLtok == TK_RPAREN) {
      if (expect_name && commas > 0 && !kl_push_name("")) return 0;
      kl_next();
      return 1;
    } else if (KLtok == TK_EOS) {
      kl_error_quiet("Unexpected end of source.");
      return 0;
    } else {
      kl_error("Expecting comma.");
      return 0;
    }
    kl_next();
  }
}

// (a, , c) = e:  e =c pop =a   (also += and -=, each target in turn)
static void kl_assign_targets(int first_target) {
  const char *op;
  switch (KLtok) {
    case TK_ASSIGN: op = "="; break;
    case TK_PLUS_ASSIGN: op = "+="; break;
    case TK_MINUS_ASSIGN: op = "-="; break;
    default:
      kl_error_quiet("Syntax Error.");
      return;
  }
  kl_next();
  kl_expression();
  while (KLName_Count > first_target) {
    const char *target = kl_pop_name();
    if (*target != 0) kl_emit_assign(op, target);
    else kl_emit("pop");
  }
}

// A statement that begins with "(": a multiple assignment when the look-ahead
// shows a target list, else an ordinary expression.
static void kl_paren_statement(void) {
  int first_target = KLName_Count;
  KLSaved_Token t1, t2;
  kl_next();
  if (!kl_save_token(&t1)) return;
  if (KLtok == TK_RPAREN) {
    kl_next();
    if (KLtok == TK_ASSIGN) {
      kl_assign_targets(first_target);
      return;
    }
    if (!kl_save_token(&t2) || !kl_unget(t2) || !kl_unget(t1)) return;
  } else if (KLtok == TK_NAME) {
    kl_next();
    if (!kl_save_token(&t2)) return;
    if (kl_is_string(t1.text) || kl_is_string(t2.text) || t2.code == TK_NAME) {
      if (Kiln_Error == 0) Kiln_Error = KL_SYNTAX_ERROR;
      kl_error("Syntax Error.");
      return;
    }
    if (!kl_unget(t2) || !kl_unget(t1)) return;
    if (t2.code == TK_COMMA) {
      kl_next();
      if (kl_collect_targets()) kl_assign_targets(first_target);
      return;
    }
  } else if (KLtok == TK_COMMA) {
    if (kl_collect_targets()) kl_assign_targets(first_target);
    return;
  } else if (!kl_unget(t1)) {
    return;
  }
  kl_set_token("(", TK_LPAREN);
  kl_expression();
}

struct KLStatement {
  int code;
  void (*parse)(void);
};

// Statement forms by their first token; any other token starts an expression.
static const KLStatement KL_Statements[] = {
    {TK_IF, kl_if},
    {TK_IFNOT, kl_valued_block},
    {TK_WHILE, kl_while},
    {TK_DO, kl_do},
    {TK_FOR, kl_for},
    {TK_LOOP, kl_valued_block},
    {TK__FOR, kl_valued_block},
    {TK_FOREVER, kl_plain_block},
    {TK_SWITCH, kl_switch},
    {TK_ORELSE, kl_orelse},
    {TK_ANDELSE, kl_orelse},
    {TK_ERROR_BLOCK, kl_plain_block},
    {TK_EXIT_BLOCK, kl_plain_block},
    {TK_USER_BLOCK, kl_plain_block},
    {TK_RETURN, kl_return},
    {TK_DEFINE, kl_define},
    {TK_VARIABLE, kl_variable},
    {TK_GLOBAL_VARIABLE, kl_variable},
    {TK_RPN_LINE, kl_rpn_line},
    {TK_AT_LINE, kl_at_line},
    {TK_LPAREN, kl_paren_statement},
};

static void kl_statement(void) {
  if (Kiln_Error != 0) return;
  long before = KLtokens_read;
  void (*parse)(void) = kl_expression;
  for (const KLStatement &s : KL_Statements)
    if (s.code == KLtok) parse = s.parse;
  parse();
  // Every form consumes its first token; this guards the statement loops.
  if (KLtokens_read == before && Kiln_Error == 0) kl_error("Syntax Error.");
}

// ---------------------------------------------------------------------------
// Built-in readers

enum { KL_LINE_BUFFER_SIZE = 512 };

static const char *kl_read_string_line(Kiln_Load_Object *obj) {
  const char *p = obj->read_pos;
  if (p == nullptr) return nullptr;
  const char *nl = strchr(p, '\n');
  obj->read_pos = nl != nullptr ? nl + 1 : nullptr;
  return p;
}

// The line buffer grows to the longest line (size_t, checked against int).
static int kl_fit_line_buffer(Kiln_Load_Object *obj, size_t need) {
  if (need <= obj->buffer_size) return 1;
  size_t size = obj->buffer_size > 0 ? obj->buffer_size : (size_t)KL_LINE_BUFFER_SIZE;
  while (size < need) {
    if (size > (size_t)INT_MAX / 2) return 0;
    size *= 2;
  }
  char *p = (char *)realloc(obj->line_buffer, size);
  if (p == nullptr) return 0;
  obj->line_buffer = p;
  obj->buffer_size = size;
  return 1;
}

// Whole lines from the shared line reader (which folds CR LF), copied so
// that each ends with NUL.
static const char *kl_read_file_line(Kiln_Load_Object *obj) {
  VFILE *v = (VFILE *)obj->handle;
  if (v->fd == 0 && Kiln_User_Prompt != nullptr) {
    fputs(Kiln_User_Prompt, stdout);
    fflush(stdout);
  }
  int len = 0;
  unsigned char *line = vgets(v, &len);
  if (line == nullptr) {
    // A read that ended early must not look like the end of the script.
    if (v->error != VFILE_OK && Kiln_Error == 0)
      Kiln_Error = v->error == VFILE_NO_MEMORY ? KL_MALLOC_ERROR : KL_INTRINSIC_ERROR;
    return nullptr;
  }
  if (!kl_fit_line_buffer(obj, (size_t)len + 1)) {
    if (Kiln_Error == 0) Kiln_Error = KL_MALLOC_ERROR;
    return nullptr;
  }
  memcpy(obj->line_buffer, line, (size_t)len);
  obj->line_buffer[len] = 0;
  return obj->line_buffer;
}

static int kl_open_file(Kiln_Load_Object *obj) {
  VFILE *v;
  if (obj->name == nullptr || obj->name[0] == 0) {
    v = vstream(0, 0, VFILE_TEXT);
    obj->name = "<stdin>";
  } else {
    v = vopen(obj->name, 0, VFILE_TEXT);
  }
  if (v == nullptr) return KL_LOAD_CANNOT_OPEN;
  obj->line_buffer = (char *)malloc(KL_LINE_BUFFER_SIZE);
  if (obj->line_buffer == nullptr) {
    if (Kiln_Error == 0) Kiln_Error = KL_MALLOC_ERROR;
    if (v->fd == 0) vfree(v);
    else vclose(v);
    return KL_LOAD_CANNOT_OPEN;
  }
  obj->buffer_size = KL_LINE_BUFFER_SIZE;
  obj->handle = v;
  obj->read = kl_read_file_line;
  return 0;
}

static int kl_open(Kiln_Load_Object *obj) {
  if (Kiln_User_Open_Kiln_Object != nullptr) {
    int r = Kiln_User_Open_Kiln_Object(obj);
    if (r == 0 || r == KL_LOAD_CANNOT_OPEN) return r;
  }
  int r = KL_LOAD_NOT_HANDLED;
  switch (obj->kind) {
    case 'F':
    case 'C':
      r = kl_open_file(obj);
      break;
    case 'S':
      obj->read_pos = obj->name;
      obj->read = kl_read_string_line;
      r = 0;
      break;
  }
  if (r == 0) obj->builtin = 1;
  return r;
}

static void kl_close(Kiln_Load_Object *obj) {
  if (Kiln_User_Close_Kiln_Object != nullptr &&
      Kiln_User_Close_Kiln_Object(obj) != KL_LOAD_NOT_HANDLED)
    return;
  if (!obj->builtin) return;
  if (obj->kind == 'F' || obj->kind == 'C') {
    VFILE *v = (VFILE *)obj->handle;
    if (v != nullptr && v->fd == 0) vfree(v);  // standard input stays open
    else if (v != nullptr) vclose(v);
    free(obj->line_buffer);
    obj->line_buffer = nullptr;
    obj->handle = nullptr;
  }
  obj->builtin = 0;
}

// ---------------------------------------------------------------------------
// Loading

static void kl_statement_loop(void) {
  for (;;) {
    KLobj->statement_start = 1;
    kl_next();
    for (;;) {
      if (Kiln_Error != 0 || KLtok == TK_EOS) return;
      KLobj->statement_start = 0;
      if (KLtok == TK_SEMI) break;
      kl_statement();
    }
  }
}

int Kiln_load_object(Kiln_Load_Object *obj) {
  if (KLLoad_Depth >= KL_MAX_LOAD_DEPTH) {
    Kiln_doerror("Local Variable Stack Overflow!");
    return Kiln_Error;
  }
  int r = kl_open(obj);
  if (r != 0) return r;

  KLParse_State saved;
  kl_save_state(&saved);
  KLLoad_Depth++;
  KLobj = obj;
  KLtok = TK_EOS;
  KLline = nullptr;
  KLspecial_line = nullptr;
  KLreported = 0;
  KLName_Base = KLName_Count;
  KLPushback_Count = 0;
  KLprep_open_prep(&KLprep_state);
  obj->line_num = 0;
  obj->token_offset = 0;
  obj->token[0] = 0;
  obj->line = nullptr;

  kl_statement_loop();

  KLprep_close_prep(&KLprep_state);
  kl_restore_state(&saved);
  KLLoad_Depth--;
  kl_close(obj);
  // A parser error leaves blocks or a definition open that no word will
  // close; the outermost load clears them so the next load starts clean
  // (only the engine's: a host's own compile step keeps its state).
  if (Kiln_Error != 0 && KLLoad_Depth == 0 && KLcompile_ptr == KLcompile) Kiln_restart(0);
  return Kiln_Error;
}

int Kiln_load_file(const char *name) {
  Kiln_Load_Object obj = {};
  obj.kind = 'F';
  // The name is copied whole: a cut path would name another file.
  std::string copy = name != nullptr ? name : "";
  obj.name = copy.c_str();
  int r = copy.size() > (size_t)KL_PATH_MAX ? KL_LOAD_CANNOT_OPEN : Kiln_load_object(&obj);
  if (r == KL_LOAD_CANNOT_OPEN || r == KL_LOAD_NOT_HANDLED) {
    Kiln_doerror(("Error opening " + std::string(obj.name) + ".").c_str());
    return 1;
  }
  if (Kiln_Error != 0) {
    std::string text = "Kiln Error: line " + std::to_string(obj.line_num) + ": file: " + obj.name;
    Kiln_doerror(text.c_str());
    return 0;
  }
  return 1;
}

const char *Kiln_load_string(const char *text) {
  if (text == nullptr) return nullptr;
  Kiln_Load_Object obj = {};
  obj.kind = 'S';
  obj.name = text;
  obj.read_pos = text;
  Kiln_load_object(&obj);
  if (Kiln_Error != 0) Kiln_doerror(nullptr);
  return (obj.line != nullptr ? obj.line : text) + obj.token_offset;
}

// ---------------------------------------------------------------------------
// Postfix text

// Byte-compiled words: a length byte (length + 32) and the word's bytes.
static const char *kl_rpn_compiled(const char *p) {
  char word[KL_TOKEN_SIZE + 4];
  while (Kiln_Error == 0) {
    int len = (unsigned char)*p;
    if (len < 33) break;
    size_t n = (size_t)(len - 32);
    if (strnlen(p + 1, n) < n) {  // the line ends inside the word
      Kiln_Error = KL_SYNTAX_ERROR;
      break;
    }
    p++;
    // While byte compiling, escapes stay raw, as the lexer keeps them.
    if (*p == '"' && !KLByte_Compiling) {
      KLexpand_escaped_string(word, p, p + n);
    } else {
      memcpy(word, p, n);
      word[n] = 0;
    }
    p += n;
    KLcompile_ptr(word);
  }
  return p;
}

const char *Kiln_rpn_interpret(const char *text) {
  if (text == nullptr) return nullptr;
  if (*text == '@') return kl_rpn_compiled(text + 1);
  char word[KL_TOKEN_SIZE + 4];
  const char *p = text;
  while (Kiln_Error == 0 && Kiln_extract_token(&p, word, KLcompile_ptr != KLcompile)) {
    if (word[0] == '%' || Kiln_Error != 0) break;
    KLcompile_ptr(word);
  }
  return p;
}

int KLadd_at_handler(void (*fun)(char *line), const char *name) {
  if (KLAt_Handler[0] != 0 || name == nullptr) return 0;
  if (KLadd_name(name, (void *)fun, KL_INTRINSIC_KIND, (1 << 4) | KL_VOID_TYPE) != 0) return 0;
  snprintf(KLAt_Handler, sizeof KLAt_Handler, "%s", name);
  return 1;
}
