"""The compiled extension qzutil._native, for pip install: built with pybind11's headers
against the library's headers (QZUTIL_INCLUDE_DIR, else ../include of a source tree,
else the system's) and libraries (QZUTIL_LIBRARY_DIR, else the system's). Optional:
where it does not build (no compiler, no pybind11, no library), the package converts
through ctypes."""
import os

from setuptools import Extension, setup

here = os.path.dirname(os.path.abspath(__file__))
source_tree_include = os.path.join(here, "..", "include")
include_dir = os.environ.get("QZUTIL_INCLUDE_DIR") or (
    source_tree_include if os.path.isdir(source_tree_include) else None)
library_dir = os.environ.get("QZUTIL_LIBRARY_DIR")

setup(ext_modules=[Extension(
    "qzutil._native", ["qzutil/_native.cpp"], language="c++", optional=True,
    include_dirs=[include_dir] if include_dir else [],
    library_dirs=[library_dir] if library_dir else [],
    libraries=["qzutil_json", "qzutil"],
    extra_compile_args=["-std=c++17", "-fvisibility=hidden", "-O2"])])
