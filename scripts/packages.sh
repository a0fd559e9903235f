# The Debian packages each task needs; sourced by the other scripts.
# nlohmann-json3-dev: the parser of the JSON component, and the tests' judge of JSON
# (header-only, also for mingw).
QZUTIL_BUILD_PACKAGES=(cmake make g++ ca-certificates nlohmann-json3-dev)
# clang with its sanitizer and libFuzzer runtimes, for the asan and tsan presets and the
# fuzz targets.
QZUTIL_SANITIZER_PACKAGES=(clang libclang-rt-14-dev)
QZUTIL_COVERAGE_PACKAGES=("${QZUTIL_BUILD_PACKAGES[@]}" libgtest-dev googletest gcovr)
# The Linux port for ARM64: the cross compiler, and qemu-user to run its tests.
QZUTIL_ARM64_PACKAGES=(g++-aarch64-linux-gnu qemu-user)
# pkgconf: the installed-package test builds through pkg-config too; dpkg-dev and file:
# CPack's .deb (dpkg-shlibdeps works out its dependencies). The C interface's clients:
# clang, lld (lld-link) and libwine-dev (the C runtime headers and import libraries) build
# the MSVC-ABI client. The Python package: python3 runs its tests; pybind11-dev and
# python3-dev build its extension; python3-venv (pip, setuptools) and python3-wheel-whl
# install it with pip, offline, into a fresh virtual environment.
QZUTIL_PYTHON_PACKAGES=(python3 python3-dev pybind11-dev python3-venv python3-wheel-whl)
QZUTIL_TEST_PACKAGES=("${QZUTIL_BUILD_PACKAGES[@]}" libgtest-dev googletest
  g++-mingw-w64-x86-64 wine wine64 pkgconf dpkg-dev file
  "${QZUTIL_SANITIZER_PACKAGES[@]}" gcovr lld libwine-dev "${QZUTIL_PYTHON_PACKAGES[@]}"
  "${QZUTIL_ARM64_PACKAGES[@]}")
QZUTIL_BENCH_PACKAGES=("${QZUTIL_BUILD_PACKAGES[@]}" libbenchmark-dev libmsgpack-cxx-dev
  g++-mingw-w64-x86-64 wine wine64
  libspdlog-dev)
