# Fails when a generated reference page differs from what the build prints now.
# -DCOMMAND="tool;args" -DPAGE=docs/x.md
execute_process(COMMAND ${COMMAND} OUTPUT_VARIABLE printed RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${COMMAND} exited with ${rc}")
endif()
file(READ ${PAGE} page)
if(NOT page STREQUAL printed)
  message(FATAL_ERROR "${PAGE} is out of date: run scripts/update-docs and commit the page")
endif()
