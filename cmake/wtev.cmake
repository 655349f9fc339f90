# The Windows programs, in a tree of their own made with cmake/mingw-w64.cmake:
# wtev.exe (the editor with the window of src/mswin) and cmdrelay.exe, both
# linked statically so that they run under Wine with nothing installed.
add_library(tev_mswin STATIC src/mswin/mswin.cpp src/mswin/mswkeys.cpp src/mswin/mswmenu.cpp)
target_link_libraries(tev_mswin PUBLIC tev_editor_whole tev_relay_run tev_kiln tev_host gdi32 user32)

set(TEV_WIN_LINK -static -static-libgcc -static-libstdc++)
add_executable(wtev src/mswin/wtev_main.cpp)
target_link_libraries(wtev PRIVATE tev_mswin ${TEV_WIN_LINK})
target_link_options(wtev PRIVATE -mwindows)
target_link_libraries(cmdrelay PRIVATE ${TEV_WIN_LINK})

if(TEV_TESTS)
  enable_testing()
  include(${CMAKE_SOURCE_DIR}/tests/mswin/mswin.cmake)
endif()
