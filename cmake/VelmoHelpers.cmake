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

# velmo_add_library(name [INTERNAL header...]): one static library of ours (position
# independent, warnings as errors) made of the folder the call stands in; the shared library
# links every such library whole.
#
# Layering the build enforces:
# - The library's users (and the library itself) see only its own headers, under the same
#   "<folder>/x.h" names as in src/. Each library gets an include tree of its own in the build
#   folder holding links to its folder's headers (without sub-folders that are libraries of
#   their own), so "#include "bridge/JavaAPI.h"" compiles only in a target that links
#   velmo_bridge, directly or through what it links PUBLIC.
# - INTERNAL headers (named relative to the folder) are linked into a second tree that only
#   the library itself sees; velmo_use_internal_headers() lends it to a test or benchmark.
# - Before the library compiles, every source and header of its folder is scanned
#   (check_includes.cmake): an include that climbs out of a folder ("../") or resolves beside
#   the including file instead of through the include trees fails the build.
# - Every header is also compiled on its own inside its library (VELMO_HEADER_CHECKS), so a
#   header-only folder cannot include sideways either, and every header stands on its own
#   includes.
function(velmo_add_library name)
  cmake_parse_arguments(L "" "" "INTERNAL" ${ARGN})
  add_library(${name} STATIC)
  target_link_libraries(${name} PRIVATE velmo_warnings)
  set_property(GLOBAL APPEND PROPERTY VELMO_LIBRARIES ${name})

  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  set(include_root ${PROJECT_BINARY_DIR}/include/${name})
  set(internal_root ${PROJECT_BINARY_DIR}/internal/${name})
  file(REMOVE_RECURSE ${include_root} ${internal_root})
  file(MAKE_DIRECTORY ${include_root}/${folder} ${internal_root}/${folder})
  target_include_directories(${name} PUBLIC ${include_root} PRIVATE ${internal_root})

  # The folder's own files: everything below it except sub-folders that are libraries.
  file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/CMakeLists.txt)
  set(libraries_below "")
  foreach(file IN LISTS files)
    if(file MATCHES "^(.+)/CMakeLists.txt$")
      list(APPEND libraries_below ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set(headers "")
  set(scanned "")
  foreach(file IN LISTS files)
    set(own TRUE)
    foreach(below IN LISTS libraries_below)
      string(FIND "${file}" "${below}/" at)
      if(at EQUAL 0)
        set(own FALSE)
      endif()
    endforeach()
    if(NOT own OR file MATCHES "CMakeLists.txt$")
      continue()
    endif()
    list(APPEND scanned ${CMAKE_CURRENT_SOURCE_DIR}/${file})
    if(file MATCHES "\\.h$")
      list(APPEND headers ${file})
    endif()
  endforeach()
  foreach(internal IN LISTS L_INTERNAL)
    if(NOT internal IN_LIST headers)
      message(FATAL_ERROR "${name}: internal header ${internal} is not a header of ${folder}/")
    endif()
  endforeach()
  foreach(header IN LISTS headers)
    if(header IN_LIST L_INTERNAL)
      set(root ${internal_root})
    else()
      set(root ${include_root})
    endif()
    get_filename_component(header_dir ${root}/${folder}/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${header_dir})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${root}/${folder}/${header} SYMBOLIC)
  endforeach()

  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}_includes.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} "-DFILES=${scanned}" -DSTAMP=${stamp} -P ${PROJECT_SOURCE_DIR}/cmake/check_includes.cmake
    DEPENDS ${scanned} ${PROJECT_SOURCE_DIR}/cmake/check_includes.cmake
    COMMENT "Checking the includes of ${name}" VERBATIM)
  add_custom_target(${name}_includes DEPENDS ${stamp})
  add_dependencies(${name} ${name}_includes)

  set(header_check_dir ${CMAKE_CURRENT_BINARY_DIR}/header_check)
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

# velmo_use_internal_headers(target library): lets a test or benchmark of one library's
# internals include that library's INTERNAL headers.
function(velmo_use_internal_headers target library)
  target_include_directories(${target} PRIVATE ${PROJECT_BINARY_DIR}/internal/${library})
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
