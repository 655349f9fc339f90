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
endif()
