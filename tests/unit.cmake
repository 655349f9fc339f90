# Every tests/unit/NAME_test.cpp becomes the GoogleTest program NAME_test.
if(TEV_TESTS AND NOT TEV_FUZZ)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  file(GLOB TEV_UNIT_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/*_test.cpp)
  foreach(src ${TEV_UNIT_TESTS})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE tev GTest::gtest GTest::gtest_main)
    target_compile_definitions(${name} PRIVATE
      TEV_SOURCE_DIR="${CMAKE_SOURCE_DIR}" TEV_BINARY_DIR="${CMAKE_BINARY_DIR}")
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30
      PROPERTIES ENVIRONMENT "TEV_BUILD=${CMAKE_BINARY_DIR}")
  endforeach()
endif()
