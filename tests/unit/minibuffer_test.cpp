// The minibuffer in process: the command loop fed keys from a source of our
// own, prompts edited in the minibuffer window, completion of every source
// with the "*Completions*" listing, the buffer and file commands, buffer
// evaluation, documentation lookup and the script loader's choice of file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/buffer.h"
#include "core/cmds.h"
#include "core/ins.h"
#include "display/screen.h"
#include "display/vterm.h"
#include "display/window.h"
#include "files/file.h"
#include "input/keymap.h"
#include "input/ledit.h"
#include "input/misc.h"
#include "kiln/kiln.h"
#include "kiln/klerr.h"
#include "kiln/klkeymap.h"
#include "kiln/klmisc.h"
#include "kiln/klparse.h"
#include "kiln/kltypes.h"
#include "startup/main.h"

namespace fs = std::filesystem;

// ---- Keys, and what the editor showed as each was read ------------------------

struct End_Of_Keys {};
static std::deque<int> Keys;

// The state when a key was asked for: the prompt's text and the listing.
struct Snapshot {
  std::string mini;     // the minibuffer's text ("" when no prompt is active)
  std::string listing;  // "*Completions*" when shown in a window, else ""
  std::string error, message;
  int windows;
  std::string last_row;  // the screen's last row
};
static std::vector<Snapshot> Seen;

static std::string text_of(const Buffer *b) {
  std::string s;
  for (Line *l = b->beg; l; l = l->next) s.append((const char *)l->data, (size_t)l->len);
  return s;
}

