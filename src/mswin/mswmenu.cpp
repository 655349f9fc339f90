// wtev's services for scripts: the "MSWTev" table (menus and their command
// table, the clipboard, help, named colours, starting programs), the menu
// messages of the window, and the editor's "system" through cmdrelay.exe and
// its result file "tevshell.tmp".
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "bindings/intrin.h"
#include "core/buffer.h"
#include "core/ins.h"
#include "display/screen.h"
#include "input/keymap.h"
#include "input/ledit.h"
#include "input/misc.h"
#include "input/sysdep.h"
#include "kiln/kiln.h"
#include "kiln/klerr.h"
#include "kiln/klparse.h"
#include "kiln/klprepr.h"
#include "kiln/kltypes.h"
#include "mswin/mswin.h"
#include "relay/relay.h"
#include "startup/main.h"

// ---- Handles as script integers (menu handles are 32-bit values on Win64) ----------

static int handle_int(HMENU h) { return (int)(intptr_t)h; }
// The int is sign-extended on the way back, so on Win64 a handle passed to a script as 0x80010203
// returns as 0xFFFFFFFF80010203. handle_int drops only the upper half that this restores.
static HMENU int_menu(int v) { return (HMENU)(intptr_t)v; }

// ---- Command table ----------------------------------------------------------------------

enum { MSW_MENU_IDS = 256 };
// A slot's index is the Windows id of its menu item, so the id arriving with WM_COMMAND selects
// the command directly. Ids run from 0 to 255 and are shared by all menus: two items in different
// popups cannot each have a command under one id.
struct Msw_Menu_Command {
  int used;
  std::string command;  // a script function or an editor command
};
static Msw_Menu_Command Menu_Commands[MSW_MENU_IDS];
// Name of a script function that takes the popup's handle as an integer. msw_init_menu_popup calls
// it before a popup opens.
static std::string Popup_Callback;  // empty: none
// Kept between calls so that get_menubar gives scripts the same handle each time in batch mode.
static HMENU Batch_Menubar;          // without a window, the bar scripts build stays detached

// Id 0 is skipped on purpose: GetMenuItemID gives 0 for a separator, and freeing that would drop
// the command of a real item numbered 0. The -1 it gives for a popup falls outside the range as
// well.
static void free_command(int id) {
  if (id > 0 && id < MSW_MENU_IDS) {
    Menu_Commands[id].used = 0;
    Menu_Commands[id].command.clear();
  }
}

void msw_clear_menu_commands(void) {
  for (int i = 0; i < MSW_MENU_IDS; i++) free_command(i);
  // Slot 0 is emptied by hand because free_command ignores id 0.
  Menu_Commands[0].used = 0;
  Menu_Commands[0].command.clear();
  Popup_Callback.clear();
}

// The commands of every item of h and of its popups, which go with it.
static void free_menu_commands(HMENU h) {
  // An invalid handle gives -1 here, so the loop does not run and nothing is freed.
  int n = GetMenuItemCount(h);
  for (int pos = 0; pos < n; pos++) {
    HMENU sub = GetSubMenu(h, pos);
    // A popup has no id of its own, only items, so the walk goes down into it. This must happen
    // while the menus still exist, which is why callers run it before DestroyMenu or DeleteMenu.
    if (sub) free_menu_commands(sub);
    else free_command((int)GetMenuItemID(h, pos));
  }
}

// A used slot is refused with an error and keeps its first command. To give an id a new command,
// its item has to be deleted first so that the slot is free. The caller has checked that id is
// from 0 to 255.
static int store_command(int id, const char *command) {
  if (Menu_Commands[id].used) {
    char text[64];
    snprintf(text, sizeof text, "Id %d is already used.", id);
    msg_error(text);
    return 0;
  }
  Menu_Commands[id].used = 1;
  Menu_Commands[id].command = command;
  return 1;
}

