// Keymaps: the key-string notation both ways, definition and its refusals,
// removal, copying, lookup as a table of typed keys, and the editor's
// keymap operations (named keymaps, which_key, dump_bindings).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/buffer.h"
#include "input/keymap.h"
#include "input/ledit.h"
#include "kiln/klerr.h"
#include "kiln/klkeymap.h"
#include "kiln/klparse.h"
#include "kiln/klstd.h"
#include "kiln/kltypes.h"

// Checks keymaps at two levels: the engine's functions that parse, define, remove, copy and look
// up key sequences, and the editor's operations built over them. Keymaps live in one global list,
// so the base fixture empties that list and resets the error and quit flags around each test. A
// lookup pulls its keys from a scripted vector instead of a keyboard, and its result is turned
// into text for comparison. The editor fixture adds a global keymap and a current buffer, and the
// last test reaches the same operations from script source. The stub commands here are compared by
// address and name, not by what they do.
static int cmd_alpha(void) { return 1; }
static int cmd_beta(void) { return 1; }
static int cmd_gamma(void) { return 1; }
static int cmd_self_insert(void) { return 0; }
// Left out of Test_Functions on purpose, so that code which turns a command back into its name
// meets one that has none.
static int cmd_unnamed(void) { return 1; }

// Stands in for the command loop's table of named commands.
static const KL_Function_Type Test_Functions[] = {
    {"alpha", cmd_alpha},
    {"beta", cmd_beta},
    {"gamma", cmd_gamma},
    {"self_insert_cmd", cmd_self_insert},
    {nullptr, nullptr},
};

// Filled through Kiln_Error_Routine while a test runs and cleared in SetUp, so a match comes from
// the current test.
static std::vector<std::string> Reports;
static void capture_report(const char *text) { Reports.push_back(text); }

// Needs the whole message to be equal, not merely contained.
static bool reported(const char *text)
{
  for (const std::string &r : Reports)
    if (r == text) return true;
  return false;
}

// The product never destroys keymaps; each test starts from none.
static void free_all_keymaps(void)
{
  std::set<char *> strings;  // shared between copies, freed once
  // The list is a fixed array of slots; a null keymap marks a slot that is not in use.
  for (KLKeyMap_List_Type &slot : KLKeyMap_List) {
    if (slot.keymap == nullptr) continue;
    // A keymap is one block of 256 records indexed by the first key's byte. Longer sequences hang
    // off their first key's record as a linked chain.
    for (int i = 0; i < 256; i++) {
      Key_Entry *r = slot.keymap + i;
      if (r->type == KL_KEY_STRING) strings.insert(r->f.s);
      // The successor is read before the record is freed, because the loop step may not touch
      // freed memory.
      for (Key_Entry *k = r->next, *next; k; k = next) {
        next = k->next;
        if (k->type == KL_KEY_STRING) strings.insert(k->f.s);
        free(k);
      }
    }
    // The 256 head records were allocated together, so they go in one call, after the chains they
    // lead to.
    free(slot.keymap);
    // A zeroed slot reads as unused, which makes a second call harmless: LookupTable empties the
    // list after each row and TearDown does it once more.
    memset(&slot, 0, sizeof slot);
  }
  // Strings wait until the last map has been walked. Freeing them inside the loop would release a
  // string twice when a map and its copy point at the same one.
  for (char *s : strings) free(s);
  // It pointed into the list just emptied, so it must not outlive the maps.
  Global_Map = nullptr;
}

// Keys typed for a lookup; running out of keys is an abort.
static std::vector<int> Typed;
// Index of the next key to hand out, and thus also the number of keys a lookup has taken.
static size_t Typed_Pos;

// Stands in for the keyboard in Kiln_do_key.
static int scripted_getkey(void)
{
  if (Typed_Pos >= Typed.size()) {
    // Typed_Pos stays put on an abort, so it still counts real keys. With {11} typed against a
    // binding of ^KD, the second request lands here and the count remains 1.
    KLKeyBoard_Quit = 1;
    return 7;
  }
  return Typed[Typed_Pos++];
}

// Creates a map with no source to copy from and attaches the command table, which has to be there
// before definitions can resolve names such as "alpha".
static KLKeyMap_List_Type *test_keymap(const char *name)
{
  KLKeyMap_List_Type *km = Kiln_create_keymap(name, nullptr);
  km->functions = Test_Functions;
  return km;
}

