/* The C interface of qzutil: values, their text and binary forms, JSON, logging and the
   utility functions (qzutil/QZUtil.h, included here), for programs in C and in every
   language or compiler that can call C functions (Visual C++, Python's ctypes, C#).

   C99, C types only. Every function has C linkage and is exported by the libraries:
   the qz_json_* functions by the JSON component (libqzutil_json.so, QZUtilJson.dll),
   the others by the core library (libqzutil.so, QZUtil.dll).

   Failures. No C++ exception crosses this interface. A function that fails says so by
   its result (NULL, -1 or QZ_ERROR_SIZE, as each one documents) and leaves a text saying
   why, which qz_last_error returns; a function that succeeds leaves that text alone.

   Ownership, as in jansson. A qz_value* is a handle to a value. Each function that
   returns one says on a line of its own which kind it is. A new reference belongs to the
   caller, who gives it back with qz_release. A borrowed reference belongs to its
   container and must not be released: it stays valid while the container holds that
   element and the caller's own reference to the container lives, however other elements
   are added, inserted or removed; replacing or removing the element ends it. qz_ref
   turns a borrowed reference into a new one. Storing a value in a container makes the
   container share it, as the C++ handles do, so changes through either show in both
   (store qz_copy's result for an independent copy). The stores come in two kinds:
   qz_set, qz_set_at, qz_append and qz_insert_at leave the caller its own reference;
   qz_set_new, qz_set_at_new, qz_append_new and qz_insert_at_new take it over, also when
   they fail, so that a tree is built without a release per member:
       qz_set_new(map, "port", qz_int(8080));
   A value must not contain itself (qz_append(s, s), or s stored anywhere below s): such
   a value is never freed, and the text form, the binary form, equality and copying
   refuse it. Texts are written into the caller's buffers, or, by the functions named
   *_dumps, into memory that the caller gives back with qz_free.

   Texts into buffers. A function that writes text into buffer (of size bytes) returns
   the length of the whole text without its terminating zero byte, writes as much of it
   as fits in size - 1 bytes followed by a zero byte (nothing when size is 0), and
   returns QZ_ERROR_SIZE on failure. A result of size or more means the text was cut:
   call again with a buffer of the result + 1 bytes. buffer may be NULL when size is 0.
   QZ_ERROR_SIZE is the largest size_t, so test for it first: it also passes "result >=
   size", and result + 1 is 0. The *_dumps functions need neither test: they return the
   whole text in memory of its own, or NULL.

   Files. The *_file functions open the file at a path themselves. The *f functions take
   the caller's FILE* and are inline, compiled into the caller, so that the stream is
   used with the caller's own C runtime (on Windows a DLL's C runtime may be another).

   Thread safety. Values, as the C++ handles (qzutil/Anything.h): reference counts are
   atomic, so any number of threads may take and release references to one value, read,
   compare, copy and encode it, and write its text or binary form at once, as long as no
   thread changes that value meanwhile; changing a value (qz_set, qz_append, qz_remove
   and the like) needs the caller's own synchronisation against every other use of it.
   qz_last_error: each thread has its own text. Logging: any thread, at any time; a qz_log handle belongs to one
   thread at a time. JSON: as values. The QZUtil_* functions: as qzutil/QZUtil.h says. */
#ifndef QZUTIL_QZUTIL_C_H_
#define QZUTIL_QZUTIL_C_H_

#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qzutil/QZUtil.h"
#include "qzutil/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Failures ------------------------------------------------------------------- */

/* The result of the functions returning a size, on failure. */
#define QZ_ERROR_SIZE ((size_t)-1)

/* Gives back the memory that a *_dumps function returned; NULL is ignored. */
QZUTIL_API void qz_free(void* memory);

/* Why the calling thread's last failing call failed ("" when none has). Borrowed: the
   thread's own text, valid until its next failing call. */
QZUTIL_API const char* qz_last_error(void);
/* Replaces the calling thread's last-error text (cut at 511 bytes), for libraries built
   over this interface: the JSON component reports through it. */
QZUTIL_API void qz_set_last_error(const char* text);

/* ---- Values: making and releasing ----------------------------------------------- */

typedef struct qz_value qz_value;

