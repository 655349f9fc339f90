// Reading files into buffers and writing them back: round trips under every
// translation rule, failed and safe saves, backups and autosave files,
// change detection, visiting, "*stdin*", and the POSIX file services.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/buffer.h"
#include "core/ins.h"
#include "core/undo.h"
#include "display/window.h"
#include "files/file.h"
#include "files/vfile.h"
#include "input/ledit.h"
#include "input/sysdep.h"
#include "kiln/klerr.h"
#include "kiln/klparse.h"
#include "kiln/klstd.h"
#include "startup/main.h"

namespace {

std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void spit(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The accessible text of the current buffer.
std::string text(void) {
  std::string s;
  for (Line *l = CBuf->beg; l; l = l->next) s.append((const char *)l->data, (size_t)l->len);
  return s;
}

void set_text(const std::string &s) {
  erase_buffer();
  ins_chars((const unsigned char *)s.data(), (int)s.size());
  bob();
}

std::vector<std::string> entries(const std::string &dir) {
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs check in a child that has given up root, for the cases where root
// would pass every permission test; true when check returned true.
template <class F> bool as_nobody(F check) {
  pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    _exit(check() ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class FileTest : public ::testing::Test {
protected:
  std::string dir; // a fresh directory, with a trailing slash

  void SetUp() override {
    char tmpl[] = "/tmp/file_testXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    chmod(tmpl, 0755);
    dir = std::string(tmpl) + "/";
    fresh_buffer();
    Kiln_Error = 0;
    clear_error_buffer();
    VFile_Mode = VFILE_TEXT;
    VFile_Drop_EOF_Mark = 0;
    Require_Final_Newline = 0;
  }

  void TearDown() override {
    std::filesystem::remove_all(dir);
    if (!home.empty()) {
      std::filesystem::remove_all(home);
      if (old_home.empty()) unsetenv("HOME");
      else setenv("HOME", old_home.c_str(), 1);
    }
    Kiln_Error = 0;
    clear_error_buffer();
  }

  // A new current buffer; every other buffer is deleted.
  void fresh_buffer(void) {
    Buffer *b = make_buffer();
    switch_to_buffer(b);
    uniquely_name_buffer("test");
    while (CBuf->next != CBuf) delete_buffer(CBuf->next);
    b->dir = dir;
  }

  // Visits a file: read into a fresh buffer as find_file does.
  int visit(const std::string &name) {
    fresh_buffer();
    CBuf->file = name;
    int n = read_file((dir + name).c_str());
    bob();
    set_file_modes();
    return n;
  }

  std::string path(const std::string &name) { return dir + name; }

  std::string home, old_home; // a HOME of the test's own, and the one it replaced

  // HOME becomes a fresh directory the unprivileged child may write, where
  // saves in directories that take no new files keep their copies.
  std::string use_own_home(void) {
    char tmpl[] = "/tmp/file_homeXXXXXX";
    if (!mkdtemp(tmpl)) return "";
    home = tmpl;
    if (getenv("HOME")) old_home = getenv("HOME");
    if (chown(tmpl, 65534, 65534) != 0) chmod(tmpl, 0777);
    setenv("HOME", tmpl, 1);
    return home + "/.tev-saves/";
  }
};

// ---- Round trips ------------------------------------------------------------

struct RoundTrip {
  const char *what;
  std::string in;      // file bytes
  int binary_read;     // set_file_translation(1) before the read
  int drop_eof_mark;   // the Windows setting for byte 26
  std::string buffer;  // buffer text after the read
  int crlf;            // BUFFER_CRLF after the read (-1: as it was)
  std::string out;     // bytes written back by a whole-buffer write
};

TEST_F(FileTest, RoundTripTable) {
  const std::string Z(1, '\x1a');
  const std::string big(3 * 1024 * 1024, 'q');
  const std::string edge(65535, 'e'); // the CR of its line end fills the 64 KiB output area
  const RoundTrip cases[] = {
      {"lf lines", "a\nb\n", 0, 0, "a\nb\n", 0, "a\nb\n"},
      {"no final newline", "a\nb", 0, 0, "a\nb", 0, "a\nb"},
      {"crlf lines come back crlf", "a\r\nb\r\n", 0, 0, "a\nb\n", 1, "a\r\nb\r\n"},
      {"mixed ends are kept as they are", "a\r\nb\nc", 0, 0, "a\r\nb\nc", 0, "a\r\nb\nc"},
      {"lone cr is data", "a\rb\n", 0, 0, "a\rb\n", 0, "a\rb\n"},
      {"empty file", "", 0, 0, "", -1, ""},
      {"nul bytes", std::string("\0a\0\n\0", 5), 0, 0, std::string("\0a\0\n\0", 5), 0, std::string("\0a\0\n\0", 5)},
      {"binary read keeps cr", "a\r\nb\r\n", 1, 0, "a\r\nb\r\n", 0, "a\r\nb\r\n"},
      {"eof mark is data on posix", "x\n" + Z, 0, 0, "x\n" + Z, 0, "x\n" + Z},
      {"eof mark dropped on windows", "x\n" + Z, 0, 1, "x\n", 0, "x\n"},
      {"line of megabytes", big + "\n" + big, 0, 0, big + "\n" + big, 0, big + "\n" + big},
      {"cr lf across the output area", edge + "\r\nz", 0, 0, edge + "\nz", 1, edge + "\r\nz"},
  };
  for (const RoundTrip &c : cases) {
    spit(path("in"), c.in);
    fresh_buffer();
    int before = CBuf->flags & BUFFER_CRLF;
    set_file_trans(c.binary_read);
    VFile_Drop_EOF_Mark = c.drop_eof_mark;
    int n = read_file(path("in").c_str());
    EXPECT_EQ(VFile_Mode, VFILE_TEXT) << c.what;
    EXPECT_EQ(text(), c.buffer) << c.what;
    EXPECT_EQ(CBuf->flags & BUFFER_CRLF, c.crlf < 0 ? before : c.crlf ? BUFFER_CRLF : 0) << c.what;
    EXPECT_GE(n, 0) << c.what;
    EXPECT_GE(write_whole_buffer(path("out").c_str()), 0) << c.what;
    EXPECT_EQ(slurp(path("out")), c.out) << c.what;
    VFile_Drop_EOF_Mark = 0;
  }
}

TEST_F(FileTest, ReadCountsLinesAndEndsWithEmptyLine) {
  spit(path("f"), "a\nb\n");
  EXPECT_EQ(read_file(path("f").c_str()), 2);
  EXPECT_EQ(Max_LineNum, 3);
  EXPECT_EQ(CBuf->end->len, 0);
  fresh_buffer();
  spit(path("g"), "a\nb");
  EXPECT_EQ(read_file(path("g").c_str()), 2);
  EXPECT_EQ(Max_LineNum, 2);
}

struct WriteCase {
  const char *what;
  std::string buffer;
  int flags;
  int add_newline;
  std::string out;
};

TEST_F(FileTest, WriterFlagTable) {
  const WriteCase cases[] = {
      {"add newline to a last line", "a\nb", 0, 1, "a\nb\n"},
      {"empty last line gets none", "a\nb\n", 0, 1, "a\nb\n"},
      {"binary never gets one", "a\nb", BUFFER_BINARY, 1, "a\nb"},
      {"binary is untranslated", "a\nb\n", BUFFER_BINARY | BUFFER_CRLF, 0, "a\nb\n"},
      {"crlf with added newline", "a", BUFFER_CRLF, 1, "a\r\n"},
      {"every cr or lf as crlf", "a\rb\nc\r\n", BUFFER_ALL_NEWLINES | BUFFER_CRLF, 0, "a\r\nb\r\nc\r\n\r\n"},
      {"every cr or lf as lf", "a\rb\nc", BUFFER_ALL_NEWLINES, 0, "a\nb\nc"},
  };
  for (const WriteCase &c : cases) {
    set_text(c.buffer);
    CBuf->flags = (CBuf->flags & ~(BUFFER_BINARY | BUFFER_CRLF | BUFFER_ALL_NEWLINES)) | c.flags;
    Require_Final_Newline = c.add_newline;
    EXPECT_GE(write_whole_buffer(path("out").c_str()), 0) << c.what;
    EXPECT_EQ(slurp(path("out")), c.out) << c.what;
    EXPECT_EQ(Require_Final_Newline, c.add_newline) << c.what;
  }
}

TEST_F(FileTest, RegionEndingAtLineStartLeavesThatLineOut) {
  set_text("ab\ncd\nef");
  CBuf->flags &= ~BUFFER_CRLF;
  forwchars(1);
  push_mark();
  nextline(2); // offset 0 of "ef"
  Line *line = CLine;
  EXPECT_EQ(write_region(path("r").c_str()), 2);
  EXPECT_EQ(slurp(path("r")), "b\ncd\n");
  EXPECT_EQ(CLine, line); // the point is back where it was
  EXPECT_EQ(CBuf->marks, nullptr);
  EXPECT_EQ(write_region(path("r").c_str()), -1); // no mark now
  EXPECT_STREQ(Error_Buffer, "Set mark first.");
}

TEST_F(FileTest, AppendAddsToTheFile) {
  spit(path("log"), "one\n");
  set_text("two\n");
  CBuf->flags &= ~BUFFER_CRLF;
  push_mark();
  eob();
  EXPECT_EQ(append_to_file(path("log").c_str()), 1);
  EXPECT_EQ(slurp(path("log")), "one\ntwo\n");
}

TEST_F(FileTest, InsertFileAtThePoint) {
  spit(path("ins"), "X\nY");
  set_text("ab");
  forwchars(1);
  EXPECT_EQ(insert_file(path("ins").c_str()), 2);
  EXPECT_EQ(text(), "aX\nYb");
  EXPECT_EQ(insert_file(path("missing").c_str()), -1);
  EXPECT_EQ(insert_file(dir.c_str()), -1);
}

// ---- Failures: nothing read or written where nothing should be ---------------

TEST_F(FileTest, ReadResultsForMissingAndUnreadable) {
  EXPECT_EQ(read_file(path("new").c_str()), -1);
  EXPECT_EQ(read_file(dir.c_str()), -2);                      // a directory
  EXPECT_EQ(read_file(path("nodir/x").c_str()), -1);          // path not found: a new file too
  EXPECT_EQ(read_file((dir + std::string(5000, 'n')).c_str()), -2); // too long: refused, not cut
  spit(path("secret"), "x\n");
  chmod(path("secret").c_str(), 0);
  std::string secret = path("secret");
  EXPECT_TRUE(as_nobody([&] { return read_file(secret.c_str()) == -2; }));
}

// A reader that stops early leaves a read-only buffer and reports -2, never "new file".
TEST_F(FileTest, FailedReadMarksBufferReadOnly) {
  spit(path("f"), "a\nb\n");
  Kiln_Error = KL_INTRINSIC_ERROR; // an error pending before the read
  EXPECT_EQ(read_file(path("f").c_str()), -2);
  EXPECT_NE(CBuf->flags & BUFFER_READ_ONLY, 0);
  Kiln_Error = 0;

  fresh_buffer();
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY); // reads fail
  EXPECT_EQ(read_file_pointer(fd), -1);
  close(fd);
  EXPECT_NE(CBuf->flags & BUFFER_READ_ONLY, 0);
  EXPECT_STREQ(Error_Buffer, "File not readable.");
}

TEST_F(FileTest, WritesThatCannotHappen) {
  set_text("x\n");
  EXPECT_EQ(write_whole_buffer(dir.c_str()), -1);
  EXPECT_EQ(std::string(Error_Buffer), "Unable to open " + dir + " for writing: it is a directory.");
  clear_error_buffer();
  Kiln_Error = 0;
  EXPECT_EQ(write_whole_buffer(path("nodir/x").c_str()), -1); // missing directory
  EXPECT_EQ(std::string(Error_Buffer), "Unable to open " + path("nodir/x") + " for writing: no such directory " + path("nodir/") + ".");
  clear_error_buffer();
  Kiln_Error = 0;
  mkdir(path("sub").c_str(), 0755);
  EXPECT_EQ(write_file_with_backup(dir.c_str(), "sub"), -1);    // a directory as the file
  std::string name(300, 'l'); // over NAME_MAX: refused, never cut to another name
  clear_error_buffer();
  Kiln_Error = 0;
  EXPECT_EQ(write_whole_buffer(path(name).c_str()), -1);
  symlink("nowhere", path("dangling").c_str()); // a link to nothing is not followed into a new file
  EXPECT_EQ(write_whole_buffer(path("dangling").c_str()), -1);
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"dangling", "sub"}));
  EXPECT_EQ(write_file_with_backup(dir.c_str(), ""), -1);
}

// Without root: a read-only file is not replaced behind its owner's back,
// and a file in a directory that takes no new files is rewritten in place.
TEST_F(FileTest, SaveRespectsPermissions) {
  std::filesystem::create_directory(path("open"));
  chmod(path("open").c_str(), 0777);
  spit(path("open/ro"), "old\n");
  chmod(path("open/ro").c_str(), 0444);
  spit(path("rw"), "old\n");
  chmod(path("rw").c_str(), 0666);
  set_text("new\n");
  CBuf->flags &= ~BUFFER_CRLF;
  use_own_home();
  std::string ro = path("open/ro"), rw = path("rw");
  EXPECT_TRUE(as_nobody([&] { return write_whole_buffer(ro.c_str()) == -1; }));
  EXPECT_EQ(slurp(ro), "old\n");
  EXPECT_TRUE(as_nobody([&] { return write_whole_buffer(rw.c_str()) == 1; }));
  EXPECT_EQ(slurp(rw), "new\n");
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"open", "rw"}));
}

