# Terminal cases of faults found by using the editor for real:
# `tests/term/test_dogfood.py CASE WORKDIR`, run like the cases of term.cmake.
if(TEV_TESTS AND NOT TEV_FUZZ)
  find_package(Python3 COMPONENTS Interpreter)
  if(NOT Python3_Interpreter_FOUND)
    return()
  endif()

  function(dogfood_case name)
    add_test(NAME dogfood_${name}
      COMMAND ${CMAKE_COMMAND} -E env
              TEV386=$<TARGET_FILE:tev386>
              TEV_TERM_LIBRARY=${CMAKE_SOURCE_DIR}/lib
              ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/term/test_dogfood.py
              ${name} ${CMAKE_BINARY_DIR}/term-work/dogfood_${name})
    set_tests_properties(dogfood_${name} PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77 LABELS term)
  endfunction()

  dogfood_case(paste_keeps_every_byte)
  dogfood_case(typed_a_grave_inserts_itself)
  dogfood_case(suspend_without_job_control_runs_the_shell)
endif()
