// Replays every committed input of every fuzz target as an ordinary test: its seeds in
// corpus/<folder>/ (fuzz/CMakeLists.txt names each target's folder) and the inputs that
// once failed, kept in crashes/<target>/. Runs on every platform, so the Windows build
// checks them under Wine too.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "BuildConfig.h"
#include "FuzzTarget.h"
#include "TestFiles.h"

namespace {

namespace fs = std::filesystem;

const fs::path kFuzzDirectory = QZUTIL_FUZZ_DIRECTORY;

// Every target of fuzz/CMakeLists.txt, built or not, with the folder of its seeds.
struct SeedFolder {
  const char* target;
  const char* folder;
};
const SeedFolder kSeedFolders[] = {QZUTIL_FUZZ_SEED_FOLDERS};

// The folder of corpus/ holding the seeds of `target`; empty when it has none.
std::string seedFolderOf(const std::string& target) {
  for (const SeedFolder& entry : kSeedFolders) {
    if (target == entry.target) return entry.folder;
  }
  return "";
}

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
    const std::string folder = seedFolderOf(target.name);
    ASSERT_FALSE(folder.empty()) << target.name << " has no seed folder";
    EXPECT_GT(replay(target, kFuzzDirectory / "corpus" / folder), 0u)
        << "no seeds for " << target.name;
  }
}

TEST(FuzzCorpus, EveryPastCrashPassesItsTarget) {
  for (const qzutil_fuzz::Target& target : qzutil_fuzz::targets()) {
    replay(target, kFuzzDirectory / "crashes" / target.name);
  }
}

// Seeds and past crashes of targets that are not built here are kept all the same.
TEST(FuzzCorpus, EveryInputDirectoryBelongsToATarget) {
  std::set<std::string> folders, targets;
  for (const SeedFolder& entry : kSeedFolders) {
    folders.insert(entry.folder);
    targets.insert(entry.target);
  }
  const std::pair<const char*, const std::set<std::string>*> kinds[] = {{"corpus", &folders},
                                                                        {"crashes", &targets}};
  for (const auto& kind : kinds) {
    for (const fs::directory_entry& entry : fs::directory_iterator(kFuzzDirectory / kind.first)) {
      if (entry.is_directory()) {
        EXPECT_EQ(kind.second->count(entry.path().filename().string()), 1u)
            << entry.path().string();
      }
    }
  }
}

}  // namespace
