# The file layer's read-and-write benchmark driver (see bench/files.sh).
add_executable(files_bench ${CMAKE_SOURCE_DIR}/bench/files_bench.cpp)
tev_link_editor(files_bench tev_dos)
