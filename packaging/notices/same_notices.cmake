# Makes the notices again with the command after "--" into OUTPUT and fails
# unless they are SHIPPED's bytes: the file packed is the one this build's
# link gives, and making it twice gives the same bytes.
#   cmake -DOUTPUT=FILE -DSHIPPED=FILE -P same_notices.cmake -- COMMAND...
set(_command)
set(_after FALSE)
math(EXPR _last "${CMAKE_ARGC} - 1")
foreach(_i RANGE ${_last})
  if(_after)
    list(APPEND _command "${CMAKE_ARGV${_i}}")
  elseif("${CMAKE_ARGV${_i}}" STREQUAL "--")
    set(_after TRUE)
  endif()
endforeach()
execute_process(COMMAND ${_command} --output ${OUTPUT} RESULT_VARIABLE _status)
if(NOT _status EQUAL 0)
  message(FATAL_ERROR "the notices could not be made (${_status})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${SHIPPED} ${OUTPUT} RESULT_VARIABLE _differ)
if(_differ)
  message(FATAL_ERROR "${SHIPPED} is not what the build's link gives now (${OUTPUT}): rebuild")
endif()
file(REMOVE ${OUTPUT})
