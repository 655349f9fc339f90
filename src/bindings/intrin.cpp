// The editor's functions and variables as scripts see them: the static
// tables `Tev` and `TevLine` (one list of rows for both builds, each build
// registering its own) followed by the front end's, the editor's `system`,
// `TRANSLATE_ARRAY`, and the intrinsics that exist only as bindings.
#include "bindings/intrin.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/buffer.h"
#include "core/cmds.h"
#include "core/ins.h"
#include "core/paste.h"
#include "core/text.h"
#include "core/charwidth.h"
#include "display/screen.h"
#include "display/vterm.h"
#include "display/window.h"
#include "files/file.h"
#include "input/frontend.h"
#include "input/keymap.h"
#include "input/ledit.h"
#include "input/misc.h"
#include "input/sysdep.h"
#include "kiln/kiln.h"
#include "kiln/klarray.h"
#include "kiln/klerr.h"
#include "kiln/klkeymap.h"
#include "kiln/klparse.h"
#include "kiln/klprepr.h"
#include "kiln/klstd.h"
#include "lang/abbrev.h"
#include "lang/replace.h"
#include "lang/search.h"
#include "lang/syntax.h"

// A record whose implementation has not landed yet keeps its place in the
// table (byte-compiled files address records by position) and says so.
static void pending_intrinsic(const char *name) {
  std::string text = std::string(name) + ": not available in this build yet.";
  // The text is a local string, so the pointer handed over is good only for the duration of this
  // call.
  msg_error(text.c_str());
}

// ---- Variables whose owner is the front end ---------------------------------------
// ALT_CHAR and MOUSE_* keep their place in `Tev`; a front end that has them
// puts its own storage behind them (tev_front_end_variable), and without one
// they read as these.
static int Alt_Char_Value = 27;
static int Mouse_X, Mouse_Y, Mouse_Delta_Time, Mouse_Button, Mouse_Event_Type, Mouse_State;
static int Numlock_Is_Gold = 0;  // the windowed front end's, when it lands

// ---- Builds --------------------------------------------------------------------
// The rows of both builds are one list. A mark row says which builds the rows
// after it, up to the next mark, belong to; each build registers its rows in
// list order, so the records a byte-compiled file addresses stay in place.
#define FOR_BUILDS(builds) {'.', "", (unsigned char)(builds), 0, nullptr, nullptr}

// The DOS value holds until init_tev_intrinsics copies the front end's choice. It has to be
// settled before the first build_table call, because that call caches the layout and a later
// change would not reach the cached records.
static int Tev_Intrinsic_Build = TEV_BUILD_DOS;  // the layout registered: the front end's

// Return types for the rows below. R_NONE means only that the C function returns nothing:
// functions such as tev_bufsubstr and tev_getbuf_info carry R_NONE and still leave results for the
// script by pushing them themselves.
enum { R_NONE = KL_VOID_TYPE, R_INT = INT_TYPE, R_STR = STRING_TYPE };

// ---- Text model: motion, marks, narrowing ------------------------------------
static void tev_push_mark(void) { push_mark(); }
// A wrapper's signature has to agree with its row in the tables: the argument count, the letter
// string and the return type. An "s" arrives as char * and an "i" as int *, so "sssi" for
// setbuf_info matches three char * and one int *. Change one side and the other must follow.
static void tev_bol(void) { bol(); }
static void tev_eol(void) { eol(); }
static void tev_bob(void) { bob(); }
static void tev_eob(void) { eob(); }
// Integer arguments come by address, which is why the wrappers dereference them before calling the
// editor function that takes a plain int.
static int tev_right(int *n) { return forwchars(*n); }
static int tev_left(int *n) { return backwchars(*n); }
static int tev_up(int *n) { return prevline(*n); }
static int tev_down(int *n) { return nextline(*n); }
static int tev_eobp(void) { return eobp(); }
static int tev_bobp(void) { return bobp(); }
static int tev_bolp(void) { return bolp(); }
static int tev_eolp(void) { return eolp(); }
static void tev_del(void) { del(); }
static void tev_pop_spot(void) { pop_spot(); }
static void tev_push_spot(void) { push_spot(); }
static void tev_erase_buffer(void) { erase_buffer(); }
static void tev_goto_line(int *n) { goto_line(*n); }
static void tev_pop_mark(int *go) { pop_mark(*go); }
static void tev_check_region(int *push) { check_region(*push); }
static void tev_narrow_to_region(void) { narrow_to_region(); }
// The script name narrow stands for narrow_to_lines; the region form is the separate row
// narrow_to_region. The two are easily swapped when editing either wrapper.
static void tev_narrow(void) { narrow_to_lines(); }
static void tev_widen(void) { widen(); }
static void tev_widen_region(void) { widen_region(); }
// A buffer without marks has a null list, so comparing the pointer gives the script 1 or 0 without
// walking the marks.
static int tev_markp(void) { return CBuf->marks != NULL; }
static int tev_dupmark(void) { return dupmark(); }

// ---- Text utilities and editing commands ----------------------------------------
static int tev_looking_at(char *text) { return looking_at(text); }
static void tev_trim(void) { trim_whitespace(); }
static void tev_goto_column(int *n) { goto_column(*n); }
static int tev_goto_column_best_try(int *n) { return goto_column1(*n); }
static void tev_skip_white(void) { skip_whitespace(); }
static void tev_whitespace(int *n) { insert_whitespace(*n); }
static void tev_skip_chars(char *set) { skip_chars(set); }
static void tev_bskip_chars(char *set) { bskip_chars(set); }
static void tev_indent_line(void) { indent_line(); }
static int tev_buffer_visible(char *name) { return buffer_visible_by_name(name); }

