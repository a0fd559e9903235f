// A log file that whole lines are appended to by many writers of many processes, each
// holding the named mutex of the loggers: it follows its name when the file is renamed
// away, rotates by size or by day, ends a line that another writer left open and cuts
// back a line that the disk did not take whole. The system's part is platform::AppendFile.
//
// Rotated files are numbered in the order they were made: a rotation renames FILE to
// FILE.<n>, n one more than the highest number in use, and removes FILE.<n - keep>, so
// that the newest `keep` rotated files stay and the highest number is the newest. A
// rotation thus renames one file and removes one, however many are kept; the first
// rotation of a RotatingLogFile (and one that finds that others rotated more than `keep`
// times since its last) reads the directory once to learn the highest number, and
// removes the numbers that a larger `keep` left behind.
#ifndef QZUTIL_LOGGING_ROTATINGLOGFILE_H_
#define QZUTIL_LOGGING_ROTATINGLOGFILE_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/platform.h"

namespace qzutil {

// How a log file is rotated: never, unless maxSize or daily is set.
struct RotationPolicy {
  std::uint64_t maxSize = 0;  // bytes a file may hold; 0: no limit
  bool daily = false;         // at the first line of each UTC day
  int keep = 5;               // rotated files kept; 0 removes FILE instead of keeping it

  bool enabled() const noexcept { return maxSize > 0 || daily; }
};

// Thread safety: none; the logger calls it while it holds its named mutex.
class RotatingLogFile {
 public:
  static constexpr std::size_t kPathCapacity = platform::AppendFile::kPathCapacity;

  // Opens `path`, creating the file when it is missing; null when it cannot be opened
  // (also a pipe that nobody reads) or the path is too long.
  static RotatingLogFile* open(const char* path) noexcept;
  RotatingLogFile(const RotatingLogFile&) = delete;
  RotatingLogFile& operator=(const RotatingLogFile&) = delete;

  void setRotation(const RotationPolicy& policy) noexcept;

  // Appends `size` bytes, one or more whole lines, at the file's end, whatever other
  // writers appended before, and returns once they have reached the file rather than a
  // buffer of this process.
  // False when they could not all be written (a full disk, a device that refuses
  // them): then the part that was written is cut off the file again, where the file
  // can be cut and nobody appended behind it, and this object keeps none of the bytes
  // for a later call.
  //
  // Before it writes, a regular file:
  // - follows its name: when the name may lead to another file now (`renames`, see
  //   platform::NamedMutex::renameCount, moved on since the last append, or it is null
  //   and the file rotates, or kNameCheckInterval has passed since the name was last
  //   looked at), and it does, or to none, the file under the name is opened (created)
  //   and written from then on;
  // - is rotated when the data would take it past the policy's maxSize, unless it is
  //   empty (lines are then taken one by one, so that the rotation falls between them),
  //   or when it was last written on an earlier UTC day than `nowMillisecond`
  //   (milliseconds since 1970), advancing `renames` first;
  // - gets `lineEnd` (a text ending in a line feed) when it does not end in a line
  //   feed: a writer that died in the middle of a line, or another program, left it so.
  //
  // The caller holds the lock that every appending writer takes, so that cutting back
  // removes nothing of another writer's, no one appends between the look at the end
  // and the write, and one process at a time rotates.
  bool append(const char* data, std::size_t size, std::string_view lineEnd,
              std::atomic<std::uint64_t>* renames, std::int64_t nowMillisecond) noexcept;

  // How long a file may go on being written after another program renamed it away or
  // removed it: its name is looked at again after this time.
  static constexpr std::int64_t kNameCheckInterval = 500;  // milliseconds

 private:
  RotatingLogFile() noexcept = default;

  // Opens the file under the name afresh; false, keeping the old one, when it cannot.
  bool reopen() noexcept;
  void followName(std::atomic<std::uint64_t>* renames, std::int64_t now) noexcept;
  // Rotates the file, which ends at `end`, if `incoming` bytes are due to rotate it;
  // true when another file was opened under the name.
  bool rotateIfDue(std::int64_t end, std::uint64_t incoming, std::atomic<std::uint64_t>* renames,
                   std::int64_t now) noexcept;
  // Renames the file under the name to the next number and removes what is no longer
  // kept.
  void moveAside() noexcept;
  bool isUnderItsName() noexcept;
  // "<path>.<number>" into `out`; false when it does not fit.
  bool numberedName(char (&out)[kPathCapacity + 24], std::int64_t number) const noexcept;
  // From the directory: the highest number n of a file FILE.<n>, 0 when there is none;
  // and removes every FILE.<n> with n up to `removeUpTo` (0: none). -1 when the
  // directory cannot be read.
  std::int64_t scanNumberedFiles(std::int64_t removeUpTo) noexcept;

  platform::AppendFile file;
  bool isRegular = false;            // a regular file, whose end can be read and cut
  platform::FileStamp identity;      // of the open file, at opening
  std::int64_t lastEnd = -1;         // the size the last append left the file at; -1: unknown
  std::uint64_t lastRename = 0;      // renames as last seen
  std::int64_t nextNameCheck = 0;    // when to look at the name again
  std::int64_t lastWriteDay = -1;    // UTC day of the file's last change; -1: unknown
  std::int64_t lastNumber = 0;       // of the newest rotated file known; 0: read the directory
  RotationPolicy rotation;
  char path[kPathCapacity] = {};
};

}  // namespace qzutil

#endif  // QZUTIL_LOGGING_ROTATINGLOGFILE_H_