// What a lookup found: a command's name, a string, "(unbound)" or "(none)".
static std::string binding_of(const Key_Entry *k, KLKeyMap_List_Type *km)
{
  // A null record means that no binding matched or the input was aborted; an existing record of
  // unbound type is a different answer and falls through to the end.
  if (k == nullptr) return "(none)";
  if (k->type == KL_KEY_COMMAND) {
    const char *name = Kiln_key_function_name(k->f.cmd, km);
    return name ? name : "(unnamed)";
  }
  if (k->type == KL_KEY_STRING) return k->f.s;
  return "(unbound)";
}

// Rewinds the script of keys but leaves KLKeyBoard_Quit alone, so a caller whose keys run out has
// to clear that flag before the next lookup.
static std::string lookup(KLKeyMap_List_Type *km, const std::vector<int> &keys)
{
  Typed = keys;
  Typed_Pos = 0;
  return binding_of(Kiln_do_key(km, scripted_getkey), km);
}

// Gives each test an empty keymap list and clean error state. The list is emptied on both sides,
// since other tests in the same program may leave maps behind or expect none.
class Keymaps : public ::testing::Test {
 protected:
  void SetUp() override
  {
    free_all_keymaps();
    Kiln_Error = 0;
    KLKeyBoard_Quit = 0;
    Reports.clear();
    Kiln_Error_Routine = capture_report;
  }
  void TearDown() override
  {
    free_all_keymaps();
    // Unhooks capture_report so that later tests do not report into this group's vector.
    Kiln_Error_Routine = nullptr;
    Kiln_Error = 0;
    KLKeyBoard_Quit = 0;
  }
};

// ---- Notation -------------------------------------------------------------------

struct Keystring_Case {
  // The key string as a user would write it; "^K" stands for the single byte 11.
  const char *text;
  // Expected key bytes as ints, without the leading count.
  std::vector<int> keys;
};

static const Keystring_Case Keystring_Cases[] = {
    {"^M", {13}},
    {"^[Ow", {27, 'O', 'w'}},
    {"^a", {33}},          // the character after a caret is not folded
    {"^?", {127}},
    {"^@", {0}},
    {"^^", {30}},
    {"ab", {'A', 'b'}},    // lower case survives only as the last character
    {"^Kd", {11, 'd'}},
    {"^", {'^'}},          // a trailing caret is itself
    {"x^", {'X', '^'}},
    {"\xE0H", {0xE0, 'H'}},
    {"", {}},
};

TEST_F(Keymaps, KeyStringNotation)
{
  for (const Keystring_Case &c : Keystring_Cases) {
    // Byte 0 of the result counts itself, and the keys follow it. "^Kd" yields 3, 11, 'd', so the
    // keys run from s + 1 up to s + 3; an empty text yields a count of 1 and no keys.
    const unsigned char *s = Kiln_process_keystring(c.text);
    std::vector<int> got(s + 1, s + s[0]);
    EXPECT_EQ(got, c.keys) << '"' << c.text << '"';
  }
  // Back to text: control bytes in caret form, every other byte as itself.
  const unsigned char bytes[] = {6, 27, 'O', 0, 127, 200};
  // The leading 6 covers itself and five keys. Byte 127 comes back raw although "^?" is accepted
  // as input, so the two directions are not exact mirrors.
  EXPECT_STREQ(Kiln_make_keystring(bytes), "^[O^@\x7f\xc8");
  EXPECT_STREQ(Kiln_make_keystring(Kiln_process_keystring("^K^W")), "^K^W");
}

TEST_F(Keymaps, LongKeyStringsAreMarkedNotCut)
{
  // Twelve keys plus the count byte itself make 13, the largest count of a usable sequence. A
  // count of 14 means too long, however many keys were given.
  EXPECT_EQ(Kiln_process_keystring("abcdefghijkl")[0], 13);  // 12 keys
  EXPECT_EQ(Kiln_process_keystring("abcdefghijklm")[0], 14); // more than 12
  // The carets pair up as "^^", which makes 2500 keys; the count still stops at 14.
  std::string huge(5000, '^');
  EXPECT_EQ(Kiln_process_keystring(huge.c_str())[0], 14);
}

// ---- Definition -----------------------------------------------------------------

