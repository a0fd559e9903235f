# Makes the package of the build tree with CPack (a .deb on Linux, a .zip on Windows)
# and checks that it holds what an installation holds.
# Variables: BUILD_DIR, SCRATCH_PARENT, GENERATOR, EXPECTED (the paths that must be in it),
# ARCHITECTURE (a .deb's).
include(${CMAKE_CURRENT_LIST_DIR}/../support/TestScript.cmake)
qzutil_scratch_begin(cpack_package)
qzutil_run(${CMAKE_CPACK_COMMAND} --config ${BUILD_DIR}/CPackConfig.cmake -G ${GENERATOR}
  -B ${WORK_DIR})

if(GENERATOR STREQUAL "DEB")
  file(GLOB package ${WORK_DIR}/*.deb)
  execute_process(COMMAND dpkg-deb --contents ${package} OUTPUT_VARIABLE listing)
  execute_process(COMMAND dpkg-deb --field ${package} Depends OUTPUT_VARIABLE depends)
  if(NOT depends MATCHES "libc6")
    qzutil_fail("the package's dependencies were not worked out: '${depends}'")
  endif()
  execute_process(COMMAND dpkg-deb --field ${package} Architecture OUTPUT_VARIABLE architecture
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT architecture STREQUAL ARCHITECTURE)
    qzutil_fail("the package is for '${architecture}', not for '${ARCHITECTURE}'")
  endif()
else()
  file(GLOB package ${WORK_DIR}/*.zip)
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${package} OUTPUT_VARIABLE listing)
endif()
foreach(path ${EXPECTED})
  # A file's line ends with its path, a symbolic link's continues with its target.
  string(FIND "${listing}" "/${path}\n" as_file)
  string(FIND "${listing}" "/${path} -> " as_link)
  if(as_file EQUAL -1 AND as_link EQUAL -1)
    qzutil_fail("${package} lacks ${path}:\n${listing}")
  endif()
endforeach()
message(STATUS "${package} holds every expected file")
qzutil_scratch_end()