TEST_F(FileTest, ShortWriteToDeviceFails) {
  set_text("some text\n");
  EXPECT_EQ(write_whole_buffer("/dev/full"), -1);
  EXPECT_STREQ(Error_Buffer, "Write Failed: No space left on device.");
  EXPECT_NE(Kiln_Error, 0);
}

// Limits file size so that a write fails part way, as on a full disk.
struct FileSizeLimit {
  rlimit old;
  explicit FileSizeLimit(rlim_t bytes) {
    signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit r = old;
    r.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &r);
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old); }
};

TEST_F(FileTest, FailedSaveKeepsTheOldFileWhole) {
  const std::string old_text = "old text\n";
  spit(path("f"), old_text);
  link(path("f").c_str(), path("g").c_str()); // a second name: rewritten in place
  spit(path("h"), old_text);
  std::string big(200000, 'n');
  for (const char *name : {"f", "h"}) {
    visit(name);
    set_text(big);
    mark_buffer_modified(1);
    {
      FileSizeLimit limit(50000);
      EXPECT_EQ(write_file_with_backup(dir.c_str(), name), -1) << name;
    }
    EXPECT_STREQ(Error_Buffer, "Write Failed: File too large.") << name;
    EXPECT_NE(CBuf->flags & BUFFER_MODIFIED, 0) << name;
    EXPECT_EQ(slurp(path(name)), old_text) << name;
    clear_error_buffer();
    Kiln_Error = 0;
  }
  EXPECT_EQ(slurp(path("g")), old_text);
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"f", "g", "h"})); // no temporary files left
}

