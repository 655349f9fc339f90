// The minibuffer (its buffer and window, the prompt's nested command loop,
// completion and the "*Completions*" listing), the buffer and file commands,
// evaluation of Kiln text, the script loader and the buffer queries.
#include "input/ledit.h"

#include <csetjmp>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vector>

#include "core/buffer.h"
#include "core/cmds.h"
#include "core/ins.h"
#include "core/undo.h"
#include "display/screen.h"
#include "display/vterm.h"
#include "display/window.h"
#include "files/file.h"
#include "files/vfile.h"
#include "input/keymap.h"
#include "input/misc.h"
#include "input/sysdep.h"
#include "kiln/kiln.h"
#include "kiln/klerr.h"
#include "kiln/klkeymap.h"
#include "kiln/klmisc.h"
#include "kiln/klparse.h"
#include "kiln/klstd.h"
#include "kiln/kltypes.h"

Interpreter_Hooks_Type Interpreter_Hooks;
std::string Tev_Root_Dir;
std::string Tev_Library;
Buffer *The_MiniBuffer;
static Window *Mini_Entered_From;

static const Completion_Source *Completion;
static int Completion_More;
static std::string Completion_Prefix;
static std::string Completions_Prev_Buffer;
static int Completions_Shown;
static int Completions_Window_Count;
static const char *Completion_Buffer = "*Completions*";

static Kiln_Name_Record *Expansion_Hook;
static int shown_in_a_window(const Buffer *b);  // set_expansion_hook's function, or null
static Buffer *replacement_buffer(Buffer *b);  // what a window shows instead of b
static int library_close_hook(Kiln_Load_Object *obj);  // 'B' freed; 10 for the rest (the loader closes files)

enum { MINI_LINE_ROOM = 132 };  // room of the minibuffer's first line

static const char *Listing_Header = "!!! Use Page Up/Down keys to scroll this window. !!!\n";

// ---- Small helpers -----------------------------------------------------------------

static int is_hidden(const Buffer *b) { return b->name[0] == ' '; }

static Window *window_before(Window *w) {
  Window *p = w;
  while (p->next != w) p = p->next;
  return p;
}

static int window_in_ring(const Window *target) {
  if (JWindow == NULL || target == NULL) return 0;
  Window *w = JWindow;
  do {
    if (w == target) return 1;
    w = w->next;
  } while (w != JWindow);
  return 0;
}

// Moves with other_window until target is current; 0 when it is not in the ring.
static int go_to_window(Window *target) {
  if (!window_in_ring(target)) return 0;
  while (JWindow != target) other_window();
  return 1;
}

// The whole text of the current buffer.
static std::string buffer_text(void) {
  std::string s;
  for (Line *l = CBuf->beg; l; l = l->next) s.append((const char *)l->data, (size_t)l->len);
  return s;
}

static void replace_buffer_text(const std::string &text) {
  erase_buffer();
  ins_chars((const unsigned char *)text.data(), (int)text.size());
}

// ---- The minibuffer ------------------------------------------------------------------

// Traceback text goes to the end of "*traceback*" (standard error in batch mode).
static void dump_to_traceback(const char *text) {
  if (Batch || CBuf == NULL) {
    fputs(text, stderr);
    return;
  }
  Buffer *was = CBuf;
  Buffer *tb = find_buffer("*traceback*");
  if (tb == NULL) {
    set_buffer("*traceback*");
    tb = CBuf;
  }
  switch_to_buffer(tb);
  int read_only = tb->flags & BUFFER_READ_ONLY;
  tb->flags &= ~BUFFER_READ_ONLY;
  eob();
  ins_chars((const unsigned char *)text, (int)strlen(text));
  tb->flags |= read_only;
  switch_to_buffer(was);
}

// An ERROR_BLOCK that handled an error leaves no error text or abort behind.
static void clear_error_hook(void) {
  Error_Buffer[0] = 0;
  KLKeyBoard_Quit = 0;
}

static void make_minibuffer(void) {
  Buffer *was = CBuf;
  Buffer *b = make_buffer();
  switch_to_buffer(b);
  uniquely_name_buffer(" <mini>");
  b->modes = 0;
  b->tab = 0;
  Buffer_Local.tab = 0;
  if (CLine == NULL) make_line(MINI_LINE_ROOM);
  The_MiniBuffer = b;
  int rows = tt_Screen_Rows != NULL ? clamp_screen_rows(*tt_Screen_Rows) : 24;
  int cols = tt_Screen_Cols != NULL ? clamp_screen_cols(*tt_Screen_Cols) : 80;
  if (JScreen != NULL) {
    rows = JScreen_Rows;
    cols = JScreen_Cols;
  }
  if (The_MiniWindow == NULL) The_MiniWindow = create_window(rows, 1, 1, cols);
  The_MiniWindow->buffer = b;
  if (was != NULL) switch_to_buffer(was);
}

