// The buffer and file commands and the buffer queries of scripts.
#include "input/ledit.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include "core/buffer.h"
#include "core/ins.h"
#include "core/undo.h"
#include "display/screen.h"
#include "display/window.h"
#include "files/file.h"
#include "input/misc.h"
#include "input/sysdep.h"
#include "bindings/intrin.h"
#include "kiln/klparse.h"
#include "kiln/kiln.h"
#include "kiln/klerr.h"
#include "startup/main.h"

Buffer *MiniBuffer;
int MiniBuffer_Active;
Buffer *Last_Buffer;

// ---- Buffer selection ------------------------------------------------------------

static int is_hidden(const Buffer *b) { return b->name[0] == ' '; }

int set_buffer(const char *name) {
  if (name == NULL || *name == 0) {
    msg_error("set_buffer: Buffer name is NULL");
    return 0;
  }
  Buffer *b = find_buffer(name);
  if (b) {
    switch_to_buffer(b);
    return 1;
  }
  std::string dir = CBuf ? CBuf->dir : std::string();
  b = make_buffer();
  switch_to_buffer(b);
  CBuf->dir = dir;
  uniquely_name_buffer(name);
  return 1;
}

int switch_to_buffer_named(const char *name) {
  Buffer *before = CBuf;
  if (!set_buffer(name)) return 0;
  if (CBuf != before && !is_hidden(CBuf)) Last_Buffer = before;
  window_buffer(CBuf);
  return 1;
}

static int shown_in_a_window(const Buffer *b) {
  if (JWindow == NULL) return 0;
  Window *w = JWindow;
  do {
    if (w->buffer == b) return 1;
    w = w->next;
  } while (w != JWindow);
  return 0;
}

static Buffer *scratch_buffer(void) {
  Buffer *s = find_buffer("*scratch*");
  if (s) return s;
  Buffer *was = CBuf;
  set_buffer("*scratch*");
  s = CBuf;
  switch_to_buffer(was);
  return s;
}

Buffer *replacement_buffer(Buffer *b) {
  for (Buffer *c = b->next; c != b; c = c->next) {
    if (is_hidden(c) || (c->flags & BUFFER_BURIED) || strcmp(c->name, "*scratch*") == 0) continue;
    if (!shown_in_a_window(c)) return c;
  }
  return scratch_buffer();
}

static void give_windows_replacement(Buffer *b, Buffer *repl) {
  if (JWindow == NULL) return;
  Window *w = JWindow;
  do {
    if (w->buffer == b) {
      touch_window_hard(w, 0);
      w->buffer = repl;
    }
    w = w->next;
  } while (w != JWindow);
}

int delbuf(const char *name) {
  Buffer *b = find_buffer(name);
  if (b == NULL) {
    msg_error("Buffer does not exist.");
    return 0;
  }
  Buffer *previous = CBuf;
  switch_to_buffer(b);
  if (!is_hidden(b) && (b->flags & BUFFER_MODIFIED)) {
    char question[128];
    snprintf(question, sizeof question, "Buffer %s modified. Kill, Save First, Abort: [KSA]", b->name);
    message(question);
    int key = my_getkey();
    if (key == 's' || key == 'S') {
      write_buffer("");
      if (Kiln_Error) {
        switch_to_buffer(previous);
        return 0;
      }
    } else if (key != 'k' && key != 'K') {
      msg_error("Aborted.");
      return 0;
    }
    message("");
  }
  if (strcmp(b->name, "*scratch*") == 0) {
    erase_buffer();
    switch_to_buffer(previous);
    return 1;
  }
  Buffer *repl = shown_in_a_window(b) ? replacement_buffer(b) : scratch_buffer();
  give_windows_replacement(b, repl);
  if (Last_Buffer == b) Last_Buffer = NULL;
  switch_to_buffer(previous == b ? repl : previous);
  delete_buffer(b);
  return 1;
}

int bury_buffer(const char *name) {
  Buffer *b = find_buffer(name);
  if (b == NULL || b == CBuf || b == CBuf->prev) return 0;
  b->prev->next = b->next;
  b->next->prev = b->prev;
  b->prev = CBuf->prev;
  b->next = CBuf;
  CBuf->prev->next = b;
  CBuf->prev = b;
  b->flags |= BUFFER_BURIED;
  return 1;
}

// ---- Files -------------------------------------------------------------------------

// Splits an expanded path into directory (with its separator) and file.
static void split_path(const std::string &path, std::string &dir, std::string &file) {
  const char *f = extract_file(path.c_str());
  dir.assign(path.c_str(), (size_t)(f - path.c_str()));
  file = f;
}

static int expanded_file_name(const char *name, std::string &path) {
  path = expand_filename(name);
  if (path.empty() || *extract_file(path.c_str()) == 0) {
    msg_error("Expecting filename.");
    return 0;
  }
  return 1;
}

