# The Windows programs, in a tree of their own made with cmake/mingw-w64.cmake:
# wtev.exe (the editor with the window of src/mswin) and cmdrelay.exe, both
# linked statically so that they run under Wine with nothing installed.
add_library(win_host STATIC src/host/win32/winfile.cpp)
target_include_directories(win_host PUBLIC ${CMAKE_SOURCE_DIR}/src)

add_library(win_relay STATIC ${TEV_RELAY_PARSE_SOURCES} src/relay/relay_run_win.cpp)
target_link_libraries(win_relay PUBLIC win_host)

add_library(win_kiln STATIC ${TEV_KILN_SOURCES})
target_link_libraries(win_kiln PUBLIC win_relay win_host)

add_library(win_editor STATIC ${TEV_EDITOR_SOURCES})
target_link_libraries(win_editor PUBLIC win_kiln win_host)

add_library(win_mswin STATIC
  src/mswin/mswin.cpp src/mswin/mswkeys.cpp src/mswin/mswmenu.cpp src/mswin/mswstub.cpp)
target_link_libraries(win_mswin PUBLIC win_relay win_kiln win_host)

set(TEV_WIN_LINK -static -static-libgcc -static-libstdc++)
add_executable(wtev src/mswin/wtev_main.cpp)
target_link_libraries(wtev PRIVATE "$<LINK_GROUP:RESCAN,win_editor,win_mswin>" gdi32 user32 ${TEV_WIN_LINK})
target_link_options(wtev PRIVATE -mwindows)

add_executable(cmdrelay src/relay/cmdrelay_main.cpp)
target_link_libraries(cmdrelay PRIVATE win_relay ${TEV_WIN_LINK})

if(TEV_TESTS)
  enable_testing()
  include(${CMAKE_SOURCE_DIR}/tests/mswin/mswin.cmake OPTIONAL)
endif()
