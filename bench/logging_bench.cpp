// Lines per second appended to a log file: LogWrapper::warn at level 5, beside spdlog
// with a thread-safe basic file sink that flushes every line, from 1, 2 and 8 threads
// sharing one logger. Both make one write per line into a regular file in the same
// scratch directory; LogWrapper also takes its cross-process mutex for every line and
// looks at where the file ends. And what a LogWrapper costs to make and drop for a
// component already configured, as every logged function pays it; and warnf, which
// formats the same line from its parts, and a formatted message that its level filters.
#include <benchmark/benchmark.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "TestFiles.h"
#include "qzutil/LogWrapper.h"

namespace {

const char kMessage[] = "connection to 10.0.0.17:8443 re-established after 3 attempts";

std::filesystem::path scratchDirectory;

void BM_LogWrapperWarn(benchmark::State& state) {
  LogWrapper log("Bench", "Main", "run");
  for (auto _ : state) log.warn(kMessage);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogWrapperWarn)->UseRealTime()->Threads(1)->Threads(2)->Threads(8);

// One logger for every thread of every run, as an application holds it.
spdlog::logger& spdlogLogger() {
  static const std::shared_ptr<spdlog::logger> logger = [] {
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(
        (scratchDirectory / "spdlog.log").string());
    auto made = std::make_shared<spdlog::logger>("Bench", sink);
    // The same line as LogWrapper's: tag, UTC time stamp with milliseconds, names, text.
    made->set_pattern("%^%L %d.%m.%Y %H:%M:%S,%e: %v", spdlog::pattern_time_type::utc);
    made->set_level(spdlog::level::trace);
    made->flush_on(spdlog::level::trace);
    return made;
  }();
  return *logger;
}

void BM_SpdlogFlushEveryLine(benchmark::State& state) {
  spdlog::logger& logger = spdlogLogger();
  for (auto _ : state) logger.warn("{}/{}, {}: {}", "Bench", "Main", "run", kMessage);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SpdlogFlushEveryLine)->UseRealTime()->Threads(1)->Threads(2)->Threads(8);

// A component at level 3 writes no enter and leave lines: what remains is the object.
void BM_LogWrapperConstructConfigured(benchmark::State& state) {
  LogWrapper first("Quiet", "Main", "run");  // configures the component
  for (auto _ : state) LogWrapper log("Quiet", "Main", "run");
}
BENCHMARK(BM_LogWrapperConstructConfigured);

void BM_LogWrapperConstructWithFileBase(benchmark::State& state) {
  const std::string base = (scratchDirectory / "based").string();
  for (auto _ : state) LogWrapper log("Based", "Main", "run", base.c_str());
}
BENCHMARK(BM_LogWrapperConstructWithFileBase);

// The same line as BM_LogWrapperWarn, formatted from its parts by warnf.
void BM_LogWrapperWarnf(benchmark::State& state) {
  LogWrapper log("Bench", "Main", "run");
  for (auto _ : state) {
    log.warnf("connection to %s:%d re-established after %d attempts", "10.0.0.17", 8443, 3);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogWrapperWarnf)->UseRealTime()->Threads(1)->Threads(8);

// A formatted message that the level filters out is not formatted at all.
void BM_LogWrapperDebugfFiltered(benchmark::State& state) {
  LogWrapper log("Quiet", "Main", "run");
  for (auto _ : state) log.debugf("%s %d %f", kMessage, 42, 2.5);
}
BENCHMARK(BM_LogWrapperDebugfFiltered);

}  // namespace

int main(int argc, char** argv) {
  // A directory of this run's own: several runs may share the machine.
  const qztest::TempDir scratch("qzutil-logging-bench");
  scratchDirectory = scratch.path();
  // Log.qzi is found on the PATH: this directory is the only entry.
  qztest::writeFile(scratch.file("Log.qzi"),
                    "[Bench]\nlogFileName = " + scratch.file("qzutil.log") +
                        "\nlogLevel = 5\n[Quiet]\nlogFileName = " + scratch.file("quiet.log") +
                        "\nlogLevel = 3\n[Based]\nlogLevel = 3\nlogMode = file\n");
  setenv("PATH", scratchDirectory.c_str(), 1);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
