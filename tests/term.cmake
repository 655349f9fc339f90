# Whole-program terminal tests: `tests/term/FILE.py CASE WORKDIR` runs the
# real tev386 in a pseudo-terminal read by the harness's own terminal
# emulator (python3, standard library only).
#
# A case with a pending reason is known not to pass yet: while it fails it is
# reported as skipped, and the reason shows as its label in ctest's summary
# (the failure itself is in its output, ctest -V); once it passes it says so,
# and the reason is to be removed here.
if(TEV_TESTS AND NOT TEV_FUZZ)
  find_package(Python3 COMPONENTS Interpreter)
  if(NOT Python3_Interpreter_FOUND)
    message(STATUS "terminal tests: no python3, not registered")
    return()
  endif()

  function(term_case file name pending)
    add_test(NAME term_${name}
      COMMAND ${CMAKE_COMMAND} -E env
              TEV386=$<TARGET_FILE:tev386>
              TEV_TERM_LIBRARY=${CMAKE_SOURCE_DIR}/lib
              "TEV_TERM_PENDING=${pending}"
              ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/term/${file}.py
              ${name} ${CMAKE_BINARY_DIR}/term-work/${name})
    set(labels term)
    if(pending)
      list(APPEND labels "pending: ${pending}")
    endif()
    set_tests_properties(term_${name} PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77 LABELS "${labels}")
  endfunction()


  # file       case                       pending reason ("" = expected to pass)
  term_case(editing  start_shows_file          "")
  term_case(editing  type_mid_line             "")
  term_case(editing  arrows_and_pagedown       "")
  term_case(editing  save_default_binding      "")
  term_case(editing  fast_path_bytes           "")
  term_case(editing  read_only_refusal         "")
  term_case(editing  control_bytes_stay_glyphs "")
  term_case(editing  utf8_type_move_delete     "")
  term_case(editing  utf8_file_name_on_the_status_line "")
  term_case(editing  bracketed_paste_keeps_a_c_file "")
  term_case(session  quit_restores_terminal    "")
  term_case(session  quit_modified_asks        "")
  term_case(session  sighup_autosaves          "")
  term_case(session  sigterm_autosaves         "")
  term_case(session  resize_windows_adapt      "")
  term_case(session  resize_during_prompt      "")
  term_case(minibuffer road_of_one_key         "")
  term_case(scrolling scroll_80x24              "")
  term_case(scrolling scroll_200x60             "")
  term_case(scrolling scroll_two_windows        "")
  term_case(scrolling scroll_bytes              "")
  term_case(signals  repeat_stops_on_abort_key "")
  term_case(signals  repeat_abort_behind_type_ahead "")
  term_case(signals  repeat_sigterm_autosaves  "")
  term_case(signals  repeat_sighup_autosaves   "")
  term_case(signals  repeat_sighup_behind_type_ahead "")
  term_case(signals  script_sighup_autosaves   "")
  term_case(signals  batch_script_sigterm      "")
  term_case(signals  batch_script_sighup       "")
  term_case(signals  batch_key_wait_sigterm    "")
  term_case(signals  batch_save_completes      "")
  # a few seconds of random keys and resizes; the long form is run by hand:
  # tests/term/random_keys.py --minutes 30 --tev386 build-san/tev386
  term_case(random_keys random_keys            "")
  term_case(library  init_file_found           "")
  term_case(library  init_file_missing         "")
  term_case(library  init_file_broken          "")
  term_case(library  init_file_secure          "")
  term_case(library  help_in_words             "")
  term_case(library  long_name_keeps_mode_and_position "")
  term_case(library  plus_line_is_centred      "")
  term_case(library  switch_back_is_centred    "")
  term_case(messages undefined_name            "")
  term_case(messages find_directory            "")
  term_case(messages write_missing_dir         "")
  term_case(messages write_disk_full           "")
  term_case(messages write_permission          "")
  term_case(messages unbound_control_key       "")
  term_case(messages unbound_function_key      "")
  term_case(messages newer_autosave_recovered  "")
  term_case(messages directory_on_command_line "")
  term_case(autosave autosave_while_typing     "")
  term_case(autosave hangup_waits_for_autosave "")
endif()
