// The PC console on a real POSIX terminal: raw mode and the alternate screen
// on /dev/tty, the video buffer sent as the cells that changed, terminal
// input decoded into BIOS key events, and host signals turned into events
// through a self-pipe so that nothing is done inside a handler.
#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "pc/pc.h"
#include "pc/pckeys.h"

int PC_Esc_Timeout_Ms = 50;  // how long a lone ESC waits for the rest of a sequence

static int Tty_Fd = -1;
static struct termios Saved_Termios;
static int Raw;
static int Utf8;
static int Erase_Byte = 127;
static int Signal_Pipe[2] = {-1, -1};
static PC_Cell *Shown;         // what the terminal shows, PC_Rows x PC_Cols; null = unknown
static const PC_Cell Unknown_Cell = 0xFFFFFFFFu;
static int Shown_Rows, Shown_Cols;
static int Shown_Attr = -1;    // the SGR state last sent
static int Shown_Cursor_Visible = -1;
// A mouse report ends a wait as a key does: the caller looks at the driver.
static int Mouse_Moved;

// Where the terminal's cursor is after what was sent, -1 when unknown (after
// the last column the position is left to the terminal's wrap rules).
static int Term_Row = -1, Term_Col = -1;
// The terminal's scroll region (rows, inclusive), known while Shown is; and
// whether it has one at all (a terminal without keeps to resending cells).
static int Term_Top = -1, Term_Bottom = -1;
static int Has_Scroll_Region = 1;
static int Shown_Cursor_Shape = -1;  // the DECSCUSR shape last sent
static unsigned char In_Buf[4096];
static int In_Len;
// A bracketed paste being received: its text so far. The terminal is told
// to mark pastes while the editor owns it (raw mode).
static int In_Paste;
static std::string Paste_Text;
static const char Paste_End[] = "\033[201~";

// PC colour number -> ANSI colour number.
static const int Ansi_Of_Pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Glyphs a PC shows for the bytes that would be control functions on a terminal.
static const unsigned short Cp437_Low[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
static const unsigned short Cp437_High[32] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
    0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
    0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192};

static void put_utf8(std::string &out, unsigned cp) {
  if (cp < 0x80) {
    out += (char)cp;
  } else if (cp < 0x800) {
    out += (char)(0xC0 | (cp >> 6));
    out += (char)(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += (char)(0xE0 | (cp >> 12));
    out += (char)(0x80 | ((cp >> 6) & 0x3F));
    out += (char)(0x80 | (cp & 0x3F));
  } else {
    out += (char)(0xF0 | (cp >> 18));
    out += (char)(0x80 | ((cp >> 12) & 0x3F));
    out += (char)(0x80 | ((cp >> 6) & 0x3F));
    out += (char)(0x80 | (cp & 0x3F));
  }
}

// A character beyond a byte: UTF-8 to a UTF-8 terminal (nothing for the
// column a wide character covers), else "?" in each of its columns.
static void put_wide_glyph(std::string &out, uint32_t c) {
  if (!Utf8) {
    out += '?';
  } else if (c == PC_WIDE_TAIL) {
  } else if (c > PC_WIDE_TAIL) {
    char buf[64];
    int n = PC_Cell_Text != NULL ? PC_Cell_Text(c, buf, (int)sizeof buf) : 0;
    if (n > 0) out.append(buf, (size_t)n);
    else out += '?';
  } else {
    put_utf8(out, c);
  }
}

// A cell's character as the terminal must receive it: never a control function.
static void put_glyph(std::string &out, uint32_t c) {
  if (c > 0xFF) {
    put_wide_glyph(out, c);
  } else if (c >= 0x20 && c < 0x7F) {
    out += (char)c;
  } else if (c >= 0xA0) {
    if (Utf8) put_utf8(out, (unsigned)c);
    else out += (char)c;
  } else if (!Utf8) {
    out += '?';
  } else if (c < 0x20) {
    put_utf8(out, Cp437_Low[c]);
  } else if (c == 0x7F) {
    put_utf8(out, 0x2302);
  } else {
    put_utf8(out, Cp437_High[c - 0x80]);
  }
}

static void put_sgr(std::string &out, int attr) {
  int fg = attr & 15, bg = (attr >> 4) & 7, bright_bg = (attr & 0x80) != 0;
  char buf[48];
  int fgn = (fg & 8) ? 90 + Ansi_Of_Pc[fg & 7] : 30 + Ansi_Of_Pc[fg & 7];
  int bgn = bright_bg ? 100 + Ansi_Of_Pc[bg] : 40 + Ansi_Of_Pc[bg];
  // Without the intensity switch bit 7 would blink; a terminal shows it bright either way.
  snprintf(buf, sizeof buf, "\033[0;%d;%dm", fgn, bgn);
  out += buf;
}

static void write_all(const std::string &s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t k = write(Tty_Fd, s.data() + done, s.size() - done);
    if (k < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return;  // the terminal went away; the hangup path takes over
    }
    done += (size_t)k;
  }
}

