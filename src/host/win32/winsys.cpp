// The Windows host's other services: directories and names (the search
// by FindFirstFile and FindNextFile), the process and the program's own
// file, memory reservation by VirtualAlloc, and the code page's letters.
#include "host/sysdep.h"

#include <windows.h>

#include <csignal>
#include <cstdio>
#include <io.h>

// ---- Directories and names ----------------------------------------------------

int sys_get_cwd(std::string &dir) {
  // Without a buffer the call returns the size needed, the final NUL included; the second call
  // returns the length without it. For "C:\tev" n is 7 and got is 6. A got of n or more means the
  // directory became a longer one between the calls.
  DWORD n = GetCurrentDirectoryA(0, nullptr);
  if (n == 0) return -1;
  dir.assign(n, '\0');
  DWORD got = GetCurrentDirectoryA(n, &dir[0]);
  if (got == 0 || got >= n) {
    dir.clear();
    return -1;
  }
  dir.resize(got);
  return 0;
}

int sys_chdir(const char *path) { return SetCurrentDirectoryA(path) ? 0 : -1; }
int sys_mkdir(const char *path) { return CreateDirectoryA(path, nullptr) ? 0 : -1; }
int sys_rmdir(const char *path) { return RemoveDirectoryA(path) ? 0 : -1; }

int sys_is_directory(const char *path) {
  DWORD a = GetFileAttributesA(path);
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit too, so without the first test a
  // missing path would count as a directory.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

int sys_readable(const char *path) { return _access(path, 4) == 0; }

int sys_is_readable_file(const char *path) {
  DWORD a = GetFileAttributesA(path);
  if (a == INVALID_FILE_ATTRIBUTES || (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))) return 0;
  return _access(path, 4) == 0;
}

// The final path of an open handle: links resolved, without the "\\?\" prefix.
int sys_real_path(const char *path, std::string &out) {
  // Access 0 is enough to ask for the name, and FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFile
  // open a directory. The path must exist: for a missing one the result is -1, and
  // save_sys_same_entry then answers 0.
  HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return -1;
  char buf[MAX_PATH * 4];
  DWORD n = GetFinalPathNameByHandleA(h, buf, sizeof buf, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  CloseHandle(h);
  if (n == 0 || n >= sizeof buf) return -1;
  out.assign(buf, n);
  // The longer prefix is tested first because the shorter one matches it too: "\\?\UNC\srv\share"
  // must become "\\srv\share", not "UNC\srv\share".
  if (out.compare(0, 8, "\\\\?\\UNC\\") == 0) out = "\\\\" + out.substr(8);
  else if (out.compare(0, 4, "\\\\?\\") == 0) out = out.substr(4);
  return 0;
}

int sys_list_directory(const char *dir, std::vector<std::string> &names) {
  names.clear();
  std::string pattern = dir;
  if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/') pattern += '\\';
  pattern += '*';
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA(pattern.c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : -1;
  // FindFirstFile has already delivered an entry, so the loop stores before it asks for the next.
  // "." and ".." are not filtered out.
  do names.push_back(found.cFileName);
  while (FindNextFileA(h, &found));
  FindClose(h);
  return (int)names.size();
}

// ---- Processes and the program ------------------------------------------------

int sys_process_id(void) { return (int)GetCurrentProcessId(); }

int sys_stdin_is_tty(void) { return _isatty(0) ? 1 : 0; }

// A console has no job control: suspend starts a shell instead.
int sys_job_control_stop(void) { return 0; }

std::string sys_program_path(void) {
  char buf[MAX_PATH * 4];
  DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
  if (n == 0 || n >= sizeof buf) return "";
  return std::string(buf, n);
}

int sys_memory_report(char *text, size_t n) {
  MEMORYSTATUSEX m;
  m.dwLength = sizeof m;
  if (!GlobalMemoryStatusEx(&m)) return 0;
  snprintf(text, n, "tot pages: %lu, free pages: %lu", (unsigned long)(m.ullTotalVirtual / 4096),
           (unsigned long)(m.ullAvailVirtual / 4096));
  return 1;
}

const char *sys_word_chars(void) { return "0-9a-zA-Z\x80-\x9A\xA0-\xA5\xE1-\xEB"; }  // code page 437 letters

// ---- Hangup and terminate -----------------------------------------------------
// A closed console window, a logoff or a shutdown is the hangup.

static void (*Note_Fatal)(int sig);

static void terminate_handler(int) {
  // The C runtime restores the default action before it calls the handler; unless installed again,
  // a second SIGTERM would end the process.
  signal(SIGTERM, terminate_handler);
  if (Note_Fatal != nullptr) Note_Fatal(SYS_SIGNAL_TERMINATE);
}

// Runs on a thread the system creates for the event, so the note may be called while the editor's
// own thread is at work. FALSE passes Ctrl-C and Ctrl-Break on to the next handler.
static BOOL WINAPI console_handler(DWORD event) {
  if (event != CTRL_CLOSE_EVENT && event != CTRL_LOGOFF_EVENT && event != CTRL_SHUTDOWN_EVENT) return FALSE;
  if (Note_Fatal != nullptr) Note_Fatal(SYS_SIGNAL_HANGUP);
  return TRUE;
}

void sys_catch_fatal_signals(void (*note)(int sig)) {
  Note_Fatal = note;
  signal(SIGTERM, terminate_handler);
  SetConsoleCtrlHandler(console_handler, TRUE);
}

// ---- Memory reservation -------------------------------------------------------

void *sys_space_reserve(size_t n) { return VirtualAlloc(nullptr, n, MEM_RESERVE, PAGE_NOACCESS); }
// The range must lie within a sys_space_reserve block. Whole pages are committed: with 4096-byte
// pages, 5000 bytes from a page start take two.
int sys_space_commit(void *p, size_t n) { return VirtualAlloc(p, n, MEM_COMMIT, PAGE_READWRITE) != nullptr; }
void sys_space_discard(void *p, size_t n) { VirtualAlloc(p, n, MEM_RESET, PAGE_READWRITE); }
// MEM_RELEASE demands size 0 and the very address sys_space_reserve returned; the whole
// reservation goes at once.
void sys_space_release(void *p, size_t) { VirtualFree(p, 0, MEM_RELEASE); }
