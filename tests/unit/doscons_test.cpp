// The console front end on the sim PC: key translation, colours, the bell,
// the hooks' effect on the video buffer, and keys typed during a command.
#include <gtest/gtest.h>

#include <string>

#include "core/buffer.h"
#include "core/cmds.h"
#include "core/keys.h"
#include "core/report.h"
#include "dos/doscons.h"
#include "dos/dosinit.h"
#include "input/keymap.h"
#include "kiln/kiln.h"
#include "kiln/klkeymap.h"
#include "pc/pc.h"

namespace {

std::string bytes_of(int ax, int shift = 0) {
  unsigned char out[3];
  int n = dos_key_bytes(ax, shift, out);
  return std::string((const char *)out, (size_t)n);
}

struct KeyRow {
  const char *what;
  int ax, shift;
  std::string bytes;
};

TEST(DosKeys, TranslationTable) {
  const KeyRow rows[] = {
      {"Backspace", 0x0E08, 0, "\x7f"},
      {"0EFF", 0x0EFF, 0, "\x08"},
      {"keypad *", 0x372A, 0, "\033OR"},
      {"keypad Home", 0x4700, 0, "\033Ow"},
      {"keypad Enter", 0xE00D, 0, "\033OM"},
      {"Space", 0x3920, 0, " "},
      {"Ctrl+Space", 0x3920, 4, std::string("\0\3", 2)},
      {"letter", 0x1E61, 0, "a"},
      {"F1", 0x3B00, 0, std::string("\0;", 2)},
      {"grey Home", 0x47E0, 0, "\xe0G"},
      {"Alt+A", 0x1E00, 8, "\033A"},
      {"Alt+1", 0x7800, 8, "\033!"},
      {"Alt+Tab scan 165", 0xA500, 8, "\033\t"},
      {"Alt+F1 is not translated", 0x6800, 8, "\033h"},
      {"Ctrl+Alt is not Alt alone", 0x1E00, 12, std::string("\0\x1e", 2)},
      {"a-grave", 0xE0E0, 0, "\xe0\xe0"},
  };
  for (const KeyRow &r : rows) EXPECT_EQ(bytes_of(r.ax, r.shift), r.bytes) << r.what;
  PC_Alt_Char = 0;
  EXPECT_EQ(bytes_of(0x1E00, 8), std::string("\0\x1e", 2));
  PC_Alt_Char = 27;
}

class DosScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    pc_sim_set_size(6, 12);
    PC_Current_Device = &PC_Sim_Device;
    ASSERT_EQ(dos_init_tty(), 0);
    dos_init_video();
    dos_cls();
  }
  void TearDown() override {
    dos_reset_video();
    dos_reset_tty();
  }
  static int cell(int r, int c) { return PC_Video[r * PC_Cols + c]; }
  static std::string row_text(int r) {
    std::string s;
    for (int c = 0; c < PC_Cols; c++) s += (char)(cell(r, c) & 0xFF);
    return s;
  }
};

TEST_F(DosScreen, Colours) {
  dos_set_color(5, "x", "yellow", "blue");
  EXPECT_EQ(PC_Attributes[5], 0x1E);
  dos_set_color(5, "x", "red", "red");  // same colours: no change
  EXPECT_EQ(PC_Attributes[5], 0x1E);
  dos_set_color(5, "x", "pink", "blue");  // not a PC colour name
  EXPECT_EQ(PC_Attributes[5], 0x1E);
  dos_set_color(6, "x", "black", "yellow");  // bright backgrounds are allowed after init_video
  EXPECT_EQ(PC_Attributes[6] >> 4, 14);
  EXPECT_EQ(PC_Attributes[1], 112);
}

TEST_F(DosScreen, SmartPutsUsesTheAttributeTable) {
  Screen_Cell cells[3] = {CELL('a', 0), CELL('b', 2), CELL('c', 0)};
  dos_smart_puts(cells, cells, 3, 2);
  EXPECT_EQ(cell(2, 0), 'a' | 7 << 8);
  EXPECT_EQ(cell(2, 1), 'b' | 112 << 8);
}

TEST_F(DosScreen, PutcharAndInsertDelete) {
  dos_goto_rc(1, 0);
  dos_putchar(8);  // backspace in column 0 changes nothing
  dos_write_string("abcd");
  EXPECT_EQ(row_text(1).substr(0, 4), "abcd");
  dos_putchar(8);  // one cell left, blanked
  EXPECT_EQ(row_text(1).substr(0, 4), "abc ");
  dos_goto_rc(1, 1);
  dos_begin_insert();
  dos_putchar('X');
  EXPECT_EQ(row_text(1).substr(0, 5), "aXbc ");
  dos_goto_rc(1, 0);
  dos_delete_char();
  EXPECT_EQ(row_text(1).substr(0, 5), "Xbc  ");
  EXPECT_EQ(cell(1, PC_Cols - 1) & 0xFF, ' ');
}