// An item with a command, added by AppendMenu or InsertMenu (where = the id
// or position before which, flags MF_BYCOMMAND or MF_BYPOSITION; -1 appends).
static void add_command_item(HMENU h, int where, UINT flags, const char *name, int id, const char *command) {
  // The check comes before Windows is asked to add anything, so an id outside the table adds no
  // item. With 256 slots, 255 is the last id accepted.
  if (id < 0 || id >= MSW_MENU_IDS) {
    msg_error("Id is too big");
    return;
  }
  // A negative where appends, so a script passing -1 as the id or position to insert before gets
  // its item at the end of the menu.
  BOOL ok = where < 0 ? AppendMenuA(h, MF_STRING, id, name) : InsertMenuA(h, where, flags | MF_STRING, id, name);
  if (!ok) {
    msg_error(where < 0 ? "Cannot append menu item" : "Cannot insert menu item");
    return;
  }
  // The command is recorded only after Windows has taken the item; a failed append or insert
  // leaves the slot as it was.
  store_command(id, command);
}

// ---- Menu functions -------------------------------------------------------------------

static HMENU menubar(void) {
  // Without a window there is nothing to attach a bar to, yet scripts can still build and query
  // menus on this detached one.
  if (!This_Window.w) {
    if (!Batch_Menubar) Batch_Menubar = CreateMenu();
    return Batch_Menubar;
  }
  // The window itself holds the handle, so no copy is kept here that could go stale. The first
  // request creates the bar and attaches it.
  HMENU bar = GetMenu(This_Window.w);
  if (!bar) {
    bar = CreateMenu();
    SetMenu(This_Window.w, bar);
    DrawMenuBar(This_Window.w);
  }
  return bar;
}

static int get_menubar(void) { return handle_int(menubar()); }

static void destroy_menubar(void) {
  HMENU bar = This_Window.w ? GetMenu(This_Window.w) : Batch_Menubar;
  if (bar) {
    // The bar is taken off the window before it is destroyed, so the window is not left holding a
    // dead handle. DestroyMenu then also destroys the popups attached to the bar.
    if (This_Window.w) SetMenu(This_Window.w, nullptr);
    DestroyMenu(bar);
    // Cleared so that the next get_menubar in batch mode creates a new bar instead of returning
    // the destroyed one.
    Batch_Menubar = nullptr;
  }
  // Ids from 1 up are released whichever menu holds them, so popups not attached to the bar lose
  // their commands too.
  for (int i = 0; i < MSW_MENU_IDS; i++) free_command(i);
}

static int create_popup_menu(void) { return handle_int(CreatePopupMenu()); }

static void destroy_menu(int *h) {
  // The ids can only be read from a live menu, so the commands are released first. DestroyMenu
  // takes the nested popups with it, matching the recursion in free_menu_commands.
  free_menu_commands(int_menu(*h));
  if (!DestroyMenu(int_menu(*h))) msg_error("Cannot destroy menu");
}

// Script arguments arrive as pointers, integers as int * and strings as char *, in the order given
// by the type letters in MSWTev_Table.
static void append_menu_item(int *h, char *name, int *id, char *command) {
  add_command_item(int_menu(*h), -1, 0, name, *id, command);
}

static void insert_menu_item(int *h, int *before, char *name, int *id, char *command) {
  add_command_item(int_menu(*h), *before, MF_BYCOMMAND, name, *id, command);
}

static void insert_menu_item_pos(int *h, int *pos, char *name, int *id, char *command) {
  add_command_item(int_menu(*h), *pos, MF_BYPOSITION, name, *id, command);
}

static void append_popup_menu(int *h, char *name, int *popup) {
  // With MF_POPUP the id argument carries the popup's handle instead of an id. From then on the
  // popup belongs to h and is destroyed with it.
  if (!AppendMenuA(int_menu(*h), MF_POPUP, (UINT_PTR)int_menu(*popup), name)) msg_error("Cannot append popup menu");
}

static void insert_popup(int h, int where, UINT flags, const char *name, int popup) {
  if (!InsertMenuA(int_menu(h), where, flags | MF_POPUP, (UINT_PTR)int_menu(popup), name))
    msg_error("Cannot insert popup menu");
}

