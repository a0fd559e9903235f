# Compiles subscripts.cpp, a client subscripting handles with every integer type and
# every kind of text and includes every public C++ header, with each compiler named in
# COMPILERS at -Werror with the warnings strict clients turn on; fails on the first
# diagnostic. Run with -DCOMPILERS= -DINCLUDE_DIR= -DSOURCE=.
foreach(compiler IN LISTS COMPILERS)
  execute_process(COMMAND ${compiler} -std=c++17 -fsyntax-only -Wall -Wextra -pedantic
    -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast -Werror -I${INCLUDE_DIR} ${SOURCE} RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${compiler} refused the subscripts:\n${errors}")
  endif()
  message(STATUS "${compiler}: every subscript compiles cleanly")
endforeach()
