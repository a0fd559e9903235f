# Runs one libFuzzer program from its seeds for QZUTIL_FUZZ_SECONDS (default 60; 0 runs
# none) and prints what it did in one line. New inputs collect in OUTPUT/corpus-<target>/,
# its log in OUTPUT/<target>.log and a failing input in OUTPUT/<target>-crash-*.
# Variables: PROGRAM, TARGET, SEEDS, OUTPUT.
set(seconds 60)
if(DEFINED ENV{QZUTIL_FUZZ_SECONDS})
  set(seconds "$ENV{QZUTIL_FUZZ_SECONDS}")
endif()
if(NOT seconds MATCHES "^[0-9]+$")
  message(FATAL_ERROR "QZUTIL_FUZZ_SECONDS must be a whole number of seconds, not '${seconds}'")
endif()
if(seconds EQUAL 0)
  message("fuzz ${TARGET}: fuzzing skipped (QZUTIL_FUZZ_SECONDS=0)")
  return()
endif()

set(corpus ${OUTPUT}/corpus-${TARGET})
set(log ${OUTPUT}/${TARGET}.log)
file(MAKE_DIRECTORY ${corpus})
# A slow input is reported after 30 s and a process above 2 GB of memory fails: the
# decoders' by-design reservations stay far below either. A run that does not end within
# five minutes of its time has hung.
math(EXPR deadline "${seconds} + 300")
execute_process(COMMAND ${PROGRAM} -max_total_time=${seconds} -timeout=30 -rss_limit_mb=2048
  -print_final_stats=1 -artifact_prefix=${OUTPUT}/${TARGET}- ${corpus} ${SEEDS}
  OUTPUT_FILE ${log} ERROR_FILE ${log} RESULT_VARIABLE result TIMEOUT ${deadline})
file(READ ${log} text)
if(NOT result EQUAL 0)
  string(LENGTH "${text}" length)
  if(length GREATER 6000)
    math(EXPR start "${length} - 6000")
    string(SUBSTRING "${text}" ${start} -1 text)
  endif()
  message(FATAL_ERROR "${text}\nfuzz ${TARGET}: FAILED (${result}), see ${log} and the input "
    "${OUTPUT}/${TARGET}-*")
endif()

# The figures of libFuzzer's final statistics, and the coverage it reached last.
foreach(figure number_of_executed_units average_exec_per_sec new_units_added peak_rss_mb)
  string(REGEX MATCH "stat::${figure}: *([0-9]+)" ignored "${text}")
  set(${figure} "${CMAKE_MATCH_1}")
endforeach()
string(REGEX MATCHALL "cov: [0-9]+" coverages "${text}")
list(POP_BACK coverages coverage)
message("fuzz ${TARGET}: ${seconds} s, ${number_of_executed_units} runs "
  "(${average_exec_per_sec}/s), ${new_units_added} new inputs, ${coverage}, "
  "peak ${peak_rss_mb} MB")
