// The line reader: hands out a file's lines one at a time as pointers into
// its own buffer, folding CR LF in text mode (or only noting it, for the
// file reader that decides afterwards). Used for files, scripts and file search.
#pragma once
#include <cstddef>

#include "hostconf.h"

// Translation modes
#define VFILE_TEXT   1   // CR LF folded into LF; the end-of-file mark per VFile_Drop_EOF_Mark
#define VFILE_BINARY 2   // no translation

// Why a reader stopped early (VFILE.error)
#define VFILE_OK         0
#define VFILE_READ_ERROR 1   // the platform read failed ("File not readable.")
#define VFILE_NO_MEMORY  2   // the buffer could not be allocated or grown

// One open file. buf is null until the first vgets; the valid data ends at
// eof once the file is exhausted, else at bmax. The buffer has one spare
// byte beyond size and belongs to the record, as does fd.
struct VFILE {
  unsigned char *buf;  // start of the data buffer
  unsigned char *bmax; // end of the buffer storage (buf + size)
  unsigned char *bp;   // where the next line starts
  unsigned char *eof;  // end of valid data once the file has been read to its end
  int fd;              // the open descriptor
  size_t size;         // buffer size; 0 means VFILE_DEFAULT_SIZE
  int mode;            // VFILE_TEXT or VFILE_BINARY
  int cr_seen;         // 1 once a line has ended in CR LF (in text mode)
  int lf_seen;         // 1 once a line has ended in a line feed alone (in text mode)
  int keep_cr;         // text mode: CR LF line ends are noted but left whole
  int error;           // VFILE_OK, or why the reader ended before the end of the file
};

// Default buffer size of a reader asked for size 0
#define VFILE_DEFAULT_SIZE HOST_VFILE_DEFAULT_SIZE

extern int VFile_Mode;          // translation used for mode 0 (set_file_translation); 1 initially
extern int VFile_Drop_EOF_Mark; // 1: a trailing byte 26 is dropped in text mode (Windows); 0: it is data (POSIX)

// The reader
VFILE *vopen(const char *path, size_t size, int mode); // open read-only; null when it cannot be opened
VFILE *vstream(int fd, size_t size, int mode);         // wrap an open descriptor; null without memory
unsigned char *vgets(VFILE *v, int *length);           // next line and its length; null at the end or on error
void vclose(VFILE *v);                                 // close the descriptor, free buffer and record
void vfree(VFILE *v);                                  // free buffer and record, leaving the descriptor open
