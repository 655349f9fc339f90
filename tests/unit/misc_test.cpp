// The input queue (8-bit splitting, translation, limits, pending input,
// flushing, batch keys) and the file-name services under both path
// conventions, as tables; directories, directory search and random numbers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "input/misc.h"
#include "kiln/klerr.h"
#include "kiln/klkeymap.h"
#include "kiln/klparse.h"
#include "kiln/klstd.h"
#include "kiln/kltypes.h"
#include "startup/main.h"

// ---- A platform key source of our own ------------------------------------------

static std::deque<int> Platform_Keys;

// An empty queue is a test failure, not a wait, so code that reads one key too many is reported at
// once. The 0 only lets the caller go on.
static int fake_getkey(void)
{
  if (Platform_Keys.empty()) {
    ADD_FAILURE() << "read past the platform keys";
    return 0;
  }
  int c = Platform_Keys.front();
  Platform_Keys.pop_front();
  return c;
}

static int fake_pending(int) { return !Platform_Keys.empty(); }

// The input code keeps its state in globals, so the fixture sets the ones these tests use to a
// known value before each test: hooks on the fake source, empty queues, both 8-bit options off,
// and a translation table that maps each byte to itself.
class InputQueue : public ::testing::Test {
 protected:
  void SetUp() override
  {
    Sys_Getkey_Function = fake_getkey;
    Sys_Input_Pending_Function = fake_pending;
    Platform_Keys.clear();
    Input_Buffer_Len = 0;
    Meta_Char = -1;
    DEC_8Bit_Hack = 0;
    KLKeyBoard_Quit = 0;
    Batch = 0;
    for (int i = 0; i < 256; i++) KeyBoard_Xlate[i] = (unsigned char)i;
  }
  void TearDown() override
  {
    // SetUp gives the globals their plain values but also installs the fake hooks, so the hooks
    // must be cleared after it, not before.
    SetUp();
    Sys_Getkey_Function = nullptr;
    Sys_Input_Pending_Function = nullptr;
  }
  // Counts keys as my_getkey hands them out, so an 8-bit key that splits counts as two. Asking for
  // more than the sources hold ends in the failure inside fake_getkey.
  static std::vector<int> read_keys(size_t n)
  {
    std::vector<int> out;
    while (n--) out.push_back(my_getkey());
    return out;
  }
};

// One row: the option values, the keys offered by either source, and the keys a reader must get. A
// meta of -1 and a dec of 0 turn the two options off. The size of want also decides how many keys
// are read.
struct Split_Case {
  const char *what;
  int meta, dec;
  std::vector<int> platform;  // keys from the platform
  std::string queued;         // keys already in the queue
  std::vector<int> want;
};

// A meta split gives the prefix and the key less 128: 225 becomes 27, 97. A DEC split gives 27 and
// the key less 128 plus the option: 155 becomes 27, 91, since 155 - 128 + 64 = 91. Values are cut
// to a byte, so a prefix of 300 arrives as 300 - 256 = 44. With the option at 128, 155 would give
// 27 + 128 = 155 again, so that key must come through unsplit.
static const Split_Case Split_Cases[] = {
    {"meta prefix", 27, 0, {225}, "", {27, 97}},
    {"DEC control", -1, 64, {155}, "", {27, 91}},
    {"both off", -1, 0, {225, 155}, "", {225, 155}},
    {"DEC leaves other 8-bit keys", -1, 64, {225}, "", {225}},
    {"DEC before meta", 27, 64, {155, 225}, "", {27, 91, 27, 97}},
    {"meta as a byte", 300, 0, {225}, "", {44, 97}},
    {"DEC result as a byte", -1, 250, {129}, "", {27, 251}},
    {"DEC of 128 would repeat the key", -1, 128, {155}, "", {155}},
    {"queued meta key", 27, 0, {}, "\xE1x", {27, 97, 'x'}},
    {"queued DEC key", -1, 64, {}, "\x9B", {27, 91}},
    {"queued 8-bit key, both off", -1, 0, {}, "\xE1", {225}},
};

