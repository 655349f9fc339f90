# The regular-expression and literal-search driver, timed against grep -c:
#   regexp_bench re 'foo([0-9]+)' FILE     lines matching the pattern (prefilter, then matcher)
#   regexp_bench scan 'foo([0-9]+)' FILE   the same with the matcher on every line
#   regexp_bench lit WORD FILE             lines holding the word
add_executable(regexp_bench ${CMAKE_SOURCE_DIR}/bench/regexp_bench.cpp)
target_link_libraries(regexp_bench PRIVATE tev_kiln)