static int chain_length(KLKeyMap_List_Type *km, int first)
{
  // The head record is not counted, so a map with just a single-key binding for this byte gives 0.
  int n = 0;
  for (Key_Entry *k = km->keymap[first].next; k; k = k->next) n++;
  return n;
}

TEST_F(Keymaps, DefinitionRefusesPrefixConflictsAndLongSequences)
{
  KLKeyMap_List_Type *km = test_keymap("test");
  // Control-X is byte 24 and control-Y is 25, the indexes used in the checks below.
  ASSERT_EQ(Kiln_define_key("^XB", "alpha", km), 0);
  ASSERT_EQ(Kiln_define_key("^YBC", "alpha", km), 0);

  // In turn: a prefix of ^XB, an extension of ^XB, a prefix of ^YBC, and a sequence of 13 keys.
  // The first three would make one binding hide another, and the last exceeds the limit of 12.
  // Order matters: binding ^X first and ^XB afterwards is accepted, as a row of the lookup table
  // shows.
  const char *refused[] = {"^X", "^XBC", "^YB", "^Xabcdefghijkl"};
  for (const char *keys : refused) EXPECT_EQ(Kiln_define_key(keys, "beta", km), -2) << keys;
  EXPECT_TRUE(reported("Inconsistency in define key."));
  EXPECT_TRUE(reported("Key sequence too long."));
  // A refusal has to leave the map untouched: control-X has gained no binding of its own, and both
  // chains still hold their one record.
  EXPECT_EQ(km->keymap[24].type, KL_KEY_UNBOUND);
  EXPECT_EQ(chain_length(km, 24), 1);
  EXPECT_EQ(chain_length(km, 25), 1);

  EXPECT_EQ(Kiln_define_key("^Xabcdefghijk", "beta", km), 0);  // exactly 12 keys
  EXPECT_EQ(Kiln_define_key("", "beta", km), 0);               // empty: nothing to do
}

TEST_F(Keymaps, ChainsStaySortedAndRedefinitionReusesTheRecord)
{
  KLKeyMap_List_Type *km = test_keymap("test");
  // Entered out of order on purpose. The expected order is by unsigned byte value: 2, 65, 77, 97,
  // 122, 233; compared as signed characters, 0xE9 would come first.
  const char *keys[] = {"^Kz", "^KA", "^K\xE9", "^K^B", "^Ka", "^KM"};
  for (const char *k : keys) ASSERT_EQ(Kiln_define_key(k, "my string", km), 0);
  // The same sequence goes from string to command and back to string. Six records for six distinct
  // sequences, checked below, show that no duplicate was chained.
  ASSERT_EQ(Kiln_define_key("^KM", "alpha", km), 0);
  ASSERT_EQ(Kiln_define_key("^KM", "other string", km), 0);

  std::vector<int> second;
  // In a record's str the count is at 0 and the first key at 1, so index 2 is the second key.
  for (Key_Entry *k = km->keymap[11].next; k; k = k->next) second.push_back(k->str[2]);
  EXPECT_EQ(second, (std::vector<int>{2, 'A', 'M', 'a', 'z', 0xE9}));
  EXPECT_EQ(lookup(km, {11, 'M'}), "other string");
}

TEST_F(Keymaps, UndefineRemovesEverySequenceItBegins)
{
  KLKeyMap_List_Type *km = test_keymap("test");
  // Four sequences under control-K, byte 11. The counts below fall from 4 to 3 to 2 and then to
  // none.
  for (const char *k : {"^KD", "^KE", "^K^B", "^KXY"}) Kiln_define_key(k, "alpha", km);
  Kiln_define_key("^L", "beta", km);

  // Nothing is bound to ^KX itself; ^KXY goes because it begins with it.
  Kiln_undefine_key("^KX", km);
  EXPECT_EQ(chain_length(km, 11), 3);
  Kiln_undefine_key("^KD", km);
  EXPECT_EQ(chain_length(km, 11), 2);
  Kiln_undefine_key("^Kabcdefghijklm", km);  // longer than any record: nothing
  EXPECT_EQ(chain_length(km, 11), 2);

  // With its chain gone, control-K is no longer a prefix, so a lookup answers after one key
  // instead of waiting for a second. The binding of ^L, byte 12, is not affected.
  Kiln_undefine_key("^K", km);
  EXPECT_EQ(km->keymap[11].next, nullptr);
  EXPECT_EQ(km->keymap[11].type, KL_KEY_UNBOUND);
  EXPECT_EQ(lookup(km, {11}), "(unbound)");
  EXPECT_EQ(lookup(km, {12}), "beta");
}

