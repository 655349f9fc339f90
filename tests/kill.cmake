# Saves killed at random moments: a short bounded form of the kill harness
# (two kills per kind of save, small files). The long form runs by hand:
# tests/kill/run.sh --rounds 100
if(TEV_TESTS AND NOT TEV_FUZZ)
  add_test(NAME kill_saves_short
    COMMAND ${CMAKE_SOURCE_DIR}/tests/kill/run.sh --rounds 2 --size 4 --tev $<TARGET_FILE:tev386>)
  set_tests_properties(kill_saves_short PROPERTIES TIMEOUT 300)
endif()