void init_minibuffer(void) {
  make_minibuffer();
  Kiln_Dump_Routine = dump_to_traceback;
  if (!init_Kiln() || (Interpreter_Hooks.add_intrinsics != nullptr && !Interpreter_Hooks.add_intrinsics()))
    exit_error("Unable to initialize Kiln!", 0);
  Kiln_Error_Routine = editor_error_routine;
  Kiln_User_Open_Kiln_Object = library_open_hook;
  Kiln_User_Close_Kiln_Object = library_close_hook;
  Kiln_User_Clear_Error = clear_error_hook;
}

// Saves the current window's point as other_window does before leaving it.
static void leave_current_window(void) {
  switch_to_buffer(JWindow->buffer);
  Mark here = {CLine, Point, LineNum + CBuf->hidden_above, NULL, 0};
  JWindow->mark = here;
}

static int select_minibuffer(void) {
  if (MiniBuffer_Active) {
    int n = nwindows();
    for (int i = 0; i < n && JWindow != The_MiniWindow; i++) other_window();
    if (JWindow != The_MiniWindow) exit_error("Internal Error:  no window!", 0);
    return 0;
  }
  if (The_MiniWindow == NULL || The_MiniBuffer == NULL) return 0;
  MiniBuffer = The_MiniBuffer;
  Window *before = window_before(JWindow);
  The_MiniWindow->next = before->next;
  before->next = The_MiniWindow;
  The_MiniWindow->column = 1;
  Mini_Entered_From = JWindow;
  leave_current_window();
  JWindow = The_MiniWindow;
  switch_to_buffer(The_MiniBuffer);
  window_buffer(The_MiniBuffer);
  MiniBuffer_Active = 1;
  erase_buffer();
  push_mark();
  return 1;
}

// Puts the buffer the listing replaced back and removes "*Completions*".
static void remove_listing(void) {
  pop_to_buffer(Completion_Buffer);
  Buffer *listing = CBuf;
  mark_buffer_modified(0);
  Window *w = JWindow;
  Buffer *prev = find_buffer(Completions_Prev_Buffer.c_str());
  if (prev == NULL || prev == listing) prev = replacement_buffer(listing);
  switch_to_buffer(prev);
  window_buffer(prev);
  touch_window_hard(w, 0);
  if (Completions_Window_Count == 1) one_window();
  go_to_window(The_MiniWindow);
  if (Last_Buffer == listing) Last_Buffer = NULL;
  Window *v = JWindow;  // any other window still showing it gets the replacement
  do {
    if (v->buffer == listing) v->buffer = prev;
    v = v->next;
  } while (v != JWindow);
  if (CBuf != listing) delete_buffer(listing);
  Completions_Shown = 0;
}

int exit_minibuffer(void) {
  if (MiniBuffer_Active && JWindow == The_MiniWindow) {
    if (Completions_Shown && find_buffer(Completion_Buffer) != NULL) remove_listing();
    Completions_Shown = 0;
    go_to_window(The_MiniWindow);
    // A listing filled for a single candidate was never shown: it goes too.
    Buffer *unshown = find_buffer(Completion_Buffer);
    if (unshown != NULL && unshown != CBuf && !shown_in_a_window(unshown)) {
      if (Last_Buffer == unshown) Last_Buffer = NULL;
      delete_buffer(unshown);
    }
    Exit_From_MiniBuffer = 1;
  }
  Completions_Prev_Buffer.clear();
  return 0;
}

// A window showing b, or null.
static Window *window_showing(const Buffer *b) {
  if (JWindow == NULL || b == NULL) return NULL;
  Window *w = JWindow;
  do {
    if (w->buffer == b) return w;
    w = w->next;
  } while (w != JWindow);
  return NULL;
}

// Paging while the minibuffer is current pages the "*Completions*" listing
// when it is shown, else the next window unless that is the minibuffer's,
// and comes back to the minibuffer's window.
static int page_from_minibuffer(int down) {
  Window *mini = JWindow;
  if (mini == NULL) return 1;
  Window *target = window_showing(find_buffer(Completion_Buffer));
  if (target == NULL && !window_is_minibuffer(mini->next)) target = mini->next;
  if (target == NULL || target == mini) return 1;
  go_to_window(target);
  if (down) pagedown_cmd();
  else pageup_cmd();
  go_to_window(mini);
  return 1;
}

// newline and the page commands reach the minibuffer through these; in
// place before any code runs.
[[maybe_unused]] static const bool Command_Hooks_Installed =
    (Command_Hooks.exit_prompt = exit_minibuffer, Command_Hooks.page_prompt = page_from_minibuffer, true);

