// Export macro of the qzutil library: the one place that decides symbol visibility.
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
#else
#  define QZUTIL_API __attribute__((visibility("default")))
#endif

#endif  // QZUTIL_EXPORT_H_