static std::string screen_row(int row) {  // from 1, as the terminal shows it
  std::string s;
  for (int i = 0; i < JScreen_Cols; i++) s += (char)(JScreen[row - 1].old[i] & 0xFF);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Errors and messages as the display showed them since the last key.
static std::string Shown_Error, Shown_Message;
static const char *(*Display_Error_Text)(void);
static const char *(*Display_Message_Text)(void);
static const char *seen_error_text(void) {
  const char *t = Display_Error_Text();
  if (*t) Shown_Error = t;
  return t;
}
static const char *seen_message_text(void) {
  const char *t = Display_Message_Text();
  if (*t && strcmp(t, " ") != 0) Shown_Message = t;
  return t;
}

static Snapshot snapshot(void) {
  Snapshot s;
  s.mini = MiniBuffer_Active ? text_of(The_MiniBuffer) : "";
  Buffer *c = find_buffer("*Completions*");
  if (c != nullptr && buffer_visible(c)) s.listing = text_of(c);
  s.error = Error_Buffer[0] ? Error_Buffer : Shown_Error;
  s.message = Message_Buffer[0] && strcmp(Message_Buffer, " ") ? Message_Buffer : Shown_Message;
  Shown_Error.clear();
  Shown_Message.clear();
  s.windows = nwindows();
  s.last_row = screen_row(JScreen_Rows);
  return s;
}

static int test_getkey(void) {
  Seen.push_back(snapshot());
  if (Keys.empty()) throw End_Of_Keys();
  int c = Keys.front();
  Keys.pop_front();
  return c;
}
static int nothing_typed_ahead(int) { return 0; }

// Runs the main loop until every key has been read.
static void run(const std::string &keys) {
  for (unsigned char c : keys) Keys.push_back(c);
  try {
    tev();
  } catch (End_Of_Keys &) {
  }
}

static const Snapshot &seen_before_last_key(void) { return Seen[Seen.size() - 2]; }

// ---- A command reading with completion of a chosen type -------------------------

static int Read_Type = 's';
static std::string Read_List, Read_Answer;
static int Read_Done;
static int read_cmd(void) {
  Read_Done = read_with_completion("Pick:", "", "", Read_Type, Read_List.c_str(), Read_Answer);
  return 1;
}

// ---- Files -------------------------------------------------------------------

static std::string Dir;  // a scratch directory of this process, with a trailing slash

static void write_file(const std::string &name, const std::string &text) {
  fs::create_directories(fs::path(Dir + name).parent_path());
  std::ofstream(Dir + name, std::ios::binary) << text;
}
static std::string read_whole(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

class Minibuffer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/tev-mini-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    Dir = std::string(tmpl) + "/";
    *tt_Screen_Rows = 24;
    *tt_Screen_Cols = 80;
    init_display(0);
    init_keymaps();
    Display_Error_Text = Display_Sources.error_text;
    Display_Message_Text = Display_Sources.message_text;
    Display_Sources.error_text = seen_error_text;
    Display_Sources.message_text = seen_message_text;
    switch_to_buffer(make_buffer());
    uniquely_name_buffer("*scratch*");
    CBuf->dir = Dir;
    make_line(25);
    init_minibuffer();
    // The commands under their default keys, then "Mini_Map" as start-up makes it.
    KLkm_define_key("^KG", find_file_cmd, Global_Map);
    KLkm_define_key("^K^W", write_buffer_cmd, Global_Map);
    KLkm_define_key("^K^I", insert_file_cmd, Global_Map);
    KLkm_define_key("^XB", switch_to_buffer_cmd, Global_Map);
    KLkm_define_key("^XK", kill_buffer_cmd, Global_Map);
    KLkm_define_key("^[X", evaluate_cmd, Global_Map);
    KLkm_define_key("^Tr", read_cmd, Global_Map);
    KLKeyMap_List_Type *map = Kiln_create_keymap("Mini_Map", Global_Map);
    ASSERT_NE(map, nullptr);
    Kiln_undefine_key("^M", map);
    KLkm_define_key("^M", exit_minibuffer, map);
    KLkm_define_key("^I", mini_complete, map);
    KLkm_define_key(" ", mini_complete, map);
    The_MiniBuffer->keymap = map;
    window_buffer(CBuf);
  }
  static void TearDownTestSuite() { fs::remove_all(Dir); }
  void SetUp() override {
    Sys_Getkey_Function = test_getkey;
    Sys_Input_Pending_Function = nothing_typed_ahead;
    Batch = 0;
    Keys.clear();
    Seen.clear();
    Shown_Error.clear();
    Shown_Message.clear();
    // A test starts with one window showing a fresh buffer in the scratch directory.
    set_buffer("*scratch*");
    one_window();
    Buffer *b = make_buffer();
    switch_to_buffer(b);
    uniquely_name_buffer("work");
    b->dir = Dir;
    make_line(25);
    window_buffer(b);
    Last_Buffer = nullptr;
    reset_texts();
  }
  void TearDown() override {
    EXPECT_EQ(MiniBuffer_Active, 0);
    EXPECT_FALSE(window_in_ring(The_MiniWindow));
    Sys_Getkey_Function = nullptr;
    Sys_Input_Pending_Function = nullptr;
    reset_texts();
  }
  static void reset_texts() {
    Error_Buffer[0] = Message_Buffer[0] = 0;
    Kiln_Error = 0;
    KLKeyBoard_Quit = 0;
  }
  static int window_in_ring(Window *target) {
    Window *w = JWindow;
    do {
      if (w == target) return 1;
      w = w->next;
    } while (w != JWindow);
    return 0;
  }
};

// ---- Completion ------------------------------------------------------------------

struct Completion_Case {
  const char *name;
  int type;              // read_with_completion's type
  const char *list;      // for type 's'
  std::string typed;     // after the starting text
  std::string want;      // the minibuffer text after TAB
  int listed;            // candidates in the listing (0: none shown)
  const char *error;     // the error the TAB left, or ""
};