TEST_F(InputQueue, EightBitKeysSplit)
{
  for (const Split_Case &c : Split_Cases) {
    // The rows share one test body, so the fixture's reset is repeated here. Otherwise a key left
    // over by one failing row would spoil the rows after it.
    SetUp();
    Meta_Char = c.meta;
    DEC_8Bit_Hack = c.dec;
    Platform_Keys.assign(c.platform.begin(), c.platform.end());
    buffer_keystring(c.queued.data(), (int)c.queued.size());
    EXPECT_EQ(read_keys(c.want.size()), c.want) << c.what;
    // A key still queued after the wanted ones are read would mean the split gave more than the
    // row lists.
    EXPECT_EQ(Input_Buffer_Len, 0) << c.what;
  }
}

TEST_F(InputQueue, TranslationTable)
{
  map_character('a', 'b');
  // 200 is 128 + 72, so this mapping shows the order of the steps: key 1 is translated first, and
  // the result is then split by the meta prefix into 27, 72.
  map_character(1, 200);
  map_character(-1, 'x');   // out of range: ignored
  map_character('c', 256);
  Meta_Char = 27;
  Platform_Keys = {'a', 1, 'c'};
  // Three platform keys give four: 'a' is mapped to 'b', key 1 becomes the pair 27, 72, and 'c' is
  // unchanged because a target of 256 does not fit the table.
  EXPECT_EQ(read_keys(4), (std::vector<int>{'b', 27, 72, 'c'}));
  // Pushed-back keys are not translated again.
  ungetkey('a');
  EXPECT_EQ(my_getkey(), 'a');
}

TEST_F(InputQueue, PushesBeyond37KeysAreDroppedWhole)
{
  // The two ungetkey calls put keys in front of the queue and buffer_keystring adds at its end:
  // "bc", then "abc", then "abcde".
  ungetkey_string("bc", 2);
  ungetkey('a');
  buffer_keystring("de", 2);
  EXPECT_EQ(Input_Buffer_Len, 5);
  EXPECT_EQ(std::string((char *)Input_Buffer, 5), "abcde");

  // 5 + 32 = 37 fills the queue exactly, so a push that just fits must still be taken.
  std::string fill(32, 'x');
  buffer_keystring(fill.data(), 32);
  EXPECT_EQ(Input_Buffer_Len, 37);
  // On the full queue all three ways of pushing must leave it as it was. The next key read is
  // still 'a', so nothing was put in front.
  ungetkey('z');
  buffer_keystring("z", 1);
  ungetkey_string("zz", 2);
  EXPECT_EQ(Input_Buffer_Len, 37);
  EXPECT_EQ(my_getkey(), 'a');
  ungetkey_string("zz", 2);  // 36 + 2 would not fit either
  EXPECT_EQ(Input_Buffer_Len, 36);
  // One key fits where two did not, which shows that the earlier push was refused for its length
  // and not because the queue was closed to pushes.
  ungetkey('z');
  EXPECT_EQ(my_getkey(), 'z');
}

TEST_F(InputQueue, InputPendingReadsAheadOnce)
{
  // With the queue and the platform both empty there is nothing to report.
  EXPECT_EQ(input_pending(0), 0);
  // The two mappings form a chain, 'a' to 'b' to 'c', so a key translated both when read ahead and
  // when fetched would come out as 'c'.
  map_character('a', 'b');
  map_character('b', 'c');
  Platform_Keys = {'a'};
  EXPECT_NE(input_pending(3), 0);
  // To answer, input_pending has taken the key from the platform, so the key must now wait in the
  // queue for my_getkey.
  EXPECT_TRUE(Platform_Keys.empty());
  EXPECT_EQ(my_getkey(), 'b');  // translated once
  buffer_keystring("xyz", 3);
  // With keys already queued, the result is their number and not just a yes or no.
  EXPECT_EQ(input_pending(0), 3);
}

TEST_F(InputQueue, FlushDiscardsQueueAndTypeAhead)
{
  buffer_keystring("abc", 3);
  // The 0 in the middle must not end the draining early, and the loop must also stop in time,
  // because reading past 'r' fails in fake_getkey.
  Platform_Keys = {'q', 0, ';', 'r'};
  // The flag is set beforehand so that the check at the end can tell a restored value from one
  // that was merely cleared.
  KLKeyBoard_Quit = 1;
  flush_input();
  EXPECT_EQ(Input_Buffer_Len, 0);
  EXPECT_TRUE(Platform_Keys.empty());
  EXPECT_EQ(KLKeyBoard_Quit, 1);  // restored afterwards
}

