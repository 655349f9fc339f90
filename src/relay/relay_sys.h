// The steps of running a command that each system takes its own way
// (relay_run.cpp on POSIX, relay_run_win.cpp on Windows). The redirections
// around the spawn and the result file are the same on every host
// (relay_redirect.cpp).
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "relay/relay.h"

int relay_sys_save_handle(int fd);                               // a copy the program does not inherit, or -1
int relay_sys_open_target(const std::string &name, int read_too); // created or truncated, appending; or -1
int relay_sys_dup2(int from, int to);                            // 0, or -1
int relay_sys_close(int fd);                                     // 0, or -1
std::vector<std::string> relay_sys_words(const Relay_Command *cmd); // what the spawn is given, the program first
int relay_sys_spawn(const std::string &program, const char *const *argv, int *err); // program (its own name,
                                  // argv[0] as the spawn is given it) run and waited for: its status; err 0,
                                  // else the error number (-1 for a failure that has none)
int relay_sys_create_result(void);                               // Relay_Result_File made afresh: descriptor or -1
void relay_sys_remove_result(void);                              // Relay_Result_File deleted
int relay_sys_write(int fd, const char *p, size_t n);            // all n bytes: 0, or -1
