// The relay program end to end: each case runs the real cmdrelay in a fresh
// scratch directory and checks what ran (calls.txt, written by relay_probe),
// where its standard streams went, and the result file.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

const char *const PROBE = "probe";  // comspec value meaning: relay_probe stands in for the shell

struct Relay_Case {
  const char *name;
  std::vector<std::string> args;  // cmdrelay's arguments
  const char *comspec;            // PROBE, another value, or nullptr for unset
  int close_stdout;               // start cmdrelay with handle 1 closed
  std::vector<std::pair<std::string, std::string>> before;  // files present before the run
  const char *calls;  // expected calls.txt; nullptr: nothing was run
  const char *out;    // what reached cmdrelay's own standard output
  const char *err;    // ... and its standard error
  std::vector<std::pair<std::string, const char *>> files;  // afterwards; nullptr: absent
  const char *result;  // the result file, exactly
};

const Relay_Case Cases[] = {
  {"ShellFormRedirectsStdout", {"relay_probe", "a", ">", "out.txt"}, PROBE, 0, {},
   "sh|-c|relay_probe a\nprog|a\n", "", "err:a\n", {{"out.txt", "out:a\n"}}, "0\n"},
  {"DefaultShellTruncatesTarget", {"echo hi > out.txt"}, nullptr, 0,
   {{"out.txt", "an older and longer text\n"}}, nullptr, "", "", {{"out.txt", "hi\n"}}, "0\n"},
  {"ComspecNotExecutableMeansBinSh", {"echo hi"}, "/nonexistent/shell", 0, {},
   nullptr, "hi\n", "", {}, "0\n"},
  {"DirectModeSeparateArguments", {"!relay_probe", "a", "b"}, PROBE, 0, {},
   "prog|a|b\n", "out:a b\n", "err:a b\n", {}, "0\n"},
  {"DirectModeMissingProgram", {"!no_such_program_xyz", "a"}, PROBE, 0, {},
   nullptr, "", "", {}, "-1\nCommand not found."},
  {"ShellReportsItsOwnMissingProgram", {"no_such_program_xyz"}, nullptr, 0, {},
   nullptr, "", nullptr, {}, "127\n"},
  {"PipeForcesTheShell", {"!relay_probe a | tr a-z A-Z"}, PROBE, 0, {},
   "sh|-c|relay_probe a | tr a-z A-Z\nprog|a\n", "OUT:A\n", "err:a\n", {}, "0\n"},
  {"StderrOnly", {"relay_probe a 2> err.txt"}, PROBE, 0, {},
   "sh|-c|relay_probe a\nprog|a\n", "out:a\n", "", {{"err.txt", "err:a\n"}}, "0\n"},
  {"BothStreamsOneFile", {"relay_probe a &> both.txt"}, PROBE, 0, {},
   "sh|-c|relay_probe a\nprog|a\n", "", "", {{"both.txt", "out:a\nerr:a\n"}}, "0\n"},
  {"LastTargetWins", {"relay_probe a > x.txt 2> y.txt"}, PROBE, 0, {},
   "sh|-c|relay_probe a\nprog|a\n", "", "", {{"x.txt", nullptr}, {"y.txt", "out:a\nerr:a\n"}},
   "0\n"},
  {"TrailingRedirectionWithoutFile", {"relay_probe a >"}, PROBE, 0, {},
   "sh|-c|relay_probe a\nprog|a\n", "out:a\n", "err:a\n", {}, "0\n"},
  {"SeveralBlanksBecomeOne", {"relay_probe   a", "", "b"}, PROBE, 0, {},
   "sh|-c|relay_probe a b\nprog|a|b\n", "out:a b\n", "err:a b\n", {}, "0\n"},
  {"TargetInMissingDirectoryRunsNothing", {"relay_probe a > nodir/out.txt"}, PROBE, 0, {},
   nullptr, "", "", {}, "-1\nUnable to redirect stdout!"},
  {"GreaterThanInsideWordsIsAnArgument", {"!relay_probe a->b x>=y 3>z > o.txt"}, PROBE, 0, {},
   "prog|a->b|x>=y|3>z\n", "", "err:a->b x>=y 3>z\n", {{"o.txt", "out:a->b x>=y 3>z\n"}},
   "0\n"},
  {"ExitStatus", {"!relay_probe exit=3"}, PROBE, 0, {},
   "prog|exit=3\n", "out:exit=3\n", "err:exit=3\n", {}, "3\n"},
  {"DeathBySignal", {"!relay_probe sig=15"}, PROBE, 0, {},
   "prog|sig=15\n", "out:sig=15\n", "err:sig=15\n", {}, "143\n"},
  {"StdoutClosedCannotBeSaved", {"relay_probe a > o.txt"}, PROBE, 1, {},
   nullptr, nullptr, "", {{"o.txt", nullptr}}, "-1\nUnable to dup stdout"},
};

void PrintTo(const Relay_Case &c, std::ostream *os) { *os << c.name; }

