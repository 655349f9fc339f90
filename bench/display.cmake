# The display's cost in terminal output: hook calls, rows and cells sent for
# page scrolling, typing and cursor motion on 80x24 and 200x60 screens.
#   display_bench            prints one line per case
add_executable(display_bench ${CMAKE_SOURCE_DIR}/bench/display_bench.cpp)
target_link_libraries(display_bench PRIVATE tev_dos)