TEST_F(FileTest, SaveKeepsModeLinksAndSymlinks) {
  spit(path("plain"), "old\n");
  chmod(path("plain").c_str(), 0640);
  spit(path("linked"), "old\n");
  link(path("linked").c_str(), path("other-name").c_str());
  spit(path("target"), "old\n");
  symlink("target", path("sym").c_str());
  for (const char *name : {"plain", "linked", "sym"}) {
    visit(name);
    set_text("new\n");
    CBuf->flags &= ~BUFFER_CRLF;
    EXPECT_EQ(write_file_with_backup(dir.c_str(), name), 1) << name;
    EXPECT_EQ(slurp(path(name)), "new\n") << name;
  }
  struct stat st;
  stat(path("plain").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(slurp(path("other-name")), "new\n"); // the hard link still shares the text
  lstat(path("sym").c_str(), &st);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(slurp(path("target")), "new\n");
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"linked", "other-name", "plain", "sym", "target"}));

  mode_t mask = umask(022);
  set_text("n\n");
  EXPECT_EQ(write_whole_buffer(path("fresh").c_str()), 1);
  umask(mask);
  stat(path("fresh").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0644u); // read and write for all, less the umask
}

TEST_F(FileTest, SaveWidensANarrowedBuffer) {
  set_text("1\n2\n3\n4\n5\n");
  CBuf->flags &= ~BUFFER_CRLF;
  CBuf->file = "f";
  nextline(1);
  push_mark();
  nextline(2);
  ASSERT_EQ(narrow_to_lines(), 1);
  EXPECT_EQ(text(), "2\n3\n4");
  EXPECT_EQ(write_file_with_backup(dir.c_str(), "f"), 5);
  EXPECT_EQ(slurp(path("f")), "1\n2\n3\n4\n5\n");
}

// ---- Backups and the save's platform side -----------------------------------

TEST_F(FileTest, NoBackupWithoutTheHook) {
  spit(path("f"), "old\n");
  visit("f");
  set_text("new\n");
  EXPECT_GE(write_file_with_backup(dir.c_str(), "f"), 0);
  EXPECT_EQ(entries(dir), std::vector<std::string>{"f"});
}

// Writes text through a save with the given backup name, committing or not.
int save_with_backup(const std::string &target, const std::string &backup, const std::string &text, bool commit) {
  Sys_Save s;
  if (sys_save_open(target.c_str(), backup.c_str(), &s) < 0) return -1;
  sys_write(s.fd, text.data(), text.size());
  if (!commit) {
    sys_save_abort(&s);
    return 0;
  }
  return sys_save_commit(&s);
}

TEST_F(FileTest, BackupsOfPlainAndHardLinkedFiles) {
  spit(path("f"), "v1");
  spit(path("f~"), "older backup");
  EXPECT_EQ(save_with_backup(path("f"), path("f~"), "v2", false), 0); // aborted: all as it was
  EXPECT_EQ(slurp(path("f")), "v1");
  EXPECT_EQ(slurp(path("f~")), "older backup");
  EXPECT_EQ(save_with_backup(path("f"), path("f~"), "v2", true), 0);
  EXPECT_EQ(slurp(path("f")), "v2");
  EXPECT_EQ(slurp(path("f~")), "v1");

  spit(path("h"), "v1");
  link(path("h").c_str(), path("h2").c_str());
  EXPECT_EQ(save_with_backup(path("h"), path("h~"), "v2", true), 0);
  EXPECT_EQ(slurp(path("h2")), "v2"); // rewritten in place
  EXPECT_EQ(slurp(path("h~")), "v1"); // backed up by copying
  struct stat st;
  stat(path("h~").c_str(), &st);
  EXPECT_EQ(st.st_nlink, 1u);
  EXPECT_EQ(save_with_backup(path("h"), "", "v3", false), 0);
  EXPECT_EQ(slurp(path("h")), "v2"); // the old text is put back
}

// A backup name that is the file itself makes no backup; the file is written.
TEST_F(FileTest, BackupNamedAsTheFileIsIgnored) {
  std::filesystem::create_directory(path("d"));
  symlink(".", path("d/self").c_str());
  spit(path("d/f"), "v1");
  for (const std::string &backup : {path("d/f"), path("d/self/f"), path("d/./f")}) {
    EXPECT_EQ(save_with_backup(path("d/f"), backup, "v2", true), 0) << backup;
    EXPECT_EQ(slurp(path("d/f")), "v2") << backup;
    spit(path("d/f"), "v1");
  }
  // A file with a second name is rewritten in place: removing the "backup"
  // first would leave nothing to copy back.
  link(path("d/f").c_str(), path("d/g").c_str());
  EXPECT_EQ(save_with_backup(path("d/f"), path("d/f"), "v2", true), 0);
  EXPECT_EQ(slurp(path("d/f")), "v2");
  EXPECT_EQ(slurp(path("d/g")), "v2");
  EXPECT_EQ(entries(path("d")), (std::vector<std::string>{"f", "g", "self"}));
}

