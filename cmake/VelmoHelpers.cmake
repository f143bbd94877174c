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
# errors) made of the folder the call stands in; the shared library links every such library
# whole.
#
# Layering the build enforces: the library's users (and the library itself) see only its own
# headers, under the same "<folder>/x.h" names as in src/. Each library gets an include tree
# of its own in the build folder holding links to its folder's entries (without sub-folders
# that are libraries of their own), so "#include "bridge/JavaAPI.h"" compiles only in a target
# that links velmo_bridge, directly or through what it links. Every header is also compiled on
# its own inside its library, so a header-only folder cannot include sideways either, and
# every header stands on its own includes.
function(velmo_add_library name)
  add_library(${name} STATIC)
  target_link_libraries(${name} PRIVATE velmo_warnings)
  set_property(GLOBAL APPEND PROPERTY VELMO_LIBRARIES ${name})

  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  set(include_root ${PROJECT_BINARY_DIR}/include/${name})
  file(REMOVE_RECURSE ${include_root})
  file(MAKE_DIRECTORY ${include_root}/${folder})
  target_include_directories(${name} PUBLIC ${include_root})

  file(GLOB entries LIST_DIRECTORIES true CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*)
  set(header_check_dir ${CMAKE_CURRENT_BINARY_DIR}/header_check)
  set(headers "")
  foreach(entry IN LISTS entries)
    set(path ${CMAKE_CURRENT_SOURCE_DIR}/${entry})
    if(entry STREQUAL "CMakeLists.txt" OR (IS_DIRECTORY ${path} AND EXISTS ${path}/CMakeLists.txt))
      continue()
    endif()
    file(CREATE_LINK ${path} ${include_root}/${folder}/${entry} SYMBOLIC)
    if(IS_DIRECTORY ${path})
      file(GLOB_RECURSE inner CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${path}/*.h)
      list(APPEND headers ${inner})
    elseif(entry MATCHES "\\.h$")
      list(APPEND headers ${entry})
    endif()
  endforeach()
  foreach(header IN LISTS headers)
    string(MAKE_C_IDENTIFIER ${header} stem)
    set(check ${header_check_dir}/${stem}.cpp)
    set(text "#include \"${folder}/${header}\"\n")
    if(EXISTS ${check})
      file(READ ${check} old_text)
    endif()
    if(NOT EXISTS ${check} OR NOT old_text STREQUAL text)
      file(WRITE ${check} "${text}")
    endif()
    if(VELMO_HEADER_CHECKS)
      target_sources(${name} PRIVATE ${check})
    endif()
  endforeach()
  if(NOT VELMO_HEADER_CHECKS)
    # A folder of headers alone still makes a library.
    configure_file(${PROJECT_SOURCE_DIR}/cmake/empty.cpp.in ${header_check_dir}/empty.cpp COPYONLY)
    target_sources(${name} PRIVATE ${header_check_dir}/empty.cpp)
  endif()
endfunction()

# velmo_add_test(NAME name SOURCES a.cpp b.cpp [LIBS extra...] [FILTER gtest-filter]): one
# GoogleTest program, its cases registered with ctest one by one (those FILTER selects, when
# given; e.g. "-A.x:B.y" leaves two cases to a registration of their own).
function(velmo_add_test)
  cmake_parse_arguments(T "" "NAME;FILTER" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE velmo_core velmo_warnings velmo_test_support GTest::gtest_main GTest::gmock ${T_LIBS})
  set(filter "")
  if(T_FILTER)
    set(filter TEST_FILTER "${T_FILTER}")
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES ${filter}
    PROPERTIES ENVIRONMENT "VELMO_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data")
endfunction()

# velmo_add_fuzzer(NAME name SOURCES a.cpp): one libFuzzer program (fuzz build only).
function(velmo_add_fuzzer)
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE velmo_core velmo_warnings ${F_LIBS})
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
endfunction()
