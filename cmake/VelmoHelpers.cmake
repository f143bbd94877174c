# Small helpers shared by the folders' CMakeLists.

# velmo_add_subdirectories(): adds every direct sub-folder that has a CMakeLists.txt,
# so a new subsystem or test folder needs no edit of its parent.
function(velmo_add_subdirectories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# velmo_add_library(name): one static library of ours (position independent, warnings as
# errors); the shared library links every such library whole.
function(velmo_add_library name)
  add_library(${name} STATIC)
  target_link_libraries(${name} PRIVATE velmo_warnings)
  set_property(GLOBAL APPEND PROPERTY VELMO_LIBRARIES ${name})
endfunction()

# velmo_add_test(NAME name SOURCES a.cpp b.cpp [LIBS extra...]): one GoogleTest program,
# its cases registered with ctest one by one.
function(velmo_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE velmo_core velmo_warnings velmo_test_support GTest::gtest_main GTest::gmock ${T_LIBS})
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES ENVIRONMENT "VELMO_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data")
endfunction()

# velmo_add_fuzzer(NAME name SOURCES a.cpp): one libFuzzer program (fuzz build only).
function(velmo_add_fuzzer)
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE velmo_core velmo_warnings ${F_LIBS})
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
endfunction()
