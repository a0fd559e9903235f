// Replays every committed input of every fuzz target as an ordinary test: the seeds in
// corpus/<target>/ and the inputs that once failed, kept in crashes/<target>/. Runs on
// every platform, so the Windows build checks them under Wine too.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "FuzzTarget.h"
#include "TestFiles.h"

namespace {

namespace fs = std::filesystem;

const fs::path kFuzzDirectory = QZUTIL_FUZZ_DIRECTORY;

std::vector<fs::path> inputsIn(const fs::path& directory) {
  std::vector<fs::path> files;
  if (!fs::is_directory(directory)) return files;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

void recordFailure(const char* failure) { ADD_FAILURE() << failure; }

// Runs `target` on every input in `directory`; returns how many there were.
size_t replay(const qzutil_fuzz::Target& target, const fs::path& directory) {
  std::vector<fs::path> files = inputsIn(directory);
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    std::string input = qztest::readFile(file);
    qzutil_fuzz::setFailureHandler(recordFailure);
    qzutil_fuzz::runWithinBudget(target, reinterpret_cast<const uint8_t*>(input.data()),
                                 input.size());
    qzutil_fuzz::setFailureHandler(nullptr);
  }
  return files.size();
}

TEST(FuzzCorpus, EverySeedPassesItsTarget) {
  ASSERT_FALSE(qzutil_fuzz::targets().empty());
  for (const qzutil_fuzz::Target& target : qzutil_fuzz::targets()) {
    EXPECT_GT(replay(target, kFuzzDirectory / "corpus" / target.name), 0u)
        << "no seeds for " << target.name;
  }
}

TEST(FuzzCorpus, EveryPastCrashPassesItsTarget) {
  for (const qzutil_fuzz::Target& target : qzutil_fuzz::targets()) {
    replay(target, kFuzzDirectory / "crashes" / target.name);
  }
}

TEST(FuzzCorpus, EveryInputDirectoryBelongsToATarget) {
  std::set<std::string> names{QZUTIL_FUZZ_TARGETS_LEFT_OUT};  // not built: inputs kept
  for (const qzutil_fuzz::Target& target : qzutil_fuzz::targets()) names.insert(target.name);
  for (const char* kind : {"corpus", "crashes"}) {
    for (const fs::directory_entry& entry : fs::directory_iterator(kFuzzDirectory / kind)) {
      if (entry.is_directory()) {
        EXPECT_EQ(names.count(entry.path().filename().string()), 1u) << entry.path().string();
      }
    }
  }
}

}  // namespace
