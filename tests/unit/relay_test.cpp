// Shell command lines: the parse as a table in both shell conventions, the
// shell choice, and running (messages, statuses, handles put back).
#include "relay/relay.h"

#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A regular file without execute permission.
const char *plain_file() {
  // Static, because the pointer returned must stay valid after the call.
  static const char path[] = TEV_BINARY_DIR "/relay_test_plain";
  FILE *f = fopen(path, "w");
  if (f) fclose(f);
  chmod(path, 0644);
  return path;
}

typedef std::vector<std::string> Words;

struct Parse_Case {
  // Decides how the words reach the shell: SH joins them with single spaces into one argument
  // after -c, DOS passes each word as its own argument.
  const Relay_Shell_Convention *conv;
  const char *line;
  Words argv;
  // RELAY_DIRECT means that no shell is used. A pipe cancels it: "!prog | more" goes to /bin/sh
  // with flags 0.
  int flags;
  // One name serves both streams: "a > x 2> y" sets both flags and keeps only y. Words after the
  // name are dropped, as in "a > x b c". Without a name, as in "dir >", no flag is set.
  const char *target;
};

const Relay_Shell_Convention *const SH = &Relay_Posix_Shell;
const Relay_Shell_Convention *const DOS = &Relay_Dos_Shell;
const int OUT = RELAY_STDOUT, ERR = RELAY_STDERR, DIRECT = RELAY_DIRECT;

// The shell given to the parse is the convention's default.
const Parse_Case Parse_Cases[] = {
  {SH, "dir > out.txt", {"/bin/sh", "-c", "dir"}, OUT, "out.txt"},
  {SH, "  !prog a b", {"prog", "a", "b"}, DIRECT, ""},
  {SH, "!  prog a", {"prog", "a"}, DIRECT, ""},
  {SH, "!prog | more", {"/bin/sh", "-c", "prog | more"}, 0, ""},
  {SH, "!prog a|b", {"/bin/sh", "-c", "prog a|b"}, 0, ""},
  {SH, "cc x.c 2> errs", {"/bin/sh", "-c", "cc x.c"}, ERR, "errs"},
  {SH, "make &> log", {"/bin/sh", "-c", "make"}, OUT | ERR, "log"},
  {SH, "make 1> log", {"/bin/sh", "-c", "make"}, OUT, "log"},
  {SH, "make >> log", {"/bin/sh", "-c", "make"}, OUT, "log"},
  {SH, "cmd > out 2>&1", {"/bin/sh", "-c", "cmd"}, OUT | ERR, "out"},
  {SH, "a > x 2> y", {"/bin/sh", "-c", "a"}, OUT | ERR, "y"},
  {SH, "a > x b c", {"/bin/sh", "-c", "a"}, OUT, "x"},
  {SH, "!prog a > o", {"prog", "a"}, DIRECT | OUT, "o"},
  {SH, "dir >", {"/bin/sh", "-c", "dir"}, 0, ""},
  {SH, "> out", {"/bin/sh", "-c", ""}, OUT, "out"},
  {SH, "ls    -l \t  x  ", {"/bin/sh", "-c", "ls -l x"}, 0, ""},
  {SH, "", {"/bin/sh"}, 0, ""},
  {SH, "   ", {"/bin/sh"}, 0, ""},
  {SH, "!", {}, DIRECT, ""},
  // A ">" elsewhere in a word is the argument's own.
  {SH, "grep -e a->b f", {"/bin/sh", "-c", "grep -e a->b f"}, 0, ""},
  {SH, "awk '$1>5' f", {"/bin/sh", "-c", "awk '$1>5' f"}, 0, ""},
  {SH, "!test x>=y 3> z", {"test", "x>=y", "3>", "z"}, DIRECT, ""},
  {SH, "!rm a>b > c", {"rm", "a>b"}, DIRECT | OUT, "c"},
  // The command interpreter of DOS gets the words as they are.
  {DOS, "dir > out.txt", {"command.com", "/c", "dir"}, OUT, "out.txt"},
  {DOS, "dir   /w  a", {"command.com", "/c", "dir", "/w", "a"}, 0, ""},
  {DOS, "", {"command.com"}, 0, ""},
  {DOS, "!prog a", {"prog", "a"}, DIRECT, ""},
  {DOS, "type x | more", {"command.com", "/c", "type", "x", "|", "more"}, 0, ""},
};