// The nested loop under the prompt's own recovery point: 1 ended by
// "exit_mini", 0 by the abort in the minibuffer window.
static int run_prompt_loop(void) {
  jmp_buf *volatile outer = Jump_Buffer_Ptr;
  jmp_buf here;
  if (setjmp(here) != 0) {  // an allocation failure ended a command in the prompt
    Kiln_restart(1);
    update(NULL, 0, 0);
  }
  Jump_Buffer_Ptr = &here;
  int done;
  for (;;) {
    Suspend_Screen_Update = 0;
    do_tev();
    if (Exit_From_MiniBuffer) {
      done = 1;
      break;
    }
    if (KLKeyBoard_Quit && JWindow == The_MiniWindow) {
      done = 0;
      break;
    }
    update(NULL, 0, 0);
  }
  Jump_Buffer_Ptr = outer;
  return done;
}

// Takes the minibuffer window out of the ring and goes back to the window
// the prompt was entered from (or the one before the minibuffer window).
static void leave_minibuffer_window(Window *back) {
  Window *before = window_before(The_MiniWindow);
  if (!window_in_ring(back) || back == The_MiniWindow) back = before;
  go_to_window(back);
  if (window_in_ring(The_MiniWindow)) {
    Window *p = window_before(The_MiniWindow);
    p->next = The_MiniWindow->next;
    The_MiniWindow->next = The_MiniWindow;
  }
  The_MiniWindow->mark.line = NULL;
  The_MiniWindow->beg.line = NULL;
  JWindow->trashed = 1;
  MiniBuffer = NULL;
  Mini_Entered_From = NULL;
}

int minibuffer_edit(const char *initial, std::string &answer) {
  Window *back = JWindow != NULL && JWindow != The_MiniWindow ? JWindow : NULL;
  if (!select_minibuffer()) return -1;
  touch_window();
  if (initial != NULL && *initial) insert_string(initial);
  update(NULL, 0, 0);
  int done = run_prompt_loop();
  if (done && !Executing_Keyboard_Macro && Repeat_Factor == NULL && !JWindow->trashed && !input_pending(0)) {
    tt_goto_rc(JScreen_Rows - 1, 0);
    flush_output();
  }
  go_to_window(The_MiniWindow);
  exit_minibuffer();
  Exit_From_MiniBuffer = 0;
  MiniBuffer_Active = 0;
  restore_macro_state();
  switch_to_buffer(The_MiniBuffer);
  answer = buffer_text();
  while (pop_mark(0)) {
  }
  while (CBuf->spots != NULL) pop_spot();
  erase_buffer();
  leave_minibuffer_window(back);
  return done;
}

// No minibuffer in batch mode or before start-up made one: the key-by-key
// reader of the prompts.
static int minibuffer_usable(void) { return !Batch && The_MiniWindow != NULL && JWindow != NULL && JScreen != NULL; }

static char *read_in_minibuffer(const char *prompt, const char *dflt, const char *initial, int *len) {
  if (minibuffer_usable() && MiniBuffer_Active) {  // a second prompt only moves to the first
    select_minibuffer();
    return NULL;
  }
  return read_from_minibuffer(prompt, dflt, initial, len);
}

// "yes" 1, "no" 0, aborted -1; other answers ask again.
static int ask_yes_no(const char *question) {
  if (!minibuffer_usable()) return get_yes_no(question);
  std::string prompt = std::string(question) + "? (yes or no)";
  for (;;) {
    char *answer = read_in_minibuffer(prompt.c_str(), NULL, NULL, NULL);
    if (answer == NULL) return -1;
    int yes = strcmp(answer, "yes") == 0, no = strcmp(answer, "no") == 0;
    free(answer);
    if (yes) return 1;
    if (no) return 0;
    int saved = Kiln_Error;
    msg_error("yes or no!");
    Kiln_Error = saved;
    update(NULL, 1, 0);
  }
}

// ---- Completion sources ----------------------------------------------------------------

// Files: the platform's directory search with the typed text as pattern
// (names over the host's path limit are never listed).
static int file_open(std::string &text) {
  std::string pattern = text;
  return sys_findfirst(pattern.c_str(), text);
}
static int file_next(std::string &text) { return sys_findnext(text); }

// Buffers: the ring after the minibuffer's buffer up to it; hidden buffers and
// the listing itself are skipped.
static Buffer *Buffer_Walk;
static std::string Buffer_Walk_Prefix;