// ---- Buffers and files ----------------------------------------------------------
static void tev_insert(char *text) { insert_string(text); }
static void tev_setbuf(char *name) { set_buffer(name); }
static void tev_sw2buf(char *name) { switch_to_buffer_named(name); }
// Hands out the buffer's own name storage. Nothing is allocated here, so there is nothing for a
// caller to release.
static char *tev_whatbuf(void) { return CBuf->name; }
static int tev_bufferp(char *name) { return find_buffer(name) != NULL; }
static void tev_insbuf(char *name) { insert_named_buffer(name); }
static void tev_bufsubstr(void) {
  // The text lives in a local string, so it is pushed from here; returning its pointer as an R_STR
  // result would leave the interpreter with storage already destroyed.
  std::string text = region_text();
  // When region_text has raised an error nothing is pushed, so a failed call does not leave a
  // stray string on the stack.
  if (!Kiln_Error) Kiln_push_string(text.c_str());
}
// Leaves four values, the file deepest and the flags on top. That is the parameter order of
// tev_setbuf_info, so a script can save the values, alter one and hand them back in the same
// order.
static void tev_getbuf_info(void) {
  Kiln_push_string(CBuf->file.c_str());
  Kiln_push_string(CBuf->dir.c_str());
  Kiln_push_string(CBuf->name);
  Kiln_push_integer(CBuf->flags);
}
static void tev_setbuf_info(char *file, char *dir, char *name, int *flags) {
  set_buffer_info(file, dir, name, *flags);
}
static void tev_set_mode(char *name, int *modes) { set_mode_name(name, *modes); }
// Gives two results. The mode name is pushed during the call and the interpreter adds the returned
// flags afterwards, so the flags end up on top and a script takes them off first.
static int tev_what_mode(void) {
  Kiln_push_string(CBuf->mode_name);
  return CBuf->modes;
}
static int tev_what_char(void) { return what_char(); }
// The string is a temporary that lasts until the end of this statement, which covers the push.
static void tev_count_chars(void) { Kiln_push_string(count_chars_text().c_str()); }
static char *tev_command_line_arg(int *n) { return (char *)command_line_arg(*n); }
// Walks the ring of buffers once, starting from the current one. With A current and B and C after
// it, the stack ends as A, B, C, 3, the count on top telling the script how many names to take.
static void tev_buffer_list(void) {
  int n = 0;
  Buffer *b = CBuf;
  // The test comes after the body because b starts out equal to CBuf; tested first, the loop would
  // end before pushing anything. An interpreter error, such as a failed push, also ends the walk.
  do {
    Kiln_push_string(b->name);
    n++;
    b = b->next;
  } while (b != CBuf && !Kiln_Error);
  Kiln_push_integer(n);
}
static int tev_find_file(char *name) { return find_file_in_window(name); }
static int tev_read_file(char *name) { return visit_file_in_buffer(name); }
static int tev_write_buffer(char *name) { return write_buffer(name); }
static void tev_delbuf(char *name) { delbuf(name); }
static void tev_bury_buffer(char *name) { bury_buffer(name); }
static int tev_insert_file(char *name) {
  // A read-only buffer is refused before the file name is even expanded, and gets an error message
  // besides the -1, unlike a file that cannot be opened.
  if (CBuf->flags & BUFFER_READ_ONLY) {
    msg_error(Read_Only_Error);
    return -1;
  }
  // -1 for a file that cannot be opened; the caller decides what to say.
  std::string path = expand_filename(name);
  return insert_file(path.c_str());
}
// The name is expanded here before it reaches the file layer. Wrappers such as tev_read_file,
// tev_write_buffer and tev_file_time_compare pass the script's name on as it stands instead, so
// check which kind you are editing before adding or removing an expansion.
static int tev_file_status(char *name) { return file_status(expand_filename(name)); }
static int tev_file_time_compare(char *a, char *b) { return file_time_cmp(a, b); }
static void tev_set_file_translation(int *binary) { set_file_trans(*binary); }
// A negative result is both reported as an error and returned, and the message names the file as
// the script wrote it, not in its expanded form. tev_write_region_to_file treats failure in the
// same way.
static int tev_append_region_to_file(char *file) {
  int n = append_to_file(expand_filename(file));
  if (n < 0) {
    std::string text = std::string("Error writing region to ") + file;
    msg_error(text.c_str());
  }
  return n;
}
static int tev_write_region_to_file(char *file) {
  int n = write_region(expand_filename(file));
  if (n < 0) {
    std::string text = std::string("Error writing region to ") + file;
    msg_error(text.c_str());
  }
  return n;
}
static void tev_autosave(void) { auto_save(); }
static void tev_autosaveall(void) { auto_save_all(); }
static int tev_filechgondsk(char *file) { return file_changed_on_disk(expand_filename(file)); }
static int tev_delete_file(char *file) { return sys_delete_file(expand_filename(file)); }
static int tev_rename_file(char *from, char *to) {
  // The first expansion is copied into a string of its own so that it stays intact while the
  // second expand_filename call runs, whatever storage that function returns its result in.
  std::string a = expand_filename(from);
  return sys_rename(a.c_str(), expand_filename(to));
}
// Sets one hook of the current buffer; other buffers keep theirs. What is stored is the function's
// record, not its name. A hook name that matches none of the four leaves the buffer unchanged and
// raises no error here.
static void tev_set_buffer_hook(char *hook, char *fun) {
  Kiln_Name_Record *rec = Kiln_get_function(fun);
  if (strcmp(hook, "par_sep") == 0) CBuf->par_sep = rec;
  else if (strcmp(hook, "indent_hook") == 0) CBuf->indent_hook = rec;
  else if (strcmp(hook, "wrap_hook") == 0) CBuf->wrap_hook = rec;
  else if (strcmp(hook, "newline_indent_hook") == 0) CBuf->newline_indent_hook = rec;
}
// Pushes each name found and then returns the number from file_search, which the interpreter
// places on top. Two matches x.c and y.c leave x.c, y.c, 2, so a script reads the count first and
// then that many names, last one first.
static int tev_directory(char *pattern) {
  std::vector<std::string> found;
  int n = file_search(pattern, found);
  for (const std::string &name : found) Kiln_push_string(name.c_str());
  return n;
}

// ---- Messages, exits, the process ----------------------------------------------------
static void tev_message(char *text) { message(text); }
static void tev_flush(char *text) { flush_message(text); }
static void tev_clear_message(void) { message(""); }
static void tev_error(char *text) { msg_error(text); }
// This exit and the two after it go through Exit_Hooks, so what leaving or suspending means is
// decided where those hooks are set and not in this binding.
static void tev_exit_tev(void) { Exit_Hooks.exit_tev(); }
static void tev_quit_tev(void) { Exit_Hooks.quit_tev(); }
static void tev_suspend(void) { Exit_Hooks.suspend(); }
static void tev_core_dump(char *text, int *code) { exit_error(text, *code); }
static int tev_getpid(void) { return sys_process_id(); }
static void tev_tt_send(char *text) {
  // In batch mode the text goes to standard output exactly as given, with no newline added. The
  // flush makes it appear at once instead of waiting in the stdio buffer behind later output.
  if (Batch) {
    fputs(text, stdout);
    fflush(stdout);
  } else {
    pending_intrinsic("tt_send");
  }
}

// Pairs of function and file names, the last pair on top, then their count.
static void tev__autoload(void) {
  int n;
  // The count sits above the pairs and must come off first; if it cannot be popped as an integer
  // there is no telling how many strings follow, so nothing more is taken.
  if (Kiln_pop_integer(&n)) return;
  // Pairs come off from the top, so with f, a.kl, g, b.kl, 2 on the stack g is registered first
  // and f second. A zero or negative count registers nothing, and an error stops the loop with the
  // earlier registrations in place.
  while (n-- > 0 && !Kiln_Error) {
    char *file, *fun;
    int fo, uo;
    if (KLpop_two_strings(&fun, &uo, &file, &fo)) return;
    Kiln_autoload(fun, file);
    // The two flags say whether each popped string is ours to release. Freeing one without its
    // flag would destroy storage that belongs to someone else, and skipping a flagged one would
    // leak it on each pair.
    if (uo) free(fun);
    if (fo) free(file);
  }
}


// ---- Windows and the display ----------------------------------------------------------
static void tev_otherwindow(void) { other_window(); }
static int tev_nwindows(void) { return nwindows(); }
static void tev_onewindow(void) { one_window(); }
static void tev_splitwindow(void) { split_window(); }
static void tev_enlargewin(void) { enlarge_window(); }
static int tev_window_info(int *code) { return window_info(*code); }
static void tev_recenter(int *n) { recenter(*n); }
static void tev_update(int *force) { update_from_script(*force); }
static int tev_what_column(void) { return calculate_column(); }
static int tev_window_line(void) { return window_line(); }
static void tev_set_status_line(char *format, int *global) { set_status_line(format, *global); }
// The row says R_NONE, yet one string is left on the stack: the result of set_top_status_line. It
// is a temporary, so it is pushed before the statement ends and not returned.
static void tev_set_top_status_line(char *text) { Kiln_push_string(set_top_status_line(text).c_str()); }
static void tev_enable_top_status_line(int *on) { enable_top_status_line(*on); }
static void tev_pop2buf(char *name) { pop_to_buffer(name); }
static char *tev_pop2buf_whatbuf(char *name) {
  // Static so that the returned pointer outlives the call. The next call overwrites the string, so
  // the pointer is good only until then.
  static std::string left;
  left = pop_to_buffer(name);
  return (char *)left.c_str();
}

