# Every tests/unit/NAME_test.cpp becomes the GoogleTest program NAME_test,
# linked with the fewest layers it needs: the interpreter's tests with the
# interpreter alone, the console's tests with the DOS front end on the
# in-memory PC, every other editor test with the editor and the headless
# front end. test_front_end.cpp hands the editor its front end.
if(TEV_TESTS AND NOT TEV_FUZZ)
  find_package(GTest REQUIRED)
  include(GoogleTest)

  set(TEV_TESTS_OF_RELAY relay_test)
  set(TEV_TESTS_OF_PC pckeys_test)
  set(TEV_TESTS_OF_DOS doscons_test dosmouse_test dosshell_test screen_test)

  file(GLOB TEV_UNIT_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/*_test.cpp)
  foreach(src ${TEV_UNIT_TESTS})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    if(name MATCHES "^(kiln|kl[a-z]*)_test$")
      target_link_libraries(${name} PRIVATE tev_kiln)
    elseif(name IN_LIST TEV_TESTS_OF_RELAY)
      target_link_libraries(${name} PRIVATE tev_relay_run)
    elseif(name IN_LIST TEV_TESTS_OF_PC)
      target_link_libraries(${name} PRIVATE tev_pcsim)
    elseif(name IN_LIST TEV_TESTS_OF_DOS)
      target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/unit/test_front_end.cpp)
      target_compile_definitions(${name} PRIVATE TEV_TEST_DOS_FRONT_END)
      target_link_libraries(${name} PRIVATE tev_dos tev_pcsim)
    else()
      target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/unit/test_front_end.cpp)
      target_link_libraries(${name} PRIVATE tev_headless)
    endif()
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main)
    target_compile_definitions(${name} PRIVATE
      TEV_SOURCE_DIR="${CMAKE_SOURCE_DIR}" TEV_BINARY_DIR="${CMAKE_BINARY_DIR}")
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30
      PROPERTIES ENVIRONMENT "TEV_BUILD=${CMAKE_BINARY_DIR}")
  endforeach()
endif()
