# The Wine tests of wtev.exe and cmdrelay.exe (a Windows tree only). One
# fixture makes the Wine prefix the tests copy; each test then runs in a
# prefix and, when it needs one, an Xvfb of its own.
find_program(TEV_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(TEV_WINE NAMES wine64 wine)
if(NOT TEV_WINE)
  message(STATUS "wine not found: the Wine tests are not built")
  return()
endif()
set(TEV_WINE_TEMPLATE ${CMAKE_BINARY_DIR}/wine-template)
set(TEV_WINE_ENV
  WINE=${TEV_WINE} WTEV_EXE=$<TARGET_FILE:wtev> CMDRELAY_EXE=$<TARGET_FILE:cmdrelay>
  TEV_SOURCE=${CMAKE_SOURCE_DIR} WINE_TEMPLATE=${TEV_WINE_TEMPLATE})
add_test(NAME mswin_prefix
  COMMAND ${CMAKE_COMMAND} -E env ${TEV_WINE_ENV} sh ${CMAKE_SOURCE_DIR}/tests/mswin/prefix.sh)
set_tests_properties(mswin_prefix PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 180)
foreach(t batch window badini)
  add_test(NAME mswin_${t}
    COMMAND ${CMAKE_COMMAND} -E env ${TEV_WINE_ENV} bash ${CMAKE_SOURCE_DIR}/tests/mswin/${t}.sh)
  set_tests_properties(mswin_${t} PROPERTIES FIXTURES_REQUIRED wine_prefix TIMEOUT 180)
endforeach()