// ---- Not built yet ----------------------------------------------------------
// Names then their count, the count on top; added in the order written.
static void tev__add_completion(void) {
  int n;
  if (Kiln_pop_integer(&n)) return;
  std::vector<std::string> names;
  // Popping yields the names in reverse: a, b, c, 3 on the stack is gathered as c, b, a. Adding
  // waits until the whole list is in hand, so a pop that fails halfway returns without having
  // added any name.
  while (n-- > 0 && !Kiln_Error) {
    char *name;
    int owned;
    if (Kiln_pop_string(&name, &owned)) return;
    // The vector takes its own copy of the text, which is what allows the popped string to be
    // freed on the next line.
    names.push_back(name);
    if (owned) free(name);
  }
  // Runs from the back of the vector to restore the written order. The index is unsigned, so the
  // test compares before it decrements: for three names the body sees 2, 1, 0 and stops, and for
  // an empty list it does not run at all.
  for (size_t i = names.size(); i-- > 0 && !Kiln_Error;) add_completion(names[i].c_str());
}
static void tev_del_region(void) { delete_region(); }
static int tev_is_internal(char *name) { return is_internal(name); }
static void tev_call(char *name) { call_cmd(name); }
static void tev_add_completion(char *name) { add_completion(name); }
static void tev_set_color(char *name, char *fg, char *bg) { set_color(name, fg, bg); }
static int tev_color_number(char *name) { return color_number(name); }
static void tev_copy_region(char *name) { copy_region_to_named_buffer(name); }
static void tev_beep(void) { beep(); }
static void tev_read_mini(char *prompt, char *dflt, char *initial) { mini_read(prompt, dflt, initial); }
static void tev_get_key_function(void) { get_key_function(); }
static void tev_skip_word_chars(void) { skip_word_chars(); }
static void tev_skip_non_word_chars(void) { skip_non_word_chars(); }
static void tev_bskip_word_chars(void) { bskip_word_chars(); }
static void tev_bskip_non_word_chars(void) { bskip_non_word_chars(); }
static void tev_xform_region(int *kind) { transform_region(*kind); }
static void tev_backward_paragraph(void) { backward_paragraph(); }
static void tev_blank_rect(void) { blank_rectangle(); }
static void tev_copy_rect(void) { copy_rectangle(); }
static void tev_define_word(char *chars) { define_word(chars); }
static void tev_evalbuffer(void) { evalbuffer_intrinsic(); }
static void tev_forward_paragraph(void) { forward_paragraph(); }
// getkey is tev_getkey of input/misc itself.
static void tev_insert_rect(void) { insert_rectangle(); }
static void tev_kill_rect(void) { kill_rectangle(); }
static void tev_open_rect(void) { open_rectangle(); }
static void tev_read_with_completion(char *prompt, char *dflt, char *initial, int *type) {
  // The type is handed on as a pointer, where the neighbouring wrappers pass the integer itself;
  // read_with_completion_intrinsic has to dereference it.
  read_with_completion_intrinsic(prompt, dflt, initial, type);
}
static void tev_set_abort_char(int *c) { set_abort_char(*c); }
static int tev_get_yes_no(char *question) { return get_yes_no(question); }
static int tev_prefix_argument(int *dflt) { return prefix_argument(*dflt); }
static int tev_insert_file_region(char *file, char *begin, char *end) { return insert_file_region(file, begin, end); }
static int tev_search_file(char *file, char *pattern, int *max) { return search_file(file, pattern, *max); }
static void tev_get_last_macro(void) { get_last_macro(); }
static void tev_create_user_mark(void) { create_user_mark(); }
static void tev_goto_user_mark(void) { goto_user_mark_value(); }
static void tev_move_user_mark(void) { move_user_mark_value(); }
static char *tev_user_mark_buffer(void) { return (char *)user_mark_buffer_value(); }
static int tev_list_abbrev_tables(void) { return list_abbrev_tables(); }
static void tev_use_abbrev_table(char *name) { use_abbrev_table(name); }
static void tev_create_abbrev_table(char *name, char *chars) { create_abbrev_table(name, chars); }
static void tev_define_abbrev(char *table, char *abbrev, char *text) { define_abbrev(table, abbrev, text); }
static int tev_abbrev_table_p(char *name) { return abbrev_table_p(name); }
static char *tev_dump_abbrev_table(char *name) {
  // Static for the same reason as in tev_pop2buf_whatbuf: the pointer returned below must stay
  // good after the call. A second dump replaces the text of the first.
  static std::string range;
  range = dump_abbrev_table(name);
  return (char *)range.c_str();
}
static void tev_what_abbrev_table(void) { what_abbrev_table(); }
static void tev_delete_abbrev_table(char *name) { delete_abbrev_table(name); }
static void tev_set_column_colors(int *colour, int *first, int *last) { set_column_colors(*colour, *first, *last); }
static void tev_set_color_object(int *n, char *fg, char *bg) { set_color_object(*n, fg, bg); }
static void tev_translate_region(void) { translate_region(); }
static void tev_set_current_kbd_command(char *s) { set_current_kbd_command(s); }
static int tev_find_matching_delimiter(int *ch) { return find_matching_delimiter(*ch); }
static void tev_blink_match(void) { blink_match(); }
static int tev_parse_to_point(void) { return parse_to_point(); }
static void tev_set_syntax_flags(char *name, int *flags) { set_syntax_flags(name, *flags); }
// The row declares no arguments, so the interpreter checks and converts none of them beforehand;
// that work falls to define_syntax.
static void tev_define_syntax(void) { define_syntax(); }  // pops its own arguments
static void tev_use_syntax_table(char *name) { use_syntax_table(name); }
static void tev_create_syntax_table(char *name) { create_syntax_table(name); }
static void tev_define_keywords_n(char *name, char *words, int *length, int *table) {
  define_keywords_n(name, words, *length, *table);  // pushes the previous list
}
static void tev_set_expansion_hook(char *name) { set_expansion_hook_intrinsic(name); }
static int tev_get_doc_string(char *topic, char *file) { return get_doc_string_intrinsic(topic, file); }
static void tev_copy_region_to_kill_array(int *n) { copy_region_to_kill_array(*n); }
static void tev_append_region_to_kill_array(int *n) { append_region_to_kill_array(*n); }
static void tev_insert_from_kill_array(int *n) { insert_from_kill_array(*n); }

