# Every tests/cmdloop/NAME.kl runs as `tev386 -script NAME.kl` with the keys
# of NAME.keys (a printf format, one key a line) coming through a pipe. Start-up
# reads standard input into "*stdin*" and then reads keys from descriptor 2,
# so the pipe is given as descriptor 2 and standard input is empty; the
# script reports through its assertions and the exit status (77: skipped).
if(TEV_TESTS AND NOT TEV_FUZZ)
  file(GLOB TEV_CMDLOOP_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/cmdloop/*.kl)
  foreach(script ${TEV_CMDLOOP_TESTS})
    get_filename_component(name ${script} NAME_WE)
    get_filename_component(dir ${script} DIRECTORY)
    set(work ${CMAKE_BINARY_DIR}/cmdloop-work/${name})
    add_test(NAME cmdloop_${name}
      COMMAND ${CMAKE_COMMAND} -E env
              TEV_LIBRARY=${CMAKE_SOURCE_DIR}/lib,${CMAKE_SOURCE_DIR}/tests/scripts/lib
              sh -c "rm -rf '${work}' && mkdir -p '${work}' && cd '${work}' && printf \"$(cat \"$2\")\" | \"$0\" -script \"$1\" 2<&0 </dev/null >out.txt; status=$?; cat out.txt; grep -q '^SKIP' out.txt && exit 77; exit $status"
              $<TARGET_FILE:tev386> ${script} ${dir}/${name}.keys)
    set_tests_properties(cmdloop_${name} PROPERTIES TIMEOUT 60 SKIP_RETURN_CODE 77)
  endforeach()

  # Mode cases as data: the keys of modes/NAME.keys are typed into a copy of
  # modes/NAME.EXT (its extension or first line chooses the mode) by
  # modes/run.kl, and the buffer must then read as modes/NAME.want.
  file(GLOB TEV_MODE_CASES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/cmdloop/modes/*.keys)
  foreach(keys ${TEV_MODE_CASES})
    get_filename_component(name ${keys} NAME_WE)
    get_filename_component(dir ${keys} DIRECTORY)
    file(GLOB input ${dir}/${name}.*)
    list(FILTER input EXCLUDE REGEX "[.](keys|want)$")
    set(work ${CMAKE_BINARY_DIR}/cmdloop-work/mode_${name})
    add_test(NAME cmdloop_mode_${name}
      COMMAND ${CMAKE_COMMAND} -E env
              TEV_LIBRARY=${CMAKE_SOURCE_DIR}/lib,${CMAKE_SOURCE_DIR}/tests/scripts/lib
              TEV_CASE_WANT=${dir}/${name}.want
              sh -c "rm -rf '${work}' && mkdir -p '${work}' && cd '${work}' && cp \"$3\" . && printf \"$(cat \"$2\")\" | \"$0\" -script \"$1\" \"$(basename \"$3\")\" 2<&0 </dev/null >out.txt; status=$?; cat out.txt; grep -q '^SKIP' out.txt && exit 77; exit $status"
              $<TARGET_FILE:tev386> ${dir}/run.kl ${keys} ${input})
    set_tests_properties(cmdloop_mode_${name} PROPERTIES TIMEOUT 60 SKIP_RETURN_CODE 77)
  endforeach()
endif()