// ---- Saves in place: the new and the old text on disk before the rewrite ----

TEST_F(FileTest, InPlaceSaveWritesTheNewTextBesideFirst) {
  spit(path("h"), "old");
  link(path("h").c_str(), path("h2").c_str());
  Sys_Save s;
  ASSERT_GE(sys_save_open(path("h").c_str(), "", &s), 0);
  EXPECT_EQ(s.how, SYS_SAVE_IN_PLACE);
  EXPECT_EQ(s.temp, path("h.tev-new")); // a name the user finds beside the file
  spit(path("h.tev-new1"), "");         // and a taken name is never reused
  sys_write(s.fd, "new", 3);
  EXPECT_EQ(slurp(path("h")), "old"); // nothing of the target rewritten before the commit
  EXPECT_EQ(sys_save_commit(&s), 0);
  EXPECT_EQ(slurp(path("h")), "new");
  EXPECT_EQ(slurp(path("h2")), "new");
  unlink(path("h.tev-new1").c_str());
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"h", "h2"}));
  // A leftover of an earlier save stays: the next copy takes another name.
  spit(path("h.tev-new"), "earlier");
  ASSERT_GE(sys_save_open(path("h").c_str(), "", &s), 0);
  EXPECT_EQ(s.temp, path("h.tev-new1"));
  sys_save_abort(&s);
  EXPECT_EQ(slurp(path("h.tev-new")), "earlier");
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"h", "h.tev-new", "h2"}));
}

// Directories shared with others, for a file root owns and the child may
// write: the save goes in place and the file keeps its owner; a directory
// that takes no new files gets the copies in the user's own directory.
TEST_F(FileTest, SharedDirectoriesKeepTheOwner) {
  std::string saves = use_own_home();
  struct Case {
    const char *name;
    mode_t dir_mode;
  } cases[] = {{"sticky", 01777}, {"open", 0777}, {"closed", 0555}};
  for (const Case &c : cases) {
    std::string d = path(c.name);
    mkdir(d.c_str(), 0755);
    spit(d + "/f", "old\n");
    chmod((d + "/f").c_str(), 0666);
    chmod(d.c_str(), c.dir_mode);
    set_text("new\n");
    CBuf->flags &= ~BUFFER_CRLF;
    std::string f = d + "/f";
    EXPECT_TRUE(as_nobody([&] { return write_whole_buffer(f.c_str()) == 1; })) << c.name;
    EXPECT_EQ(slurp(f), "new\n") << c.name;
    struct stat st;
    stat(f.c_str(), &st);
    EXPECT_EQ(st.st_uid, 0u) << c.name;
    EXPECT_EQ(st.st_mode & 07777, 0666u) << c.name;
    EXPECT_EQ(entries(d), std::vector<std::string>{"f"}) << c.name;
  }
  EXPECT_EQ(entries(saves), std::vector<std::string>{}); // made for the closed one, left empty
}

TEST_F(FileTest, VisitNamesWhatInterruptedSavesLeft) {
  std::string saves = use_own_home();
  spit(path("f"), "text\n");
  visit("f");
  EXPECT_STREQ(Message_Buffer, ""); // nothing left: nothing said
  std::vector<std::string> left = {".f.tevab12cd", "f.tev-new", "f.tev-old2", ".#f#.tev0a1b2c"};
  for (const std::string &name : left) spit(path(name), "x");
  for (const char *other : {"f.tev-newer", ".f.tevab12", ".g.tevab12cd", "g.tev-new", "xf.tev-old"}) spit(path(other), "x");
  std::filesystem::create_directory(saves);
  chmod(saves.c_str(), 0700);
  std::string stem = path("f");
  std::replace(stem.begin(), stem.end(), '/', '!');
  spit(saves + stem + ".tev-new", "x");
  visit("f");
  std::string said = Message_Buffer;
  EXPECT_EQ(said.rfind("Left by an interrupted save: ", 0), 0u) << said;
  for (const std::string &name : left) EXPECT_NE(said.find(" " + path(name)), std::string::npos) << name;
  EXPECT_NE(said.find(" " + saves + stem + ".tev-new"), std::string::npos) << said;
  EXPECT_EQ(said.find("newer"), std::string::npos) << said;
  EXPECT_EQ(said.find(".g."), std::string::npos) << said;
  EXPECT_EQ(said.find("xf."), std::string::npos) << said;
  EXPECT_EQ(said.find(".f.tevab12 "), std::string::npos) << said;
}