// ---- Search and replace (TevLine) --------------------------------------------------
static int tev_fsearch(char *s) { return search_forward(s); }
static int tev_bsearch(char *s) { return search_backward(s); }
static int tev_ffind(char *s) { return forward_search_line(s); }
static int tev_bfind(char *s) { return backward_search_line(s); }
static int tev_bol_fsearch(char *s) { return bol_fsearch(s); }
static int tev_bol_bsearch(char *s) { return bol_bsearch(s); }
// The second argument is the direction, 1 forward and -1 backward. The third is 0 for the two
// search forms and 1 for the two find forms, whose string counterparts go through
// forward_search_line and backward_search_line.
static int tev_fsearch_char(int *c) { return search_char(*c, 1, 0); }
static int tev_bsearch_char(int *c) { return search_char(*c, -1, 0); }
static int tev_ffind_char(int *c) { return search_char(*c, 1, 1); }
static int tev_bfind_char(int *c) { return search_char(*c, -1, 1); }
// The bol pair has its own function and passes only the character and the direction, again 1
// forward and -1 backward.
static int tev_bol_fsearch_char(int *c) { return bol_search_char(*c, 1); }
static int tev_bol_bsearch_char(int *c) { return bol_search_char(*c, -1); }
static void tev_replace(char *old, char *text) { replace_cmd(old, text); }
static int tev_replace_chars(int *n, char *s) { return replace_chars(*n, s); }
static void tev_regexp_nth_match(int *n) { regexp_nth_match(*n); }
static int tev_replace_match(char *s, int *literal) { return replace_match(s, *literal); }
static int tev_re_fsearch(char *pattern) { return re_search_forward(pattern); }
static int tev_re_bsearch(char *pattern) { return re_search_backward(pattern); }

// ---- The tables ------------------------------------------------------------------
// Order matters: byte-compiled files address records by their position.