static void chain_hangup_handler(int sig);

static void on_signal(int sig) {
  int saved = errno;
  unsigned char b = (unsigned char)sig;
  if (Signal_Pipe[1] >= 0 && write(Signal_Pipe[1], &b, 1) < 0) {
  }
  chain_hangup_handler(sig);
  errno = saved;
}

static void query_size(int *rows, int *cols) {
  struct winsize ws;
  *rows = 24;
  *cols = 80;
  if (ioctl(Tty_Fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    *rows = ws.ws_row;
    *cols = ws.ws_col;
  }
}

static void forget_shown(void) {
  free(Shown);
  Shown = NULL;
  Shown_Attr = -1;
  Shown_Cursor_Visible = -1;
  Shown_Cursor_Shape = -1;
  Term_Row = Term_Col = -1;
  Term_Top = Term_Bottom = -1;
}

// Terminals (TERM, or TERM's family before a "-") that cannot limit line
// scrolls to a region.
static const char *const No_Scroll_Region[] = {"dumb", "vt52", "sun", "ansi.sys", "pcansi"};

int pc_term_has_scroll_region(const char *term) {
  if (term == NULL || *term == '\0') return 0;
  size_t family = strcspn(term, "-");
  for (const char *name : No_Scroll_Region)
    if (strlen(name) == family && strncmp(term, name, family) == 0) return 0;
  return 1;
}

int pc_tty_is_utf8(void) { return Utf8; }

static int enter_raw(void) {
  struct termios t = Saved_Termios;
  t.c_lflag &= ~(ICANON | ECHO | ISIG | IEXTEN);
  t.c_iflag &= ~(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
  t.c_oflag &= ~OPOST;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(Tty_Fd, TCSAFLUSH, &t) != 0) return -1;
  Raw = 1;
  // Alternate screen, SGR mouse reports, bracketed paste, cleared screen.
  write_all("\033[?1049h\033[?1000h\033[?1006h\033[?2004h\033[0m\033[2J");
  forget_shown();
  return 0;
}

static void leave_raw(void) {
  if (!Raw) return;
  std::string out = Has_Scroll_Region ? "\033[r" : "";  // the whole screen scrolls again
  write_all(out + "\033[0m\033[?2004l\033[?1006l\033[?1000l\033[?25h\033[0 q\033[?1049l");
  tcsetattr(Tty_Fd, TCSAFLUSH, &Saved_Termios);
  Raw = 0;
}

// The signals the self-pipe carries, and what was installed for them
// before: put back while the terminal is closed (a suspend, a shell
// escape), so that a hangup then is still noted and not fatal at once.
static const int Piped_Signals[] = {SIGWINCH, SIGHUP, SIGTERM, SIGCONT, SIGINT};
enum { PIPED_SIGNALS = sizeof Piped_Signals / sizeof Piped_Signals[0] };
static struct sigaction Saved_Actions[PIPED_SIGNALS];
static int Signals_Installed;

// A hangup or terminate also reaches the handler that was there before
// (the editor's, which notes it), so that it is seen even while the key
// wait does not read the pipe (keys are waiting, a long command runs).
static void chain_hangup_handler(int sig) {
  if (!Signals_Installed || (sig != SIGHUP && sig != SIGTERM)) return;
  for (int i = 0; i < PIPED_SIGNALS; i++) {
    if (Piped_Signals[i] != sig) continue;
    const struct sigaction &old = Saved_Actions[i];
    if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN) old.sa_handler(sig);
  }
}

