// Start-up rules: the argument vector ("-secure" first only, the front-end
// hook, "-batch" and "-script" staying in place) and the library path; the
// fatal, orderly and cancelled exits.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/buffer.h"
#include "core/ins.h"
#include "core/undo.h"
#include "input/frontend.h"
#include "input/ledit.h"
#include "input/misc.h"
#include "kiln/klerr.h"
#include "startup/main.h"

struct Option_Case {
  std::vector<const char *> args;
  int hook_result;  // 0: no hook installed
  int want_secure, want_batch;
  std::vector<const char *> want_args;
};

static int Hook_Result;
static int consume_hook(int, char **) { return Hook_Result; }

TEST(Startup, ArgumentVector) {
  static const Option_Case cases[] = {
      {{"tev", "-secure", "-batch", "f"}, 0, 1, 1, {"tev", "-batch", "f"}},
      {{"tev", "-batch", "-secure"}, 0, 0, 1, {"tev", "-batch", "-secure"}},
      {{"tev", "-script", "s.kl", "x"}, 0, 0, 2, {"tev", "-script", "s.kl", "x"}},
      {{"tev", "f", "-batch"}, 0, 0, 0, {"tev", "f", "-batch"}},
      {{"tev", "-secure"}, 0, 1, 0, {"tev"}},
      {{"tev"}, 0, 0, 0, {"tev"}},
      {{"tev", "-Batch"}, 0, 0, 0, {"tev", "-Batch"}},
      {{"tev", "-x", "y", "-script", "s"}, 3, 0, 2, {"tev", "-script", "s"}},
      {{"tev", "-secure", "-x", "-batch"}, 2, 1, 1, {"tev", "-batch"}},
      {{"tev", "a"}, 1, 0, 0, {"tev", "a"}},
  };
  const Front_End *saved = Tev_Front_End;
  Front_End with_hook = *saved;
  Tev_Front_End = &with_hook;
  for (const Option_Case &c : cases) {
    std::vector<char *> v;
    for (const char *a : c.args) v.push_back(const_cast<char *>(a));
    v.push_back(nullptr);
    int argc = (int)c.args.size();
    char **argv = v.data();
    Batch = Tev_Secure_Mode = 0;
    Hook_Result = c.hook_result;
    with_hook.argc_argv = c.hook_result ? consume_hook : nullptr;
    apply_startup_options(&argc, &argv);
    EXPECT_EQ(Tev_Secure_Mode, c.want_secure) << c.args[1];
    EXPECT_EQ(Batch, c.want_batch) << c.args.size();
    ASSERT_EQ(argc, (int)c.want_args.size());
    for (int i = 0; i < argc; i++) EXPECT_STREQ(argv[i], c.want_args[i]);
  }
  Tev_Front_End = saved;
}

struct Library_Case {
  const char *root, *library, *program;
  std::string want_root, want_library;
};

TEST(Startup, LibraryPath) {
  std::string long_root = "/" + std::string(600, 'r');
  // An installed tree: PREFIX/bin/tev386 and PREFIX/share/tev/lib.
  char prefix_template[] = "/tmp/tev_prefix_XXXXXX";
  std::string prefix = mkdtemp(prefix_template);
  std::filesystem::create_directories(prefix + "/bin");
  std::filesystem::create_directories(prefix + "/share/tev/lib");
  std::string installed = prefix + "/bin/tev386";
  const Library_Case cases[] = {
      {"/opt/tev", nullptr, "/usr/bin/tev386", "/opt/tev", "/opt/tev/lib"},
      {"/opt/tev/", nullptr, "tev386", "/opt/tev/", "/opt/tev/lib"},
      {"/opt/tev", "/l1,/l2", "/usr/bin/tev386", "/opt/tev", "/l1,/l2"},
      {nullptr, "/only", "/usr/bin/tev386", "", "/only"},
      {nullptr, nullptr, "/no/such/bin/tev386", "", "/no/such/bin/"},
      {nullptr, nullptr, installed.c_str(), "", prefix + "/share/tev/lib"},
      {nullptr, "/only", installed.c_str(), "", "/only"},
      {prefix.c_str(), nullptr, installed.c_str(), prefix, prefix + "/lib"},
      {nullptr, nullptr, "./tev386", "", "./"},
      {"", "", "/b/tev386", "", "/b/"},
      {long_root.c_str(), nullptr, "x", long_root, long_root + "/lib"},
      // No directory in the program name: the running program's own.
      {nullptr, nullptr, "tev386", "", std::string(TEV_BINARY_DIR) + "/"},
  };
  for (const Library_Case &c : cases) {
    if (c.root) setenv("TEV_ROOT", c.root, 1);
    else unsetenv("TEV_ROOT");
    if (c.library) setenv("TEV_LIBRARY", c.library, 1);
    else unsetenv("TEV_LIBRARY");
    Tev_Root_Dir.clear();
    Tev_Library.clear();
    find_library(c.program);
    EXPECT_EQ(Tev_Root_Dir, c.want_root) << c.program;
    EXPECT_EQ(Tev_Library, c.want_library) << c.program;
  }
  std::filesystem::remove_all(prefix);
}