TEST(RelayParse, Table) {
  for (const Parse_Case &c : Parse_Cases) {
    Relay_Command cmd;
    // The default shell is passed rather than the result of relay_shell, which depends on COMSPEC.
    relay_parse(c.line, c.conv->default_shell, c.conv, &cmd);
    EXPECT_EQ(cmd.argv, c.argv) << '"' << c.line << '"';
    EXPECT_EQ(cmd.flags, c.flags) << '"' << c.line << '"';
    EXPECT_EQ(cmd.target, c.target) << '"' << c.line << '"';
  }
}

TEST(RelayParse, LongLinesAndManyWords) {
  std::string line = "!prog", big(200000, 'y');
  // Word i lands at argv[i + 1], after prog, so w19998 is argv[19999]. With prog, 20000 words and
  // the long one, the size is 20002.
  for (int i = 0; i < 20000; i++) line += " w" + std::to_string(i);
  line += " " + big + " > " + big;
  Relay_Command cmd;
  relay_parse(line.c_str(), "/bin/sh", SH, &cmd);
  ASSERT_EQ(cmd.argv.size(), 20002u);
  EXPECT_EQ(cmd.argv[19999], "w19998");
  EXPECT_EQ(cmd.argv.back(), big);
  EXPECT_EQ(cmd.flags, DIRECT | OUT);
  EXPECT_EQ(cmd.target, big);
}

struct Shell_Case {
  const Relay_Shell_Convention *conv;
  const char *comspec;  // nullptr: unset
  const char *shell;
};

// Under SH a COMSPEC value is taken only if it names an executable file that is not a directory;
// otherwise the default is used. The DOS row's path comes back as given.
TEST(RelayShell, ComspecOrDefault) {
  const Shell_Case cases[] = {
    {SH, nullptr, "/bin/sh"},
    {SH, "", "/bin/sh"},
    {SH, "/bin/true", "/bin/true"},
    {SH, "/bin", "/bin/sh"},            // a directory
    {SH, "/no/such/shell", "/bin/sh"},
    {DOS, nullptr, "command.com"},
    {DOS, "C:\\DOS\\COMMAND.COM", "C:\\DOS\\COMMAND.COM"},
  };
  const Shell_Case plain = {SH, plain_file(), "/bin/sh"};  // not executable
  const char *old = getenv("COMSPEC");
  // Copied because the setenv and unsetenv calls below may invalidate what getenv returned; old
  // then serves only to tell unset from empty.
  std::string saved = old ? old : "";
  std::vector<Shell_Case> all(std::begin(cases), std::end(cases));
  all.push_back(plain);
  for (const Shell_Case &c : all) {
    if (c.comspec)
      setenv("COMSPEC", c.comspec, 1);
    else
      unsetenv("COMSPEC");
    EXPECT_EQ(relay_shell(c.conv), c.shell) << (c.comspec ? c.comspec : "(unset)");
  }
  if (old)
    setenv("COMSPEC", saved.c_str(), 1);
  else
    unsetenv("COMSPEC");
}

// ---- Running ----

std::vector<std::string> Reported;
void collect(const char *message) { Reported.push_back(message); }

// Builds the command without relay_parse, so a test can pair any argv with any flags. Clearing
// Reported first leaves only this run's messages in it.
int run(const Words &argv, int flags, const char *target = "") {
  Reported.clear();
  Relay_Command cmd = {argv, flags, target};
  return relay_run(&cmd, collect);
}

// The total includes the "." and ".." entries and the descriptor opendir itself holds, so only a
// comparison of two counts means something.
int count_open_fds() {
  int n = 0;
  DIR *d = opendir("/proc/self/fd");
  while (readdir(d)) n++;
  closedir(d);
  return n;
}

