# The file layer's read-and-write benchmark driver (see bench/files.sh).
add_executable(files_bench ${CMAKE_SOURCE_DIR}/bench/files_bench.cpp)
target_link_libraries(files_bench PRIVATE tev_dos)
