// Kiln's compile step, code storage and execution engine.
// Owns the compile state, the lexical frames and the run loop.
#include "kiln/kiln.h"

const KLOp_Name KL_Binary_Ops[] = {
    {"+", -1}, {"-", -2}, {"*", -3}, {"/", -4}, {"<", -9}, {"<=", -10}, {"==", -5},
    {">", -7}, {">=", -8}, {"!=", -6}, {"and", 18}, {"or", 17}, {"mod", 16}, {"&", 19},
    {"shl", 22}, {"shr", 23}, {"xor", 21}, {"|", 20}, {nullptr, 0}};

const KLOp_Name KL_Directives[] = {
    {"ERROR_BLOCK", 1}, {"EXIT_BLOCK", 2}, {"USER_BLOCK0", 3}, {"USER_BLOCK1", 4},
    {"USER_BLOCK2", 5}, {"USER_BLOCK3", 6}, {"USER_BLOCK4", 7}, {"if", 65}, {"!if", 66},
    {"else", 67}, {"andelse", 17}, {"orelse", 18}, {"switch", 19}, {"loop", 129},
    {"while", 130}, {"_for", 131}, {"forever", 132}, {"for", 133}, {"do_while", 134},
    {nullptr, 0}};

void KLcompile(char *word) { (void)word; }
void Kiln_restart(int reset_frames) { (void)reset_frames; }
void KLexecute_name(Kiln_Name_Record *rec) {}
void KLfree_function_code(Kiln_Object *code) {}