/* The type codes, those of the C++ Anything::ANY_* constants, and QZ_NO_TYPE, which
   qz_typeof gives for a NULL handle. */
typedef enum qz_type {
  QZ_NO_TYPE = 0,
  QZ_NULL = 1,
  QZ_CHAR = 2,
  QZ_INT = 3,
  QZ_SHORT = 4,
  QZ_FLOAT = 5,
  QZ_DOUBLE = 6,
  QZ_STRING = 7,
  QZ_POINTER = 8,
  QZ_MEMORY = 9,
  QZ_SEQUENCE = 100,
  QZ_MAP = 101
} qz_type;

/* New values; NULL when memory runs out. A char is a signed byte (-128 to 127) on every
   target, as on Windows. JSON's true and false are the chars 1 and 0.
   Returns: new reference. */
QZUTIL_API qz_value* qz_null(void);
/* Returns: new reference. */
QZUTIL_API qz_value* qz_char(char value);
/* Returns: new reference. */
QZUTIL_API qz_value* qz_short(short value);
/* Returns: new reference. */
QZUTIL_API qz_value* qz_int(int value);
/* Returns: new reference. */
QZUTIL_API qz_value* qz_float(float value);
/* Returns: new reference. */
QZUTIL_API qz_value* qz_double(double value);
/* A copy of the zero-terminated text (NULL gives the empty string).
   Returns: new reference. */
QZUTIL_API qz_value* qz_string(const char* text);
/* A pointer, kept as it is and never followed.
   Returns: new reference. */
QZUTIL_API qz_value* qz_pointer(void* pointer);
/* A copy of size bytes at data (NULL only with size 0); NULL beyond INT_MAX bytes.
   Returns: new reference. */
QZUTIL_API qz_value* qz_memory(const void* data, size_t size);
/* An empty sequence.
   Returns: new reference. */
QZUTIL_API qz_value* qz_sequence(void);
/* An empty map (keys compare without regard to ASCII case).
   Returns: new reference. */
QZUTIL_API qz_value* qz_map(void);

/* The same value as value, shared; NULL for a NULL value.
   Returns: new reference. */
QZUTIL_API qz_value* qz_ref(const qz_value* value);
/* An independent deep copy; NULL on failure (nesting deeper than 512 containers,
   memory).
   Returns: new reference. */
QZUTIL_API qz_value* qz_copy(const qz_value* value);
/* Gives back a new reference; NULL is ignored. Never pass a borrowed handle. */
QZUTIL_API void qz_release(qz_value* value);

/* ---- Values: type, size, equality ----------------------------------------------- */

/* The type of the value; QZ_NO_TYPE for a NULL handle. */
QZUTIL_API qz_type qz_typeof(const qz_value* value);
/* Elements of a sequence, entries of a map, bytes of a memory block, bytes of a string
   counting its terminating zero byte (as the C++ getSize: "abc" has size 4); 0
   otherwise. */
QZUTIL_API size_t qz_size(const qz_value* value);
/* 1 when equal (same type, same content; map keys without regard to case), 0 when
   not, -1 on failure (a NULL handle, nesting deeper than 512 containers). */
QZUTIL_API int qz_equal(const qz_value* a, const qz_value* b);

/* ---- Values: conversions --------------------------------------------------------- */

/* The conversions of the C++ handle: whatever the value, a number. A text is read as far
   as it is a number (0 when it is none) and clamped to the type's range; a double or
   float outside int's range, and NaN, give INT_MIN, as the C++ conversion defines it;
   containers give 0. qz_as_bool is the C++ truth test: 1 when the value, converted to
   int, equals 1, else 0 (so 2, 0.5 and "yes" give 0). */
QZUTIL_API int qz_as_bool(const qz_value* value);
QZUTIL_API short qz_as_short(const qz_value* value);
QZUTIL_API int qz_as_int(const qz_value* value);
QZUTIL_API float qz_as_float(const qz_value* value);
QZUTIL_API double qz_as_double(const qz_value* value);

/* Checked conversions: 0 with *result set when the value converts exactly (a number in
   range, a text that is wholly a number), -1 otherwise ("42 apples", "abc", 3e10 to
   int, a map), *result then untouched. */
