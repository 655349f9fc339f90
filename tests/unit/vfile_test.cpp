// The line reader: line splitting, CR LF folding, the end-of-file mark,
// buffer growth for long lines, and read errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "files/vfile.h"
#include "input/ledit.h"
#include "kiln/klerr.h"

namespace {

// Returns the path of a closed file; the caller has to unlink it.
std::string write_temp(const std::string &bytes) {
  // A writable array, since mkstemp replaces the X's in place.
  char name[] = "/tmp/vfile_testXXXXXX";
  int fd = mkstemp(name);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, bytes.data(), bytes.size()), (ssize_t)bytes.size());
  close(fd);
  return name;
}

struct Read {
  std::vector<std::string> lines;
  int cr_seen;
  size_t size;
};

// Reads the whole input through one reader and gathers what the tests compare. The end-of-file
// mark setting is global, so it is set before the file is opened and put back to 0 for the next
// caller.
Read read_all(const std::string &bytes, size_t size, int mode, int drop_eof_mark) {
  std::string path = write_temp(bytes);
  VFile_Drop_EOF_Mark = drop_eof_mark;
  VFILE *v = vopen(path.c_str(), size, mode);
  EXPECT_NE(v, nullptr);
  Read r;
  // The length has to come from vgets, because a line may contain NUL bytes.
  int len;
  while (unsigned char *p = vgets(v, &len)) r.lines.push_back(std::string((char *)p, (size_t)len));
  // Taken before vclose, after which v must not be used.
  r.cr_seen = v->cr_seen;
  r.size = v->size;
  vclose(v);
  unlink(path.c_str());
  VFile_Drop_EOF_Mark = 0;
  return r;
}

struct ReaderCase {
  const char *what;
  std::string bytes;
  int mode;
  int drop_eof_mark;
  std::vector<std::string> lines;
  int cr_seen;
};

TEST(VFile, SplitsAndTranslatesLines) {
  // Kept as a separate string: written inside a literal, "\x1ab" would be read as one longer hex
  // escape that swallows the "b".
  const std::string Z(1, '\x1a');
  const ReaderCase cases[] = {
      {"empty file", "", VFILE_TEXT, 0, {}, 0},
      {"lf lines", "a\nbc\n", VFILE_TEXT, 0, {"a\n", "bc\n"}, 0},
      {"no final newline", "a\nbc", VFILE_TEXT, 0, {"a\n", "bc"}, 0},
      {"crlf folded, last line too", "a\r\nb\r\n", VFILE_TEXT, 0, {"a\n", "b\n"}, 1},
      {"cr lf alone becomes lf", "\r\n", VFILE_TEXT, 0, {"\n"}, 1},
      {"lone cr stays", "a\rb\nc\r", VFILE_TEXT, 0, {"a\rb\n", "c\r"}, 0},
      {"binary keeps cr and mark", "a\r\n" + Z, VFILE_BINARY, 1, {"a\r\n", Z}, 0},
      {"nul bytes are data", std::string("a\0b\n\0", 5), VFILE_TEXT, 0,
       {std::string("a\0b\n", 4), std::string("\0", 1)}, 0},
      {"mark kept on posix", "x" + Z, VFILE_TEXT, 0, {"x" + Z}, 0},
      {"mark dropped on windows", "x\n" + Z, VFILE_TEXT, 1, {"x\n"}, 0},
      {"mark dropped from last line", "x" + Z, VFILE_TEXT, 1, {"x"}, 0},
      {"mark only: no lines", Z, VFILE_TEXT, 1, {}, 0},
      {"mark inside a line stays", "a" + Z + "b\n", VFILE_TEXT, 1, {"a" + Z + "b\n"}, 0},
  };
  for (const ReaderCase &c : cases) {
    // Two bytes cannot hold "a\r\n" at once, so the folding must also work when the CR and its LF
    // do not fit together at first.
    for (size_t size : {(size_t)0, (size_t)2}) { // default buffer, and one that every line outgrows
      Read r = read_all(c.bytes, size, c.mode, c.drop_eof_mark);
      EXPECT_EQ(r.lines, c.lines) << c.what << " size " << size;
      EXPECT_EQ(r.cr_seen, c.cr_seen) << c.what << " size " << size;
    }
  }
}