// The hooks run in a child process: the interpreter keeps their definitions.
int hook_checks(const std::string &dir) {
  int bad = 0;
#define CHECK(c) \
  do { \
    if (!(c)) { \
      fprintf(stderr, "failed: %s\n", #c); \
      bad++; \
    } \
  } while (0)
  auto define = [&](const std::string &text) {
    Kiln_load_string(text.c_str());
    CHECK(Kiln_Error == 0);
  };
  auto save = [&](const std::string &file) {
    set_text("new\n");
    CBuf->flags &= ~BUFFER_CRLF;
    return write_file_with_backup(dir.c_str(), file.c_str());
  };
  CHECK(init_Kiln() == 1);
  spit(dir + "f", "old\n");
  define("define make_backup_filename(d, f) { \"" + dir + "f~\"; }");
  CHECK(save("f") == 1);
  CHECK(slurp(dir + "f~") == "old\n");
  // A backup name that is the file itself: no backup, and the file is still written.
  spit(dir + "g", "old\n");
  define("define make_backup_filename(d, f) { \"" + dir + "./g\"; }");
  CHECK(save("g") == 1);
  CHECK(slurp(dir + "g") == "new\n");
  define("define make_backup_filename(d, f) { }"); // leaves no string: no backup
  spit(dir + "h", "old\n");
  CHECK(save("h") == 1 && Kiln_Error == 0);
  CHECK(entries(dir) == (std::vector<std::string>{"f", "f~", "g", "h"}));

  std::string name;
  define("define make_autosave_filename(d, f) { \"" + dir + "auto\"; }");
  CHECK(make_autosave_filename(name, dir.c_str(), "f") == 1 && name == dir + "auto");
  define("define make_autosave_filename(d, f) { }");
  CHECK(make_autosave_filename(name, dir.c_str(), "f") == 0 && Kiln_Error == 0);
  define("define make_autosave_filename(d, f) { 1 / 0; }");
  CHECK(make_autosave_filename(name, dir.c_str(), "f") == 1 && name == dir + "#f#" && Kiln_Error == 0);
  // A name past the host's path limit is never cut: the default name is used.
  define("define make_autosave_filename(d, f) { variable s; s = d; while (strlen(s) < 5000) s = strcat(s, \"aaaaaaaaaa\"); s; }");
  CHECK(make_autosave_filename(name, dir.c_str(), "f") == 1 && name == dir + "#f#");

  define("define mode_hook(ext) { }");
  CBuf->file = "x.c";
  CBuf->modes = 7;
  set_file_modes();
  CHECK(CBuf->modes == 7); // the hook set the mode
  return bad;
#undef CHECK
}

TEST_F(FileTest, ScriptHooks) {
  EXPECT_EXIT(exit(hook_checks(dir)), ::testing::ExitedWithCode(0), "");
}

// ---- Autosave -----------------------------------------------------------------

TEST_F(FileTest, AutosaveNames) {
  std::string name;
  EXPECT_EQ(make_autosave_filename(name, "/d/", "A.C"), 1);
  EXPECT_EQ(name, "/d/#A.C#");
  Autosave_Name_Trailing_Hash = 0;
  EXPECT_EQ(make_autosave_filename(name, "/d/", "A.C"), 1);
  Autosave_Name_Trailing_Hash = 1;
  EXPECT_EQ(name, "/d/#A.C");
  EXPECT_EQ(make_autosave_filename(name, "/d/", ""), 0);
}

TEST_F(FileTest, AutosaveWritesAPrivateCopyAndSaveRemovesIt) {
  spit(path("f"), "on disk\n");
  spit(path("victim"), "not yours\n");
  symlink("victim", path("#f#").c_str()); // planted
  visit("f");
  set_text("edited\n");
  CBuf->flags &= ~BUFFER_CRLF;
  CBuf->hits = 5;
  auto_save();
  EXPECT_EQ(CBuf->hits, 0);
  EXPECT_NE(CBuf->flags & BUFFER_MODIFIED, 0);
  EXPECT_EQ(slurp(path("#f#")), "edited\n");
  EXPECT_EQ(slurp(path("victim")), "not yours\n");
  EXPECT_EQ(slurp(path("f")), "on disk\n");
  struct stat st;
  lstat(path("#f#").c_str(), &st);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_STREQ(Message_Buffer, "autosaving...done");

  EXPECT_EQ(write_file_with_backup(dir.c_str(), "f"), 1);
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"f", "victim"}));
}

// A full disk: the last good autosave stays whole, nothing is left beside it.
TEST_F(FileTest, FailedAutosaveKeepsTheLastGoodOne) {
  spit(path("f"), "x\n");
  visit("f");
  set_text("first autosave\n");
  CBuf->flags &= ~BUFFER_CRLF;
  auto_save();
  ASSERT_EQ(slurp(path("#f#")), "first autosave\n");
  set_text(std::string(200000, 'n'));
  {
    FileSizeLimit limit(50000);
    auto_save();
  }
  EXPECT_STREQ(Error_Buffer, "Write Failed: File too large.");
  EXPECT_EQ(slurp(path("#f#")), "first autosave\n");
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"#f#", "f"}));
}

// One buffer that cannot be autosaved, and an error pending from before (as
// in the fatal exit): every other buffer is still written.
TEST_F(FileTest, EachAutosaveStandsAlone) {
  const char *names[] = {"a", "lost", "b", "c"};
  for (const char *name : names) {
    Buffer *b = make_buffer();
    switch_to_buffer(b);
    uniquely_name_buffer(name);
    b->dir = strcmp(name, "lost") == 0 ? path("nodir/") : dir;
    b->file = name;
    b->flags |= BUFFER_AUTOSAVE;
    b->flags &= ~BUFFER_CRLF;
    set_text(std::string("text of ") + name + "\n");
    b->hits = 1;
  }
  Kiln_Error = KL_INTRINSIC_ERROR;
  auto_save_all();
  EXPECT_NE(Kiln_Error, 0);
  for (const char *name : {"a", "b", "c"}) EXPECT_EQ(slurp(path(std::string("#") + name + "#")), std::string("text of ") + name + "\n") << name;
  EXPECT_EQ(std::string(Error_Buffer),
            "Unable to open " + path("nodir/#lost#") + " for writing: no such directory " + path("nodir/") + ".");
}

TEST_F(FileTest, AutosaveSkipsNarrowedAndAllWidens) {
  spit(path("f"), "1\n2\n3\n");
  visit("f");
  CBuf->flags &= ~BUFFER_CRLF;
  mark_buffer_modified(1);
  CBuf->hits = 1;
  nextline(1);
  push_mark();
  narrow_to_lines();
  auto_save();
  EXPECT_EQ(entries(dir), std::vector<std::string>{"f"});
  CBuf->hits = 1;
  auto_save_all();
  EXPECT_EQ(CBuf->narrow, nullptr);
  EXPECT_EQ(slurp(path("#f#")), "1\n2\n3\n");
}

TEST_F(FileTest, AutosaveOfSaveWithoutAskingWritesTheFile) {
  spit(path("f"), "old\n");
  visit("f");
  set_text("new\n");
  CBuf->flags = (CBuf->flags & ~(BUFFER_AUTOSAVE | BUFFER_CRLF)) | BUFFER_SAVE_NO_ASK;
  Autosave_Names_Only = 1; // as in the fatal exit: never over the file itself
  auto_save();
  Autosave_Names_Only = 0;
  EXPECT_EQ(slurp(path("f")), "old\n");
  EXPECT_EQ(slurp(path("#f#")), "new\n");
  EXPECT_NE(CBuf->flags & BUFFER_MODIFIED, 0);
  auto_save();
  EXPECT_EQ(slurp(path("f")), "new\n");
  EXPECT_EQ(CBuf->flags & BUFFER_MODIFIED, 0);
}

// A save by autosave is a save: undoing past it leaves the buffer modified.
TEST_F(FileTest, UndoPastAnAutosavedSaveKeepsTheBufferModified) {
  spit(path("f"), "abc");
  visit("f");
  CBuf->flags = (CBuf->flags & ~(BUFFER_AUTOSAVE | BUFFER_CRLF)) | BUFFER_SAVE_NO_ASK | BUFFER_UNDO;
  mark_undo_boundary(CBuf);
  eol();
  ins('x');
  mark_undo_boundary(CBuf);
  auto_save();
  ASSERT_EQ(slurp(path("f")), "abcx");
  ASSERT_EQ(CBuf->flags & BUFFER_MODIFIED, 0);
  undo();
  EXPECT_EQ(text(), "abc");
  EXPECT_NE(CBuf->flags & BUFFER_MODIFIED, 0) << "the file holds abcx";
}

// ---- Visiting and change detection --------------------------------------------

