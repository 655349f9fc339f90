# The text model's benchmark: build, walk and delete a 1,000,000-line buffer.
find_package(benchmark REQUIRED)
add_executable(spine_bench ${CMAKE_SOURCE_DIR}/bench/spine_bench.cpp)
target_link_libraries(spine_bench PRIVATE tev_dos)
target_link_libraries(spine_bench PRIVATE benchmark::benchmark)