static const Kiln_Name_Record Tev_Rows[] = {
    MAKE_INTRINSIC("setkey", setkey_intrinsic, 2, R_NONE, "ss"),
    MAKE_INTRINSIC("_autoload", tev__autoload, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("push_mark", tev_push_mark, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("bol", tev_bol, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("insert", tev_insert, 1, R_NONE, "s"),
    MAKE_INTRINSIC("eol", tev_eol, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("setbuf", tev_setbuf, 1, R_NONE, "s"),
    MAKE_INTRINSIC("message", tev_message, 1, R_NONE, "s"),
    MAKE_INTRINSIC("_add_completion", tev__add_completion, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("del_region", tev_del_region, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("bufsubstr", tev_bufsubstr, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("right", tev_right, 1, R_INT, "i"),
    MAKE_INTRINSIC("definekey", definekey_intrinsic, 3, R_NONE, "sss"),
    MAKE_INTRINSIC("left", tev_left, 1, R_INT, "i"),
    MAKE_INTRINSIC("whatbuf", tev_whatbuf, 0, R_STR, nullptr),
    MAKE_INTRINSIC("error", tev_error, 1, R_NONE, "s"),
    MAKE_INTRINSIC("getbuf_info", tev_getbuf_info, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("otherwindow", tev_otherwindow, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("is_internal", tev_is_internal, 1, R_INT, "s"),
    MAKE_INTRINSIC("setbuf_info", tev_setbuf_info, 4, R_NONE, "sssi"),
    MAKE_INTRINSIC("up", tev_up, 1, R_INT, "i"),
    MAKE_INTRINSIC("down", tev_down, 1, R_INT, "i"),
    MAKE_INTRINSIC("call", tev_call, 1, R_NONE, "s"),
    MAKE_INTRINSIC("eob", tev_eob, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("unsetkey", unsetkey_intrinsic, 1, R_NONE, "s"),
    MAKE_INTRINSIC("bob", tev_bob, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("looking_at", tev_looking_at, 1, R_INT, "s"),
    MAKE_INTRINSIC("del", tev_del, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("markp", tev_markp, 0, R_INT, nullptr),
    MAKE_INTRINSIC("nwindows", tev_nwindows, 0, R_INT, nullptr),
    MAKE_INTRINSIC("add_completion", tev_add_completion, 1, R_NONE, "s"),
    MAKE_INTRINSIC("what_column", tev_what_column, 0, R_INT, nullptr),
    MAKE_INTRINSIC("eobp", tev_eobp, 0, R_INT, nullptr),
    MAKE_INTRINSIC("set_mode", tev_set_mode, 2, R_NONE, "si"),
    MAKE_INTRINSIC("buffer_visible", tev_buffer_visible, 1, R_INT, "s"),
    MAKE_INTRINSIC("exit_tev", tev_exit_tev, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("set_color", tev_set_color, 3, R_NONE, "sss"),
    MAKE_INTRINSIC("color_number", tev_color_number, 1, R_INT, "s"),
    MAKE_INTRINSIC("extract_filename", extract_filename_intrinsic, 1, R_STR, "s"),
    MAKE_INTRINSIC("trim", tev_trim, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("pop2buf", tev_pop2buf, 1, R_NONE, "s"),
    MAKE_INTRINSIC("pop2buf_whatbuf", tev_pop2buf_whatbuf, 1, R_STR, "s"),
    MAKE_INTRINSIC("copy_region", tev_copy_region, 1, R_NONE, "s"),
    MAKE_INTRINSIC("insbuf", tev_insbuf, 1, R_NONE, "s"),
    MAKE_INTRINSIC("bolp", tev_bolp, 0, R_INT, nullptr),
    MAKE_INTRINSIC("beep", tev_beep, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("onewindow", tev_onewindow, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("pop_spot", tev_pop_spot, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("push_spot", tev_push_spot, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("sw2buf", tev_sw2buf, 1, R_NONE, "s"),
    MAKE_INTRINSIC("tt_send", tev_tt_send, 1, R_NONE, "s"),
    MAKE_INTRINSIC("eolp", tev_eolp, 0, R_INT, nullptr),
    MAKE_INTRINSIC("what_keymap", what_keymap_intrinsic, 0, R_STR, nullptr),
    MAKE_INTRINSIC("find_file", tev_find_file, 1, R_INT, "s"),
    MAKE_INTRINSIC("set_status_line", tev_set_status_line, 2, R_NONE, "si"),
    MAKE_INTRINSIC("bury_buffer", tev_bury_buffer, 1, R_NONE, "s"),
    MAKE_INTRINSIC("dupmark", tev_dupmark, 0, R_INT, nullptr),
    MAKE_INTRINSIC("erase_buffer", tev_erase_buffer, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("window_info", tev_window_info, 1, R_INT, "i"),
    MAKE_INTRINSIC("goto_column", tev_goto_column, 1, R_NONE, "i"),
    MAKE_INTRINSIC("goto_column_best_try", tev_goto_column_best_try, 1, R_INT, "i"),
    MAKE_INTRINSIC("goto_line", tev_goto_line, 1, R_NONE, "i"),
    MAKE_INTRINSIC("pop_mark", tev_pop_mark, 1, R_NONE, "i"),
    MAKE_INTRINSIC("read_mini", tev_read_mini, 3, R_NONE, "sss"),
    MAKE_INTRINSIC("file_status", tev_file_status, 1, R_INT, "s"),
    MAKE_INTRINSIC("skip_white", tev_skip_white, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("bobp", tev_bobp, 0, R_INT, nullptr),
    MAKE_INTRINSIC("flush", tev_flush, 1, R_NONE, "s"),
    MAKE_INTRINSIC("input_pending", input_pending_intrinsic, 1, R_INT, "i"),
    MAKE_INTRINSIC("insert_file", tev_insert_file, 1, R_INT, "s"),
    MAKE_INTRINSIC("keymap_p", keymap_p_intrinsic, 1, R_INT, "s"),
    MAKE_INTRINSIC("what_char", tev_what_char, 0, R_INT, nullptr),
    MAKE_INTRINSIC("recenter", tev_recenter, 1, R_NONE, "i"),
    MAKE_INTRINSIC("bufferp", tev_bufferp, 1, R_INT, "s"),
    MAKE_INTRINSIC("get_key_function", tev_get_key_function, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("dump_bindings", dump_bindings_intrinsic, 1, R_NONE, "s"),
    MAKE_INTRINSIC("undefinekey", undefinekey_intrinsic, 2, R_NONE, "ss"),
    MAKE_INTRINSIC("getpid", tev_getpid, 0, R_INT, nullptr),
    MAKE_INTRINSIC("update", tev_update, 1, R_NONE, "i"),
    MAKE_INTRINSIC("skip_word_chars", tev_skip_word_chars, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("skip_non_word_chars", tev_skip_non_word_chars, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("bskip_word_chars", tev_bskip_word_chars, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("bskip_non_word_chars", tev_bskip_non_word_chars, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("which_key", which_key_intrinsic, 1, R_INT, "s"),
    MAKE_INTRINSIC("whitespace", tev_whitespace, 1, R_NONE, "i"),
    MAKE_INTRINSIC("enlargewin", tev_enlargewin, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("splitwindow", tev_splitwindow, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("file_time_compare", tev_file_time_compare, 2, R_INT, "ss"),
    MAKE_INTRINSIC("xform_region", tev_xform_region, 1, R_NONE, "i"),
    MAKE_INTRINSIC("skip_chars", tev_skip_chars, 1, R_NONE, "s"),
    MAKE_INTRINSIC("command_line_arg", tev_command_line_arg, 1, R_STR, "i"),
    MAKE_INTRINSIC("set_file_translation", tev_set_file_translation, 1, R_NONE, "i"),
    MAKE_INTRINSIC("mkdir", mkdir_intrinsic, 1, R_INT, "s"),
    MAKE_INTRINSIC("rmdir", rmdir_intrinsic, 1, R_INT, "s"),
    MAKE_INTRINSIC("append_region_to_file", tev_append_region_to_file, 1, R_INT, "s"),
    MAKE_INTRINSIC("autosave", tev_autosave, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("autosaveall", tev_autosaveall, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("backward_paragraph", tev_backward_paragraph, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("blank_rect", tev_blank_rect, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("bskip_chars", tev_bskip_chars, 1, R_NONE, "s"),
    MAKE_INTRINSIC("buffer_list", tev_buffer_list, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("check_region", tev_check_region, 1, R_NONE, "i"),
    MAKE_INTRINSIC("copy_rect", tev_copy_rect, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("define_word", tev_define_word, 1, R_NONE, "s"),
    MAKE_INTRINSIC("delbuf", tev_delbuf, 1, R_NONE, "s"),
    MAKE_INTRINSIC("delete_file", tev_delete_file, 1, R_INT, "s"),
    MAKE_INTRINSIC("directory", tev_directory, 1, R_INT, "s"),
    MAKE_INTRINSIC("evalbuffer", tev_evalbuffer, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("expand_filename", expand_filename_intrinsic, 1, R_STR, "s"),
    MAKE_INTRINSIC("filechgondsk", tev_filechgondsk, 1, R_INT, "s"),
    MAKE_INTRINSIC("forward_paragraph", tev_forward_paragraph, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("getkey", tev_getkey, 0, R_INT, nullptr),
    MAKE_INTRINSIC("indent_line", tev_indent_line, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("insert_rect", tev_insert_rect, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("kill_rect", tev_kill_rect, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("make_keymap", make_keymap_intrinsic, 1, R_NONE, "s"),
    MAKE_INTRINSIC("map_input", map_input_intrinsic, 2, R_NONE, "ii"),
    MAKE_INTRINSIC("narrow_to_region", tev_narrow_to_region, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("narrow", tev_narrow, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("open_rect", tev_open_rect, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("quit_tev", tev_quit_tev, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("read_file", tev_read_file, 1, R_INT, "s"),
    MAKE_INTRINSIC("read_with_completion", tev_read_with_completion, 4, R_NONE, "sssi"),
    MAKE_INTRINSIC("set_abort_char", tev_set_abort_char, 1, R_NONE, "i"),
    MAKE_INTRINSIC("suspend", tev_suspend, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("ungetkey", ungetkey_intrinsic, 1, R_NONE, "i"),
    MAKE_INTRINSIC("buffer_keystring", buffer_keystring_intrinsic, 1, R_NONE, "s"),
    MAKE_INTRINSIC("use_keymap", use_keymap_intrinsic, 1, R_NONE, "s"),
    MAKE_INTRINSIC("what_mode", tev_what_mode, 0, R_INT, nullptr),
    MAKE_INTRINSIC("widen", tev_widen, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("widen_region", tev_widen_region, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("window_line", tev_window_line, 0, R_INT, nullptr),
    MAKE_INTRINSIC("write_buffer", tev_write_buffer, 1, R_INT, "s"),
    MAKE_INTRINSIC("write_region_to_file", tev_write_region_to_file, 1, R_INT, "s"),
    MAKE_INTRINSIC("count_chars", tev_count_chars, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("get_yes_no", tev_get_yes_no, 1, R_INT, "s"),
    MAKE_INTRINSIC("rename_file", tev_rename_file, 2, R_INT, "ss"),
    MAKE_INTRINSIC("change_default_dir", change_default_dir_intrinsic, 1, R_INT, "s"),
    MAKE_INTRINSIC("prefix_argument", tev_prefix_argument, 1, R_INT, "i"),
    MAKE_INTRINSIC("set_buffer_hook", tev_set_buffer_hook, 2, R_NONE, "ss"),
    MAKE_INTRINSIC("insert_file_region", tev_insert_file_region, 3, R_INT, "sss"),
    MAKE_INTRINSIC("search_file", tev_search_file, 3, R_INT, "ssi"),
    MAKE_INTRINSIC("random", random_intrinsic, 2, R_INT, "ii"),
    MAKE_INTRINSIC("core_dump", tev_core_dump, 2, R_NONE, "si"),
    MAKE_INTRINSIC("get_last_macro", tev_get_last_macro, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("msdos_fixup_dirspec", msdos_fixup_dirspec_intrinsic, 1, R_STR, "s"),
    MAKE_INTRINSIC("set_top_status_line", tev_set_top_status_line, 1, R_NONE, "s"),
    MAKE_INTRINSIC("enable_top_status_line", tev_enable_top_status_line, 1, R_NONE, "i"),
    MAKE_INTRINSIC("create_user_mark", tev_create_user_mark, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("goto_user_mark", tev_goto_user_mark, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("move_user_mark", tev_move_user_mark, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("user_mark_buffer", tev_user_mark_buffer, 0, R_STR, nullptr),
    MAKE_INTRINSIC("list_abbrev_tables", tev_list_abbrev_tables, 0, R_INT, nullptr),
    MAKE_INTRINSIC("use_abbrev_table", tev_use_abbrev_table, 1, R_NONE, "s"),
    MAKE_INTRINSIC("create_abbrev_table", tev_create_abbrev_table, 2, R_NONE, "ss"),
    MAKE_INTRINSIC("define_abbrev", tev_define_abbrev, 3, R_NONE, "sss"),
    MAKE_INTRINSIC("abbrev_table_p", tev_abbrev_table_p, 1, R_INT, "s"),
    MAKE_INTRINSIC("dump_abbrev_table", tev_dump_abbrev_table, 1, R_STR, "s"),
    MAKE_INTRINSIC("what_abbrev_table", tev_what_abbrev_table, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("delete_abbrev_table", tev_delete_abbrev_table, 1, R_NONE, "s"),
    MAKE_INTRINSIC("set_column_colors", tev_set_column_colors, 3, R_NONE, "iii"),
    MAKE_INTRINSIC("set_color_object", tev_set_color_object, 3, R_NONE, "iss"),
    MAKE_INTRINSIC("translate_region", tev_translate_region, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("set_current_kbd_command", tev_set_current_kbd_command, 1, R_NONE, "s"),
    MAKE_INTRINSIC("find_matching_delimiter", tev_find_matching_delimiter, 1, R_INT, "i"),
    MAKE_INTRINSIC("blink_match", tev_blink_match, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("parse_to_point", tev_parse_to_point, 0, R_INT, nullptr),
    MAKE_INTRINSIC("set_syntax_flags", tev_set_syntax_flags, 2, R_NONE, "si"),
    MAKE_INTRINSIC("define_syntax", tev_define_syntax, 0, R_NONE, nullptr),
    MAKE_INTRINSIC("use_syntax_table", tev_use_syntax_table, 1, R_NONE, "s"),
    MAKE_INTRINSIC("create_syntax_table", tev_create_syntax_table, 1, R_NONE, "s"),
    MAKE_INTRINSIC("define_keywords_n", tev_define_keywords_n, 4, R_NONE, "ssii"),
    MAKE_INTRINSIC("set_expansion_hook", tev_set_expansion_hook, 1, R_NONE, "s"),
    MAKE_INTRINSIC("get_doc_string", tev_get_doc_string, 2, R_INT, "ss"),
    MAKE_INTRINSIC("clear_message", tev_clear_message, 0, R_NONE, nullptr),
    FOR_BUILDS(TEV_BUILD_DOS),
    MAKE_INTRINSIC("copy_region_to_kill_array", tev_copy_region_to_kill_array, 1, R_NONE, "i"),
    MAKE_INTRINSIC("append_region_to_kill_array", tev_append_region_to_kill_array, 1, R_NONE, "i"),
    MAKE_INTRINSIC("insert_from_kill_array", tev_insert_from_kill_array, 1, R_NONE, "i"),
    FOR_BUILDS(TEV_BUILD_BOTH),
    MAKE_VARIABLE("Status_Line_String", Default_Status_Line, STRING_TYPE, 1),
    MAKE_VARIABLE("MINIBUFFER_ACTIVE", &MiniBuffer_Active, INT_TYPE, 1),
    MAKE_VARIABLE("DISPLAY_EIGHT_BIT", &Display_Eight_Bit, INT_TYPE, 0),
    MAKE_VARIABLE("TEV_CSI", &TEV_CSI, INT_TYPE, 0),
    MAKE_VARIABLE("what_line", &LineNum, INT_TYPE, 1),
    MAKE_VARIABLE("BLINK", &Blink_Flag, INT_TYPE, 0),
    MAKE_VARIABLE("WRAP_INDENTS", &Indented_Text_Mode, INT_TYPE, 0),
    MAKE_VARIABLE("TAB_DEFAULT", &User_Vars.tab_default, INT_TYPE, 0),
    MAKE_VARIABLE("C_INDENT", &User_Vars.c_indent, INT_TYPE, 0),
    MAKE_VARIABLE("IGNORE_BEEP", &tt_Ignore_Beep, KL_PTR_INT_TYPE, 0),
    MAKE_VARIABLE("ADD_NEWLINE", &Require_Final_Newline, INT_TYPE, 0),
    MAKE_VARIABLE("LASTKEY", Tev_Key_Buffer, STRING_TYPE, 1),
    MAKE_VARIABLE("C_BRA_NEWLINE", &C_Bra_Newline, INT_TYPE, 0),
    MAKE_VARIABLE("DISPLAY_TIME", &Display_Time, INT_TYPE, 0),
    MAKE_VARIABLE("WANT_EOB", &Want_Eob, INT_TYPE, 0),
    MAKE_VARIABLE("WRAP", &User_Vars.wrap, INT_TYPE, 0),
    MAKE_VARIABLE("META_CHAR", &Meta_Char, INT_TYPE, 0),
    MAKE_VARIABLE("DEC_8BIT_HACK", &DEC_8Bit_Hack, INT_TYPE, 0),
    MAKE_VARIABLE("C_BRACE", &User_Vars.c_brace, INT_TYPE, 0),
    FOR_BUILDS(TEV_BUILD_WIN),
    MAKE_VARIABLE("NUMLOCK_IS_GOLD", &Numlock_Is_Gold, INT_TYPE, 0),
    FOR_BUILDS(TEV_BUILD_BOTH),
    MAKE_VARIABLE("MAIN_ARGC", &Main_Argc, INT_TYPE, 1),
    MAKE_VARIABLE("BATCH", &Batch, INT_TYPE, 1),
    MAKE_VARIABLE("TAB", &Buffer_Local.tab, INT_TYPE, 0),
    MAKE_VARIABLE("SELECTIVE_DISPLAY", &Buffer_Local.sd, INT_TYPE, 0),
    MAKE_VARIABLE("LAST_CHAR", &Kiln_Last_Key_Char, INT_TYPE, 0),
    MAKE_VARIABLE("MAX_HITS", &Max_Hits, INT_TYPE, 0),
    MAKE_VARIABLE("CASE_SEARCH", &Case_Sensitive, INT_TYPE, 0),
    MAKE_VARIABLE("POINT", &Point, INT_TYPE, 0),
    MAKE_VARIABLE("MESSAGE_BUFFER", Message_Buffer, STRING_TYPE, 1),
    MAKE_VARIABLE("IGNORE_USER_ABORT", &Ignore_User_Abort, INT_TYPE, 0),
    MAKE_VARIABLE("KILL_LINE_FEATURE", &Kill_Line_Feature, INT_TYPE, 0),
    MAKE_VARIABLE("SCREEN_HEIGHT", &tt_Screen_Rows, KL_PTR_INT_TYPE, 1),
    MAKE_VARIABLE("SCREEN_WIDTH", &tt_Screen_Cols, KL_PTR_INT_TYPE, 1),
    MAKE_VARIABLE("TEV_LIBRARY", nullptr, STRING_TYPE, 1),
    MAKE_VARIABLE("TEV_ROOT", nullptr, STRING_TYPE, 1),
    MAKE_VARIABLE("LINENUMBERS", &User_Prefers_Line_Numbers, INT_TYPE, 0),
    MAKE_VARIABLE("ALT_CHAR", &Alt_Char_Value, INT_TYPE, 0),
    MAKE_VARIABLE("MOUSE_X", &Mouse_X, INT_TYPE, 1),
    MAKE_VARIABLE("MOUSE_Y", &Mouse_Y, INT_TYPE, 1),
    MAKE_VARIABLE("MOUSE_DELTA_TIME", &Mouse_Delta_Time, INT_TYPE, 1),
    MAKE_VARIABLE("MOUSE_BUTTON", &Mouse_Button, INT_TYPE, 1),
    MAKE_VARIABLE("MOUSE_EVENT_TYPE", &Mouse_Event_Type, INT_TYPE, 1),
    MAKE_VARIABLE("MOUSE_STATE", &Mouse_State, INT_TYPE, 1),
    MAKE_VARIABLE("HIGHLIGHT", &Wants_Attributes, INT_TYPE, 0),
    MAKE_VARIABLE("HORIZONTAL_PAN", &Wants_HScroll, INT_TYPE, 0),
    MAKE_VARIABLE("C_COMMENT_HINT", &C_Comment_Hint, INT_TYPE, 1),
    MAKE_VARIABLE("WANT_SYNTAX_HIGHLIGHT", &Wants_Syntax_Highlight, INT_TYPE, 0),
    MAKE_VARIABLE("TOP_WINDOW_ROW", &Top_Window_Row, INT_TYPE, 1),
    MAKE_VARIABLE("DEFINING_MACRO", &Defining_Keyboard_Macro, INT_TYPE, 1),
    MAKE_VARIABLE("EXECUTING_MACRO", &Executing_Keyboard_Macro, INT_TYPE, 1),
    MAKE_VARIABLE("LAST_KBD_COMMAND", Last_Kbd_Command_String, STRING_TYPE, 1),
    MAKE_VARIABLE("CURRENT_KBD_COMMAND", Current_Kbd_Command_String, STRING_TYPE, 1),
    MAKE_VARIABLE("DOLLAR_CHARACTER", &Tev_Dollar, INT_TYPE, 0),
    MAKE_VARIABLE("_tev_version", &Tev_Version_Number, INT_TYPE, 1),
    FOR_BUILDS(TEV_BUILD_DOS),
    MAKE_VARIABLE("KILL_ARRAY_SIZE", &Kill_Array_Size, INT_TYPE, 1),
    FOR_BUILDS(TEV_BUILD_BOTH),
    MAKE_VARIABLE("UTF8_MODE", &UTF8_Mode, INT_TYPE, 0),
    MAKE_VARIABLE("SECURE_MODE", &Tev_Secure_Mode, INT_TYPE, 1),
    KILN_END_TABLE,
};

// CASE_SEARCH stands here as well as in Tev_Rows. Both rows point at Case_Sensitive, so a value
// stored through one is seen through the other. The list holds no mark rows, so its layout is the
// same in both builds.
static const Kiln_Name_Record TevLine_Rows[] = {
    MAKE_INTRINSIC("fsearch", tev_fsearch, 1, R_INT, "s"),
    MAKE_INTRINSIC("bsearch", tev_bsearch, 1, R_INT, "s"),
    MAKE_INTRINSIC("ffind", tev_ffind, 1, R_INT, "s"),
    MAKE_INTRINSIC("bfind", tev_bfind, 1, R_INT, "s"),
    MAKE_INTRINSIC("bol_fsearch", tev_bol_fsearch, 1, R_INT, "s"),
    MAKE_INTRINSIC("bol_bsearch", tev_bol_bsearch, 1, R_INT, "s"),
    MAKE_INTRINSIC("fsearch_char", tev_fsearch_char, 1, R_INT, "i"),
    MAKE_INTRINSIC("bsearch_char", tev_bsearch_char, 1, R_INT, "i"),
    MAKE_INTRINSIC("ffind_char", tev_ffind_char, 1, R_INT, "i"),
    MAKE_INTRINSIC("bfind_char", tev_bfind_char, 1, R_INT, "i"),
    MAKE_INTRINSIC("bol_fsearch_char", tev_bol_fsearch_char, 1, R_INT, "i"),
    MAKE_INTRINSIC("bol_bsearch_char", tev_bol_bsearch_char, 1, R_INT, "i"),
    MAKE_INTRINSIC("replace", tev_replace, 2, R_NONE, "ss"),
    MAKE_INTRINSIC("replace_chars", tev_replace_chars, 2, R_INT, "is"),
    MAKE_INTRINSIC("regexp_nth_match", tev_regexp_nth_match, 1, R_NONE, "i"),
    MAKE_INTRINSIC("replace_match", tev_replace_match, 2, R_INT, "si"),
    MAKE_INTRINSIC("re_fsearch", tev_re_fsearch, 1, R_INT, "s"),
    MAKE_INTRINSIC("re_bsearch", tev_re_bsearch, 1, R_INT, "s"),
    MAKE_VARIABLE("CASE_SEARCH", &Case_Sensitive, INT_TYPE, 0),
    MAKE_VARIABLE("REPLACE_PRESERVE_CASE_INTERNAL", &Replace_Preserve_Case, INT_TYPE, 0),
    KILN_END_TABLE,
};
// The array size counts the end record too: 18 functions, 2 variables and the end make 21. Adding
// or dropping a row stops the compilation here, a reminder that the positions used by
// byte-compiled files would shift.
static_assert(sizeof TevLine_Rows / sizeof TevLine_Rows[0] == 21, "TevLine has 20 records");

// The tables in the order they are registered, and the builds that have each.
struct Tev_Table_Rows {
  // Passed to Kiln_add_table at registration, and the key by which tev_intrinsic_layout finds the
  // table.
  const char *name;
  // The unfiltered list, with its mark rows still in it. It ends at the first row whose hash is
  // zero.
  const Kiln_Name_Record *rows;
  // A mask of TEV_BUILD_ bits for the table as a whole. A build whose bit is missing skips the
  // table altogether, before any mark row inside it is looked at.
  int builds;
};
// Tev has to stay at index 0, because tev_refresh_path_variables and tev_front_end_variable ask
// for build_table(0). The index also picks the matching slot in Registered, and the order here is
// the order of registration.
static const Tev_Table_Rows Tev_Tables[] = {
    {"Tev", Tev_Rows, TEV_BUILD_BOTH},
    {"TevLine", TevLine_Rows, TEV_BUILD_BOTH},
};

// A mark is told from a record by its empty name. Its hash is '.', not zero, so the loops that
// stop at a zero hash pass over a mark without taking it for the end of the list.
static int is_build_mark(const Kiln_Name_Record *r) { return r->name[0] == 0; }

// The records of one table in one build, in list order, then the end record.
static std::vector<Kiln_Name_Record> table_layout(const Kiln_Name_Record *rows, int build) {
  std::vector<Kiln_Name_Record> out;
  // Rows ahead of the first mark belong to both builds.
  int builds = TEV_BUILD_BOTH;
  // Marks change the current mask and are not copied themselves. The DOS build keeps the three
  // kill array functions and KILL_ARRAY_SIZE but drops NUMLOCK_IS_GOLD; the other build does the
  // reverse. So Status_Line_String sits three places earlier there than under DOS, the rows after
  // NUMLOCK_IS_GOLD two places earlier, and those after KILL_ARRAY_SIZE three again.
  for (const Kiln_Name_Record *r = rows; r->hash; r++) {
    if (is_build_mark(r)) builds = r->info;
    else if (builds & build) out.push_back(*r);
  }
  // The loop stops before copying the end row, so it is added here; find_record and other walks
  // rely on it to stop. It also means that a finished layout is not empty, which is how
  // build_table tells a built table from one still to be made.
  out.push_back(KILN_END_TABLE);
  return out;
}

// Lists the record names of one table for whichever build is asked about, in position order. It
// works on a fresh layout and leaves Registered alone, so asking about the other build does not
// disturb the running one. A table name that is unknown, or absent from that build, gives an empty
// list.
std::vector<std::string> tev_intrinsic_layout(const char *table, int build) {
  std::vector<std::string> names;
  for (const Tev_Table_Rows &t : Tev_Tables) {
    // Both conditions must hold: the name has to match exactly, and the table has to exist in the
    // requested build.
    if (strcmp(t.name, table) != 0 || !(t.builds & build)) continue;
    for (const Kiln_Name_Record &r : table_layout(t.rows, build))
      if (r.hash) names.push_back(r.name);
  }
  return names;
}

// This build's records, made once: the interpreter keeps pointers into them.
static std::vector<Kiln_Name_Record> Registered[sizeof Tev_Tables / sizeof Tev_Tables[0]];

// Builds the table on the first call and returns the same storage after that. The values that
// tev_refresh_path_variables and tev_front_end_variable write go into this copy, since the source
// rows are const; building it again would lose them and leave the interpreter's pointers dangling.
// Nothing may be added to the vector later, as growth could move the records.
static Kiln_Name_Record *build_table(size_t i) {
  if (Registered[i].empty()) Registered[i] = table_layout(Tev_Tables[i].rows, Tev_Intrinsic_Build);
  return Registered[i].data();
}

// ---- The editor's system ---------------------------------------------------------

static int tev_system(char *command) {
  // Secure mode is checked before the front end sees the command, so nothing is run; the script
  // gets an error and -1. Otherwise the result is whatever the front end's own system function
  // returns.
  if (Tev_Secure_Mode) {
    msg_error("Access denied.");
    return -1;
  }
  return Tev_Front_End->system(command);
}

// Scans up to the end record and returns the first row with exactly this name, or null. It must be
// given a filtered table from build_table, so a row left out of the current build is not found
// even though it stands in the source list.
static Kiln_Name_Record *find_record(Kiln_Name_Record *table, const char *name) {
  for (Kiln_Name_Record *r = table; r->hash; r++)
    if (strcmp(r->name, name) == 0) return r;
  return NULL;
}

// Points TEV_LIBRARY and TEV_ROOT at the current path strings. The rows hold raw pointers into
// those strings, and assigning to a string may move its storage, so this has to run again after
// either path changes. Until its first run both rows hold null.
void tev_refresh_path_variables(void) {
  Kiln_Name_Record *tev = build_table(0);
  // The lookup result is used without a test, which holds because both rows stand under a
  // TEV_BUILD_BOTH mark. Renaming them or moving them under a mark for one build would break this.
  find_record(tev, "TEV_LIBRARY")->value = (void *)Tev_Library.c_str();
  find_record(tev, "TEV_ROOT")->value = (void *)Tev_Root_Dir.c_str();
}

// The interpreter's fatal errors take the editor's fatal exit (autosave first).
static void tev_exit_error_hook(const char *text) { exit_error(text ? text : "Kiln fatal error", 0); }

// Scripts may store any offset in POINT; what they read back is the point
// as the editor will use it.
static void clamp_point_on_read(Kiln_Name_Record *rec) {
  // The row is recognised by the address of its storage, so reading any other variable costs one
  // comparison. Before there is a current line, there is nothing to clamp the point against, and
  // the raw value is read.
  if (rec->value == (void *)&Point && CLine != NULL) clamp_point();
}

// Puts the front end's storage behind a variable of the first table and returns 1, or returns 0
// and changes nothing when the name is unknown or not a variable in this build. The row keeps its
// declared type, so storage for MOUSE_X must be an int, and it must live as long as the
// interpreter does, since only the pointer is kept.
int tev_front_end_variable(const char *name, void *storage) {
  Kiln_Name_Record *r = find_record(build_table(0), name);
  // In a function's row the value field holds the function's address, as the replacement of system
  // below shows. Overwriting it with a data pointer would make the next call jump into data, so
  // only the two variable kinds pass.
  if (r == nullptr || (r->kind != KL_IVARIABLE_KIND && r->kind != KL_RVARIABLE_KIND)) return 0;
  r->value = storage;
  return 1;
}

// The front end's tables come right after the editor's, in every mode, so
// that byte-compiled files find the same records everywhere.
int init_tev_intrinsics(void) {
  // Has to come before the loop, because the first build_table call fixes the layout. Without a
  // front end the initial DOS layout stays.
  if (Tev_Front_End != nullptr) Tev_Intrinsic_Build = Tev_Front_End->intrinsic_build;
  // Registers each table that this build has, in the order of Tev_Tables. The first failure
  // returns 0 at once, leaving the tables registered before it in place.
  for (size_t i = 0; i < sizeof Tev_Tables / sizeof Tev_Tables[0]; i++)
    if ((Tev_Tables[i].builds & Tev_Intrinsic_Build) && !Kiln_add_table(build_table(i), Tev_Tables[i].name))
      return 0;
  // A front end may leave init_intrinsics null when it has no tables of its own; that counts as
  // success. One that fails ends the whole start.
  if (Tev_Front_End != nullptr && Tev_Front_End->init_intrinsics != nullptr && !Tev_Front_End->init_intrinsics())
    return 0;
  // Up to this point the two path variables have no storage behind them, so this must happen
  // before a script reads them.
  tev_refresh_path_variables();
  // Redirects the existing system record to tev_system instead of adding a second row, so no
  // record in any table changes its position. If the name is missing or is not an intrinsic, it is
  // left as it is.
  Kiln_Name_Record *sys = Kiln_find_name("system");
  if (sys && sys->kind == KL_INTRINSIC_KIND) sys->value = (void *)tev_system;
  // These assignments replace whatever was set earlier, so a host that wants other behaviour must
  // set its own after this function returns, as bytecompile_bench does for the error routine and
  // the file opener. Errors raised by the registrations above still go to the previous routine.
  Kiln_Error_Routine = editor_error_routine;
  Kiln_User_Open_Kiln_Object = library_open_hook;
  Kiln_Exit_Error_Hook = tev_exit_error_hook;
  Kiln_Variable_Read_Hook = clamp_point_on_read;
  if (!register_user_mark_class()) return 0;
  // Shows scripts the editor's own Translate_Table as an array of one dimension with 256 elements
  // of type 'c'; the other two sizes are 1 because those dimensions are not used. No separate
  // storage is made here.
  if (Kiln_add_array("TRANSLATE_ARRAY", Translate_Table, 1, 256, 1, 1, 'c', KL_ARRAY_HOST) == nullptr) return 0;
  // Lets scripts choose code for this build with their own ifdef test. It takes effect for files
  // loaded from now on, so it belongs ahead of any script loading.
  if (Tev_Intrinsic_Build == TEV_BUILD_WIN) KLdefine_for_ifdef("16_BIT_SYSTEM");
  // Some calls above report nothing through a return value that is tested here, so the error
  // variable is checked once more at the end to catch what they may have raised.
  return Kiln_Error == 0;
}

// The minibuffer sets the interpreter up with these.
[[maybe_unused]] static const bool Interpreter_Hooks_Installed =
    (Interpreter_Hooks = {init_tev_intrinsics, tev_refresh_path_variables}, true);
