# cmake -DCOMPILER=c++ -DHEADER=a/b.h -DEXPECT=found|missing -DPROBE=file.cpp -DINCLUDES=dirs
#   -P include_probe.cmake
# Compiles one #include with the given include directories; passes when the header is
# reachable (found) or when the compiler reports it missing (missing).
file(WRITE ${PROBE} "#include \"${HEADER}\"\n")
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
