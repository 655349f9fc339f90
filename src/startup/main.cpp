// Start-up and exit: the ordered start-up sequence with its options and
// library path, the fatal exit exit_error, and the orderly exits exit_tev,
// quit_tev and save_some_buffers, and suspend.
#include "startup/main.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bindings/intrin.h"
#include "core/buffer.h"
#include "core/line.h"
#include "core/text.h"
#include "core/undo.h"
#include "display/screen.h"
#include "display/vterm.h"
#include "display/window.h"
#include "files/file.h"
#include "host/sysdep.h"
#include "input/keymap.h"
#include "input/frontend.h"
#include "input/ledit.h"
#include "input/misc.h"
#include "kiln/kiln.h"
#include "kiln/klerr.h"
#include "kiln/klkeymap.h"
#include "kiln/klparse.h"
#include "kiln/kltypes.h"
#include "kiln/klstd.h"
#include "lang/syntax.h"

int Stdin_Is_TTY;

// ---- Steps of the start and the exits ---------------------------------------

static void init_terminal(void) {
  Tev_Front_End->init_tty();
  if (!Batch) init_display(1);
  init_syntax_tables();
}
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
// Every modified buffer counts as changed since its last autosave, also
// those no command counted (changed by a script, or not the current one).
static void count_unsaved_changes(void) {
  Buffer *b = CBuf;
  if (b == nullptr) return;
  do {
    if ((b->flags & BUFFER_MODIFIED) && b->hits == 0) b->hits = 1;
    b = b->next;
  } while (b != CBuf);
}
// Only autosave files: after a broken invariant the text may be damaged.
static void autosave_for_exit(void) {
  Autosave_Names_Only = 1;
  count_unsaved_changes();
  auto_save_all();
}
static void reset_screen(void) {
  if (Batch) return;
  reset_display();
  if (Tev_Front_End != nullptr) Tev_Front_End->reset_tty();
}

static void resume_after_suspend(void) {
  Tev_Front_End->init_tty();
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
  if (Tev_Front_End != nullptr && Tev_Front_End->argc_argv != nullptr) {
    int n = Tev_Front_End->argc_argv(*argc, *argv);
    if (n > 1 && n <= *argc) drop_leading(argc, argv, n - 1);
  }
  if (*argc > 1) {
    if (strcmp((*argv)[1], "-batch") == 0) Batch = 1;
    else if (strcmp((*argv)[1], "-script") == 0) Batch = 2;
    if (Batch) Kiln_Traceback = 1;
  }
  return Batch;
}

// The directory of the program as named, else of the running program's own file.
static std::string program_directory(const char *program) {
  if (program != nullptr) {
    const char *file = extract_file(program);
    if (file != program) return std::string(program, file - program);
  }
  std::string exe = sys_program_path();
  return exe.substr(0, extract_file(exe.c_str()) - exe.c_str());
}

// An installed editor keeps its library in PREFIX/share/tev/lib beside
// PREFIX/bin; empty when dir has no such neighbour.
static std::string installed_library(const std::string &dir) {
  std::string found;
  if (dir.empty() || sys_real_path((dir + "../share/tev/lib").c_str(), found) != 0) return "";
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
    if (script[0] != '/' && script[0] != '.' && sys_readable(script.c_str())) script = "./" + script;
    Kiln_load_file(script.c_str());
  }
}

