# The compiler checks the arguments of the printf-style logging: each of SOURCES (calls.cpp
# of the C++ methods, calls.c of the C functions, compiled as C11) compiles cleanly with
# -Werror=format, and fails with a format diagnostic once a call passes an int for "%s".
# Run with -DCXX_COMPILER= -DINCLUDE_DIR= -DSOURCES= -DSCRATCH_PARENT=.
file(MAKE_DIRECTORY ${SCRATCH_PARENT})
string(RANDOM LENGTH 12 suffix)
set(scratch ${SCRATCH_PARENT}/format-check-${suffix})
file(MAKE_DIRECTORY ${scratch})

set(problem "")
foreach(source IN LISTS SOURCES)
  if(source MATCHES "\\.c$")
    set(flags -x c -std=c11)
  else()
    set(flags -std=c++17)
  endif()
  list(APPEND flags -fsyntax-only -Wall -Werror=format -I${INCLUDE_DIR})
  execute_process(COMMAND ${CXX_COMPILER} ${flags} ${source}
    WORKING_DIRECTORY ${scratch} RESULT_VARIABLE right_result ERROR_VARIABLE right_errors)
  execute_process(COMMAND ${CXX_COMPILER} ${flags} -DWRONG_CALL ${source}
    WORKING_DIRECTORY ${scratch} RESULT_VARIABLE wrong_result ERROR_VARIABLE wrong_errors)
  if(NOT right_result EQUAL 0)
    set(problem "${source}: correct calls did not compile:\n${right_errors}")
  elseif(wrong_result EQUAL 0)
    set(problem "${source}: a call passing an int for %s compiled without a diagnostic")
  elseif(NOT wrong_errors MATCHES "Werror(=|,-W)format")
    set(problem "${source}: the wrong call failed, but not on its format:\n${wrong_errors}")
  endif()
  if(problem)
    break()
  endif()
endforeach()
file(REMOVE_RECURSE ${scratch})
if(problem)
  message(FATAL_ERROR "${problem}")
endif()