TEST_F(FileTest, FileModes) {
  spit(path("f"), "x\n");
  visit("f");
  EXPECT_EQ(CBuf->flags & BUFFER_READ_ONLY, 0);
  EXPECT_NE(CBuf->flags & BUFFER_AUTOSAVE, 0);
  EXPECT_EQ(CBuf->modes, 0);

  std::string d = dir;
  chmod(path("f").c_str(), 0444);
  EXPECT_TRUE(as_nobody([&] {
    CBuf->file = "f";
    CBuf->flags = 0;
    set_file_modes();
    return (CBuf->flags & BUFFER_READ_ONLY) != 0;
  }));
  chmod(path("f").c_str(), 0666);
  chmod(d.c_str(), 0555); // the directory takes no new files: read-only even so
  EXPECT_TRUE(as_nobody([&] {
    CBuf->flags = 0;
    set_file_modes();
    return (CBuf->flags & BUFFER_READ_ONLY) != 0;
  }));
  chmod(d.c_str(), 0755);
}

TEST(FileType, Extensions) {
  EXPECT_STREQ(file_type("a.c"), "c");
  EXPECT_STREQ(file_type("/x.y/a.b.txt"), "txt");
  EXPECT_STREQ(file_type("/x.y/abc"), "");
  EXPECT_STREQ(file_type(".profile"), "profile");
  EXPECT_STREQ(file_type("dir\\a.kl"), "kl"); // a backslash is an ordinary byte
  EXPECT_EQ(file_type(""), nullptr);
  EXPECT_EQ(file_type(nullptr), nullptr);
}

void set_mtime(const std::string &p, time_t t) {
  timeval tv[2] = {{t, 0}, {t, 0}};
  utimes(p.c_str(), tv);
}

TEST_F(FileTest, ChangeDetection) {
  spit(path("f"), "x\n");
  visit("f");
  EXPECT_EQ(file_changed_on_disk(path("f").c_str()), 0);
  set_mtime(path("f"), time(nullptr) + 100); // touched by someone else
  EXPECT_EQ(file_changed_on_disk(path("f").c_str()), 1);
  check_buffers();
  EXPECT_NE(CBuf->flags & BUFFER_FILE_CHANGED, 0);
  EXPECT_EQ(write_file_with_backup(dir.c_str(), "f"), 1);
  EXPECT_EQ(CBuf->flags & BUFFER_FILE_CHANGED, 0);
  EXPECT_EQ(file_changed_on_disk(path("f").c_str()), 0);
  unlink(path("f").c_str());
  check_buffers();
  EXPECT_EQ(CBuf->flags & BUFFER_FILE_CHANGED, 0); // a missing file is never "changed"
  EXPECT_EQ(file_changed_on_disk(path("unvisited").c_str()), 0);

  spit(path("a"), "");
  spit(path("b"), "");
  set_mtime(path("a"), 1000);
  set_mtime(path("b"), 2000);
  EXPECT_EQ(file_time_cmp(path("a").c_str(), path("b").c_str()), -1);
  EXPECT_EQ(file_time_cmp(path("b").c_str(), path("a").c_str()), 1);
  EXPECT_EQ(file_time_cmp(path("a").c_str(), path("a").c_str()), 0);
  EXPECT_EQ(file_time_cmp(path("none1").c_str(), path("none2").c_str()), 0);
}

TEST_F(FileTest, VisitRenamesUniquelyAndMergesPaths) {
  Buffer *first = CBuf;
  visit_file(dir.c_str(), "x.c");
  EXPECT_STREQ(CBuf->name, "x.c");
  Buffer *second = make_buffer();
  switch_to_buffer(second);
  visit_file("/elsewhere/", "x.c");
  EXPECT_STREQ(CBuf->name, "x.c<1>");
  EXPECT_EQ(CBuf->dir, "/elsewhere/");
  visit_file(CBuf->dir.c_str(), CBuf->file.c_str()); // the same file: the name stays
  EXPECT_STREQ(CBuf->name, "x.c<1>");
  EXPECT_STREQ(first->name, "x.c");
  EXPECT_EQ(dir_file_merge("/a/b", "c"), "/a/b/c");
  EXPECT_EQ(dir_file_merge("/a/b/", ""), "/a/b/");
  EXPECT_EQ(dir_file_merge("/a/./b/../", "c"), "/a/c");
}

// ---- Line ends, odd files, change detection on save -------------------------------

// Only a file whose every line end is CR LF is read as a CR LF file; any
// other keeps its CRs as text and is saved byte for byte.
TEST_F(FileTest, CrLfFlagOnlyWhenEveryLineEndIsCrLf) {
  struct Case {
    const char *what;
    std::string in, buffer;
    int crlf;
  } cases[] = {
      {"every end crlf", "a\r\n\r\nb\r\n", "a\n\nb\n", 1},
      {"unterminated last line aside", "a\r\nb", "a\nb", 1},
      {"a lone cr on the unterminated last line stays", "a\r\nb\r", "a\nb\r", 1},
      {"one bare lf among crlf", "a\r\nb\r\n\nc\r\n", "a\r\nb\r\n\nc\r\n", 0},
      {"one crlf among lf", "a\nb\r\nc\n", "a\nb\r\nc\n", 0},
      {"no line end at all", "a\r", "a\r", 0},
  };
  for (const Case &c : cases) {
    spit(path("in"), c.in);
    EXPECT_EQ(visit("in"), (int)std::count(c.in.begin(), c.in.end(), '\n') + (c.in.back() != '\n')) << c.what;
    EXPECT_EQ(text(), c.buffer) << c.what;
    EXPECT_EQ((CBuf->flags & BUFFER_CRLF) != 0, c.crlf != 0) << c.what;
    EXPECT_EQ(write_file_with_backup(dir.c_str(), "in") >= 0, true) << c.what;
    EXPECT_EQ(slurp(path("in")), c.in) << c.what;
  }
}

// Random bytes holding one CR LF pair: a plain open and save writes them back unchanged.
TEST_F(FileTest, BinaryFileWithOneCrLfRoundTrips) {
  std::string bytes;
  unsigned v = 12345;
  for (int i = 0; i < 300000; i++) {
    v = v * 1103515245u + 12345u;
    char c = (char)(v >> 16);
    if (c == '\n' && !bytes.empty() && bytes.back() == '\r') c = 'x';
    bytes += c;
  }
  bytes.insert(150000, "\r\n");
  ASSERT_EQ(bytes.find("\r\n"), 150000u);
  ASSERT_EQ(bytes.find("\r\n", 150001), std::string::npos);
  spit(path("bin"), bytes);
  ASSERT_GE(visit("bin"), 0);
  EXPECT_EQ(CBuf->flags & BUFFER_CRLF, 0);
  EXPECT_GE(write_file_with_backup(dir.c_str(), "bin"), 0);
  EXPECT_TRUE(slurp(path("bin")) == bytes); // not EXPECT_EQ: no megabyte dump on failure
}

