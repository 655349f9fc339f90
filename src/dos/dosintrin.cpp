// The console front end's part of the script interface: its "Mouse" table
// (the pointer and the cut buffer), registered after the editor's tables in
// every mode, mouse or none, so byte-compiled files see the same tables
// everywhere; and its storage behind the editor's ALT_CHAR and MOUSE_* rows.
#include <cstring>

#include "bindings/intrin.h"
#include "dos/doscons.h"
#include "dos/dosinit.h"
#include "dos/dosmouse.h"
#include "kiln/kltypes.h"

static void dos_x_warp_pointer(void) { x_warp_pointer(); }
static int dos_x_insert_cutbuffer(void) { return x_insert_cutbuffer(); }
static void dos_x_copy_region_to_cutbuffer(void) { x_copy_region_to_cutbuffer(); }

enum { R_NONE = KL_VOID_TYPE, R_INT = INT_TYPE };

// Order matters: byte-compiled files address these records by position.
static Kiln_Name_Record Mouse_Table[] = {
    MAKE_INTRINSIC("x_warp_pointer", dos_x_warp_pointer, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("x_insert_cutbuffer", dos_x_insert_cutbuffer, 0, R_INT, nullptr),
    MAKE_INTRINSIC("x_copy_region_to_cutbuffer", dos_x_copy_region_to_cutbuffer, 0, R_NONE, nullptr),
    KILN_END_TABLE,
};

struct Dos_Variable {
  const char *name;
  int *storage;
};
static const Dos_Variable Dos_Variables[] = {
    {"ALT_CHAR", &PC_Alt_Char},
    {"MOUSE_X", &JMouse.x},
    {"MOUSE_Y", &JMouse.y},
    {"MOUSE_DELTA_TIME", &JMouse.delta_time},
    {"MOUSE_BUTTON", &JMouse.button},
    {"MOUSE_EVENT_TYPE", &JMouse.event_type},
    {"MOUSE_STATE", &JMouse.state},
};

int dos_init_intrinsics(void) {
  for (const Dos_Variable &v : Dos_Variables)
    if (!tev_front_end_variable(v.name, v.storage)) return 0;
  return Kiln_add_table(Mouse_Table, "Mouse");
}

std::vector<std::string> dos_intrinsic_layout(const char *table) {
  std::vector<std::string> names;
  if (strcmp(table, "Mouse") == 0)
    for (const Kiln_Name_Record *r = Mouse_Table; r->hash; r++) names.push_back(r->name);
  return names;
}
