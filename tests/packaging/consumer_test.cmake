# Builds tests/consumer, an outside project, with the compiler of the library's build
# (and its toolchain file when cross-compiling) and runs its programs. With SUBPROJECT
# the project adds the source tree with add_subdirectory and must get no tests of
# qzutil's and no packaging; otherwise the build tree is installed into a scratch
# prefix first, and the project uses the installed package.
# Variables: BUILD_DIR, SOURCE_DIR, SCRATCH_PARENT, SUBPROJECT, CXX_COMPILER, CXX_FLAGS
# (those of the library's build, such as the sanitizers, which its users must link too),
# BUILD_TYPE, VERSION, EXE_SUFFIX, WITH_JSON (whether the JSON component was built), and
# for a cross build TOOLCHAIN_FILE and EMULATOR.
include(${CMAKE_CURRENT_LIST_DIR}/../support/TestScript.cmake)
set(configure_options -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
  "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" -DWITH_JSON=${WITH_JSON})
if(TOOLCHAIN_FILE)
  list(APPEND configure_options -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE})
endif()

# Built along with the project, the DLLs and the program find the compiler's runtime
# DLLs through WINEPATH; installed, beside the DLLs.
set(wine_path)
foreach(runtime libstdc++-6.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CXX_COMPILER} -print-file-name=${runtime} OUTPUT_VARIABLE found
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(runtime_dir ${found} DIRECTORY)
  list(APPEND wine_path ${runtime_dir})
endforeach()

if(SUBPROJECT)
  qzutil_scratch_begin(subproject_consumer)
  set(programs consumer_subproject)
  # The libraries lie beside the program (Windows) or are found through the build's
  # run path (Linux).
  list(APPEND configure_options -DQZUTIL_SOURCE_DIR=${SOURCE_DIR})
else()
  qzutil_scratch_begin(installed_package_consumer)
  set(programs consumer_cmake consumer_pkgconfig)
  set(prefix ${WORK_DIR}/prefix)
  qzutil_run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
  list(APPEND configure_options -DCMAKE_PREFIX_PATH=${prefix})
  if(TOOLCHAIN_FILE)
    # The toolchain confines package searches to the target's root; name the package.
    list(APPEND configure_options -DQZUtil_DIR=${prefix}/lib/cmake/QZUtil)
  endif()
  set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
  # The programs find the library in the prefix: Linux through LD_LIBRARY_PATH, Wine
  # through WINEPATH, with nothing but what the installation put in bin/.
  set(ENV{LD_LIBRARY_PATH} ${prefix}/lib)
  set(wine_path ${prefix}/bin)
endif()
set(ENV{WINEPATH} "${wine_path}")

qzutil_run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/consumer -B ${WORK_DIR}/build
  ${configure_options})
qzutil_run(${CMAKE_COMMAND} --build ${WORK_DIR}/build --parallel 2)
if(SUBPROJECT)
  qzutil_run(${CMAKE_CTEST_COMMAND} --test-dir ${WORK_DIR}/build -N)
  if(NOT output MATCHES "Total Tests: 0")
    qzutil_fail("the project got tests of qzutil's:\n${output}")
  endif()
  if(EXISTS ${WORK_DIR}/build/CPackConfig.cmake)
    qzutil_fail("qzutil's packaging settings took over the project's")
  endif()
endif()

set(expected "runtime shared, round trip equal, library ${VERSION}\n")
if(WITH_JSON)
  set(expected "json {\"answer\":42}, ${expected}")
endif()
foreach(program IN LISTS programs)
  qzutil_run(${EMULATOR} ${WORK_DIR}/build/programs/${program}${EXE_SUFFIX})
  string(FIND "${output}" "${expected}" found)
  if(found EQUAL -1)
    qzutil_fail("${program} printed: ${output}")
  endif()
  message(STATUS "${program}: ${output}")
endforeach()
if(NOT SUBPROJECT AND NOT TOOLCHAIN_FILE AND NOT CXX_FLAGS MATCHES "-fsanitize")
  # The installed Python module finds the installed libraries by its own place.
  unset(ENV{LD_LIBRARY_PATH})
  # (Lines, not semicolons, which would split the argument.)
  qzutil_run(/usr/bin/python3 -B -c "import sys\nsys.path.insert(0, '${prefix}/lib/python3/dist-packages')\nimport qzutil\nprint(qzutil.Value({'answer': 42}).to_json(compact=True), qzutil.__version__)")
  if(NOT output STREQUAL "{\"answer\":42} ${VERSION}\n")
    qzutil_fail("the installed Python module printed: ${output}")
  endif()
endif()
qzutil_scratch_end()
