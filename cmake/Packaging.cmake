# What `cmake --install` puts in place: the headers (the C interface's included), the
# library and its JSON component (with their import libraries and, on Windows, the
# compiler's runtime DLLs), a CMake package giving QZUtil::qzutil and
# the component QZUtil::json, a pkg-config file for each, the tool and the Python module; and the CPack
# settings that wrap them into a .deb (Linux) or a .zip (Windows).
include(CMakePackageConfigHelpers)

set(QZUTIL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/QZUtil)
# Installs `target` with its export set `export` (QZUtilTargets.cmake and the like).
function(qzutil_install_library target export)
  install(TARGETS ${target} EXPORT ${export}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(EXPORT ${export} NAMESPACE QZUtil:: DESTINATION ${QZUTIL_CMAKE_DIR})
endfunction()

qzutil_install_library(qzutil QZUtilTargets)
if(TARGET qzutil_json)
  set_target_properties(qzutil_json PROPERTIES EXPORT_NAME json)
  qzutil_install_library(qzutil_json QZUtilJsonTargets)
endif()
# The compiler's runtime DLLs that the DLLs link, beside them (CMakeLists.txt).
if(QZUTIL_RUNTIME_DLLS)
  install(FILES ${QZUTIL_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(DIRECTORY include/qzutil DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  PATTERN Json.h EXCLUDE)
if(TARGET qzutil_json)
  install(FILES include/qzutil/Json.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qzutil)
endif()

# The Python package, where Debian's python3 finds it when the package is installed
# under /usr; it finds the libraries two folders up from its own (<prefix>/lib).
install(DIRECTORY python/qzutil DESTINATION lib/python3/dist-packages
  PATTERN __pycache__ EXCLUDE PATTERN *.cpp EXCLUDE)

configure_package_config_file(cmake/QZUtilConfig.cmake.in
  ${PROJECT_BINARY_DIR}/QZUtilConfig.cmake INSTALL_DESTINATION ${QZUTIL_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QZUtilConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/QZUtilConfig.cmake ${PROJECT_BINARY_DIR}/QZUtilConfigVersion.cmake
  DESTINATION ${QZUTIL_CMAKE_DIR})

# The pkg-config file finds the prefix from its own place, so an installed tree can move.
set(QZUTIL_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH QZUTIL_PKGCONFIG_TO_PREFIX /prefix/${QZUTIL_PKGCONFIG_DIR} /prefix)
string(REGEX REPLACE "/$" "" QZUTIL_PKGCONFIG_TO_PREFIX "${QZUTIL_PKGCONFIG_TO_PREFIX}")
foreach(target qzutil qzutil_json)
  if(TARGET ${target})
    string(REPLACE _ - module ${target})
    get_target_property(QZUTIL_LINK_NAME ${target} OUTPUT_NAME)
    configure_file(cmake/${module}.pc.in ${PROJECT_BINARY_DIR}/${module}.pc @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/${module}.pc DESTINATION ${QZUTIL_PKGCONFIG_DIR})
  endif()
endforeach()

set(CPACK_PACKAGE_NAME qzutil)
set(CPACK_PACKAGE_VENDOR "The qzutil developers")
set(CPACK_PACKAGE_CONTACT "The qzutil developers <qzutil@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Dynamic values, logging and utility functions, JSON for values, with the qzutil tool")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  if(CMAKE_CROSSCOMPILING)
    # dpkg-shlibdeps knows only the machine's own architecture's packages: a package for
    # another processor names its architecture and the runtimes the native one finds.
    if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
      set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
    endif()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 11)")
  else()
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  endif()
  set(CPACK_STRIP_FILES ON)  # the debug information stays in the build tree
endif()
include(CPack)
