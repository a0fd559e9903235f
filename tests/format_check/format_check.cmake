# The compiler checks the arguments of the printf-style level methods: calls.cpp compiles
# cleanly with -Werror=format, and fails with a format diagnostic once a call passes an
# int for "%s". Run with -DCXX_COMPILER= -DINCLUDE_DIR= -DSOURCE= -DSCRATCH_PARENT=.
set(flags -std=c++17 -fsyntax-only -Wall -Werror=format -I${INCLUDE_DIR})
file(MAKE_DIRECTORY ${SCRATCH_PARENT})
string(RANDOM LENGTH 12 suffix)
set(scratch ${SCRATCH_PARENT}/format-check-${suffix})
file(MAKE_DIRECTORY ${scratch})

execute_process(COMMAND ${CXX_COMPILER} ${flags} ${SOURCE}
  WORKING_DIRECTORY ${scratch} RESULT_VARIABLE right_result ERROR_VARIABLE right_errors)
execute_process(COMMAND ${CXX_COMPILER} ${flags} -DWRONG_CALL ${SOURCE}
  WORKING_DIRECTORY ${scratch} RESULT_VARIABLE wrong_result ERROR_VARIABLE wrong_errors)
file(REMOVE_RECURSE ${scratch})

if(NOT right_result EQUAL 0)
  message(FATAL_ERROR "correct calls did not compile:\n${right_errors}")
endif()
if(wrong_result EQUAL 0)
  message(FATAL_ERROR "a call passing an int for %s compiled without a diagnostic")
endif()
if(NOT wrong_errors MATCHES "Werror(=|,-W)format")
  message(FATAL_ERROR "the wrong call failed, but not on its format:\n${wrong_errors}")
endif()
