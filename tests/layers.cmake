# The one-way layers of src/ (tools/layers.py): no include goes up a layer
# or across front ends, and the list of known violations only shrinks.
if(TEV_TESTS AND NOT TEV_FUZZ)
  find_package(Python3 COMPONENTS Interpreter)
  if(Python3_Interpreter_FOUND)
    add_test(NAME layers_one_way
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/layers.py ${CMAKE_SOURCE_DIR})
  endif()
endif()
