// Files for the tests, the benchmarks and the fuzz programs: a directory of their own
// under the system's temporary folder that removes itself, and whole files written and
// read. Free of GoogleTest, so that programs without it share the same code.
//
// Thread safety: the functions may be called from any thread at once; each object is
// used by one thread.
#ifndef QZUTIL_TESTS_SUPPORT_TESTFILES_H_
#define QZUTIL_TESTS_SUPPORT_TESTFILES_H_

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace qztest {

// A name that no other test run is likely to use at the same time.
inline std::string uniqueName(const std::string& stem) {
  return stem + "-" + std::to_string(std::random_device{}());
}

// Writes `text` byte for byte (no line-end translation). A file that cannot be written
// throws std::runtime_error, which fails the test or stops the program that asked.
inline void writeFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The whole content of a file; empty when it cannot be read.
inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Removes the file or tree at `path` when it goes, whether or not a check failed.
class ScopedRemoval {
 public:
  explicit ScopedRemoval(std::filesystem::path path) : path_(std::move(path)) {}
  ~ScopedRemoval() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScopedRemoval(const ScopedRemoval&) = delete;
  ScopedRemoval& operator=(const ScopedRemoval&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path in the platform's own form, as the library takes it.
  std::string text() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// A fresh, empty directory under the system's temporary folder, of this object alone:
// a name already taken, by this run or another, is passed over.
class TempDir : public ScopedRemoval {
 public:
  explicit TempDir(const std::string& stem = "qzutil-test") : ScopedRemoval(create(stem)) {}

  // The full path of `name` inside the directory, as text for the library; with an
  // empty name, the directory followed by a separator.
  std::string file(const std::string& name) const { return (path() / name).string(); }

 private:
  static std::filesystem::path create(const std::string& stem) {
    const std::filesystem::path parent = std::filesystem::temp_directory_path();
    for (;;) {
      std::filesystem::path candidate = parent / uniqueName(stem);
      if (std::filesystem::create_directory(candidate)) return candidate;
    }
  }
};

}  // namespace qztest

#endif  // QZUTIL_TESTS_SUPPORT_TESTFILES_H_
