// Moving text between buffers and files: reading into a buffer, inserting
// a file, the region and whole-buffer writers with their output area,
// saves with backups, autosave files, change detection and visiting.
#include "files/file.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/buffer.h"
#include "core/filename.h"
#include "core/ins.h"
#include "core/keys.h"
#include "core/line.h"
#include "core/report.h"
#include "core/undo.h"
#include "core/view.h"
#include "files/vfile.h"
#include "host/sysdep.h"
#include "kiln/kiln.h"
#include "kiln/klerr.h"
#include "kiln/kltypes.h"

int Require_Final_Newline = 0;
int Max_Hits = 300;
int Autosave_Names_Only = 0;
int Autosave_Name_Trailing_Hash = HOST_AUTOSAVE_TRAILING_HASH;

// Reader buffer sizes asked for by the callers (0 is the reader's default).
// Reading a whole file takes the large default too: a system call per
// kilobyte made reading a big file slower than it need be.
#define READ_FILE_VBUF 0
#define INSERT_FILE_VBUF 0

// ---- Script hooks -------------------------------------------------------------

// Runs a hook that must leave one string: 1 with it in name; 0 when the
// hook is not defined or failed (its error stays pending); -1 when it ran
// but left no string (that error is dropped: the caller goes on without).
static int run_string_hook(const char *hook, const char *dir, const char *file, std::string &name) {
  int defined = Kiln_is_defined(hook);
  if (Kiln_Error || (defined != 1 && defined != 2)) return 0;
  if (!Kiln_run_hooks(hook, dir, file)) return 0;
  char *text;
  int owned;
  if (Kiln_pop_string(&text, &owned) != 0) {
    Kiln_Error = 0;
    return -1;
  }
  name = text;
  if (owned) free(text);
  return 1;
}

// "make_backup_filename": 1 with the name it left; 0 or -1 for no backup.
static int make_backup_filename_hook(const char *dir, const char *file, std::string &name) {
  return run_string_hook("make_backup_filename", dir, file, name);
}

// "make_autosave_filename": 1 with the name it left; -1 when it left no
// string (no autosave name); 0 when it is not defined or failed (the default
// name). A failing hook must not stop the autosave: its error is dropped.
static int make_autosave_filename_hook(const char *dir, const char *file, std::string &name) {
  int pending = Kiln_Error;
  int r = run_string_hook("make_autosave_filename", dir, file, name);
  if (!pending) Kiln_Error = 0;
  return r;
}

// "mode_hook" with the extension: 1 when it was defined and ran (it has set the mode).
static int mode_hook(const char *ext) { return Kiln_run_hooks("mode_hook", ext, nullptr); }

// expand_filename as an owned copy (its result lives only until the next call).
static std::string expand_path(const std::string &name) { return expand_filename(name.c_str()); }

// A report and why: "Write Failed!" and "No space left on device" make
// "Write Failed: No space left on device."; no reason leaves it as it is.
static std::string with_reason(std::string text, const std::string &reason) {
  if (reason.empty()) return text;
  if (!text.empty() && (text.back() == '.' || text.back() == '!')) text.pop_back();
  return text + ": " + reason + ".";
}

static void error_with_path(const char *format, const char *path, const std::string &reason = "") {
  std::string text = format;
  size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, path);
  msg_error(with_reason(text, reason).c_str());
}

// ---- Why a write failed ------------------------------------------------------
// The host's services set errno where the system says why; the texts then
// end with the reason ("Permission denied", "No space left on device").

static std::string host_reason(int err) { return err != 0 ? strerror(err) : ""; }

// The first directory of path's that does not exist ("/a/" of "/a/b/c"),
// empty when they all do.
static std::string missing_directory(const std::string &path) {
  for (size_t at = 1; at < path.size(); at++) {
    if (strchr(HOST_SEPARATORS, path[at]) == nullptr) continue;
    std::string dir = path.substr(0, at);
    int status = file_status(dir.c_str());
    if (status == 0 || status == -2) return dir + path[at];
  }
  return "";
}