TEST_F(Minibuffer, CompletionTable) {
  write_file("comp/other.txt", "x\n");
  write_file("comp/abc1", "");
  write_file("comp/abc2", "");
  write_file("comp/abd", "");
  write_file("comp/subdir/inner", "");
  std::string deep(200, 'd');  // two of them make a path longer than any fixed 256-byte prefix
  write_file("comp/" + deep + "/" + deep + "/leaf.txt", "");
  Buffer *b = CBuf;
  set_buffer("alpha one");
  set_buffer("alpha two");
  set_buffer("beta");
  switch_to_buffer(b);
  std::string c = Dir + "comp/";
  const Completion_Case cases[] = {
      {"unique file", 'f', "", "comp/oth", c + "other.txt", 0, ""},
      {"ambiguous files", 'f', "", "comp/a", c + "ab", 3, ""},
      {"no file", 'f', "", "comp/zz", c + "zz", 0, "No Match!"},
      {"directory", 'f', "", "comp/su", c + "subdir/", 0, ""},
      {"long directory", 'f', "", "comp/" + deep + "/d", c + deep + "/" + deep + "/", 0, ""},
      {"buffers", 'b', "", "alpha", "alpha ", 2, ""},
      {"unique buffer", 'b', "", "be", "beta", 0, ""},
      {"commands", 'F', "", "kill_l", "kill_line", 0, ""},
      {"list", 's', "red,green,,grey", "gr", "gre", 2, ""},
      {"list none", 's', "red,green", "x", "x", 0, "No Match!"},
  };
  for (const Completion_Case &k : cases) {
    Seen.clear();
    reset_texts();
    Read_Type = k.type;
    Read_List = k.list;
    run("\x14r" + k.typed + "\t\r");
    const Snapshot &after_tab = seen_before_last_key();
    EXPECT_EQ(after_tab.mini, k.want) << k.name;
    EXPECT_EQ(after_tab.error, k.error) << k.name;
    if (k.listed) {
      std::string head = "!!! Use Page Up/Down keys to scroll this window. !!!\n";
      ASSERT_EQ(after_tab.listing.compare(0, head.size(), head), 0) << k.name;
      std::string rest = after_tab.listing.substr(head.size());
      EXPECT_EQ((int)std::count(rest.begin(), rest.end(), '\n'), k.listed) << k.name << ": " << rest;
      EXPECT_EQ(after_tab.windows, 3) << k.name;  // split for the listing, and the minibuffer
    } else {
      EXPECT_EQ(after_tab.listing, "") << k.name;
    }
    // exit_mini ends the prompt with the text and takes the listing away
    EXPECT_EQ(Read_Done, 1) << k.name;
    EXPECT_EQ(Read_Answer, k.type == 'f' ? std::string(expand_filename(k.want.c_str())) : k.want) << k.name;
    EXPECT_EQ(find_buffer("*Completions*"), nullptr) << k.name;
    EXPECT_EQ(nwindows(), 1) << k.name;
    EXPECT_EQ(JWindow->buffer, b) << k.name;
    EXPECT_EQ(CBuf, b) << k.name;
  }
}

TEST_F(Minibuffer, AmbiguousListingNamesEveryCandidateUnderTheHeader) {
  Read_Type = 's';
  Read_List = "apple,apricot,banana,avocado";
  run("\x14r" "a\t\r");
  EXPECT_EQ(seen_before_last_key().listing,
            "!!! Use Page Up/Down keys to scroll this window. !!!\napple\napricot\navocado\n");
  EXPECT_EQ(seen_before_last_key().mini, "a");
}

TEST_F(Minibuffer, SpacesCycleThroughTheCandidatesAndWrap) {
  Read_Type = 's';
  Read_List = "apple,apricot,avocado";
  run("\x14r" "a     \r");
  std::vector<std::string> shown;
  for (size_t i = Seen.size() - 6; i < Seen.size() - 1; i++) shown.push_back(Seen[i].mini);
  // the first space completes as far as it can, the next ones cycle
  EXPECT_EQ(shown, (std::vector<std::string>{"a", "apple", "apricot", "avocado", "apple"}));
  EXPECT_EQ(Read_Answer, "apple");
  for (const Snapshot &s : Seen) EXPECT_EQ(s.listing, "");
}

