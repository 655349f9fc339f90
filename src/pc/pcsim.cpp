// The in-memory PC of the tests: keys are pushed by the test, the video
// buffer is read directly, and the speaker, flushes and suspends are counted.
#include <vector>

#include "pc/pc.h"

static int Sim_Rows = 25, Sim_Cols = 80;
static std::vector<int> Sounds;
static int Flushes, Suspends;

void pc_sim_set_size(int rows, int cols) {
  Sim_Rows = rows;
  Sim_Cols = cols;
}

void pc_sim_resize(int rows, int cols) {
  pc_sim_set_size(rows, cols);
  pc_resize_video(rows, cols);
  pc_note_event(PC_EVENT_RESIZE);
}

void pc_sim_push_key(int ax, int shift) { pc_push_key(ax, shift); }
int pc_sim_sound_count(void) { return (int)Sounds.size(); }
int pc_sim_sound_at(int i) { return i >= 0 && i < (int)Sounds.size() ? Sounds[i] : -1; }
int pc_sim_flush_count(void) { return Flushes; }
int pc_sim_suspend_count(void) { return Suspends; }

static int sim_open(void) {
  Sounds.clear();
  Flushes = Suspends = 0;
  PC_Mouse_Present = 1;
  return pc_resize_video(Sim_Rows, Sim_Cols);
}

static void sim_close(void) {}
static void sim_flush(void) {
  PC_Shift_Hint hints[PC_MAX_SHIFT_HINTS];
  pc_take_shift_hints(hints);
  Flushes++;
}
static int sim_wait_input(int ms) { return pc_keys_buffered() > 0; }  // time does not pass
static void sim_sound(int hz) { Sounds.push_back(hz); }
static int sim_suspend(void) {
  Suspends++;
  return 1;
}

static void sim_delay(int ms) {}  // time does not pass

const PC_Device PC_Sim_Device = {"sim", sim_open, sim_close, sim_flush, sim_wait_input, sim_sound,
                                 sim_suspend, sim_delay};