// A missing key source must not be called. The reader gets the abort key and the quit flag is
// raised, so a caller that looks at either one can stop.
TEST_F(InputQueue, NoPlatformSourceIsAnAbort)
{
  Sys_Getkey_Function = nullptr;
  EXPECT_EQ(my_getkey(), ABORT_KEY);
  EXPECT_EQ(KLKeyBoard_Quit, 1);
}

// Standard input replaced by a pipe holding the given text.
class Stdin_Pipe {
 public:
  // The whole text is written before anyone reads, so it must fit into the pipe's own buffer. The
  // write end is then closed, because the reader sees the end of input only when no writer is
  // left.
  explicit Stdin_Pipe(const std::string &text)
  {
    int p[2];
    saved_ = dup(0);
    EXPECT_EQ(pipe(p), 0);
    EXPECT_EQ(write(p[1], text.data(), text.size()), (ssize_t)text.size());
    close(p[1]);
    dup2(p[0], 0);
    close(p[0]);
  }
  // Puts the saved descriptor back as standard input. This also closes the last read end of the
  // pipe.
  ~Stdin_Pipe()
  {
    dup2(saved_, 0);
    close(saved_);
  }

 private:
  int saved_;
};

TEST_F(InputQueue, BatchKeysOneLineEachThenAbort)
{
  // Each line gives only its first character: the long line gives 'b', the empty line its newline,
  // and the last line 'l' although no newline ends it.
  Stdin_Pipe in("a\nbcdefghijklmnopq\n\ny\nlast");
  Batch = 1;
  ungetkey('Q');  // queued keys come first
  EXPECT_EQ(read_keys(6), (std::vector<int>{'Q', 'a', 'b', '\n', 'y', 'l'}));
  EXPECT_EQ(KLKeyBoard_Quit, 0);
  // All five lines are used by now, so a nonzero answer in batch mode does not promise another
  // real key: the read that follows gives the abort key.
  EXPECT_NE(input_pending(0), 0);  // the next line is the next key
  EXPECT_EQ(my_getkey(), ABORT_KEY);
  EXPECT_EQ(KLKeyBoard_Quit, 1);
  EXPECT_EQ(my_getkey(), ABORT_KEY);  // and stays so
  buffer_keystring("k", 1);
  flush_input();  // batch input is not type-ahead: only the queue goes
  EXPECT_EQ(Input_Buffer_Len, 0);
}

// ---- File names ------------------------------------------------------------------

class FileNames : public ::testing::Test {
 protected:
  // Path_Style is a global that the file-name services read on each call, so a test that switches
  // to DOS must not leave it so for the next one.
  void TearDown() override { Path_Style = PATH_STYLE_POSIX; }
};

struct Expand_Case {
  const char *name;
  const char *want;
};

// The working directory and home are both /home/u/. A "~/" or a doubled slash inside a name starts
// the path afresh, so "x/~/y" drops the x and "a/b//c/d" becomes "/c/d", while a doubled slash at
// the very start is kept. ".." stops at the root. A "~" with no slash after it is an ordinary
// name.
static const Expand_Case Posix_Expand_Cases[] = {
    {"x.txt", "/home/u/x.txt"},
    {"~/x.txt", "/home/u/x.txt"},
    {"x/~/y", "/home/u/y"},
    {"~", "/home/u/~"},
    {"/../x", "/x"},
    {"/../../x", "/x"},
    {"../x", "/home/x"},
    {"a/./b", "/home/u/a/b"},
    {"/a/b/../c", "/a/c"},
    {"a/b//c/d", "/c/d"},
    {"//x/../y", "//y"},
    {"/p/v1./x", "/p/v1./x"},      // components that end in dots are names
    {"/a/b../c", "/a/b../c"},
    {"/a/.hidden/./b", "/a/.hidden/b"},
    {"/a/b/..", "/a/b/.."},        // a trailing "." or ".." stays
    {"dir/", "/home/u/dir/"},
    {"a\\b", "/home/u/a\\b"},      // a backslash is a byte like any other
    {"C:foo/../bar", "/home/u/bar"}, // no drives
};