QZUTIL_API int qz_to_char(const qz_value* value, char* result);
QZUTIL_API int qz_to_short(const qz_value* value, short* result);
QZUTIL_API int qz_to_int(const qz_value* value, int* result);
QZUTIL_API int qz_to_float(const qz_value* value, float* result);
QZUTIL_API int qz_to_double(const qz_value* value, double* result);

/* The value's text into buffer (see "Texts into buffers"): a string's text, a number
   as the C++ conversion to const char* writes it (a char as its number: 'A' is "65"; a
   pointer as 0x and eight hexadecimal digits of its low 32 bits; a memory block as the
   address of its bytes written so, then " (N bytes)"; null "Null"). The text form
   writes scalars the same way. */
QZUTIL_API size_t qz_text(const qz_value* value, char* buffer, size_t size);
/* Copies the bytes of a memory block (up to size of them) into buffer and returns the
   block's size; QZ_ERROR_SIZE when the value is no memory block. */
QZUTIL_API size_t qz_memory_bytes(const qz_value* value, void* buffer, size_t size);
/* The pointer a pointer value holds; NULL for any other value. */
QZUTIL_API void* qz_pointer_value(const qz_value* value);

/* ---- Containers ------------------------------------------------------------------ */

/* By key, in maps (-1 or NULL, with the reason, for any other value). */
/* The element under key; NULL when there is none.
   Returns: borrowed reference. */
QZUTIL_API qz_value* qz_get(qz_value* map, const char* key);
/* Stores item under key, adding an entry when there is none; 0, or -1 on failure.
   qz_set leaves the caller its reference to item, qz_set_new takes it over. */
QZUTIL_API int qz_set(qz_value* map, const char* key, const qz_value* item);
QZUTIL_API int qz_set_new(qz_value* map, const char* key, qz_value* item);
/* Removes the entry; -1 when there is none. */
QZUTIL_API int qz_remove(qz_value* map, const char* key);
/* The comment of the entry under key into buffer ("" when it has none); QZ_ERROR_SIZE
   when there is no such entry. */
QZUTIL_API size_t qz_comment(const qz_value* map, const char* key, char* buffer, size_t size);
/* Sets the comment of the entry under key (at most 126 bytes for the binary form; ""
   or NULL removes it); -1 when there is no such entry. */
QZUTIL_API int qz_set_comment(qz_value* map, const char* key, const char* text);

/* By position: the elements of a sequence in order, the entries of a map in key order
   (-1 or NULL, with the reason, for a position past the end or another value). */
/* The element at index; NULL when there is none.
   Returns: borrowed reference. */
QZUTIL_API qz_value* qz_get_at(qz_value* container, size_t index);
/* Replaces the element at index; 0, or -1 on failure. qz_set_at_new takes over the
   caller's reference to item. */
QZUTIL_API int qz_set_at(qz_value* container, size_t index, const qz_value* item);
QZUTIL_API int qz_set_at_new(qz_value* container, size_t index, qz_value* item);
/* Removes the element or entry at index. */
QZUTIL_API int qz_remove_at(qz_value* container, size_t index);
/* A map's key at index: borrowed (valid as long as the entry), NULL past the end. */
QZUTIL_API const char* qz_key_at(const qz_value* map, size_t index);
/* The comment of a map's entry at index, as qz_comment. */
QZUTIL_API size_t qz_comment_at(const qz_value* map, size_t index, char* buffer, size_t size);
QZUTIL_API int qz_set_comment_at(qz_value* map, size_t index, const char* text);

/* Sequences only: adds item at the end, or before the element at index (index equal to
   the size appends); 0, or -1 on failure. The _new forms take over the caller's
   reference to item. */
QZUTIL_API int qz_append(qz_value* sequence, const qz_value* item);
QZUTIL_API int qz_append_new(qz_value* sequence, qz_value* item);
QZUTIL_API int qz_insert_at(qz_value* sequence, size_t index, const qz_value* item);
QZUTIL_API int qz_insert_at_new(qz_value* sequence, size_t index, qz_value* item);