static int buffer_next(std::string &text) {
  Buffer *stop = The_MiniBuffer != NULL ? The_MiniBuffer : CBuf;
  while (Buffer_Walk != NULL && Buffer_Walk != stop) {
    Buffer *b = Buffer_Walk;
    Buffer_Walk = b->next;
    if (is_hidden(b) || strcmp(b->name, Completion_Buffer) == 0) continue;
    if (strncmp(b->name, Buffer_Walk_Prefix.c_str(), Buffer_Walk_Prefix.size()) != 0) continue;
    text = b->name;
    return 1;
  }
  Buffer_Walk = NULL;
  return 0;
}
static int buffer_open(std::string &text) {
  Buffer *start = The_MiniBuffer != NULL ? The_MiniBuffer : CBuf;
  Buffer_Walk = start->next;
  Buffer_Walk_Prefix = text;
  return buffer_next(text);
}

// Commands: the named-command table and the names scripts added.
static int command_open(std::string &text) {
  open_function_list(text.c_str());
  return next_function_list(text);
}
static int command_next(std::string &text) { return next_function_list(text); }

// A list given by a script: comma-separated items in list order, empty ones skipped.
static std::string List_Items;
static size_t List_Pos;
static std::string List_Prefix;

static int list_next(std::string &text) {
  while (List_Pos < List_Items.size()) {
    size_t comma = List_Items.find(',', List_Pos);
    if (comma == std::string::npos) comma = List_Items.size();
    std::string item = List_Items.substr(List_Pos, comma - List_Pos);
    List_Pos = comma + 1;
    if (item.empty() || item.compare(0, List_Prefix.size(), List_Prefix) != 0) continue;
    text = item;
    return 1;
  }
  return 0;
}
static int list_open(std::string &text) {
  List_Pos = 0;
  List_Prefix = text;
  return list_next(text);
}

static const Completion_Source Completion_Sources[] = {
    {"file", file_open, file_next},
    {"buffer", buffer_open, buffer_next},
    {"command", command_open, command_next},
    {"list", list_open, list_next},
};
enum { SOURCE_FILE, SOURCE_BUFFER, SOURCE_COMMAND, SOURCE_LIST };
static_assert(sizeof Completion_Sources / sizeof Completion_Sources[0] == SOURCE_LIST + 1, "one row per source");

// ---- Completion --------------------------------------------------------------------

static void common_prefix(std::string &r, const std::string &candidate) {
  size_t n = 0;
  while (n < r.size() && n < candidate.size() && r[n] == candidate[n]) n++;
  r.resize(n);
}

// The expansion hook: 1 with the expansion in r, 0 for none, -1 after it failed (now forgotten).
static int run_expansion_hook(const std::string &t, std::string &r) {
  Kiln_Name_Record *hook = Expansion_Hook;
  int depth = KLstack_depth();
  Kiln_push_string(t.c_str());
  KLexecute_function(hook);
  int expanded = 0, failed = Kiln_Error != 0;
  if (!failed && Kiln_pop_integer(&expanded)) failed = 1;
  if (!failed && expanded) {
    char *s;
    int owned;
    if (Kiln_pop_string(&s, &owned)) {
      failed = 1;
    } else {
      r = s;
      if (owned) free(s);
    }
  }
  if (failed) {
    if (Kiln_Error) Kiln_restart(0);
    Kiln_Error = 0;
    while (KLstack_depth() > depth) KLdo_pop();
    Expansion_Hook = NULL;
    msg_error("Error encounter during expansion.  Disabling expansion hook.");
    return -1;
  }
  return expanded ? 1 : 0;
}

// Makes "*Completions*" current and empty, with its header line.
static void start_listing(void) {
  Buffer *listing = find_buffer(Completion_Buffer);
  if (listing == NULL) {
    set_buffer(Completion_Buffer);
    listing = CBuf;
  }
  switch_to_buffer(listing);
  listing->flags &= ~BUFFER_READ_ONLY;
  erase_buffer();
  listing->flags |= BUFFER_BURIED;
  ins_chars((const unsigned char *)Listing_Header, (int)strlen(Listing_Header));
}

static void add_to_listing(const std::string &candidate) {
  Buffer *was = CBuf;
  switch_to_buffer(find_buffer(Completion_Buffer));
  ins_chars((const unsigned char *)candidate.data(), (int)candidate.size());
  ins_chars((const unsigned char *)"\n", 1);
  switch_to_buffer(was);
}

// Enumerates every candidate for t: their count, r their common prefix.
static int enumerate(const std::string &t, int listing, std::string &r) {
  std::string candidate = t;
  int n = 0;
  if (Completion->open(candidate)) {
    Buffer *was = CBuf;
    if (listing) {
      start_listing();
      switch_to_buffer(was);
    }
    do {
      if (n++ == 0) r = candidate;
      else common_prefix(r, candidate);
      if (listing) add_to_listing(candidate);
    } while (!Kiln_Error && Completion->next(candidate));
  }
  Completion_More = 0;
  return n;
}