// The line of the point of the window showing the listing (or, without one,
// of the window after the current one), and whether the minibuffer's window
// is current, each time the probe key is typed.
struct Page_Probe {
  int line;     // 0: no such window
  int in_mini;  // the minibuffer's window was current
};
static std::vector<Page_Probe> Probes;
static int probe_cmd(void) {
  Buffer *listing = find_buffer("*Completions*");
  Window *shown = JWindow->next;
  if (listing != nullptr) {
    shown = nullptr;
    Window *w = JWindow;
    do {
      if (w->buffer == listing) shown = w;
      w = w->next;
    } while (w != JWindow);
  }
  Probes.push_back({shown == nullptr ? 0 : shown == JWindow ? LineNum : shown->mark.n, JWindow == The_MiniWindow});
  return 1;
}

// Paging at a prompt pages the listing when it is shown, else the next
// window, and the prompt goes on in the minibuffer.
TEST_F(Minibuffer, PagingAtAPromptPagesTheListingOrTheNextWindow) {
  KLKeyMap_List_Type *map = (KLKeyMap_List_Type *)The_MiniBuffer->keymap;
  KLkm_define_key("^Tp", pagedown_cmd, map);
  KLkm_define_key("^Tu", pageup_cmd, map);
  KLkm_define_key("^Tq", probe_cmd, map);
  std::string list;
  for (int i = 0; i < 60; i++) list += (i ? ",a" : "a") + std::to_string(100 + i);
  Read_Type = 's';
  Read_List = list;
  Probes.clear();
  run("\x14r" "a\t" "\x14q" "\x14p" "\x14q" "\x14p" "\x14u" "\x14q" "\r");
  ASSERT_EQ(Probes.size(), 3u);
  EXPECT_EQ(Probes[0].line, 1);
  EXPECT_GT(Probes[1].line, 1) << "the listing paged down";
  EXPECT_EQ(Probes[2].line, Probes[1].line) << "down and up again come back";
  for (const Page_Probe &p : Probes) EXPECT_EQ(p.in_mini, 1);
  EXPECT_EQ(Read_Answer, "a1");

  // Without a listing: the window below the one the prompt came from.
  std::string text;
  for (int i = 1; i <= 80; i++) text += "line " + std::to_string(i) + "\n";
  insert_string(text.c_str());
  bob();
  split_window();
  Read_List = "x,y";
  Probes.clear();
  run("\x14r" "\x14q" "\x14p" "\x14q" "\r");
  ASSERT_EQ(Probes.size(), 2u);
  EXPECT_GT(Probes[1].line, Probes[0].line) << "the next window paged down";
  EXPECT_NE(Probes[0].line, 0);
  EXPECT_EQ(Probes[1].in_mini, 1);
  EXPECT_EQ(Read_Done, 1);
}

// "newline" at a prompt ends it, as "exit_mini" does.
TEST_F(Minibuffer, NewlineEndsThePrompt) {
  KLkm_define_key("^Tn", newline, (KLKeyMap_List_Type *)The_MiniBuffer->keymap);
  Read_Type = 's';
  Read_List = "";
  Read_Done = 0;
  run("\x14r" "abc" "\x14n");
  EXPECT_EQ(Read_Done, 1);
  EXPECT_EQ(Read_Answer, "abc");
  EXPECT_EQ(text_of(CBuf).find('\n'), std::string::npos) << "nothing inserted in the buffer";
}

TEST_F(Minibuffer, SecondTabOnAUniqueCandidateSaysSole) {
  Read_Type = 's';
  Read_List = "unique,other";
  run("\x14r" "u\t\t\r");
  EXPECT_EQ(seen_before_last_key().mini, "unique");
  EXPECT_EQ(seen_before_last_key().message, "[Sole Completion.]");
}

TEST_F(Minibuffer, WithoutCompletionTabAndSpaceInsertThemselves) {
  Read_Type = 'x';
  run("\x14r" "a b\tc\r");
  EXPECT_EQ(Read_Answer, "a b\tc");
}

// ---- The road of one key ---------------------------------------------------------

