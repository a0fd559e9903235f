// Fixtures on disk for the tests: a temporary directory that removes itself, and files
// written into it.
#ifndef QZUTIL_TESTS_TEMP_FILES_H_
#define QZUTIL_TESTS_TEMP_FILES_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

namespace testfiles {

namespace fs = std::filesystem;

// A name no other test run uses at the same time.
inline std::string uniqueName(const std::string& stem) {
  return stem + "-" + std::to_string(std::random_device{}());
}

// Writes `text` byte for byte (no line-end translation).
inline void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  ASSERT_TRUE(out.good()) << "cannot write " << path.string();
}

// Removes the file or tree at `path` when it goes, whether or not a check failed.
class ScopedRemoval {
 public:
  explicit ScopedRemoval(fs::path path) : path_(std::move(path)) {}
  ~ScopedRemoval() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  ScopedRemoval(const ScopedRemoval&) = delete;
  ScopedRemoval& operator=(const ScopedRemoval&) = delete;

  const fs::path& path() const { return path_; }
  // The path in the platform's own form, as the library takes it.
  std::string text() const { return path_.string(); }

 private:
  fs::path path_;
};

// A fresh directory under the system's temporary folder.
class TempDir : public ScopedRemoval {
 public:
  TempDir() : ScopedRemoval(fs::temp_directory_path() / uniqueName("qzutil-test")) {
    fs::create_directories(path());
  }
};

}  // namespace testfiles

#endif  // QZUTIL_TESTS_TEMP_FILES_H_