// What a path that may not be opened for writing is (a file status of
// neither 0 nor 1): the reason that ends the report.
static std::string status_reason(const char *path, int status, int err) {
  if (status == 2) return "it is a directory";
  if (status == -2) {
    std::string dir = missing_directory(path);
    if (!dir.empty()) return "no such directory " + dir;
  }
  return host_reason(err);
}

// ---- Reading ----------------------------------------------------------------

int file_status(const char *path) {
  int attr = 0, uid, gid;
  if (!path || !*path) return 0;
  return sys_chmod(path, 0, &attr, &uid, &gid);
}

// The buffer's last line never ends with a newline: after reading lines
// that end with one, an empty last line stands for the final newline.
static void end_with_empty_line(void) {
  eob();
  if (CLine && CLine->len > 0 && CLine->data[CLine->len - 1] == '\n') {
    make_line(2);
    Point = 0;
  }
}

// The lines a reader hands out become the lines of the empty current buffer,
// without notifications or undo. Their text goes to shared blocks until a
// line is edited; make_line(1) takes no text of its own.
static int read_lines(VFILE *v) {
  int n = 0, len;
  unsigned char *text;
  while (Kiln_Error == 0 && (text = vgets(v, &len)) != nullptr) {
    if (n > 0) make_line(1);
    set_file_text(CLine, text, len);
    n++;
  }
  return n;
}

// Only a file whose every line end was CR LF is taken as a CR LF file: its
// line ends are folded and written back as CR LF. Any other file (mixed
// ends, binary data with a stray CR LF) keeps its CRs as text, so that a
// save writes back the bytes that were read.
static void set_line_ends(VFILE *v) {
  if (!v->cr_seen || v->lf_seen) {
    CBuf->flags &= ~BUFFER_CRLF;
    return;
  }
  CBuf->flags |= BUFFER_CRLF;
  for (Line *l = CBuf->beg; l; l = l->next) {
    if (l->len < 2 || l->data[l->len - 1] != '\n' || l->data[l->len - 2] != '\r') continue;
    l->data[l->len - 2] = '\n';
    l->len--;
  }
}

int read_file_pointer(int fd) {
  if (Kiln_Error) {
    CBuf->flags |= BUFFER_READ_ONLY;
    return -1;
  }
  // A read that ends early keeps its lines but must not be saved over the
  // file: the buffer is read-only until the read has finished, which also
  // covers the line allocator's non-local exit.
  int read_only = CBuf->flags & BUFFER_READ_ONLY;
  CBuf->flags |= BUFFER_READ_ONLY;
  VFILE *v = vstream(fd, READ_FILE_VBUF, VFile_Mode);
  if (!v) {
    msg_error("Unable to malloc space.");
    return -1;
  }
  v->keep_cr = 1;
  int n = read_lines(v);
  int failed = v->error != VFILE_OK || Kiln_Error != 0;
  if (n > 0) set_line_ends(v);
  vfree(v);
  if (failed) return -1;
  CBuf->flags = (CBuf->flags & ~BUFFER_READ_ONLY) | read_only;
  return n;
}

// A name in a directory that does not exist names no file either: a new
// file (the save then reports what is wrong), not an unreadable one.
static int names_no_file(int status) { return status == 0 || status == -2; }

int read_file(const char *path) {
  int status = file_status(path);
  if (status != 1) return names_no_file(status) ? -1 : -2;
  int fd = sys_open_file(path, SYS_OPEN_READ);
  if (fd < 0) return names_no_file(file_status(path)) ? -1 : -2;
  int n = read_file_pointer(fd);
  sys_close(fd);
  end_with_empty_line();
  VFile_Mode = VFILE_TEXT;
  return n < 0 ? -2 : n;
}

static int insert_file_pointer(VFILE *v) {
  int saved = Suspend_Screen_Update, n = 0, len;
  unsigned char *text;
  Suspend_Screen_Update = 1;
  while (Kiln_Error == 0 && (text = vgets(v, &len)) != nullptr) {
    quick_insert(text, len);
    n++;
  }
  Suspend_Screen_Update = saved;
  return n;
}