// ---- Exits -------------------------------------------------------------------


// A scratch directory, removed with everything in it at the end of the test.
struct Temp_Dir {
  std::string path;
  Temp_Dir() {
    char tmpl[] = "/tmp/tev_startup_XXXXXX";
    path = std::string(mkdtemp(tmpl)) + "/";
  }
  ~Temp_Dir() { std::filesystem::remove_all(path); }
};

static std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return in ? ss.str() : std::string("<missing>");
}

// A modified buffer visiting dir/name, holding text.
static Buffer *visiting(const std::string &dir, const char *name, const char *text, int flags) {
  Buffer *b = make_buffer();
  switch_to_buffer(b);
  ins_chars((const unsigned char *)text, (int)strlen(text));
  buffer_filename(dir.c_str(), name);
  b->flags |= BUFFER_MODIFIED | flags;
  return b;
}

TEST(Exit, FatalReportAndStatus) {
  EXPECT_EXIT(exit_error("boom", 0), testing::ExitedWithCode(255), "\a\rTEV \\(0.97.14\\): Fatal Error: boom\n");
  EXPECT_DEATH(exit_error("broken", 1), "Fatal Error: broken\nDumping Core.");
  // Interactive mode adds where the editor stood; the kept error follows the message.
  EXPECT_EXIT(
      {
        Batch = 0;
        visiting("/tmp/", "x", "abc", 0);
        msg_error("kept text");
        exit_error("late", 0);
      },
      testing::ExitedWithCode(255), "Fatal Error: late\nkept text\nCBuf: .*Point 3\n.*len = 3.*\nMax_LineNum: 1, LineNum: 1");
  // A jump with no recovery point armed is the start-up failure.
  EXPECT_EXIT({ Jump_Buffer_Ptr = nullptr; tev_longjmp(); }, testing::ExitedWithCode(255), "main: Fatal Error");
}

// The fatal exit writes autosave files only, never the visited file itself,
// even for buffers that are normally saved without asking.
TEST(Exit, FatalExitWritesAutosaveFilesOnly) {
  Temp_Dir tmp;
  const std::string &dir = tmp.path;
  { std::ofstream(dir + "f.txt") << "on disk\n"; }
  EXPECT_EXIT(
      {
        Buffer *b = visiting(dir, "f.txt", "edited\n", BUFFER_SAVE_NO_ASK);  // autosave files off
        b->hits = 1;
        exit_error("boom", 0);
      },
      testing::ExitedWithCode(255), "boom");
  EXPECT_EQ(slurp(dir + "f.txt"), "on disk\n");
  EXPECT_EQ(slurp(dir + "#f.txt#"), "edited\n");
}

// A failure inside the fatal exit's own autosave enters it again: the second
// entry goes straight to the report, autosaving nothing more.
static void fatal_again(int) { exit_error("again", 0); }

// Every write past 50000 bytes of a file fails, and each failure enters the
// fatal exit (the report on standard error stays below that size).
static void fail_writes_fatally(void) {
  struct sigaction sa = {};
  sa.sa_handler = fatal_again;
  sa.sa_flags = SA_NODEFER;  // each entry may fail again
  sigaction(SIGXFSZ, &sa, nullptr);
  struct rlimit r;
  r.rlim_cur = r.rlim_max = 50000;
  setrlimit(RLIMIT_FSIZE, &r);
}

TEST(Exit, FatalExitEnteredAgainReportsAndEnds) {
  Temp_Dir tmp;
  EXPECT_EXIT(
      {
        visiting(tmp.path, "later.txt", "small\n", BUFFER_AUTOSAVE)->hits = 1;
        std::string big(100000, 'e');
        visiting(tmp.path, "first.txt", big.c_str(), BUFFER_AUTOSAVE)->hits = 1;
        fail_writes_fatally();
        exit_error("boom", 0);
      },
      testing::ExitedWithCode(255), "Fatal Error: again\n");
  EXPECT_EQ(slurp(tmp.path + "#later.txt#"), "<missing>");
}

