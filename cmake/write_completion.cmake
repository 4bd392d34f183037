# Writes `EXECUTABLE completion SHELL_NAME` to OUTPUT; a failing run fails the build.
# EMULATOR, if given, runs the executable (a cross build's).
execute_process(
  COMMAND ${EMULATOR} ${EXECUTABLE} completion ${SHELL_NAME}
  OUTPUT_FILE ${OUTPUT}.part
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUTPUT}.part)
  message(FATAL_ERROR "${EXECUTABLE} completion ${SHELL_NAME} failed: ${status}")
endif()
file(RENAME ${OUTPUT}.part ${OUTPUT})