// What the file reader needs to decide on a file's line ends: whether
// any line ended in CR LF and whether any ended in a bare LF; with keep_cr
// the CRs stay in the lines.
TEST(VFile, NotesBothKindsOfLineEnd) {
  struct Case {
    const char *what;
    std::string bytes;
    int cr_seen, lf_seen;
  } cases[] = {
      {"crlf only", "a\r\n\r\nb", 1, 0},
      {"lf only", "a\n\nb", 0, 1},
      {"mixed", "a\r\nb\n", 1, 1},
      {"unterminated last line counts for nothing", "a\r", 0, 0},
  };
  for (const Case &c : cases) {
    std::string path = write_temp(c.bytes);
    VFILE *v = vopen(path.c_str(), 2, VFILE_TEXT);
    ASSERT_NE(v, nullptr);
    // Set between opening and the first vgets, so that it holds for every line.
    v->keep_cr = 1;
    std::string joined;
    int len;
    while (unsigned char *p = vgets(v, &len)) joined.append((char *)p, (size_t)len);
    EXPECT_EQ(joined, c.bytes) << c.what; // nothing folded
    // In the first case the final "b" has no line end and so leaves lf_seen at 0.
    EXPECT_EQ(v->cr_seen, c.cr_seen) << c.what;
    EXPECT_EQ(v->lf_seen, c.lf_seen) << c.what;
    vclose(v);
    unlink(path.c_str());
  }
}

TEST(VFile, LongLineTriplesTheBufferAndComesInOnePiece) {
  std::string line(3000, 'x');
  Read r = read_all("ab\n" + line + "\nz", 1024, VFILE_TEXT, 0);
  ASSERT_EQ(r.lines.size(), 3u);
  EXPECT_EQ(r.lines[1], line + "\n");
  EXPECT_EQ(r.lines[2], "z");
  // The long line takes 3001 bytes with its newline, so a single tripling, 1024 * 3 = 3072, is
  // enough.
  EXPECT_EQ(r.size, 3072u);
}

TEST(VFile, LinesAcrossBufferEdgesKeepEveryByte) {
  std::string bytes;
  // Lines have 0 to 36 letters, and every third ends in a bare LF, the others in CR LF. The
  // longest takes 38 bytes and fits the 64-byte buffer, so this is about lines that straddle its
  // edge, not about growth.
  for (int i = 0; i < 2000; i++) bytes += std::string((size_t)(i % 37), (char)('a' + i % 26)) + (i % 3 ? "\r\n" : "\n");
  // Binary mode keeps the CRs, so the joined lines must equal the input byte for byte.
  Read r = read_all(bytes, 64, VFILE_BINARY, 0);
  std::string joined;
  for (const std::string &l : r.lines) joined += l;
  EXPECT_EQ(joined, bytes);
  EXPECT_EQ(r.lines.size(), 2000u);
}

TEST(VFile, ModeZeroTakesVFileMode) {
  // A mode of 0 passed to vstream means the global default, which is changed here and then set
  // back to text.
  VFile_Mode = VFILE_BINARY;
  VFILE *v = vstream(0, 0, 0);
  EXPECT_EQ(v->mode, VFILE_BINARY);
  VFile_Mode = VFILE_TEXT;
  vfree(v);
  EXPECT_EQ(vopen("/nonexistent/file", 0, VFILE_TEXT), nullptr);
}

// A read error is reported and ends the reader; it is not an end of file.
TEST(VFile, ReadErrorIsReported) {
  // The error state is global, so it is cleared first, or an older error could satisfy the checks
  // below.
  clear_error_buffer();
  Kiln_Error = 0;
  // A directory can be opened for reading, but read() on it fails, which gives a read error
  // without special hardware or permissions.
  int fd = open("/tmp", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  VFILE *v = vstream(fd, 0, VFILE_TEXT);
  // Starts at 99 so that the 0 checked below must have been stored by vgets.
  int len = 99;
  EXPECT_EQ(vgets(v, &len), nullptr);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(v->error, VFILE_READ_ERROR);
  EXPECT_STREQ(Error_Buffer, "File not readable.");
  EXPECT_NE(Kiln_Error, 0);
  vclose(v);
  clear_error_buffer();
  Kiln_Error = 0;
}

} // namespace