// set_file_translation's binary mode holds for this one read.
int insert_file(const char *path) {
  int mode = VFile_Mode;
  VFile_Mode = VFILE_TEXT;
  if (file_status(path) != 1) return -1;
  VFILE *v = vopen(path, INSERT_FILE_VBUF, mode);
  if (!v) return -1;
  int n = insert_file_pointer(v);
  vclose(v);
  return n;
}

int read_stdin_buffer(void) {
  Buffer *b = find_buffer("*stdin*");
  if (!b) {
    std::string dir = CBuf ? CBuf->dir : std::string();
    b = make_buffer();
    switch_to_buffer(b);
    uniquely_name_buffer("*stdin*");
    b->dir = dir;
  } else {
    switch_to_buffer(b);
    erase_buffer();
  }
  int n = read_file_pointer(0);
  end_with_empty_line();
  VFile_Mode = VFILE_TEXT;
  bob();
  // Later reads of descriptor 0 must reach the terminal, not the spent pipe.
  sys_close(0);
  sys_dup2(2, 0);
  return n;
}

// ---- The output area --------------------------------------------------------

// Written in whole blocks as designed, but of 64 KiB rather than 512 bytes,
// which cost one system call per 512 bytes of output.
#define WRITE_AREA 65536
static unsigned char Write_Area[WRITE_AREA]; // collected output, empty between writes
static int Write_Fill;                       // bytes in Write_Area
static int Write_Fd;                         // where Write_Area goes
static int Write_Failed;                     // a write of this region failed
static int Write_Quiet;                      // in a background writer: failures go back as its result

static void flush_write_area(void) {
  errno = 0;
  if (Write_Fill > 0 && !Write_Failed && sys_write(Write_Fd, Write_Area, (size_t)Write_Fill) < 0) {
    Write_Failed = 1;
    if (!Write_Quiet) msg_error(with_reason("Write Failed!", host_reason(errno)).c_str());
  }
  Write_Fill = 0;
}

static void put_bytes(const unsigned char *p, int n) {
  while (n > 0) {
    int room = WRITE_AREA - Write_Fill;
    int k = n < room ? n : room;
    memcpy(Write_Area + Write_Fill, p, (size_t)k);
    Write_Fill += k;
    p += k;
    n -= k;
    if (Write_Fill == WRITE_AREA) flush_write_area();
  }
}

static const unsigned char CR_LF[2] = {'\r', '\n'};

// One line or part of one, with the buffer's line-end convention.
static void write_chunk(const unsigned char *p, int n, int flags) {
  if (flags & BUFFER_ALL_NEWLINES) {
    int run = 0;
    for (int i = 0; i < n; i++) {
      if (p[i] != '\r' && p[i] != '\n') continue;
      put_bytes(p + run, i - run);
      if (flags & BUFFER_CRLF) put_bytes(CR_LF, 2);
      else put_bytes(CR_LF + 1, 1);
      run = i + 1;
    }
    put_bytes(p + run, n - run);
  } else if (VFile_Mode == VFILE_TEXT && (flags & BUFFER_CRLF) && n > 0 && p[n - 1] == '\n') {
    put_bytes(p, n - 1);
    put_bytes(CR_LF, 2);
  } else {
    put_bytes(p, n);
  }
}

// ---- Writing ----------------------------------------------------------------

// The text from offset start of line first up to offset end_point of line
// last, through the output area: the lines counted, or -1 once an error is
// pending. A last line reached at offset 0 is neither written nor counted.
static int write_span(int fd, Line *first, int start, Line *last, int end_point) {
  Write_Fill = 0;
  Write_Fd = fd;
  Write_Failed = 0;
  Line *line = first;
  int n = 0, flags = CBuf->flags;
  for (; line != last && line != nullptr && !Kiln_Error && !Write_Failed; line = line->next) {
    write_chunk(line->data + start, line->len - start, flags);
    start = 0;
    n++;
  }
  if (line == last && !Kiln_Error && !Write_Failed && end_point != 0) {
    write_chunk(last->data + start, end_point - start, flags);
    n++;
  }
  if (Require_Final_Newline && last == CBuf->end && last->len != 0 && !Kiln_Error && !Write_Failed)
    write_chunk(CR_LF + 1, 1, flags);
  flush_write_area();
  Write_Fill = 0;
  return Kiln_Error || Write_Failed ? -1 : n;
}

