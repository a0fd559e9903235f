# Installs the Python package with pip, offline, into a fresh virtual environment of
# Debian's python3 and runs the package's unittest suite against that installation.
# pip builds a copy of the package folder, so the source tree stays clean; the
# extension is built when EXPECT_NATIVE is 1 (pybind11 and the Python headers are
# there), against the headers in INCLUDE_DIR and the libraries in LIBRARY_DIR, which the
# installed package loads through QZUTIL_LIBRARY_DIR.
# Variables: PYTHON, PACKAGE_DIR (the source's python/), INCLUDE_DIR, LIBRARY_DIR,
# VERSION, EXPECT_NATIVE, SCRATCH_PARENT.
include(${CMAKE_CURRENT_LIST_DIR}/../support/TestScript.cmake)
qzutil_scratch_begin(python_pip_install)
file(COPY ${PACKAGE_DIR}/pyproject.toml ${PACKAGE_DIR}/setup.py DESTINATION ${WORK_DIR}/source)
file(COPY ${PACKAGE_DIR}/qzutil DESTINATION ${WORK_DIR}/source PATTERN __pycache__ EXCLUDE)
file(COPY ${PACKAGE_DIR}/test_qzutil.py DESTINATION ${WORK_DIR}/tests)

qzutil_run(${PYTHON} -m venv ${WORK_DIR}/venv)
set(venv_python ${WORK_DIR}/venv/bin/python)
set(ENV{QZUTIL_INCLUDE_DIR} ${INCLUDE_DIR})
set(ENV{QZUTIL_LIBRARY_DIR} ${LIBRARY_DIR})
set(ENV{PIP_DISABLE_PIP_VERSION_CHECK} 1)
# The build needs setuptools, which the environment brings, and wheel, from Debian's
# python3-wheel-whl.
qzutil_run(${venv_python} -m pip install --no-index --find-links /usr/share/python-wheels wheel)
qzutil_run(${venv_python} -m pip install --no-index --no-build-isolation ${WORK_DIR}/source)
qzutil_run(${venv_python} -m pip show qzutil)
if(NOT output MATCHES "Version: ${VERSION}\n")
  qzutil_fail("pip installed another version than ${VERSION}:\n${output}")
endif()

set(ENV{QZUTIL_VERSION} ${VERSION})
set(ENV{QZUTIL_EXPECT_NATIVE} ${EXPECT_NATIVE})
set(ENV{PYTHONDONTWRITEBYTECODE} 1)
execute_process(COMMAND ${venv_python} -c "import qzutil; print(qzutil.__file__)"
  WORKING_DIRECTORY ${WORK_DIR}/tests OUTPUT_VARIABLE location)
if(NOT location MATCHES "^${WORK_DIR}/venv/")
  qzutil_fail("the tests would import qzutil from ${location}, not from the environment")
endif()
execute_process(COMMAND ${venv_python} -m unittest -v test_qzutil
  WORKING_DIRECTORY ${WORK_DIR}/tests RESULT_VARIABLE result OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
message("${output}")
if(NOT result EQUAL 0)
  qzutil_fail("the tests failed against the installed package")
endif()
qzutil_scratch_end()
