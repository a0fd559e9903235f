# Cross-compiles the Linux port for ARM64 with Debian's aarch64 cross compiler; tests run
# under qemu-user, which finds the target's C and C++ runtimes below QEMU_LD_PREFIX.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
find_program(QZUTIL_QEMU_AARCH64 qemu-aarch64 REQUIRED)
# Every program of the build that CTest and the test scripts run goes through qemu-user.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env QEMU_LD_PREFIX=/usr/aarch64-linux-gnu
  ${QZUTIL_QEMU_AARCH64})
# A test program that starts itself again as a child goes through qemu-user too.
set(QZUTIL_TEST_LAUNCHER ${QZUTIL_QEMU_AARCH64})
