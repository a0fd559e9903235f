# Included by the test scripts that CTest runs with cmake -P. Each works in a scratch
# directory of its own under SCRATCH_PARENT (a folder of the build tree, given by the
# test), so that two runs of one build never share one, and removes it at the end,
# whether the script passes or fails.

# Makes the scratch directory and names it in WORK_DIR.
macro(qzutil_scratch_begin name)
  string(RANDOM LENGTH 12 scratch_suffix)
  set(WORK_DIR ${SCRATCH_PARENT}/${name}-${scratch_suffix})
  file(MAKE_DIRECTORY ${WORK_DIR})
endmacro()

# Removes the scratch directory at a successful end.
function(qzutil_scratch_end)
  file(REMOVE_RECURSE ${WORK_DIR})
endfunction()

# Removes the scratch directory and stops the script as failed with `text`.
function(qzutil_fail text)
  qzutil_scratch_end()
  message(FATAL_ERROR "${text}")
endfunction()

# Runs a command that must succeed; its standard output and error, together, are left
# in `output`.
function(qzutil_run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    qzutil_fail("failed (${result}): ${ARGN}\n${output}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()
