// The pending-key queue between the front end's key source and the key
// reader, with its translation table and 8-bit key splitting; the batch key
// reader; the clock. The key reader itself is input/macro.h.
#pragma once

// ---- The front end's key source ------------------------------------------------
// The queue reaches the front end's keys only through the two references
// below, which the front end points at its own when its terminal is set up
// (tests point them at theirs). Until then there are no platform keys: a
// read raises the abort as the end of batch input does.
extern int (*Sys_Getkey_Function)(void);           // where my_getkey takes platform keys, or null
extern int (*Sys_Input_Pending_Function)(int tsecs); // the platform wait of input_pending, or null

// ---- Input queue ------------------------------------------------------------------
enum { INPUT_BUFFER_SIZE = 37 };        // keys the queue holds
enum { ABORT_KEY = 7 };                 // the key the batch reader returns at the end of input

extern unsigned char Input_Buffer[INPUT_BUFFER_SIZE]; // pending keys; the head is the next one
extern int Input_Buffer_Len;            // keys in Input_Buffer
extern unsigned char KeyBoard_Xlate[256]; // translation of every platform key; identity at start
extern int Meta_Char;                   // META_CHAR: prefix for 8-bit keys, -1 = off
extern int DEC_8Bit_Hack;               // DEC_8BIT_HACK: 128..159 as ESC + (key - 128 + this), 0 = off

int my_getkey(void);                    // next key 0..255: queue, then platform (or batch input)
void ungetkey(int key);                 // push one key at the head
void ungetkey_string(const char *bytes, int n); // push n keys at the head, in order
void buffer_keystring(const char *bytes, int n); // append n keys at the tail
int input_pending(int tsecs);           // non-zero if a key is there within tsecs tenths of a second
void flush_input(void);                 // discard every pending key
void map_character(int from, int to);   // "map_input": KeyBoard_Xlate[from] = to
unsigned long sys_time(void);           // seconds since the epoch

// Script functions: integers arrive by address.
void ungetkey_intrinsic(int *key);                  // "ungetkey"
void buffer_keystring_intrinsic(char *keys);        // "buffer_keystring"
int input_pending_intrinsic(int *tsecs);            // "input_pending"
void map_input_intrinsic(int *from, int *to);       // "map_input"