static std::string working_directory(void) {
  std::string dir;
  if (sys_get_cwd(dir) != 0) return "/";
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

int tev_main(int argc, char **argv) {
  if (Tev_Front_End == nullptr) exit_error("main: no front end", 0);
  install_fatal_signal_handlers();
  define_word(default_word_chars());  // "0-9a-zA-Z" and the letters of the character set
  apply_startup_options(&argc, &argv);
  if (!Batch) Tev_Front_End->get_terminfo();
  // Without a screen nothing else looks in while scripts run.
  if (Kiln_Interrupt == nullptr) Kiln_Interrupt = act_on_fatal_signal;
  init_terminal();
  if (setjmp(Jump_Buffer) != 0) exit_error("main: Fatal Error", 0);
  Jump_Buffer_Ptr = &Jump_Buffer;
  init_keymaps();
  make_scratch_buffer();
  init_minibuffer();  // fatal "Unable to initialize Kiln!" inside
  set_file_modes();
  if (Stdin_Is_TTY == 0) Stdin_Is_TTY = sys_stdin_is_tty();
  if (Stdin_Is_TTY == 0) read_stdin_buffer();  // "*stdin*"; then 0 is a copy of 2
  if (CLine == nullptr) make_line(25);
  Point = 0;
  window_buffer(CBuf);
  if (!Batch) tt_cls();
  find_library(argv[0]);
  Kiln_load_file("site");
  Main_Argc = argc;
  Main_Argv = argv;
  if (Batch) Ignore_User_Abort = 0;
  handle_command_line();
  make_mini_map();
  if (!Batch) tev();
  exit_error("Batch End with no exit", 0);
}

// ---- Hangup and terminate -----------------------------------------------------

// The handler only notes the signal (core/report.h); a blocking read of
// batch keys returns, and the key wait looks at the flag.
void install_fatal_signal_handlers(void) { sys_catch_fatal_signals(note_fatal_signal); }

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

// exit_error's work: a second entry (a failure inside the autosave or the
// reset) goes straight to the report, so the exit cannot recurse.
[[noreturn]] static void fatal_exit(const char *message, int severity) {
  if (!Exit_Entered) {
    Exit_Entered = 1;
    KLKeyBoard_Quit = 0;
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

// In place before any code runs: a fatal error may come before tev_main.
[[maybe_unused]] static const bool Fatal_Exit_Installed = (Report_Hooks.fatal_exit = fatal_exit, true);

void quit_tev(void) {
  Buffer *b = CBuf;
  if (b != nullptr) {
    do {
      if ((b->flags & BUFFER_SAVE_NO_ASK) && (b->flags & BUFFER_MODIFIED) && !b->file.empty()) {
        widen_buffer(b);
        auto_save_buffer(b);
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
    if (Kiln_execute_function("exit_hook")) {
      in_exit_hook = 0;
      return 1;
    }
  }
  in_exit_hook = 0;
  if (Kiln_Error) return 0;
  if (save_some_buffers() > 0) quit_tev();
  return 1;
}

// The write and its bookkeeping finish before a hangup or terminate acts.
static int save_now(Buffer *b) {
  hold_fatal_signals(1);
  Buffer *save = CBuf;
  switch_to_buffer(b);
  widen_buffer(b);
  int r = write_file_with_backup(b->dir.c_str(), b->file.c_str());
  switch_to_buffer(save);
  if (r < 0) {
    // Some failures (a missing directory, a directory) say nothing below.
    if (Error_Buffer[0] == 0) msg_error(("Error writing file " + b->dir + b->file).c_str());
  } else {
    b->flags = (b->flags & ~BUFFER_MODIFIED) | BUFFER_AUTOSAVE;
    undo_buffer_saved(b);  // undoing past this save leaves the buffer modified
    b->hits = 0;
  }
  hold_fatal_signals(-1);
  return r;
}

// 1 saved, 0 skipped, -1 stop asking.
static int save_one(Buffer *b) {
  char question[128];
  int key = 'y';
  if (!(b->flags & BUFFER_SAVE_NO_ASK)) {
    snprintf(question, sizeof question, "Buffer %s not saved. Save it? (y/n)", b->name);
    flush_message(question);
    key = my_getkey();
  }
  if (key != 'y' && key != 'Y' && key != 'n' && key != 'N') {
    if (KLKeyBoard_Quit) return -1;
    snprintf(question, sizeof question, "Buffer %s not saved. Save it", b->name);
    int yes = get_yes_no(question);
    if (yes < 0 || yes > 1) return -1;
    key = yes ? 'y' : 'n';
  }
  if (key == 'n' || key == 'N') return 0;
  // Neither another program's change nor this buffer's is lost unasked: the quit waits.
  if (!save_over_disk_change_ok(b)) return -1;
  return save_now(b) < 0 ? -1 : 1;
}

int save_some_buffers(void) {
  Buffer *b = CBuf;
  do {
    if ((b->flags & BUFFER_MODIFIED) && !b->file.empty() && save_one(b) < 0) return -1;
    b = b->next;
  } while (b != CBuf);
  clear_message();
  return 1;
}

// Job control when the terminal has it; otherwise an interactive shell
// (never in batch mode, which has no one to type at it).
static void sys_suspend(void) {
  if (!sys_job_control_stop() && !Batch) Tev_Front_End->shell_escape();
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
  Kiln_execute_function("suspend_hook");
  if (Kiln_Error) return 0;
  reset_screen();
  sys_suspend();
  resume_after_suspend();
  return 1;
}

// The command table and the scripts reach the exits through these.
[[maybe_unused]] static const bool Exit_Hooks_Installed =
    (Exit_Hooks = {exit_tev, quit_tev, save_some_buffers, sys_spawn_cmd}, true);