// Runs f in a child with a deadline; true when it returned true in time.
// A child that hangs is killed by its pid.
template <class F> bool finishes_in_time(F f) {
  pid_t pid = fork();
  if (pid == 0) _exit(f() ? 0 : 1);
  int status = 0;
  for (int i = 0; i < 1000; i++) { // 10 seconds
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return false;
}

// A FIFO or a device is refused at once with the read's usual failure; it never blocks.
TEST_F(FileTest, FifosAndDevicesAreNotRead) {
  std::string fifo = path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_TRUE(finishes_in_time([&] { return sys_open_file(fifo.c_str(), SYS_OPEN_READ) == -1; }));
  EXPECT_TRUE(finishes_in_time([&] { return vopen(fifo.c_str(), 0, VFILE_TEXT) == nullptr; }));
  EXPECT_TRUE(finishes_in_time([&] { return read_file(fifo.c_str()) == -2; }));
  EXPECT_TRUE(finishes_in_time([&] { return insert_file(fifo.c_str()) == -1; }));
  EXPECT_TRUE(finishes_in_time([] { return read_file("/dev/zero") == -2; }));
  // A directory still opens: its read fails as before.
  int fd = sys_open_file(dir.c_str(), SYS_OPEN_READ);
  EXPECT_GE(fd, 0);
  if (fd >= 0) sys_close(fd);
  // An ordinary file is read with a blocking descriptor as ever.
  spit(path("f"), "x");
  fd = sys_open_file(path("f").c_str(), SYS_OPEN_READ);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  sys_close(fd);
}

// The changed-on-disk flag reaches the status line when it is set, not at
// some later redraw: the windows showing the buffer are touched.
TEST_F(FileTest, ChangeSeenTouchesTheWindowsOfItsBuffer) {
  spit(path("f"), "x\n");
  visit("f");
  Buffer *other = make_buffer();
  Window shows{}, elsewhere{};
  shows.next = &elsewhere;
  elsewhere.next = &shows;
  shows.buffer = CBuf;
  elsewhere.buffer = other;
  Window *saved = JWindow;
  JWindow = &elsewhere;
  check_buffer(CBuf);
  EXPECT_EQ(shows.trashed, 0); // nothing changed, nothing to redraw
  set_mtime(path("f"), time(nullptr) + 100);
  check_buffer(CBuf);
  EXPECT_NE(CBuf->flags & BUFFER_FILE_CHANGED, 0);
  EXPECT_EQ(shows.trashed, 1);
  EXPECT_EQ(elsewhere.trashed, 0);
  JWindow = saved;
}

// Checking a buffer uses the buffer itself: one whose directory is not in
// canonical form is checked against its own file.
TEST_F(FileTest, CheckBufferNeedsNoLookup) {
  spit(path("f"), "x\n");
  visit("f");
  CBuf->dir = dir + "./";
  set_mtime(path("f"), time(nullptr) + 100);
  check_buffers();
  EXPECT_NE(CBuf->flags & BUFFER_FILE_CHANGED, 0);
}

// ---- Standard input -------------------------------------------------------------

TEST_F(FileTest, StdinPipeFillsItsBuffer) {
  int saved = dup(0), p[2];
  ASSERT_EQ(pipe(p), 0);
  dup2(p[0], 0);
  close(p[0]);
  ASSERT_EQ(write(p[1], "a\nb\n", 4), 4);
  close(p[1]);
  EXPECT_EQ(read_stdin_buffer(), 2);
  EXPECT_STREQ(CBuf->name, "*stdin*");
  EXPECT_EQ(text(), "a\nb\n");
  EXPECT_EQ(CLine, CBuf->beg);
  EXPECT_EQ(Point, 0);
  EXPECT_EQ(LineNum, 1);
  struct stat in, err;
  fstat(0, &in);
  fstat(2, &err);
  EXPECT_EQ(in.st_ino, err.st_ino); // descriptor 0 now reads what 2 is
  dup2(saved, 0);
  close(saved);
}

// ---- POSIX file services ---------------------------------------------------------

TEST_F(FileTest, DirectorySearch) {
  for (const char *f : {"main.c", "make.txt", "Other", ".hidden", "a[b"}) spit(path(f), "");
  std::filesystem::create_directory(path("mad"));
  auto search = [&](const std::string &pattern) {
    std::vector<std::string> found;
    std::string name;
    for (int r = sys_findfirst(pattern.c_str(), name); r; r = sys_findnext(name)) found.push_back(name.substr(dir.size()));
    return found;
  };
  EXPECT_EQ(search(dir + "ma"), (std::vector<std::string>{"mad/", "main.c", "make.txt"}));
  EXPECT_EQ(search(dir + "*.*"), (std::vector<std::string>{"Other", "a[b", "mad/", "main.c", "make.txt"}));
  EXPECT_EQ(search(dir), search(dir + "*.*"));
  EXPECT_EQ(search(dir + "."), (std::vector<std::string>{"../", "./", ".hidden"}));
  EXPECT_EQ(search(dir + "m?ke.*"), std::vector<std::string>{"make.txt"});
  EXPECT_EQ(search(dir + "a["), std::vector<std::string>{"a[b"});
  EXPECT_EQ(search(dir + "oth"), std::vector<std::string>{}); // case is kept
  EXPECT_EQ(search(dir + "nodir/x"), std::vector<std::string>{});
}

TEST_F(FileTest, StatusRenameDelete) {
  spit(path("f"), "1");
  spit(path("g"), "2");
  int attr = 0, uid = 7, gid = 7;
  EXPECT_EQ(sys_chmod(path("f").c_str(), 0, &attr, &uid, &gid), 1);
  EXPECT_EQ(uid, 0);
  attr = 0600;
  EXPECT_EQ(sys_chmod(path("f").c_str(), 1, &attr, &uid, &gid), 0);
  EXPECT_EQ(sys_chmod(path("f").c_str(), 0, &attr, &uid, &gid), 1);
  EXPECT_EQ(attr, 0600);
  EXPECT_EQ(file_status(dir.c_str()), 2);
  EXPECT_EQ(file_status(path("none").c_str()), 0);
  EXPECT_EQ(file_status(path("nodir/none").c_str()), -2);
  EXPECT_EQ(file_status(path("f/x").c_str()), -2);

  EXPECT_EQ(sys_rename(path("f").c_str(), path("g").c_str()), -1); // never replaces
  EXPECT_EQ(slurp(path("g")), "2");
  EXPECT_EQ(sys_rename(path("f").c_str(), path("h").c_str()), 0);
  EXPECT_EQ(sys_delete_file(path("h").c_str()), 1);
  EXPECT_EQ(sys_delete_file(path("h").c_str()), 0);
  EXPECT_EQ(sys_file_mod_time(path("h").c_str()), 0u);
  EXPECT_NE(sys_file_mod_time(path("g").c_str()), 0u);

  symlink("g", path("link").c_str());
  EXPECT_EQ(sys_open_file(path("link").c_str(), SYS_OPEN_EXCL), -1);
  EXPECT_EQ(slurp(path("g")), "2");
}

// ---- Autosave in the background ------------------------------------------------

// The writer service: its result comes back as its status; the terminal's
// signals do not cut it short; it flushes none of the editor's stdio.
static int Writer_Result;
static int Writer_Pipe[2];
static int writer_returns(void *) { return Writer_Result; }
static int writer_takes_signals(void *) {
  raise(SIGHUP);
  raise(SIGTERM);
  raise(SIGTSTP);
  return 9;
}
static int writer_waits_for_a_byte(void *) {
  char c = 0;
  return read(Writer_Pipe[0], &c, 1) == 1 ? c : 100;
}
static int writer_killed(void *) {
  raise(SIGKILL);
  return 0;
}

TEST_F(FileTest, BackgroundWriterService) {
  Writer_Result = 200;
  EXPECT_EQ(sys_writer_status(sys_spawn_writer(writer_returns, nullptr), 1), 200);
  EXPECT_EQ(sys_writer_status(sys_spawn_writer(writer_takes_signals, nullptr), 1), 9);
  EXPECT_EQ(sys_writer_status(sys_spawn_writer(writer_killed, nullptr), 1), 256 + SIGKILL);

  ASSERT_EQ(pipe(Writer_Pipe), 0);
  int id = sys_spawn_writer(writer_waits_for_a_byte, nullptr);
  ASSERT_GT(id, 0);
  EXPECT_EQ(sys_writer_status(id, 0), -1);
  ASSERT_EQ(write(Writer_Pipe[1], "\x2a", 1), 1);
  EXPECT_EQ(sys_writer_status(id, 1), 42);
  close(Writer_Pipe[0]);
  close(Writer_Pipe[1]);

  FILE *out = fopen(path("stdio").c_str(), "w");
  ASSERT_NE(out, nullptr);
  fputs("once", out); // still in the buffer at the fork
  Writer_Result = 0;
  EXPECT_EQ(sys_writer_status(sys_spawn_writer(writer_returns, nullptr), 1), 0);
  fclose(out);
  EXPECT_EQ(slurp(path("stdio")), "once");
}

// The text written is the buffer at the start; while it is written no
// second autosave of the buffer starts (the hits stay over the limit), and
// the next one holds the later text.
TEST_F(FileTest, BackgroundAutosaveWritesTheSnapshot) {
  spit(path("f"), "on disk\n");
  visit("f");
  CBuf->flags &= ~BUFFER_CRLF;
  set_text("snapshot\n");
  CBuf->hits = Max_Hits + 1;
  auto_save_in_background(CBuf);
  EXPECT_EQ(CBuf->hits, 0);
  EXPECT_STREQ(Message_Buffer, "autosaving...");
  set_text("later\n");
  CBuf->hits = Max_Hits + 1;
  auto_save_in_background(CBuf);
  EXPECT_EQ(CBuf->hits, Max_Hits + 1) << "a second autosave while the first is written";
  wait_for_autosave(CBuf);
  EXPECT_EQ(slurp(path("#f#")), "snapshot\n");
  auto_save_in_background(CBuf);
  EXPECT_EQ(CBuf->hits, 0);
  Message_Buffer[0] = 0;
  wait_for_autosave(CBuf);
  EXPECT_EQ(slurp(path("#f#")), "later\n");
  EXPECT_STREQ(Message_Buffer, "autosaving...done");
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"#f#", "f"}));
  struct stat st;
  lstat(path("#f#").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Error_Buffer[0], 0);

  // batch mode writes at once
  set_text("batch\n");
  Batch = 1;
  auto_save_in_background(CBuf);
  Batch = 0;
  EXPECT_EQ(slurp(path("#f#")), "batch\n");
}

