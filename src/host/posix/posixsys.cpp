// The POSIX host's other services: directories and names, the process and
// its terminal's job control, the program's own file, memory reservation
// and the character set's letters.
#include "host/sysdep.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <langinfo.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// ---- Directories and names ----------------------------------------------------

int sys_get_cwd(std::string &dir) {
  dir.assign(256, '\0');
  while (getcwd(&dir[0], dir.size()) == nullptr) {
    if (errno != ERANGE || dir.size() > 65536) {
      dir.clear();
      return -1;
    }
    dir.resize(dir.size() * 2);
  }
  dir.resize(strlen(dir.c_str()));
  return 0;
}

int sys_chdir(const char *path) { return chdir(path) == 0 ? 0 : -1; }
int sys_mkdir(const char *path) { return mkdir(path, 0777) == 0 ? 0 : -1; }
int sys_rmdir(const char *path) { return rmdir(path) == 0 ? 0 : -1; }

int sys_is_directory(const char *path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int sys_readable(const char *path) { return access(path, R_OK) == 0; }

int sys_is_readable_file(const char *path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, R_OK) == 0;
}

int sys_real_path(const char *path, std::string &out) {
  char *real = realpath(path, nullptr);
  if (real == nullptr) return -1;
  out = real;
  free(real);
  return 0;
}

int sys_list_directory(const char *dir, std::vector<std::string> &names) {
  names.clear();
  DIR *d = opendir(dir);
  if (d == nullptr) return -1;
  while (struct dirent *e = readdir(d)) names.push_back(e->d_name);
  closedir(d);
  return (int)names.size();
}

// ---- Processes and the program ------------------------------------------------

int sys_process_id(void) { return (int)getpid(); }

int sys_stdin_is_tty(void) { return isatty(0) ? 1 : 0; }

// A stop signal is discarded when no shell waits on our process group (an
// orphaned group, as when the editor is a terminal's first program): only a
// continue signal afterwards shows that the stop happened.
static volatile sig_atomic_t Continued;
static void note_continue(int) { Continued = 1; }

int sys_job_control_stop(void) {
  if (!isatty(0) || tcgetpgrp(0) != getpgrp()) return 0;
  struct sigaction on_cont, old_cont;
  memset(&on_cont, 0, sizeof on_cont);
  on_cont.sa_handler = note_continue;
  sigemptyset(&on_cont.sa_mask);
  sigaction(SIGCONT, &on_cont, &old_cont);
  Continued = 0;
  kill(0, SIGTSTP);  // the whole group, as the terminal's own suspend key does
  sigaction(SIGCONT, &old_cont, nullptr);
  return Continued;
}

std::string sys_program_path(void) {
  std::string exe(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", &exe[0], exe.size());
  if (n <= 0 || (size_t)n >= exe.size()) return "";
  exe.resize(n);
  return exe;
}

int sys_memory_report(char *text, size_t n) {
  long page = sysconf(_SC_PAGESIZE), total = sysconf(_SC_PHYS_PAGES), free_pages = sysconf(_SC_AVPHYS_PAGES);
  if (page <= 0 || total < 0 || free_pages < 0) return 0;
  unsigned long avail = (unsigned long)free_pages * (unsigned long)page;
  snprintf(text, n, "avail mem: %lu, tot phys pgs: %lu, free lin space: %lu", avail,
           (unsigned long)total * (unsigned long)page / 4096, avail / 4096);
  return 1;
}

// Under a UTF-8 locale every byte of a multi-byte character is a word byte.
static int locale_is_utf8(void) {
  const char *now = setlocale(LC_CTYPE, nullptr);
  std::string saved = now != nullptr ? now : "C";
  int utf8 = setlocale(LC_CTYPE, "") != nullptr && strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  setlocale(LC_CTYPE, saved.c_str());
  return utf8;
}

const char *sys_word_chars(void) {
  if (locale_is_utf8()) return "0-9a-zA-Z\x80-\xFF";
  return "0-9a-zA-Z\xBF-\xD6\xD8-\xDE\xE0-\xF6\xF8-\xFE";  // ISO 8859-1 letters
}

// ---- Hangup and terminate -----------------------------------------------------

static void (*Note_Fatal)(int sig);

static void fatal_signal_handler(int sig) {
  if (Note_Fatal != nullptr) Note_Fatal(sig == SIGHUP ? SYS_SIGNAL_HANGUP : SYS_SIGNAL_TERMINATE);
}

// No SA_RESTART: a blocking read returns, and its caller looks at the flag.
void sys_catch_fatal_signals(void (*note)(int sig)) {
  Note_Fatal = note;
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = fatal_signal_handler;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGHUP, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

// ---- Memory reservation -------------------------------------------------------

void *sys_space_reserve(size_t n) {
  void *p = mmap(nullptr, n, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

int sys_space_commit(void *p, size_t n) { return mprotect(p, n, PROT_READ | PROT_WRITE) == 0; }
void sys_space_discard(void *p, size_t n) { madvise(p, n, MADV_DONTNEED); }
void sys_space_release(void *p, size_t n) { munmap(p, n); }