static int write_region_to_fp(int fd) {
  Write_Fill = 0;
  if (!check_region(1)) return -1;
  Line *end_line = CLine;
  int end_point = Point;
  pop_mark(1);
  int n = write_span(fd, CLine, Point, end_line, end_point);
  pop_spot();
  VFile_Mode = VFILE_TEXT;
  return n;
}

// The whole accessible buffer: the region from its beginning to its end,
// without walking the lines twice to order it.
static int write_whole_to_fp(int fd) {
  int n = CBuf->end ? write_span(fd, CBuf->beg, 0, CBuf->end, CBuf->end->len) : 0;
  VFile_Mode = VFILE_TEXT;
  return n;
}

// Files are opened only when their status is 0 (none yet) or 1 (a file).
static int may_open(const char *path) {
  int status = file_status(path);
  return status == 0 || status == 1;
}

// "Unable to open %s for writing." with the reason when one is known.
static void open_failed(const char *path, int err) {
  int status = file_status(path);
  std::string reason = status == 0 || status == 1 ? host_reason(err) : status_reason(path, status, err);
  error_with_path("Unable to open %s for writing.", path, reason);
}

static int closing_failed(int err) {
  if (err != 0) msg_error(with_reason("Error closing file.", host_reason(err)).c_str());
  else msg_error("Error closing file.  File system may be full.");
  return -1;
}

// The in-place save failed part way and could not put the old text back:
// where both texts are now.
static void report_texts_kept(const Sys_Save &save) {
  std::string text = "Write Failed!  New text in " + save.temp + ", old text in " + save.old_copy + ".";
  msg_error(text.c_str());
}

// Opens path, runs the writer on it and finishes the file: saved safely
// (SYS_OPEN_WRITE, with an optional backup), appended (SYS_OPEN_APPEND) or
// as a private file replaced whole (SYS_OPEN_EXCL). Lines written, or -1.
static int write_to_path(const char *path, int how, const char *backup, int (*writer)(int fd)) {
  if (how == SYS_OPEN_APPEND) {
    errno = 0;
    int fd = may_open(path) ? sys_open_file(path, how) : -1;
    if (fd < 0) {
      open_failed(path, errno);
      return -1;
    }
    int n = writer(fd);
    errno = 0;
    if (sys_close(fd) < 0 && n >= 0) return closing_failed(errno);
    return n;
  }
  Sys_Save save;
  errno = 0;
  int opened = !may_open(path) ? -1
               : how == SYS_OPEN_EXCL ? sys_save_open_private(path, &save)
                                      : sys_save_open(path, backup, &save);
  if (opened < 0) {
    open_failed(path, errno);
    return -1;
  }
  int n = writer(save.fd);
  if (n < 0) {
    sys_save_abort(&save);
    return -1;
  }
  errno = 0;
  int r = sys_save_commit(&save);
  int err = errno;
  if (r == -1) return closing_failed(err);
  if (r == -3) {
    report_texts_kept(save);
    return -1;
  }
  if (r < 0) {
    msg_error(with_reason("Write Failed!", host_reason(err)).c_str());
    return -1;
  }
  return n;
}

static int write_region_how(const char *path, int how) {
  // Only the mark is needed before opening: the writer orders the region itself.
  if (!CBuf->marks) {
    msg_error("Set mark first.");
    return -1;
  }
  return write_to_path(path, how, "", write_region_to_fp);
}

int write_region(const char *path) { return write_region_how(path, SYS_OPEN_WRITE); }

int append_to_file(const char *path) {
  int n = write_region_how(path, SYS_OPEN_APPEND);
  if (n >= 0) check_buffers();
  return n;
}