static void install_signals(void) {
  if (Signals_Installed) return;  // what was saved stays the outer handlers
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  for (int i = 0; i < PIPED_SIGNALS; i++) sigaction(Piped_Signals[i], &sa, &Saved_Actions[i]);
  Signals_Installed = 1;
  signal(SIGPIPE, SIG_IGN);
}

static void restore_signals(void) {
  if (!Signals_Installed) return;
  for (int i = 0; i < PIPED_SIGNALS; i++) sigaction(Piped_Signals[i], &Saved_Actions[i], NULL);
  Signals_Installed = 0;
}

static int tty_open(void) {
  Tty_Fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (Tty_Fd < 0) return -1;
  if (tcgetattr(Tty_Fd, &Saved_Termios) != 0) {
    close(Tty_Fd);
    Tty_Fd = -1;
    return -1;
  }
  Erase_Byte = Saved_Termios.c_cc[VERASE] == 8 ? 8 : 127;
  setlocale(LC_CTYPE, "");
  Utf8 = strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  Has_Scroll_Region = pc_term_has_scroll_region(getenv("TERM"));
  if (pipe(Signal_Pipe) == 0) {
    fcntl(Signal_Pipe[0], F_SETFL, O_NONBLOCK);
    fcntl(Signal_Pipe[1], F_SETFL, O_NONBLOCK);
    fcntl(Signal_Pipe[0], F_SETFD, FD_CLOEXEC);
    fcntl(Signal_Pipe[1], F_SETFD, FD_CLOEXEC);
  }
  install_signals();
  int rows, cols;
  query_size(&rows, &cols);
  if (pc_resize_video(rows, cols) != 0 || enter_raw() != 0) {
    restore_signals();
    close(Tty_Fd);
    Tty_Fd = -1;
    return -1;
  }
  PC_Mouse_Present = 1;
  In_Len = 0;
  In_Paste = 0;
  return 0;
}

static void tty_close(void) {
  leave_raw();
  restore_signals();
  forget_shown();
  if (Signal_Pipe[0] >= 0) {
    close(Signal_Pipe[0]);
    close(Signal_Pipe[1]);
    Signal_Pipe[0] = Signal_Pipe[1] = -1;
  }
  if (Tty_Fd >= 0) close(Tty_Fd);
  Tty_Fd = -1;
}

static void move_to(std::string &out, int row, int col) {
  char buf[32];
  if (col == 0) snprintf(buf, sizeof buf, "\033[%dH", row + 1);
  else snprintf(buf, sizeof buf, "\033[%d;%dH", row + 1, col + 1);
  out += buf;
}

// A move from where the terminal's cursor stands: the start of the next row
// is two bytes away (never from the last row or the region's bottom, where a
// line feed scrolls).
static void go(std::string &out, int r, int c) {
  if (r == Term_Row && c == Term_Col) return;
  if (c == 0 && Term_Row >= 0 && r == Term_Row + 1 && Term_Row < PC_Rows - 1 &&
      Term_Row != Term_Bottom)
    out += "\r\n";
  else move_to(out, r, c);
}

static void set_attr(std::string &out, int attr) {
  if (attr == Shown_Attr) return;
  put_sgr(out, attr);
  Shown_Attr = attr;
}

static int is_tail(PC_Cell cell) { return PC_CELL_CHAR(cell) == PC_WIDE_TAIL && Utf8; }

// A wide character's cell sends the character, which covers the tail cell
// after it too; the tail itself sends nothing.
static void send_cell(std::string &out, int r, int c, PC_Cell cell, PC_Cell *shown) {
  const PC_Cell *want = PC_Video + r * PC_Cols;
  shown[c] = cell;
  if (is_tail(cell)) return;
  go(out, r, c);
  set_attr(out, PC_CELL_ATTR(cell));
  put_glyph(out, PC_CELL_CHAR(cell));
  int width = c + 1 < PC_Cols && is_tail(want[c + 1]) ? 2 : 1;
  Term_Row = r;
  Term_Col = c + width < PC_Cols ? c + width : -1;
}

