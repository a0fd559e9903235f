// Lines per second appended to a log file: LogWrapper::warn at level 5, beside spdlog
// with a basic file sink that flushes every line. Both make one write per line into a
// regular file in the same scratch directory; LogWrapper also takes its cross-process
// mutex for every line.
#include <benchmark/benchmark.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "qzutil/LogWrapper.h"

namespace {

const char kMessage[] = "connection to 10.0.0.17:8443 re-established after 3 attempts";

std::filesystem::path scratchDirectory;

void BM_LogWrapperWarn(benchmark::State& state) {
  LogWrapper log("Bench", "Main", "run");
  for (auto _ : state) log.warn(kMessage);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogWrapperWarn)->UseRealTime();

void BM_SpdlogFlushEveryLine(benchmark::State& state) {
  auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(
      (scratchDirectory / "spdlog.log").string());
  spdlog::logger logger("Bench", sink);
  // The same line as LogWrapper's: tag, UTC time stamp with milliseconds, names, text.
  logger.set_pattern("%^%L %d.%m.%Y %H:%M:%S,%e: %v", spdlog::pattern_time_type::utc);
  logger.set_level(spdlog::level::trace);
  logger.flush_on(spdlog::level::trace);
  for (auto _ : state) logger.warn("{}/{}, {}: {}", "Bench", "Main", "run", kMessage);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SpdlogFlushEveryLine)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  scratchDirectory = std::filesystem::temp_directory_path() / "qzutil-logging-bench";
  std::filesystem::remove_all(scratchDirectory);
  std::filesystem::create_directories(scratchDirectory);
  // Log.qzi is found on the PATH: this directory is the only entry.
  std::ofstream(scratchDirectory / "Log.qzi")
      << "[Bench]\nlogFileName = " << (scratchDirectory / "qzutil.log").string()
      << "\nlogLevel = 5\n";
  setenv("PATH", scratchDirectory.c_str(), 1);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(scratchDirectory);
  return 0;
}