// ---- Lookup -------------------------------------------------------------------

struct Lookup_Case {
  // Label printed with each failed check of the row.
  const char *what;
  // Applied in order, which matters where a single key is bound first and turned into a prefix
  // afterwards.
  std::vector<std::pair<const char *, const char *>> defs;  // keys, command or string
  std::vector<int> typed;
  const char *want;  // command name, string, "(unbound)" or "(none)"
  size_t read;       // keys the lookup took
};

// Letters match in either case unless an exact match exists: with ^KD and ^Kd both bound, typing
// 11 'd' finds the lower-case one. Negative keys stand for bytes that were widened with their
// sign: -32 & 0xFF is 0xE0 and -23 & 0xFF is 0xE9. Once ^X has become a prefix, its old binding is
// not used as a fallback, so 24 'Q' finds nothing after two keys.
static const Lookup_Case Lookup_Cases[] = {
    {"one key", {{"a", "alpha"}}, {'a'}, "alpha", 1},
    {"unbound lower case runs the upper case", {{"A", "alpha"}}, {'a'}, "alpha", 1},
    {"bound lower case is its own", {{"A", "alpha"}, {"a", "beta"}}, {'a'}, "beta", 1},
    {"unbound key", {}, {'q'}, "(unbound)", 1},
    {"string binding", {{"^Q", "my_function"}}, {17}, "my_function", 1},
    {"prefix key", {{"^KD", "alpha"}}, {11, 'D'}, "alpha", 2},
    {"last letter in either case", {{"^KD", "alpha"}}, {11, 'd'}, "alpha", 2},
    {"lower-case binding typed upper", {{"^Kd", "beta"}}, {11, 'D'}, "beta", 2},
    {"exact case preferred, lower", {{"^KD", "alpha"}, {"^Kd", "beta"}}, {11, 'd'}, "beta", 2},
    {"exact case preferred, upper", {{"^KD", "alpha"}, {"^Kd", "beta"}}, {11, 'D'}, "alpha", 2},
    {"complete lower case before a longer one", {{"^KAx", "alpha"}, {"^Ka", "beta"}}, {11, 'a'}, "beta", 2},
    {"longer one typed upper", {{"^KAx", "alpha"}, {"^Ka", "beta"}}, {11, 'A', 'x'}, "alpha", 3},
    {"single key turned prefix", {{"^X", "alpha"}, {"^XB", "beta"}}, {24, 'B'}, "beta", 2},
    {"old binding of a prefix unreachable", {{"^X", "alpha"}, {"^XB", "beta"}}, {24, 'Q'}, "(none)", 2},
    {"three keys", {{"^X^FA", "gamma"}}, {24, 6, 'a'}, "gamma", 3},
    {"earlier key must match", {{"^KXA", "alpha"}, {"^KYB", "beta"}}, {11, 'X', 'B'}, "(none)", 3},
    {"middle key in either case", {{"^KXz", "alpha"}, {"^KYa", "beta"}}, {11, 'x', 'z'}, "alpha", 3},
    {"grey-key prefix", {{"\xE0H", "alpha"}}, {0xE0, 'H'}, "alpha", 2},
    {"sign-extended prefix byte", {{"\xE0H", "alpha"}}, {-32, 'H'}, "alpha", 2},
    {"sign-extended single byte", {{"\xE9", "beta"}}, {-23}, "beta", 1},
    {"abort inside a sequence", {{"^KD", "alpha"}}, {11}, "(none)", 1},
    // after the PC prefixes a scan code, matched exactly: 224 115 is Ctrl-Left, not Delete
    {"grey-key scan code is exact", {{"\xE0S", "alpha"}}, {0xE0, 's'}, "(none)", 2},
    {"function-key scan code is exact", {{"^@L", "alpha"}}, {0, 'l'}, "(none)", 2},
    {"both scan codes bound", {{"\xE0S", "alpha"}, {"\xE0s", "beta"}}, {0xE0, 's'}, "beta", 2},
    {"scan code later in a sequence", {{"^X\xE0S", "alpha"}}, {24, 0xE0, 's'}, "(none)", 3},
    {"a letter after a scan code", {{"\xE0\xE0x", "alpha"}}, {0xE0, 0xE0, 'X'}, "alpha", 3},
};