TEST_F(DosScreen, ScrollRegion) {
  for (int r = 0; r < 6; r++) {
    dos_goto_rc(r, 0);
    dos_putchar('0' + r);
  }
  dos_set_scroll_region(1, 4);
  dos_goto_rc(0, 0);
  dos_delete_nlines(2);
  EXPECT_EQ(row_text(1)[0], '3');
  EXPECT_EQ(row_text(3)[0], ' ');
  EXPECT_EQ(row_text(5)[0], '5');
  dos_reverse_index(1);
  EXPECT_EQ(row_text(1)[0], ' ');
  EXPECT_EQ(row_text(2)[0], '3');
}

// The tty turns these into the terminal's own line and character shifts, in
// the order they were made; a blanked or part-width window is no shift.
TEST_F(DosScreen, ScrollsAndShiftsLeaveHintsInOrder) {
  PC_Shift_Hint h[PC_MAX_SHIFT_HINTS];
  pc_take_shift_hints(h);
  dos_set_scroll_region(1, 4);
  dos_delete_nlines(2);
  dos_goto_rc(1, 3);
  dos_begin_insert();
  dos_reverse_index(1);
  dos_reverse_index(4);                          // the whole region: blanked
  pc_scroll_up(0, 1, PC_Rows - 1, PC_Cols - 1, 1, 7);  // not the full width
  ASSERT_EQ(pc_take_shift_hints(h), 3);
  EXPECT_EQ(h[0].kind, PC_SHIFT_ROWS);
  EXPECT_EQ(h[0].row, 1);
  EXPECT_EQ(h[0].bottom, 4);
  EXPECT_EQ(h[0].n, 2);
  EXPECT_EQ(h[0].attr, PC_Attributes[0]);
  EXPECT_EQ(h[1].kind, PC_SHIFT_CELLS);
  EXPECT_EQ(h[1].row, 2);                        // region-relative row 1
  EXPECT_EQ(h[1].col, 3);
  EXPECT_EQ(h[2].kind, PC_SHIFT_ROWS);
  EXPECT_EQ(h[2].n, -1);
  EXPECT_EQ(pc_take_shift_hints(h), 0);
  for (int i = 0; i <= PC_MAX_SHIFT_HINTS; i++) dos_delete_nlines(1);
  EXPECT_EQ(pc_take_shift_hints(h), -1);         // too many: the device diffs everything
  EXPECT_EQ(pc_take_shift_hints(h), 0);
}

TEST_F(DosScreen, BellFlashesOneRowWithoutSound) {
  PC_Ignore_Beep = 4;
  int before = cell(PC_Rows - 2, 0);
  dos_beep();
  EXPECT_EQ(pc_sim_sound_count(), 0);
  EXPECT_EQ(cell(PC_Rows - 2, 0), before);  // flashed and restored
  EXPECT_GE(pc_sim_flush_count(), 2);
  PC_Ignore_Beep = 1;
  dos_beep();
  EXPECT_EQ(pc_sim_sound_count(), 2);
  EXPECT_EQ(pc_sim_sound_at(0), 1500);
  PC_Ignore_Beep = 3;
}

// ---- Keys typed during a command ----------------------------------------------------

static std::string line_text(void) { return std::string((const char *)CLine->data, CLine->len); }

// A repeat keeps the key queue full of keys typed meanwhile; the console
// reads on, so an abort typed behind more keys than the queue holds stops
// the repeat, and the keys around it come afterwards, in order.
TEST(DosKeys, AbortBehindAFullQueueStopsARepeat) {
  ASSERT_EQ(pc_open(&PC_Sim_Device), 0);
  dos_get_terminfo();  // the console's key reader, input wait and interrupt hook
  init_keymaps();
  switch_to_buffer(make_buffer());
  Batch = 0;
  const int esc = 0x011B, nine = 0x0A39, x = 0x2D78, a = 0x1E61, ctrl_g = 0x2207;
  for (int ax : {esc, nine, nine, nine, nine, nine, nine, x}) pc_sim_push_key(ax, 0);
  for (int i = 0; i < 40; i++) pc_sim_push_key(a, 0);
  for (int ax : {ctrl_g, 0x3062, 0x2E63, 0x2064}) pc_sim_push_key(ax, 0);  // ^G b c d
  do_tev();
  EXPECT_EQ(KLKeyBoard_Quit, 1);
  EXPECT_STREQ(Error_Buffer, "Quit!");
  EXPECT_LT(line_text().size(), 999999u);
  std::string after;
  while (input_pending(0)) after += (char)my_getkey();
  EXPECT_EQ(after, std::string(40, 'a') + "bcd");
  Sys_Getkey_Function = nullptr;
  Sys_Input_Pending_Function = nullptr;
  Kiln_Interrupt = nullptr;
  pc_close();
}

// Input thrown away (after an error or an abort) takes its pastes' texts
// with it: a later paste inserts its own text, not an older one.
TEST(DosKeys, DiscardedPasteLeavesNoText) {
  ASSERT_EQ(pc_open(&PC_Sim_Device), 0);
  dos_get_terminfo();
  pc_push_paste("old", 3);
  flush_input();
  pc_push_paste("new", 3);
  char *text;
  int len;
  ASSERT_EQ(X_Take_Paste_Hook(&text, &len), 1);
  EXPECT_EQ(std::string(text, (size_t)len), "new");
  free(text);
  Sys_Getkey_Function = nullptr;
  Sys_Input_Pending_Function = nullptr;
  Kiln_Interrupt = nullptr;
  pc_close();
}

}  // namespace