// The whole accessible buffer, binary buffers untranslated and without an
// added final newline.
static int write_whole_buffer_how(const char *path, int how, const char *backup) {
  int add_newline = Require_Final_Newline;
  if (CBuf->flags & BUFFER_BINARY) {
    VFile_Mode = VFILE_BINARY;
    Require_Final_Newline = 0;
  }
  int n = write_to_path(path, how, backup, write_whole_to_fp);
  Require_Final_Newline = add_newline;
  VFile_Mode = VFILE_TEXT;
  return n;
}

int write_whole_buffer(const char *path) { return write_whole_buffer_how(path, SYS_OPEN_WRITE, ""); }

// The backup name for a save: empty for none. A name that is the file itself
// would destroy the only copy, so it means no backup.
static std::string backup_name(const char *dir, const char *file, const std::string &path) {
  std::string name;
  if (CBuf->flags & BUFFER_NO_BACKUP) return "";
  if (make_backup_filename_hook(dir, file, name) != 1 || name.empty()) return "";
  if (expand_path(name) == expand_path(path)) return "";
  return name;
}

int write_file_with_backup(const char *dir, const char *file) {
  if (!file || !*file) return -1;
  std::string path = std::string(dir) + file;
  // A save writes the whole text, never only a narrowed stretch of it.
  widen_buffer(CBuf);
  std::string autosave;
  int has_autosave = (CBuf->flags & BUFFER_AUTOSAVE) && make_autosave_filename(autosave, dir, file);
  errno = 0;
  int status = file_status(path.c_str());
  if (status != 0 && status != 1) {
    error_with_path("Error writing %s", file, status_reason(path.c_str(), status, errno));
    return -1;
  }
  std::string backup = backup_name(dir, file, path);
  int n = write_whole_buffer_how(path.c_str(), SYS_OPEN_WRITE, backup.c_str());
  if (n < 0) return n;
  wait_for_autosave(CBuf); // an autosave still being written must not outlive the save
  if (has_autosave) sys_delete_file(autosave.c_str());
  CBuf->c_time = sys_file_mod_time(path.c_str());
  if (CBuf->dir == dir && CBuf->file == file) CBuf->flags &= ~BUFFER_FILE_CHANGED;
  return n;
}

void set_file_trans(int n) { VFile_Mode = n ? VFILE_BINARY : VFILE_TEXT; }

// ---- Autosave ---------------------------------------------------------------

int make_autosave_filename(std::string &out, const char *dir, const char *file) {
  if (!file || !*file) return 0;
  std::string name;
  // A name past the host's path limit is not cut (that would name another
  // file); it counts as a failed hook.
  int r = make_autosave_filename_hook(dir, file, name);
  if (r < 0 || (r == 1 && name.empty())) return 0;
  if (r == 1 && name.size() < PATH_MAX) {
    out = name;
    return 1;
  }
  out = std::string(dir) + "#" + file + (Autosave_Name_Trailing_Hash ? "#" : "");
  return 1;
}

// ---- Autosave in the background ----
// The command loop's autosave is written by a writer of the host from a
// snapshot of the editor taken when it starts, while keys go on being read.
// Everything that needs the editor (the name hook, the checks, the reports)
// happens here; the writer only writes. One writer per buffer at a time: a
// second autosave waits until the first one has ended.

// A writer's result, its exit status
enum { WRITER_DONE = 0, WRITER_CANNOT_OPEN = 1, WRITER_FAILED = 2, WRITER_CLOSE_FAILED = 3 };

struct Autosave_Writer {
  Buffer *buffer;   // whose text it writes: compared only, the buffer may be gone
  int id;           // the host's writer
  std::string name; // the autosave file
};
static std::vector<Autosave_Writer> Autosave_Writers; // running

static int writer_of(const Buffer *buffer) {
  for (size_t i = 0; i < Autosave_Writers.size(); i++)
    if (Autosave_Writers[i].buffer == buffer) return (int)i;
  return -1;
}

