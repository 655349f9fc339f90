// tev386's shell service: command lines run with the relay's rules and
// every failure an editor error, the terminal given to the command and
// taken back, interrupts left to the command, and the shell of suspend.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "bindings/intrin.h"
#include "core/buffer.h"
#include "display/screen.h"
#include "display/window.h"
#include "dos/dosinit.h"
#include "dos/dosmouse.h"
#include "dos/dosshell.h"
#include "input/misc.h"
#include "input/sysdep.h"
#include "kiln/kiln.h"
#include "kiln/klerr.h"
#include "kiln/klstd.h"
#include "pc/pc.h"
#include "startup/main.h"

namespace {

std::string read_file(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_script(const std::string &path, const std::string &text) {
  std::ofstream(path) << text;
  chmod(path.c_str(), 0755);
}

void clear_errors(void) {
  Kiln_Error = 0;
  Error_Buffer[0] = 0;
}

// Each test in a directory of its own, made exclusively.
class DosShell : public ::testing::Test {
 protected:
  std::string dir, old_cwd;
  void SetUp() override {
    char tmpl[] = "/tmp/dosshell-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    old_cwd = cwd;
    ASSERT_EQ(chdir(dir.c_str()), 0);
    unsetenv("COMSPEC");
    Batch = 1;
    clear_errors();
  }
  void TearDown() override {
    Batch = 1;
    clear_errors();
    ASSERT_EQ(chdir(old_cwd.c_str()), 0);
    std::string rm = "rm -rf '" + dir + "'";
    ASSERT_EQ(system(rm.c_str()), 0);
  }
};

struct CommandCase {
  const char *line;
  int status;
  const char *error;   // the editor error shown, "" for none
  const char *file;    // a file the command wrote, or null
  const char *content; // what it holds
};

TEST_F(DosShell, CommandLinesRunWithTheRelaysRules) {
  write_script("both.sh", "echo out; echo err >&2\n");
  const CommandCase cases[] = {
      {"exit 3", 3, "", nullptr, nullptr},
      {"!true", 0, "", nullptr, nullptr},
      {"!false", 1, "", nullptr, nullptr},
      {"!no-such-program-here a b", -1, "Command not found.", nullptr, nullptr},
      {"no-such-program-here", 127, "", nullptr, nullptr},  // the shell's own error
      {"kill -TERM $$", 128 + 15, "", nullptr, nullptr},
      {"echo  a   b > out.txt", 0, "", "out.txt", "a b\n"},
      {"!echo a->b x>=y > args.txt", 0, "", "args.txt", "a->b x>=y\n"},
      {"!sh both.sh 2> err.txt", 0, "", "err.txt", "err\n"},
      {"!sh both.sh &> all.txt", 0, "", "all.txt", "out\nerr\n"},
      {"!echo kept >", 0, "", nullptr, nullptr},  // no target: no redirection
      {"touch ran > no/such/dir/out.txt", -1, "Unable to redirect stdout!", nullptr, nullptr},
  };
  struct stat out_before, out_after;
  ASSERT_EQ(fstat(1, &out_before), 0);
  for (const CommandCase &c : cases) {
    clear_errors();
    EXPECT_EQ(sys_System(c.line), c.status) << c.line;
    EXPECT_STREQ(Error_Buffer, c.error) << c.line;
    EXPECT_EQ(Kiln_Error != 0, *c.error != 0) << c.line;
    if (c.file) {
      EXPECT_EQ(read_file(c.file), c.content) << c.line;
    }
  }
  EXPECT_NE(access("ran", F_OK), 0);  // a failed redirection runs nothing
  ASSERT_EQ(fstat(1, &out_after), 0);
  EXPECT_EQ(out_before.st_ino, out_after.st_ino);
}

TEST_F(DosShell, ComspecCountsOnlyWhenItIsAProgram) {
  write_script("myshell", "#!/bin/sh\necho \"$@\" > seen.txt\nexit 5\n");
  setenv("COMSPEC", (dir + "/myshell").c_str(), 1);
  EXPECT_EQ(sys_System("one  two"), 5);
  EXPECT_EQ(read_file("seen.txt"), "-c one two\n");
  setenv("COMSPEC", (dir + "/seen.txt").c_str(), 1);  // not executable
  EXPECT_EQ(sys_System("exit 6"), 6);
  unsetenv("COMSPEC");
}

TEST_F(DosShell, SuspendShellIsTheUsersShellAlone) {
  const char *old = getenv("SHELL");
  std::string saved = old ? old : "";
  write_script("usershell", "#!/bin/sh\necho \"$#\" > count.txt\nexit 7\n");
  setenv("SHELL", (dir + "/usershell").c_str(), 1);
  EXPECT_EQ(dos_suspend_shell(), 7);
  EXPECT_EQ(read_file("count.txt"), "0\n");
  setenv("SHELL", (dir + "/no-such-shell").c_str(), 1);
  EXPECT_EQ(dos_suspend_shell(), -1);
  EXPECT_STREQ(Error_Buffer, "Shell not found.");
  if (old) setenv("SHELL", saved.c_str(), 1);
  else unsetenv("SHELL");
}

// ---- With the editor's terminal (the sim PC) ---------------------------------------------

class DosShellScreen : public DosShell {
 protected:
  void SetUp() override {
    DosShell::SetUp();
    Batch = 0;
    pc_sim_set_size(25, 80);
    PC_Current_Device = &PC_Sim_Device;
    ASSERT_EQ(pc_open(&PC_Sim_Device), 0);
    dos_get_terminfo();
    init_tty();
    init_display(1);
    static bool ready = init_Kiln() && init_tev_intrinsics();
    ASSERT_TRUE(ready);
    Buffer *b = make_buffer();
    switch_to_buffer(b);
    window_buffer(b);  // a window: taking the terminal back redraws it
  }
  void TearDown() override {
    reset_display();
    reset_tty();
    DosShell::TearDown();
  }
};

TEST_F(DosShellScreen, TheTerminalIsGivenToTheCommandAndTakenBack) {
  pc_mouse_set_position(0, 0);
  EXPECT_EQ(sys_System("exit 2"), 2);
  EXPECT_TRUE(pc_is_open());
  EXPECT_NE(JScreen, nullptr);
  int x, y, buttons;  // the mouse was opened afresh: the pointer is centred
  pc_mouse_state(&x, &y, &buttons);
  EXPECT_EQ(x, 40 * 8);
  EXPECT_EQ(y, 12 * 8);
  EXPECT_NE(X_Mouse_Poll_Hook, nullptr);

  // A failure is reported once the screen is back, so the redraw neither
  // shows nor clears it while the calling script still runs.
  EXPECT_EQ(sys_System("!no-such-program-here"), -1);
  EXPECT_STREQ(Error_Buffer, "Command not found.");
  EXPECT_NE(Kiln_Error, 0);
  EXPECT_TRUE(pc_is_open());
}

// An interrupt typed at the command reaches the editor's process group: it
// must end the command alone.
TEST_F(DosShellScreen, InterruptsAreTheCommandsNotTheEditors) {
  EXPECT_EQ(sys_System("kill -INT $PPID; exit 4"), 4);
  EXPECT_EQ(sys_System("kill -INT $$"), 128 + 2);  // the command keeps the default action
}

// Without job control (standard input is no terminal here) suspend runs
// the user's shell through the same service and redraws afterwards.
TEST_F(DosShellScreen, SuspendWithoutJobControlRunsTheShell) {
  if (isatty(0)) GTEST_SKIP() << "standard input is a terminal: suspend would stop the test";
  const char *old = getenv("SHELL");
  std::string saved = old ? old : "";
  write_script("usershell", "#!/bin/sh\necho \"$#\" > count.txt\n");
  setenv("SHELL", (dir + "/usershell").c_str(), 1);
  EXPECT_EQ(sys_spawn_cmd(), 1);
  EXPECT_EQ(read_file("count.txt"), "0\n");
  EXPECT_TRUE(pc_is_open());
  if (old) setenv("SHELL", saved.c_str(), 1);
  else unsetenv("SHELL");
}

}  // namespace
