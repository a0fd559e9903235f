# The Debian packages each task needs; sourced by the other scripts.
QZUTIL_BUILD_PACKAGES=(cmake make g++ ca-certificates)
# clang with its sanitizer and libFuzzer runtimes, for the asan preset and fuzz targets.
QZUTIL_SANITIZER_PACKAGES=(clang libclang-rt-14-dev)
QZUTIL_COVERAGE_PACKAGES=("${QZUTIL_BUILD_PACKAGES[@]}" libgtest-dev googletest gcovr)
QZUTIL_TEST_PACKAGES=("${QZUTIL_BUILD_PACKAGES[@]}" libgtest-dev googletest
  g++-mingw-w64-x86-64 wine wine64 "${QZUTIL_SANITIZER_PACKAGES[@]}" gcovr)