static void insert_popup_menu(int *h, int *before, char *name, int *popup) {
  insert_popup(*h, *before, MF_BYCOMMAND, name, *popup);
}

static void insert_popup_menu_pos(int *h, int *pos, char *name, int *popup) {
  insert_popup(*h, *pos, MF_BYPOSITION, name, *popup);
}

static void append_separator(int *h) {
  if (!AppendMenuA(int_menu(*h), MF_SEPARATOR, 0, nullptr)) msg_error("Cannot append separator");
}

static void insert_separator(int *h, int *before) {
  if (!InsertMenuA(int_menu(*h), *before, MF_BYCOMMAND | MF_SEPARATOR, 0, nullptr)) msg_error("Cannot insert separator");
}

static void insert_separator_pos(int *h, int *pos) {
  if (!InsertMenuA(int_menu(*h), *pos, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr)) msg_error("Cannot insert separator");
}

static void delete_menu_item(int *h, int *id) {
  // By command, Windows also searches the popups below h, so the bar's handle is enough to delete
  // an item nested in one of its popups.
  if (!DeleteMenu(int_menu(*h), *id, MF_BYCOMMAND)) {
    msg_error("Cannot delete menu");
    return;
  }
  // Reached only when the item is gone. Freeing the id lets a later item use it without the
  // "already used" error.
  free_command(*id);
}

static void delete_menu_item_pos(int *h, int *pos) {
  HMENU m = int_menu(*h);
  // The popup and the id are read before the deletion, because afterwards the same position names
  // the next item or none.
  HMENU sub = GetSubMenu(m, *pos);
  int id = (int)GetMenuItemID(m, *pos);
  if (sub) free_menu_commands(sub);  // DeleteMenu destroys the popup with its items
  if (!DeleteMenu(m, *pos, MF_BYPOSITION)) {
    msg_error("Cannot delete menu");
    return;
  }
  // A popup's commands were released above through its own items; here only a plain item's id is
  // left. Separators have id 0 and are passed over.
  if (!sub && id > 0) free_command(id);
}

// The result is a sum: 0 for a plain item, 1 greyed, 2 checked, 3 both. MF_DISABLED without
// MF_GRAYED is not counted.
static int menu_state(HMENU h, int item, UINT by) {
  UINT s = GetMenuState(h, item, by);
  // Tested before the flags, since -1 has all bits set and would otherwise read as 3, greyed and
  // checked.
  if (s == (UINT)-1) {
    msg_error("Cannot get menu state");
    return -1;
  }
  return (s & MF_GRAYED ? 1 : 0) + (s & MF_CHECKED ? 2 : 0);
}

static int get_menu_state(int *h, int *id) { return menu_state(int_menu(*h), *id, MF_BYCOMMAND); }
static int get_menu_state_pos(int *h, int *pos) { return menu_state(int_menu(*h), *pos, MF_BYPOSITION); }
// Gives 0 when the item at that position does not open a popup.
static int get_popup_menu(int *h, int *pos) { return handle_int(GetSubMenu(int_menu(*h), *pos)); }

static void check_item(int h, int item, UINT by, int flag) {
  // CheckMenuItem returns the previous state, or -1 for an item it cannot find, so any other value
  // means success.
  if (CheckMenuItem(int_menu(h), item, by | (flag ? MF_CHECKED : MF_UNCHECKED)) == (DWORD)-1)
    msg_error("Menu item does not exist");
}

static void check_menu_item(int *h, int *id, int *flag) { check_item(*h, *id, MF_BYCOMMAND, *flag); }
static void check_menu_item_pos(int *h, int *pos, int *flag) { check_item(*h, *pos, MF_BYPOSITION, *flag); }

// off is the flag used when flag is 0: items named by id are greyed, items named by position get
// MF_DISABLED. A script that disables by position therefore does not see the 1 in get_menu_state.
static void enable_item(int h, int item, UINT by, UINT off, int flag) {
  if (EnableMenuItem(int_menu(h), item, by | (flag ? MF_ENABLED : off)) == -1) msg_error("Menu item does not exist");
}

