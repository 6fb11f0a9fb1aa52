# One static library per folder, built from every source file in it, so that adding a
# class never means editing a build file.
function(kestrova_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# The folder's tests/ subfolder becomes one test program. Every test runs in a process of
# its own whose machine, user and runtime roots are fresh temporary folders (testing/).
# GUI marks programs that need a display; the test command runs all of them under Xvfb.
function(kestrova_tests name)
  cmake_parse_arguments(ARG "GUI" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  if(ARG_GUI)
    set(main kestrova_gui_test_main)
  else()
    set(main kestrova_test_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} ${main} GTest::gtest GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    KESTROVA_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
    KESTROVA_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES
      TIMEOUT 120
      ENVIRONMENT "KESTROVA_LIBRARY_PATH=${CMAKE_BINARY_DIR}/bin;LANG=C.UTF-8;NO_AT_BRIDGE=1;GDK_BACKEND=x11")
endfunction()