static std::string writer_failure(int result, const std::string &name) {
  if (result == WRITER_CANNOT_OPEN) return "Unable to open " + name + " for writing.";
  if (result == WRITER_CLOSE_FAILED) return "Error closing file.  File system may be full.";
  return "Write Failed!";
}

// A failed writer's buffer is in no autosave file: it counts for the next
// autosave, the fatal exit's among them. The report fails no command.
static void report_writer(const Autosave_Writer &w, int result) {
  if (result == WRITER_DONE) {
    if (!Message_Buffer[0] && !MiniBuffer_Active) message("autosaving...done");
    return;
  }
  if (buffer_exists(w.buffer) && w.buffer->hits == 0) w.buffer->hits = 1;
  int pending = Kiln_Error;
  msg_error(writer_failure(result, w.name).c_str());
  Kiln_Error = pending;
}

// Ends the record of writer i when it has ended (with wait, once it has): 1 then.
static int finish_writer(size_t i, int wait) {
  int result = sys_writer_status(Autosave_Writers[i].id, wait);
  if (result < 0) return 0;
  Autosave_Writer w = Autosave_Writers[i];
  Autosave_Writers.erase(Autosave_Writers.begin() + (long)i);
  report_writer(w, result);
  return 1;
}

int auto_save_reap(void) {
  int ended = 0;
  for (size_t i = 0; i < Autosave_Writers.size();) {
    if (finish_writer(i, 0)) ended = 1;
    else i++;
  }
  return ended;
}

void wait_for_autosave(const Buffer *buffer) {
  int i = writer_of(buffer);
  if (i >= 0) finish_writer((size_t)i, 1);
}

static void wait_for_autosaves(void) {
  while (!Autosave_Writers.empty()) finish_writer(0, 1);
}

// Any exit waits for the writers: none is cut off or left half renamed. The
// screen is gone by then: a failure is told on the error output.
static void wait_at_exit(void) {
  for (const Autosave_Writer &w : Autosave_Writers) {
    int result = sys_writer_status(w.id, 1);
    if (result != WRITER_DONE) fprintf(stderr, "%s\n", writer_failure(result, w.name).c_str());
  }
  Autosave_Writers.clear();
}

// Runs in the writer, on the current buffer of the moment it started: the
// same private temporary and rename as a save in place. Nothing is reported
// here (the writer has no screen): the result goes back as its status.
static int write_snapshot(void *arg) {
  const char *name = (const char *)arg;
  Write_Quiet = 1;
  if (CBuf->flags & BUFFER_BINARY) Require_Final_Newline = 0;
  Sys_Save save;
  if (sys_save_open_private(name, &save) < 0) return WRITER_CANNOT_OPEN;
  if (write_whole_to_fp(save.fd) < 0) {
    sys_save_abort(&save);
    return WRITER_FAILED;
  }
  int r = sys_save_commit(&save);
  return r == 0 ? WRITER_DONE : r == -1 ? WRITER_CLOSE_FAILED : WRITER_FAILED;
}

// The current buffer's autosave file written by a writer: 1 when that is
// taken care of (started, or refused with its report), 0 when it must be
// written here (batch mode, a host without writers, no writer to be had).
static int start_writer(const std::string &name) {
  if (Batch) return 0;
  if (!may_open(name.c_str())) {
    error_with_path("Unable to open %s for writing.", name.c_str());
    return 1;
  }
  static int exit_waits;
  if (!exit_waits) exit_waits = atexit(wait_at_exit) == 0;
  Autosave_Writers.push_back(Autosave_Writer{CBuf, 0, name});
  Autosave_Writer &w = Autosave_Writers.back();
  w.id = sys_spawn_writer(write_snapshot, (void *)w.name.c_str());
  if (w.id > 0) return 1;
  Autosave_Writers.pop_back();
  return 0;
}

