// Terminal input decoding: one row per line of the decoding table, and the
// edge cases of partial and unknown sequences.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "pc/pc.h"
#include "pc/pckeys.h"

namespace {

// One event cut down to the fields the tables compare; the mouse test reads PC_Key_Event itself
// for x, y and buttons. Rows fill it by position, so the field order must stay.
struct Decoded {
  int kind, ax, shift;
  unsigned ch;
};

// Decodes the whole input as a terminal would deliver it (then the wait runs out).
std::vector<Decoded> decode(const std::string &in, int erase = 127, int utf8 = 1) {
  std::vector<Decoded> out;
  // The length comes from size(), not from a terminating NUL, because Ctrl+Space arrives as a zero
  // byte.
  const unsigned char *p = (const unsigned char *)in.data();
  int n = (int)in.size();
  while (n > 0) {
    PC_Key_Event ev;
    int used = pc_decode_key(p, n, 0, erase, utf8, &ev);
    // A result of 0 asks for more bytes, so the same bytes go in again with the third argument 1:
    // the wait is over. A lone ESC gives 0 first, then 1 with ax 0x011B.
    if (used == 0) used = pc_decode_key(p, n, 1, erase, utf8, &ev);
    EXPECT_GT(used, 0);
    // EXPECT_GT only records the failure; without this break a result of 0 would loop forever on
    // the same bytes.
    if (used <= 0) break;
    // PCK_NONE means bytes were consumed without an event, so an unknown sequence yields an empty
    // result. PCK_DROP is kept, since Event_Rows expects it.
    if (ev.kind != PCK_NONE) out.push_back({ev.kind, ev.ax, ev.shift, ev.ch});
    p += used;
    n -= used;
  }
  return out;
}

struct Row {
  const char *what;
  std::string in;
  std::vector<int> ax;  // the BIOS keys expected, in order
};

// The high byte of ax is the scan code, the low byte the character: 0x1E61 is key 0x1E with 'a'
// (0x61). The grey cursor keys have 0xE0 in the low byte, the keypad digits 0. Split a literal
// where a hex digit follows an escape, or the compiler reads it as part of the escape.
const Row Rows[] = {
    {"printable", "a", {0x1E61}},
    {"shifted printable", "A", {0x1E41}},
    {"digit and symbol", "1!", {0x0231, 0x0221}},
    {"space", " ", {0x3920}},
    {"Ctrl+A", "\x01", {0x1E01}},
    {"Ctrl+Z", "\x1a", {0x2C1A}},
    {"Ctrl+Space", std::string(1, '\0'), {0x0300}},
    {"erase byte 0x7F", "\x7f", {0x0E08}},
    {"0x08 when 0x7F erases", "\x08", {0x2308}},
    {"Tab", "\t", {0x0F09}},
    {"Shift+Tab", "\x1b[Z", {0x0F00}},
    {"Enter", "\r", {0x1C0D}},
    {"Esc then a key", "\x1bx", {0x011B, 0x2D78}},
    {"arrows CSI", "\x1b[A\x1b[B\x1b[C\x1b[D", {0x48E0, 0x50E0, 0x4DE0, 0x4BE0}},
    {"arrows SS3", "\x1bOA\x1bOB\x1bOC\x1bOD", {0x48E0, 0x50E0, 0x4DE0, 0x4BE0}},
    {"Home forms", "\x1b[H\x1b[1~\x1b[7~", {0x47E0, 0x47E0, 0x47E0}},
    {"End forms", "\x1b[F\x1b[4~\x1b[8~", {0x4FE0, 0x4FE0, 0x4FE0}},
    {"Ins Del PgUp PgDn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {0x52E0, 0x53E0, 0x49E0, 0x51E0}},
    {"Ctrl+Up and Ctrl+Del", "\x1b[1;5A\x1b[3;5~", {0x8DE0, 0x93E0}},
    {"Alt+Left and Alt+PgDn", "\x1b[1;3D\x1b[6;3~", {0x9B00, 0xA100}},
    {"Shift+Right keeps the plain code", "\x1b[1;2C", {0x4DE0}},
    {"keypad", "\x1bOw\x1bOx\x1bOy\x1bOt\x1bOu\x1bOv",
     {0x4700, 0x4800, 0x4900, 0x4B00, 0x4C00, 0x4D00}},
    {"keypad 2", "\x1bOq\x1bOr\x1bOs\x1bOp\x1bOn", {0x4F00, 0x5000, 0x5100, 0x5200, 0x5300}},
    {"keypad operators", "\x1bOM\x1bOj\x1bOk\x1bOm\x1bOo", {0xE00D, 0x372A, 0x4E2B, 0x4A2D, 0xE02F}},
    {"F1-F4 SS3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {0x3B00, 0x3C00, 0x3D00, 0x3E00}},
    {"F1-F4 CSI ~", "\x1b[11~\x1b[14~", {0x3B00, 0x3E00}},
    {"Linux console F1 and F5", "\x1b[[A\x1b[[E", {0x3B00, 0x3F00}},
    {"F5 F6 F10 F11 F12", "\x1b[15~\x1b[17~\x1b[21~\x1b[23~\x1b[24~",
     {0x3F00, 0x4000, 0x4400, 0x8500, 0x8600}},
    {"Shift, Ctrl, Alt F1", "\x1b[1;2P\x1b[1;5P\x1b[1;3P", {0x5400, 0x5E00, 0x6800}},
    {"Ctrl F12 and Alt F11", "\x1b[24;5~\x1b[23;3~", {0x8A00, 0x8B00}},
    {"rxvt Ctrl+PgUp", "\x1b[5^", {0x84E0}},
    {"xterm Alt+x as one sequence", "\x1b[27;3;120~", {0x2D00}},
    {"xterm Alt+1", "\x1b[27;3;49~", {0x7800}},
    {"UTF-8 e-acute", "\xc3\xa9", {0x00E9}},
    {"UTF-8 a-grave is the grey prefix pair", "\xc3\xa0", {0xE0E0}},
};

TEST(PcKeys, DecodingTable) {
  for (const Row &row : Rows) {
    // The defaults apply, 0x7F erasing and UTF-8 on, which is why 0x08 is expected as 0x2308 and
    // not as Backspace.
    std::vector<Decoded> got = decode(row.in);
    ASSERT_EQ(got.size(), row.ax.size()) << row.what;
    for (size_t i = 0; i < got.size(); i++) {
      EXPECT_EQ(got[i].kind, PCK_KEY) << row.what;
      EXPECT_EQ(got[i].ax, row.ax[i]) << row.what << " #" << i << std::hex << " got " << got[i].ax;
    }
  }
}

// Input that is more than a BIOS key: the typed character goes with the
// event, and the paste markers are events of their own.
struct Event_Row {
  const char *what;
  std::string in;
  std::vector<Decoded> want;  // kind, ax, shift, ch
};

// ch is the decoded code point: E2 82 AC gives 0x2000 + 0x80 + 0x2C = 0x20AC, and ax is 0. The
// overlong E0 80 AF would come to 0x2F and ED A0 80 to 0xD800; each is consumed whole as one
// PCK_DROP.
const Event_Row Event_Rows[] = {
    {"paste markers", "\x1b[200~\x1b[201~", {{PCK_PASTE_BEGIN, 0, 0, 0}, {PCK_PASTE_END, 0, 0, 0}}},
    {"paste start then a key", "\x1b[200~a", {{PCK_PASTE_BEGIN, 0, 0, 0}, {PCK_KEY, 0x1E61, 0, 0}}},
    {"two bytes: the Latin-1 key and the character", "\xc3\xa9", {{PCK_KEY, 0x00E9, 0, 0xE9}}},
    {"a-grave keeps its pair", "\xc3\xa0", {{PCK_KEY, 0xE0E0, 0, 0xE0}}},
    {"three bytes: no BIOS key", "\xe2\x82\xac", {{PCK_KEY, 0, 0, 0x20AC}}},
    {"a wide character", "\xe4\xb8\xad", {{PCK_KEY, 0, 0, 0x4E2D}}},
    {"four bytes", "\xf0\x9f\x98\x80", {{PCK_KEY, 0, 0, 0x1F600}}},
    {"overlong form: no character", "\xe0\x80\xaf", {{PCK_DROP, 0, 0, 0}}},
    {"surrogate: no character", "\xed\xa0\x80", {{PCK_DROP, 0, 0, 0}}},
    {"a stray continuation byte is Latin-1", "\xa9", {{PCK_KEY, 0x00A9, 0, 0}}},
};

TEST(PcKeys, EventTable) {
  for (const Event_Row &row : Event_Rows) {
    std::vector<Decoded> got = decode(row.in);
    ASSERT_EQ(got.size(), row.want.size()) << row.what;
    for (size_t i = 0; i < got.size(); i++) {
      EXPECT_EQ(got[i].kind, row.want[i].kind) << row.what << " #" << i;
      // For the other kinds only the kind is compared; the zeros in their rows are fillers.
      if (got[i].kind != PCK_KEY) continue;
      EXPECT_EQ(got[i].ax, row.want[i].ax) << row.what << " #" << i;
      EXPECT_EQ(got[i].ch, row.want[i].ch) << row.what << " #" << i;
    }
  }
}

// A paste waits as one key in the BIOS buffer, its text aside, whatever its size.
TEST(PcKeys, PasteKeyAndText) {
  ASSERT_EQ(pc_open(&PC_Sim_Device), 0);
  std::string big(100000, 'x');
  pc_push_paste("one\r\ttwo", 8);
  pc_push_paste(big.data(), (int)big.size());
  // Both keys are read before either text is taken, so the texts must queue apart from the keys
  // and come out in the order pushed.
  EXPECT_EQ(pc_read_key(), PC_PASTE_KEY);
  EXPECT_EQ(pc_read_key(), PC_PASTE_KEY);
  char *text;
  int len;
  ASSERT_EQ(pc_take_paste(&text, &len), 1);
  EXPECT_EQ(std::string(text, (size_t)len), "one\r\ttwo");
  // Each result of 1 hands the caller a block to free; a result of 0 hands over nothing.
  free(text);
  ASSERT_EQ(pc_take_paste(&text, &len), 1);
  EXPECT_EQ(len, (int)big.size());
  free(text);
  EXPECT_EQ(pc_take_paste(&text, &len), 0);
  pc_close();
}

// The modifier parameter is 1 plus the sum of Shift 1, Alt 2 and Ctrl 4, so 5 is Ctrl, 3 Alt and 2
// Shift. The byte 0x01 has no parameter and reports Ctrl because it is a control character.
TEST(PcKeys, ModifierShiftStates) {
  EXPECT_EQ(decode("\x1b[1;5A")[0].shift, PC_SHIFT_CTRL);
  EXPECT_EQ(decode("\x1b[1;3A")[0].shift, PC_SHIFT_ALT);
  EXPECT_EQ(decode("\x1b[1;2A")[0].shift, PC_SHIFT_LEFT);
  EXPECT_EQ(decode("\x01")[0].shift, PC_SHIFT_CTRL);
}

// With 8 as the erase byte, 0x08 becomes Backspace (0x0E08) and 0x7F gives 0x0E7F; under the
// default they are 0x2308 and 0x0E08.
TEST(PcKeys, EraseByteSetting) {
  EXPECT_EQ(decode("\x08", 8)[0].ax, 0x0E08);
  EXPECT_EQ(decode("\x7f", 8)[0].ax, 0x0E7F);
}

TEST(PcKeys, PartialSequencesWait) {
  PC_Key_Event ev;
  const unsigned char esc[] = {27}, csi[] = {27, '['}, csi1[] = {27, '[', '1', ';'};
  // These calls bypass decode, which would retry with the wait over and hide the 0. On 0 nothing
  // is consumed, so the caller offers the same bytes again with more added.
  EXPECT_EQ(pc_decode_key(esc, 1, 0, 127, 1, &ev), 0);
  EXPECT_EQ(pc_decode_key(csi, 2, 0, 127, 1, &ev), 0);
  EXPECT_EQ(pc_decode_key(csi1, 4, 0, 127, 1, &ev), 0);
  // When the wait runs out, a lone ESC is the Esc key.
  EXPECT_EQ(pc_decode_key(esc, 1, 1, 127, 1, &ev), 1);
  EXPECT_EQ(ev.ax, 0x011B);
  // An unfinished sequence gives Esc; the rest follows as keys.
  EXPECT_EQ(pc_decode_key(csi, 2, 1, 127, 1, &ev), 1);
  EXPECT_EQ(ev.ax, 0x011B);
  const unsigned char half[] = {0xC3};
  EXPECT_EQ(pc_decode_key(half, 1, 0, 127, 1, &ev), 0);
}

TEST(PcKeys, UnknownAndWideInput) {
  // Unknown sequences and terminal replies vanish whole.
  EXPECT_TRUE(decode("\x1b[99~").empty());
  EXPECT_TRUE(decode("\x1b[?1;2c").empty());
  // Beyond U+00FF no BIOS key carries the character: it goes with the event.
  std::vector<Decoded> euro = decode("\xe2\x82\xac" "a");
  ASSERT_EQ(euro.size(), 2u);
  EXPECT_EQ(euro[0].kind, PCK_KEY);
  EXPECT_EQ(euro[0].ax, 0);
  EXPECT_EQ(euro[1].ax, 0x1E61);
  // Not UTF-8: a high byte is itself.
  EXPECT_EQ(decode("\xe9", 127, 0)[0].ax, 0x00E9);
}

TEST(PcKeys, SgrMouse) {
  PC_Key_Event ev;
  // The fields are button, column and row, the last two counted from 1; a final M is a press, m a
  // release. Column 5 and row 3 become x 4 and y 2, and button 0 sets bit 0 of buttons, value 1.
  std::string press = "\x1b[<0;5;3M", release = "\x1b[<0;5;3m";
  ASSERT_EQ(pc_decode_key((const unsigned char *)press.data(), (int)press.size(), 0, 127, 1, &ev),
            (int)press.size());
  EXPECT_EQ(ev.kind, PCK_MOUSE);
  EXPECT_EQ(ev.x, 4);
  EXPECT_EQ(ev.y, 2);
  EXPECT_EQ(ev.buttons, 1);
  // ev still holds the press, so the check below passes only if the release rewrites buttons to 0.
  pc_decode_key((const unsigned char *)release.data(), (int)release.size(), 0, 127, 1, &ev);
  EXPECT_EQ(ev.buttons, 0);
}

TEST(PcSim, VideoScrollAndKeys) {
  pc_sim_set_size(5, 10);
  ASSERT_EQ(pc_open(&PC_Sim_Device), 0);
  EXPECT_EQ(PC_Rows, 5);
  EXPECT_EQ(PC_Cols, 10);
  for (int r = 0; r < 5; r++) pc_write_cell(r, 0, '0' + r, 7);
  // Rows 1 to 3 move up by one: row 1 now holds '2', and the freed row 3 is filled with 0x1720, a
  // space (0x20) in attribute 0x17.
  pc_scroll_up(1, 0, 3, 9, 1, 0x17);
  EXPECT_EQ(PC_Video[1 * 10] & 0xFF, '2');
  EXPECT_EQ(PC_Video[3 * 10], 0x1720);
  EXPECT_EQ(PC_Video[4 * 10] & 0xFF, '4');  // outside the window
  pc_scroll_down(0, 0, 4, 9, 0, 7);  // n = 0 blanks the window
  EXPECT_EQ(PC_Video[0], 0x0720);
  pc_sim_push_key(0x1E61, 0);
  EXPECT_TRUE(pc_key_ready());
  EXPECT_EQ(pc_read_key(), 0x1E61);
  EXPECT_FALSE(pc_key_ready());
  pc_sim_resize(1000, 3);  // clamped, never past the bounds
  EXPECT_EQ(PC_Rows, PC_MAX_ROWS);
  EXPECT_EQ(PC_Cols, PC_MIN_COLS);
  EXPECT_EQ(pc_take_events(), PC_EVENT_RESIZE);
  pc_sound(1500);
  pc_nosound();
  // Turning the sound off is recorded too, so one tone makes a count of 2.
  EXPECT_EQ(pc_sim_sound_count(), 2);
  EXPECT_EQ(pc_sim_sound_at(0), 1500);
  pc_close();
}

// A terminal without a scroll region keeps to resending cells for a scroll.
TEST(PcTty, TerminalsWithAScrollRegion) {
  // A bare prefix does not decide: sun-color has no region although sunny has one, and vt52
  // differs from vt100. An empty or null name counts as having none.
  struct {
    const char *term;
    int has;
  } rows[] = {{"xterm-256color", 1}, {"linux", 1}, {"screen.xterm", 1}, {"tmux-256color", 1},
              {"vt100", 1},          {"dumb", 0},  {"vt52", 0},          {"sun-color", 0},
              {"sunny", 1},          {"", 0},      {nullptr, 0}};
  for (const auto &r : rows)
    EXPECT_EQ(pc_term_has_scroll_region(r.term), r.has) << (r.term ? r.term : "(unset)");
}

}  // namespace
