// Export macros of the qzutil libraries: the one place that decides symbol visibility.
// QZUTIL_API marks the core library's interface, QZUTIL_JSON_API the JSON component's.
// Each library defines its *_BUILDING macro while it is compiled; a program linking a
// static build defines the *_STATIC macro.
#ifndef QZUTIL_EXPORT_H_
#define QZUTIL_EXPORT_H_

#if defined(_WIN32)
#  if defined(QZUTIL_BUILDING)
#    define QZUTIL_API __declspec(dllexport)
#  elif defined(QZUTIL_STATIC)
#    define QZUTIL_API
#  else
#    define QZUTIL_API __declspec(dllimport)
#  endif
#  if defined(QZUTIL_JSON_BUILDING)
#    define QZUTIL_JSON_API __declspec(dllexport)
#  elif defined(QZUTIL_JSON_STATIC)
#    define QZUTIL_JSON_API
#  else
#    define QZUTIL_JSON_API __declspec(dllimport)
#  endif
#else
#  define QZUTIL_API __attribute__((visibility("default")))
#  define QZUTIL_JSON_API __attribute__((visibility("default")))
#endif

// Marks a printf-style function, so that the compiler checks each call's arguments
// against its format: QZUTIL_PRINTF_FORMAT(formatIndex, firstArgumentIndex) after the
// declaration (a member function counts `this` as argument 1), QZUTIL_FORMAT_STRING before
// the format parameter (MSVC's code analysis). The library formats with the C++ runtime's
// vsnprintf, which on MinGW is the standard-conforming one: hence gnu_printf there.
#if defined(__MINGW32__) && !defined(__clang__)
#  define QZUTIL_PRINTF_FORMAT(formatIndex, firstArgumentIndex) \
     __attribute__((format(gnu_printf, formatIndex, firstArgumentIndex)))
#elif defined(__GNUC__) || defined(__clang__)
#  define QZUTIL_PRINTF_FORMAT(formatIndex, firstArgumentIndex) \
     __attribute__((format(printf, formatIndex, firstArgumentIndex)))
#else
#  define QZUTIL_PRINTF_FORMAT(formatIndex, firstArgumentIndex)
#endif
#if defined(_MSC_VER)
#  include <sal.h>
#  define QZUTIL_FORMAT_STRING _Printf_format_string_
#else
#  define QZUTIL_FORMAT_STRING
#endif

#endif  // QZUTIL_EXPORT_H_
