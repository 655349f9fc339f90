// The key reader tev_getkey (keyboard string, macro replay, then the key
// queue of core/keys.h) and the keyboard macros it records.
#pragma once
#include <string>

// ---- The key reader and keyboard macros ---------------------------------------
enum { MACRO_BUFFER_SIZE = 256 };        // keys a keyboard macro holds

extern unsigned char Macro_Buffer[MACRO_BUFFER_SIZE]; // the recorded keys
extern unsigned char *Macro_Buffer_Ptr;  // next key to record or replay
extern unsigned char *Macro_Ptr_Max;     // end of the recorded macro (Macro_Buffer: none)
extern int Defining_Keyboard_Macro;      // DEFINING_MACRO: recording
extern int Executing_Keyboard_Macro;     // EXECUTING_MACRO: replaying
extern int Macro_Replay_Active;          // set while execute_macro runs: no nested definition or replay

int tev_getkey(void);                    // next key: keyboard string, macro, then the keyboard
void unget_last_key(int key);            // give the key tev_getkey just returned back to its source
void save_macro_state(void);             // remember both macro flags
void restore_macro_state(void);          // bring the remembered flags back (a prompt's end)
int begin_keyboard_macro(void);          // "begin_macro"
int end_keyboard_macro(void);            // "end_macro"
int execute_keyboard_macro(void);        // "execute_macro"
int macro_query(void);                   // "macro_query"
std::string macro_text(void);            // the macro in key-string notation ("@" replays it)
void get_last_macro(void);               // "get_last_macro": push macro_text, or an error