// Where a row's trailing run of blanks of one colour begins (PC_Cols: none).
static int blank_tail(const PC_Cell *row) {
  PC_Cell last = row[PC_Cols - 1];
  if (PC_CELL_CHAR(last) != ' ') return PC_Cols;
  int t = PC_Cols;
  while (t > 0 && row[t - 1] == last) t--;
  return t;
}

enum { GAP_WORTH_A_MOVE = 5 };  // unchanged cells cheaper to resend than to skip with a move

// Row r of the video against what the terminal shows there (shown, which
// becomes the row): the changed cells, short unchanged gaps sent again
// rather than skipped, and a changed blank tail cleared with one erase to
// the line end.
static void send_row(std::string &out, int r, PC_Cell *shown) {
  const PC_Cell *want = PC_Video + r * PC_Cols;
  int c = 0;
  while (c < PC_Cols && want[c] == shown[c]) c++;
  if (c == PC_Cols) return;
  int tail = blank_tail(want), limit = PC_Cols;
  if (PC_Cols - tail > 4) {
    for (int k = tail; k < PC_Cols; k++)
      if (shown[k] != want[k]) {
        limit = tail;
        break;
      }
  }
  while (c < limit) {
    if (want[c] != shown[c]) {
      // a tail that changed alone: its character is sent again
      if (is_tail(want[c]) && c > 0 && want[c - 1] == shown[c - 1]) send_cell(out, r, c - 1, want[c - 1], shown);
      send_cell(out, r, c, want[c], shown);
      c++;
      continue;
    }
    int run = c;
    while (run < limit && want[run] == shown[run]) run++;
    if (run < limit && run - c < GAP_WORTH_A_MOVE && Term_Row == r && Term_Col == c) {
      for (; c < run; c++) send_cell(out, r, c, want[c], shown);
    } else {
      c = run;
    }
  }
  if (limit < PC_Cols) {
    go(out, r, limit);
    set_attr(out, PC_CELL_ATTR(want[limit]));
    out += "\033[K";  // the terminal fills with the current colours
    for (int k = limit; k < PC_Cols; k++) shown[k] = want[k];
    Term_Row = r;
    Term_Col = limit;
  }
}

// ---- Shifts the terminal makes itself --------------------------------------------

// Insert or delete a character: the image of what the terminal shows shifts
// the same way, and the cell that enters is unknown, so the diff sends it.
static void shift_cells(std::string &out, const PC_Shift_Hint &h) {
  if (h.row < 0 || h.row >= Shown_Rows || h.col < 0 || h.col >= Shown_Cols - 1) return;
  PC_Cell *row = Shown + h.row * Shown_Cols;
  int rest = Shown_Cols - h.col - 1;
  go(out, h.row, h.col);
  Term_Row = h.row;
  Term_Col = h.col;
  if (h.n > 0) {
    out += "\033[@";
    memmove(row + h.col + 1, row + h.col, sizeof(PC_Cell) * rest);
    row[h.col] = Unknown_Cell;
  } else {
    out += "\033[P";
    memmove(row + h.col, row + h.col + 1, sizeof(PC_Cell) * rest);
    row[Shown_Cols - 1] = Unknown_Cell;
  }
}

static int rows_hint_fits(const PC_Shift_Hint &h) {
  int n = h.n < 0 ? -h.n : h.n;
  return h.kind == PC_SHIFT_ROWS && h.row >= 0 && h.bottom < Shown_Rows && n > 0 &&
         n <= h.bottom - h.row;
}

// A window's rows moved in an image; the rows that come in are blanks of the
// hint's colour, as the terminal fills them after the colour was selected.
static void move_rows(PC_Cell *img, const PC_Shift_Hint &h) {
  int cols = Shown_Cols, n = h.n < 0 ? -h.n : h.n, kept = h.bottom - h.row + 1 - n;
  PC_Cell fill = PC_CELL(' ', h.attr);
  int from = h.n > 0 ? h.row + n : h.row, to = h.n > 0 ? h.row : h.row + n;
  memmove(img + to * cols, img + from * cols, sizeof(PC_Cell) * cols * kept);
  int blank = h.n > 0 ? h.bottom - n + 1 : h.row;
  for (int i = blank * cols; i < (blank + n) * cols; i++) img[i] = fill;
}

