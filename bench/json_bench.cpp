// Benchmarks of the JSON component beside nlohmann::json, on the documents of the JSON
// corpus:
//  - JSON to values: qzutil::valueFromJson; beside it nlohmann::json::parse alone (its
//    own tree), and parse followed by a conversion of that tree into values, the way a
//    program without the component would get values from JSON;
//  - values to JSON: qzutil::jsonFromValue, compact and indented; beside it
//    nlohmann::json::dump of its own tree, compact and indented.
// A document of 100 000 integers as large as the largest double (309 digits each) shows
// the check of long integers when reading, and the shortest text of doubles when
// writing. The trees and texts made are destroyed within the iteration.
// The memory of a JSON array of 20 million one-digit integers (40 MB of text) read into
// values and into nlohmann's tree, each in a process of its own (a child forked for the
// purpose, so that neither inherits the other's heap): the peak resident memory the read
// adds to the process, the text included, as MB and per byte of text, and the resident
// memory of the tree while it lives, per value (bench/resident_memory.h). Set-up
// checks that the component's values and texts come back from each other. Throughput
// counts the original document's size. Nothing here changes how memory is allocated:
// the benchmarks run as a client runs.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cfloat>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>


#include "BuildConfig.h"
#include "TestFiles.h"
#include "bench/resident_memory.h"
#include "qzutil/Anything.h"
#include "qzutil/Json.h"

namespace {

using Json = nlohmann::json;

struct Document {
  std::string name;
  std::string text;
  Json json;
  Anything value;
};

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "bench_json: %s\n", message.c_str());
  std::exit(1);
}

// nlohmann's tree as values: null, true and false as char 1 and 0, integers that fit
// 32 bits as int, other numbers as double, strings, arrays and objects.
Anything toValue(const Json& json) {
  switch (json.type()) {
    case Json::value_t::boolean:
      return Anything(static_cast<char>(json.get<bool>()));
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: {
      auto number = json.get<double>();
      return number >= INT32_MIN && number <= INT32_MAX ? Anything(json.get<int>())
                                                          : Anything(number);
    }
    case Json::value_t::number_float:
      return Anything(json.get<double>());
    case Json::value_t::string:
      return Anything(json.get_ref<const std::string&>().c_str());
    case Json::value_t::array: {
      AnySequence sequence(static_cast<int>(json.size()));
      for (const Json& element : json) sequence->append(toValue(element));
      return sequence;
    }
    case Json::value_t::object: {
      AnyMap map;
      for (auto member = json.begin(); member != json.end(); ++member) {
        map[member.key().c_str()] = toValue(member.value());
      }
      return map;
    }
    default:
      return Anything();
  }
}

Document load(const std::string& name, std::string text) {
  Document document{name, std::move(text), Json(), Anything()};
  document.json = Json::parse(document.text);
  document.value = qzutil::valueFromJson(document.text);
  std::string written = qzutil::jsonFromValue(document.value);
  if (!(qzutil::valueFromJson(written) == document.value)) {
    fail(name + ": the values do not come back from the JSON written");
  }
  return document;
}

std::deque<Document>& documents() {
  static std::deque<Document> all;
  return all;
}