static void show_listing(void) {
  Completions_Window_Count = nwindows() - 1;
  Completions_Prev_Buffer = pop_to_buffer(Completion_Buffer);
  Completions_Shown = 1;
  bob();
}

int mini_complete(void) {
  if (Completion == NULL) return ins_char_cmd();
  int key = Kiln_Last_Key_Char;
  int repeated = Last_Key_Function == mini_complete;
  std::string t = buffer_text(), r;
  int n = 0, replace = 0;
  if (key == ' ' && repeated) {
    std::string candidate;
    int got = Completion_More && Completion->next(candidate);
    if (!got) {
      candidate = Completion_Prefix;
      got = Completion->open(candidate);
    }
    Completion_More = got;
    r = got ? candidate : Completion_Prefix;
    replace = 1;
  } else {
    Completion_Prefix = t;
    int expanded = 0;
    if (Completion == &Completion_Sources[SOURCE_FILE] && Repeat_Factor == NULL && Expansion_Hook != NULL) {
      expanded = run_expansion_hook(t, r);
      if (expanded < 0) return 1;
      if (expanded) Completion_Prefix = r;
    }
    if (expanded) {
      replace = 1;
    } else {
      n = enumerate(t, key == '\t', r);
      if (key == '\t' && n > 1 && !Completions_Shown) show_listing();
    }
  }
  go_to_window(The_MiniWindow);
  if (n > 0 || replace) {
    switch_to_buffer(The_MiniBuffer);
    replace_buffer_text(r);
    if (n == 1 && repeated) message("[Sole Completion.]");
  } else {
    msg_error("No Match!");
  }
  return 1;
}

static int set_expansion_hook(const char *name) {
  Kiln_Name_Record *rec = Kiln_get_function(name);
  if (rec == NULL) {
    msg_error("The expansion hook has not been defined.");
    return 0;
  }
  Expansion_Hook = rec;
  return 1;
}

// ---- Reading with completion ----------------------------------------------------------

static const Completion_Source *source_for(int type) {
  switch (type) {
    case 'f': return &Completion_Sources[SOURCE_FILE];
    case 'b': return &Completion_Sources[SOURCE_BUFFER];
    case 'F': return &Completion_Sources[SOURCE_COMMAND];
    case 's': return &Completion_Sources[SOURCE_LIST];
  }
  return NULL;
}

// The directory a file prompt starts from: the buffer's, else the current one.
static std::string starting_directory(void) {
  if (CBuf->dir.empty()) {
    std::string cwd;
    if (get_current_dir(cwd) == 0) CBuf->dir = cwd;
  }
  return CBuf->dir;
}

int read_with_completion(const char *prompt, const char *dflt, const char *initial, int type, const char *list,
                         std::string &answer) {
  std::string start = initial != NULL ? initial : "";
  if (type == 'f') start = starting_directory() + start;
  if (type == 's') List_Items = list != NULL ? list : "";
  const Completion_Source *outer = Completion;
  Completion = source_for(type);
  Completion_More = 0;
  char *text = read_in_minibuffer(prompt, dflt, start.c_str(), NULL);
  Completion = outer;
  if (text == NULL) return 0;
  answer = text;
  free(text);
  if (type == 'f') answer = expand_filename(answer.c_str());
  return 1;
}

// ---- Buffer selection ------------------------------------------------------------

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

static Buffer *replacement_buffer(Buffer *b) {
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
      w->mark.line = NULL;
      w->beg.line = NULL;
    }
    w = w->next;
  } while (w != JWindow);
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

// ---- Showing a buffer in another window ------------------------------------------------

// A buffer's position, to give it back after window moves changed it.
struct Saved_Point {
  Buffer *buffer;
  Line *line;
  int point, linenum;
};
static Saved_Point save_point(void) {
  Saved_Point s = {CBuf, CLine, Point, LineNum};
  return s;
}
static void restore_point(const Saved_Point &s) {
  switch_to_buffer(s.buffer);
  CLine = s.line;
  Point = s.point;
  LineNum = s.linenum;
}

// The window the prompt was entered from while it still exists (a resize
// may have removed it), else null.
static Window *entered_from(void) {
  return MiniBuffer_Active && window_in_ring(Mini_Entered_From) ? Mini_Entered_From : NULL;
}

