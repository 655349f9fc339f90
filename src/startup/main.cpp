// Start-up and exit: the ordered start-up sequence with its options and
// library path, the fatal exit exit_error, and the orderly exits exit_tev,
// quit_tev and save_some_buffers, and suspend.
#include "startup/main.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include "bindings/intrin.h"
#include "core/buffer.h"
#include "core/line.h"
#include "core/text.h"
#include "core/undo.h"
#include "display/screen.h"
#include "display/vterm.h"
#include "display/window.h"
#include "files/file.h"
#include "input/keymap.h"
#include "input/ledit.h"
#include "input/misc.h"
#include "input/sysdep.h"
#include "kiln/kiln.h"
#include "kiln/klerr.h"
#include "kiln/klkeymap.h"
#include "kiln/klparse.h"
#include "kiln/kltypes.h"
#include "kiln/klstd.h"
#include "lang/syntax.h"

int Batch;
int Tev_Secure_Mode;
int Main_Argc;
char **Main_Argv;
int Stdin_Is_TTY;
std::string Tev_Root_Dir;
std::string Tev_Library;
int (*X_Argc_Argv_Hook)(int argc, char **argv);
jmp_buf Jump_Buffer;
jmp_buf *Jump_Buffer_Ptr;
const char *Tev_Version = "0.97.14";
int Tev_Version_Number = 9714;

// ---- Steps that call other modules (wired as those modules land) -----------

static void set_default_word_chars(void) { define_word(default_word_chars()); }  // "0-9a-zA-Z" + the letters
static void enable_traceback(void) { Kiln_Traceback = 1; }
static void get_terminfo(void) { tt_get_terminfo(); }
static void init_terminal(void) {
  init_tty();
  if (!Batch) init_display(1);
  init_syntax_tables();
}
static void init_keymaps_step(void) { init_keymaps(); }
static void set_file_modes_step(void) { set_file_modes(); }
static void read_stdin_step(void) { read_stdin_buffer(); } // "*stdin*"; then 0 is a copy of 2
static void clear_screen(void) { tt_cls(); }
static void load_site(void) { Kiln_load_file("site"); }
static void honour_abort(void) { Ignore_User_Abort = 0; }
// "Mini_Map": every global binding, with return ending the prompt and TAB
// and space completing.
static void make_mini_map(void) {
  KLKeyMap_List_Type *map = Kiln_create_keymap("Mini_Map", Global_Map);
  if (map == nullptr) exit_error("main: malloc error", 0);
  Kiln_undefine_key("^M", map);
  KLkm_define_key("^M", exit_minibuffer, map);
  KLkm_define_key("^I", mini_complete, map);
  KLkm_define_key(" ", mini_complete, map);
  if (The_MiniBuffer != nullptr) The_MiniBuffer->keymap = map;
}
static void main_loop(void) { tev(); }
static void clear_abort_state(void) { KLKeyBoard_Quit = 0; }
// Only autosave files: after a broken invariant the text may be damaged.
static void autosave_for_exit(void) {
  Autosave_Names_Only = 1;
  auto_save_all();
}
static void reset_screen(void) {
  if (Batch) return;
  reset_display();
  reset_tty();
}
static int run_exit_hook(void) { return Kiln_execute_function("exit_hook"); }
static void autosave_buffer(Buffer *b) { auto_save_buffer(b); }
static void flush_question(const char *text) { flush_message(text); }
static int read_key(void) { return my_getkey(); }
static int user_aborted(void) { return KLKeyBoard_Quit; }
static int ask_yes_no(const char *question) { return get_yes_no(question); }
static int write_buffer_file(Buffer *b) { return write_file_with_backup(b->dir.c_str(), b->file.c_str()); }
static void clear_message_line(void) { clear_message(); }
static int run_suspend_hook(void) { return Kiln_execute_function("suspend_hook"); }
static void resume_terminal(void) { init_tty(); }

