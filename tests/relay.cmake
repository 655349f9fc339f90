# The relay program's cases: a driver runs the real cmdrelay in scratch
# directories, with relay_probe standing in for the shell and the programs.
if(TEV_TESTS AND NOT TEV_FUZZ AND TARGET cmdrelay)
  add_executable(relay_probe ${CMAKE_SOURCE_DIR}/tests/relay/relay_probe.cpp)
  add_executable(relay_cases ${CMAKE_SOURCE_DIR}/tests/relay/relay_cases.cpp)
  target_link_libraries(relay_cases PRIVATE GTest::gtest GTest::gtest_main)
  target_compile_definitions(relay_cases PRIVATE
    CMDRELAY_PATH="$<TARGET_FILE:cmdrelay>" RELAY_PROBE_PATH="$<TARGET_FILE:relay_probe>"
    RELAY_SCRATCH_DIR="${CMAKE_BINARY_DIR}/relay-scratch")
  add_dependencies(relay_cases cmdrelay relay_probe)
  gtest_discover_tests(relay_cases DISCOVERY_TIMEOUT 30)
endif()
