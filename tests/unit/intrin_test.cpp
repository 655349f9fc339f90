// The editor's intrinsic tables in each build: byte-compiled files address
// records by position, so each build's order is fixed here name by name.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "bindings/intrin.h"

namespace {

// Pins the order of names inside the editor's intrinsic tables, separately for the DOS and Windows
// builds. The expected orders are plain strings of names separated by blanks, and a table of rows
// pairs each string with a table name and a build number. The single test walks those rows, asks
// tev_intrinsic_layout for the order the code under test reports, splits the expected string with
// words(), and compares the two lists. Splitting goes by whitespace, so line breaks and trailing
// blanks in the strings do not matter, and an empty string gives an empty list.
std::vector<std::string> words(const char *text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Position counts from the start: setkey is record 0, _autoload 1, push_mark 2. Inserting,
// dropping or swapping a name shifts the records behind it, so an edit here has to follow a
// deliberate change of the real table. The pieces are joined by the compiler with nothing between
// them, so each piece has to end in a blank; without it the last name of one piece and the first
// of the next would fuse into one word.
const char *const Tev_Dos =
    "setkey _autoload push_mark bol insert eol setbuf message _add_completion del_region "
    "bufsubstr right definekey left whatbuf error getbuf_info otherwindow is_internal "
    "setbuf_info up down call eob unsetkey bob looking_at del markp nwindows add_completion "
    "what_column eobp set_mode buffer_visible exit_tev set_color color_number "
    "extract_filename trim pop2buf pop2buf_whatbuf copy_region insbuf bolp beep onewindow "
    "pop_spot push_spot sw2buf tt_send eolp what_keymap find_file set_status_line bury_buffer "
    "dupmark erase_buffer window_info goto_column goto_column_best_try goto_line pop_mark "
    "read_mini file_status skip_white bobp flush input_pending insert_file keymap_p what_char "
    "recenter bufferp get_key_function dump_bindings undefinekey getpid update "
    "skip_word_chars skip_non_word_chars bskip_word_chars bskip_non_word_chars which_key "
    "whitespace enlargewin splitwindow file_time_compare xform_region skip_chars "
    "command_line_arg set_file_translation mkdir rmdir append_region_to_file autosave "
    "autosaveall backward_paragraph blank_rect bskip_chars buffer_list check_region copy_rect "
    "define_word delbuf delete_file directory evalbuffer expand_filename filechgondsk "
    "forward_paragraph getkey indent_line insert_rect kill_rect make_keymap map_input "
    "narrow_to_region narrow open_rect quit_tev read_file read_with_completion set_abort_char "
    "suspend ungetkey buffer_keystring use_keymap what_mode widen widen_region window_line "
    "write_buffer write_region_to_file count_chars get_yes_no rename_file change_default_dir "
    "prefix_argument set_buffer_hook insert_file_region search_file random core_dump "
    "get_last_macro msdos_fixup_dirspec set_top_status_line enable_top_status_line "
    "create_user_mark goto_user_mark move_user_mark user_mark_buffer list_abbrev_tables "
    "use_abbrev_table create_abbrev_table define_abbrev abbrev_table_p dump_abbrev_table "
    "what_abbrev_table delete_abbrev_table set_column_colors set_color_object "
    "translate_region set_current_kbd_command find_matching_delimiter blink_match "
    "parse_to_point set_syntax_flags define_syntax use_syntax_table create_syntax_table "
    "define_keywords_n set_expansion_hook get_doc_string clear_message "
    "copy_region_to_kill_array append_region_to_kill_array insert_from_kill_array "
    "Status_Line_String MINIBUFFER_ACTIVE DISPLAY_EIGHT_BIT TEV_CSI what_line BLINK "
    "WRAP_INDENTS TAB_DEFAULT C_INDENT IGNORE_BEEP ADD_NEWLINE LASTKEY C_BRA_NEWLINE "
    "DISPLAY_TIME WANT_EOB WRAP META_CHAR DEC_8BIT_HACK C_BRACE MAIN_ARGC BATCH TAB "
    "SELECTIVE_DISPLAY LAST_CHAR MAX_HITS CASE_SEARCH POINT MESSAGE_BUFFER IGNORE_USER_ABORT "
    "KILL_LINE_FEATURE SCREEN_HEIGHT SCREEN_WIDTH TEV_LIBRARY TEV_ROOT LINENUMBERS ALT_CHAR "
    "MOUSE_X MOUSE_Y MOUSE_DELTA_TIME MOUSE_BUTTON MOUSE_EVENT_TYPE MOUSE_STATE HIGHLIGHT "
    "HORIZONTAL_PAN C_COMMENT_HINT WANT_SYNTAX_HIGHLIGHT TOP_WINDOW_ROW DEFINING_MACRO "
    "EXECUTING_MACRO LAST_KBD_COMMAND CURRENT_KBD_COMMAND DOLLAR_CHARACTER _tev_version "
    "KILL_ARRAY_SIZE UTF8_MODE SECURE_MODE ";

// Differs from the DOS order in three places: the three kill-array functions after clear_message
// are absent, NUMLOCK_IS_GOLD stands between C_BRACE and MAIN_ARGC, and KILL_ARRAY_SIZE is absent
// after _tev_version. The same name can therefore have different positions: Status_Line_String
// comes three places earlier than in the DOS order, MAIN_ARGC two places earlier, and UTF8_MODE
// three places earlier again. A name added to both builds has to be entered in both strings.
const char *const Tev_Win =
    "setkey _autoload push_mark bol insert eol setbuf message _add_completion del_region "
    "bufsubstr right definekey left whatbuf error getbuf_info otherwindow is_internal "
    "setbuf_info up down call eob unsetkey bob looking_at del markp nwindows add_completion "
    "what_column eobp set_mode buffer_visible exit_tev set_color color_number "
    "extract_filename trim pop2buf pop2buf_whatbuf copy_region insbuf bolp beep onewindow "
    "pop_spot push_spot sw2buf tt_send eolp what_keymap find_file set_status_line bury_buffer "
    "dupmark erase_buffer window_info goto_column goto_column_best_try goto_line pop_mark "
    "read_mini file_status skip_white bobp flush input_pending insert_file keymap_p what_char "
    "recenter bufferp get_key_function dump_bindings undefinekey getpid update "
    "skip_word_chars skip_non_word_chars bskip_word_chars bskip_non_word_chars which_key "
    "whitespace enlargewin splitwindow file_time_compare xform_region skip_chars "
    "command_line_arg set_file_translation mkdir rmdir append_region_to_file autosave "
    "autosaveall backward_paragraph blank_rect bskip_chars buffer_list check_region copy_rect "
    "define_word delbuf delete_file directory evalbuffer expand_filename filechgondsk "
    "forward_paragraph getkey indent_line insert_rect kill_rect make_keymap map_input "
    "narrow_to_region narrow open_rect quit_tev read_file read_with_completion set_abort_char "
    "suspend ungetkey buffer_keystring use_keymap what_mode widen widen_region window_line "
    "write_buffer write_region_to_file count_chars get_yes_no rename_file change_default_dir "
    "prefix_argument set_buffer_hook insert_file_region search_file random core_dump "
    "get_last_macro msdos_fixup_dirspec set_top_status_line enable_top_status_line "
    "create_user_mark goto_user_mark move_user_mark user_mark_buffer list_abbrev_tables "
    "use_abbrev_table create_abbrev_table define_abbrev abbrev_table_p dump_abbrev_table "
    "what_abbrev_table delete_abbrev_table set_column_colors set_color_object "
    "translate_region set_current_kbd_command find_matching_delimiter blink_match "
    "parse_to_point set_syntax_flags define_syntax use_syntax_table create_syntax_table "
    "define_keywords_n set_expansion_hook get_doc_string clear_message Status_Line_String "
    "MINIBUFFER_ACTIVE DISPLAY_EIGHT_BIT TEV_CSI what_line BLINK WRAP_INDENTS TAB_DEFAULT "
    "C_INDENT IGNORE_BEEP ADD_NEWLINE LASTKEY C_BRA_NEWLINE DISPLAY_TIME WANT_EOB WRAP "
    "META_CHAR DEC_8BIT_HACK C_BRACE NUMLOCK_IS_GOLD MAIN_ARGC BATCH TAB SELECTIVE_DISPLAY "
    "LAST_CHAR MAX_HITS CASE_SEARCH POINT MESSAGE_BUFFER IGNORE_USER_ABORT KILL_LINE_FEATURE "
    "SCREEN_HEIGHT SCREEN_WIDTH TEV_LIBRARY TEV_ROOT LINENUMBERS ALT_CHAR MOUSE_X MOUSE_Y "
    "MOUSE_DELTA_TIME MOUSE_BUTTON MOUSE_EVENT_TYPE MOUSE_STATE HIGHLIGHT HORIZONTAL_PAN "
    "C_COMMENT_HINT WANT_SYNTAX_HIGHLIGHT TOP_WINDOW_ROW DEFINING_MACRO EXECUTING_MACRO "
    "LAST_KBD_COMMAND CURRENT_KBD_COMMAND DOLLAR_CHARACTER _tev_version UTF8_MODE SECURE_MODE ";

// One string serves both builds, so a change that affects just one of them needs a second string
// and its own row below. CASE_SEARCH also appears in the Tev orders; positions are compared within
// one table, so the repeated name does not clash.
const char *const TevLine_Both =
    "fsearch bsearch ffind bfind bol_fsearch bol_bsearch fsearch_char bsearch_char ffind_char "
    "bfind_char bol_fsearch_char bol_bsearch_char replace replace_chars regexp_nth_match "
    "replace_match re_fsearch re_bsearch CASE_SEARCH REPLACE_PRESERVE_CASE_INTERNAL ";

// One expectation: which table, in which build, holds which names in which order.
struct Layout {
  // Passed to tev_intrinsic_layout as the key of the table, and printed when the comparison fails.
  const char *table;
  // One of the TEV_BUILD_ constants. It is an argument and not a compile-time switch, so a single
  // test run checks the layouts of both builds.
  int build;
  const char *names;  // empty: the editor has no such table in the build
};

// Each table appears once per build. The Mouse rows expect an empty list, so they fail if the
// editor ever reports records for that table.
const Layout Layouts[] = {
    {"Tev", TEV_BUILD_DOS, Tev_Dos},
    {"Tev", TEV_BUILD_WIN, Tev_Win},
    {"TevLine", TEV_BUILD_DOS, TevLine_Both},
    {"TevLine", TEV_BUILD_WIN, TevLine_Both},
    // The console front end's own table (dosmouse_test has its layout).
    {"Mouse", TEV_BUILD_DOS, ""},
    {"Mouse", TEV_BUILD_WIN, ""},
};

// Whole vectors are compared, so a missing or extra name fails as surely as a swapped pair.
// EXPECT_EQ does not stop the loop, which lets one run report the mismatches of several rows, and
// the streamed table name and build tell them apart.
TEST(IntrinsicLayout, EachBuildKeepsItsOrder) {
  for (const Layout &l : Layouts)
    EXPECT_EQ(tev_intrinsic_layout(l.table, l.build), words(l.names)) << l.table << " in build " << l.build;
}

} // namespace
