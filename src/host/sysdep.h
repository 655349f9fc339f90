// The host's services below the editor and the interpreter: file access,
// safe saving, file status and times, directories, processes, memory
// reservation and the program's own place. One implementation per system
// (src/host/posix, src/host/win32), chosen by the toolchain, as is the
// configuration header hostconf.h with the system's defaults; the layers
// above reach the system only through these two headers.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "hostconf.h"

// How sys_open_file opens a path (always binary, close-on-exec)
enum {
  SYS_OPEN_READ = 0,   // read only, never blocking: refused (-1) unless an ordinary file or a directory
  SYS_OPEN_WRITE = 1,  // create (read and write for all, less the umask) or truncate
  SYS_OPEN_APPEND = 2, // append, creating the file if needed
  SYS_OPEN_EXCL = 3    // create exclusively, never through a symbolic link, owner only (0600)
};

// How a save in progress writes its text (Sys_Save.how)
enum {
  SYS_SAVE_RENAME = 1,   // a temporary file beside the target, renamed over it at the end
  SYS_SAVE_IN_PLACE = 2, // a copy the user can find, then the target rewritten from it
  SYS_SAVE_DIRECT = 3    // a device or pipe, written as it is
};

// One save in progress, from sys_save_open to sys_save_commit or
// sys_save_abort. fd is the descriptor the text goes to: the hidden
// temporary (RENAME) or the new text's copy (IN_PLACE). An in-place save
// keeps the old text in the backup or a copy of its own before it rewrites
// the target, and drops its copies when done.
struct Sys_Save {
  int fd;               // where the new text goes
  int how;              // SYS_SAVE_*
  int existed;          // 1 when the target existed before the save
  int rename_only;      // a private file: replaced by rename or not at all
  int old_is_backup;    // IN_PLACE: old_copy is the backup and stays
  std::string target;   // the file written (symbolic links resolved)
  std::string temp;     // the new text's file until the save ends; empty for none
  std::string old_copy; // IN_PLACE: where the old text is kept during the rewrite
  std::string backup;   // backup name asked for, empty for none
};

// File access
int sys_open_file(const char *path, int how);          // descriptor, or -1
long sys_read(int fd, void *buf, size_t n);            // bytes read, 0 at the end, -1 on a read error
long sys_read_once(int fd, void *buf, size_t n);       // as sys_read, but SYS_INTERRUPTED when a signal came first
enum { SYS_INTERRUPTED = -2 };
int sys_write(int fd, const void *buf, size_t n);      // 0 when all n bytes went out, -1 on an error
int sys_close(int fd);                                 // 0, or -1 when closing failed
int sys_dup2(int from, int to);                        // make descriptor to a copy of from; 0 or -1
int sys_writable(const char *path);                    // 1 writable, 0 exists but not writable, -1 missing

// Safe saving: the old file stays whole until the new text is complete on disk
int sys_save_open(const char *path, const char *backup, Sys_Save *s); // descriptor, or -1
int sys_save_open_private(const char *path, Sys_Save *s); // an owner-only file replaced by rename; descriptor, or -1
int sys_save_commit(Sys_Save *s);  // 0; -1 flushing or closing failed; -2 the final step failed, the
                                   // target as it was; -3 rewritten in part: the texts are in temp and old_copy
void sys_save_abort(Sys_Save *s);  // drop the new text; the old file and any backup stay as they were
int sys_save_leftovers(const char *path, std::vector<std::string> &names); // what interrupted saves of path left

// Background writers: write(arg) runs in a writer that sees the editor's
// memory as it was at the call (POSIX: a forked child, its pages shared copy
// on write) while the editor goes on. The writer touches no terminal, runs
// no scripts or exit handlers, flushes no stdio and lets no hangup, interrupt,
// stop or terminate cut it short; its result (0-255) is its status.
int sys_spawn_writer(int (*write)(void *arg), void *arg); // its id (> 0); 0 when the host has none
                                                          // (write in place); -1 when it could not start
int sys_writer_status(int id, int wait); // -1 still running (wait 0); else its result, or 256 + the signal
                                         // that ended it

// File services of the front ends
int sys_delete_file(const char *path);                  // 1 when the file was removed, else 0
int sys_rename(const char *from, const char *to);       // 0, or -1 (an existing target is never replaced)
unsigned long sys_file_mod_time(const char *path);      // seconds since 1970, 0 when there is no status
int sys_chmod(const char *path, int mode, int *attr, int *uid, int *gid); // kind of file or error (file_status)

// Directories and names
int sys_get_cwd(std::string &dir);                      // 0 with the working directory (no final separator), or -1
int sys_chdir(const char *path);                        // 0, or -1
int sys_mkdir(const char *path);                        // 0, or -1 (read, write and search for all, less the umask)
int sys_rmdir(const char *path);                        // 0, or -1
int sys_is_directory(const char *path);                 // 1 when path names a directory
int sys_readable(const char *path);                     // 1 when this process may read path
int sys_is_readable_file(const char *path);             // 1 for an ordinary file this process may read
int sys_real_path(const char *path, std::string &out);  // 0 with the absolute path, links resolved; -1 when missing
// The names in a directory as the system lists them (its own entries too),
// in no order: their count, or -1 when it cannot be read.
int sys_list_directory(const char *dir, std::vector<std::string> &names);

// Processes and the program
int sys_process_id(void);                               // this process's number
int sys_stdin_is_tty(void);                             // 1 when standard input is a terminal
int sys_job_control_stop(void);                         // stop as the terminal's suspend key does: 1 once continued,
                                                        // 0 when no shell has job control over us (nothing done)
std::string sys_program_path(void);                     // the running program's own file, empty when unknown
int sys_memory_report(char *text, size_t n);            // 1 with a line on memory in text, 0 when unknown
const char *sys_word_chars(void);                       // the letters of the system's character set, as define_word takes them

// Hangup and terminate: from now on the system's hangup and terminate
// signals call note (from the handler, so it may only set a flag) with
// SYS_SIGNAL_*; a blocking read they interrupt returns (SYS_INTERRUPTED).
enum { SYS_SIGNAL_HANGUP = 1, SYS_SIGNAL_TERMINATE = 2 };
void sys_catch_fatal_signals(void (*note)(int sig));

// Memory reservation: address space reserved once, committed as it is used
void *sys_space_reserve(size_t n);                      // n bytes of address space, no memory behind them; null on failure
int sys_space_commit(void *p, size_t n);                // make reserved bytes usable: 1, or 0
void sys_space_discard(void *p, size_t n);              // the bytes' memory may go back to the system; they stay usable
void sys_space_release(void *p, size_t n);              // give back a whole reservation
