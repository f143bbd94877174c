# cmake -DCOMPILER=c++ -DHEADER=a/b.h -DEXPECT=found|missing -DPROBE=file.cpp -DINCLUDES=dirs
#   -P include_probe.cmake
# Compiles one #include with the given include directories; passes when the header is
# reachable (found) or when the compiler reports it missing (missing).
#
# cmake -DCOMPILER=c++ -DHEADER=../a/b.h -DEXPECT=refused|passes -DPROBE=file.cpp
#   -DBESIDE=src/folder -DSCAN=check_includes.cmake -P include_probe.cmake
# Runs the build's include scan on a probe standing for a source of src/folder; "refused"
# rows also show the compiler itself would take the include there (so only the scan holds
# the wall).
file(WRITE ${PROBE} "#include \"${HEADER}\"\n")
if(EXPECT STREQUAL "refused" OR EXPECT STREQUAL "passes")
  execute_process(COMMAND ${CMAKE_COMMAND} -DFILES=${PROBE} -DBESIDE=${BESIDE} -P ${SCAN}
                  RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(EXPECT STREQUAL "passes" AND NOT result EQUAL 0)
    message(FATAL_ERROR "${HEADER} should pass the scan:\n${errors}")
  elseif(EXPECT STREQUAL "refused")
    if(result EQUAL 0)
      message(FATAL_ERROR "${HEADER} passed the include scan from ${BESIDE}")
    endif()
    if(NOT EXISTS ${BESIDE}/${HEADER})
      message(FATAL_ERROR "${HEADER} does not exist beside ${BESIDE}: the row tests nothing")
    endif()
    message(STATUS "refused as it should be:\n${errors}")
  endif()
  return()
endif()
set(flags "")
foreach(dir IN LISTS INCLUDES)
  list(APPEND flags "-I${dir}")
endforeach()
execute_process(COMMAND ${COMPILER} -std=c++20 -fsyntax-only -DGLM_ENABLE_EXPERIMENTAL ${flags} ${PROBE}
                RESULT_VARIABLE result ERROR_VARIABLE errors)
if(EXPECT STREQUAL "found" AND NOT result EQUAL 0)
  message(FATAL_ERROR "${HEADER} should compile here:\n${errors}")
elseif(EXPECT STREQUAL "missing")
  if(result EQUAL 0)
    message(FATAL_ERROR "${HEADER} compiled, but this library does not build on its folder")
  endif()
  string(FIND "${errors}" "${HEADER}: No such file or directory" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${HEADER} failed for another reason:\n${errors}")
  endif()
  message(STATUS "refused as it should be:\n${errors}")
endif()