/* Walking a map's entries in key order, one step each:
     for (qz_map_entry* e = qz_map_first(map); e; e = qz_map_next(map, e)) ...
   An entry position stays valid until its entry is removed; adding entries keeps it.
   NULL after the last entry, and for anything but a map. The key, value and comment
   are borrowed, valid as long as the entry (the comment until it is set again). */
typedef struct qz_map_entry qz_map_entry;
QZUTIL_API qz_map_entry* qz_map_first(const qz_value* map);
QZUTIL_API qz_map_entry* qz_map_next(const qz_value* map, qz_map_entry* entry);
QZUTIL_API const char* qz_entry_key(const qz_map_entry* entry);
/* Returns: borrowed reference. */
QZUTIL_API qz_value* qz_entry_value(const qz_map_entry* entry);
QZUTIL_API const char* qz_entry_comment(const qz_map_entry* entry);

/* ---- The text form: indented text for people to read ----------------------------- */

/* The value's text form into buffer (see "Texts into buffers"); the same bytes as the
   C++ asciiWrite. QZ_ERROR_SIZE beyond 512 nested containers. */
QZUTIL_API size_t qz_text_form(const qz_value* value, char* buffer, size_t size);

/* The same, in memory of its own: the text with its terminating zero byte, or NULL on
   failure. Give it back with qz_free. */
QZUTIL_API char* qz_text_form_dumps(const qz_value* value);

/* ---- The binary form ------------------------------------------------------------- */

/* The size of the value's binary record; QZ_ERROR_SIZE on failure (nesting deeper than
   512, a key or comment longer than 126 bytes, a record beyond 2 GiB). */
QZUTIL_API size_t qz_binary_size(const qz_value* value);
/* Writes the record into buffer and returns its size; QZ_ERROR_SIZE, writing nothing,
   when it does not fit in size bytes or cannot be written. */
QZUTIL_API size_t qz_binary_write(const qz_value* value, void* buffer, size_t size);

/* How a decode went. */
typedef struct qz_decode_result {
  size_t used;         /* bytes of the record; 0 on failure */
  size_t error_offset; /* on failure: the offset of the first fault from data */
  const char* reason;  /* on failure: why, a static text; NULL on success */
} qz_decode_result;
/* Decodes the record at the start of the size bytes at data, which may come from
   anywhere: never reads past them, checks every length before it allocates. NULL on
   failure with result (may be NULL) saying where and why, also when data is NULL with a
   positive size. Bytes after the record are left: result->used says where the next one
   starts.
   Returns: new reference. */
QZUTIL_API qz_value* qz_binary_decode(const void* data, size_t size, qz_decode_result* result);

/* The record in memory of its own: its size in *size, or NULL on failure (*size then
   0). Give it back with qz_free. */
QZUTIL_API void* qz_binary_dumps(const qz_value* value, size_t* size);
/* Decodes the file's first record; the file holds that record alone or records after
   it (result->used says where the next one starts).
   Returns: new reference. */
QZUTIL_API qz_value* qz_binary_load_file(const char* path, qz_decode_result* result);
/* Writes the record as the whole file at path; 0, or -1 on failure. */
QZUTIL_API int qz_binary_dump_file(const qz_value* value, const char* path);

/* Reads the rest of stream into memory of the caller's C runtime: *size bytes and a
   zero byte, freed with free(); NULL when memory runs out or the stream fails. The *f
   functions' common step. */
static inline char* qz_read_stream(FILE* stream, size_t* size) {
  size_t capacity = 4096, length = 0;
  char* bytes = (char*)malloc(capacity);
  *size = 0;
  while (bytes != NULL) {
    length += fread(bytes + length, 1, capacity - 1 - length, stream);
    if (length < capacity - 1) break;
    char* larger = (char*)realloc(bytes, capacity * 2);
    if (larger == NULL) free(bytes);
    bytes = larger;
    capacity *= 2;
  }
  if (bytes != NULL && ferror(stream)) {
    free(bytes);
    bytes = NULL;
  }
  if (bytes == NULL) {
    qz_set_last_error("the stream could not be read");
    return NULL;
  }
  bytes[length] = '\0';
  *size = length;
  return bytes;
}

/* Decodes the first record of the rest of stream.
   Returns: new reference. */