// One already showing the buffer, else the last other window of the ring
// (during a prompt, other than the window it was entered from); null for none.
static Window *window_for(Buffer *target) {
  Window *last_other = NULL, *w = JWindow;
  Window *excluded = entered_from() != NULL ? entered_from() : JWindow;
  do {
    if (!window_is_minibuffer(w)) {
      if (w->buffer == target) return w;
      if (w != JWindow && w != excluded) last_other = w;
    }
    w = w->next;
  } while (w != JWindow);
  return last_other;
}

// Splits the window (the prompt's own window during a prompt) and moves to the other half.
static void split_for(void) {
  if (entered_from() != NULL) go_to_window(entered_from());
  if (!split_window()) return;
  Window *half = JWindow;
  int n = nwindows();
  for (int i = 0; i < n; i++) {
    other_window();
    if (JWindow != half && JWindow->buffer == half->buffer) break;
  }
  JWindow->column = 1;
}

std::string pop_to_buffer(const char *name) {
  if (name != NULL && strcmp(name, " <mini>") == 0) {
    if (MiniBuffer_Active) select_minibuffer();  // no prompt: nothing to go back to
    return CBuf->name;
  }
  Saved_Point old = save_point();
  if (!set_buffer(name)) return std::string();
  Saved_Point target = save_point();
  if (Batch || JWindow == NULL) return target.buffer->name;
  Window *chosen = window_for(target.buffer);
  if (chosen != NULL) {
    go_to_window(chosen);
    if (chosen->buffer == old.buffer) restore_point(old);
  } else {
    split_for();
  }
  std::string shown = JWindow->buffer ? JWindow->buffer->name : "";
  restore_point(target);
  if (JWindow->buffer != target.buffer) window_buffer(target.buffer);
  return shown;
}

// ---- Killing buffers ------------------------------------------------------------------

// "Kill, Save First, Abort": 1 go on killing, 0 stop (the buffer stays current).
static int settle_modified(Buffer *b, Buffer *previous) {
  std::string question = std::string("Buffer ") + b->name + " modified. Kill, Save First, Abort: [KSA]";
  flush_message(question.c_str());
  int key = my_getkey();
  if (key == 's' || key == 'S') {
    // An aborted or failed save kills nothing: the text would be lost.
    int saved = write_buffer_cmd();
    if (Kiln_Error || KLKeyBoard_Quit || !saved || (b->flags & BUFFER_MODIFIED)) {
      switch_to_buffer(previous);
      return 0;
    }
  } else if (key != 'k' && key != 'K') {
    msg_error("Aborted.");
    return 0;
  }
  message("");
  return 1;
}

int delbuf(const char *name) {
  Buffer *b = find_buffer(name);
  if (b == NULL) {
    msg_error("Buffer does not exist.");
    return 0;
  }
  Buffer *previous = CBuf;
  switch_to_buffer(b);
  if (!is_hidden(b) && (b->flags & BUFFER_MODIFIED) && !settle_modified(b, previous)) return 0;
  if (strcmp(b->name, "*scratch*") == 0) {
    erase_buffer();
    switch_to_buffer(previous);
    return 1;
  }
  Buffer *repl = shown_in_a_window(b) ? replacement_buffer(b) : scratch_buffer();
  give_windows_replacement(b, repl);
  if (Last_Buffer == b) Last_Buffer = NULL;
  switch_to_buffer(previous == b ? repl : previous);
  if (JWindow != NULL && JWindow->buffer == CBuf && JWindow->mark.line == NULL) window_buffer(CBuf);
  delete_buffer(b);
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
    // Whatever was read is not the file: a save must not replace it.
    CBuf->flags |= BUFFER_READ_ONLY;
    msg_error("File not readable.");
  } else if (Batch != 2 && (Batch || (Message_Buffer[0] == 0 && Error_Buffer[0] == 0))) {
    char text[64];
    if (n == -1) snprintf(text, sizeof text, "New file.");
    else snprintf(text, sizeof text, "%d lines read", n);
    message(text);
  }
}

static void reread_changed(Buffer *b, const std::string &path) {
  switch_to_buffer(b);
  int line = LineNum;
  mark_buffer_modified(0);
  delbuf(b->name);
  read_into_new_buffer(path);
  goto_line(line);
}

