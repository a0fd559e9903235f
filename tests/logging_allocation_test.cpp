// The write path of the logging allocates nothing: once a component is configured and its
// file open, lines plain and formatted, and messages filtered by the level, run with every
// allocation refused.
#include <gtest/gtest.h>

#include <string>

#include "AllocationHook.h"
#include "TestFiles.h"
#include "qzutil/LogWrapper.h"

namespace {

using allocation_hook::FailingAllocations;

std::size_t lineCount(const std::string& path) {
  std::string text = qztest::readFile(path);
  std::size_t count = 0;
  for (char character : text) count += character == '\n';
  return count;
}

TEST(Allocations, LinesOfAConfiguredComponentAllocateNothing) {
  qztest::TempDir directory;
  qztest::writeFile(directory.file("Log.qzi"),
                    "[Quiet]\nlogFileName = " + directory.file("quiet.log") + "\nlogLevel = 3\n");
  LogWrapper::setConfigFile(directory.file("Log.qzi").c_str());
  {
    LogWrapper log("Quiet", "Main", "run");
    log.warn("opens the file");
    constexpr int kRounds = 50;
    long attempted = -1;
    {
      FailingAllocations refused(1, FailingAllocations::kFromThatOneOn);
      for (int round = 0; round < kRounds; ++round) {
        log.warnf("retry %d of %d at %s: %.1f s", round, kRounds, "10.0.0.17", 2.5);
        log.info("plain");
        log.debugf("%s", "filtered by level 3");
      }
      attempted = refused.attempted();
    }
    EXPECT_EQ(attempted, 0);
    EXPECT_EQ(lineCount(directory.file("quiet.log")), 1u + 2 * kRounds);
  }
  // Back to the file search: the component loses its file, which closes it.
  LogWrapper::setConfigFile(nullptr);
}

}  // namespace