// The bytes of a line scroll: the colour of the blanks that come in, the
// region when the terminal's does not end at the window's bottom, then
// delete (up) or insert (down) lines at the window's top.
static void scroll_bytes(std::string &out, const PC_Shift_Hint &h) {
  char buf[32];
  set_attr(out, h.attr);
  if (Term_Bottom != h.bottom || Term_Top > h.row) {
    snprintf(buf, sizeof buf, "\033[%d;%dr", h.row + 1, h.bottom + 1);
    out += buf;
    Term_Top = h.row;
    Term_Bottom = h.bottom;
    Term_Row = Term_Col = 0;  // setting the region homes the cursor
  }
  if (Term_Row != h.row) move_to(out, h.row, 0);
  int n = h.n < 0 ? -h.n : h.n;
  char op = h.n > 0 ? 'M' : 'L';
  if (n == 1) snprintf(buf, sizeof buf, "\033[%c", op);
  else snprintf(buf, sizeof buf, "\033[%d%c", n, op);
  out += buf;
  Term_Row = h.row;
  Term_Col = -1;  // the column is the terminal's business after a line edit
}

// What the diff would send for rows top..bottom of an image of the screen
// (which it changes); the terminal's state is left as it was.
static size_t diff_cost(PC_Cell *img, int top, int bottom) {
  int row = Term_Row, col = Term_Col, attr = Shown_Attr;
  std::string dry;
  for (int r = top; r <= bottom; r++) send_row(dry, r, img + r * Shown_Cols);
  Term_Row = row;
  Term_Col = col;
  Shown_Attr = attr;
  return dry.size();
}

// Whether the terminal should scroll for row hint i: the scroll and the
// rows still to send, against sending the rows as they stand. Either way
// the later row hints are taken as done.
static int scroll_pays(const PC_Shift_Hint *hints, int count, int i) {
  static std::vector<PC_Cell> with, without;
  int top = hints[i].row, bottom = hints[i].bottom;
  with.assign(Shown, Shown + Shown_Rows * Shown_Cols);
  without = with;
  move_rows(with.data(), hints[i]);
  for (int j = i + 1; j < count; j++) {
    if (!rows_hint_fits(hints[j])) continue;
    move_rows(with.data(), hints[j]);
    move_rows(without.data(), hints[j]);
    if (hints[j].row < top) top = hints[j].row;
    if (hints[j].bottom > bottom) bottom = hints[j].bottom;
  }
  int row = Term_Row, col = Term_Col, attr = Shown_Attr, rtop = Term_Top, rbottom = Term_Bottom;
  std::string bytes;
  scroll_bytes(bytes, hints[i]);
  Term_Row = row, Term_Col = col, Shown_Attr = attr, Term_Top = rtop, Term_Bottom = rbottom;
  return bytes.size() + diff_cost(with.data(), top, bottom) < diff_cost(without.data(), top, bottom);
}

// The front end's shifts in the order it made them: characters inserted or
// deleted, and line scrolls where they cost less than resending the rows.
static void apply_shift_hints(std::string &out) {
  PC_Shift_Hint hints[PC_MAX_SHIFT_HINTS];
  int n = pc_take_shift_hints(hints);
  for (int i = 0; i < n; i++) {
    const PC_Shift_Hint &h = hints[i];
    if (h.kind == PC_SHIFT_CELLS) {
      shift_cells(out, h);
    } else if (Has_Scroll_Region && rows_hint_fits(h) && scroll_pays(hints, n, i)) {
      scroll_bytes(out, h);
      move_rows(Shown, h);
    }
  }
}

// The cells that changed since the last flush; the terminal's cursor is
// tracked so that no move is sent where it already stands.
static void send_changed_cells(std::string &out) {
  for (int r = 0; r < PC_Rows; r++) send_row(out, r, Shown + r * PC_Cols);
}