TEST_F(Minibuffer, FindFileFromTheKeyboard) {
  write_file("road/other.txt", "first of other\nsecond\nthird\n");
  CBuf->dir = Dir + "road/";
  Buffer *from = CBuf;
  run("\x0BG" "oth\t\r");
  // the prompt starts with the buffer's directory, drawn on the last row
  EXPECT_EQ(Seen[2].mini, Dir + "road/");
  EXPECT_EQ(Seen[2].last_row, "Find file: " + Dir + "road/");
  EXPECT_EQ(seen_before_last_key().mini, Dir + "road/other.txt");
  EXPECT_EQ(CBuf->file, "other.txt");
  EXPECT_EQ(JWindow->buffer, CBuf);
  EXPECT_EQ(text_of(CBuf), "first of other\nsecond\nthird\n");
  EXPECT_EQ(Last_Buffer, CBuf);
  // the screen shows the file, its status line and the count
  EXPECT_EQ(screen_row(2), "first of other");
  EXPECT_NE(screen_row(23).find("other.txt"), std::string::npos) << screen_row(23);
  EXPECT_EQ(screen_row(24), "3 lines read");
  // switching right after offers another buffer than the one just visited
  run("\x18" "B\r");
  EXPECT_EQ(seen_before_last_key().last_row, "Switch to buffer: (default: " + std::string(from->name) + ")");
  EXPECT_EQ(CBuf, from);
}

TEST_F(Minibuffer, AbortAtAPromptLeavesEverythingUnchanged) {
  write_file("abort/a1", "");
  write_file("abort/a2", "");
  insert_string("kept");
  Buffer *b = CBuf;
  int buffers = 0;
  for (Buffer *x = b->next; x != b; x = x->next) buffers++;
  run("\x0BG" "abort/a\t" "\x07");  // the listing is up when the abort comes
  EXPECT_EQ(CBuf, b);
  EXPECT_EQ(JWindow->buffer, b);
  EXPECT_EQ(nwindows(), 1);
  EXPECT_EQ(text_of(b), "kept");
  EXPECT_EQ(find_buffer("*Completions*"), nullptr);
  int after = 0;
  for (Buffer *x = b->next; x != b; x = x->next) after++;
  EXPECT_EQ(after, buffers);
  EXPECT_EQ(text_of(The_MiniBuffer), "");
  // the next prompt starts afresh
  run("\x0BG\x07");
  EXPECT_EQ(Seen[Seen.size() - 2].mini, Dir);
}

// ---- Writing, inserting and killing -------------------------------------------------

TEST_F(Minibuffer, WritingToANewName) {
  insert_string("hello\nworld\n");
  ASSERT_TRUE(CBuf->flags & BUFFER_MODIFIED);
  run("\x0B\x17" "written.txt\r");
  EXPECT_EQ(read_whole(Dir + "written.txt"), "hello\nworld\n");
  EXPECT_EQ(CBuf->file, "written.txt");
  EXPECT_EQ(CBuf->dir, Dir);
  EXPECT_FALSE(CBuf->flags & BUFFER_MODIFIED);
  EXPECT_TRUE(CBuf->flags & BUFFER_AUTOSAVE);
  EXPECT_EQ(screen_row(24), "Wrote 3 lines to " + Dir + "written.txt");
  // a directory alone keeps the file name
  fs::create_directories(Dir + "elsewhere");
  insert_string("more\n");
  EXPECT_EQ(write_buffer((Dir + "elsewhere/").c_str()), 1);
  EXPECT_TRUE(fs::exists(Dir + "elsewhere/written.txt"));
  // no name anywhere
  set_buffer("nameless");
  EXPECT_EQ(write_buffer(Dir.c_str()), 0);
  EXPECT_STREQ(Error_Buffer, "Filename Required.");
}

TEST_F(Minibuffer, SavingANarrowedBufferWritesAllOfIt) {
  insert_string("above\nvisible\nbelow\n");
  goto_line(2);
  push_mark();
  eol();
  ASSERT_EQ(narrow_to_lines(), 1);
  EXPECT_EQ(write_buffer((Dir + "narrowed.txt").c_str()), 1);
  EXPECT_EQ(read_whole(Dir + "narrowed.txt"), "above\nvisible\nbelow\n");
  EXPECT_FALSE(CBuf->flags & BUFFER_MODIFIED);
}