std::string read_file(const std::string &path, bool *exists = nullptr) {
  std::ifstream in(path, std::ios::binary);
  if (exists) *exists = bool(in);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string probe_dir() {
  std::string p = RELAY_PROBE_PATH;
  return p.substr(0, p.rfind('/'));
}

// A fresh directory: DIR/run is the relay's current directory, DIR/out and
// DIR/err receive its own standard streams.
std::string make_scratch(const std::string &name) {
  std::string dir = std::string(RELAY_SCRATCH_DIR) + "/" + name;
  std::string cmd = "rm -rf '" + dir + "' && mkdir -p '" + dir + "/run'";
  EXPECT_EQ(system(cmd.c_str()), 0);
  return dir;
}

// Runs cmdrelay and returns its own exit code.
int run_relay(const std::string &dir, const std::vector<std::string> &args, const char *comspec,
              int close_stdout) {
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(CMDRELAY_PATH));
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir((dir + "/run").c_str()) != 0) _exit(201);
    int out = open((dir + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open((dir + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(202);
    close(out);
    close(err);
    if (close_stdout) close(1);
    setenv("PATH", (probe_dir() + ":/usr/bin:/bin").c_str(), 1);
    if (!comspec)
      unsetenv("COMSPEC");
    else
      setenv("COMSPEC", comspec == PROBE ? RELAY_PROBE_PATH : comspec, 1);
    execv(CMDRELAY_PATH, argv.data());
    _exit(203);
  }
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

class RelayCase : public testing::TestWithParam<Relay_Case> {};

TEST_P(RelayCase, Runs) {
  const Relay_Case &c = GetParam();
  std::string dir = make_scratch(c.name), run = dir + "/run/";
  for (const auto &f : c.before) write_file(run + f.first, f.second);

  EXPECT_EQ(run_relay(dir, c.args, c.comspec, c.close_stdout), 0);

  bool ran;
  std::string calls = read_file(run + "calls.txt", &ran);
  if (c.calls)
    EXPECT_EQ(calls, c.calls);
  else
    EXPECT_FALSE(ran) << calls;
  if (c.out) {
    EXPECT_EQ(read_file(dir + "/out"), c.out);
  }
  if (c.err) {
    EXPECT_EQ(read_file(dir + "/err"), c.err);
  }
  for (const auto &f : c.files) {
    bool exists;
    std::string text = read_file(run + f.first, &exists);
    if (f.second)
      EXPECT_EQ(text, f.second) << f.first;
    else
      EXPECT_FALSE(exists) << f.first;
  }
  EXPECT_EQ(read_file(run + "tevshell.tmp"), c.result);
}

INSTANTIATE_TEST_SUITE_P(Table, RelayCase, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<Relay_Case> &info) {
                           return std::string(info.param.name);
                         });

// A result-file name planted as a link to another file: the link is
// replaced, the file it pointed at is untouched, and only the owner may read.
TEST(RelayResult, PlantedLinkIsNotFollowed) {
  std::string dir = make_scratch("PlantedLink"), run = dir + "/run/";
  write_file(dir + "/victim", "keep me\n");
  ASSERT_EQ(symlink((dir + "/victim").c_str(), (run + "tevshell.tmp").c_str()), 0);

  EXPECT_EQ(run_relay(dir, {"!relay_probe"}, PROBE, 0), 0);

  EXPECT_EQ(read_file(dir + "/victim"), "keep me\n");
  struct stat st;
  ASSERT_EQ(lstat((run + "tevshell.tmp").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(read_file(run + "tevshell.tmp"), "0\n");
}

// When the result file cannot be made the relay's own exit code says so.
TEST(RelayResult, UncreatableResultFileGivesMinusOne) {
  std::string dir = make_scratch("Uncreatable"), run = dir + "/run/";
  ASSERT_EQ(mkdir((run + "tevshell.tmp").c_str(), 0755), 0);
  write_file(run + "tevshell.tmp/keep", "x");

  EXPECT_EQ(run_relay(dir, {"!relay_probe"}, PROBE, 0), 255);
  EXPECT_EQ(read_file(run + "calls.txt"), "prog\n");
}

// No fixed-size line or argument buffers: thousands of words and one long
// word arrive whole, in direct mode and through the shell.
TEST(RelayLimits, LongLinesAndManyWordsArriveWhole) {
  std::vector<std::string> args = {"!relay_probe"};
  std::string expected = "prog";
  for (int i = 0; i < 5000; i++) {
    args.push_back("w" + std::to_string(i));
    expected += "|w" + std::to_string(i);
  }
  std::string big(60000, 'x');
  args.push_back(big);
  expected += "|" + big + "\n";

  std::string dir = make_scratch("ManyWords"), run = dir + "/run/";
  EXPECT_EQ(run_relay(dir, args, PROBE, 0), 0);
  EXPECT_EQ(read_file(run + "calls.txt"), expected);
  EXPECT_EQ(read_file(run + "tevshell.tmp"), "0\n");

  dir = make_scratch("LongShellLine");
  run = dir + "/run/";
  EXPECT_EQ(run_relay(dir, {"relay_probe", big, ">", "o.txt"}, PROBE, 0), 0);
  EXPECT_EQ(read_file(run + "calls.txt"), "sh|-c|relay_probe " + big + "\nprog|" + big + "\n");
  EXPECT_EQ(read_file(run + "o.txt"), "out:" + big + "\n");
}

}  // namespace