// An exit status comes back as it is, a death by signal as 128 plus its number (SIGTERM is 15,
// giving 143) and a failed start as -1. For a missing program, RELAY_DIRECT decides between
// "Command not found." and "Shell not found."
TEST(RelayRun, StatusesAndStartFailures) {
  struct {
    Words argv;
    int flags;
    int status;
    const char *message;  // nullptr: none
  } cases[] = {
    {{"/bin/sh", "-c", "exit 7"}, DIRECT, 7, nullptr},
    {{"/bin/sh", "-c", "kill -TERM $$"}, DIRECT, 128 + SIGTERM, nullptr},
    {{"no_such_program_xyz"}, DIRECT, -1, "Command not found."},
    {{}, DIRECT, -1, "Command not found."},
    {{"/no/such/shell", "-c", "true"}, 0, -1, "Shell not found."},
    {{plain_file()}, DIRECT, -1, "Unknown Error."},  // exists, not executable
  };
  for (const auto &c : cases) {
    EXPECT_EQ(run(c.argv, c.flags), c.status) << c.argv.size();
    EXPECT_EQ(Reported, c.message ? Words{c.message} : Words{});
  }
}

// The program gets the default SIGPIPE action even when the caller ignores it.
TEST(RelayRun, ProgramGetsDefaultSigpipe) {
  // An ignored signal stays ignored across exec, so without a reset in the child the shell would
  // survive kill -PIPE and not end with 128 + 13 = 141.
  void (*old)(int) = signal(SIGPIPE, SIG_IGN);
  EXPECT_EQ(run({"/bin/sh", "-c", "kill -PIPE $$"}, DIRECT), 128 + SIGPIPE);
  signal(SIGPIPE, old);
}

// Each failure is reported in turn; nothing runs; handles come back and no
// descriptor is left open.
TEST(RelayRun, FailedRedirectionReportsEachAndRunsNothing) {
  // A writable array, because mkdtemp puts the final name in place of the X's.
  char dir[] = "/tmp/relay_test_XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  // The command would create this file, so its absence afterwards shows that nothing ran.
  std::string mark = std::string(dir) + "/ran";
  struct stat before, after;
  ASSERT_EQ(fstat(1, &before), 0);
  int fds = count_open_fds();

  std::string target = std::string(dir) + "/missing/out";
  EXPECT_EQ(run({"/bin/sh", "-c", "touch " + mark}, DIRECT | OUT | ERR, target.c_str()), -1);
  EXPECT_EQ(Reported, (Words{"Unable to redirect stdout!", "Unable to redirect stderr!"}));
  EXPECT_NE(access(mark.c_str(), F_OK), 0);

  ASSERT_EQ(fstat(1, &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(count_open_fds(), fds);
  rmdir(dir);
}

// Both streams share one open file, so their output interleaves in order.
TEST(RelayRun, BothStreamsShareOneFile) {
  char dir[] = "/tmp/relay_test_XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  std::string target = std::string(dir) + "/both";
  int fds = count_open_fds();
  // With two separate opens each stream would keep its own offset: 2 would overwrite 1 at offset
  // 0, and only 2 and 3 would remain.
  EXPECT_EQ(run({"/bin/sh", "-c", "echo 1; echo 2 >&2; echo 3"}, DIRECT | OUT | ERR,
                target.c_str()), 0);
  EXPECT_TRUE(Reported.empty());
  EXPECT_EQ(count_open_fds(), fds);
  FILE *f = fopen(target.c_str(), "r");
  ASSERT_TRUE(f);
  char text[64] = {0};
  size_t n = fread(text, 1, sizeof text - 1, f);
  fclose(f);
  EXPECT_EQ(std::string(text, n), "1\n2\n3\n");
  // rmdir removes only an empty directory, so the file goes first.
  unlink(target.c_str());
  rmdir(dir);
}

}  // namespace