static void reread_changed(Buffer *b, const std::string &path) {
  Buffer *was = CBuf;
  switch_to_buffer(b);
  int line = LineNum;
  mark_buffer_modified(0);
  std::string name = b->name;
  switch_to_buffer(was == b ? replacement_buffer(b) : was);
  give_windows_replacement(b, CBuf);
  delete_buffer(b);
  visit_file_in_buffer(path.c_str());
  goto_line(line);
}

static void read_into_new_buffer(const std::string &path) {
  std::string dir, file;
  split_path(path, dir, file);
  Buffer *b = make_buffer();
  switch_to_buffer(b);
  buffer_filename(dir.c_str(), file.c_str());
  int n = read_file(path.c_str());
  bob();
  if (CLine == NULL) make_line(25);
  Point = 0;
  set_file_modes();
  CBuf->flags |= BUFFER_UNDO;
  if (n == -2) {
    msg_error("File not readable.");
  } else if (Batch != 2 && (Batch || (Message_Buffer[0] == 0 && Error_Buffer[0] == 0))) {
    char text[64];
    if (n == -1) snprintf(text, sizeof text, "New file.");
    else snprintf(text, sizeof text, "%d lines read", n);
    message(text);
  }
}

int visit_file_in_buffer(const char *name) {
  std::string path;
  if (!expanded_file_name(name, path)) return 0;
  check_buffers();
  Buffer *b = find_file_buffer(path.c_str());
  if (b) {
    if ((b->flags & BUFFER_FILE_CHANGED) && Batch == 0) {
      // The yes/no prompt arrives with the minibuffer; until then the buffer is kept.
      switch_to_buffer(b);
    } else if (b->flags & BUFFER_FILE_CHANGED) {
      reread_changed(b, path);
    } else {
      switch_to_buffer(b);
    }
  } else {
    read_into_new_buffer(path);
  }
  Kiln_run_hooks("find_file_hook", path.c_str(), NULL);
  return 1;
}

int find_file_in_window(const char *name) {
  Buffer *before = CBuf;
  if (!visit_file_in_buffer(name)) return 0;
  if (CBuf != before && !is_hidden(CBuf)) Last_Buffer = CBuf;
  window_buffer(CBuf);
  return 1;
}

int write_buffer(const char *name) {
  std::string dir = CBuf->dir, file = CBuf->file;
  if (name && *name) {
    std::string path = expand_filename(name);
    std::string d, f;
    split_path(path, d, f);
    dir = d;
    if (!f.empty()) file = f;
  }
  if (file.empty()) {
    msg_error("Filename Required.");
    return 0;
  }
  int n = write_file_with_backup(dir.c_str(), file.c_str());
  if (n < 0) {
    std::string text = "Error writing file " + dir + file;
    msg_error(text.c_str());
    return 0;
  }
  if (Batch != 2) {
    std::string text = "Wrote " + std::to_string(n) + " lines to " + dir + file;
    message(text.c_str());
  }
  mark_buffer_modified(0);
  undo_buffer_saved(CBuf);
  CBuf->flags |= BUFFER_AUTOSAVE;
  CBuf->hits = 0;
  visit_file(dir.c_str(), file.c_str());
  return 1;
}

// ---- Buffer queries and the region -----------------------------------------------------

int insert_string(const char *text) {
  if (CBuf->flags & BUFFER_READ_ONLY) {
    msg_error(Read_Only_Error);
    return 0;
  }
  ins_chars((const unsigned char *)text, (int)strlen(text));
  return 1;
}

int insert_named_buffer(const char *name) {
  Buffer *b = find_buffer(name);
  if (b == NULL) {
    msg_error("Unable to find buffer.");
    return 0;
  }
  insert_buffer(b);
  return 1;
}

std::string region_text(void) {
  std::string text;
  if (!check_region(1)) return text;
  Mark *m = CBuf->marks;  // check_region put the mark at the start, the point at the end
  Line *line = m->line;
  int from = m->point;
  while (line) {
    int to = line == CLine ? Point : line->len;
    if (to > line->len) to = line->len;
    if (to > from) text.append((const char *)line->data + from, (size_t)(to - from));
    if (line == CLine) break;
    line = line->next;
    from = 0;
  }
  pop_spot();
  return text;
}

int what_char(void) {
  if (CLine == NULL || eobp()) return 0;
  if (Point >= CLine->len) return CLine->next ? '\n' : 0;
  return CLine->data[Point];
}

static unsigned long buffer_offset(unsigned long *total) {
  unsigned long before = 0, all = 0;
  for (Line *l = CBuf->beg; l; l = l->next) {
    if (l == CLine) before = all + (unsigned long)Point;
    all += (unsigned long)l->len;
  }
  *total = all;
  return before + 1;
}

