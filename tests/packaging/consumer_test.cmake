# Installs the build tree into a scratch prefix, builds tests/consumer against it with
# the same compiler (and toolchain file when cross-compiling), and runs both programs.
# Variables: BUILD_DIR, SOURCE_DIR, SCRATCH_PARENT, CXX_COMPILER, CXX_FLAGS (those of the
# library's build, such as the sanitizers, which its users must link too), BUILD_TYPE,
# VERSION, EXE_SUFFIX, WITH_JSON (whether the JSON component was built), and for a
# cross build TOOLCHAIN_FILE and EMULATOR.
include(${CMAKE_CURRENT_LIST_DIR}/../support/TestScript.cmake)
qzutil_scratch_begin(installed_package_consumer)

set(prefix ${WORK_DIR}/prefix)
qzutil_run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

set(configure_options -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
  "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" -DCMAKE_PREFIX_PATH=${prefix} -DWITH_JSON=${WITH_JSON})
if(TOOLCHAIN_FILE)
  # The toolchain confines package searches to the target's root; name the package.
  list(APPEND configure_options -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE}
    -DQZUtil_DIR=${prefix}/lib/cmake/QZUtil)
endif()
set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
qzutil_run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/consumer -B ${WORK_DIR}/build
  ${configure_options})
qzutil_run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)

# The programs find the library in the prefix: Linux through LD_LIBRARY_PATH, Wine
# through WINEPATH, which also names the compiler's runtime DLLs that a mingw program
# needs unless it links its runtime statically.
set(ENV{LD_LIBRARY_PATH} ${prefix}/lib)
set(wine_path ${prefix}/bin)
foreach(runtime libstdc++-6.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CXX_COMPILER} -print-file-name=${runtime} OUTPUT_VARIABLE found
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(runtime_dir ${found} DIRECTORY)
  list(APPEND wine_path ${runtime_dir})
endforeach()
set(ENV{WINEPATH} "${wine_path}")
foreach(program consumer_cmake consumer_pkgconfig)
  qzutil_run(${EMULATOR} ${WORK_DIR}/build/${program}${EXE_SUFFIX})
  set(expected "round trip equal, library ${VERSION}\n")
  if(WITH_JSON)
    set(expected "json {\"answer\":42}, ${expected}")
  endif()
  string(FIND "${output}" "${expected}" found)
  if(found EQUAL -1)
    qzutil_fail("${program} printed: ${output}")
  endif()
  message(STATUS "${program}: ${output}")
endforeach()
qzutil_scratch_end()
