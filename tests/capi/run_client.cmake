# Runs a client program of the C interface in a scratch directory of its own, which
# holds the Log.qzi that the program's logging reads and lies on the file search's PATH;
# passes when the program reports every check passed.
# Variables: PROGRAM, SCRATCH_PARENT, NAME, EMULATOR (for a Windows or cross-built
# program); for a program to build first with clang for the MSVC ABI (MSVC_CLIENT):
# SOURCE, INCLUDE_DIR, IMPORT_LIBRARIES, DLL_DIR (where the DLLs are), WINE_CRT_INCLUDE
# (folders), WINE_CRT_LIBRARIES, COMPILER, LINKER.
include(${CMAKE_CURRENT_LIST_DIR}/../support/TestScript.cmake)
qzutil_scratch_begin(${NAME})

if(MSVC_CLIENT)
  # What a client built with Visual C++ sees: the MSVC ABI and C runtime, the DLLs'
  # import libraries, and nothing of mingw's.
  set(object ${WORK_DIR}/c_client.obj)
  set(system_includes)
  foreach(folder IN LISTS WINE_CRT_INCLUDE)
    list(APPEND system_includes -isystem ${folder})
  endforeach()
  qzutil_run(${COMPILER} --target=x86_64-pc-windows-msvc -std=c11 -Wall -Wextra -pedantic
    -Werror -nostdinc ${system_includes} -I${INCLUDE_DIR} -c ${SOURCE} -o ${object})
  set(PROGRAM ${WORK_DIR}/c_client_msvc.exe)
  qzutil_run(${LINKER} -nologo -subsystem:console -entry:mainCRTStartup -out:${PROGRAM}
    ${object} ${IMPORT_LIBRARIES} ${WINE_CRT_LIBRARIES})
endif()

string(REPLACE "\\" "/" work_dir ${WORK_DIR})
file(WRITE ${WORK_DIR}/Log.qzi "[CClient]\nlogFileName = ${work_dir}/cclient.log\n"
  "logErrorFileName = ${work_dir}/cclient.err\nlogFileNameExport = ${work_dir}/cclient.exp\n"
  "logLevel = 5\nlogMode = file\n")
if(PROGRAM MATCHES "\\.exe$")
  # In Windows form (Wine's drive Z: is /): the logging's search for Log.qzi passes over
  # a PATH entry in Unix form.
  string(REPLACE "/" "\\" windows_work_dir "Z:${work_dir}")
  set(ENV{WINEPATH} "${windows_work_dir};${DLL_DIR};$ENV{WINEPATH}")
else()
  set(ENV{PATH} "${WORK_DIR}:$ENV{PATH}")
endif()
qzutil_run(${EMULATOR} ${PROGRAM} ${WORK_DIR})
if(NOT output MATCHES "c_client: ([0-9]+) of ([0-9]+) checks passed" OR
   NOT CMAKE_MATCH_1 EQUAL CMAKE_MATCH_2)
  qzutil_fail("the client did not pass every check:\n${output}")
endif()
message(STATUS "${output}")
qzutil_scratch_end()
