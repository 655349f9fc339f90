# Terminal cases of the start-up script and the file commands:
# `tests/term/find_file.py CASE WORKDIR`, run as the other terminal cases are
# (a case with a pending reason is reported as skipped while it fails).
if(TEV_TESTS AND NOT TEV_FUZZ)
  find_package(Python3 COMPONENTS Interpreter)
  if(NOT Python3_Interpreter_FOUND)
    return()
  endif()

  function(find_file_case name pending)
    add_test(NAME term_${name}
      COMMAND ${CMAKE_COMMAND} -E env
              TEV386=$<TARGET_FILE:tev386>
              TEV_TERM_LIBRARY=${CMAKE_SOURCE_DIR}/lib
              "TEV_TERM_PENDING=${pending}"
              ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/term/find_file.py
              ${name} ${CMAKE_BINARY_DIR}/term-work/${name})
    set(labels term)
    if(pending)
      list(APPEND labels "pending: ${pending}")
    endif()
    set_tests_properties(term_${name} PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77 LABELS "${labels}")
  endfunction()

  # case                                pending reason ("" = expected to pass)
  find_file_case(help_line_and_help_text           "")
  find_file_case(plus_line_goes_to_the_line        "")
  find_file_case(mode_name_in_the_status_line      "")
  find_file_case(ambiguous_tab_lists_the_candidates "")
  find_file_case(write_to_a_new_name               "")
endif()
