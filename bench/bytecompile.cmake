# Load time from source and from the byte-compiled form, side by side:
# `cmake --build BUILD --target bytecompile_bench_run` (a Release build
# configured with -DTEV_BENCH=ON gives the figures worth quoting).
add_executable(bytecompile_bench ${CMAKE_SOURCE_DIR}/bench/bytecompile_bench.cpp)
target_link_libraries(bytecompile_bench PRIVATE tev_dos)
add_custom_target(bytecompile_bench_run
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bytecompile-bench
  COMMAND bytecompile_bench ${CMAKE_SOURCE_DIR}/lib/site.kl ${CMAKE_BINARY_DIR}/bytecompile-bench
  DEPENDS bytecompile_bench
  USES_TERMINAL)