// A save, an autosave written at once and the fatal exit's autosave all let
// a running writer end first: an older snapshot never lands after them.
TEST_F(FileTest, WritesAfterABackgroundAutosaveWaitForIt) {
  spit(path("f"), "on disk\n");
  visit("f");
  CBuf->flags &= ~BUFFER_CRLF;
  set_text(std::string(3000000, 'o') + "\n");
  auto_save_in_background(CBuf);
  set_text("saved\n");
  EXPECT_GE(write_file_with_backup(dir.c_str(), "f"), 1);
  EXPECT_EQ(entries(dir), std::vector<std::string>{"f"});

  set_text(std::string(3000000, 'o') + "\n");
  auto_save_in_background(CBuf);
  set_text("newest\n");
  auto_save();
  EXPECT_EQ(slurp(path("#f#")), "newest\n");

  set_text(std::string(3000000, 'o') + "\n");
  auto_save_in_background(CBuf);
  Autosave_Names_Only = 1;
  auto_save_all(); // hits are 0: only the writer's text is due
  Autosave_Names_Only = 0;
  EXPECT_EQ(slurp(path("#f#")), std::string(3000000, 'o') + "\n");
  EXPECT_EQ(Error_Buffer[0], 0);
}

// A writer that fails is reported when it is reaped, fails no command, keeps
// the last good autosave, and leaves the buffer due for the next autosave.
TEST_F(FileTest, FailedBackgroundAutosaveIsReported) {
  spit(path("f"), "x\n");
  visit("f");
  CBuf->flags &= ~BUFFER_CRLF;
  set_text("first autosave\n");
  auto_save();
  ASSERT_EQ(slurp(path("#f#")), "first autosave\n");
  set_text(std::string(200000, 'n'));
  {
    FileSizeLimit limit(50000);
    auto_save_in_background(CBuf);
  }
  EXPECT_EQ(CBuf->hits, 0);
  Error_Buffer[0] = 0;
  wait_for_autosave(CBuf);
  EXPECT_STREQ(Error_Buffer, "Write Failed!");
  EXPECT_EQ(Kiln_Error, 0);
  EXPECT_EQ(CBuf->hits, 1);
  EXPECT_EQ(slurp(path("#f#")), "first autosave\n");
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"#f#", "f"}));

  // a directory that is not there: refused before any writer starts
  clear_error_buffer();
  CBuf->dir = path("nodir/");
  auto_save_in_background(CBuf);
  EXPECT_EQ(std::string(Error_Buffer), "Unable to open " + path("nodir/#f#") + " for writing.");
  EXPECT_EQ(auto_save_reap(), 0);
}

} // namespace