static void enable_menu_item(int *h, int *id, int *flag) { enable_item(*h, *id, MF_BYCOMMAND, MF_GRAYED, *flag); }
static void enable_menu_item_pos(int *h, int *pos, int *flag) {
  enable_item(*h, *pos, MF_BYPOSITION, MF_DISABLED, *flag);
}

static void redraw_menubar(void) {
  // Changes to a bar that is already shown appear only after this call, so scripts make it once
  // they have finished editing the bar.
  if (This_Window.w) DrawMenuBar(This_Window.w);
}

// An empty name switches the callback off.
static void set_init_popup_callback(char *name) { Popup_Callback = name; }

// ---- Menu messages ----------------------------------------------------------------------

void msw_menu_command(int id) {
  // Ids outside the table and ids without a command are ignored silently, so the array is not read
  // out of range.
  if (id < 0 || id >= MSW_MENU_IDS || !Menu_Commands[id].used) return;
  std::string command = Menu_Commands[id].command;  // the command may change the table
  // Internal commands are not script functions and have to go through the interpreter's call():
  // one named redraw would run as call("redraw");. Any other name is executed as a function, and
  // if that fails the name itself is shown as the error.
  if (is_internal(command.c_str())) {
    std::string text = "call(\"" + command + "\");";
    Kiln_load_string(text.c_str());
  } else if (!Kiln_execute_function(command.c_str())) {
    msg_error(command.c_str());
  }
  // The command ran from a window message, outside the editor's key loop, so the screen is brought
  // up to date here.
  update(nullptr, 0, 0);
}

void msw_init_menu_popup(HMENU popup) {
  if (Popup_Callback.empty()) return;
  // Copied because the callback may itself call set_init_popup_callback, which would change the
  // string while it is in use.
  std::string name = Popup_Callback;
  // Pushed before the call, as the function's only argument. The handle lets the callback fill,
  // check or grey the popup's items before they are shown.
  Kiln_push_integer(handle_int(popup));
  if (!Kiln_execute_function(name.c_str()) || Kiln_Error) msg_error(name.c_str());
}

// ---- Clipboard --------------------------------------------------------------------------

static void x_copy_region_to_cutbuffer(void) {
  // region_text gives no separate failure result, so a change in the error count is what tells a
  // missing region from an empty one.
  int errors = Errors_Reported;
  std::string text = region_text();
  if (Errors_Reported != errors) return;  // no region: the clipboard stays as it was
  std::string out;
  // Room for one added carriage return per 16 characters; text with shorter lines just makes the
  // string grow.
  out.reserve(text.size() + text.size() / 16 + 1);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  // Clipboard text must be in movable memory and end with a NUL, hence the extra byte. For "a\nb"
  // the string becomes 4 bytes with its carriage return, and 5 are allocated.
  HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, out.size() + 1);
  if (!g) return;
  char *p = (char *)GlobalLock(g);
  memcpy(p, out.c_str(), out.size() + 1);
  GlobalUnlock(g);
  if (!OpenClipboard(This_Window.w)) {
    // The block still belongs to this function until SetClipboardData succeeds, so each failure
    // before that has to free it.
    GlobalFree(g);
    return;
  }
  EmptyClipboard();
  // On success the system owns the block, and freeing it then would corrupt the clipboard. Only a
  // refused block is released here.
  if (!SetClipboardData(CF_TEXT, g)) GlobalFree(g);
  CloseClipboard();
}