TEST_F(Keymaps, LookupTable)
{
  for (const Lookup_Case &c : Lookup_Cases) {
    KLKeyMap_List_Type *km = test_keymap("test");
    for (const auto &d : c.defs) ASSERT_EQ(Kiln_define_key(d.first, d.second, km), 0) << c.what;
    EXPECT_EQ(lookup(km, c.typed), c.want) << c.what;
    // Guards against a lookup that reads past the key that settles it, which would swallow the
    // user's next keystroke.
    EXPECT_EQ(Typed_Pos, c.read) << c.what;
    EXPECT_EQ(Kiln_Key_TimeOut_Flag, 0) << c.what;
    // An aborted lookup leaves the 7 that scripted_getkey returned; otherwise the last key taken
    // is expected as an unsigned byte, so -23 becomes 233.
    int last = KLKeyBoard_Quit ? 7 : c.typed[Typed_Pos - 1] & 0xFF;
    EXPECT_EQ(Kiln_Last_Key_Char, last) << c.what;
    // Rows reuse the name "test", so the old map has to go before the next row defines its own.
    free_all_keymaps();
    // An aborted row leaves the quit flag set, and the next row would take it for its own abort.
    KLKeyBoard_Quit = 0;
  }
}

// ---- Keymap objects -----------------------------------------------------------

TEST_F(Keymaps, CopyIsDeepAndSharesStrings)
{
  KLKeyMap_List_Type *global = test_keymap("global");
  Kiln_define_key("^KD", "alpha", global);
  Kiln_define_key("^Q", "some string", global);
  Kiln_define_key("^KS", "chained string", global);

  // Passing a map as the second argument fills the new one from it, including its command table
  // pointer.
  KLKeyMap_List_Type *copy = Kiln_create_keymap("copy", global);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->functions, Test_Functions);
  EXPECT_EQ(lookup(copy, {11, 'D'}), "alpha");
  // Equal pointers, not merely equal text: the copy has its own records but shares the string
  // storage. This is why free_all_keymaps gathers the strings in a set.
  EXPECT_EQ(copy->keymap[17].f.s, global->keymap[17].f.s);

  // Changing either afterwards leaves the other as it was.
  Kiln_define_key("^KD", "beta", copy);
  Kiln_define_key("^KE", "gamma", copy);
  // The copy still points at the old string, so redefining a key must neither overwrite nor free
  // the text it replaces. The lookups of 17 and of 11 'S' in the copy check this for a head record
  // and for a chained one.
  Kiln_define_key("^Q", "new string", global);
  Kiln_define_key("^KS", "new chained", global);
  EXPECT_EQ(lookup(global, {11, 'D'}), "alpha");
  EXPECT_EQ(lookup(global, {11, 'E'}), "(none)");
  EXPECT_EQ(lookup(copy, {17}), "some string");
  EXPECT_EQ(lookup(copy, {11, 'S'}), "chained string");
}

TEST_F(Keymaps, SlotsNamesAndFullTable)
{
  // Ten characters given, eight kept.
  KLKeyMap_List_Type *km = test_keymap("longname_x");
  EXPECT_STREQ(km->name, "longname");
  EXPECT_EQ(Kiln_find_keymap("longname_y"), km);  // the first 8 characters count
  // Seven characters do not match the stored eight; a shorter name is not treated as an
  // abbreviation.
  EXPECT_EQ(Kiln_find_keymap("longnam"), nullptr);
  // Counting starts at 1 because "longname" already holds a slot. The repeated name "more" shows
  // that creation does not insist on unique names.
  for (int i = 1; i < KL_MAX_KEYMAPS; i++) ASSERT_NE(Kiln_create_keymap("more", km), nullptr);
  // One past the capacity returns null and sets Kiln_Error, which callers have to check before
  // using the map.
  EXPECT_EQ(Kiln_create_keymap("onetoo", km), nullptr);
  EXPECT_EQ(Kiln_Error, KL_UNKNOWN_ERROR);
}

// ---- Editor operations ----------------------------------------------------------