std::string count_chars_text(void) {
  unsigned long total, at = buffer_offset(&total);
  int c = what_char();
  char buf[128];
  snprintf(buf, sizeof buf, "'@'=%d/0x%x/%#o, point %lu of %lu", c, c, c, at, total);
  if (eobp()) buf[0] = '^';
  else buf[1] = (char)c;
  return buf;
}

const char *command_line_arg(int n) {
  if (n < 0 || n >= Main_Argc) {
    msg_error("Argc out of bounds.");
    return Main_Argv ? Main_Argv[0] : "";
  }
  return Main_Argv[n];
}

int dupmark(void) {
  if (CBuf->marks == NULL) return 0;
  push_spot();
  goto_mark(CBuf->marks);
  push_mark();
  pop_spot();
  return 1;
}

int set_buffer_info(const char *file, const char *dir, const char *name, int flags) {
  std::string d = expand_filename(dir);
  if (d.empty() && *dir) {
    msg_error("Expecting filename.");
    return 0;
  }
  if (!d.empty()) fixup_dir(d);
  CBuf->file = file;
  CBuf->dir = d;
  snprintf(CBuf->name, sizeof CBuf->name, "%.49s", name);
  CBuf->flags = flags;
  return 1;
}

void set_mode_name(const char *name, int modes) {
  snprintf(CBuf->mode_name, sizeof CBuf->mode_name, "%.12s", name);
  CBuf->modes = modes;
}

// ---- Script loading along the library path ----------------------------------------

static int has_extension(const char *name) {
  const char *file = extract_file(name);
  return strchr(file, '.') != NULL;
}

static int readable(const std::string &path) { return !path.empty() && access(path.c_str(), R_OK) == 0; }

// The source, or the byte-compiled form when it is newer.
static std::string pick_candidate(const std::string &base, int add_extension) {
  if (!add_extension) return readable(base) ? base : std::string();
  std::string kl = base + ".kl", klc = base + ".klc";
  int have_kl = readable(kl), have_klc = readable(klc);
  if (have_klc && (!have_kl || sys_file_mod_time(klc.c_str()) > sys_file_mod_time(kl.c_str()))) return klc;
  return have_kl ? kl : std::string();
}

static std::string Last_Candidate;

std::string library_find(const char *name) {
  int add_ext = !has_extension(name);
  Last_Candidate.clear();
  if (name[0] == '.' || name[0] == '/') {
    Last_Candidate = expand_filename(name);
    return pick_candidate(Last_Candidate, add_ext);
  }
  if (Tev_Library.empty()) exit_error("TEV_ROOT environment variable needs set.", 0);
  size_t start = 0;
  while (start <= Tev_Library.size()) {
    size_t comma = Tev_Library.find(',', start);
    std::string dir = Tev_Library.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    start = comma == std::string::npos ? Tev_Library.size() + 1 : comma + 1;
    if (dir.empty()) continue;
    fixup_dir(dir);
    Last_Candidate = expand_filename((dir + name).c_str());
    std::string found = pick_candidate(Last_Candidate, add_ext);
    if (!found.empty()) return found;
  }
  return std::string();
}

int library_open_hook(Kiln_Load_Object *obj) {
  if (obj->kind != 'F' || obj->name == NULL) return KL_LOAD_NOT_HANDLED;
  tev_refresh_path_variables();
  // The loader's reports name the file after the load: keep every found name.
  static std::vector<std::string> names;
  std::string found = library_find(obj->name);
  if (Batch != 2) {
    std::string text = "loading " + (found.empty() ? Last_Candidate : found);
    message(text.c_str());
  }
  if (found.empty()) return KL_LOAD_CANNOT_OPEN;
  names.push_back(found);
  obj->name = names.back().c_str();
  return KL_LOAD_NOT_HANDLED;  // the built-in reader opens the file found
}

// ---- Showing a buffer in another window ------------------------------------------------

// The window to use: one already showing the buffer, else the last other
// window of the ring; null when only the current window is there.
static Window *window_for(Buffer *target) {
  Window *last_other = NULL, *w = JWindow;
  do {
    if (!window_is_minibuffer(w)) {
      if (w->buffer == target) return w;
      if (w != JWindow) last_other = w;
    }
    w = w->next;
  } while (w != JWindow);
  return last_other;
}

std::string pop_to_buffer(const char *name) {
  if (!set_buffer(name)) return std::string();
  Buffer *target = CBuf;
  if (Batch || JWindow == NULL) return target->name;
  Window *chosen = window_for(target);
  if (chosen == NULL) {
    split_window();
    other_window();
    JWindow->column = 1;
  } else {
    while (JWindow != chosen) other_window();
  }
  std::string shown = JWindow->buffer ? JWindow->buffer->name : "";
  switch_to_buffer(target);
  if (JWindow->buffer != target) window_buffer(target);
  return shown;
}