TEST_F(Minibuffer, LongPromptsAndNamesAreKeptWhole) {
  // a default far wider than the screen is shown cut, never stored cut
  std::string dflt(300, 'z'), answer;
  Keys = {'\r'};
  try {
    read_with_completion("Pick:", dflt.c_str(), "", 'x', nullptr, answer);
  } catch (End_Of_Keys &) {
  }
  EXPECT_EQ(answer, dflt);
  EXPECT_EQ(Mini_Prompt, "Pick: (default: " + dflt + ") ");
  // a path over the host's limit is refused, not cut to another name
  std::string too_long = Dir + std::string(5000, 'p');
  EXPECT_EQ(visit_file_in_buffer(too_long.c_str()), 0);
  EXPECT_STREQ(Error_Buffer, "Expecting filename.");
  reset_texts();
  EXPECT_EQ(write_buffer(too_long.c_str()), 0);
  EXPECT_STREQ(Error_Buffer, "Expecting filename.");
}

TEST_F(Minibuffer, InsertingAFile) {
  write_file("ins.txt", "one\ntwo\n");
  run("\x0B\x09" "ins.txt\r");
  EXPECT_EQ(text_of(CBuf), "one\ntwo\n");
  run("\x0B\x09" "missing.txt\r");
  EXPECT_STREQ(Error_Buffer, "");  // shown and cleared by the update
  EXPECT_EQ(seen_before_last_key().error, "");
  CBuf->flags |= BUFFER_READ_ONLY;
  Seen.clear();
  run("\x0B\x09");
  EXPECT_EQ(Seen.back().mini, "");  // refused before any prompt
  CBuf->flags &= ~BUFFER_READ_ONLY;
}

TEST_F(Minibuffer, KillingAModifiedBufferAsksFirst) {
  Buffer *victim = CBuf;
  insert_string("unsaved");
  std::string name = victim->name;
  run("\x18K\r" "a");  // default: the current buffer; any other key than K or S
  EXPECT_EQ(find_buffer(name.c_str()), victim);
  EXPECT_EQ(CBuf, victim);
  EXPECT_EQ(Seen.back().error, "Aborted.");
  EXPECT_EQ(seen_before_last_key().last_row, "Buffer " + name + " modified. Kill, Save First, Abort: [KSA]");
  // S, then an aborted file prompt: nothing is killed
  run("\x18K\rs\x07");
  EXPECT_EQ(find_buffer(name.c_str()), victim);
  // K kills it; the window shows another buffer
  run("\x18K\rk");
  EXPECT_EQ(find_buffer(name.c_str()), nullptr);
  EXPECT_NE(JWindow->buffer, nullptr);
  EXPECT_EQ(JWindow->buffer, CBuf);
  // "*scratch*" is only emptied
  set_buffer("*scratch*");
  insert_string("scratch text");
  mark_buffer_modified(0);
  EXPECT_EQ(delbuf("*scratch*"), 1);
  ASSERT_NE(find_buffer("*scratch*"), nullptr);
  EXPECT_EQ(text_of(find_buffer("*scratch*")), "");
  EXPECT_EQ(delbuf("no such buffer"), 0);
  EXPECT_STREQ(Error_Buffer, "Buffer does not exist.");
}

TEST_F(Minibuffer, SaveFirstWritesThenKills) {
  insert_string("keep me\n");
  std::string name = CBuf->name;
  run("\x18K\rs" "saved.txt\r");
  EXPECT_EQ(read_whole(Dir + "saved.txt"), "keep me\n");
  EXPECT_EQ(find_buffer(name.c_str()), nullptr);
}

// ---- Visiting ---------------------------------------------------------------------

