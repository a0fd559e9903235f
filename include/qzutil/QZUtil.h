/* The utility functions of the library: find a file along a fixed search order, read
   values from ini-style files, test and create files and directories (also under the
   machine-wide public documents folder), read a module's version, read the tick count,
   sleep and end the process.

   Paths are 8-bit, zero-terminated texts in the platform's own form: the separator is
   the one QZUtil_getPathSeparator returns ("\" on Windows, "/" on Linux).

   Thread safety: the searching functions (QZUtil_findPathOfFile, the two ini functions
   and QZUtil_getDLLVersion) share one process-wide result buffer and take no lock: call
   them from one thread at a time. QZUtil_findPathOfFile returns that buffer, whose text
   the next of these searches (including those inside the ini and version functions)
   replaces: a caller that keeps a result copies it first. The logging searches into
   buffers of its own, so it never disturbs them. The other functions keep no state and
   may be called from any thread. */
#ifndef QZUTIL_QZUTIL_H_
#define QZUTIL_QZUTIL_H_

#include <stdint.h>

#include "qzutil/export.h"

#ifdef __cplusplus
extern "C" {
#else
#include <stdbool.h>
#endif

/* Finds fileName and returns its full path, or null when it is not found or fileName is
   null or empty. The places tried, in order, the first file that can be opened for
   reading winning (a directory never does):
   1. each entry of searchDirs (may be null), a list separated by ";" on every platform,
      joined with fileName;
   2. fileName itself when it is an absolute path (on Windows: drive-qualified, a colon
      as its second character);
   3. the directory of the library's own module file;
   4. that directory's subdirectory "datauser";
   5. each entry of the PATH environment variable (separated by ";" on Windows, ":" on
      Linux).
   The working directory is searched only through a relative entry such as ".". The
   result is the shared 4096-byte result buffer: the same pointer on every call, valid
   until the next search. A candidate that does not fit in it is skipped. */
QZUTIL_API char* QZUtil_findPathOfFile(const char* fileName, const char* searchDirs);

/* The ini files read by the next two functions follow rules of their own, which differ
   from those of GetPrivateProfileString and GetPrivateProfileInt in these places:
   - Quotes around a value are kept: k="a b" reads as "a b" with its quotes.
   - A key with nothing (or only blanks) after its "=" reads as one space, " ", and as 0
     for QZUtil_getIniFileIntValue: present but empty stays apart from missing.
   - A header is a line that is "[name]" and nothing else, blanks around it aside. A line
     such as "[B] ; note" is no header: section B is not found, and the section before
     it runs on, so that B's keys are found as keys of that section. There is no comment
     syntax; text after a value belongs to it.
   - A file that begins with a byte-order mark hides the header on its first line.
   - Keys before the first header belong to no section and are never found.
   - A null section or key finds nothing and gives the default; it lists no names.
   - QZUtil_getIniFileIntValue reads decimal digits only, after blanks and an optional
     sign, up to the first other character ("0x1A" reads as 0, "12abc" as 12), and a
     number beyond the range of int as the nearest limit. */

/* Copies the value of key in section of the ini file found by QZUtil_findPathOfFile
   (iniFileName, null) into buffer, and returns buffer. Only a regular file of at most
   16 MiB is read (a pipe or device, which could block or never end, counts as missing),
   and a line of it only up to its first MiB. When the file cannot be found,
   buffer receives defaultValue padded with zero bytes up to bufferSize, as strncpy does;
   when the file is found but the section or key is not, defaultValue. A text longer than
   bufferSize - 1 characters is cut to that length and always zero-terminated; a buffer
   whose size is 0 or less is left untouched. */
QZUTIL_API char* QZUtil_getIniFileValue(const char* section, const char* key,
                                        const char* defaultValue, char* buffer, int bufferSize,
                                        const char* iniFileName);

/* The value of key in section of the ini file found as above, read as a decimal integer
   (see above: digits only, clamped to the range of int); defaultValue when the file, the
   section or the key is missing. A key present without a value gives 0. */
QZUTIL_API int QZUtil_getIniFileIntValue(const char* section, const char* key,
                                         int defaultValue, const char* iniFileName);

/* Whether path can be opened for reading as a file; false for a directory. */
QZUTIL_API bool QZUtil_fileExists(const char* path);

/* Whether a directory of that name exists. */
QZUTIL_API bool QZUtil_pathExists(const char* path);

/* Creates the directory path with any missing parents, splitting only at the path
   separator. True when it was created or already is a directory; false when it is
   something else or cannot be created (parents made so far stay). */
QZUTIL_API bool QZUtil_makePath(const char* path);

/* Creates the public documents folder (see QZUtil_getPublicUserDirectory) when missing,
   and then relativePath's components, split at the path separator, one below the other
   inside it; components that exist are kept. Every user of the machine may write into
   that folder, so no component is followed if it is a symbolic link (on Windows, any
   reparse point). Returns 0 on success, -1 on failure: the folder cannot be found,
   relativePath is null, absolute or has a ".." component (then nothing is created), a
   component is a link (nothing is created below it), or a directory cannot be created
   (those made so far stay). */
QZUTIL_API int QZUtil_createDirectoryUnderPublicUser(const char* relativePath);

/* Writes the machine-wide public documents folder, creating it when missing, into
   buffer, which must hold 260 bytes; more are never written. Windows: the common
   documents folder of the system; Linux: the folder fixed when the library was built
   (CMake cache variable QZUTIL_PUBLIC_DIR, by default /var/lib/qzutil/public). Returns 0
   on success; -1, with buffer holding the empty text, when the folder cannot be found or
   created. */
QZUTIL_API int QZUtil_getPublicUserDirectory(char* buffer);

/* Writes the version of the module moduleName (without extension), found with
   QZUtil_findPathOfFile, as "major.minor.build" into versionText (at most 18 bytes), or
   "n/a" when the module cannot be found or has no version. Windows: "<moduleName>.dll"
   and its version resource. Linux: "lib<moduleName>.so" and the numbers of the real file
   behind its symbolic links ("libqzutil.so.1.2.3" gives "1.2.3"). Always returns 0. */
QZUTIL_API int QZUtil_getDLLVersion(const char* moduleName, char* versionText);

/* Milliseconds since the system started, wrapping after about 49.7 days. */
QZUTIL_API uint32_t QZUtil_getTickCount(void);

/* Suspends the calling thread for at least the given number of milliseconds. */
QZUTIL_API void QZUtil_sleep(uint32_t milliseconds);

/* The path separator as a static text: "\" on Windows, "/" on Linux. The same pointer on
   every call. */
QZUTIL_API const char* QZUtil_getPathSeparator(void);

/* Ends the process with the given status through the runtime's exit: exit handlers and
   static destructors run. Does not return. */
QZUTIL_API void QZUtil_exit(int status);

#ifdef __cplusplus
}
#endif

#endif /* QZUTIL_QZUTIL_H_ */
