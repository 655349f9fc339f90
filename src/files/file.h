// Reading files into buffers and writing buffers and regions back, with
// line-end translation, backups, autosave, change detection and the
// file-name rules applied when a buffer visits a file.
#pragma once
#include <string>

struct Buffer;
struct VFILE;

extern int Require_Final_Newline; // ADD_NEWLINE: a region reaching a non-empty last line gets a newline
extern int Max_Hits;              // MAX_HITS: modifying commands before an autosave (300)
extern int Autosave_Name_Trailing_Hash; // 1: autosave name "#file#" (tev386); 0: "#file" (wtev)
extern int Autosave_Names_Only;   // set by the fatal exit: autosave writes autosave files only, never the file

// Reading
int read_file(const char *path);            // lines read; -1 no such file; -2 exists but cannot be read
int read_file_pointer(int fd);              // lines read into the empty current buffer; 0 empty; -1 failure
int insert_file(const char *path);          // lines inserted at the point; -1 when it cannot be opened
int read_stdin_buffer(void);                // standard input into "*stdin*", descriptor 0 then reads fd 2

// Writing
int write_region(const char *path);         // the region to a file; lines, -1
int append_to_file(const char *path);       // the region appended to a file; lines, -1
int write_whole_buffer(const char *path);   // the whole accessible buffer; lines, -1
int write_file_with_backup(const char *dir, const char *file); // save a visited file; lines, -1
void set_file_trans(int n);                 // "set_file_translation": binary for the next read or write

// Autosave
int make_autosave_filename(std::string &out, const char *dir, const char *file); // 1 with a name, 0 none
void auto_save_buffer(Buffer *buffer);      // write an autosave file (or the file, for 0x0080 buffers)
void auto_save(void);                       // "autosave": the current buffer
void auto_save_all(void);                   // "autosaveall": every buffer with unsaved hits
void auto_save_in_background(Buffer *buffer); // the command loop's autosave: written from a snapshot while
                                            // keys are read (in batch mode and without writers: at once)
int auto_save_reap(void);                   // report the background autosaves that ended; 1 when one had
void wait_for_autosave(const Buffer *buffer); // until the buffer's background autosave has ended, reported

// Visiting files
void set_file_modes(void);                  // read-only detection, autosave on, "mode_hook"
const char *file_type(const char *path);    // the extension (after the last dot); null for no path
int file_status(const char *path);          // "file_status": 0 none, 1 file, 2 directory, negative error
int file_changed_on_disk(const char *path); // 1 when the visiting buffer's file is newer than it knows
int file_time_cmp(const char *a, const char *b); // "file_time_compare": -1 a older, 0 same, 1 newer
void check_buffer(Buffer *buffer);          // set or clear the changed-on-disk flag
void check_buffers(void);                   // check_buffer for every buffer
std::string dir_file_merge(const char *dir, const char *file); // expanded full path
void visit_file(const char *dir, const char *file); // make the current buffer visit dir + file