static const Expand_Case Dos_Expand_Cases[] = {
    {"a/./b", "C:\\D\\a\\b"},
    {"C:foo/../bar", "C:\\bar"},
    {"/../x", "\\x"},
    {"~/x.txt", "C:\\Users\\u\\x.txt"},
    {"a/b//c/d", "\\c\\d"},
    {"x/D:/y", "D:\\y"},
    {"C:", "C:\\"},
    {"C:..\\x", "C:\\x"},
    {"..\\..\\..\\x", "C:\\x"},
    {"/p/v1./x", "\\p\\v1.\\x"},
    {"\\\\srv\\s\\..\\x", "\\\\srv\\x"},
};

TEST_F(FileNames, ExpandPosix)
{
  for (const Expand_Case &c : Posix_Expand_Cases)
    EXPECT_EQ(expand_filename_from(c.name, "/home/u/", "/home/u/"), c.want) << c.name;
  // With no home the tilde stands for the root. A home of "/" gives the same text, without a
  // doubled slash.
  EXPECT_EQ(expand_filename_from("~/x", "/w/", nullptr), "/x");  // HOME unset
  EXPECT_EQ(expand_filename_from("~/x", "/w/", "/"), "/x");
}

TEST_F(FileNames, ExpandDos)
{
  Path_Style = PATH_STYLE_DOS;
  for (const Expand_Case &c : Dos_Expand_Cases)
    EXPECT_EQ(expand_filename_from(c.name, "C:\\D\\", "C:/Users/u"), c.want) << c.name;
}

TEST_F(FileNames, LongPathsAreRefusedNotCut)
{
  // The accepted path has 1 + 4000 + 2 = 4003 bytes and the refused one 1 + 4000 + 1 + 200 = 4202,
  // so the POSIX limit lies between them. A refusal is an empty string, never a shortened path
  // that could name some other file.
  std::string dir(4000, 'd');
  std::string ok = "/" + dir + "/f";
  EXPECT_EQ(expand_filename_from(ok.c_str(), "/", "/"), ok);
  std::string too_long = "/" + dir + "/" + std::string(200, 'f');
  EXPECT_EQ(expand_filename_from(too_long.c_str(), "/", "/"), "");
  Path_Style = PATH_STYLE_DOS;
  // 303 bytes are too many under DOS rules, though far fewer than POSIX rules accept. Each service
  // refuses in its own way: an empty string or a 0.
  std::string dos = "C:\\" + std::string(300, 'd');
  EXPECT_EQ(expand_filename_from(dos.c_str(), "C:\\", "C:\\"), "");
  EXPECT_EQ(make_directory(dos.c_str()), 0);
  EXPECT_EQ(msdos_pinhead_fix_dir(dos.c_str()), "");
}

TEST_F(FileNames, ExpandUsesTheWorkingDirectoryAndHome)
{
  std::string cwd;
  ASSERT_EQ(get_current_dir(cwd), 0);
  EXPECT_EQ(cwd.back(), '/');
  EXPECT_EQ(std::string(expand_filename("a/../b")), cwd + "b");
  const char *home = getenv("HOME");
  // The value is copied because the setenv below may invalidate the pointer from getenv. After
  // that, home serves only to tell whether HOME was set at all.
  std::string saved = home ? home : "";
  setenv("HOME", "/somewhere/", 1);
  EXPECT_STREQ(expand_filename("~/x"), "/somewhere/x");
  if (home) setenv("HOME", saved.c_str(), 1);
  else unsetenv("HOME");
}

// One service applied to one text, with the result under each convention.
struct Dir_Case {
  int style;
  const char *text;
  const char *extract, *deslashed, *fixed, *pinhead;
};