// Each buffer's autosave stands alone: an error pending from before (a
// failed script, an earlier buffer's failed autosave) must not stop this
// write, and stays pending unless this one fails with its own.
static void autosave(Buffer *buffer, int in_background) {
  buffer->hits = 0;
  if (buffer->narrow || !(buffer->flags & BUFFER_MODIFIED)) return;
  int pending = Kiln_Error;
  Kiln_Error = 0;
  Buffer *previous = CBuf;
  switch_to_buffer(buffer);
  int mode = VFile_Mode;
  VFile_Mode = (buffer->flags & BUFFER_BINARY) ? VFILE_BINARY : VFILE_TEXT;
  std::string name;
  // After a fatal error the text may be damaged: it goes to an autosave file
  // even where autosave files are off, never over the visited file.
  int to_autosave_file = (buffer->flags & BUFFER_AUTOSAVE) || Autosave_Names_Only;
  if (to_autosave_file && make_autosave_filename(name, buffer->dir.c_str(), buffer->file.c_str())) {
    message("autosaving...");
    // Written beside and renamed over the last one, owner-only: the last
    // good autosave stays until a whole new one replaces it, and a planted
    // link or file is replaced, never written through.
    if (!(in_background && start_writer(name)) && write_whole_buffer_how(name.c_str(), SYS_OPEN_EXCL, "") >= 0)
      message("autosaving...done");
  } else if ((buffer->flags & BUFFER_SAVE_NO_ASK) && !Autosave_Names_Only) {
    if (write_file_with_backup(buffer->dir.c_str(), buffer->file.c_str()) >= 0) {
      mark_buffer_modified(0);
      undo_buffer_saved(buffer); // undoing past this save leaves the buffer modified
    }
  }
  switch_to_buffer(previous);
  VFile_Mode = mode;
  if (!Kiln_Error) Kiln_Error = pending;
}

// An autosave written here replaces whatever a writer still has to say.
void auto_save_buffer(Buffer *buffer) {
  wait_for_autosave(buffer);
  autosave(buffer, 0);
}

// While the buffer's last autosave is being written the hits stay over the
// limit: the next command after it has ended starts the next one.
void auto_save_in_background(Buffer *buffer) {
  if (writer_of(buffer) >= 0) return;
  autosave(buffer, 1);
}

void auto_save(void) { auto_save_buffer(CBuf); }

void auto_save_all(void) {
  wait_for_autosaves();
  Buffer *start = CBuf, *b = start;
  if (!b) return;
  do {
    Buffer *next = b->next;
    widen_buffer(b);
    if (!b->file.empty() && b->hits != 0) auto_save_buffer(b);
    b = next;
  } while (b != start);
}

// What interrupted saves of the current buffer's file (and of its
// autosave file) left behind, named so that the user can recover or remove it.
static void report_save_leftovers(void) {
  std::vector<std::string> found, more;
  std::string path = CBuf->dir + CBuf->file, autosave;
  sys_save_leftovers(path.c_str(), found);
  if (make_autosave_filename(autosave, CBuf->dir.c_str(), CBuf->file.c_str())) {
    sys_save_leftovers(autosave.c_str(), more);
    found.insert(found.end(), more.begin(), more.end());
  }
  if (found.empty()) return;
  std::string text = "Left by an interrupted save:";
  for (const std::string &name : found) text += " " + name;
  message(text.c_str());
}

// An autosave file newer than the file it belongs to holds text the file
// lacks: the user is told, with the command that takes it into the buffer.
static void report_newer_autosave(void) {
  std::string path = CBuf->dir + CBuf->file, autosave;
  if (!make_autosave_filename(autosave, CBuf->dir.c_str(), CBuf->file.c_str())) return;
  if (file_status(autosave.c_str()) != 1 || file_time_cmp(autosave.c_str(), path.c_str()) <= 0) return;
  std::string text = std::string(extract_file(autosave.c_str())) + " is newer: Esc X recover_file to use it";
  message(text.c_str());
}

// ---- Visiting files ---------------------------------------------------------

const char *file_type(const char *path) {
  if (!path || !*path) return nullptr;
  const char *name = extract_file(path);
  const char *dot = strrchr(name, '.');
  return dot ? dot + 1 : name + strlen(name);
}