class Editor_Keymaps : public Keymaps {
 protected:
  void SetUp() override
  {
    // Has to run first: it empties the list and nulls Global_Map, which would undo the map created
    // next.
    Keymaps::SetUp();
    Global_Map = test_keymap("global");
    Buffer *b = make_buffer();
    switch_to_buffer(b);
    // Makes the global map the one in effect for the current buffer, so what_keymap has a known
    // starting answer.
    CBuf->keymap = Global_Map;
    // The error tests read Error_Buffer, so text from an earlier test must not linger there.
    clear_error_buffer();
  }
};

// Joins the lines by their stored length. A line's data carries its own newline, so none is added.
static std::string buffer_text(void)
{
  std::string s;
  for (Line *l = CBuf->beg; l != nullptr; l = l->next) s.append((const char *)l->data, l->len);
  return s;
}

TEST_F(Editor_Keymaps, GlobalAndNamedKeymaps)
{
  // Success is 0 for the key-setting calls but 1 for create_keymap and use_keymap, so the two
  // groups cannot share one check.
  EXPECT_EQ(set_key("alpha", "^KD"), 0);
  EXPECT_EQ(lookup(Global_Map, {11, 'd'}), "alpha");
  unset_key("^KD");  // its last sequence gone, control-K is a plain key again
  EXPECT_EQ(lookup(Global_Map, {11, 'd'}), "(unbound)");

  ASSERT_EQ(create_keymap("mine"), 1);
  EXPECT_EQ(keymap_p("mine"), 1);
  EXPECT_EQ(keymap_p("yours"), 0);
  EXPECT_EQ(set_key_in_keymap("beta", "^Z", "mine"), 0);
  EXPECT_EQ(lookup(Kiln_find_keymap("mine"), {26}), "beta");
  // The binding made in "mine" must not leak into the global map.
  EXPECT_EQ(lookup(Global_Map, {26}), "(unbound)");
  ASSERT_EQ(use_keymap("mine"), 1);
  EXPECT_STREQ(what_keymap(), "mine");
  unset_key_in_keymap("^Z", "mine");
  EXPECT_EQ(lookup(Kiln_find_keymap("mine"), {26}), "(unbound)");
}

TEST_F(Editor_Keymaps, UnknownKeymapsReportTheirErrors)
{
  // The lambdas capture nothing, which lets them convert to plain function pointers.
  struct {
    void (*run)(void);
    const char *error;
  } cases[] = {
      {[] { set_key_in_keymap("alpha", "x", "nosuch"); }, "Unknown_Keymap"},
      {[] { unset_key_in_keymap("x", "nosuch"); }, "Unknown_Keymap"},
      {[] { use_keymap("nosuch"); }, "Unknown keymap."},
      {[] { dump_bindings("nosuch"); }, "Keymap undefined."},
      {[] {
         for (int i = 0; i < KL_MAX_KEYMAPS; i++) create_keymap("filler");
       },
       "Unable to create keymap."},
  };
  // The last case creates KL_MAX_KEYMAPS maps while "global" already has a slot, so they cannot
  // all fit and the surplus request reports the error.
  for (const auto &c : cases) {
    clear_error_buffer();
    Kiln_Error = 0;
    c.run();
    EXPECT_STREQ(Error_Buffer, c.error);
    EXPECT_NE(Kiln_Error, 0) << c.error;
  }
  // The failed use_keymap call must leave the buffer on the map it had.
  EXPECT_STREQ(what_keymap(), "global");
}

TEST_F(Editor_Keymaps, WhichKeyPushesEveryBinding)
{
  for (const char *k : {"a", "b", "^KS", "\xE0\xE0"}) set_key("self_insert_cmd", k);
  set_key("my_fn", "^X^F");
  set_key("my_fn", "^Q");
  // Bound by address, since it has no name to give; the search for names has to step over it.
  KLkm_define_key("c", cmd_unnamed, Global_Map);

  // The count is the C return value, while the key strings themselves are left on the Kiln stack.
  EXPECT_EQ(which_key("self_insert_cmd"), 4);
  std::vector<std::string> got;
  for (int i = 0; i < 4; i++) {
    char *text;
    int owned;
    ASSERT_EQ(Kiln_pop_string(&text, &owned), 0);
    // Popping yields the last pushed string first, so inserting at the front restores the order of
    // pushing: by first byte, 11, 97, 98, 224. The text is copied here, before it may be freed.
    got.insert(got.begin(), text);
    // The flag says whether the popped string now belongs to the caller.
    if (owned) free(text);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"^KS", "a", "b", "\xE0\xE0"}));
  EXPECT_EQ(which_key("my_fn"), 2);
  // Two strings and no count among them. They are popped so the next test finds the stack empty.
  EXPECT_EQ(KLstack_depth(), 2);
  KLdo_pop();
  KLdo_pop();
}