// Returns the number of characters inserted, counted after carriage returns are dropped: "a\r\nb"
// on the clipboard inserts 3. An empty clipboard, or one that cannot be opened, gives 0 without a
// message.
static int x_insert_cutbuffer(void) {
  if (CBuf->flags & BUFFER_READ_ONLY) {
    msg_error(Read_Only_Error);
    return 1;
  }
  if (!OpenClipboard(This_Window.w)) return 0;
  std::string text;
  HANDLE g = GetClipboardData(CF_TEXT);
  if (g) {
    const char *p = (const char *)GlobalLock(g);
    if (p) {
      for (; *p; p++)
        if (*p != '\r') text += *p;
      GlobalUnlock(g);
    }
  }
  // The data belongs to the clipboard and may not be used after this, so the text has been copied
  // out. Closing before the insertion also keeps other programs from being locked out while the
  // buffer changes.
  CloseClipboard();
  if (text.empty()) return 0;
  ins_chars((const unsigned char *)text.data(), (int)text.size());
  return (int)text.size();
}

// Does nothing, but its entry in the table lets scripts that call it run.
static void x_warp_pointer(void) {}

static void x_set_window_name(char *name) { msw_set_window_name(name); }

// Stores the colour under its name in the profile section msw_parse_colour works with, in the same
// "r,g,b" form. Three ints of up to 11 characters, two commas and the NUL need 36 bytes, so 48 is
// enough.
static void define_color(char *name, int *r, int *g, int *b) {
  char value[48];
  snprintf(value, sizeof value, "%d,%d,%d", *r, *g, *b);
  WriteProfileStringA(Msw_Section, name, value);
}

// ---- Help --------------------------------------------------------------------------------

static void msw_help(char *file, char *keyword, int *partial) {
  // An empty keyword opens the index and passes no data. Otherwise partial chooses between a
  // partial-key search and an exact one.
  UINT command = !*keyword ? HELP_INDEX : *partial ? HELP_PARTIALKEY : HELP_KEY;
  ULONG_PTR data = *keyword ? (ULONG_PTR)keyword : 0;
  if (!WinHelpA(This_Window.w, file, command, data)) msg_error("Help file not found.");
}

// ---- Starting programs ------------------------------------------------------------------

struct Msw_Exec_Error {
  int code;
  const char *message;
};
// Looked up by code, so the order of rows does not matter. exec_code produces only 2, 3, 8, 11, 20
// and 31; the last has no row and becomes "Unknown error".
static const Msw_Exec_Error Exec_Errors[] = {
    {0, "Invalid EXE file"},  {11, "Invalid EXE file"}, {12, "Invalid EXE file"},
    {14, "Invalid EXE file"}, {15, "Invalid EXE file"}, {2, "File not found"},
    {3, "Path not found"},    {8, "Out of memory"},     {10, "Incorrect MS Windows version"},
    {16, "Cannot run more that one instance of application"},
    {20, "Cannot find one of required DLL's"},
    {21, "Application requires MS Windows 32-bit extension"},
};

static const char *exec_error_text(int code) {
  for (const Msw_Exec_Error &e : Exec_Errors)
    if (e.code == code) return e.message;
  return "Unknown error";
}

// The start-up error of a process as the code the old WinExec would give.
static int exec_code(DWORD err) {
  switch (err) {
  case ERROR_FILE_NOT_FOUND: return 2;
  case ERROR_PATH_NOT_FOUND: case ERROR_DIRECTORY: case ERROR_INVALID_NAME: return 3;
  case ERROR_NOT_ENOUGH_MEMORY: case ERROR_OUTOFMEMORY: return 8;
  case ERROR_BAD_FORMAT: case ERROR_BAD_EXE_FORMAT: return 11;
  case ERROR_DLL_NOT_FOUND: case ERROR_MOD_NOT_FOUND: return 20;
  default: return 31;
  }
}

