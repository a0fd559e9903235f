# The Debian packages each task needs; sourced by the other scripts.
QZUTIL_BUILD_PACKAGES=(cmake make g++ ca-certificates)
QZUTIL_TEST_PACKAGES=("${QZUTIL_BUILD_PACKAGES[@]}" libgtest-dev googletest
  g++-mingw-w64-x86-64 wine wine64)
QZUTIL_BENCH_PACKAGES=("${QZUTIL_BUILD_PACKAGES[@]}" libbenchmark-dev libmsgpack-cxx-dev
  nlohmann-json3-dev libspdlog-dev)