TEST_F(Editor_Keymaps, DumpBindingsListsEachSequence)
{
  set_key("alpha", "^I");
  set_key("gamma", "^[Ox");
  set_key("beta", " ");
  set_key("my fn", "^?");
  set_key("alpha", "\xE9");
  KLkm_define_key("^A", cmd_unnamed, Global_Map);
  // The listing goes into the current buffer, ordered by first key byte: 1, 9, 27, 32, 127, 233.
  // Keys of a sequence are separated by blanks, and the command without a name leaves its column
  // empty.
  dump_bindings("global");
  EXPECT_EQ(buffer_text(),
            "^A \t\t\t\n"
            "TAB \t\t\talpha\n"
            "ESC O x \t\t\tgamma\n"
            "SPACE \t\t\tbeta\n"
            "DEL \t\t\tmy fn\n"
            "\xE9 \t\t\talpha\n");
}

// ---- From scripts ----------------------------------------------------------------

static Kiln_Name_Record Keymap_Intrinsics[] = {
    MAKE_INTRINSIC("setkey", setkey_intrinsic, 2, KL_VOID_TYPE, "ss"),
    MAKE_INTRINSIC("definekey", definekey_intrinsic, 3, KL_VOID_TYPE, "sss"),
    MAKE_INTRINSIC("make_keymap", make_keymap_intrinsic, 1, KL_VOID_TYPE, "s"),
    MAKE_INTRINSIC("use_keymap", use_keymap_intrinsic, 1, KL_VOID_TYPE, "s"),
    MAKE_INTRINSIC("what_keymap", what_keymap_intrinsic, 0, STRING_TYPE, nullptr),
    MAKE_INTRINSIC("keymap_p", keymap_p_intrinsic, 1, INT_TYPE, "s"),
    MAKE_INTRINSIC("which_key", which_key_intrinsic, 1, INT_TYPE, "s"),
    KILN_END_TABLE,
};

// The stack from the bottom as "a|b|...", then emptied.
static std::string take_stack(void)
{
  std::string out;
  // Index 0 is the bottom of the stack, so the text reads in the order the values were pushed.
  for (int i = 0; i < KLstack_depth(); i++) {
    const Kiln_Object *o = KLRun_Stack + i;
    if (!out.empty()) out += "|";
    out += o->data_type == INT_TYPE ? std::to_string(o->v.i_val) : std::string(o->v.s_val);
  }
  while (KLstack_depth() > 0) KLdo_pop();
  return out;
}

TEST_F(Editor_Keymaps, ScriptsReachTheOperations)
{
  // A static initialiser runs once per process, which keeps the table from being added again if
  // the test is repeated.
  static int registered = init_Kiln() && Kiln_add_table(Keymap_Intrinsics, "Keymap_Test");
  ASSERT_TRUE(registered);
  Kiln_Error_Routine = capture_report;
  Kiln_load_string("setkey(\"alpha\", \"^KD\"); make_keymap(\"mine\"); use_keymap(\"mine\");"
                   "definekey(\"my fn\", \"^Z\", \"mine\"); which_key(\"alpha\"); which_key(\"my fn\");"
                   "what_keymap(); keymap_p(\"mine\"); keymap_p(\"none\");");
  EXPECT_EQ(Kiln_Error, 0);
  // Each which_key leaves its key string and then its count: "^KD" and 1, "^Z" and 1. Then come
  // the current map's name and the two answers of keymap_p.
  EXPECT_EQ(take_stack(), "^KD|1|^Z|1|mine|1|0");
  Kiln_load_string("definekey(\"alpha\", \"x\", \"none\");");
  EXPECT_STREQ(Error_Buffer, "Unknown_Keymap");
  EXPECT_NE(Kiln_Error, 0);
  // The error was provoked deliberately, so it is cleared before the stack is emptied and other
  // tests run.
  Kiln_Error = 0;
  take_stack();
}
