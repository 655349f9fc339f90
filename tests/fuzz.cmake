# Every tests/fuzz/NAME.cpp is a libFuzzer target, run by ctest for a bounded
# time on its seed corpus tests/fuzz/corpus/NAME (clang build with TEV_FUZZ only).
if(TEV_FUZZ)
  set(TEV_FUZZ_SECONDS 30 CACHE STRING "Seconds each fuzz target runs under ctest")
  file(GLOB TEV_FUZZERS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/*.cpp)
  foreach(src ${TEV_FUZZERS})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE tev_kiln)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set(corpus ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/${name})
    set(work ${CMAKE_BINARY_DIR}/fuzz-work/${name})
    file(MAKE_DIRECTORY ${work})
    add_test(NAME ${name}
      COMMAND ${name} -max_total_time=${TEV_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048
              -print_final_stats=1 ${work} ${corpus})
  endforeach()
endif()
