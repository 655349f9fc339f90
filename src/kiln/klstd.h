// Kiln's standard intrinsics: the table `_Basic` every script sees, the
// interpreter's start-up, and the string routines shared with the host.
#pragma once

#include "kiln/kltypes.h"

// Start-up
int init_Kiln(void);                      // 1 when the interpreter is ready, 0 when a step failed

// Shared routines
char *KLmake_string(const char *text);    // owned copy; null and Malloc Error on failure
char *KLmake_nstring(const char *text, int n); // owned copy of the first n bytes, terminated
char *KLstringize_object(Kiln_Object *obj);    // owned text of a value ("?" when it has none)
char *Kiln_extract_list_element(const char *list, int n, int delim); // element n, static buffer
char *KLcurrent_time_string(void);        // local time, 24 characters, static buffer
void KLmake_lut(unsigned char *table, const unsigned char *set, int invert); // character-class table
int KLpop_two_strings(char **a, int *a_owned, char **b, int *b_owned); // b first, then a; 0 ok
extern void *const KLStrcat_Function;    // strcat's host function: the engine appends in place

// The replaceable command processor behind the script function "system".
extern int (*Kiln_System_Routine)(const char *command);
int Kiln_system(const char *command);     // the interpreter's own: the host shell, status

extern char Kiln_Float_Format[16];        // set_float_format (kept, never used as a C format)
extern Kiln_Name_Record KL_Basic_Table[]; // `_Basic`, in its fixed order
