// The steps of a safe save that each system takes its own way. The save
// itself (savefile.cpp, shared by both hosts) decides what is written where;
// each system's file answers these with its own calls.
#pragma once
#include <string>
#include <vector>

#include "host/sysdep.h"

// What save_sys_examine finds at a save's target
enum {
  SAVE_OLD_ERROR = -1,  // its status could not be read (errno says why)
  SAVE_OLD_MISSING = 0, // nothing there: the save makes it
  SAVE_OLD_FILE,        // an ordinary file this process may write
  SAVE_OLD_SHARED,      // such a file with several names: every name must see the new text
  SAVE_OLD_DEVICE,      // not an ordinary file: written as it is
  SAVE_OLD_DIRECTORY,   // a directory
  SAVE_OLD_REFUSED      // a file this process may not write (errno says why)
};

// The old file's owner and permissions, for a new file that takes its place
// (POSIX; the Windows host keeps none).
struct Save_Old {
  unsigned long mode; // permission bits
  unsigned long uid, gid;
};

enum { SAVE_REPLACE_REFUSED = 1 }; // save_sys_replace: the system would not rename over the target

// Shared by the save and the systems' copies (savefile.cpp)
int save_make_temp(const std::string &dir, const std::string &base, std::string &name); // owner-only new file
int save_copy_fd(int from, int to); // all that is readable from one descriptor to the other; 0 or -1

// Each system's steps (posixfile.cpp, winfile.cpp)
void save_sys_begin(void);                                  // before a save opens anything
int save_sys_link_target(const char *path, std::string &target); // 1 a link (target: its file), 0 not, -1 dangling
int save_sys_same_entry(const std::string &a, const std::string &b); // 1 when both name one directory entry
int save_sys_examine(const std::string &target, Save_Old *old);     // SAVE_OLD_*
int save_sys_open_direct(const std::string &target);        // SAVE_OLD_DEVICE: descriptor, or -1
int save_sys_fit_temp(int fd, int existed, const Save_Old &old); // give the temporary the old file's owner and
                                                            // permissions: 1, or 0 when it cannot have them
int save_sys_flush_close(int fd);                           // 0; -1 when flushing or closing failed
int save_sys_replace(const std::string &temp, const std::string &target); // 0, SAVE_REPLACE_REFUSED or -1
int save_sys_refused_gets_name(const std::string &temp);   // 1: a refused temporary is made private and renamed
                                                            // to the new text's copy; 0: it stays as it is
int save_sys_link(const std::string &from, const std::string &to);      // a second name: 0 or -1
int save_sys_copy_file(const std::string &from, const std::string &to); // a whole copy under to: 0 or -1
int save_sys_fill_copy(const std::string &from, int fd, const std::string &name); // from's bytes into the new
                                                            // copy fd (named name), flushed and closed: 0 or -1
int save_sys_open_rewrite(const std::string &target);      // the target opened to be written over: descriptor or -1
int save_sys_end_rewrite(int fd, int copied);              // cut to length and flushed when copied; closed: 0 or -1
void save_sys_sync_dir(const std::string &path);           // the entries of path's directory made durable
std::string save_sys_copy_dir(int create);                 // the user's directory of copies, empty for none
int save_sys_absolute(const std::string &target, std::string &full); // 1 with the full path for the copies' stem
const std::vector<std::string> *save_sys_scan(const std::string &dir); // names there that may be leftovers, or null