int visit_file_in_buffer(const char *name) {
  std::string path;
  if (!expanded_file_name(name, path)) return 0;
  // A directory is no file to edit: no buffer is made for it.
  if (file_status(path.c_str()) == 2) {
    msg_error((path + " is a directory.").c_str());
    return 0;
  }
  check_buffers();
  Buffer *b = find_file_buffer(path.c_str());
  if (b == NULL) {
    read_into_new_buffer(path);
  } else if (b->flags & BUFFER_FILE_CHANGED) {
    int answer = ask_yes_no("File changed on disk.  Read From Disk");
    if (answer < 0) return 0;
    if (answer == 1) reread_changed(b, path);
    else switch_to_buffer(b);
  } else {
    switch_to_buffer(b);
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

int save_over_disk_change_ok(Buffer *b) {
  check_buffer(b);
  if (!(b->flags & BUFFER_FILE_CHANGED)) return 1;
  return ask_yes_no("File changed on disk.  Save anyway") == 1;
}

int write_buffer(const char *name) {
  std::string dir = CBuf->dir, file = CBuf->file;
  if (name && *name) {
    std::string path = expand_filename(name);
    if (path.empty()) {
      msg_error("Expecting filename.");
      return 0;
    }
    std::string f;
    split_path(path, dir, f);
    if (!f.empty()) file = f;  // a directory alone: the buffer's own file name there
  }
  if (file.empty()) {
    msg_error("Filename Required.");
    return 0;
  }
  // Another program's change to the visited file is not overwritten unasked.
  if (dir == CBuf->dir && file == CBuf->file && !save_over_disk_change_ok(CBuf)) return 0;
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

// ---- Commands ----------------------------------------------------------------------

// A file name read from the buffer's directory; 0 when aborted.
static int read_file_name(const char *prompt, std::string &name) {
  return read_with_completion(prompt, "", "", 'f', NULL, name);
}

int find_file_cmd(void) {
  std::string name;
  if (!read_file_name("Find file:", name)) return 0;
  find_file_in_window(name.c_str());
  return 1;
}

int insert_file_cmd(void) {
  if (CBuf->flags & BUFFER_READ_ONLY) {
    msg_error(Read_Only_Error);
    return 0;
  }
  std::string name, path;
  if (!read_file_name("Insert file:", name)) return 0;
  if (!expanded_file_name(name.c_str(), path)) return 1;
  if (insert_file(path.c_str()) < 0) msg_error("Error inserting file.");
  return 1;
}

int write_buffer_cmd(void) {
  std::string name;
  if (!read_file_name("Write to file:", name)) return 0;
  return write_buffer(name.c_str());
}

// Last_Buffer when it can be offered, else the current buffer's replacement.
static Buffer *buffer_to_offer(void) {
  Buffer *b = Last_Buffer;
  if (b != NULL && buffer_exists(b) && b != CBuf && !is_hidden(b) && !(b->flags & BUFFER_BURIED)) return b;
  Last_Buffer = replacement_buffer(CBuf);
  return Last_Buffer;
}

int switch_to_buffer_cmd(void) {
  std::string dflt = buffer_to_offer()->name, name;
  if (!read_with_completion("Switch to buffer:", dflt.c_str(), "", 'b', NULL, name)) return 0;
  switch_to_buffer_named(name.c_str());
  return 1;
}

int kill_buffer_cmd(void) {
  std::string dflt = CBuf->name, name;
  if (!read_with_completion("Kill buffer:", dflt.c_str(), "", 'b', NULL, name)) return 0;
  delbuf(name.c_str());
  return 1;
}

int evaluate_cmd(void) {
  const Completion_Source *outer = Completion;
  if (!MiniBuffer_Active) Completion = NULL;
  char *text = read_in_minibuffer("Kiln>", NULL, NULL, NULL);
  Completion = outer;
  if (text == NULL) return 1;
  Kiln_Error = 0;
  Suspend_Screen_Update = 1;
  Kiln_load_string(text);
  free(text);
  if (Kiln_Error == KL_STACK_OVERFLOW && KLKeyBoard_Quit) msg_error("Quit!");
  Kiln_Error = 0;
  return 0;
}

// ---- Evaluation of a buffer ----------------------------------------------------------

// The buffer reader: whole lines, however long, each ending in NUL.
static const char *read_buffer_line(Kiln_Load_Object *obj) {
  Line *l = (Line *)obj->handle;
  if (l == NULL) return NULL;
  obj->handle = l->next;
  size_t need = (size_t)l->len + 1;
  if (need > obj->buffer_size) {
    char *p = (char *)realloc(obj->line_buffer, need);
    if (p == NULL) {
      if (Kiln_Error == 0) Kiln_Error = KL_MALLOC_ERROR;
      return NULL;
    }
    obj->line_buffer = p;
    obj->buffer_size = need;
  }
  memcpy(obj->line_buffer, l->data, (size_t)l->len);
  obj->line_buffer[l->len] = 0;
  return obj->line_buffer;
}

// After a failed evaluation: the point on the line being read, at the error's column.
static void point_at_error(const Kiln_Load_Object &obj) {
  if (obj.line_num <= 0) {
    eob();
    return;
  }
  goto_line(obj.line_num);
  int len = CLine->len;
  if (len > 0 && CLine->data[len - 1] == '\n') len--;
  if (obj.token_offset < 0 || obj.token_offset > len) {
    bol();
    return;
  }
  Point = obj.token_offset;
  skip_whitespace();
}

int evalbuffer(void) {
  Buffer *b = CBuf;
  int read_only = b->flags & BUFFER_READ_ONLY;
  b->flags |= BUFFER_READ_ONLY;
  std::string name = b->name;
  Kiln_Load_Object obj = {};
  obj.kind = 'B';
  obj.name = name.c_str();
  obj.handle = b->beg;
  int r = Kiln_load_object(&obj);
  int failed = r != 0 || Kiln_Error != 0;
  if (buffer_exists(b)) b->flags = (b->flags & ~BUFFER_READ_ONLY) | read_only;
  if (!failed) return 1;
  if (Error_Buffer[0] == 0) Kiln_doerror(NULL);
  if (!buffer_exists(b)) return 0;
  pop_to_buffer(name.c_str());
  point_at_error(obj);
  return 0;
}

// ---- Documentation ----------------------------------------------------------------

int get_doc_string(const char *topic, const char *file) {
  if (topic == NULL || *topic == 0 || file == NULL) return 0;
  VFILE *v = vopen(file, 0, VFILE_TEXT);
  if (v == NULL) return 0;
  size_t tlen = strlen(topic);
  int len, found = 0;
  unsigned char *line;
  while (!found && (line = vgets(v, &len)) != NULL) {
    if ((size_t)len < tlen || memcmp(line, topic, tlen) != 0) continue;
    std::string text((const char *)line, (size_t)len);
    text.pop_back();  // the newline (a last line without one loses a character)
    for (char &c : text)
      if (c == 1) c = '\n';
    Kiln_push_string(text.c_str() + (text.empty() ? 0 : 1));
    found = 1;
  }
  vclose(v);
  return found;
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

// Only an ordinary file is a script: a FIFO or a device would hang the start.
static int readable(const std::string &path) {
  return !path.empty() && sys_is_readable_file(path.c_str());
}

// The source, or the byte-compiled form when it is newer and was made
// against the tables registered now; a cut, damaged or foreign one is
// passed over for the source.
static std::string pick_candidate(const std::string &base, int add_extension) {
  if (!add_extension) return readable(base) ? base : std::string();
  std::string kl = base + ".kl", klc = base + ".klc";
  int have_kl = readable(kl), have_klc = readable(klc);
  int newer = have_klc && (!have_kl || sys_file_mod_time(klc.c_str()) > sys_file_mod_time(kl.c_str()));
  if (newer && KLbyte_compiled_matches(klc.c_str()) == 1) return klc;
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

static int open_library_file(Kiln_Load_Object *obj) {
  if (Interpreter_Hooks.library_path_changed != nullptr) Interpreter_Hooks.library_path_changed();
  // The loader's reports name the file after the load: keep every found name.
  static std::vector<std::string> names;
  std::string found = library_find(obj->name);
  if (Batch != 2) {
    std::string text = "loading " + (found.empty() ? Last_Candidate : found);
    flush_message(text.c_str());
  }
  if (found.empty()) return KL_LOAD_CANNOT_OPEN;
  names.push_back(found);
  obj->name = names.back().c_str();
  return KL_LOAD_NOT_HANDLED;  // the built-in reader opens the file found
}

int library_open_hook(Kiln_Load_Object *obj) {
  if (obj->kind == 'B') {
    obj->read = read_buffer_line;
    obj->line_buffer = NULL;
    obj->buffer_size = 0;
    return 0;
  }
  if (obj->kind != 'F' || obj->name == NULL || obj->name[0] == 0) return KL_LOAD_NOT_HANDLED;
  return open_library_file(obj);
}

static int library_close_hook(Kiln_Load_Object *obj) {
  if (obj->kind != 'B') return KL_LOAD_NOT_HANDLED;
  free(obj->line_buffer);
  obj->line_buffer = NULL;
  obj->buffer_size = 0;
  obj->handle = NULL;
  return 0;
}

// ---- Script functions ----------------------------------------------------------------

void read_with_completion_intrinsic(char *prompt, char *dflt, char *initial, int *type) {
  std::string list, answer;
  if (*type == 's') {
    char *s;
    int owned;
    if (Kiln_pop_string(&s, &owned)) return;
    list = s;
    if (owned) free(s);
  }
  if (read_with_completion(prompt, dflt, initial, *type, list.c_str(), answer)) Kiln_push_string(answer.c_str());
}

void set_expansion_hook_intrinsic(char *name) { set_expansion_hook(name); }
void evalbuffer_intrinsic(void) { evalbuffer(); }
int get_doc_string_intrinsic(char *topic, char *file) { return get_doc_string(topic, file); }
