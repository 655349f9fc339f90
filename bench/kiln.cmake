# Kiln beside Lua 5.4 on small programs (see bench/kiln_bench/run.sh).
add_executable(kiln_run ${CMAKE_SOURCE_DIR}/bench/kiln_bench/kiln_run.cpp)
target_link_libraries(kiln_run PRIVATE tev_kiln)
