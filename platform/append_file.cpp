// The part of AppendFile that every platform shares: following the file's name, rotation
// and the end of a line left open. The system calls are in the platform files.
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/platform.h"

namespace qzutil {
namespace platform {
namespace {

constexpr std::int64_t kMillisecondsPerDay = 86400000;

bool sameFile(const FileStamp& one, const FileStamp& other) {
  return one.device == other.device && one.identity == other.identity;
}

// "<path>.<number>", the name of a rotated file; false when it does not fit.
template <std::size_t kCapacity>
bool rotatedName(char (&out)[kCapacity], const char* path, int number) {
  int length = std::snprintf(out, kCapacity, "%s.%d", path, number);
  return length > 0 && static_cast<std::size_t>(length) < kCapacity;
}

bool exists(const char* path) {
  FileStamp ignored;
  return fileStamp(path, ignored);
}

}  // namespace

AppendFile* AppendFile::open(const char* path) noexcept {
  if (!path || std::strlen(path) >= kPathCapacity) return nullptr;
  bool regular = false;
  std::intptr_t native = openNative(path, regular);
  if (native == -1) return nullptr;
  AppendFile* file = new (std::nothrow) AppendFile(native);
  if (!file) {
    AppendFile closer(native);
    return nullptr;
  }
  std::memcpy(file->path, path, std::strlen(path) + 1);
  file->isRegular = regular && file->readIdentity(file->identity, file->lastWriteDay);
  return file;
}

AppendFile::~AppendFile() { closeNative(); }

bool AppendFile::reopen() noexcept {
  bool regular = false;
  std::intptr_t native = openNative(path, regular);
  if (native == -1) return false;  // the old file takes the lines meanwhile
  closeNative();
  nativeFile = native;
  isRegular = regular && readIdentity(identity, lastWriteDay);
  lastEnd = -1;
  return true;
}

bool AppendFile::isUnderItsName() noexcept {
  FileStamp underName;
  return fileStamp(path, underName) && sameFile(underName, identity);
}

void AppendFile::followName(std::atomic<std::uint64_t>* renames, std::int64_t now) noexcept {
  // Without a count to tell of rotations by others, a rotating file looks every time.
  const std::uint64_t seen = renames ? renames->load(std::memory_order_relaxed) : 0;
  const bool othersMayHaveRotated = renames ? seen != lastRename : rotation.enabled();
  if (!othersMayHaveRotated && now < nextNameCheck) return;
  lastRename = seen;
  nextNameCheck = now + kNameCheckInterval;
  if (!isUnderItsName()) reopen();
}

void AppendFile::shiftRotatedFiles() noexcept {
  char older[kPathCapacity + 16];
  char newer[kPathCapacity + 16];
  if (rotation.keep <= 0) {
    // Renamed first: on Windows a removed file that others hold open keeps its name
    // until they close it, and the name is to take a new file at once.
    if (rotatedName(older, path, 1) && renameFile(path, older)) removeFile(older);
    return;
  }
  // Files beyond the number kept, left by a larger logKeep, go first.
  for (int number = rotation.keep + 1; rotatedName(older, path, number) && removeFile(older);) {
    ++number;
  }
  // A rotation cut short by a writer's death leaves a gap in the numbers: only the files
  // before it move on, so that no kept file is lost. Without a gap the oldest goes
  // first: no rename replaces a file (ext4 writes a file renamed over another out at
  // once, and the writer would wait for it).
  int gap = 1;
  while (gap <= rotation.keep && rotatedName(older, path, gap) && exists(older)) ++gap;
  if (gap > rotation.keep) {
    gap = rotation.keep;
    if (rotatedName(older, path, gap)) removeFile(older);
  }
  for (int number = gap; number > 1; --number) {
    if (rotatedName(newer, path, number) && rotatedName(older, path, number - 1)) {
      renameFile(older, newer);
    }
  }
  if (rotatedName(newer, path, 1)) renameFile(path, newer);
}

bool AppendFile::rotateIfDue(std::int64_t end, std::uint64_t incoming,
                             std::atomic<std::uint64_t>* renames, std::int64_t now) noexcept {
  const std::int64_t today = now / kMillisecondsPerDay;
  bool due = rotation.maxSize > 0 && static_cast<std::uint64_t>(end) + incoming > rotation.maxSize;
  if (!due && rotation.daily && lastWriteDay != today) {
    FileStamp ignored;
    readIdentity(ignored, lastWriteDay);  // another process may have written today
    due = lastWriteDay < today;
  }
  if (!due) return false;
  // Rotated by someone who could not tell the others, or renamed from outside: the name
  // leads to another file, whose own size and day decide.
  if (!isUnderItsName()) {
    if (!reopen()) return false;
    const std::int64_t newEnd = currentEnd();
    if (newEnd > 0) rotateIfDue(newEnd, incoming, renames, now);
    return true;
  }
  // Advanced first, so that a writer dying half-way still sends the others to look.
  if (renames) lastRename = renames->fetch_add(1, std::memory_order_relaxed) + 1;
  shiftRotatedFiles();
  return reopen();
}

bool AppendFile::append(const char* data, std::size_t size, std::string_view lineEnd,
                        std::atomic<std::uint64_t>* renames, std::int64_t now) noexcept {
  if (isRegular) followName(renames, now);
  std::int64_t start = isRegular ? currentEnd() : -1;
  if (start > 0 && rotation.enabled()) {
    // A line left open takes lineEnd too.
    const std::uint64_t incoming = sizeInFile(data, size) + lineEnd.size();
    const char* firstEnd = static_cast<const char*>(std::memchr(data, '\n', size));
    if (firstEnd && firstEnd + 1 < data + size && rotation.maxSize > 0 &&
        static_cast<std::uint64_t>(start) + incoming > rotation.maxSize) {
      // A rotation falls among several lines: each line decides for itself.
      bool written = true;
      for (const char* line = data; line < data + size;) {
        const char* end = static_cast<const char*>(std::memchr(line, '\n', data + size - line));
        const std::size_t length = end ? static_cast<std::size_t>(end + 1 - line)
                                       : static_cast<std::size_t>(data + size - line);
        written = append(line, length, lineEnd, renames, now) && written;
        line += length;
      }
      return written;
    }
    if (rotateIfDue(start, incoming, renames, now)) start = isRegular ? currentEnd() : -1;
  }
  if (start > 0 && start != lastEnd && !isLineFeedAt(start - 1) &&
      writeAtEnd(lineEnd.data(), lineEnd.size()) == lineEnd.size()) {
    start += static_cast<std::int64_t>(sizeInFile(lineEnd.data(), lineEnd.size()));
  }
  const std::size_t written = writeAtEnd(data, size);
  if (written == size) {
    lastEnd = start < 0 ? -1 : start + static_cast<std::int64_t>(sizeInFile(data, size));
    lastWriteDay = now / kMillisecondsPerDay;
    return true;
  }
  lastEnd = -1;
  // A disk that filled up or a file size limit cut the write short: the start of the
  // line is cut off again, or the next line would continue it; but only when nothing
  // but this part of the line follows where the line began.
  if (written > 0 && start >= 0 &&
      currentEnd() == start + static_cast<std::int64_t>(sizeInFile(data, written))) {
    cutAt(start);
  }
  return false;
}

}  // namespace platform
}  // namespace qzutil
