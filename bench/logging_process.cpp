// One whole process writing LINES lines of about 120 bytes with one thread, one
// synchronous line per call, with LogWrapper::warnf or with spdlog's basic_file_sink_mt
// flushing every line, into a file in DIRECTORY. bench/logging_processes.sh times it
// with each library in alternation, as a user would measure the two.
//
//   bench_logging_process qzutil|spdlog LINES DIRECTORY
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qzutil/LogWrapper.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s qzutil|spdlog LINES DIRECTORY\n", argv[0]);
    return 2;
  }
  const long lines = std::atol(argv[2]);
  const std::string directory = argv[3];
  if (std::strcmp(argv[1], "qzutil") == 0) {
    const std::string configuration =
        "[Bench]\nlogFileName = " + directory + "/qzutil.log\nlogLevel = 4\n";
    LogWrapper::setConfigText(configuration.data(), configuration.size());
    LogWrapper log("Bench", "Main", "run");
    for (long i = 0; i < lines; ++i) {
      log.warnf("connection to %s:%d re-established after %d attempts, request %ld", "10.0.0.17",
                8443, 3, i);
    }
  } else if (std::strcmp(argv[1], "spdlog") == 0) {
    auto logger = spdlog::basic_logger_mt("Bench", directory + "/spdlog.log");
    logger->set_level(spdlog::level::trace);
    logger->flush_on(spdlog::level::trace);
    for (long i = 0; i < lines; ++i) {
      logger->warn("connection to {}:{} re-established after {} attempts, request {}", "10.0.0.17",
                   8443, 3, i);
    }
  } else {
    std::fprintf(stderr, "unknown library %s\n", argv[1]);
    return 2;
  }
  return 0;
}
