// The line reader: one buffered reader per open file, handing out lines in
// place, growing only for lines longer than its buffer.
#include "files/vfile.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/sysdep.h"
#include "kiln/klerr.h"

int VFile_Mode = VFILE_TEXT;
int VFile_Drop_EOF_Mark = HOST_DROP_EOF_MARK;

VFILE *vstream(int fd, size_t size, int mode) {
  VFILE *v = (VFILE *)calloc(1, sizeof(VFILE));
  if (!v) return nullptr;
  v->fd = fd;
  v->size = size;
  v->mode = mode ? mode : VFile_Mode;
  return v;
}

VFILE *vopen(const char *path, size_t size, int mode) {
  int fd = sys_open_file(path, SYS_OPEN_READ);
  if (fd < 0) return nullptr;
  VFILE *v = vstream(fd, size, mode);
  if (!v) sys_close(fd);
  return v;
}

void vfree(VFILE *v) {
  if (!v) return;
  free(v->buf);
  free(v);
}

void vclose(VFILE *v) {
  if (!v) return;
  sys_close(v->fd);
  vfree(v);
}

// Fills the buffer from fill up to bmax, or until the file ends (then eof
// is set). 0, or -1 on a read error, which is reported.
static int fill_buffer(VFILE *v, unsigned char *fill) {
  while (fill < v->bmax) {
    long r = sys_read(v->fd, fill, (size_t)(v->bmax - fill));
    if (r < 0) {
      v->error = VFILE_READ_ERROR;
      Kiln_service_error("File not readable.");
      return -1;
    }
    if (r == 0) break;
    fill += r;
  }
  if (fill < v->bmax) v->eof = fill;
  return 0;
}

// Triples the buffer for a line that fills it; the data read is kept. A line
// must stay within an int length, so growth beyond that is refused too.
static int grow_buffer(VFILE *v) {
  size_t old = v->size;
  if (old > (size_t)INT_MAX / 3) {
    v->error = VFILE_NO_MEMORY;
    Kiln_service_error("Realloc Error.");
    return -1;
  }
  size_t size = old * 3;
  unsigned char *buf = (unsigned char *)realloc(v->buf, size + 1);
  if (!buf) {
    v->error = VFILE_NO_MEMORY;
    Kiln_service_error("Realloc Error.");
    return -1;
  }
  v->buf = buf;
  v->bp = buf;
  v->bmax = buf + size;
  v->size = size;
  return 0;
}

// Text mode: a CR before the line feed at lf is folded into the line end
// (unless the reader keeps it) and noted; a bare line feed is noted too.
static void note_line_end(VFILE *v, unsigned char *start, unsigned char *lf, int *length) {
  if (lf == start || lf[-1] != '\r') {
    v->lf_seen = 1;
    return;
  }
  v->cr_seen = 1;
  if (v->keep_cr) return;
  lf[-1] = '\n';
  *length -= 1;
}

unsigned char *vgets(VFILE *v, int *length) {
  *length = 0;
  if (v->error) return nullptr;
  unsigned char *fill = nullptr; // where reading resumes; null: no read needed
  if (!v->buf) {
    if (v->size == 0) v->size = VFILE_DEFAULT_SIZE;
    v->buf = (unsigned char *)malloc(v->size + 1);
    if (!v->buf) {
      v->error = VFILE_NO_MEMORY;
      Kiln_service_error("Unable to malloc space.");
      return nullptr;
    }
    v->bp = v->buf;
    v->bmax = v->buf + v->size;
    fill = v->buf;
  }
  if (v->eof && v->bp >= v->eof) return nullptr;

  unsigned char *start = v->bp;
  unsigned char *searched = start; // bytes before this hold no line feed
  for (;;) {
    if (fill) {
      if (fill_buffer(v, fill) < 0) return nullptr;
      if (v->eof == v->buf) return nullptr;
      fill = nullptr;
    }
    unsigned char *end = v->eof ? v->eof : v->bmax;
    unsigned char *lf = (unsigned char *)memchr(searched, '\n', (size_t)(end - searched));
    if (lf) {
      v->bp = lf + 1;
      *length = (int)(v->bp - start);
      if (v->mode == VFILE_TEXT) note_line_end(v, start, lf, length);
      return start;
    }
    if (v->eof) {
      v->bp = v->eof;
      *length = (int)(v->eof - start);
      if (v->mode == VFILE_TEXT && VFile_Drop_EOF_Mark && *length > 0 && start[*length - 1] == 26) {
        *length -= 1;
        if (*length == 0) return nullptr;
      }
      return start;
    }
    // The line goes on beyond the buffer: make room at its end and read on.
    size_t kept = (size_t)(end - start);
    if (start == v->buf) {
      if (grow_buffer(v) < 0) return nullptr;
    } else {
      memmove(v->buf, start, kept);
    }
    start = v->buf;
    searched = start + kept;
    fill = start + kept;
  }
}