// The last four columns are the results of extract_file, deslash, fixup_dir and
// msdos_pinhead_fix_dir. Dropping a trailing separator spares a root, so "/" and "C:\" stay whole.
// Adding one leaves a separator that is already there, so "DIR/" keeps its slash under DOS. Only
// the last service turns "C:" into "C:\", as a bare drive means the current directory on it.
static const Dir_Case Dir_Cases[] = {
    {PATH_STYLE_POSIX, "/a/b.c", "b.c", "/a/b.c", "/a/b.c/", "/a/b.c"},
    {PATH_STYLE_POSIX, "/a/", "", "/a", "/a/", "/a"},
    {PATH_STYLE_POSIX, "/", "", "/", "/", "/"},
    {PATH_STYLE_POSIX, "", "", "", "", ""},
    {PATH_STYLE_POSIX, ".", ".", ".", "./", "."},
    {PATH_STYLE_POSIX, "a:/", "", "a:", "a:/", "a:"},
    {PATH_STYLE_POSIX, "a\\b\\", "a\\b\\", "a\\b\\", "a\\b\\/", "a\\b\\"},
    {PATH_STYLE_DOS, "C:\\DIR\\", "", "C:\\DIR", "C:\\DIR\\", "C:\\DIR"},
    {PATH_STYLE_DOS, "C:/a/b.c", "b.c", "C:/a/b.c", "C:/a/b.c\\", "C:/a/b.c"},
    {PATH_STYLE_DOS, "C:", "C:", "C:", "C:\\", "C:\\"},
    {PATH_STYLE_DOS, "C:\\", "", "C:\\", "C:\\", "C:\\"},
    {PATH_STYLE_DOS, "\\", "", "\\", "\\", "\\"},
    {PATH_STYLE_DOS, "DIR/", "", "DIR", "DIR/", "DIR"},
};

TEST_F(FileNames, DirectoryTexts)
{
  for (const Dir_Case &c : Dir_Cases) {
    Path_Style = c.style;
    // deslash and fixup_dir change their argument in place, so each gets its own copy.
    std::string d = c.text, f = c.text;
    deslash(d);
    fixup_dir(f);
    EXPECT_STREQ(extract_file(c.text), c.extract) << c.text;
    EXPECT_EQ(d, c.deslashed) << c.text;
    EXPECT_EQ(f, c.fixed) << c.text;
    EXPECT_EQ(msdos_pinhead_fix_dir(c.text), c.pinhead) << c.text;
  }
}

// ---- Directories and directory search -----------------------------------------------

