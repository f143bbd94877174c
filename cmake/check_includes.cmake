# cmake "-DFILES=a.cpp;b.h" [-DSTAMP=file] [-DBESIDE=folder] -P check_includes.cmake
#
# The part of the layering the compiler cannot hold: a quoted include is searched first in
# the including file's own folder, so "../ar/ARController.h" or "render/gl.h" from
# src/platform/ would compile past the include trees. Every include of every file must
# name its header through the trees ("<folder>/x.h"): one that climbs ("..") or that
# resolves beside the including file fails, naming both. BESIDE, when given, is the folder
# the files stand for (the layering tests check probes written elsewhere). Writes STAMP
# when every file passes.
set(refused "")
foreach(file IN LISTS FILES)
  if(DEFINED BESIDE)
    set(dir ${BESIDE})
  else()
    get_filename_component(dir ${file} DIRECTORY)
  endif()
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([\"<])([^\">]*)[\">]")
      continue()
    endif()
    set(quote "${CMAKE_MATCH_1}")
    set(header "${CMAKE_MATCH_2}")
    if(quote STREQUAL "<")
      set(named "<${header}>")
    else()
      set(named "\"${header}\"")
    endif()
    if(header MATCHES "(^|/)\\.\\.(/|$)")
      string(APPEND refused "  ${file}: #include ${named} climbs out of its folder\n")
    elseif(quote STREQUAL "\"" AND EXISTS ${dir}/${header})
      string(APPEND refused "  ${file}: #include ${named} resolves beside the file, not through the include trees\n")
    endif()
  endforeach()
endforeach()
if(refused)
  message(FATAL_ERROR "includes that go round the layering (name headers as \"<folder>/x.h\"):\n${refused}")
endif()
if(DEFINED STAMP)
  file(TOUCH ${STAMP})
endif()
