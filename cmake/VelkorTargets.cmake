# Helpers shared by the layer folders.

# vl_add_layer(<name> [FOLDERS ...] [DEPS ...]): a static library from every .cpp in the
# calling folder, or in each of the FOLDERS below it where the layer is split
# into parts (never in qt/ subfolders: qt/ views build their own library).
function(vl_add_layer name)
  cmake_parse_arguments(ARG "" "" "DEPS;FOLDERS" ${ARGN})
  if(ARG_FOLDERS)
    # A layer split into folders of its own (its parts) builds them as one.
    set(sources)
    foreach(folder IN LISTS ARG_FOLDERS)
      file(GLOB folder_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
      list(APPEND sources ${folder_sources})
    endforeach()
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# vl_add_test(<name> [GUI] LABELS ... DEPS ... [SOURCES ...]): one GoogleTest
# executable; every test case becomes its own ctest test, so cases run in
# parallel and each in a fresh temporary HOME. GUI tests get a QApplication
# on the offscreen platform.
include(GoogleTest)
function(vl_add_test name)
  cmake_parse_arguments(ARG "GUI" "" "LABELS;DEPS;SOURCES" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(ARG_GUI)
    set(main vl_testmain_gui)
  else()
    set(main vl_testmain)
  endif()
  target_link_libraries(${name} PRIVATE ${main} ${ARG_DEPS})
  if(ARG_GUI)
    # Qt6::Test's per-target macros keep a shared header from being used.
    target_precompile_headers(${name} PRIVATE ${VL_GUI_TEST_PCH_HEADERS})
  else()
    target_precompile_headers(${name} REUSE_FROM ${main})
  endif()
  # Test cases named Slow... carry the label "slow" instead of the
  # executable's labels, so a quick run can leave them out (ctest -LE slow).
  # They get more time than make test's default: gigabytes of data on a
  # busy machine.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    TEST_FILTER "-*.Slow*"
    PROPERTIES LABELS "${ARG_LABELS}")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    TEST_FILTER "*.Slow*"
    PROPERTIES LABELS "slow" TIMEOUT 2400)
endfunction()
