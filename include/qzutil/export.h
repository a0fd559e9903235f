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

#endif  // QZUTIL_EXPORT_H_