// Waits for the process, the window still repainting: keys typed meanwhile
// wait in the queue.
static DWORD wait_for_process(HANDLE process) {
  HCURSOR wait = LoadCursor(nullptr, IDC_WAIT);
  HCURSOR old = SetCursor(wait);
  // With one handle, WAIT_OBJECT_0 + 1 means that messages have arrived. The end of the process,
  // or a failed wait, gives another value and ends the loop.
  while (MsgWaitForMultipleObjects(1, &process, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
    // The queue is emptied completely before waiting again, because the wait wakes only for new
    // input and would sleep on messages already seen.
    while (msw_dispatch_one()) {
    }
    // Dispatching may have let the window set its own cursor, so the hourglass is put back.
    SetCursor(wait);
  }
  SetCursor(old);
  // This value stays if the exit code cannot be read, so the caller sees a non-zero code, not a
  // success.
  DWORD code = (DWORD)-1;
  GetExitCodeProcess(process, &code);
  return code;
}

// Starts a program (application: the file to run, or null to take it from
// the command line), waited for when wait is non-zero. 0, or a start-up
// error code below 32 as WinExec gives them; *exit_code gets its exit code.
static int start_program(const char *application, const std::string &command_line, int show, int wait,
                         DWORD *exit_code) {
  STARTUPINFOA si;
  memset(&si, 0, sizeof si);
  si.cb = sizeof si;
  // Without this flag Windows ignores wShowWindow, and show would have no effect.
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = (WORD)show;
  PROCESS_INFORMATION pi;
  std::string line = command_line;  // CreateProcess may write into it
  if (!CreateProcessA(application, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return exec_code(GetLastError());
  // The thread handle is not needed. The process handle stays open until after the wait, which
  // depends on it. Closing either one does not stop the program.
  CloseHandle(pi.hThread);
  // A program that is not waited for reports 0, whatever it later returns.
  DWORD code = 0;
  if (wait) code = wait_for_process(pi.hProcess);
  CloseHandle(pi.hProcess);
  if (exit_code) *exit_code = code;
  return 0;
}

// Returns 0 once the program has started, a start-up code below 32 if it has not, and -1 in secure
// mode. The program's own exit code is not passed on, even when wait is set.
static int msw_system(char *command, int *show, int *wait) {
  if (Tev_Secure_Mode) {
    msg_error("Access denied.");
    return -1;
  }
  int code = start_program(nullptr, command, *show, *wait, nullptr);
  if (code != 0) msg_error(exec_error_text(code));
  return code;
}

// ---- The editor's system through the relay --------------------------------------------

enum { MSW_RELAY_LIMIT = 255 };  // the relay's command line, as a DOS command line had it

static int file_exists(const std::string &path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

static std::string with_separator(std::string dir) {
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
  return dir;
}

// The relay of the root's bin directory, else the one beside this program.
static std::string relay_path(void) {
  std::string path = with_separator(Tev_Root_Dir) + "bin\\cmdrelay.exe";
  // The test for an empty root matters: with no root the path would be just "bin\cmdrelay.exe",
  // looked up relative to the current directory.
  if (!Tev_Root_Dir.empty() && file_exists(path)) return path;
  std::string self = sys_program_path();
  if (self.empty()) return "cmdrelay.exe";
  // The difference of the two pointers is the length of the directory part including its
  // separator, so "C:\tev\wtev.exe" gives "C:\tev\cmdrelay.exe".
  return self.substr(0, extract_file(self.c_str()) - self.c_str()) + "cmdrelay.exe";
}

// First line: the status in decimal; second: the last message. 1 when read.
static int read_result(int *status, std::string *message) {
  FILE *f = fopen(Relay_Result_File, "r");
  if (!f) return 0;
  char line[256];
  int ok = fgets(line, sizeof line, f) != nullptr;
  char *end = line;
  if (ok) {
    long v = strtol(line, &end, 10);
    // The whole line has to be a number: "12" passes, while "12x" and an empty line fail. This
    // keeps a damaged file from being taken as status 0.
    ok = end != line && (*end == '\n' || *end == '\r' || *end == 0);
    *status = (int)v;
  }
  message->clear();
  // The second line is optional. Without it the message stays empty and the result still counts as
  // read.
  if (ok && fgets(line, sizeof line, f) != nullptr) {
    line[strcspn(line, "\r\n")] = 0;
    *message = line;
  }
  fclose(f);
  // Deleted after fclose, since Windows refuses to delete a file that is still open this way. It
  // goes even when its content was unusable, so the next command does not find it.
  DeleteFileA(Relay_Result_File);
  return ok;
}

int msw_System(const char *command) {
  // Only the command is measured, not the relay's own path: 255 characters pass and 256 are
  // refused before anything is started.
  if (strlen(command) > MSW_RELAY_LIMIT) {
    msg_error("Command line too long for the relay.");
    return 1;
  }
  // A result left from before that cannot go would be read as this command's.
  if (file_exists(Relay_Result_File) && !DeleteFileA(Relay_Result_File)) {
    msg_error("Unable to delete tevshell.tmp.");
    return 1;
  }
  // The relay is named as the program to run and quoted on its command line,
  // so a root with blanks works and no other program is found in its place.
  std::string relay = relay_path();
  std::string line = "\"" + relay + "\" " + command;
  DWORD relay_status = 0;
  // Waiting is required because the result file is read straight afterwards. The relay's window
  // starts minimized and inactive, so the editor keeps the keyboard focus.
  int code = start_program(relay.c_str(), line, SW_SHOWMINNOACTIVE, 1, &relay_status);
  if (code != 0) {
    msg_error(exec_error_text(code));
    return 1;
  }
  int status = 1;
  std::string message;
  // relay_status is the exit code of the relay itself; the command's status comes from the result
  // file. Only a relay that ended with 0 has its file read.
  if (relay_status != 0) {
    DeleteFileA(Relay_Result_File);  // not the relay's result
    msg_error("The command relay failed.");
    return 1;
  }
  if (!read_result(&status, &message)) {
    msg_error("No result from the command relay.");
    return 1;
  }
  if (!message.empty()) msg_error(message.c_str());
  // The command's own status as the relay recorded it. The failures above return 1, so a caller
  // cannot tell them from a command that ended with 1 except by the error message.
  return status;
}

// ---- The table ----------------------------------------------------------------------------

// For tests and measurements: "TextOut-calls cells-drawn cell-width
// cell-height client-width client-height client-x client-y" (the client
// area's origin on the screen).
static char *msw_test_info(void) {
  // Static because the pointer is returned to the interpreter after the function ends. Each call
  // overwrites the previous text.
  static char text[128];
  POINT origin = {0, 0};
  // Without a window the origin stays 0 0, so the text has eight numbers in batch mode too.
  if (This_Window.w) ClientToScreen(This_Window.w, &origin);
  snprintf(text, sizeof text, "%ld %ld %d %d %d %d %ld %ld", Msw_TextOut_Calls, Msw_Cells_Drawn, This_Window.cell_w,
           This_Window.cell_h, This_Window.client_w, This_Window.client_h, (long)origin.x, (long)origin.y);
  return text;
}

enum { R_NONE = KL_VOID_TYPE, R_INT = INT_TYPE, R_STR = STRING_TYPE };
// Each entry must agree with its function: the count equals the number of parameters, and the
// letters give their types in order, i for int * and s for char *. append_menu_item, with "isis",
// takes int *, char *, int *, char *. A mismatch is not caught by the compiler and would pass
// wrong pointers.
static Kiln_Name_Record MSWTev_Table[] = {
    MAKE_INTRINSIC("x_set_window_name", x_set_window_name, 1, R_NONE, "s"),
    MAKE_INTRINSIC("x_warp_pointer", x_warp_pointer, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("x_insert_cutbuffer", x_insert_cutbuffer, 0, R_INT, nullptr),
    MAKE_INTRINSIC("x_copy_region_to_cutbuffer", x_copy_region_to_cutbuffer, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("define_color", define_color, 4, R_NONE, "siii"),
    MAKE_INTRINSIC("get_menubar", get_menubar, 0, R_INT, nullptr),
    MAKE_INTRINSIC("destroy_menubar", destroy_menubar, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("create_popup_menu", create_popup_menu, 0, R_INT, nullptr),
    MAKE_INTRINSIC("destroy_menu", destroy_menu, 1, R_NONE, "i"),
    MAKE_INTRINSIC("append_menu_item", append_menu_item, 4, R_NONE, "isis"),
    MAKE_INTRINSIC("append_popup_menu", append_popup_menu, 3, R_NONE, "isi"),
    MAKE_INTRINSIC("append_separator", append_separator, 1, R_NONE, "i"),
    MAKE_INTRINSIC("insert_menu_item", insert_menu_item, 5, R_NONE, "iisis"),
    MAKE_INTRINSIC("insert_menu_item_pos", insert_menu_item_pos, 5, R_NONE, "iisis"),
    MAKE_INTRINSIC("insert_popup_menu", insert_popup_menu, 4, R_NONE, "iisi"),
    MAKE_INTRINSIC("insert_popup_menu_pos", insert_popup_menu_pos, 4, R_NONE, "iisi"),
    MAKE_INTRINSIC("insert_separator", insert_separator, 2, R_NONE, "ii"),
    MAKE_INTRINSIC("insert_separator_pos", insert_separator_pos, 2, R_NONE, "ii"),
    MAKE_INTRINSIC("delete_menu_item", delete_menu_item, 2, R_NONE, "ii"),
    MAKE_INTRINSIC("delete_menu_item_pos", delete_menu_item_pos, 2, R_NONE, "ii"),
    MAKE_INTRINSIC("get_menu_state", get_menu_state, 2, R_INT, "ii"),
    MAKE_INTRINSIC("get_menu_state_pos", get_menu_state_pos, 2, R_INT, "ii"),
    MAKE_INTRINSIC("get_popup_menu", get_popup_menu, 2, R_INT, "ii"),
    MAKE_INTRINSIC("check_menu_item", check_menu_item, 3, R_NONE, "iii"),
    MAKE_INTRINSIC("check_menu_item_pos", check_menu_item_pos, 3, R_NONE, "iii"),
    MAKE_INTRINSIC("enable_menu_item", enable_menu_item, 3, R_NONE, "iii"),
    MAKE_INTRINSIC("enable_menu_item_pos", enable_menu_item_pos, 3, R_NONE, "iii"),
    MAKE_INTRINSIC("redraw_menubar", redraw_menubar, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("set_init_popup_callback", set_init_popup_callback, 1, R_NONE, "s"),
    MAKE_INTRINSIC("msw_help", msw_help, 3, R_NONE, "ssi"),
    MAKE_INTRINSIC("msw_system", msw_system, 3, R_INT, "sii"),
    MAKE_INTRINSIC("msw_test_info", msw_test_info, 0, R_STR, nullptr),
    KILN_END_TABLE,
};

// The editor's MOUSE_* variables read this front end's mouse record.
static int publish_mouse(void) {
  // The addresses of the fields are handed over, not their values, so mouse_event only has to
  // update Msw_Mouse for scripts to see the new position and button.
  static const struct {
    const char *name;
    int *field;
  } rows[] = {
      {"MOUSE_X", &Msw_Mouse.x},           {"MOUSE_Y", &Msw_Mouse.y},
      {"MOUSE_DELTA_TIME", &Msw_Mouse.delta_time}, {"MOUSE_BUTTON", &Msw_Mouse.button},
      {"MOUSE_EVENT_TYPE", &Msw_Mouse.event_type}, {"MOUSE_STATE", &Msw_Mouse.state},
  };
  for (const auto &r : rows)
    if (!tev_front_end_variable(r.name, r.field)) return 0;
  return 1;
}

// In every mode, batch included, after the editor's tables, so that
// byte-compiled files find the same records everywhere.
int msw_init_intrinsics(void) {
  // The first failure stops the setup: if a mouse variable is refused, the table is not added and
  // the caller gets 0.
  if (!publish_mouse() || !Kiln_add_table(MSWTev_Table, "MSWTev")) return 0;
  KLdefine_for_ifdef("MOUSE");  // MSWINDOWS: the interpreter's own in a Windows build
  // The define above reports no result here, so the interpreter's error flag decides whether the
  // whole setup succeeded.
  return Kiln_Error == 0;
}