// Saving at exit widens first: the whole text reaches the file.
// A hangup or terminate is only noted; it ends the editor at a safe point,
// not while a save holds it, and autosaves every modified buffer, also one
// no command counted.
TEST(Exit, FatalSignalWaitsForTheSaveAndAutosaves) {
  Temp_Dir tmp;
  EXPECT_EXIT(
      {
        visiting(tmp.path, "s.txt", "by a script\n", BUFFER_AUTOSAVE);  // hits 0
        install_fatal_signal_handlers();
        hold_fatal_signals(1);
        raise(SIGHUP);
        act_on_fatal_signal();
        fprintf(stderr, "held\n");
        hold_fatal_signals(-1);
        fprintf(stderr, "not reached\n");
      },
      testing::ExitedWithCode(255), "held\n(.|\n)*Fatal Error: Hangup.\n");
  EXPECT_EQ(slurp(tmp.path + "#s.txt#"), "by a script\n");
}

TEST(Exit, SaveSomeBuffersWritesNarrowedBuffersWhole) {
  Temp_Dir tmp;
  const std::string &dir = tmp.path;
  Buffer *b = visiting(dir, "n.txt", "one\ntwo\nthree\n", BUFFER_SAVE_NO_ASK);
  goto_line(2);
  push_mark();
  narrow_to_lines();
  Buffer *other = make_buffer();
  switch_to_buffer(other);
  EXPECT_EQ(save_some_buffers(), 1);
  EXPECT_EQ(slurp(dir + "n.txt"), "one\ntwo\nthree\n");
  EXPECT_EQ(b->narrow, nullptr);
  EXPECT_FALSE(b->flags & BUFFER_MODIFIED);
  EXPECT_TRUE(b->flags & BUFFER_AUTOSAVE);
  EXPECT_EQ(CBuf, other);
}

// A save that cannot even start (no such directory) stops with a message.
TEST(Exit, SaveSomeBuffersReportsAFailedSave) {
  Temp_Dir tmp;
  Error_Buffer[0] = 0;
  Buffer *b = visiting(tmp.path + "nodir/", "x.txt", "text", BUFFER_SAVE_NO_ASK);
  EXPECT_EQ(save_some_buffers(), -1);
  EXPECT_EQ(std::string(Error_Buffer), "Error writing x.txt: no such directory " + tmp.path + "nodir/.");
  EXPECT_TRUE(b->flags & BUFFER_MODIFIED);
  b->flags &= ~BUFFER_MODIFIED;
  Error_Buffer[0] = 0;
  Kiln_Error = 0;
}

// Undoing a change that was saved at exit makes the buffer modified again.
TEST(Exit, UndoPastASaveKeepsTheBufferModified) {
  Temp_Dir tmp;
  Buffer *b = visiting(tmp.path, "u.txt", "abc", BUFFER_SAVE_NO_ASK);
  b->flags = (b->flags & ~BUFFER_MODIFIED) | BUFFER_UNDO;
  mark_undo_boundary(b);
  ins('x');
  mark_undo_boundary(b);
  EXPECT_EQ(save_some_buffers(), 1);
  EXPECT_EQ(slurp(tmp.path + "u.txt"), "abcx");
  EXPECT_FALSE(b->flags & BUFFER_MODIFIED);
  undo();
  EXPECT_EQ(std::string((char *)CLine->data, CLine->len), "abc");
  EXPECT_TRUE(b->flags & BUFFER_MODIFIED);
  b->flags &= ~BUFFER_MODIFIED;  // its directory goes with this test
}

TEST(Exit, OrderlyExits) {
  // Nothing to save: exit_tev quits with status 0.
  EXPECT_EXIT({ switch_to_buffer(make_buffer()); exit_tev(); }, testing::ExitedWithCode(0), "");
  // A buffer with unsaved changes and no answer (end of input is the abort):
  // exit_tev stays and says so with 1.
  Temp_Dir tmp;
  const std::string &dir = tmp.path;
  Batch = 1;
  int saved_stdin = dup(0);
  FILE *empty = fopen("/dev/null", "r");
  dup2(fileno(empty), 0);
  visiting(dir, "keep.txt", "text", 0);
  EXPECT_EQ(save_some_buffers(), -1);
  EXPECT_EQ(exit_tev(), 1);
  dup2(saved_stdin, 0);
  EXPECT_EQ(slurp(dir + "keep.txt"), "<missing>");
  // quit_tev leaves without asking.
  EXPECT_EXIT(quit_tev(), testing::ExitedWithCode(0), "");
}

TEST(Exit, SecureModeRefusesTheShell) {
  switch_to_buffer(make_buffer());
  Tev_Secure_Mode = 1;
  EXPECT_EQ(sys_spawn_cmd(), -1);
  EXPECT_STREQ(Error_Buffer, "Access to shell denied.");
  Tev_Secure_Mode = 0;
}