TEST_F(Minibuffer, FileChangedOnDiskIsReadAgainOnlyWhenConfirmed) {
  write_file("changing.txt", "old\n");
  ASSERT_EQ(visit_file_in_buffer((Dir + "changing.txt").c_str()), 1);
  Buffer *b = CBuf;
  write_file("changing.txt", "new text\n");
  b->c_time = 1;  // the disk is newer than what the buffer knows
  run("\x0BG" "changing.txt\r" "no\r");
  EXPECT_EQ(seen_before_last_key().mini, "no");
  EXPECT_EQ(find_buffer(b->name), b);
  EXPECT_EQ(text_of(CBuf), "old\n");
  run("\x0BG" "changing.txt\r" "\x07");  // aborted: left as it was
  EXPECT_EQ(text_of(find_file_buffer((Dir + "changing.txt").c_str())), "old\n");
  run("\x0BG" "changing.txt\r" "maybe\r" "yes\r");
  EXPECT_EQ(text_of(CBuf), "new text\n");
  EXPECT_EQ(CBuf->file, "changing.txt");
}

TEST_F(Minibuffer, NewFileAndUnreadableFile) {
  EXPECT_EQ(find_file_in_window((Dir + "brand-new.txt").c_str()), 1);
  EXPECT_STREQ(Message_Buffer, "New file.");
  EXPECT_FALSE(CBuf->flags & BUFFER_READ_ONLY);
  // a name that exists but cannot be read is never "New file."
  ASSERT_EQ(mkfifo((Dir + "a-pipe").c_str(), 0600), 0);
  Message_Buffer[0] = 0;
  EXPECT_EQ(find_file_in_window((Dir + "a-pipe").c_str()), 1);
  EXPECT_STREQ(Error_Buffer, "File not readable.");
  EXPECT_STRNE(Message_Buffer, "New file.");
  EXPECT_TRUE(CBuf->flags & BUFFER_READ_ONLY);
  reset_texts();
  // a directory says so, and no buffer is made for it
  fs::create_directories(Dir + "a-directory");
  Buffer *before = CBuf;
  EXPECT_EQ(find_file_in_window((Dir + "a-directory").c_str()), 0);
  EXPECT_EQ(std::string(Error_Buffer), Dir + "a-directory is a directory.");
  EXPECT_EQ(CBuf, before);
  EXPECT_EQ(find_buffer("a-directory"), nullptr);
  reset_texts();
  EXPECT_EQ(visit_file_in_buffer((Dir + "a-directory/").c_str()), 0);
  EXPECT_STREQ(Error_Buffer, "Expecting filename.");
}

// ---- Evaluation -----------------------------------------------------------------------

static int eval_int(const char *expr) {
  Kiln_load_string(expr);
  int v = -1;
  Kiln_pop_integer(&v);
  return v;
}

TEST_F(Minibuffer, EvalbufferReadsWholeLinesAndPutsThePointAtTheError) {
  std::string sum = "variable Long_Sum = 0";  // one line of 1200 characters
  for (int i = 0; i < 300; i++) sum += " + 1";
  std::string text = sum + ";\nvariable After = 5;\n";
  insert_string(text.c_str());
  EXPECT_EQ(evalbuffer(), 1);
  EXPECT_EQ(eval_int("Long_Sum;"), 300);
  EXPECT_EQ(eval_int("After;"), 5);
  EXPECT_FALSE(CBuf->flags & BUFFER_READ_ONLY);
  // a syntax error on the third line
  erase_buffer();
  insert_string("variable A1 = 1;\nvariable A2 = 2;\n   A1 = = 3;\nvariable A3 = 3;\n");
  Buffer *b = CBuf;
  EXPECT_EQ(evalbuffer(), 0);
  EXPECT_EQ(CBuf, b);
  EXPECT_EQ(LineNum, 3);
  EXPECT_GT(Point, 3);  // past the blanks, at the error's column
  EXPECT_NE(Error_Buffer[0], 0);
  EXPECT_FALSE(CBuf->flags & BUFFER_READ_ONLY);
}

TEST_F(Minibuffer, EvaluateCommandRunsTypedKiln) {
  run("\x1BX" "variable Typed_Value = 6 * 7;\r");
  EXPECT_EQ(eval_int("Typed_Value;"), 42);
  EXPECT_EQ(Kiln_Error, 0);
}