static inline qz_value* qz_binary_loadf(FILE* stream, qz_decode_result* result) {
  size_t size;
  char* bytes = qz_read_stream(stream, &size);
  qz_value* value = bytes ? qz_binary_decode(bytes, size, result) : NULL;
  free(bytes);
  return value;
}

/* Writes the record to stream; 0, or -1 on failure. */
static inline int qz_binary_dumpf(const qz_value* value, FILE* stream) {
  size_t size;
  void* bytes = qz_binary_dumps(value, &size);
  int written = bytes != NULL && fwrite(bytes, 1, size, stream) == size ? 0 : -1;
  if (bytes != NULL && written != 0) qz_set_last_error("the stream could not be written");
  qz_free(bytes);
  return written;
}

/* ---- JSON (the JSON component) --------------------------------------------------- */

/* Where and why JSON text and a value did not convert. Texts are cut to fit. */
typedef struct qz_json_error {
  size_t offset;   /* reading: the byte at fault; writing: the JSON bytes before the value */
  char path[256];  /* the JSON path of the value at fault, such as $.items[3]; may be "" */
  char text[512];  /* the whole message */
} qz_json_error;

/* Flags of the JSON functions, or-ed together. */
#define QZ_JSON_MERGE_KEYS 1  /* reading: keys differing only in case merge, as a map does */
#define QZ_JSON_COMPACT 2     /* writing: one line, no spaces (else indented) */
#define QZ_JSON_NO_COMMENTS 4 /* writing: maps' comments left out (else the "~comments" member) */
/* writing: indented by n spaces a level, 1 to 31 (else by two) */
#define QZ_JSON_INDENT(n) (((n) & 0x1F) << 3)

/* The value of the one JSON document in the length bytes at text; NULL on failure with
   error (may be NULL) filled in.
   Returns: new reference. */
QZUTIL_JSON_API qz_value* qz_json_read(const char* text, size_t length, int flags,
                                       qz_json_error* error);
/* The value as JSON text into buffer (see "Texts into buffers"); QZ_ERROR_SIZE on
   failure with error (may be NULL) filled in. */
QZUTIL_JSON_API size_t qz_json_write(const qz_value* value, int flags, char* buffer, size_t size,
                                     qz_json_error* error);
/* The value as JSON text in memory of its own, or NULL on failure with error (may be
   NULL) filled in. Give it back with qz_free. */
QZUTIL_JSON_API char* qz_json_dumps(const qz_value* value, int flags, qz_json_error* error);
/* The value of the one JSON document that the file at path holds.
   Returns: new reference. */
QZUTIL_JSON_API qz_value* qz_json_load_file(const char* path, int flags, qz_json_error* error);
/* Writes the value as JSON text, the whole file at path; 0, or -1 on failure. */
QZUTIL_JSON_API int qz_json_dump_file(const qz_value* value, const char* path, int flags,
                                      qz_json_error* error);

/* The value of the one JSON document in the rest of stream.
   Returns: new reference. */
static inline qz_value* qz_json_loadf(FILE* stream, int flags, qz_json_error* error) {
  size_t size;
  char* text = qz_read_stream(stream, &size);
  qz_value* value = text ? qz_json_read(text, size, flags, error) : NULL;
  free(text);
  return value;
}

/* Writes the value as JSON text to stream; 0, or -1 on failure. */
static inline int qz_json_dumpf(const qz_value* value, FILE* stream, int flags,
                                qz_json_error* error) {
  char* text = qz_json_dumps(value, flags, error);
  size_t length = text ? strlen(text) : 0;
  int written = text != NULL && fwrite(text, 1, length, stream) == length ? 0 : -1;
  if (text != NULL && written != 0) qz_set_last_error("the stream could not be written");
  qz_free(text);
  return written;
}

/* ---- Logging ----------------------------------------------------------------------- */

/* The levels of a line: a component whose logLevel (Log.qzi) is at least the line's
   level writes it. */
typedef enum qz_log_level {
  QZ_LOG_ERROR = 1,
  QZ_LOG_WARN = 2,
  QZ_LOG_INFO = 3,
  QZ_LOG_DEBUG = 4,
  QZ_LOG_DEBUGALL = 5
} qz_log_level;

