// Replacement at the point: characters (keeping the old text's case when
// asked), every occurrence of a string, and the last regular-expression match.
#pragma once

// REPLACE_PRESERVE_CASE_INTERNAL: replace_chars gives the new text the old
// text's case; the command loop resets it before every command.
extern int Replace_Preserve_Case;

int replace_chars(int n, const char *s);              // "replace_chars": n characters by s; length of s
void replace_cmd(const char *old, const char *text);  // "replace": all from the point on; the point stays
int replace_match(const char *s, int literal);        // "replace_match": 1 when the match was replaced