void set_file_modes(void) {
  CBuf->c_time = sys_time();
  if (!CBuf->file.empty()) {
    std::string dir = CBuf->dir;
    if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (dir.size() > 1 && sys_writable(dir.c_str()) == 0) CBuf->flags |= BUFFER_READ_ONLY;
    std::string path = CBuf->dir + CBuf->file;
    if (sys_writable(path.c_str()) == 0) CBuf->flags |= BUFFER_READ_ONLY;
    CBuf->flags |= BUFFER_AUTOSAVE;
    CBuf->hits = 0;
    int mode_set = mode_hook(file_type(CBuf->file.c_str()));
    // After the mode, whose script's "loading" message would replace them.
    report_newer_autosave();
    report_save_leftovers();
    if (mode_set) return;
  }
  CBuf->modes = 0;
}

// Once noticed, a change stays noticed until the buffer saves or rereads its file.
static int buffer_changed_on_disk(const Buffer *b, const char *path) {
  if (b->flags & BUFFER_FILE_CHANGED) return 1;
  return sys_file_mod_time(path) > b->c_time ? 1 : 0;
}

int file_changed_on_disk(const char *path) {
  Buffer *b = find_file_buffer(path);
  return b ? buffer_changed_on_disk(b, path) : 0;
}

int file_time_cmp(const char *a, const char *b) {
  unsigned long ta = sys_file_mod_time(a), tb = sys_file_mod_time(b);
  return ta == tb ? 0 : (ta < tb ? -1 : 1);
}

void check_buffer(Buffer *buffer) {
  int was = buffer->flags & BUFFER_FILE_CHANGED;
  if (!buffer->file.empty() &&
      buffer_changed_on_disk(buffer, dir_file_merge(buffer->dir.c_str(), buffer->file.c_str()).c_str()))
    buffer->flags |= BUFFER_FILE_CHANGED;
  else
    buffer->flags &= ~BUFFER_FILE_CHANGED;
  // The status line shows the flag: it must not wait for some other redraw.
  if ((buffer->flags & BUFFER_FILE_CHANGED) != was) Display_Hooks.touch_screen_for_buffer(buffer);
}

// A sweep stats the file of every buffer, and every visit runs one: opening
// n files would cost n * n stats. So with many buffers a sweep waits until
// SWEEP_SHARE times its own length has passed since the last (sweeps then
// take a bounded share of the time) and meanwhile checks the current buffer
// only. Rings of up to SWEEP_ALWAYS buffers are swept on every call.
#define SWEEP_ALWAYS 64
#define SWEEP_SHARE 4

typedef std::chrono::steady_clock Sweep_Clock;
static Sweep_Clock::time_point Sweep_End;     // when the last sweep ended
static Sweep_Clock::duration Sweep_Length;    // how long it took
static int Sweep_Count;                       // buffers it checked

static int sweep_due(void) {
  return Sweep_Count <= SWEEP_ALWAYS || Sweep_Clock::now() - Sweep_End >= SWEEP_SHARE * Sweep_Length;
}

void check_buffers(void) {
  Buffer *start = CBuf;
  if (!start) return;
  check_buffer(start);
  if (!sweep_due()) return;
  Sweep_Clock::time_point began = Sweep_Clock::now();
  int n = 1;
  for (Buffer *b = start->next; b != start; b = b->next, n++) check_buffer(b);
  Sweep_End = Sweep_Clock::now();
  Sweep_Length = Sweep_End - began;
  Sweep_Count = n;
}

std::string dir_file_merge(const char *dir, const char *file) {
  std::string path = dir ? dir : "";
  if (file && *file) {
    if (path.empty() || path.back() != '/') path += '/';
    path += file;
  }
  return expand_path(path);
}

void visit_file(const char *dir, const char *file) {
  if (CBuf->dir != dir || CBuf->file != file) {
    std::string d = dir, f = file; // dir or file may be the buffer's own strings
    uniquely_name_buffer(f.c_str());
    CBuf->dir = d;
    CBuf->file = f;
  }
  check_buffers();
}