typedef struct qz_log qz_log;

/* Makes path the configuration file, ahead of the environment variable
   QZUTIL_LOG_CONFIG and the search for Log.qzi, as the C++ LogWrapper::setConfigFile
   does; NULL or "" hands the choice back to them. */
QZUTIL_API void qz_log_set_config_file(const char* path);

/* A function's logging scope, as the C++ LogWrapper: writes the "enter" line (level 5)
   for component, module and function. New: end it with qz_log_leave, which writes the
   "leave" line. NULL when memory runs out. */
QZUTIL_API qz_log* qz_log_enter(const char* component, const char* module, const char* function);
QZUTIL_API void qz_log_leave(qz_log* log);
/* Writes message at level (QZ_LOG_ERROR ... QZ_LOG_DEBUGALL); 0, or -1 for another level
   or a NULL log or message. */
QZUTIL_API int qz_log_write(qz_log* log, int level, const char* message);
/* The same with the message formatted as printf does, checked by the compiler (GCC,
   Clang; Visual C++'s code analysis); formatted only when the level writes it, cut to
   the line limit of 2047 characters. */
QZUTIL_API int qz_log_writef(qz_log* log, int level, QZUTIL_FORMAT_STRING const char* format,
                             ...) QZUTIL_PRINTF_FORMAT(3, 4);
QZUTIL_API int qz_log_vwritef(qz_log* log, int level, const char* format, va_list arguments);
/* Exports count values as a record (scrambled unless Log.qzi unlocks plain records); 0,
   or -1 for a NULL log or message, NULL values with a positive count, a negative count. */
QZUTIL_API int qz_log_export_doubles(qz_log* log, const char* message, const double* values,
                                     int count);
QZUTIL_API int qz_log_export_ints(qz_log* log, const char* message, const int* values,
                                  int count);
/* Hands over the text of a Log.qzi held in memory (length bytes, copied): the
   configuration from then on, ahead of qz_log_set_config_file, QZUTIL_LOG_CONFIG and
   the search, as the C++ LogWrapper::setConfigText. NULL hands the choice back to the
   files. */
QZUTIL_API void qz_log_set_config_text(const char* text, size_t length);

/* A component's settings given from code. */
typedef struct qz_log_settings {
  int level;                   /* 0 (nothing) to 5 (everything) */
  int mode;                    /* 0 files, 1 standard output, 2 debugger channel */
  const char* log_file;        /* NULL or "": none */
  const char* error_file;      /* NULL or "": the log file */
  const char* export_file;     /* NULL or "": no export */
  int export_scrambled;        /* nonzero: export records are scrambled */
  unsigned long long max_size; /* rotation at this many bytes; 0: no size limit */
  int rotate_daily;            /* nonzero: rotation at the first line of each UTC day */
  int keep;                    /* rotated files kept, 0 to 1000000 */
} qz_log_settings;

/* Gives component settings ahead of any configuration text or file, now and whatever
   configuration is chosen later, as the C++ LogWrapper::setComponentSettings. 0, or -1
   (changing nothing) for a NULL argument, an empty component, a value out of range or a
   file name of 2048 characters or more. */
QZUTIL_API int qz_log_set_component(const char* component, const qz_log_settings* settings);

/* Receives a log, error or export file that cannot be opened (its directory does not
   exist, it is a directory, permission is denied), whose lines are therefore lost: the
   file's name and why. Called once per file per process, on the thread that logs, while
   that component's logger holds its locks: it must not log. */
typedef void (*qz_log_file_problem_func)(const char* file, const char* reason, void* data);
/* Installs handler, called with data, instead of the default report, a line on standard
   error; NULL restores the default. Any thread, at any time. */
QZUTIL_API void qz_log_set_file_problem_handler(qz_log_file_problem_func handler, void* data);

/* One line without a handle: a scope of its own, so at logLevel 5 its enter and leave
   lines come with it. */
QZUTIL_API int qz_log_line(const char* component, const char* module, const char* function,
                           int level, const char* message);

#ifdef __cplusplus
}
#endif

#endif /* QZUTIL_QZUTIL_C_H_ */