static void send_cursor(std::string &out, int hidden_for_drawing) {
  int row, col, start, end;
  pc_get_cursor(&row, &col);
  pc_cursor_shape(&start, &end);
  int visible = start <= end;
  if (visible && (row != Term_Row || col != Term_Col)) {
    move_to(out, row, col);
    Term_Row = row;
    Term_Col = col;
  }
  int shape = end - start >= 4 ? 2 : 4;
  if (visible && shape != Shown_Cursor_Shape) {
    out += shape == 2 ? "\033[2 q" : "\033[4 q";
    Shown_Cursor_Shape = shape;
  }
  if (visible && (hidden_for_drawing || Shown_Cursor_Visible != 1)) out += "\033[?25h";
  if (!visible && Shown_Cursor_Visible != 0) out += "\033[?25l";
  Shown_Cursor_Visible = visible;
}

static void tty_flush(void) {
  if (Tty_Fd < 0 || !Raw) return;
  std::string out;
  if (Shown == NULL || Shown_Rows != PC_Rows || Shown_Cols != PC_Cols) {
    free(Shown);
    Shown_Rows = PC_Rows;
    Shown_Cols = PC_Cols;
    Shown = (PC_Cell *)malloc(sizeof(PC_Cell) * PC_Rows * PC_Cols);
    if (Shown == NULL) return;
    for (int i = 0; i < PC_Rows * PC_Cols; i++) Shown[i] = Unknown_Cell;  // unknown: send all
    out += Has_Scroll_Region ? "\033[r\033[0m\033[2J" : "\033[0m\033[2J";
    Term_Top = 0;
    Term_Bottom = PC_Rows - 1;
    Shown_Attr = -1;
    Term_Row = Term_Col = -1;
    PC_Shift_Hint dropped[PC_MAX_SHIFT_HINTS];
    pc_take_shift_hints(dropped);  // everything is sent anyway
  }
  std::string cells;
  apply_shift_hints(cells);
  send_changed_cells(cells);
  // A long redraw hides the cursor so that it does not run across the screen.
  int hide = cells.size() > 64 && Shown_Cursor_Visible != 0;
  if (hide) out += "\033[?25l";
  out += cells;
  send_cursor(out, hide);
  if (!out.empty()) write_all(out);
}

// Turns what the self-pipe holds into events.
static void drain_signals(void) {
  unsigned char b[32];
  ssize_t k;
  while ((k = read(Signal_Pipe[0], b, sizeof b)) > 0) {
    for (ssize_t i = 0; i < k; i++) {
      switch (b[i]) {
        case SIGWINCH: {
          int rows, cols;
          query_size(&rows, &cols);
          pc_resize_video(rows, cols);
          forget_shown();
          pc_note_event(PC_EVENT_RESIZE);
          break;
        }
        case SIGHUP: pc_note_event(PC_EVENT_HANGUP); break;
        case SIGTERM: pc_note_event(PC_EVENT_TERMINATE); break;
        case SIGINT:  // raw mode keeps ^C a key; outside it an interrupt ends the program
          if (!Raw) pc_note_event(PC_EVENT_TERMINATE);
          break;
        case SIGCONT:
          if (Raw) enter_raw();  // the shell may have changed the modes while stopped
          pc_note_event(PC_EVENT_CONTINUE);
          break;
      }
    }
  }
}

// Decodes what has been read; with at_end a pending ESC is the Esc key.
// Bytes stay in In_Buf while the BIOS buffer is full: a paste longer than the
// buffer must not lose its tail.
// Takes paste text from p[0..n): up to the end marker, which ends the paste
// (when the key buffer has room for its key), or all but what may be the
// start of the marker. Returns the bytes used.
static int take_paste_bytes(const unsigned char *p, int n) {
  const int m = (int)sizeof Paste_End - 1;
  const void *esc = memchr(p, 27, (size_t)n);
  while (esc != NULL) {
    int k = (int)((const unsigned char *)esc - p);
    int avail = n - k < m ? n - k : m;
    if (memcmp(p + k, Paste_End, (size_t)avail) == 0) {
      Paste_Text.append((const char *)p, (size_t)k);
      if (avail < m) return k;  // the marker may be coming
      if (pc_keys_full()) return k;
      pc_push_paste(Paste_Text.data(), (int)Paste_Text.size());
      Paste_Text.clear();
      In_Paste = 0;
      return k + m;
    }
    esc = memchr(p + k + 1, 27, (size_t)(n - k - 1));
  }
  Paste_Text.append((const char *)p, (size_t)n);
  return n;
}

