# Every tests/scripts/NAME.kl runs as `tev386 -script NAME.kl` in a scratch
# directory of its own, with the library of lib/ and the helpers of
# tests/scripts/lib; a script ends with quit_tev on success.
# (lib/ is given with a trailing slash, as users often write it)
if(TEV_TESTS AND NOT TEV_FUZZ)
  file(GLOB TEV_SCRIPT_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/scripts/*.kl)
  foreach(script ${TEV_SCRIPT_TESTS})
    get_filename_component(name ${script} NAME_WE)
    set(work ${CMAKE_BINARY_DIR}/script-work/${name})
    add_test(NAME script_${name}
      COMMAND ${CMAKE_COMMAND} -E env
              TEV_LIBRARY=${CMAKE_SOURCE_DIR}/lib/,${CMAKE_SOURCE_DIR}/tests/scripts/lib
              TEV_TEST_DATA=${CMAKE_SOURCE_DIR}/tests/scripts/data
              sh -c "rm -rf '${work}' && mkdir -p '${work}' && cd '${work}' && exec \"$0\" -script \"$1\" </dev/null"
              $<TARGET_FILE:tev386> ${script})
    set_tests_properties(script_${name} PROPERTIES TIMEOUT 120)
  endforeach()
endif()