static void resume_after_suspend(void) {
  resume_terminal();
  flush_input();
  init_display(1);
  Kiln_execute_function("resume_hook");
  check_buffers();
}

// ---- Options and the library -----------------------------------------------

// Slides the vector so that the program name stays in slot 0.
static void drop_leading(int *argc, char ***argv, int n) {
  (*argv)[n] = (*argv)[0];
  *argv += n;
  *argc -= n;
}

int apply_startup_options(int *argc, char ***argv) {
  if (*argc > 1 && strcmp((*argv)[1], "-secure") == 0) {
    Tev_Secure_Mode = 1;
    drop_leading(argc, argv, 1);
  }
  if (X_Argc_Argv_Hook != nullptr) {
    int n = X_Argc_Argv_Hook(*argc, *argv);
    if (n > 1 && n <= *argc) drop_leading(argc, argv, n - 1);
  }
  if (*argc > 1) {
    if (strcmp((*argv)[1], "-batch") == 0) Batch = 1;
    else if (strcmp((*argv)[1], "-script") == 0) Batch = 2;
    if (Batch) enable_traceback();
  }
  return Batch;
}

static std::string program_directory(const char *program) {
#ifdef _WIN32
  // The program's own full path, whatever argv[0] says (temporary: the host's).
  if (_pgmptr != nullptr && *_pgmptr) program = _pgmptr;
  const char *slash = program != nullptr ? strrchr(program, '\\') : nullptr;
  if (slash == nullptr && program != nullptr) slash = strrchr(program, '/');
  return slash != nullptr ? std::string(program, slash + 1 - program) : "";
#else
  const char *slash = program != nullptr ? strrchr(program, '/') : nullptr;
  if (slash != nullptr) return std::string(program, slash + 1 - program);
  std::string exe(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", &exe[0], exe.size());
  if (n <= 0 || (size_t)n >= exe.size()) return "";
  exe.resize(n);
  return exe.substr(0, exe.rfind('/') + 1);
#endif
}

// An installed editor keeps its library in PREFIX/share/tev/lib beside
// PREFIX/bin; empty when dir has no such neighbour.
static std::string installed_library(const std::string &dir) {
#ifdef _WIN32
  char *lib = dir.empty() ? nullptr : _fullpath(nullptr, (dir + "..\\share\\tev\\lib").c_str(), 0);
  if (lib != nullptr && access(lib, 0) != 0) {
    free(lib);
    lib = nullptr;
  }
#else
  char *lib = dir.empty() ? nullptr : realpath((dir + "../share/tev/lib").c_str(), nullptr);
#endif
  std::string found = lib != nullptr ? lib : "";
  free(lib);
  return found;
}

static const char *env_value(const char *name) {
  const char *v = getenv(name);
  return v != nullptr && *v ? v : nullptr;
}

void find_library(const char *program) {
  if (const char *root = env_value("TEV_ROOT")) {
    Tev_Root_Dir = root;
    Tev_Library = root;
    if (Tev_Library.back() != '/') Tev_Library += '/';
    Tev_Library += "lib";
  }
  if (const char *lib = env_value("TEV_LIBRARY")) Tev_Library = lib;
  else if (Tev_Library.empty()) {
    Tev_Library = program_directory(program);
    std::string installed = installed_library(Tev_Library);
    if (installed.empty()) installed = installed_library(program_directory(""));  // through a link
    if (!installed.empty()) Tev_Library = installed;
  }
}

// ---- Start-up --------------------------------------------------------------

// The scripts read the command line: "command_line_hook" once (then defined
// anew as empty), else the file of element 2; in script mode element 2 is the
// script to load.
static void handle_command_line(void) {
  if (Batch != 2) {
    if (Kiln_is_defined("command_line_hook") == 2) {
      Kiln_run_hooks("command_line_hook", nullptr, nullptr);
      Kiln_load_string(".()command_line_hook");
    } else if (!Kiln_Error && Main_Argc > 2) {
      find_file_in_window(Main_Argv[2]);
    }
  } else if (Main_Argc > 2) {
    // A script named on the command line that exists where the user stands
    // is that file; other names are looked up along the library path.
    std::string script = Main_Argv[2];
    if (script[0] != '/' && script[0] != '.' && access(script.c_str(), R_OK) == 0) script = "./" + script;
    Kiln_load_file(script.c_str());
  }
}

static std::string working_directory(void) {
  std::string dir(256, '\0');
  while (getcwd(&dir[0], dir.size()) == nullptr) {
    if (errno != ERANGE) return "/";
    dir.resize(dir.size() * 2);
  }
  dir.resize(strlen(dir.c_str()));
  fixup_dir(dir);
  return dir;
}

static void make_scratch_buffer(void) {
  Buffer *b = make_buffer();
  if (b == nullptr) exit_error("main: Allocation Failure", 0);
  CBuf = b;
  CLine = nullptr;
  Point = 0;
  LineNum = Max_LineNum = 0;
  uniquely_name_buffer("*scratch*");
  b->file.clear();
  b->dir = working_directory();
}

static void init_interpreter(void) { init_minibuffer(); }  // fatal "Unable to initialize Kiln!" inside

int tev_main(int argc, char **argv) {
  set_default_word_chars();
  apply_startup_options(&argc, &argv);
  if (!Batch) get_terminfo();
  init_terminal();
  if (setjmp(Jump_Buffer) != 0) exit_error("main: Fatal Error", 0);
  Jump_Buffer_Ptr = &Jump_Buffer;
  init_keymaps_step();
  make_scratch_buffer();
  init_interpreter();
  set_file_modes_step();
  if (Stdin_Is_TTY == 0) Stdin_Is_TTY = isatty(0);
  if (Stdin_Is_TTY == 0) read_stdin_step();
  if (CLine == nullptr) make_line(25);
  Point = 0;
  window_buffer(CBuf);
  if (!Batch) clear_screen();
  find_library(argv[0]);
  load_site();
  Main_Argc = argc;
  Main_Argv = argv;
  if (Batch) honour_abort();
  handle_command_line();
  make_mini_map();
  if (!Batch) main_loop();
  exit_error("Batch End with no exit", 0);
}

[[noreturn]] void tev_longjmp(void) {
  if (Jump_Buffer_Ptr == nullptr) exit_error("main: Fatal Error", 0);
  longjmp(*Jump_Buffer_Ptr, 1);
}

// ---- Exits -----------------------------------------------------------------

static void print_diagnostics(void) {
  fprintf(stderr, "CBuf: %p, CLine: %p, Point %d\n", (void *)CBuf, (void *)CLine, Point);
  if (CLine != nullptr)
    fprintf(stderr, "CLine: data: %p, len = %d, next: %p, prev %p\n", (void *)CLine->data, CLine->len,
            (void *)CLine->next, (void *)CLine->prev);
  fprintf(stderr, "Max_LineNum: %d, LineNum: %d\n", Max_LineNum, LineNum);
  if (JWindow != nullptr)
    fprintf(stderr, "JWindow: %p, top: %d, rows: %d, buffer: %p\n", (void *)JWindow, JWindow->top, JWindow->rows,
            (void *)JWindow->buffer);
}

// A second entry (a failure inside the autosave or the reset) goes straight
// to the report, so the exit cannot recurse.
void exit_error(const char *message, int severity) {
  static int entered;
  if (!entered) {
    entered = 1;
    clear_abort_state();
    Kiln_Error = 0;
    autosave_for_exit();
    reset_screen();
  }
  fprintf(stderr, "\007\rTEV (%s): Fatal Error: %s\n", Tev_Version, message);
  if (Error_Buffer[0]) fprintf(stderr, "%s\n", Error_Buffer);
  if (CBuf != nullptr && !Batch) print_diagnostics();
  fflush(stderr);
  if (severity == 0) exit(255);
  fprintf(stderr, "Dumping Core.\n");
  fflush(stderr);
  abort();
}

void quit_tev(void) {
  Buffer *b = CBuf;
  if (b != nullptr) {
    do {
      if ((b->flags & BUFFER_SAVE_NO_ASK) && (b->flags & BUFFER_MODIFIED) && !b->file.empty()) {
        widen_buffer(b);
        autosave_buffer(b);
      }
      b = b->next;
    } while (b != CBuf);
  }
  reset_screen();
  exit(0);
}

int exit_tev(void) {
  static int in_exit_hook;
  if (!in_exit_hook) {
    in_exit_hook = 1;
    if (run_exit_hook()) {
      in_exit_hook = 0;
      return 1;
    }
  }
  in_exit_hook = 0;
  if (Kiln_Error) return 0;
  if (save_some_buffers() > 0) quit_tev();
  return 1;
}

// 1 saved, 0 skipped, -1 stop asking.
static int save_one(Buffer *b) {
  char question[128];
  int key = 'y';
  if (!(b->flags & BUFFER_SAVE_NO_ASK)) {
    snprintf(question, sizeof question, "Buffer %s not saved. Save it? (y/n)", b->name);
    flush_question(question);
    key = read_key();
  }
  if (key != 'y' && key != 'Y' && key != 'n' && key != 'N') {
    if (user_aborted()) return -1;
    snprintf(question, sizeof question, "Buffer %s not saved. Save it", b->name);
    int yes = ask_yes_no(question);
    if (yes < 0 || yes > 1) return -1;
    key = yes ? 'y' : 'n';
  }
  if (key == 'n' || key == 'N') return 0;
  // Neither another program's change nor this buffer's is lost unasked: the quit waits.
  if (!save_over_disk_change_ok(b)) return -1;
  Buffer *save = CBuf;
  switch_to_buffer(b);
  widen_buffer(b);
  int r = write_buffer_file(b);
  switch_to_buffer(save);
  if (r < 0) {
    // Some failures (a missing directory, a directory) say nothing below.
    if (Error_Buffer[0] == 0) msg_error(("Error writing file " + b->dir + b->file).c_str());
    return -1;
  }
  b->flags = (b->flags & ~BUFFER_MODIFIED) | BUFFER_AUTOSAVE;
  undo_buffer_saved(b);  // undoing past this save leaves the buffer modified
  b->hits = 0;
  return 1;
}

int save_some_buffers(void) {
  Buffer *b = CBuf;
  do {
    if ((b->flags & BUFFER_MODIFIED) && !b->file.empty() && save_one(b) < 0) return -1;
    b = b->next;
  } while (b != CBuf);
  clear_message_line();
  return 1;
}

// A stop signal is discarded when no shell waits on our process group (an
// orphaned group, as when the editor is a terminal's first program): only a
// continue signal afterwards shows that the stop happened.
#ifndef _WIN32
static volatile sig_atomic_t Continued;
static void note_continue(int) { Continued = 1; }
#endif

static int stop_for_job_control(void) {
#ifdef _WIN32
  return 0;  // no job control: the front end's shell escape
#else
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
#endif
}

// Job control when the terminal has it; otherwise an interactive shell
// (never in batch mode, which has no one to type at it).
static void sys_suspend(void) {
  if (!stop_for_job_control() && !Batch) sys_shell_escape();
}

int sys_spawn_cmd(void) {
  if (Tev_Secure_Mode) {
    msg_error("Access to shell denied.");
    return -1;
  }
  if (Batch) {
    sys_suspend();
    return 0;
  }
  run_suspend_hook();
  if (Kiln_Error) return 0;
  reset_screen();
  sys_suspend();
  resume_after_suspend();
  return 1;
}