// A typed key; a character beyond U+00FF is a key only when the front end
// takes such characters, else it is dropped with a beep.
static void push_typed(const PC_Key_Event &ev) {
  if (ev.ch > 0xFF && !PC_Unicode_Keys) write_all("\a");
  else pc_push_char(ev.ax, ev.ch, ev.shift);
}

static void decode_input(int at_end) {
  int pos = 0;
  while (pos < In_Len) {
    if (In_Paste) {
      int used = take_paste_bytes(In_Buf + pos, In_Len - pos);
      if (used == 0) break;
      pos += used;
      continue;
    }
    if (pc_keys_full()) break;
    PC_Key_Event ev;
    int used = pc_decode_key(In_Buf + pos, In_Len - pos, at_end, Erase_Byte, Utf8, &ev);
    if (used == 0) break;
    pos += used;
    if (ev.kind == PCK_KEY) push_typed(ev);
    else if (ev.kind == PCK_PASTE_BEGIN) {
      In_Paste = 1;
      Paste_Text.clear();
    }
    else if (ev.kind == PCK_MOUSE) {
      pc_mouse_update(ev.x * 8, ev.y * 8, ev.buttons);
      pc_set_shift_state(ev.shift);
      Mouse_Moved = 1;
    }
    else if (ev.kind == PCK_DROP) write_all("\a");
  }
  memmove(In_Buf, In_Buf + pos, (size_t)(In_Len - pos));
  In_Len -= pos;
}

static int poll_fds(int ms) {
  struct pollfd p[2] = {{Tty_Fd, POLLIN, 0}, {Signal_Pipe[0], POLLIN, 0}};
  int k = poll(p, Signal_Pipe[0] >= 0 ? 2 : 1, ms);
  if (k <= 0) return 0;
  if (p[1].revents & POLLIN) drain_signals();
  if (p[0].revents & (POLLHUP | POLLERR)) pc_note_event(PC_EVENT_HANGUP);
  return (p[0].revents & POLLIN) ? 1 : 0;
}

static int read_tty(void) {
  if (In_Len == (int)sizeof In_Buf) decode_input(1);
  if (In_Len == (int)sizeof In_Buf) return 0;  // no room until keys are taken
  ssize_t k = read(Tty_Fd, In_Buf + In_Len, sizeof In_Buf - (size_t)In_Len);
  if (k == 0 || (k < 0 && errno != EINTR && errno != EAGAIN)) {
    pc_note_event(PC_EVENT_HANGUP);
    return -1;
  }
  if (k > 0) In_Len += (int)k;
  return 0;
}

static int tty_wait_input(int ms) {
  if (Tty_Fd < 0) return 0;
  Mouse_Moved = 0;
  for (;;) {
    if (In_Len > 0) decode_input(0);  // what a full key buffer left behind
    if (pc_keys_buffered()) return 1;
    int events_before = pc_take_events();
    pc_note_event(events_before);
    if (events_before) return 0;
    // the rest of an ESC sequence waits a moment, the rest of a paste as keys do
    int wait = In_Len > 0 && !In_Paste ? PC_Esc_Timeout_Ms : ms;
    if (!poll_fds(wait)) {
      if (In_Len > 0 && !In_Paste) {  // the rest of a sequence never came
        decode_input(1);
        continue;
      }
      // a signal may have arrived
      int e = pc_take_events();
      pc_note_event(e);
      return 0;
    }
    if (read_tty() < 0) return 0;
    decode_input(0);
    if (Mouse_Moved && !pc_keys_buffered()) return 0;
    if (ms == 0 && !pc_keys_buffered() && In_Len == 0) return 0;
  }
}

static void tty_sound(int hz) {
  if (hz > 0) write_all("\a");
}

static int tty_suspend(void) {
  leave_raw();
  kill(0, SIGTSTP);  // stops here until the shell continues us
  enter_raw();
  return 1;
}

static void tty_delay(int ms) {
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0) {
  }
}

const PC_Device PC_Tty_Device = {"tty", tty_open, tty_close, tty_flush, tty_wait_input, tty_sound,
                                 tty_suspend, tty_delay};
