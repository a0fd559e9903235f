# The build's settings that sources read, and BuildConfig.h, the header that carries
# them: generated from BuildConfig.h.in into QZUTIL_GENERATED_DIR, which the targets that
# need it add to their include directories. It is internal and never installed.

# A logExportPassword beginning with this code writes export records in plain text; the
# tool's export-read takes the same code.
set(QZUTIL_EXPORT_ACCESS_CODE "40517" CACHE STRING
  "Five digits that unlock plain-text export records in Log.qzi")
if(NOT QZUTIL_EXPORT_ACCESS_CODE MATCHES "^[0-9][0-9][0-9][0-9][0-9]$")
  message(FATAL_ERROR "QZUTIL_EXPORT_ACCESS_CODE must be five decimal digits")
endif()

if(NOT WIN32)
  # The machine-wide folder that stands for the Windows public documents folder: shared
  # by every user, created on first use when the process may. An installer that wants
  # ordinary users to write there creates it with the permissions it needs.
  set(QZUTIL_PUBLIC_DIR "/var/lib/qzutil/public" CACHE PATH
    "Machine-wide public folder of QZUtil_getPublicUserDirectory (absolute, under 260 bytes)")
  if(NOT IS_ABSOLUTE "${QZUTIL_PUBLIC_DIR}")
    message(FATAL_ERROR "QZUTIL_PUBLIC_DIR must be an absolute path: ${QZUTIL_PUBLIC_DIR}")
  endif()
endif()

# The shared JSON documents that the tests and benchmarks read when they are there.
set(QZUTIL_CORPUS_DIR "${PROJECT_SOURCE_DIR}/../shared/corpus/json" CACHE PATH
  "Folder holding canada.json, citm_catalog.json and twitter.json")

set(QZUTIL_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)

# Writes BuildConfig.h once every setting is known: the settings first, then the file
# names that only the generation step knows.
function(qzutil_generate_build_config)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/BuildConfig.h.in
    ${PROJECT_BINARY_DIR}/BuildConfig.h.configured @ONLY)
  file(GENERATE OUTPUT ${QZUTIL_GENERATED_DIR}/BuildConfig.h
    INPUT ${PROJECT_BINARY_DIR}/BuildConfig.h.configured)
endfunction()
