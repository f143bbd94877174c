# Runs velmo-preview on a script and compares its standard output with the expected
# messages exactly. -DPREVIEW=... -DSCRIPT=... -DDATA=... -DEXPECTED="a;b;c" [-DEXPECTED_RC=1]
execute_process(COMMAND ${PREVIEW} --data ${DATA} --size 640x480 --script ${SCRIPT}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
string(REPLACE ";" "\n" expected "${EXPECTED}")
set(expected "${expected}\n")
if(NOT DEFINED EXPECTED_RC)
  set(EXPECTED_RC 0)
endif()
if(NOT rc EQUAL EXPECTED_RC)
  message(FATAL_ERROR "velmo-preview exited with ${rc}\n${err}")
endif()
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "velmo-preview printed\n${out}\ninstead of\n${expected}\nlog:\n${err}")
endif()
