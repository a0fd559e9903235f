// Lines per second appended to a log file: LogWrapper::warn at level 5, with rotation off
// and with logMaxSize set, beside spdlog with a thread-safe basic file sink and with a
// rotating file sink, each flushing every line, from 1, 2 and 8 threads sharing one
// logger. Both make one write per line into a regular file in the same scratch
// directory; LogWrapper also takes its cross-process mutex for every line and asks where
// the file ends. And what a LogWrapper costs to make and drop for a component already
// configured, as every logged function pays it; and warnf, which formats the same line
// from its parts, and a formatted message that its level filters. And what a line costs
// when the file rotates every 30 lines or so, with 5 and with 1,000 rotated files kept.
#include <benchmark/benchmark.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "TestFiles.h"
#include "qzutil/LogWrapper.h"

namespace {

const char kMessage[] = "connection to 10.0.0.17:8443 re-established after 3 attempts";

// The size at which the rotating loggers of both libraries rotate, keeping two files:
// about 140,000 lines, a rotation every tenth of a second or so.
constexpr std::size_t kMaxSize = 16u << 20;
constexpr std::size_t kKeep = 2;

std::filesystem::path scratchDirectory;

template <const char* kComponent>
void BM_LogWrapperWarn(benchmark::State& state) {
  LogWrapper log(kComponent, "Main", "run");
  for (auto _ : state) log.warn(kMessage);
  state.SetItemsProcessed(state.iterations());
}
constexpr char kBench[] = "Bench";
constexpr char kBenchRotating[] = "BenchRotating";
BENCHMARK_TEMPLATE(BM_LogWrapperWarn, kBench)->UseRealTime()->Threads(1)->Threads(2)->Threads(8);
BENCHMARK_TEMPLATE(BM_LogWrapperWarn, kBenchRotating)
    ->UseRealTime()->Threads(1)->Threads(2)->Threads(8);

// Rotating at kSmallMaxSize bytes: a rotation every 30 lines or so. The directory holds as
// many rotated files as are kept from the start (made in main), so that every rotation
// meets them all.
constexpr std::size_t kSmallMaxSize = 4096;
constexpr int kFewKept = 5;
constexpr int kManyKept = 1000;
constexpr char kKeepFew[] = "KeepFew";
constexpr char kKeepMany[] = "KeepMany";
BENCHMARK_TEMPLATE(BM_LogWrapperWarn, kKeepFew)->UseRealTime();
BENCHMARK_TEMPLATE(BM_LogWrapperWarn, kKeepMany)->UseRealTime();

// One logger of `sink` for every thread of every run, as an application holds it.
std::shared_ptr<spdlog::logger> flushingLogger(std::shared_ptr<spdlog::sinks::sink> sink) {
  auto made = std::make_shared<spdlog::logger>("Bench", std::move(sink));
  // The same line as LogWrapper's: tag, UTC time stamp with milliseconds, names, text.
  made->set_pattern("%^%L %d.%m.%Y %H:%M:%S,%e: %v", spdlog::pattern_time_type::utc);
  made->set_level(spdlog::level::trace);
  made->flush_on(spdlog::level::trace);
  return made;
}

spdlog::logger& spdlogBasic() {
  static const std::shared_ptr<spdlog::logger> logger =
      flushingLogger(std::make_shared<spdlog::sinks::basic_file_sink_mt>(
          (scratchDirectory / "spdlog.log").string()));
  return *logger;
}

spdlog::logger& spdlogRotating() {
  static const std::shared_ptr<spdlog::logger> logger =
      flushingLogger(std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
          (scratchDirectory / "spdlog-rotating.log").string(), kMaxSize, kKeep));
  return *logger;
}

template <spdlog::logger& (*kLogger)()>
void BM_SpdlogFlushEveryLine(benchmark::State& state) {
  spdlog::logger& logger = kLogger();
  for (auto _ : state) logger.warn("{}/{}, {}: {}", "Bench", "Main", "run", kMessage);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_TEMPLATE(BM_SpdlogFlushEveryLine, spdlogBasic)
    ->UseRealTime()->Threads(1)->Threads(2)->Threads(8);
BENCHMARK_TEMPLATE(BM_SpdlogFlushEveryLine, spdlogRotating)
    ->UseRealTime()->Threads(1)->Threads(2)->Threads(8);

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

// What one system call costs on the machine at the time: LogWrapper makes two per line
// (lseek and write), spdlog one, so that this decides how the two compare from one
// thread, and figures taken on the same machine on other days differ with it.
void BM_BareSystemCall(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(getppid());
}
BENCHMARK(BM_BareSystemCall);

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
  std::string configuration =
      "[Bench]\nlogFileName = " + scratch.file("qzutil.log") +
      "\nlogLevel = 5\n[BenchRotating]\nlogFileName = " + scratch.file("qzutil-rotating.log") +
      "\nlogLevel = 5\nlogMaxSize = " + std::to_string(kMaxSize >> 20) +
      "M\nlogKeep = " + std::to_string(kKeep) + "\n[Quiet]\nlogFileName = " +
      scratch.file("quiet.log") + "\nlogLevel = 3\n[Based]\nlogLevel = 3\nlogMode = file\n";
  for (auto [component, keep] : {std::pair{kKeepFew, kFewKept}, std::pair{kKeepMany, kManyKept}}) {
    const std::string log = scratch.file(std::string(component) + ".log");
    configuration += "[" + std::string(component) + "]\nlogFileName = " + log +
                     "\nlogLevel = 5\nlogMaxSize = " + std::to_string(kSmallMaxSize) +
                     "\nlogKeep = " + std::to_string(keep) + "\n";
    for (int n = 1; n <= keep; ++n) qztest::writeFile(log + "." + std::to_string(n), "");
  }
  qztest::writeFile(scratch.file("Log.qzi"), configuration);
  setenv("PATH", scratchDirectory.c_str(), 1);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
