# The qzutil program as a process: exit codes, standard output and standard error kept
# apart, and binary records passing unchanged through standard input and output (on
# Windows these are text streams unless the tool says otherwise).
# Variables: TOOL, EMULATOR (may be empty), SCRATCH_PARENT.
include(${CMAKE_CURRENT_LIST_DIR}/../support/TestScript.cmake)
qzutil_scratch_begin(tool_process)

# Runs the tool; `expected_exit` and regular expressions for both streams must match.
function(expect expected_exit stdout_pattern stderr_pattern)
  cmake_parse_arguments(PARSE_ARGV 3 run "" "INPUT;OUTPUT" "ARGS")
  set(redirections)
  if(run_INPUT)
    list(APPEND redirections INPUT_FILE ${run_INPUT})
  endif()
  if(run_OUTPUT)
    list(APPEND redirections OUTPUT_FILE ${run_OUTPUT})
  else()
    list(APPEND redirections OUTPUT_VARIABLE stdout)
  endif()
  execute_process(COMMAND ${EMULATOR} ${TOOL} ${run_ARGS} ${redirections}
    RESULT_VARIABLE exit_code ERROR_VARIABLE stderr)
  if(NOT exit_code EQUAL expected_exit OR NOT "${stdout}" MATCHES "${stdout_pattern}"
     OR NOT "${stderr}" MATCHES "${stderr_pattern}")
    qzutil_fail("qzutil ${run_ARGS}: exit ${exit_code} (expected ${expected_exit})\n\
standard output: ${stdout}\nstandard error: ${stderr}")
  endif()
endfunction()

# 10 and 26 are a line feed and the byte that ends a text stream on Windows.
file(WRITE ${WORK_DIR}/in.json "{\"lines\": \"a\\nb\\r\\n\", \"ten\": 10, \"stop\": 26}")

expect(0 "^$" "^$" ARGS from-json ${WORK_DIR}/in.json - OUTPUT ${WORK_DIR}/piped.bin)
expect(0 "1 record, depth 1, " "^$" ARGS check ${WORK_DIR}/piped.bin)
expect(0 "^$" "^$" ARGS to-json - - INPUT ${WORK_DIR}/piped.bin OUTPUT ${WORK_DIR}/back.json)
expect(0 "^$" "^$" ARGS from-json - ${WORK_DIR}/again.bin INPUT ${WORK_DIR}/back.json)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/piped.bin
  ${WORK_DIR}/again.bin RESULT_VARIABLE different)
if(different)
  qzutil_fail("records written to standard output differ from those written to a file")
endif()

expect(1 "^$" "^qzutil check: '.*in.json': record 1 at offset 0: fault at offset 0: unknown type code\n$"
  ARGS check ${WORK_DIR}/in.json)
expect(1 "^$" "^qzutil from-json: standard input: \\$ at offset 0 \\(line 1, column 1\\): syntax error"
  ARGS from-json - -
  INPUT ${WORK_DIR}/piped.bin)
expect(2 "^$" "^qzutil dump: missing operand\n" ARGS dump)
expect(2 "^$" "give the access code with --code" ARGS export-read ${WORK_DIR}/in.json
  INPUT ${WORK_DIR}/in.json)
expect(0 "^usage: qzutil COMMAND" "^$" ARGS --help)

# The logging configuration named in the environment, as a service's start script does.
file(WRITE ${WORK_DIR}/service.qzi "[Net]\nlogLevel = 2\n")
set(ENV{QZUTIL_LOG_CONFIG} ${WORK_DIR}/service.qzi)
expect(0 "service.qzi, named by the environment variable QZUTIL_LOG_CONFIG\n.*\n\\[Net\\]\n  level       2 \\(errors, warnings\\)\n"
  "^$" ARGS log-config)
set(ENV{QZUTIL_LOG_CONFIG} ${WORK_DIR}/absent.qzi)
expect(1 "absent.qzi, named by the environment variable QZUTIL_LOG_CONFIG, CANNOT BE READ" "^$"
  ARGS log-config Net)
unset(ENV{QZUTIL_LOG_CONFIG})

# Texts from elsewhere: a byte-order mark before a number, UTF-16.
string(ASCII 239 187 191 byte_order_mark)
file(WRITE ${WORK_DIR}/marked.json "${byte_order_mark}42")
expect(0 "^$" "^$" ARGS from-json ${WORK_DIR}/marked.json ${WORK_DIR}/marked.bin)
expect(0 "^42\n$" "^$" ARGS to-json ${WORK_DIR}/marked.bin -)
string(ASCII 255 254 91 utf16_start)
file(WRITE ${WORK_DIR}/wide.json "${utf16_start}")
expect(1 "^$" "^qzutil from-json: '.*wide.json': offset 0 \\(line 1, column 1\\): the text is UTF-16"
  ARGS from-json ${WORK_DIR}/wide.json -)
if(NOT EMULATOR)
  # A full disk under standard output.
  expect(1 "" "^qzutil dump: cannot write to standard output: No space left on device\n$"
    ARGS dump ${WORK_DIR}/piped.bin OUTPUT /dev/full)
endif()

qzutil_scratch_end()