void registerDocument(const Document& document) {
  auto add = [&](const std::string& what, void (*run)(benchmark::State&, const Document&)) {
    benchmark::RegisterBenchmark((document.name + "/" + what).c_str(),
                                 [run, &document](benchmark::State& state) {
                                   run(state, document);
                                   state.SetBytesProcessed(
                                       state.iterations() *
                                       static_cast<int64_t>(document.text.size()));
                                 })
        ->Unit(benchmark::kMillisecond);
  };
  add("from-json/qzutil", [](benchmark::State& state, const Document& document) {
    for (auto _ : state) {
      Anything value = qzutil::valueFromJson(document.text);
      benchmark::DoNotOptimize(value.get());
    }
  });
  add("parse/nlohmann", [](benchmark::State& state, const Document& document) {
    for (auto _ : state) {
      Json json = Json::parse(document.text);
      benchmark::DoNotOptimize(json.size());
    }
  });
  add("parse+convert/nlohmann", [](benchmark::State& state, const Document& document) {
    for (auto _ : state) {
      Anything value = toValue(Json::parse(document.text));
      benchmark::DoNotOptimize(value.get());
    }
  });
  add("to-json/qzutil", [](benchmark::State& state, const Document& document) {
    for (auto _ : state) {
      std::string text = qzutil::jsonFromValue(document.value, qzutil::JsonLayout::kCompact);
      benchmark::DoNotOptimize(text.data());
    }
  });
  add("dump/nlohmann", [](benchmark::State& state, const Document& document) {
    for (auto _ : state) {
      std::string text = document.json.dump();
      benchmark::DoNotOptimize(text.data());
    }
  });
  add("to-json-indented/qzutil", [](benchmark::State& state, const Document& document) {
    for (auto _ : state) {
      std::string text = qzutil::jsonFromValue(document.value);
      benchmark::DoNotOptimize(text.data());
    }
  });
  add("dump-indented/nlohmann", [](benchmark::State& state, const Document& document) {
    for (auto _ : state) {
      std::string text = document.json.dump(2);
      benchmark::DoNotOptimize(text.data());
    }
  });
}

// JSON text of 100 000 integers of ±DBL_MAX's 309 digits, which read as doubles.
std::string largestDoubles() {
  char digits[320];
  std::string largest(digits, std::to_chars(digits, digits + sizeof digits, DBL_MAX,
                                            std::chars_format::fixed, 0).ptr);
  std::string json = "[";
  for (int i = 0; i < 100000; ++i) json += (i ? i % 2 ? "," : ",-" : "-") + largest;
  return json + "]";
}

constexpr size_t kIntegerCount = 20000000;

// In a child process: makes the array's text, reads it with `read`, and returns the peak
// resident memory that making and reading added, and the resident memory of the tree.
template <class Read>
std::array<double, 2> readInChild(Read read) {
  return bench::measureInChild<2>([&read] {
    bench::returnFreeHeap();
    double atStart = bench::statusBytes("VmRSS:");
    std::string text = "[";
    text.reserve(2 * kIntegerCount);
    for (size_t i = 0; i < kIntegerCount; ++i) {
      text += static_cast<char>('0' + i % 10);
      text += ',';
    }
    text.back() = ']';
    bench::restartPeak();
    double withText = bench::statusBytes("VmRSS:");
    auto tree = read(text);
    benchmark::DoNotOptimize(&tree);
    return std::array<double, 2>{bench::statusBytes("VmHWM:") - atStart,
                                 bench::statusBytes("VmRSS:") - withText};
  });
}

template <class Read>
void integerArrayMemory(benchmark::State& state, Read read) {
  std::array<double, 2> memory{};
  for (auto _ : state) memory = readInChild(read);
  auto [peakBytes, treeBytes] = memory;
  double textBytes = 2.0 * kIntegerCount;
  state.counters["peak_MB"] = peakBytes / 1e6;
  state.counters["peak_per_text_byte"] = peakBytes / textBytes;
  state.counters["tree_bytes_per_value"] = treeBytes / (kIntegerCount + 1);
}

void registerIntegerArray() {
  benchmark::RegisterBenchmark("ints20M/memory/qzutil", [](benchmark::State& state) {
    integerArrayMemory(state, [](const std::string& text) { return qzutil::valueFromJson(text); });
  })->Iterations(1)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("ints20M/memory/nlohmann", [](benchmark::State& state) {
    integerArrayMemory(state, [](const std::string& text) { return Json::parse(text); });
  })->Iterations(1)->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  for (const char* name : {"canada", "citm_catalog", "twitter"}) {
    std::string path = std::string(QZUTIL_CORPUS_DIR) + "/" + name + ".json";
    std::string text = qztest::readFile(path);
    if (text.empty()) fail("cannot read " + path);
    documents().push_back(load(name, text));
  }
  documents().push_back(load("largest_doubles", largestDoubles()));
  for (const Document& document : documents()) registerDocument(document);
  registerIntegerArray();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