class Directories : public ::testing::Test {
 protected:
  void SetUp() override
  {
    // mkdtemp overwrites the X's with the name it chose, so this must be a writable array, and
    // dir_ is set only after the call.
    char tmpl[] = "/tmp/misc_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override
  {
    std::string cmd = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
    Path_Style = PATH_STYLE_POSIX;
  }
  // The ASSERT in this helper leaves only the helper. The test is marked as failed but goes on.
  void touch(const char *name)
  {
    int fd = open((dir_ + "/" + name).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  std::string dir_;
};

TEST_F(Directories, MakeChangeAndRemoveDirectories)
{
  std::string sub = dir_ + "/sub/";  // a trailing separator is dropped first
  // make_directory and delete_directory return 1 for success and 0 for failure, while ch_dir and
  // get_current_dir return 0 for success.
  EXPECT_EQ(make_directory(sub.c_str()), 1);
  EXPECT_EQ(make_directory(sub.c_str()), 0);
  std::string old;
  ASSERT_EQ(get_current_dir(old), 0);
  EXPECT_EQ(ch_dir(sub.c_str()), 0);
  std::string now;
  get_current_dir(now);
  // Only the end is compared, because the path read back may differ at the front where /tmp is a
  // symbolic link.
  EXPECT_EQ(now.substr(now.size() - 5), "/sub/");
  // The process must leave the directory before it is removed, or later tests would run in one
  // that no longer exists.
  EXPECT_EQ(ch_dir(old.c_str()), 0);
  EXPECT_EQ(delete_directory(sub.c_str()), 1);
  EXPECT_EQ(delete_directory(sub.c_str()), 0);
  EXPECT_EQ(ch_dir(sub.c_str()), -1);
}

// A working directory longer than 256 bytes comes back whole.
TEST_F(Directories, DeepWorkingDirectoryIsReadWhole)
{
  std::string deep = dir_;
  // Five levels of a slash and 80 letters add 405 bytes to the temporary name.
  for (int i = 0; i < 5; i++) {
    deep += "/" + std::string(80, 'a' + i);
    ASSERT_EQ(make_directory(deep.c_str()), 1);
  }
  std::string old, now;
  ASSERT_EQ(get_current_dir(old), 0);
  ASSERT_EQ(ch_dir(deep.c_str()), 0);
  EXPECT_EQ(get_current_dir(now), 0);
  EXPECT_EQ(ch_dir(old.c_str()), 0);
  // realpath resolves symbolic links, as the system does when it reports the working directory.
  // With a null second argument it allocates the result, which must be freed here.
  char *real = realpath(deep.c_str(), nullptr);
  EXPECT_EQ(now, std::string(real) + "/");
  free(real);
}

TEST_F(Directories, SearchListsMatchingNames)
{
  for (const char *f : {"main.c", "Makefile", ".hidden", "other.txt", "[m]x"}) touch(f);
  ASSERT_EQ(mkdir((dir_ + "/mail").c_str(), 0755), 0);
  // Names are expected in byte order, so "Makefile" comes before "[m]x" and both before the
  // lower-case ones. A directory is listed with a trailing slash.
  struct {
    const char *pattern;
    std::vector<std::string> names;
  } cases[] = {
      {"ma", {"mail/", "main.c"}},             // "*" appended; case kept
      {"*.*", {"Makefile", "[m]x", "mail/", "main.c", "other.txt"}},
      {"", {"Makefile", "[m]x", "mail/", "main.c", "other.txt"}},
      {".h", {".hidden"}},                      // dot names only when asked for
      {"?ain.c", {"main.c"}},
      {"[m]", {"[m]x"}},                        // "[" is an ordinary byte
      {"nothing", {}},
  };
  for (const auto &c : cases) {
    std::vector<std::string> found, want;
    for (const std::string &n : c.names) want.push_back(dir_ + "/" + n);
    EXPECT_EQ(file_search((dir_ + "/" + c.pattern).c_str(), found), (int)want.size()) << c.pattern;
    EXPECT_EQ(found, want) << c.pattern;
  }
}

TEST_F(FileNames, DosSearchPatterns)
{
  // Under DOS a part without a dot gets "*.*", one that has a dot gets only "*", and one that
  // already has a wildcard is left alone. POSIX adds "*" in either case.
  struct {
    int style;
    const char *part, *pattern;
  } completions[] = {
      {PATH_STYLE_DOS, "ma", "ma*.*"},   {PATH_STYLE_DOS, "x.c", "x.c*"},
      {PATH_STYLE_DOS, "*.c", "*.c"},    {PATH_STYLE_DOS, "", "*.*"},
      {PATH_STYLE_POSIX, "ma", "ma*"},   {PATH_STYLE_POSIX, "", "*"},
  };
  for (const auto &c : completions) {
    Path_Style = c.style;
    EXPECT_EQ(complete_file_pattern(c.part), c.pattern) << c.part;
  }
  // In the last two rows the stars must stretch so that the pattern ends with the name: "aXbYbZc"
  // ends in c and matches, "aXbYcZ" has a Z left over and does not.
  struct {
    int style;
    const char *pattern, *name;
    int match;
  } matches[] = {
      {PATH_STYLE_DOS, "ma*.*", "MAKEFILE", 1},  // no dot needed, either case
      {PATH_STYLE_DOS, "*.c", "MAIN.C", 1},
      {PATH_STYLE_DOS, "ma*.*", "other.txt", 0},
      {PATH_STYLE_POSIX, "*.*", "Makefile", 1},
      {PATH_STYLE_POSIX, "ma*", "Makefile", 0},
      {PATH_STYLE_POSIX, "a*b*c", "aXbYbZc", 1},
      {PATH_STYLE_POSIX, "a*b*c", "aXbYcZ", 0},
  };
  for (const auto &m : matches) {
    Path_Style = m.style;
    EXPECT_EQ(file_pattern_match(m.pattern, m.name), m.match) << m.pattern << " " << m.name;
  }
}

// ---- Random numbers ---------------------------------------------------------------

TEST(RandomNumbers, SeedsRangesAndBadRanges)
{
  Kiln_Error = 0;
  std::vector<int> first, again;
  // A seed of 12345 starts the sequence and a seed of 0 continues it, so seeding again must give
  // the same 21 numbers.
  first.push_back(make_random_number(12345, 1000));
  for (int i = 0; i < 20; i++) first.push_back(make_random_number(0, 1000));
  again.push_back(make_random_number(12345, 1000));
  for (int i = 0; i < 20; i++) again.push_back(make_random_number(0, 1000));
  EXPECT_EQ(first, again);
  for (int i = 0; i < 200; i++) {
    // The first call passes the special seed -1 and the others continue from it. A range of 7
    // allows 0 to 6.
    int r = make_random_number(i == 0 ? -1 : 0, 7);
    EXPECT_GE(r, 0);
    EXPECT_LT(r, 7);
  }
  EXPECT_EQ(Kiln_Error, 0);
  for (int n : {0, -5}) {
    // Cleared for each bad range, so the error found afterwards was raised by this call and not by
    // the one before.
    Kiln_Error = 0;
    EXPECT_EQ(make_random_number(0, n), 0);
    EXPECT_EQ(Kiln_Error, KL_INVALID_PARAM);
  }
  Kiln_Error = 0;
}

// ---- From scripts ----------------------------------------------------------------

static Kiln_Name_Record Misc_Intrinsics[] = {
    MAKE_INTRINSIC("ungetkey", ungetkey_intrinsic, 1, KL_VOID_TYPE, "i"),
    MAKE_INTRINSIC("buffer_keystring", buffer_keystring_intrinsic, 1, KL_VOID_TYPE, "s"),
    MAKE_INTRINSIC("input_pending", input_pending_intrinsic, 1, INT_TYPE, "i"),
    MAKE_INTRINSIC("map_input", map_input_intrinsic, 2, KL_VOID_TYPE, "ii"),
    MAKE_INTRINSIC("extract_filename", extract_filename_intrinsic, 1, STRING_TYPE, "s"),
    MAKE_INTRINSIC("msdos_fixup_dirspec", msdos_fixup_dirspec_intrinsic, 1, STRING_TYPE, "s"),
    MAKE_INTRINSIC("random", random_intrinsic, 2, INT_TYPE, "ii"),
    KILN_END_TABLE,
};

TEST_F(InputQueue, ScriptsReachTheServices)
{
  // A static, so the interpreter is set up and the table added only once, even if the test is run
  // repeatedly in one process.
  static int registered = init_Kiln() && Kiln_add_table(Misc_Intrinsics, "Misc_Test");
  ASSERT_TRUE(registered);
  Kiln_Error = 0;
  Kiln_load_string("buffer_keystring(\"bc\"); ungetkey(97); map_input(1, 2); input_pending(0);"
                   "extract_filename(\"/a/b.c\"); msdos_fixup_dirspec(\"/dir/\");");
  EXPECT_EQ(Kiln_Error, 0);
  // Six calls ran, but only input_pending, extract_filename and msdos_fixup_dirspec return a
  // value, so three values are left on the stack, the oldest at index 0.
  ASSERT_EQ(KLstack_depth(), 3);
  // "bc" was queued and then 97, an 'a', was put in front, which makes three keys.
  EXPECT_EQ(KLRun_Stack[0].v.i_val, 3);
  EXPECT_STREQ(KLRun_Stack[1].v.s_val, "b.c");
  EXPECT_STREQ(KLRun_Stack[2].v.s_val, "/dir");
  while (KLstack_depth() > 0) KLdo_pop();
  EXPECT_EQ(read_keys(3), (std::vector<int>{'a', 'b', 'c'}));
  EXPECT_EQ(KeyBoard_Xlate[1], 2);
  // The coming error is expected, so an empty routine takes its message. The default is put back
  // below.
  Kiln_Error_Routine = [](const char *) {};
  Kiln_load_string("random(0, 0);");
  EXPECT_EQ(Kiln_Error, KL_INVALID_PARAM);
  Kiln_Error = 0;
  Kiln_Error_Routine = nullptr;
  while (KLstack_depth() > 0) KLdo_pop();
}
