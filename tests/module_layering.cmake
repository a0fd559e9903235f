# Fails when a file of the library includes a header that its module may not use, so that
# every dependency between the modules points down, or when platform/ does more than what
# differs by operating system (rotating log files, below):
#
#   platform <- memory <- values <- encoding        platform <- util <- logging
#
# and the JSON component, the C interface (capi/) and the Python package's extension
# (python/qzutil) build on the public headers only. bytes/, the copies and comparisons
# of short texts, header-only, depends on nothing: values, encoding and the JSON
# component use it. Run as the test
# module_layering: cmake -DSOURCE_DIR=<the source tree> -P module_layering.cmake
#
# Each module is a folder. Its files may include, in double quotes, the headers of their
# own folder, the export macros (qzutil/export.h), the build's generated settings
# (BuildConfig.h, constants only) and what the module's entry below names:
# a folder, for all of its headers, or a single header, public headers included. In angle
# brackets they may include the standard library's headers (names without an extension)
# and what the entry names after "system:"; platform/ alone includes the operating
# system's.
cmake_minimum_required(VERSION 3.20)

set(modules
  "include/qzutil: qzutil   system: stdarg.h stddef.h stdint.h stdbool.h stdio.h stdlib.h string.h sal.h"
  "platform:                                                  system: *"
  "bytes:"
  "memory:   platform                                        system: sanitizer/asan_interface.h"
  "values:   platform memory bytes qzutil/Anything.h qzutil/Iteration.h"
  "encoding: bytes values/Construction.h values/BinaryRecord.h qzutil/Anything.h"
  "util:     platform qzutil/QZUtil.h"
  "logging:  util platform qzutil/LogWrapper.h"
  "json:     bytes qzutil/Anything.h qzutil/Iteration.h qzutil/Json.h   system: nlohmann/json.hpp"
  "capi:     qzutil/Anything.h qzutil/Iteration.h qzutil/Json.h qzutil/LogWrapper.h qzutil/QZUtil.h qzutil/qzutil_c.h"
  "python/qzutil: qzutil/Anything.h qzutil/Iteration.h qzutil/Json.h   system: pybind11/pybind11.h")

# For each module, keyed by its folder: the folders and the single headers of other
# modules that it may include, and the system headers.
foreach(entry IN LISTS modules)
  string(REGEX MATCH "^([^:]+):([^:]*)(system:(.*))?$" ignored "${entry}")
  set(module "${CMAKE_MATCH_1}")
  set(system "${CMAKE_MATCH_4}")
  string(REGEX MATCHALL "[^ ]+" uses "${CMAKE_MATCH_2}")
  string(REGEX MATCHALL "[^ ]+" system_${module} "${system}")
  set(headers_${module} "")
  set(folders_${module} "")
  foreach(use IN LISTS uses)
    if(use MATCHES "\\.h$")
      list(APPEND headers_${module} "${use}")
    else()
      list(APPEND folders_${module} "${use}")
    endif()
  endforeach()
  list(APPEND module_folders "${module}")
endforeach()

# Sets `fault` to why `module` may not include `header` (quoted: in double quotes), or to
# the empty text when it may.
function(include_fault module header quoted)
  set(fault "")
  if(quoted)
    string(REGEX MATCH "^[^/]+" folder "${header}")
    if(header STREQUAL "BuildConfig.h")
    elseif(NOT header MATCHES "/")
      set(fault "names no folder")
    elseif(NOT (header STREQUAL "qzutil/export.h" OR "${module}" STREQUAL folder OR
                folder IN_LIST folders_${module} OR header IN_LIST headers_${module}))
      set(fault "is not among what ${module}/ may include")
    endif()
  elseif(header MATCHES "\\." AND NOT header IN_LIST system_${module} AND
         NOT "*" IN_LIST system_${module})
    set(fault "is no standard header, and ${module}/ may not include it")
  endif()
  set(fault "${fault}" PARENT_SCOPE)
endfunction()

# The rules above must refuse an include that goes up or sideways; were they to accept
# these, the check would pass whatever the files include.
foreach(refused IN ITEMS "encoding values/impl_Map.h 1" "values encoding/Decoding.h 1"
                         "util logging/Logger.h 1" "util qzutil/LogWrapper.h 1"
                         "memory values/impl_Anything.h 1" "bytes values/impl_Anything.h 1"
                         "json values/Construction.h 1" "logging windows.h 0"
                         "capi values/impl_Map.h 1")
  string(REPLACE " " ";" refused "${refused}")
  include_fault(${refused})
  if(fault STREQUAL "")
    message(FATAL_ERROR "The layering rules accept what they must refuse: ${refused}")
  endif()
endforeach()

# platform/ does only what differs by operating system. How log files rotate, and the
# renames and removals that rotation makes, belong to logging/ (RotatingLogFile): a line
# of platform/ may neither speak of rotation nor call renameFile or removeFile, which it
# only defines.
function(platform_line_fault line)
  set(fault "")
  string(TOLOWER "${line}" lower)
  if(lower MATCHES "rotat")
    set(fault "speaks of rotation, which belongs to logging/")
  elseif(line MATCHES "(renameFile|removeFile)[ \t]*\\(" AND
         NOT line MATCHES "^bool (renameFile|removeFile)\\(")
    set(fault "renames or removes files, which rotation in logging/ does")
  endif()
  set(fault "${fault}" PARENT_SCOPE)
endfunction()

foreach(refused IN ITEMS "  shiftRotatedFiles();" "    if (renameFile(path, older)) removeFile(older);"
                         "// Rotation renames FILE to FILE.1")
  platform_line_fault("${refused}")
  if(fault STREQUAL "")
    message(FATAL_ERROR "The platform rule accepts what it must refuse: ${refused}")
  endif()
endforeach()
platform_line_fault("bool renameFile(const char* from, const char* to) noexcept {")
if(NOT fault STREQUAL "")
  message(FATAL_ERROR "The platform rule refuses the definition of renameFile: ${fault}")
endif()

set(faults "")
set(count 0)
file(GLOB platform_files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/platform/*.h"
     "${SOURCE_DIR}/platform/*.cpp")
foreach(file IN LISTS platform_files)
  file(STRINGS "${SOURCE_DIR}/${file}" lines)
  foreach(line IN LISTS lines)
    platform_line_fault("${line}")
    if(NOT fault STREQUAL "")
      string(APPEND faults "\n  ${file}: ${line}: ${fault}")
    endif()
  endforeach()
endforeach()
foreach(module IN LISTS module_folders)
  file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${module}/*.h"
       "${SOURCE_DIR}/${module}/*.cpp")
  if(NOT files)
    message(FATAL_ERROR "No sources found in ${SOURCE_DIR}/${module}")
  endif()
  foreach(file IN LISTS files)
    file(STRINGS "${SOURCE_DIR}/${file}" includes REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS includes)
      math(EXPR count "${count} + 1")
      if(NOT line MATCHES "#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]")
        string(APPEND faults "\n  ${file}: ${line}: not understood")
        continue()
      endif()
      set(header "${CMAKE_MATCH_2}")
      string(COMPARE EQUAL "${CMAKE_MATCH_1}" "\"" quoted)
      include_fault("${module}" "${header}" ${quoted})
      if(NOT fault STREQUAL "")
        string(APPEND faults "\n  ${file}: ${header} ${fault}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(NOT faults STREQUAL "")
  message(FATAL_ERROR "Lines against the module layering (tests/module_layering.cmake):"
                      "${faults}")
endif()
message(STATUS "${count} includes follow the module layering")