TEST_F(Minibuffer, TracebackGoesToItsBuffer) {
  Kiln_Traceback = 1;
  Kiln_load_string("define tb_fails () { error (\"boom\"); } tb_fails ();");
  Kiln_Traceback = 0;
  Kiln_Error = 0;
  Buffer *tb = find_buffer("*traceback*");
  ASSERT_NE(tb, nullptr);
  EXPECT_NE(text_of(tb).find("tb_fails"), std::string::npos) << text_of(tb);
}

// ---- Documentation ------------------------------------------------------------------------

TEST_F(Minibuffer, DocumentationLookup) {
  write_file("doc.txt", "Fsetkey\x01 binds a key\x01second line\nFsetbuf\x01" "buffers\nFlast");
  std::string file = Dir + "doc.txt";
  struct {
    const char *topic;
    int found;
    const char *text;
  } cases[] = {
      {"Fsetkey", 1, "setkey\n binds a key\nsecond line"},
      {"Fsetb", 1, "setbuf\nbuffers"},
      {"Flast", 1, "las"},  // a last line without a newline loses a real character
      {"Fnone", 0, ""},
      {"", 0, ""},
  };
  for (auto &c : cases) {
    int depth = KLstack_depth();
    EXPECT_EQ(get_doc_string(c.topic, file.c_str()), c.found) << c.topic;
    if (c.found) {
      char *s;
      int owned;
      ASSERT_EQ(Kiln_pop_string(&s, &owned), 0);
      EXPECT_STREQ(s, c.text) << c.topic;
      if (owned) free(s);
    }
    EXPECT_EQ(KLstack_depth(), depth);
  }
  EXPECT_EQ(get_doc_string("Fsetkey", (Dir + "missing.doc").c_str()), 0);
  // our own documentation file has the editor's functions
  std::string ours = std::string(TEV_SOURCE_DIR) + "/lib/tev.doc";
  ASSERT_EQ(get_doc_string("Ffind_file", ours.c_str()), 1);
  char *s;
  int owned;
  ASSERT_EQ(Kiln_pop_string(&s, &owned), 0);
  EXPECT_EQ(std::string(s).rfind("find_file", 0), 0u) << s;
  if (owned) free(s);
}

// ---- The loader's choice of file ---------------------------------------------------------

TEST_F(Minibuffer, ByteCompiledFileOnlyWhenNewerAndMadeForTheseTables) {
  std::string lib = Dir + "lib/";
  write_file("lib/mod.kl", "variable Mod_Value = 1;\n");
  ASSERT_EQ(Kiln_byte_compile_file((lib + "mod.kl").c_str(), 0), 0);
  std::string kl = lib + "mod.kl", klc = lib + "mod.klc";
  ASSERT_EQ(KLbyte_compiled_matches(klc.c_str()), 1);
  std::string saved_library = Tev_Library;
  Tev_Library = Dir + "nothing," + lib;
  auto set_age = [](const std::string &path, int age) {
    struct timespec t[2] = {{(time_t)(1000000 + age), 0}, {(time_t)(1000000 + age), 0}};
    utimensat(AT_FDCWD, path.c_str(), t, 0);
  };
  set_age(kl, 0);
  set_age(klc, 10);
  EXPECT_EQ(library_find("mod"), klc);
  set_age(klc, -10);
  EXPECT_EQ(library_find("mod"), kl);  // older than its source
  // made against other tables: the source instead
  std::string text = read_whole(klc);
  size_t at = text.find("% tev-tables ");
  ASSERT_NE(at, std::string::npos);
  text[at + 13] = text[at + 13] == 'x' ? 'y' : 'x';
  std::ofstream(klc, std::ios::binary) << text;
  set_age(klc, 10);
  EXPECT_EQ(KLbyte_compiled_matches(klc.c_str()), 0);
  EXPECT_EQ(library_find("mod"), kl);
  EXPECT_EQ(library_find("absent"), "");
  Tev_Library = saved_library;
}
