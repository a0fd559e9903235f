// Rotation, following the name and the ends of lines, on top of platform::AppendFile.
#include "logging/RotatingLogFile.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

namespace qzutil {
namespace {

constexpr std::int64_t kMillisecondsPerDay = 86400000;
// More digits than a rotation count reaches; longer names are none of ours.
constexpr std::size_t kMostDigits = 18;

bool sameFile(const platform::FileStamp& one, const platform::FileStamp& other) {
  return one.device == other.device && one.identity == other.identity;
}

bool exists(const char* path) {
  platform::FileStamp ignored;
  return platform::fileStamp(path, ignored);
}

// The number n of a name "<base>.<n>" (n from 1, without leading zeros); 0 for any other.
std::int64_t numberOf(const char* name, std::string_view base) {
  if (std::strncmp(name, base.data(), base.size()) != 0 || name[base.size()] != '.') return 0;
  const char* digits = name + base.size() + 1;
  if (*digits < '1' || *digits > '9') return 0;
  std::int64_t number = 0;
  std::size_t count = 0;
  for (; *digits; ++digits, ++count) {
    if (*digits < '0' || *digits > '9' || count == kMostDigits) return 0;
    number = number * 10 + (*digits - '0');
  }
  return number;
}

}  // namespace

RotatingLogFile* RotatingLogFile::open(const char* path) noexcept {
  if (!path || std::strlen(path) >= kPathCapacity) return nullptr;
  platform::AppendFile opened;
  if (!opened.open(path)) return nullptr;
  auto* file = new (std::nothrow) RotatingLogFile;
  if (!file) return nullptr;
  file->file = std::move(opened);
  std::memcpy(file->path, path, std::strlen(path) + 1);
  file->isRegular = file->file.isRegular() && file->file.readStamp(file->identity, file->lastWriteDay);
  return file;
}

void RotatingLogFile::setRotation(const RotationPolicy& policy) noexcept {
  // A smaller number kept leaves files to remove: the directory is read at the next
  // rotation.
  if (policy.keep != rotation.keep) lastNumber = 0;
  rotation = policy;
}

bool RotatingLogFile::reopen() noexcept {
  if (!file.open(path)) return false;  // the old file takes the lines meanwhile
  isRegular = file.isRegular() && file.readStamp(identity, lastWriteDay);
  lastEnd = -1;
  return true;
}

bool RotatingLogFile::isUnderItsName() noexcept {
  platform::FileStamp underName;
  return platform::fileStamp(path, underName) && sameFile(underName, identity);
}

void RotatingLogFile::followName(std::atomic<std::uint64_t>* renames, std::int64_t now) noexcept {
  // Without a count to tell of rotations by others, a rotating file looks every time.
  const std::uint64_t seen = renames ? renames->load(std::memory_order_relaxed) : 0;
  const bool othersMayHaveRotated = renames ? seen != lastRename : rotation.enabled();
  if (!othersMayHaveRotated && now < nextNameCheck) return;
  lastRename = seen;
  nextNameCheck = now + kNameCheckInterval;
  if (!isUnderItsName()) reopen();
}

bool RotatingLogFile::numberedName(char (&out)[kPathCapacity + 24],
                                   std::int64_t number) const noexcept {
  const int length = std::snprintf(out, sizeof out, "%s.%lld", path, static_cast<long long>(number));
  return length > 0 && static_cast<std::size_t>(length) < sizeof out;
}

std::int64_t RotatingLogFile::scanNumberedFiles(std::int64_t removeUpTo) noexcept {
  char directory[kPathCapacity];
  std::memcpy(directory, path, std::strlen(path) + 1);
  char* lastSeparator = std::strrchr(directory, '/');
  if (char* native = std::strrchr(directory, platform::kPathSeparator[0])) {
    if (!lastSeparator || native > lastSeparator) lastSeparator = native;
  }
  std::string_view base = path;
  if (!lastSeparator) {
    std::memcpy(directory, ".", 2);
  } else {
    base = path + (lastSeparator - directory) + 1;
    // The root keeps its separator.
    lastSeparator[lastSeparator == directory ? 1 : 0] = '\0';
  }
  struct Scan {
    RotatingLogFile* owner;
    std::string_view base;
    std::int64_t removeUpTo;
    std::int64_t highest;
  } scan{this, base, removeUpTo, 0};
  const bool listed = platform::forEachDirectoryEntry(
      directory,
      [](const char* name, void* context) {
        auto& scan = *static_cast<Scan*>(context);
        const std::int64_t number = numberOf(name, scan.base);
        if (number == 0) return;
        char numbered[kPathCapacity + 24];
        if (number <= scan.removeUpTo && scan.owner->numberedName(numbered, number)) {
          platform::removeFile(numbered);
        } else if (number > scan.highest) {
          scan.highest = number;
        }
      },
      &scan);
  return listed ? scan.highest : -1;
}

void RotatingLogFile::moveAside() noexcept {
  char numbered[kPathCapacity + 24];
  const int keep = rotation.keep > 0 ? rotation.keep : 0;
  // The newest rotated file known is gone when others rotated more than `keep` times
  // since, or somebody removed it: the directory tells where the numbers stand. A
  // directory that cannot be read (no read permission) leaves the numbers to the looks
  // below, from the last one known.
  bool scanned = false;
  if (keep > 0 && (lastNumber == 0 || !numberedName(numbered, lastNumber) || !exists(numbered))) {
    const std::int64_t highest = scanNumberedFiles(0);
    scanned = highest >= 0;
    if (scanned) lastNumber = highest;
  }
  // Numbers taken by others since: one look each. No rename replaces a file (ext4 writes
  // a file renamed over another out at once, and the writer would wait for it); on
  // Windows a removed file that others hold open keeps its name until they close it.
  std::int64_t number = lastNumber + 1;
  while (numberedName(numbered, number) && exists(numbered)) ++number;
  if (!numberedName(numbered, number) || !platform::renameFile(path, numbered)) return;
  if (keep == 0) {
    // Renamed first, so that the name takes a new file at once.
    platform::removeFile(numbered);
    return;
  }
  lastNumber = number;
  if (scanned) {
    scanNumberedFiles(number - keep);  // also those a larger logKeep left
  } else if (number > keep && numberedName(numbered, number - keep)) {
    platform::removeFile(numbered);
  }
}

bool RotatingLogFile::rotateIfDue(std::int64_t end, std::uint64_t incoming,
                                  std::atomic<std::uint64_t>* renames, std::int64_t now) noexcept {
  const std::int64_t today = now / kMillisecondsPerDay;
  bool due = rotation.maxSize > 0 && static_cast<std::uint64_t>(end) + incoming > rotation.maxSize;
  if (!due && rotation.daily && lastWriteDay != today) {
    platform::FileStamp ignored;
    file.readStamp(ignored, lastWriteDay);  // another process may have written today
    due = lastWriteDay < today;
  }
  if (!due) return false;
  // Rotated by someone who could not tell the others, or renamed from outside: the name
  // leads to another file, whose own size and day decide.
  if (!isUnderItsName()) {
    if (!reopen()) return false;
    const std::int64_t newEnd = file.end();
    if (newEnd > 0) rotateIfDue(newEnd, incoming, renames, now);
    return true;
  }
  // Advanced first, so that a writer dying half-way still sends the others to look.
  if (renames) lastRename = renames->fetch_add(1, std::memory_order_relaxed) + 1;
  moveAside();
  return reopen();
}

bool RotatingLogFile::append(const char* data, std::size_t size, std::string_view lineEnd,
                             std::atomic<std::uint64_t>* renames, std::int64_t now) noexcept {
  if (isRegular) followName(renames, now);
  std::int64_t start = isRegular ? file.end() : -1;
  if (start > 0 && rotation.enabled()) {
    // A line left open takes lineEnd too.
    const std::uint64_t incoming =
        platform::AppendFile::sizeInFile(data, size) + lineEnd.size();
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
    if (rotateIfDue(start, incoming, renames, now)) start = isRegular ? file.end() : -1;
  }
  if (start > 0 && start != lastEnd && !file.isLineFeedAt(start - 1) &&
      file.writeAtEnd(lineEnd.data(), lineEnd.size()) == lineEnd.size()) {
    start += static_cast<std::int64_t>(platform::AppendFile::sizeInFile(lineEnd.data(), lineEnd.size()));
  }
  const std::size_t written = file.writeAtEnd(data, size);
  if (written == size) {
    lastEnd = start < 0 ? -1 : start + static_cast<std::int64_t>(platform::AppendFile::sizeInFile(data, size));
    lastWriteDay = now / kMillisecondsPerDay;
    return true;
  }
  lastEnd = -1;
  // A disk that filled up or a file size limit cut the write short: the start of the
  // line is cut off again, or the next line would continue it; but only when nothing
  // but this part of the line follows where the line began.
  if (written > 0 && start >= 0 &&
      file.end() == start + static_cast<std::int64_t>(platform::AppendFile::sizeInFile(data, written))) {
    file.cutAt(start);
  }
  return false;
}

}  // namespace qzutil
