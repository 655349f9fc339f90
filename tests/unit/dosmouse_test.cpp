// tev386's mouse on the sim PC: mouse states pushed into the driver, the
// key sequences the polls queue, MOUSE_X/Y/BUTTON, the pointer's warp, the
// key reader and input wait, and the private cut buffer.
#include <gtest/gtest.h>

#include <string>

#include "bindings/intrin.h"
#include "core/buffer.h"
#include "core/ins.h"
#include "display/screen.h"
#include "dos/doscons.h"
#include "dos/dosinit.h"
#include "dos/dosmouse.h"
#include "input/misc.h"
#include "input/sysdep.h"
#include "kiln/kiln.h"
#include "kiln/klerr.h"
#include "kiln/klparse.h"
#include "kiln/klprepr.h"
#include "kiln/klstd.h"
#include "pc/pc.h"
#include "startup/main.h"

namespace {

// The keyboard's shift state is the one of the key last read.
void hold_shift(int shift) {
  pc_sim_push_key(0x1E61, shift);
  pc_read_key();
}

// The mouse is in the cell (col, row), counted from 1, with these buttons
// down (1 left, 2 right, 4 middle).
void mouse_at(int col, int row, int buttons) {
  pc_mouse_update((col - 1) * DOS_MOUSE_CELL, (row - 1) * DOS_MOUSE_CELL, buttons);
}

std::string event(char type, char letter) { return std::string("\033\0", 2) + type + letter; }

std::string take_queued(void) {
  std::string s((const char *)Input_Buffer, (size_t)Input_Buffer_Len);
  Input_Buffer_Len = 0;
  return s;
}

int poll(void) { return X_Mouse_Poll_Hook(); }

class DosMouse : public ::testing::Test {
 protected:
  void SetUp() override {
    Batch = 0;
    pc_sim_set_size(25, 80);
    PC_Current_Device = &PC_Sim_Device;
    PC_Char_Height = 8;
    init_tty();
    ASSERT_NE(X_Mouse_Poll_Hook, nullptr);
    Input_Buffer_Len = 0;
    hold_shift(0);
  }
  void TearDown() override {
    reset_tty();
    Input_Buffer_Len = 0;
    Kiln_Error = 0;
    Error_Buffer[0] = 0;
  }
};

TEST_F(DosMouse, OpenCentresThePointerKeepsItOnTheScreenAndDefinesMOUSE) {
  int x, y, buttons;
  pc_mouse_state(&x, &y, &buttons);
  EXPECT_EQ(x, 40 * 8);  // column 41
  EXPECT_EQ(y, 12 * 8);  // row 13
  EXPECT_EQ(poll(), 0);  // the centre is where the pointer was last seen

  // A tall character cell does not stretch the range below the last row.
  PC_Char_Height = 16;
  ASSERT_EQ(dos_open_mouse(), 1);
  pc_mouse_set_position(100000, 100000);
  pc_mouse_state(&x, &y, &buttons);
  EXPECT_EQ(x, 80 * 8 - 1);
  EXPECT_EQ(y, 25 * 8 - 1);

  KLprep state;
  KLprep_open_prep(&state);
  EXPECT_EQ(KLprep_line_ok("#ifdef MOUSE", &state), 0);
  EXPECT_EQ(KLprep_line_ok("seen", &state), 1);
}

TEST_F(DosMouse, WithoutADriverNothingIsInstalledOrQueued) {
  PC_Mouse_Present = 0;
  EXPECT_EQ(dos_open_mouse(), -1);
  PC_Mouse_Present = 1;
  EXPECT_EQ(X_Mouse_Poll_Hook, nullptr);
  EXPECT_EQ(X_Mouse_Hide_Hook, nullptr);
  EXPECT_EQ(X_Close_Mouse_Hook, nullptr);
  EXPECT_EQ(X_Update_Open_Hook, nullptr);
  mouse_at(3, 3, 1);
  EXPECT_EQ(dos_input_pending(1), 0);
  EXPECT_EQ(Input_Buffer_Len, 0);
}

TEST_F(DosMouse, ClickWithoutMovingIsADownThenAnUp) {
  mouse_at(5, 3, 1);
  EXPECT_EQ(poll(), 1);
  EXPECT_EQ(take_queued(), event('D', 'l'));
  EXPECT_EQ(JMouse.x, 5);
  EXPECT_EQ(JMouse.y, 3);
  EXPECT_EQ(JMouse.button, 1);
  EXPECT_EQ(poll(), 0);  // held, not moved
  mouse_at(5, 3, 0);
  EXPECT_EQ(poll(), 1);
  EXPECT_EQ(take_queued(), event('U', 'l'));
  EXPECT_EQ(poll(), 0);
}

TEST_F(DosMouse, DragQueuesOneEventPerNewCellAndTheUpWhereReleased) {
  mouse_at(10, 5, 1);
  ASSERT_EQ(poll(), 1);
  take_queued();
  pc_mouse_update(9 * DOS_MOUSE_CELL + 5, 4 * DOS_MOUSE_CELL + 7, 1);  // inside the same cell
  EXPECT_EQ(poll(), 0);
  for (int col = 11; col <= 13; col++) {
    mouse_at(col, 5, 1);
    EXPECT_EQ(poll(), 1);
    EXPECT_EQ(take_queued(), event(0, 'l')) << col;
    EXPECT_EQ(JMouse.x, col);
  }
  mouse_at(20, 7, 0);  // moved and released before the next poll
  EXPECT_EQ(poll(), 1);
  EXPECT_EQ(take_queued(), event('U', 'l'));
  EXPECT_EQ(JMouse.x, 20);
  EXPECT_EQ(JMouse.y, 7);
}

struct ButtonCase {
  const char *what;
  int buttons, shift;
  char letter;
  int mouse_button;
};

TEST_F(DosMouse, ButtonLettersFollowTheShiftStateAtThePress) {
  const ButtonCase cases[] = {
      {"left", 1, 0, 'l', 1},
      {"right", 2, 0, 'r', 3},
      {"middle", 4, 0, 'm', 2},
      {"left and right: left", 3, 0, 'l', 1},
      {"Shift+left", 1, PC_SHIFT_LEFT, 'L', 1},
      {"right Shift+right", 2, PC_SHIFT_RIGHT, 'R', 3},
      {"Ctrl+left", 1, PC_SHIFT_CTRL, 12, 1},
      {"Ctrl+right", 2, PC_SHIFT_CTRL, 18, 3},
      {"Ctrl+Shift+left: Shift wins", 1, PC_SHIFT_CTRL | PC_SHIFT_LEFT, 'L', 1},
      {"Alt+left is the middle button", 1, PC_SHIFT_ALT, 'm', 2},
      {"Alt+Shift+right", 2, PC_SHIFT_ALT | PC_SHIFT_LEFT, 'M', 2},
  };
  for (const ButtonCase &c : cases) {
    hold_shift(c.shift);
    mouse_at(30, 10, c.buttons);
    EXPECT_EQ(poll(), 1) << c.what;
    EXPECT_EQ(take_queued(), event('D', c.letter)) << c.what;
    EXPECT_EQ(JMouse.button, c.mouse_button) << c.what;
    hold_shift(0);  // the release keeps the code of the press
    mouse_at(30, 10, 0);
    EXPECT_EQ(poll(), 1) << c.what;
    EXPECT_EQ(take_queued(), event('U', c.letter)) << c.what;
  }
}

// The terminal may deliver a press and its release between two polls.
TEST_F(DosMouse, ClicksBetweenPollsAreSeenAndLeaveNoStaleRelease) {
  mouse_at(7, 2, 1);
  mouse_at(7, 2, 0);
  EXPECT_EQ(poll(), 1);
  EXPECT_EQ(take_queued(), event('D', 'l'));
  EXPECT_EQ(poll(), 1);
  EXPECT_EQ(take_queued(), event('U', 'l'));
  EXPECT_EQ(JMouse.x, 7);

  // Pressed, released and pressed again: the button is held, not released.
  mouse_at(8, 2, 2);
  mouse_at(8, 2, 0);
  mouse_at(8, 2, 2);
  EXPECT_EQ(poll(), 1);
  EXPECT_EQ(take_queued(), event('D', 'r'));
  EXPECT_EQ(poll(), 0);
  mouse_at(8, 2, 0);
  EXPECT_EQ(poll(), 1);
  EXPECT_EQ(take_queued(), event('U', 'r'));
}

TEST_F(DosMouse, WarpMovesThePointerToTheCursorAfterOneUpdate) {
  x_warp_pointer();
  pc_set_cursor(4, 9);
  X_Update_Open_Hook();
  X_Update_Close_Hook();
  int x, y, buttons;
  pc_mouse_state(&x, &y, &buttons);
  EXPECT_EQ(x, 9 * 8);
  EXPECT_EQ(y, 4 * 8);
  pc_mouse_set_position(0, 0);
  X_Update_Open_Hook();
  X_Update_Close_Hook();  // the request was used up
  pc_mouse_state(&x, &y, &buttons);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
}

TEST_F(DosMouse, KeyReaderAndInputWaitSeeMouseEvents) {
  mouse_at(3, 4, 1);
  EXPECT_EQ(dos_input_pending(1), 1);
  EXPECT_EQ(take_queued(), event('D', 'l'));
  mouse_at(3, 4, 0);
  EXPECT_EQ(dos_sys_getkey(), 27);
  EXPECT_EQ(take_queued(), std::string("\0Ul", 3));
  pc_sim_push_key(0x1E61, 0);
  EXPECT_EQ(dos_sys_getkey(), 'a');
  EXPECT_EQ(Input_Buffer_Len, 0);
}

// ---- The cut buffer, also as scripts reach it -----------------------------------------------

std::string text_of(const Buffer *b) {
  std::string s;
  for (const Line *l = b->beg; l; l = l->next) s.append((const char *)l->data, l->len);
  return s;
}

bool interpreter_ready(void) {
  static bool ready = init_Kiln() && init_tev_intrinsics();
  return ready;
}

int eval_int(const char *expression) {
  Kiln_load_string(expression);
  int n = -12345;
  EXPECT_EQ(Kiln_pop_integer(&n), 0) << expression;
  return n;
}

TEST_F(DosMouse, CutBufferCopiesARegionAndInsertsIt) {
  ASSERT_TRUE(interpreter_ready());
  Buffer *b = make_buffer();
  switch_to_buffer(b);
  static const unsigned char text[] = {'a', 0, 'b', '\n', 'c'};
  ins_chars(text, 5);
  const std::string before = text_of(b);

  EXPECT_EQ(eval_int("x_insert_cutbuffer ();"), 0);  // nothing copied yet
  EXPECT_EQ(text_of(b), before);

  x_copy_region_to_cutbuffer();  // no mark: an error, and still nothing
  EXPECT_STREQ(Error_Buffer, "Set mark first.");
  Kiln_Error = 0;
  Error_Buffer[0] = 0;
  EXPECT_EQ(x_insert_cutbuffer(), 0);

  bob();
  push_mark();
  eob();
  Kiln_load_string("x_copy_region_to_cutbuffer ();");
  ASSERT_EQ(Kiln_Error, 0);
  EXPECT_EQ(eval_int("x_insert_cutbuffer ();"), 5);
  EXPECT_EQ(text_of(b), before + before);

  b->flags |= BUFFER_READ_ONLY;
  EXPECT_EQ(x_insert_cutbuffer(), 1);
  EXPECT_STREQ(Error_Buffer, "Buffer is read only!");
  EXPECT_EQ(text_of(b), before + before);
}

TEST_F(DosMouse, ScriptsReadTheLastEventsCellAndButton) {
  ASSERT_TRUE(interpreter_ready());
  hold_shift(PC_SHIFT_ALT);
  mouse_at(12, 6, 2);
  ASSERT_EQ(poll(), 1);
  EXPECT_EQ(eval_int("MOUSE_X;"), 12);
  EXPECT_EQ(eval_int("MOUSE_Y;"), 6);
  EXPECT_EQ(eval_int("MOUSE_BUTTON;"), 2);
}

// The console's tables come after the editor's, in their order (byte-compiled
// files address records by position), and ALT_CHAR is the key reader's own.
TEST(DosIntrinsics, MouseTableKeepsItsOrderAndALT_CHARIsTheConsoles) {
  const std::vector<std::string> mouse = {"x_warp_pointer", "x_insert_cutbuffer", "x_copy_region_to_cutbuffer"};
  EXPECT_EQ(dos_intrinsic_layout("Mouse"), mouse);
  EXPECT_TRUE(dos_intrinsic_layout("Tev").empty());
  ASSERT_TRUE(interpreter_ready());
  Kiln_load_string("ALT_CHAR = 0;");
  EXPECT_EQ(PC_Alt_Char, 0);
  PC_Alt_Char = 27;
  EXPECT_EQ(eval_int("ALT_CHAR;"), 27);
}

}  // namespace
